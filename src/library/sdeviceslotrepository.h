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
};
