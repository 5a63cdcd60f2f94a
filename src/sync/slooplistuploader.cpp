/*
 * Carries out a LoopList copy onto one pedal memory, and separately predicts that copy from the
 * library's mirror without touching the pedal. upload walks the rows in order, up to the model's
 * slot count. Before each slot it checks presence and cancellation and fetches the slot's mirror
 * row, then either deletes the pedal's loop through deleteSlot or writes the row through
 * writeSlot. Every stop sets m_error and the slot in m_stoppedAt, and the loop condition ends the
 * walk once m_error is set. deleteSlot reads the memory's root path once and keeps it in m_root
 * for later deletions by the same uploader.
 */
#include "sync/slooplistuploader.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "sync/sloopmapper.h"
#include "sync/sloopsender.h"


SLoopListUploader::SLoopListUploader(SDeviceHandler* handler, stTarget target)
    : m_handler(handler), m_target(std::move(target))
{
}

void SLoopListUploader::reportMemory()
{
    stDeviceData status;
    m_handler->readMemoryStatus(&status);
    if (m_memoryReport)
        m_memoryReport(status);
}

// Counts against the mirror's filled slots only; rows past the model's slot count or with a slot
// below 1 are skipped, and an empty row over an empty pedal slot counts nowhere. Example: the
// mirror holds slots 1 and 3, and the rows are slot 1 filled, slot 2 filled, slot 3 empty. That
// gives loops 2, replaced 1, added 1 and deleted 1.
SLoopListUploader::stPlan SLoopListUploader::plan(const stTarget& target, const QList<QSqlRecord>& records)
{
    stPlan plan;
    QList<int> filled;
    plan.known = SDeviceSlotRepository::filledSlots(target.deviceId, target.internal, filled);
    plan.pedalLoops = int(filled.size());
    const int count = qMin<qsizetype>(records.size(), SPedalModels::slotsForModel(target.modelName));
    for (int i = 0; i < count; ++i) {
        const QSqlRecord& record = records.at(i);
        const int slot = record.value(LoopColumn::SlotNumber).toInt();
        if (slot < 1)
            continue;
        const bool loop = SLoopRecord::isTrueText(record.value(LoopColumn::IsValid));
        const bool onPedal = filled.contains(slot);
        plan.loops += loop ? 1 : 0;
        if (loop && onPedal)
            ++plan.replaced;
        else if (loop)
            ++plan.added;
        else if (onPedal)
            ++plan.deleted;
    }
    return plan;
}

bool SLoopListUploader::upload(const QList<QSqlRecord>& records, QString* currentName)
{
    SLOG_SCOPE();
    // The counters are reset on each call, so written(), deleted() and stoppedAt() describe only
    // this call.
    m_error.clear();
    m_written = 0;
    m_deleted = 0;
    m_stoppedAt = 0;
    // A null handler returns false with error() empty.
    if (!m_handler)
        return false;
    const int count = qMin<qsizetype>(records.size(), SPedalModels::slotsForModel(m_target.modelName));
    for (int i = 0; i < count && m_error.isEmpty(); ++i) {
        const QSqlRecord& record = records.at(i);
        const int slot = record.value(LoopColumn::SlotNumber).toInt();
        if (!present()) {
            m_error = tr("The device was disconnected before all loops were copied.");
            // Presence is asked even for rows with no slot. The stop slot is at least 1, because 0
            // means the copy went through.
            m_stoppedAt = qMax(slot, 1);
            break;
        }
        if (slot < 1)
            continue;
        if (m_cancelled && m_cancelled()) {
            // Cancelled: what was copied stays, the rest is named by the caller.
            m_error = tr("The copy was cancelled before slot %1.").arg(slot);
            m_stoppedAt = slot;
            break;
        }
        QSqlRecord row;
        if (!SDeviceSlotRepository::slotRow(m_target.deviceId, m_target.internal, slot, row)) {
            // Without its mirror row the slot could be written but not shown.
            m_error = tr("Slot %1 of the device is missing from the library. Please refresh the device and try again.")
                          .arg(slot);
            m_stoppedAt = slot;
            break;
        }
        const bool slotHoldsLoop = SLoopRecord::isTrueText(row.value(LoopColumn::IsValid));
        // An empty row over an empty pedal slot changes nothing and counts as neither written nor
        // deleted.
        if (!SLoopRecord::isTrueText(record.value(LoopColumn::IsValid))) {
            // An empty slot of the LoopList empties the pedal's slot.
            if (slotHoldsLoop) {
                if (deleteSlot(slot, row))
                    ++m_deleted;
                else if (m_error.isEmpty())
                    m_error = tr("The loop in slot %1 could not be deleted from the device.").arg(slot);
            }
        } else if (writeSlot(slot, record, row, currentName)) {
            ++m_written;
        } else {
            m_stoppedAt = slot;
            break;
        }
        // This catches a delete that failed: that branch does not break, so the slot is recorded
        // here and the loop condition ends the walk.
        if (!m_error.isEmpty())
            m_stoppedAt = slot;
        // The figures are re-read after every slot handled; skipped rows and breaks do not reach
        // this line.
        reportMemory();
    }
    // A copy that stopped early may still have changed the figures.
    if (!m_error.isEmpty())
        reportMemory();
    return m_error.isEmpty();
}

bool SLoopListUploader::deleteSlot(int slot, const QSqlRecord& row)
{
    AmbermeshClient& client = m_handler->client();
    // If the root cannot be read, the method returns false without an error text, so upload's
    // generic delete message applies; the next deletion tries the read again.
    if (!m_rootRead) {
        m_rootRead = client.getStringProperty({},
                                              m_target.internal ? SDeviceHandler::E_PROP_INTERNAL_ROOT
                                                                : SDeviceHandler::E_PROP_EXTERNAL_ROOT,
                                              &m_root) == 0;
        if (!m_rootRead)
            return false;
    }
    // Once the pedal accepted the start of a change, it always hears its end.
    if (client.issueCommand(AmbermeshClient::commandBeginChange, 0) != 0) {
        SLOG_WARN("The device refused to begin a change for slot %d", slot);
        return false;
    }
    const int deleted = m_handler->deleteLoop(
        m_root + SLoopDocuments::slotFolderName(quint32(slot)), slot, m_target.internal);
    const bool ended = client.issueCommand(AmbermeshClient::commandEndChange, 0) == 0;
    // A failed delete returns false after the change was ended, and the mirror row is left as it
    // was.
    if (deleted != 0)
        return false;
    // The mirror follows what the pedal did.
    SDbTransaction transaction(SDatabaseManager::instance());
    // Without an active transaction, the result of emptyRow alone decides. The mirror is emptied
    // even if the end of the change goes unconfirmed, because the pedal did delete the loop.
    if (!SDeviceSlotRepository::emptyRow(m_target.deviceId, row) ||
        (transaction.isActive() && !transaction.commit())) {
        m_error = tr("The loop in slot %1 was deleted from the device, but the library could not record it. "
                     "Please refresh the device.")
                      .arg(slot);
        return false;
    }
    // An unconfirmed end is reported only after the mirror was updated, so pedal and mirror still
    // agree on the deletion.
    if (!ended) {
        m_error = tr("The device did not confirm the change to slot %1. Please refresh the device.").arg(slot);
        return false;
    }
    return true;
}

bool SLoopListUploader::writeSlot(int slot, const QSqlRecord& record, QSqlRecord row, QString* currentName)
{
    const QString name = record.value(LoopColumn::Name).toString();
    if (currentName)
        *currentName = name;
    if (m_starting)
        m_starting(name);
    SLoopSender sender(m_handler, {m_target.deviceId, m_target.modelName, m_target.internal});
    sender.setPresence(m_presence);
    sender.setProgress(m_progress);
    // The slot's identifiers, made when it has none, reach the library's loop and
    // the LoopList with the pedal's slot row.
    stLoop loop = sender.identify(record, slot);
    // Whatever phrase identifier the record held, the loop is sent with its phrase identifier
    // equal to its patch identifier.
    loop.phraseId = loop.patchId;
    if (sender.sendLoop(loop, row, record.value(LoopColumn::Length).toString()))
        return true;
    // The sender's message becomes the copy's error; upload then records this slot as the stop.
    m_error = sender.error();
    return false;
}
