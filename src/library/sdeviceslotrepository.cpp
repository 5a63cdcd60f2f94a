/*
 * Keeps the loops-table rows that mirror a pedal's slots: rows are created empty per memory,
 * filled or emptied as slots are read or written, and removed when the pedal goes. A slot is
 * addressed by deviceid, storagepath ("internal" or "external", from storageWord) and "Loop #",
 * while writeRow and the methods built on it address a row read earlier by its id. Text from the
 * pedal goes through SDatabaseManager::quote before it is joined into SQL. writeIncomplete and
 * isIncompleteRow agree on one pattern, a row with a device that is not valid but has a name,
 * which emptyRow never leaves because it nulls Name.
 */
#include "library/sdeviceslotrepository.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlQuery>

QString SDeviceSlotRepository::storageWord(bool internal)
{
    // Every storagepath filter below depends on these two words matching the column's values
    // exactly.
    return internal ? QStringLiteral("internal") : QStringLiteral("external");
}

bool SDeviceSlotRepository::createSlots(const QString& deviceId, const QString& storagePath,
                                        const QString& deviceName, int count)
{
    SLOG_SCOPE();
    // Device ids and model names come from the pedal: quoted, never pasted in raw.
    const QString id = SDatabaseManager::quote(deviceId);
    const QString name = SDatabaseManager::quote(deviceName);
    const QString path = SDatabaseManager::quote(storagePath);
    // The head and the UNION part each leave %1 for a slot number and end in a comma;
    // insertEmptySlots completes them with count.
    return SLoopRecord::insertEmptySlots(
        QStringLiteral("INSERT INTO 'loops' SELECT NULL AS 'id', NULL AS 'looplistid', 'false' AS 'isvalid', ") + id +
            QStringLiteral(" AS 'deviceid', ") + name + QStringLiteral(" AS 'devicename', ") + path +
            QStringLiteral(" AS 'storagepath', 'false' AS 'inlibrary',  %1 AS 'Loop #', "),
        QStringLiteral(" UNION SELECT NULL, NULL, 'false', ") + id + QStringLiteral(", ") + name +
            QStringLiteral(", ") + path + QStringLiteral(", 'false', %1, "),
        count);
}

bool SDeviceSlotRepository::insertSlot(const QString& deviceId, const QString& storagePath,
                                       const QString& deviceName, int loopNumber)
{
    QSqlDatabase db = SDatabaseManager::database();
    QSqlRecord record = db.record(QStringLiteral("loops"));
    record.setValue(QStringLiteral("deviceid"), deviceId);
    record.setValue(QStringLiteral("isvalid"), QStringLiteral("false"));
    record.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    record.setValue(QStringLiteral("storagepath"), storagePath);
    record.setValue(QStringLiteral("Loop #"), loopNumber);
    record.setValue(QStringLiteral("Rating"), QStringLiteral("0"));
    record.setValue(QStringLiteral("devicename"), deviceName);
    // The id column is dropped so the statement built from the record names no id.
    record.remove(record.indexOf(QStringLiteral("id")));
    const QString sql = SLoopRecord::insertStatement(record);
    SLOG_PLAIN("record(after generate): %s", qUtf8Printable(sql));
    QSqlQuery query(db);
    return query.exec(sql);
}

bool SDeviceSlotRepository::removeDevice(const QString& deviceId)
{
    // Also called while the program closes, perhaps after the connection went.
    if (!QSqlDatabase::contains(SDatabaseManager::connectionName))
        return false;
    QSqlDatabase db = SDatabaseManager::database();
    // The connection can exist and still be closed, so both checks come before the query.
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    if (SDatabaseManager::execute(
            query, QStringLiteral("DELETE FROM loops WHERE \"deviceid\"=%1").arg(SDatabaseManager::quote(deviceId))))
        return true;
    SLOG_WARN("SqlError: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

bool SDeviceSlotRepository::removeAll()
{
    return SDatabaseManager::execute(QStringLiteral("DELETE FROM loops WHERE deviceid IS NOT NULL"));
}

bool SDeviceSlotRepository::filledSlots(const QString& deviceId, bool internal, QList<int>& slots)
{
    // Cleared first, so after a failed query the caller holds an empty list rather than stale
    // numbers.
    slots.clear();
    QSqlQuery query(SDatabaseManager::database());
    // Only rows with isvalid 'true' count as filled; empty and incomplete slots are left out, and
    // ORDER BY gives ascending slot order.
    if (!SDatabaseManager::execute(query, QStringLiteral("SELECT \"Loop #\" FROM loops WHERE deviceid=%1 AND "
                                                         "storagepath=%2 AND isvalid='true' ORDER BY \"Loop #\"")
                                              .arg(SDatabaseManager::quote(deviceId),
                                                   SDatabaseManager::quote(storageWord(internal)))))
        return false;
    while (query.next())
        slots << query.value(0).toInt();
    return true;
}

bool SDeviceSlotRepository::slotRow(const QString& deviceId, bool internal, int slot, QSqlRecord& row)
{
    // arg(slot) fills %1 first and the second arg fills what is left; for slot 3, internal, it
    // reads "Loop #" = 3 AND storagepath='internal' AND deviceid=the quoted id.
    const QList<QSqlRecord> rows = SLoopRecord::selectAll(
        QStringLiteral("SELECT * FROM loops  WHERE \"Loop #\" = %1 AND storagepath=%2 AND deviceid=%3")
            .arg(slot)
            .arg(SDatabaseManager::quote(storageWord(internal)), SDatabaseManager::quote(deviceId)));
    if (rows.isEmpty())
        return false;
    // If several rows match, only the first is handed back.
    row = rows.first();
    return true;
}

bool SDeviceSlotRepository::writeSlot(const QString& deviceId, bool internal, int slot, const QSqlRecord& record)
{
    // The WHERE clause ties the update to one slot; the record must not carry an id, or that
    // column would be written too.
    const QString sql =
        SLoopRecord::updateStatement(record) +
        QStringLiteral(" WHERE \"deviceid\"=%1 AND \"storagepath\"=%2 AND \"Loop #\"=%3")
            .arg(SDatabaseManager::quote(deviceId), SDatabaseManager::quote(storageWord(internal)),
                 QString::number(slot));
    return SLoopRecord::run(sql, "record(after generate): %s");
}

bool SDeviceSlotRepository::writeRow(const QString& deviceId, QSqlRecord row)
{
    // The id is read before it is removed and goes into the WHERE clause unquoted, so it must be
    // the numeric id of a row read from the table.
    const QString id = row.value(QStringLiteral("id")).toString();
    row.remove(row.indexOf(QStringLiteral("id")));
    // deviceid is matched as well, so an id from another device's row changes nothing.
    const QString sql = SLoopRecord::updateStatement(row) + QStringLiteral(" WHERE \"id\"=%1 AND \"deviceid\"=%2")
                                                                .arg(id, SDatabaseManager::quote(deviceId));
    return SLoopRecord::run(sql, "query: %s");
}

bool SDeviceSlotRepository::emptyRow(const QString& deviceId, QSqlRecord row)
{
    // Identity columns (deviceid, storagepath, "Loop #", devicename) stay; every loop column is
    // nulled so that isIncompleteRow no longer sees a name.
    SLoopRecord::setText(row, QStringLiteral("isvalid"), QStringLiteral("false"));
    SLoopRecord::setNumber(row, QStringLiteral("Rating"), 0);
    SLoopRecord::setNull(row, {QStringLiteral("looplistid"), QStringLiteral("Name"), QStringLiteral("Length"),
                               QStringLiteral("Description"), QStringLiteral("Artist"), QStringLiteral("Genre"),
                               QStringLiteral("Tags"), QStringLiteral("StopMode"), QStringLiteral("RhythmType"),
                               QStringLiteral("bpMeasure"), QStringLiteral("bpMinute"), QStringLiteral("isReversed"),
                               QStringLiteral("isLoop"), QStringLiteral("settingsVersion"),
                               QStringLiteral("audioVersion"), QStringLiteral("guidoriginal"),
                               QStringLiteral("guidpatch"), QStringLiteral("guidphrase"), QStringLiteral("temppath"),
                               QStringLiteral("filepath")});
    return writeRow(deviceId, row);
}

bool SDeviceSlotRepository::writeIncomplete(const QString& deviceId, bool internal, int slot, const QString& reason,
                                            const QString& patchId)
{
    QSqlRecord row;
    // Reading the row first gives the id writeRow needs; without a row for the slot nothing is
    // written.
    if (!slotRow(deviceId, internal, slot, row))
        return false;
    SLoopRecord::setText(row, QStringLiteral("isvalid"), QStringLiteral("false"));
    SLoopRecord::setText(row, QStringLiteral("Name"), QCoreApplication::translate("SDeviceSlotRepository", "Incomplete"));
    SLoopRecord::setText(row, QStringLiteral("Description"), reason);
    // An empty patchId nulls guidpatch, so a patch id left from an earlier loop does not remain.
    if (patchId.isEmpty())
        SLoopRecord::setNull(row, {QStringLiteral("guidpatch")});
    else
        SLoopRecord::setText(row, QStringLiteral("guidpatch"), patchId);
    return writeRow(deviceId, row);
}

bool SDeviceSlotRepository::isIncompleteRow(const QSqlRecord& row)
{
    // True for a device row that is not a valid loop yet has a name, which is what writeIncomplete
    // leaves and what emptyRow clears.
    return !row.value(QStringLiteral("deviceid")).toString().isEmpty() &&
           row.value(QStringLiteral("isvalid")).toString() != QLatin1String("true") &&
           !row.value(QStringLiteral("Name")).toString().isEmpty();
}
