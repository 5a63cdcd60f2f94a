#pragma once

#include <QList>
#include <QSqlRecord>
#include <QStringList>

class SDeviceHandler;

// Deleting loops from a pedal's memory: each slot's folder goes on the pedal
// first, and its row in the library's mirror is emptied only once the pedal
// said it is gone. Cannot be taken back.
class SDeviceSlotEraser
{
public:
    struct stOutcome
    {
        QList<int> emptiedSlots;  // deleted on the pedal, row emptied
        QList<int> failedSlots;   // the pedal refused (or the row could not follow); row kept
        // Memory figures read after the deletes (MiB).
        int freeInternal = 0;
        int usedInternal = 0;
        int freeExternal = 0;
        int usedExternal = 0;
        bool ok() const { return failedSlots.isEmpty(); }
    };

    // rows: the selected slot rows of one memory of the connected pedal. Empty
    // slots are left alone. The folder deleted is the slot's own folder in the
    // memory's root, named by its slot number, whatever path a row holds.
    static stOutcome erase(SDeviceHandler* handler, const QList<QSqlRecord>& rows, bool internal);
};
