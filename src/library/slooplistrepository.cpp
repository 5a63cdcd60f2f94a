/*
 * Reads and writes the looplists table and the slot rows of each LoopList in the loops table,
 * using SDatabaseManager and the SLoopRecord helpers. A LoopList's slots are pre-created empty
 * rows numbered from 1 that later UPDATE statements fill, addressed by looplistid and "Loop #"
 * rather than by row id. Methods touching several rows open an SDbTransaction and call commit only
 * as their last step, so any failing step returns before the commit. An inactive transaction
 * counts as success without a commit call.
 */
#include "library/slooplistrepository.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/slooprecord.h"

namespace {
// The slot rows of a LoopList are addressed by the LoopList and the slot.
QString slotWhere(int id, int slot)
{
    // "Loop #" needs double quotes because of its space and #.
    return QStringLiteral(" WHERE \"looplistid\"=%1 AND \"Loop #\"=%2").arg(id).arg(slot);
}
} // namespace

bool SLoopListRepository::all(QList<Entry>& entries)
{
    // Cleared first, so a failed read leaves the list empty.
    entries.clear();
    SDatabaseManager* db = SDatabaseManager::instance();
    QSqlQuery query;
    if (!db || !db->readAll(SDatabaseManager::E_TABLE_LOOPLISTS, query)) {
        // With no manager the logged text is empty.
        SLOG_WARN("SqlError: %s", qUtf8Printable(db ? db->lastError().text() : QString()));
        return false;
    }
    while (query.next())
        entries.append({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString()});
    return true;
}

QString SLoopListRepository::name(int id)
{
    const QList<QSqlRecord> rows =
        SLoopRecord::selectAll(QStringLiteral("SELECT name FROM looplists WHERE \"id\"=%1").arg(id));
    // An unknown id and a failed query both give an empty name.
    return rows.isEmpty() ? QString() : rows.first().value(0).toString();
}

bool SLoopListRepository::add(int color, const QString& name, int& id)
{
    SDatabaseManager* db = SDatabaseManager::instance();
    // Values follow the table's columns after id: color as a bare number, then the name.
    if (db && db->insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QString::number(color), name}, id))
        return true;
    SLOG_WARN("SqlError: %s", qUtf8Printable(db ? db->lastError().text() : QString()));
    return false;
}

bool SLoopListRepository::rename(int id, const QString& name)
{
    SDatabaseManager* db = SDatabaseManager::instance();
    // The name goes through quote() because updateRow takes values as SQL text; the color in
    // setColor is a bare number.
    if (db && db->updateRow(SDatabaseManager::E_TABLE_LOOPLISTS, id, {QStringLiteral("name")},
                            {SDatabaseManager::quote(name)}))
        return true;
    const QSqlError error = db ? db->lastError() : QSqlError();
    SLOG_WARN("SqlError: %d %d", error.nativeErrorCode().toInt(), int(error.type()));
    return false;
}

bool SLoopListRepository::setColor(int id, int color)
{
    SDatabaseManager* db = SDatabaseManager::instance();
    if (!db)
        return false;
    if (!db->updateRow(SDatabaseManager::E_TABLE_LOOPLISTS, id, {QStringLiteral("color")}, {QString::number(color)})) {
        const QSqlError error = db->lastError();
        SLOG_WARN("SqlError: %d %d", error.nativeErrorCode().toInt(), int(error.type()));
        return false;
    }
    return true;
}

bool SLoopListRepository::remove(int id)
{
    SDatabaseManager* db = SDatabaseManager::instance();
    SDbTransaction transaction(db);
    QSqlQuery query(SDatabaseManager::database());
    // The && chain stops at the first failing step, so the slot rows are deleted only after the
    // LoopList row is, and commit runs only if both deletes did.
    const bool removed =
        db && db->deleteRow(SDatabaseManager::E_TABLE_LOOPLISTS, id) &&
        SDatabaseManager::execute(query, QStringLiteral("DELETE FROM loops WHERE looplistid=%1").arg(id)) &&
        (!transaction.isActive() || transaction.commit());
    if (!removed)
        SLOG_WARN("SqlError: %s", qUtf8Printable(db ? db->lastError().text() : QString()));
    return removed;
}

bool SLoopListRepository::createSlots(int id, int count)
{
    SLOG_SCOPE();
    const QString number = QString::number(id);
    // One INSERT ... SELECT adds every slot: the first SELECT names the columns, and each UNION
    // SELECT gives the same values for the next slot. The id is concatenated instead of passed
    // through arg() so the single %1 in each piece stays free for the slot number; count 3 gives
    // slots 1, 2 and 3.
    return SLoopRecord::insertEmptySlots(
        QStringLiteral("INSERT INTO 'loops' SELECT NULL AS 'id', ") + number +
            QStringLiteral(" AS 'looplistid', 'false' AS 'isvalid', NULL AS 'deviceid', NULL AS "
                           "'devicename', NULL AS 'storagepath', 'false' AS 'inlibrary',  %1 AS "
                           "'Loop #', "),
        QStringLiteral(" UNION SELECT NULL, ") + number + QStringLiteral(", 'false', NULL, NULL, NULL, 'false', %1, "),
        count);
}

bool SLoopListRepository::createSlotsWith(int id, const QList<QSqlRecord>& records)
{
    // The slots and their contents come all together or not at all.
    SDbTransaction transaction(SDatabaseManager::instance());
    // Creates all slotCount empty slots before any record is written into its slot.
    if (!createSlots(id))
        return false;
    for (const QSqlRecord& source : records) {
        QSqlRecord record = source;
        // The record's own "Loop #" picks which slot row the UPDATE overwrites.
        const int slot = record.value(QStringLiteral("Loop #")).toInt();
        SLoopRecord::setNumber(record, QStringLiteral("looplistid"), id);
        // A LoopList slot belongs to no device and is not a library loop.
        SLoopRecord::setNull(record, {QStringLiteral("deviceid"), QStringLiteral("storagepath")});
        SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("false"));
        // Removing the source id keeps the UPDATE from writing it over the slot row's own id.
        record.remove(record.indexOf(QStringLiteral("id")));
        if (!SLoopRecord::run(SLoopRecord::updateStatement(record) + slotWhere(id, slot), "record(after generate): %s"))
            return false;
    }
    return !transaction.isActive() || transaction.commit();
}

bool SLoopListRepository::create(int color, const QString& name, const QList<QSqlRecord>& filled, int& id)
{
    // The LoopList, its slots and its loops come all together or not at all.
    SDbTransaction transaction(SDatabaseManager::instance());
    // id starts at -1 so add() lets the database choose it.
    id = -1;
    // ok carries the chain: once a step fails, the loop stops and commit is never reached.
    bool ok = add(color, name, id) && createSlots(id);
    for (const QSqlRecord& source : filled) {
        if (!ok)
            break;
        QSqlRecord record = source;
        SLoopRecord::setNumber(record, QStringLiteral("looplistid"), id);
        const int slot = record.value(QStringLiteral("Loop #")).toInt();
        ok = SLoopRecord::run(SLoopRecord::updateStatement(record) + slotWhere(id, slot), "record(after generate): %s");
    }
    return ok && (!transaction.isActive() || transaction.commit());
}

bool SLoopListRepository::duplicate(int sourceId, int color, const QString& name, int& id)
{
    SDbTransaction transaction(SDatabaseManager::instance());
    id = -1;
    // The new LoopList row is added before the source is read, inside the same transaction.
    if (!add(color, name, id))
        return false;
    bool ok = false;
    const QList<QSqlRecord> rows =
        SLoopRecord::selectAll(QStringLiteral("SELECT * FROM loops WHERE \"looplistid\"=%1").arg(sourceId), &ok);
    if (!ok)
        return false;
    // Every source row is copied, empty or filled; the null id gets a new one, and looplistid
    // points to the new LoopList.
    for (QSqlRecord record : rows) {
        record.setNull(QStringLiteral("id"));
        SLoopRecord::setNumber(record, QStringLiteral("looplistid"), id);
        if (!SLoopRecord::run(SLoopRecord::insertStatement(record)))
            return false;
    }
    return !transaction.isActive() || transaction.commit();
}

QList<QSqlRecord> SLoopListRepository::slotRows(int id, bool* ok)
{
    // Ordered by slot number; ok reports whether the query ran, since an empty list alone cannot
    // tell.
    return SLoopRecord::selectAll(
        QStringLiteral("SELECT * FROM loops WHERE \"looplistid\"=%1 ORDER BY \"Loop #\"").arg(id), ok);
}

QList<QSqlRecord> SLoopListRepository::loops(int id)
{
    // Only rows whose isvalid is the text 'true', in no set order.
    return SLoopRecord::selectAll(
        QStringLiteral("SELECT * FROM loops WHERE isvalid='true' AND \"looplistid\"=%1").arg(id));
}
