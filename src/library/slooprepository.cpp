#include "library/slooprepository.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QStringList>

#include <algorithm>

namespace {
const QString kLoops = QStringLiteral("loops");

// Columns the search looks into.
const char* const kSearchColumns[] = {"Name", "Description", "Artist", "Genre", "Tags"};
// A savepoint nests inside a caller's transaction and starts one of its own
// when there is none: the changes of one call are all or nothing either way.
class Savepoint
{
public:
    explicit Savepoint(QSqlDatabase db) : m_db(db)
    {
        QSqlQuery query(m_db);
        m_active = query.exec(QStringLiteral("SAVEPOINT loop_rows"));
        if (!m_active)
            SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    }
    ~Savepoint()
    {
        if (!m_active)
            return;
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK TO loop_rows"));
        query.exec(QStringLiteral("RELEASE loop_rows"));
    }
    bool isActive() const { return m_active; }
    bool release()
    {
        QSqlQuery query(m_db);
        if (!m_active || !query.exec(QStringLiteral("RELEASE loop_rows"))) {
            SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
            return false;
        }
        m_active = false;
        return true;
    }

private:
    QSqlDatabase m_db;
    bool m_active = false;
};

QString kindCondition(SLoopRepository::E_KIND kind)
{
    switch (kind) {
    case SLoopRepository::E_KIND_LIBRARY:
        return QStringLiteral("inlibrary='true'");
    case SLoopRepository::E_KIND_LOOPLIST:
        return QStringLiteral("inlibrary='false' AND looplistid IS NOT NULL");
    case SLoopRepository::E_KIND_DEVICE:
        return QStringLiteral("inlibrary='false' AND deviceid IS NOT NULL");
    }
    return QStringLiteral("0");
}

bool run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}
} // namespace

QString SLoopRepository::libraryFilter()
{
    return QStringLiteral("inlibrary='true'");
}

QString SLoopRepository::loopListFilter(int loopListId)
{
    return QStringLiteral("looplistid=%1").arg(loopListId);
}

QString SLoopRepository::deviceFilter(const QString& deviceId, bool internal)
{
    return QStringLiteral("deviceid=%1 AND storagepath='%2'")
        .arg(SDatabaseManager::quote(deviceId), internal ? QStringLiteral("internal") : QStringLiteral("external"));
}

QString SLoopRepository::searchFilter(const QString& text)
{
    // Typed text is data: quoted, and its % and _ escaped so they match themselves.
    const QString pattern = SDatabaseManager::likeContains(text);
    QStringList terms;
    for (const char* column : kSearchColumns)
        terms << QStringLiteral("%1 LIKE %2 ESCAPE '\\'").arg(QLatin1String(column), pattern);
    return terms.join(QStringLiteral(" OR "));
}

QString SLoopRepository::combinedFilter(const QString& viewFilter, const QString& searchFilter)
{
    return QStringLiteral("(") + viewFilter + QStringLiteral(")") + QStringLiteral(" AND ") + QStringLiteral("(") +
           searchFilter + QStringLiteral(")");
}

bool SLoopRepository::update(const QVariant& rowId, const QSqlRecord& values)
{
    SDatabaseManager manager;
    if (manager.updateRecord(SLoopRecord::withTextBooleans(values), SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

bool SLoopRepository::remove(const QVariant& rowId)
{
    SDatabaseManager manager;
    if (manager.deleteRecord(SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

bool SLoopRepository::emptyLoopListSlot(const QVariant& rowId, const QVariant& loopListId, const QVariant& loopNumber)
{
    QSqlRecord empty = SDatabaseManager::database().record(kLoops);
    for (int i = 0; i < empty.count(); ++i)
        empty.setNull(i);
    empty.setValue(QStringLiteral("Loop #"), loopNumber);
    empty.setValue(QStringLiteral("looplistid"), loopListId);
    empty.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("isvalid"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("Rating"), 0);
    empty.remove(empty.indexOf(QStringLiteral("id")));
    return update(rowId, empty);
}

bool SLoopRepository::insert(QList<QSqlRecord>& records)
{
    SLOG_SCOPE();
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return false;
    Savepoint savepoint(db);
    if (!savepoint.isActive())
        return false;
    QSqlQuery query(db);
    // Only the columns that hold a value are written (the others, a null id
    // included, are left to SQLite). Records of one batch fill the same columns:
    // one statement is prepared for all of them and each binds its values.
    QList<int> bound;
    QList<bool> preparedShape;
    QList<int> ids;
    ids.reserve(records.size());
    for (const QSqlRecord& given : records) {
        const QSqlRecord record = SLoopRecord::withTextBooleans(given);
        QList<bool> shape(record.count());
        for (int i = 0; i < record.count(); ++i)
            shape[i] = !record.isNull(i);
        if (shape != preparedShape) {
            QSqlRecord columns;
            bound.clear();
            for (int i = 0; i < record.count(); ++i) {
                if (shape.at(i)) {
                    columns.append(record.field(i));
                    bound << i;
                }
            }
            const QString statement = db.driver()->sqlStatement(QSqlDriver::InsertStatement, kLoops, columns, true);
            SLOG_PLAIN("record(after generate): %s", qUtf8Printable(statement));
            if (!query.prepare(statement)) {
                SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
                return false;
            }
            preparedShape = shape;
        }
        for (int i = 0; i < bound.size(); ++i)
            query.bindValue(i, record.value(bound.at(i)));
        if (!run(query))
            return false;
        ids << query.lastInsertId().toInt();
    }
    if (!savepoint.release())
        return false;
    // One line for the batch: a large import would otherwise write a line per loop.
    if (!ids.isEmpty())
        SLOG_DEBUG("Inserted %d rows, ids %d to %d", int(ids.size()), ids.first(), ids.last());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records[i].contains(QStringLiteral("id")))
            records[i].insert(0, QSqlField(QStringLiteral("id"), QMetaType(QMetaType::Int), kLoops));
        records[i].setValue(QStringLiteral("id"), ids.at(i));
    }
    return true;
}

QList<QSqlRecord> SLoopRepository::rows(const QList<int>& ids)
{
    QList<QSqlRecord> found;
    QSqlQuery query(SDatabaseManager::database());
    if (!query.prepare(QStringLiteral("SELECT * FROM loops WHERE id=?")))
        return found;
    for (int id : ids) {
        query.bindValue(0, id);
        if (run(query) && query.next())
            found << query.record();
        query.finish();
    }
    return found;
}

int SLoopRepository::changeEach(const QList<int>& ids, const QString& statement)
{
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return -1;
    Savepoint savepoint(db);
    if (!savepoint.isActive())
        return -1;
    QSqlQuery query(db);
    SLOG_DEBUG("query: %s", qUtf8Printable(statement));
    if (!query.prepare(statement)) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
        return -1;
    }
    int affected = 0;
    for (int id : ids) {
        query.bindValue(0, id);
        if (!run(query))
            return -1;
        affected += std::max(0, query.numRowsAffected());
    }
    return savepoint.release() ? affected : -1;
}

int SLoopRepository::deleteLibraryRows(const QList<int>& ids)
{
    SLOG_SCOPE();
    return changeEach(ids, QStringLiteral("DELETE FROM loops WHERE id=? AND ") + kindCondition(E_KIND_LIBRARY));
}

int SLoopRepository::emptySlots(const QList<int>& ids, E_KIND kind)
{
    SLOG_SCOPE();
    if (kind == E_KIND_LIBRARY)
        return -1;
    return changeEach(ids, QStringLiteral(
                               "UPDATE loops SET isvalid='false', Name=NULL, Length=NULL, Rating='0', "
                               "Description=NULL, Artist=NULL, Genre=NULL, Tags=NULL, StopMode=NULL, "
                               "RhythmType=NULL, bpMeasure=NULL, bpMinute=NULL, isReversed=NULL, isLoop=NULL, "
                               "settingsVersion=NULL, audioVersion=NULL, guidoriginal=NULL, guidpatch=NULL, "
                               "guidphrase=NULL, filechecksum=NULL, propchecksum=NULL, temppath=NULL, "
                               "filepath=NULL WHERE id=? AND ")
                               + kindCondition(kind));
}

int SLoopRepository::writeBack(const QList<QSqlRecord>& records)
{
    SLOG_SCOPE();
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return -1;
    Savepoint savepoint(db);
    if (!savepoint.isActive())
        return -1;
    QSqlQuery query(db);
    int written = 0;
    for (const QSqlRecord& each : records) {
        QSqlRecord values = SLoopRecord::withTextBooleans(each);
        const QVariant id = values.value(QStringLiteral("id"));
        values.remove(values.indexOf(QStringLiteral("id")));
        const QString statement = db.driver()->sqlStatement(QSqlDriver::UpdateStatement, kLoops, values, true)
                                  + QStringLiteral(" WHERE id=?");
        SLOG_DEBUG("query: %s", qUtf8Printable(statement));
        if (!query.prepare(statement)) {
            SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
            return -1;
        }
        int i = 0;
        for (; i < values.count(); ++i)
            query.bindValue(i, values.value(i));
        query.bindValue(i, id);
        if (!run(query))
            return -1;
        written += std::max(0, query.numRowsAffected());
    }
    return savepoint.release() ? written : -1;
}

int SLoopRepository::rowsUsingFile(const QString& filePath, const QSet<int>& exclude)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT id FROM loops WHERE filepath=?"));
    query.bindValue(0, filePath);
    if (!run(query))
        return -1;
    int count = 0;
    while (query.next()) {
        if (!exclude.contains(query.value(0).toInt()))
            ++count;
    }
    return count;
}

bool SLoopRepository::libraryRows(QSqlQuery& query)
{
    query = QSqlQuery(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE ") + kindCondition(E_KIND_LIBRARY)
                  + QStringLiteral(" ORDER BY id"));
    return run(query);
}
