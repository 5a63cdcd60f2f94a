/*
 * Changes one setting of a slot on the pedal first and in the library second: the loop gets a
 * fresh patch id, the handler writes the settings, and only then are the row's column and patch id
 * updated. When the pedal is left damaged the row is marked unfinished instead.
 */
#include "sync/sdeviceoptionwriter.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"

#include <QSqlField>
#include <QUuid>

bool SDeviceOptionWriter::write(const stDeviceData& device, const stLoop& loop, E_DOCUMENT document,
                                const QString& column, const QString& value, QString* newPatchId,
                                stWriteReport* report)
{
    SLOG_SCOPE();
    SDeviceHandler* handler = SDeviceHandler::instance();
    // Needs a connected port, a slot other than 0 and a library row.
    if (!handler->port() || loop.loopNumber == 0 || loop.rowId < 0)
        return false;
    stLoop changed = loop;
    changed.patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stDeviceData record = device;
    record.loops = {changed};

    stWriteReport local;
    // A local report lets the outcome be checked even when the caller passes none.
    stWriteReport& out = report ? *report : local;
    if (!handler->writeSettings(record, changed, document == E_PHRASE, &out)) {
        SLOG_WARN("The pedal did not take the settings of slot %u", loop.loopNumber);
        if (out.outcome == stWriteReport::E_DAMAGED) {
            // The row shows what the pedal holds now: no loop, a write to finish.
            SDbTransaction transaction(SDatabaseManager::instance());
            // The old patch id is recorded, since the new one never reached the pedal whole.
            if (!SDeviceSlotRepository::writeIncomplete(device.portName, device.isInternal, int(loop.loopNumber),
                                                        tr("unfinished write: the device stopped answering while its settings were written"),
                                                        loop.patchId) ||
                (transaction.isActive() && !transaction.commit()))
                SLOG_WARN("The row of slot %u could not follow the pedal", loop.loopNumber);
        }
        return false;
    }
    if (newPatchId)
        *newPatchId = changed.patchId;
    QSqlRecord values;
    QSqlRecord blank = SLoopRecord::blank();
    // Fields are copied from the blank record so the update sets just these two columns with their
    // proper types.
    for (const QString& name : {column, LoopColumn::GuidPatch})
        values.append(blank.field(name));
    SLoopRecord::setText(values, column, value);
    SLoopRecord::setText(values, LoopColumn::GuidPatch, changed.patchId);
    // A row that fails to update is only logged: the pedal already holds the new settings, so true
    // is still returned.
    if (!SLoopRepository::update(loop.rowId, values))
        SLOG_WARN("The row of slot %u could not follow the pedal", loop.loopNumber);
    return true;
}
