#pragma once

#include "device/stdevicedata.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

// Mirrors the loops read from one of the pedal's memories into the library: a
// fresh empty row for every slot of the model, then each loop in its slot. A
// memory is mirrored all together or not at all.
class SDeviceMirror
{
    Q_DECLARE_TR_FUNCTIONS(SDeviceMirror)

public:
    // Whether the pedal is still connected; asked before each loop (the mirror
    // stops, keeping what it stored, once it is gone).
    using Presence = std::function<bool()>;
    // Called before and after each loop with the number of loops stored so far.
    using Progress = std::function<void(int stored)>;

    explicit SDeviceMirror(Presence presence = {}, Progress progress = {});

    // False when the library could not store the memory; error() then names the loop.
    // A memory the pedal does not have is left alone (and is no failure).
    bool mirror(const stDeviceData& device, bool internal);
    QString error() const { return m_error; }

private:
    Presence m_presence;
    Progress m_progress;
    QString m_error;
};
