/*
 * Turns an edited loop row back into device data and has the pedal handler rewrite that slot's
 * patch file; nothing is written without an open port or for slot 0.
 */
#include "sync/sdevicecellwriter.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "sync/sloopmapper.h"

#include <QSqlRecord>

bool SDeviceCellWriter::write(const QSqlRecord& row)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!handler->port())
        return false;
    const stDeviceData device = SLoopMapper::deviceDataFromRecord(row);
    // The record's mapping is relied on to give at least one loop.
    const stLoop& loop = device.loops.first();
    if (loop.loopNumber == 0)
        return false;
    QString folder;
    const bool written = handler->writePatchFile(device, loop, folder, nullptr);
    if (!written)
        SLOG_WARN("could not rewrite the patch of slot %u", loop.loopNumber);
    return written;
}
