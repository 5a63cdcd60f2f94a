// bench-batch-edit: one edit of 1,000 library loops at once, and its undo.
//
// In a throw-away home folder, a library of 20,000 loops; 1,000 of them, spread
// over the table and holding different values, take a new Genre, Artist, Tags,
// Description and Rating as one step on an undo stack, which is then undone (every
// row gets its own old values back). Beside each, in the same run, its peer: the
// same change through SQLite's C API with nothing around it (one UPDATE of the
// columns for all the ids and the new version ids bound per row, then one UPDATE
// bound per row to put the old values back), in one transaction. The library has its search index, whose
// trigger runs for every row whose descriptions change, as in the program. The order of a step and its peer alternates
// from round to round.
//
// GOAL lines: the edit and its undo each under 200 ms (medians); the ratios to
// the peers are printed beside them.

#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sbenchprocess.h"
#include "ssandbox.h"
#include "sspread.h"
#include "views/sbatcheditstep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QUndoStack>

#include <sqlite3.h>

#include <cstdio>

namespace {
const QStringList kColumns {QStringLiteral("Genre"), QStringLiteral("Artist"), QStringLiteral("Tags"),
                            QStringLiteral("Description"), QStringLiteral("Rating")};

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

bool fillLibrary(int loops)
{
    QList<QSqlRecord> records;
    records.reserve(loops);
    for (int i = 0; i < loops; ++i) {
        QSqlRecord record = SLoopRecord::blank();
        SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("true"));
        SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("true"));
        SLoopRecord::setText(record, QStringLiteral("Name"), QStringLiteral("Loop %1").arg(i));
        SLoopRecord::setText(record, QStringLiteral("Genre"), QStringLiteral("Genre %1").arg(i % 17));
        SLoopRecord::setText(record, QStringLiteral("Artist"), QStringLiteral("Artist %1").arg(i % 31));
        SLoopRecord::setText(record, QStringLiteral("Tags"), QStringLiteral("tag%1").arg(i % 7));
        SLoopRecord::setText(record, QStringLiteral("Description"), QStringLiteral("Take %1").arg(i));
        SLoopRecord::setNumber(record, QStringLiteral("Rating"), i % 6);
        SLoopRecord::setText(record, QStringLiteral("guidpatch"), QStringLiteral("patch-%1").arg(i));
        SLoopRecord::setText(record, QStringLiteral("filepath"), QStringLiteral("/loops/%1.wav").arg(i));
        records << record;
    }
    return SLoopRepository::insert(records);
}

QSqlRecord newValues(int round)
{
    const QSqlRecord blank = SLoopRecord::blank();
    QSqlRecord values;
    for (const QString& column : kColumns) {
        values.append(blank.field(column));
        values.setValue(column, column == QLatin1String("Rating") ? QVariant(1 + round % 5)
                                                                  : QVariant(QStringLiteral("Set %1").arg(round)));
    }
    return values;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool exec(sqlite3* db, const QByteArray& sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The peer of the edit: the columns set for all ids in one statement, and each
// row's new version id (guidpatch) bound per row, as the step does it.
double bareEdit(sqlite3* db, const QList<int>& ids, const QSqlRecord& values, int round)
{
    QStringList numbers;
    for (int id : ids)
        numbers << QString::number(id);
    QStringList assignments;
    for (int c = 0; c < values.count(); ++c)
        assignments << QStringLiteral("\"%1\"=?").arg(values.fieldName(c));
    QElapsedTimer timer;
    timer.start();
    if (!exec(db, "BEGIN"))
        return -1;
    const QByteArray sql = QStringLiteral("UPDATE loops SET %1 WHERE id IN (%2)")
                               .arg(assignments.join(QLatin1Char(',')), numbers.join(QLatin1Char(',')))
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    for (int c = 0; c < values.count(); ++c) {
        const QByteArray text = values.value(c).toString().toUtf8();
        sqlite3_bind_text(stmt, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    int result = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (result != SQLITE_DONE)
        return -1;
    const QByteArray patch = "UPDATE loops SET guidpatch=? WHERE id=?";
    if (sqlite3_prepare_v2(db, patch.constData(), int(patch.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    for (int id : ids) {
        const QByteArray text = QStringLiteral("peer-%1-%2").arg(round).arg(id).toUtf8();
        sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, id);
        result = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (result != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return -1;
        }
    }
    sqlite3_finalize(stmt);
    if (!exec(db, "COMMIT"))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The peer of the undo: every row's own old values, one statement bound per row.
double bareRestore(sqlite3* db, const QList<int>& ids, const QList<QStringList>& old)
{
    QStringList assignments;
    for (const QString& column : kColumns)
        assignments << QStringLiteral("\"%1\"=?").arg(column);
    assignments << QStringLiteral("guidpatch=?");
    QElapsedTimer timer;
    timer.start();
    if (!exec(db, "BEGIN"))
        return -1;
    const QByteArray sql = QStringLiteral("UPDATE loops SET %1 WHERE id=?").arg(assignments.join(QLatin1Char(','))).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    for (int i = 0; i < ids.size(); ++i) {
        for (int c = 0; c < old.at(i).size(); ++c) {
            const QByteArray text = old.at(i).at(c).toUtf8();
            sqlite3_bind_text(stmt, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(stmt, int(old.at(i).size()) + 1, ids.at(i));
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return -1;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (!exec(db, "COMMIT"))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

bool holdsOld(const QList<int>& ids, const QList<QStringList>& old)
{
    QHash<int, QSqlRecord> found;
    const QStringList columns = kColumns + QStringList {QStringLiteral("guidpatch")};
    if (!SLoopRepository::columnsOf(ids, columns, found) || found.size() != ids.size())
        return false;
    for (int i = 0; i < ids.size(); ++i) {
        for (int c = 0; c < columns.size(); ++c) {
            if (found.value(ids.at(i)).value(columns.at(c)).toString() != old.at(i).at(c))
                return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-batch-edit"));
    if (sandbox.isEmpty())
        return 1;
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);

    SDatabaseManager manager;
    if (!manager.openDatabase() || !manager.createTable(SDatabaseManager::E_TABLE_LOOPS)
        || !manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS)) {
        std::fprintf(stderr, "cannot make the library\n");
        return 1;
    }
    SDatabaseManager::setInstance(&manager);
    const int libraryLoops = SBenchProcess::size(20000, 2000);
    const int selected = SBenchProcess::size(1000, 100);
    const int rounds = SBenchProcess::size(11, 2);
    if (!fillLibrary(libraryLoops)) {
        std::fprintf(stderr, "cannot fill the library\n");
        return 1;
    }
    sqlite3* db = handleOf(SDatabaseManager::database());
    if (!db) {
        std::fprintf(stderr, "no SQLite connection\n");
        return 1;
    }
    // Every 20th loop: a selection spread over the table, as a search or a sort leaves it.
    QList<int> ids;
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("SELECT id FROM loops ORDER BY id")))
        return 1;
    for (int row = 0; query.next(); ++row) {
        if (row % (libraryLoops / selected) == 0 && ids.size() < selected)
            ids << query.value(0).toInt();
    }
    QList<QStringList> old;
    {
        QHash<int, QSqlRecord> found;
        if (!SLoopRepository::columnsOf(ids, kColumns + QStringList {QStringLiteral("guidpatch")}, found))
            return 1;
        for (int id : ids) {
            QStringList values;
            for (const QString& column : kColumns + QStringList {QStringLiteral("guidpatch")})
                values << found.value(id).value(column).toString();
            old << values;
        }
    }

    QUndoStack stack;
    QList<double> edits, undos, bareEdits, bareUndos;
    for (int round = 0; round < rounds; ++round) {
        const QSqlRecord values = newValues(round);
        const auto ours = [&]() {
            QElapsedTimer timer;
            timer.start();
            auto* step = new SBatchEditStep(ids, values);
            if (!SUndoStep::push(&stack, step) || step->changedRows() != ids.size())
                return false;
            edits << timer.nsecsElapsed() / 1e9;
            timer.restart();
            stack.undo();
            undos << timer.nsecsElapsed() / 1e9;
            return step->succeeded() && holdsOld(ids, old);
        };
        const auto peer = [&]() {
            const double edit = bareEdit(db, ids, values, round);
            const double undo = bareRestore(db, ids, old);
            bareEdits << edit;
            bareUndos << undo;
            return edit >= 0 && undo >= 0 && holdsOld(ids, old);
        };
        const bool ok = round % 2 == 0 ? ours() && peer() : peer() && ours();
        if (!ok) {
            std::fprintf(stderr, "round %d: a run failed or left the rows changed\n", round + 1);
            return 1;
        }
        stack.clear();
    }

    const SSpread edit = SSpread::of(edits);
    const SSpread undo = SSpread::of(undos);
    const SSpread bareEdit = SSpread::of(bareEdits);
    const SSpread bareUndo = SSpread::of(bareUndos);
    const SSpread editRatio = SSpread::ofRatios(edits, bareEdits);
    const SSpread undoRatio = SSpread::ofRatios(undos, bareUndos);
    std::printf("library of %d loops, %d selected, %d columns, %d rounds; load %s\n", libraryLoops, selected,
                int(kColumns.size()), rounds, qUtf8Printable(SBenchProcess::loadAverage()));
    std::printf("edit %.2f ms (%.2f-%.2f)  bare %.2f ms (%.2f-%.2f)  ratio %.2f (%.2f-%.2f)\n", edit.median * 1e3,
                edit.low * 1e3, edit.high * 1e3, bareEdit.median * 1e3, bareEdit.low * 1e3, bareEdit.high * 1e3,
                editRatio.median, editRatio.low, editRatio.high);
    std::printf("undo %.2f ms (%.2f-%.2f)  bare %.2f ms (%.2f-%.2f)  ratio %.2f (%.2f-%.2f)\n", undo.median * 1e3,
                undo.low * 1e3, undo.high * 1e3, bareUndo.median * 1e3, bareUndo.low * 1e3, bareUndo.high * 1e3,
                undoRatio.median, undoRatio.low, undoRatio.high);
    bool passed = SBenchProcess::goalAtMost("batch-edit-1000-ms", edit.median * 1e3, 200.0);
    passed = SBenchProcess::goalAtMost("batch-edit-undo-1000-ms", undo.median * 1e3, 200.0) && passed;
    return SBenchProcess::exitCode(passed);
}
