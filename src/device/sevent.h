#pragma once

#include "device/sdeviceoperations.h"

#include <QEvent>

#include <variant>

// A device operation posted to the device worker: its kind is the event type,
// its payload the one struct of that kind, borrowed from whoever posted it.
class SEvent : public QEvent
{
public:
    enum E_OPERATION : int
    {
        E_COPY_LOOPLIST_TO_DEVICE = QEvent::User + 1, // 1001
        E_COPY_LOOPS_TO_DEVICE = QEvent::User + 2,    // 1002
        E_UPDATE_LOOP = QEvent::User + 3,             // 1003
        E_READ_LOOP = QEvent::User + 4,               // 1004
        E_CREATE_LOOPLIST = QEvent::User + 5,         // 1005
        E_CONNECT = QEvent::User + 6,                 // 1006
        E_SYNCHRONIZE = QEvent::User + 7,             // 1007
        E_MULTIPLY = QEvent::User + 8,                // 1008
        E_UNUSED_1009 = QEvent::User + 9,             // 1009, never posted
        E_UPDATE_FIRMWARE = QEvent::User + 10,        // 1010, posted only so the dialog shows
        E_POLL_DEVICE = QEvent::User + 11,            // 1011
        E_BACKGROUND_READ = QEvent::User + 12,        // 1012, the next step of a background read
        E_BACKUP_PEDAL = QEvent::User + 13,           // 1013
        E_RESTORE_PEDAL = QEvent::User + 14,          // 1014
    };

    // Not owned: the poster keeps it alive until the operation finished.
    using Payload = std::variant<std::monostate, stLoopListCopyRequest*, stLoopsWriteRequest*, stFileTransfer*,
                                 stLoopListCreateRequest*, stDeviceData*, stSynchronizeRequest*, stMultiplyRequest*, stPedalArchiveRequest*>;

    explicit SEvent(int kind, Payload payload = {});

    // The payload if it is a T, else nullptr (an operation of the wrong payload fails).
    template <class T>
    T* payload() const
    {
        T* const* held = std::get_if<T*>(&m_payload);
        return held ? *held : nullptr;
    }

private:
    Payload m_payload;
};
