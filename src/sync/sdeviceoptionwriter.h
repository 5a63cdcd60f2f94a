#pragma once

#include "device/sdevicehandler.h"
#include "device/stdevicedata.h"

#include <QCoreApplication>
#include <QString>

// A playback option of a loop on the pedal changed: the pedal is written first
// and the loop's row follows only when the pedal took the change, with the same
// new guidpatch in both (the edit makes a new version of the loop).
class SDeviceOptionWriter
{
    Q_DECLARE_TR_FUNCTIONS(SDeviceOptionWriter)

public:
    enum E_DOCUMENT
    {
        E_PATCH,  // rhythm type, stop mode
        E_PHRASE, // tempo, single or loop, reverse
    };

    // device is the memory's record as shown, with the slot's loop as it is on the
    // pedal; loop is that loop with the new value already set; column and value are
    // that value as the row keeps it. The patch document carries the guidpatch, so
    // it is rewritten for every change, and removed first and written last so
    // that an interruption never leaves the new phrase under the old patch. False
    // when the pedal did not take it; report says what the slot holds then (its
    // old settings: the row is unchanged; or no loop: the row shows it Incomplete).
    // newPatchId receives the new guidpatch.
    static bool write(const stDeviceData& device, const stLoop& loop, E_DOCUMENT document, const QString& column,
                      const QString& value, QString* newPatchId = nullptr, stWriteReport* report = nullptr);
};
