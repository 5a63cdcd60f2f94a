/*
 * Keeps per-loop analysis results in the loop_analysis table and writes detected tempos back to
 * the loops table. Rows always move in the fixed order of kColumns. They are read either through
 * QSqlQuery or directly from SQLite statements, and NaN stands for SQL NULL in both directions.
 * ensureTable creates the table, adds the seconds column to older tables and indexes it. The tempo
 * writes change a loop only while its tempo still has the expected value, and they set the
 * tempowritten mark in the same transaction, so a failed step leaves the change uncommitted.
 */
#include "library/sanalysisrepository.h"

#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/ssqlitestatement.h"

#include "core/slog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

const QString SAnalysisRepository::kTable = QStringLiteral("loop_analysis");

namespace {

bool run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    // Logs the driver's error text and returns false, so callers can simply stop.
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

QVariant orNull(double value)
{
    // Non-finite values (NaN and infinities) are bound as a typed NULL, so a missing figure is
    // stored as NULL.
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double fromColumn(const QVariant& value)
{
    // The counterpart of orNull: NULL reads back as NaN, so a missing figure survives a store and
    // read.
    return value.isNull() ? NAN : value.toDouble();
}

// This order fixes the value indices in both rowOf functions and the bind order in store; all of
// them must change together.
const char* const kColumns = "loopid, filesize, filemodified, status, tempo, tempoconfidence, loudness, "
                             "loudnessrange, samplepeak, truepeak, fingerprint, tempowritten, seconds";

SAnalysisRow rowOf(const QSqlQuery& query)
{
    SAnalysisRow row;
    row.loopId = query.value(0).toInt();
    row.fileSize = query.value(1).toLongLong();
    row.fileModifiedMs = query.value(2).toLongLong();
    row.status = query.value(3).toInt();
    row.tempo = fromColumn(query.value(4));
    row.tempoConfidence = fromColumn(query.value(5));
    row.loudnessLufs = fromColumn(query.value(6));
    row.loudnessRangeLu = fromColumn(query.value(7));
    row.samplePeakDb = fromColumn(query.value(8));
    row.truePeakDb = fromColumn(query.value(9));
    row.fingerprint = query.value(10).toByteArray();
    row.tempoWritten = query.value(11).toLongLong();
    row.seconds = fromColumn(query.value(12));
    return row;
}

double fromColumn(sqlite3_stmt* stmt, int column)
{
    // The type is checked first because sqlite3_column_double gives 0.0 for NULL, which would read
    // as a real figure.
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? NAN : sqlite3_column_double(stmt, column);
}

// The same row read straight from a stepped statement of kColumns.
SAnalysisRow rowOf(sqlite3_stmt* stmt)
{
    SAnalysisRow row;
    row.loopId = int(sqlite3_column_int64(stmt, 0));
    row.fileSize = sqlite3_column_int64(stmt, 1);
    row.fileModifiedMs = sqlite3_column_int64(stmt, 2);
    row.status = int(sqlite3_column_int64(stmt, 3));
    row.tempo = fromColumn(stmt, 4);
    row.tempoConfidence = fromColumn(stmt, 5);
    row.loudnessLufs = fromColumn(stmt, 6);
    row.loudnessRangeLu = fromColumn(stmt, 7);
    row.samplePeakDb = fromColumn(stmt, 8);
    row.truePeakDb = fromColumn(stmt, 9);
    // A NULL fingerprint leaves a null QByteArray, which store writes back as NULL.
    if (sqlite3_column_type(stmt, 10) != SQLITE_NULL) {
        const void* bytes = sqlite3_column_blob(stmt, 10);
        row.fingerprint = QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(stmt, 10));
    }
    row.tempoWritten = sqlite3_column_int64(stmt, 11);
    row.seconds = fromColumn(stmt, 12);
    return row;
}

} // namespace

bool SAnalysisRepository::ensureTable(QSqlDatabase db)
{
    // Returns false without creating anything when the connection is closed.
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS loop_analysis (loopid INTEGER PRIMARY KEY, filesize INTEGER NOT NULL, "
        "filemodified INTEGER NOT NULL, status INTEGER NOT NULL, tempo REAL, tempoconfidence REAL, loudness REAL, "
        "loudnessrange REAL, samplepeak REAL, truepeak REAL, fingerprint BLOB, tempowritten INTEGER NOT NULL "
        "DEFAULT 0, seconds REAL)"));
    if (!run(query))
        return false;
    // A table made before the length had a column of its own gets it; its rows
    // have none until they are analysed again.
    bool hasSeconds = false;
    QSqlQuery columns(db);
    if (!columns.exec(QStringLiteral("PRAGMA table_info(loop_analysis)")))
        return false;
    while (columns.next())
        hasSeconds |= columns.value(1).toString() == QLatin1String("seconds");
    QSqlQuery change(db);
    if (!hasSeconds && !change.exec(QStringLiteral("ALTER TABLE loop_analysis ADD COLUMN seconds REAL"))) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(change.lastError().text()));
        return false;
    }
    // Prints are compared with those of loops of about the same length only.
    QSqlQuery index(db);
    index.prepare(QStringLiteral("CREATE INDEX IF NOT EXISTS loop_analysis_seconds ON loop_analysis(seconds)"));
    return run(index);
}

// INSERT OR REPLACE on the primary key loopid overwrites any earlier result for the loop.
bool SAnalysisRepository::store(const SAnalysisRow& row, QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO loop_analysis (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(row.loopId);
    query.addBindValue(row.fileSize);
    query.addBindValue(row.fileModifiedMs);
    query.addBindValue(row.status);
    query.addBindValue(orNull(row.tempo));
    query.addBindValue(orNull(row.tempoConfidence));
    query.addBindValue(orNull(row.loudnessLufs));
    query.addBindValue(orNull(row.loudnessRangeLu));
    query.addBindValue(orNull(row.samplePeakDb));
    query.addBindValue(orNull(row.truePeakDb));
    // Only a null array is bound as NULL; an empty but non-null array is stored as an empty blob.
    query.addBindValue(row.fingerprint.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.fingerprint));
    query.addBindValue(row.tempoWritten);
    query.addBindValue(orNull(row.seconds));
    return run(query);
}

QHash<int, SAnalysisRow> SAnalysisRepository::all(QSqlDatabase db)
{
    QHash<int, SAnalysisRow> rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM loop_analysis").arg(QLatin1String(kColumns)));
    // On a query error the hash comes back empty. loopid is the primary key, so no entry is ever
    // overwritten.
    if (!run(query))
        return rows;
    while (query.next()) {
        const SAnalysisRow row = rowOf(query);
        rows.insert(row.loopId, row);
    }
    return rows;
}

bool SAnalysisRepository::find(int loopId, SAnalysisRow& row, QSqlDatabase db)
{
    // The window's connection asks on every change of the loop shown: its
    // statement is kept (and let go of when the library closes).
    if (db.connectionName() == SDatabaseManager::connectionName) {
        static SSqliteStatement kept;
        if (kept.prepare(db, QStringLiteral("SELECT %1 FROM loop_analysis WHERE loopid = ?").arg(QLatin1String(kColumns)))) {
            sqlite3_stmt* stmt = kept.handle();
            // The id is bound again on every call before stepping.
            sqlite3_bind_int64(stmt, 1, loopId);
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_ROW)
                row = rowOf(stmt);
            else if (step != SQLITE_DONE)
                SLOG_WARN("Sql Error: %s", sqlite3_errmsg(sqlite3_db_handle(stmt)));
            // Resets the kept statement so the next call can bind and step it again, whether this
            // step found a row or failed.
            kept.reset();
            return step == SQLITE_ROW;
        }
    }
    // This path serves other connections, and also the window's connection when preparing the kept
    // statement failed.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM loop_analysis WHERE loopid = ?").arg(QLatin1String(kColumns)));
    query.addBindValue(loopId);
    if (!run(query) || !query.next())
        return false;
    row = rowOf(query);
    return true;
}

namespace {
const char* const kFigureColumns[SAnalysisRepository::E_FIGURE_COUNT] = {"tempo", "loudness", "truepeak"};
} // namespace

bool SAnalysisRepository::figuresOf(const QList<int>& loopIds, QHash<int, stFigures>& into, SSqliteStatement& kept,
                                    QSqlDatabase db)
{
    // A fixed number of ids per run keeps one statement for every page; the
    // places a short last batch leaves are NULL, which matches no loop.
    constexpr int kBatch = 256;
    // Built once per process: kBatch placeholders, and the finished status written into the text
    // as a number.
    static const QString text = [] {
        QString marks = QStringLiteral("?");
        for (int i = 1; i < kBatch; ++i)
            marks += QStringLiteral(",?");
        return QStringLiteral("SELECT loopid, tempo, loudness, truepeak FROM loop_analysis WHERE status = %1 AND "
                              "loopid IN (%2)")
            .arg(int(SAnalysisRow::E_DONE))
            .arg(marks);
    }();
    // An empty id list succeeds without preparing anything.
    if (loopIds.isEmpty())
        return true;
    if (!kept.prepare(db, text)) {
        SLOG_WARN("Sql Error: the figures of loops could not be read");
        return false;
    }
    sqlite3_stmt* stmt = kept.handle();
    for (qsizetype first = 0; first < loopIds.size(); first += kBatch) {
        // For example, 600 ids run in batches of 256, 256 and 88.
        const qsizetype count = qMin<qsizetype>(kBatch, loopIds.size() - first);
        for (qsizetype i = 0; i < count; ++i)
            sqlite3_bind_int64(stmt, int(i) + 1, loopIds.at(first + i));
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            stFigures row;
            for (int i = 0; i < E_FIGURE_COUNT; ++i)
                row.values[i] = sqlite3_column_type(stmt, i + 1) == SQLITE_NULL ? NAN
                                                                                : sqlite3_column_double(stmt, i + 1);
            // into is not cleared first. Later rows overwrite any entry already held for the same
            // id.
            into.insert(int(sqlite3_column_int64(stmt, 0)), row);
        }
        kept.reset();
        // An error stops the remaining batches, but rows already inserted stay in into.
        if (step != SQLITE_DONE) {
            SLOG_WARN("Sql Error: %s", sqlite3_errstr(step));
            return false;
        }
    }
    return true;
}

QString SAnalysisRepository::orderTerm(E_FIGURE figure, bool descending)
{
    // An unknown figure yields an empty string.
    if (figure < 0 || figure >= E_FIGURE_COUNT)
        return QString();
    const QString value = QStringLiteral("(SELECT %1 FROM loop_analysis WHERE loop_analysis.loopid = loops.id "
                                         "AND loop_analysis.status = %2)")
                              .arg(QLatin1String(kFigureColumns[figure]))
                              .arg(int(SAnalysisRow::E_DONE));
    // Builds an ORDER BY fragment for the loops table from a subquery on finished analyses. The
    // leading "IS NULL" term sorts loops without a figure last in both directions, because false
    // sorts before true. For example, tempo descending gives "(SELECT tempo …) IS NULL, (SELECT
    // tempo …) DESC".
    return QStringLiteral("%1 IS NULL, %1 %2").arg(value, descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
}

int SAnalysisRepository::removeOrphans(QSqlDatabase db)
{
    QSqlQuery query(db);
    // Removes analyses of loops that no longer exist or are no longer in the library. Returns the
    // number of rows deleted, or -1 on error.
    query.prepare(QStringLiteral(
        "DELETE FROM loop_analysis WHERE loopid NOT IN (SELECT id FROM loops WHERE inlibrary = 'true')"));
    if (!run(query))
        return -1;
    return query.numRowsAffected();
}

QList<SAnalysisRepository::stLoop> SAnalysisRepository::libraryLoops(QSqlDatabase db)
{
    QList<stLoop> loops;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, filepath, Name, bpMinute FROM loops WHERE inlibrary = 'true' ORDER BY id"));
    if (!run(query))
        return loops;
    while (query.next())
        loops.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toLongLong()});
    return loops;
}

bool SAnalysisRepository::writeDetectedTempo(int loopId, qint64 expectedBpm, qint64 detectedBpm, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "UPDATE loops SET bpMinute = ? WHERE id = ? AND inlibrary = 'true' AND bpMinute = ?"));
    query.addBindValue(detectedBpm);
    query.addBindValue(loopId);
    query.addBindValue(expectedBpm);
    if (!run(query) || query.numRowsAffected() != 1)
        return false;
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = ? WHERE loopid = ?"));
    mark.addBindValue(detectedBpm);
    mark.addBindValue(loopId);
    // The loop must already have an analysis row; otherwise the tempo update is not committed.
    if (!run(mark) || mark.numRowsAffected() != 1)
        return false;
    return transaction.commit();
}

bool SAnalysisRepository::restoreTempo(int loopId, qint64 writtenBpm, qint64 previousBpm, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    QSqlQuery query(db);
    // Unlike writeDetectedTempo, this does not require the loop to be in the library.
    query.prepare(QStringLiteral("UPDATE loops SET bpMinute = ? WHERE id = ? AND bpMinute = ?"));
    query.addBindValue(previousBpm);
    query.addBindValue(loopId);
    query.addBindValue(writtenBpm);
    if (!run(query) || query.numRowsAffected() != 1)
        return false;
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = 0 WHERE loopid = ?"));
    mark.addBindValue(loopId);
    // Clearing the mark does not check how many rows changed, so a loop without an analysis row
    // still restores.
    if (!run(mark))
        return false;
    return transaction.commit();
}

bool SAnalysisRepository::applyTempoChanges(const QList<stTempoChange>& changes, bool forward, QSqlDatabase db)
{
    SDbTransaction transaction(db); // db may be the analysis thread's own connection
    if (!transaction.isActive())
        return false;
    for (const stTempoChange& change : changes) {
        QSqlQuery query(db);
        // Forward sets from to to and marks tempowritten = to. Backward sets to back to from and
        // clears the mark. For example, the change {loop 3, 100 to 120} forward needs bpMinute 100
        // and writes 120. Any loop whose tempo no longer matches stops the whole list uncommitted.
        query.prepare(QStringLiteral("UPDATE loops SET bpMinute = ? WHERE id = ? AND bpMinute = ?"));
        query.addBindValue(forward ? change.to : change.from);
        query.addBindValue(change.loopId);
        query.addBindValue(forward ? change.from : change.to);
        if (!run(query) || query.numRowsAffected() != 1)
            return false;
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral("UPDATE loop_analysis SET tempowritten = ? WHERE loopid = ?"));
        mark.addBindValue(forward ? change.to : 0);
        mark.addBindValue(change.loopId);
        if (!run(mark))
            return false;
    }
    return transaction.commit();
}

bool SAnalysisRepository::anyPrints(QSqlDatabase db)
{
    QSqlQuery query(db);
    // True when at least one finished analysis has both a fingerprint and a length.
    query.prepare(QStringLiteral("SELECT 1 FROM loop_analysis WHERE status = %1 AND fingerprint IS NOT NULL AND "
                                 "seconds IS NOT NULL LIMIT 1")
                      .arg(int(SAnalysisRow::E_DONE)));
    return run(query) && query.next();
}

QList<SAnalysisRepository::stPrint> SAnalysisRepository::libraryPrints(double shortest, double longest, QSqlDatabase db)
{
    QList<stPrint> prints;
    // The negated comparison also rejects NaN bounds, which would fail any "<=" test.
    if (!(shortest <= longest))
        return prints;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // BETWEEN includes both bounds. Only finished analyses of library loops are returned, ordered
    // by loop id.
    query.prepare(QStringLiteral(
        "SELECT a.loopid, l.Name, a.fingerprint FROM loop_analysis a JOIN loops l ON l.id = a.loopid "
        "WHERE a.seconds BETWEEN ? AND ? AND a.status = %1 AND a.fingerprint IS NOT NULL AND l.inlibrary = 'true' "
        "ORDER BY a.loopid")
                      .arg(int(SAnalysisRow::E_DONE)));
    query.addBindValue(shortest);
    query.addBindValue(longest);
    if (!run(query))
        return prints;
    while (query.next())
        prints.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toByteArray()});
    return prints;
}
