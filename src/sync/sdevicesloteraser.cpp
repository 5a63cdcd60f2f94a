/*
 * Deletes the chosen slots of one pedal memory and empties each slot's library row only after the
 * pedal confirms that the delete worked. Rows that are neither valid nor Incomplete are dropped
 * first. If none remain, it returns at once and reads no memory figures. The memory root is read
 * from the handler once. Each slot is then deleted inside its own beginChange/endChange pair and
 * its row emptied. When a handler was given, the free and used figures are read back at the end,
 * even if every slot failed.
 */
#include "sync/sdevicesloteraser.h"
#include "library/slooprecord.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprepository.h"

SDeviceSlotEraser::stOutcome SDeviceSlotEraser::erase(SDeviceHandler* handler, const QList<QSqlRecord>& rows,
                                                       bool internal)
{
    SLOG_SCOPE();
    stOutcome outcome;
    QList<QSqlRecord> loops;
    for (const QSqlRecord& row : rows) {
        // A slot a write left unfinished holds files too: clearing it removes them.
        if (row.value(LoopColumn::IsValid).toString() == QLatin1String("true") ||
            SDeviceSlotRepository::isIncompleteRow(row))
            loops << row;
    }
    if (loops.isEmpty())
        return outcome;

    QString root;
    // The root counts only when the property call returns 0 and the path is absolute. Otherwise
    // every slot below is put in failedSlots without contacting the pedal.
    const bool haveRoot = handler
                          && handler->client().getStringProperty(
                                 {}, internal ? SDeviceHandler::E_PROP_INTERNAL_ROOT : SDeviceHandler::E_PROP_EXTERNAL_ROOT,
                                 &root) == 0
                          && root.startsWith(QLatin1Char('/'));
    // A trailing slash lets the slot folder name be appended directly, so "/mem" and "/mem/" give
    // the same folder.
    if (haveRoot && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');

    for (const QSqlRecord& row : loops) {
        bool numbered = false;
        const int slot = row.value(LoopColumn::SlotNumber).toInt(&numbered);
        const int slots = SPedalModels::slotsForModel(row.value(LoopColumn::DeviceName).toString());
        // A failed toInt yields 0, so a row with no usable number is reported as slot 0. A number
        // outside 1..slots for the row's model is refused the same way.
        if (!haveRoot || !numbered || slot < 1 || slot > slots) {
            SLOG_WARN("No slot folder for slot %d", slot);
            outcome.failedSlots << slot;
            continue;
        }
        const QString folder = root + SLoopDocuments::slotFolderName(quint32(slot));
        // A change the pedal did not open is not made; one it opened is closed.
        int deleted = -1;
        // deleted stays -1 when beginChange fails, so a change that was never opened and a delete
        // the pedal refused both end up in the check below.
        if (handler->beginChange()) {
            deleted = handler->deleteLoop(folder, slot, internal);
            handler->endChange();
        }
        if (deleted != 0) {
            SLOG_WARN("The pedal refused to delete %s", qUtf8Printable(folder));
            outcome.failedSlots << slot;
            continue;
        }
        // Exactly one emptied row counts as success. Any other count leaves the slot in
        // failedSlots even though its folder is already gone from the pedal.
        if (SLoopRepository::emptySlots({row.value(LoopColumn::Id).toInt()},
                                           SLoopRepository::E_KIND_DEVICE)
            != 1) {
            SLOG_WARN("Slot %d is gone from the pedal but its row could not be emptied", slot);
            outcome.failedSlots << slot;
            continue;
        }
        outcome.emptiedSlots << slot;
    }

    // With a null handler the four figures stay 0.
    if (handler) {
        stDeviceData status;
        handler->readMemoryStatus(&status);
        outcome.freeInternal = status.freeInternal;
        outcome.usedInternal = status.usedInternal;
        outcome.freeExternal = status.freeExternal;
        outcome.usedExternal = status.usedExternal;
    }
    return outcome;
}
