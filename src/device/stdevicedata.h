#pragma once

#include "device/stloop.h"

#include <QList>
#include <QMetaType>
#include <QString>

// A slot folder that holds no whole loop.
struct stIncompleteSlot
{
    quint32 slot = 0;
    bool unfinished = false; // a write was cut off (no patch document, or cut audio), not damage
    QString reason;          // for the user
    QString patchId;         // the loop that was being written, when its phrase document says
};

// One device memory as the application sees it (figures in MiB).
struct stDeviceData
{
    QString name;
    QString portName; // stored by the library as the loops' deviceid
    bool isInternal = true;
    bool hasExternalMemory = false;
    int usedInternal = 0;
    int freeInternal = 0;
    int usedExternal = 0;
    int freeExternal = 0;
    QList<stLoop> loops;
    QList<stIncompleteSlot> incomplete; // slot folders read that hold no whole loop
};

Q_DECLARE_METATYPE(stDeviceData)
