#pragma once

#include <QSqlRecord>
#include <QString>

// The library's mirror of a connected pedal: one row per slot of each memory in
// the loops table, named by the pedal's port (deviceid) and memory (storagepath).
// The rows live only while the pedal is connected.
class SDeviceSlotRepository
{
public:
    // "internal" or "external", as the storagepath column holds it.
    static QString storageWord(bool internal);

    // Empty slot rows 1..count of one memory.
    static bool createSlots(const QString& deviceId, const QString& storagePath, const QString& deviceName, int count);
    // One empty slot row.
    static bool insertSlot(const QString& deviceId, const QString& storagePath, const QString& deviceName,
                           int loopNumber);
    // Every row of one pedal, of every pedal.
    static bool removeDevice(const QString& deviceId);
    static bool removeAll();

    // The row of a slot; false when there is none.
    // Numbers of the slots of one memory that hold a loop, in slot order; false on a failure.
    static bool filledSlots(const QString& deviceId, bool internal, QList<int>& slots);
    static bool slotRow(const QString& deviceId, bool internal, int slot, QSqlRecord& row);
    // Writes a slot's loop columns (record without id) into the row of that slot.
    static bool writeSlot(const QString& deviceId, bool internal, int slot, const QSqlRecord& record);
    // Writes a row read with slotRow back (its id names it).
    static bool writeRow(const QString& deviceId, QSqlRecord row);
    // Writes a row read with slotRow back as an empty slot.
    static bool emptyRow(const QString& deviceId, QSqlRecord row);

    // A slot folder on the pedal that holds no whole loop (a write cut off) is
    // mirrored as a row that is no loop (isvalid 'false') but has a name,
    // "Incomplete", with the reason as its description and, when known, the
    // guidpatch of the loop that was being written.
    static bool writeIncomplete(const QString& deviceId, bool internal, int slot, const QString& reason,
                                const QString& patchId);
    static bool isIncompleteRow(const QSqlRecord& row);
};
