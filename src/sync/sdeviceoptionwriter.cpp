#include "sync/sdeviceoptionwriter.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"

#include <QSqlField>
#include <QUuid>

#include <algorithm>

bool SDeviceOptionWriter::write(const stDeviceData& device, const stLoop& loop, E_DOCUMENT document,
                                const QString& column, const QString& value, QString* newPatchId)
{
    SLOG_SCOPE();
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!handler->port() || loop.loopNumber == 0 || loop.rowId < 0)
        return false;
    stLoop changed = loop;
    changed.patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    stDeviceData record = device;
    record.loops = {changed};

    if (document == E_PHRASE) {
        QString folder;
        if (!handler->writePhraseFile(record, changed, folder, nullptr)) {
            SLOG_WARN("The pedal did not take the phrase of slot %u", loop.loopNumber);
            return false;
        }
    }
    QString folder;
    if (!handler->writePatchFile(record, changed, folder, nullptr)) {
        SLOG_WARN("The pedal did not take the patch of slot %u", loop.loopNumber);
        if (document == E_PHRASE) {
            // The slot keeps one version: its phrase goes back to what it was,
            // as the shown record still has it.
            const auto was = std::find_if(device.loops.cbegin(), device.loops.cend(), [&loop](const stLoop& l) {
                return l.loopNumber == loop.loopNumber;
            });
            stDeviceData old = device;
            QString back;
            if (was == device.loops.cend()) {
                SLOG_WARN("The phrase of slot %u is not known as it was; it keeps the new one", loop.loopNumber);
            } else {
                old.loops = {*was};
                if (!handler->writePhraseFile(old, *was, back, nullptr))
                    SLOG_WARN("The phrase of slot %u could not be put back", loop.loopNumber);
            }
        }
        return false;
    }
    if (newPatchId)
        *newPatchId = changed.patchId;
    QSqlRecord values;
    QSqlRecord blank = SLoopRecord::blank();
    for (const QString& name : {column, QStringLiteral("guidpatch")})
        values.append(blank.field(name));
    SLoopRecord::setText(values, column, value);
    SLoopRecord::setText(values, QStringLiteral("guidpatch"), changed.patchId);
    if (!SLoopRepository::update(loop.rowId, values))
        SLOG_WARN("The row of slot %u could not follow the pedal", loop.loopNumber);
    return true;
}
