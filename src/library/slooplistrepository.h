#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>

// The looplists table and the slot rows of each LoopList in the loops table.
// Changes that touch several rows happen all together or not at all.
class SLoopListRepository
{
public:
    // Slots of every LoopList.
    static constexpr int slotCount = 200;

    struct Entry
    {
        int id = -1;
        int color = 0;
        QString name;
    };
    // Every LoopList in stored order; false when they could not be read.
    static bool all(QList<Entry>& entries);
    // The stored name (empty when there is no such LoopList).
    static QString name(int id);

    // A new LoopList row without slots; id may ask for a given id (> 0) and receives the stored one.
    static bool add(int color, const QString& name, int& id);
    static bool rename(int id, const QString& name);
    static bool setColor(int id, int color);
    // The LoopList and its slots.
    static bool remove(int id);

    // Empty slot rows 1..count of a LoopList.
    static bool createSlots(int id, int count = slotCount);
    // The slots of an existing LoopList row, filled from loop records (each names its
    // "Loop #"); the records stop being library or device rows.
    static bool createSlotsWith(int id, const QList<QSqlRecord>& records);
    // A new LoopList with its slots, filled from loops records that name their "Loop #".
    static bool create(int color, const QString& name, const QList<QSqlRecord>& filled, int& id);
    // A new LoopList holding a copy of every slot of another.
    static bool duplicate(int sourceId, int color, const QString& name, int& id);

    // Every slot row of a LoopList, by slot number.
    static QList<QSqlRecord> slotRows(int id, bool* ok = nullptr);
    // The slot rows that hold a loop.
    static QList<QSqlRecord> loops(int id);
};
