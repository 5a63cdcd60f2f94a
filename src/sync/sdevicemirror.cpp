/*
 * Stores one pedal memory in the library inside one transaction: empty rows for every slot of the
 * model, then each loop over its slot tagged with the port, model name and storage word, then the
 * slots a write left unfinished. Any failed write returns false before the commit, with m_error
 * set for the caller.
 */
#include "sync/sdevicemirror.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "sync/sloopmapper.h"

SDeviceMirror::SDeviceMirror(Presence presence, Progress progress)
    : m_presence(std::move(presence)), m_progress(std::move(progress))
{
}

bool SDeviceMirror::mirror(const stDeviceData& device, bool internal)
{
    SLOG_SCOPE();
    m_error.clear();
    // A pedal without a card has no external slots.
    if (!internal && !device.hasExternalMemory)
        return true;
    const QString storage = SDeviceSlotRepository::storageWord(internal);
    const QString model = device.name;
    const QString deviceId = device.portName;

    SDbTransaction transaction(SDatabaseManager::instance());
    // slotsForModel() decides how many empty rows are made, whatever number of loops was read.
    if (!SDeviceSlotRepository::createSlots(deviceId, storage, model, SPedalModels::slotsForModel(model))) {
        m_error = tr("The slots of the device could not be stored in the library.");
        return false;
    }
    int position = 0;
    for (const stLoop& loop : device.loops) {
        // A break, not a return: the loops stored so far still reach the commit below.
        if (m_presence && !m_presence())
            break;
        QSqlRecord record = SLoopMapper::toRecord(loop);
        SLoopRecord::setText(record, LoopColumn::DeviceId, deviceId);
        SLoopRecord::setText(record, LoopColumn::DeviceName, model);
        SLoopRecord::setText(record, LoopColumn::StoragePath, storage);
        SLoopRecord::setNumber(record, LoopColumn::SlotNumber, loop.loopNumber);
        // Reported before and after each loop, e.g. the third loop reports 2 and then 3.
        if (m_progress)
            m_progress(position);
        if (!SDeviceSlotRepository::writeSlot(deviceId, internal, int(loop.loopNumber), record)) {
            // The transaction takes every row of this memory away again.
            // One placeholder pass: a loop named "%2 take" is named as it is.
            m_error = tr("The loop '%1' in slot %2 of the device could not be stored in the library.")
                          .arg(loop.name, QString::number(loop.loopNumber));
            SLOG_WARN("%s", qUtf8Printable(m_error));
            return false;
        }
        ++position;
        if (m_progress)
            m_progress(position);
    }
    // Slots a write left unfinished are shown as such, to be cleared or written again.
    for (const stIncompleteSlot& incomplete : device.incomplete) {
        // A pedal gone here also keeps the loops already stored, skipping only the remaining
        // unfinished slots.
        if (m_presence && !m_presence())
            break;
        if (!SDeviceSlotRepository::writeIncomplete(deviceId, internal, int(incomplete.slot), incomplete.reason,
                                                    incomplete.patchId)) {
            m_error = tr("Slot %1 of the device could not be stored in the library.").arg(incomplete.slot);
            SLOG_WARN("%s", qUtf8Printable(m_error));
            return false;
        }
    }
    // Commit is attempted only while the transaction is active; a failed commit gives a general
    // message, the database's own error only in the log.
    if (transaction.isActive() && !transaction.commit()) {
        m_error = tr("The loops of the device could not be stored in the library.");
        SLOG_WARN("SqlError: %s", qUtf8Printable(SDatabaseManager::database().lastError().text()));
        return false;
    }
    return true;
}
