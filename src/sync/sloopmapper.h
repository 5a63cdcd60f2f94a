#pragma once

#include "device/stdevicedata.h"
#include "device/stloop.h"

#include <QSqlRecord>

// The one translation between a row of the loops table and the loop the device
// link exchanges (stLoop).
class SLoopMapper
{
public:
    // The loop a row holds: its descriptive columns, slot number, tempo, length,
    // versions, identifiers and file paths, and the row's id.
    static stLoop fromRecord(const QSqlRecord& row);
    // The loop of a row with the pedal it mirrors (devicename, deviceid, memory).
    static stDeviceData deviceDataFromRecord(const QSqlRecord& row);

    // Writes the loop's own columns into a loops record (not where it lives, not
    // whether it is valid). An empty genre is stored as "unspecified".
    static void fillColumns(QSqlRecord& record, const stLoop& loop);
    // A loops record (without id) holding a loop, neither in the library nor in a
    // LoopList or on a pedal yet: the caller says where it goes.
    static QSqlRecord toRecord(const stLoop& loop);
};
