#pragma once

#include "update/sfirmwareupdateprocedure.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// One firmware check from the window: the procedure with message boxes on the
// given window and the download behind the progress dialog.
class CFirmwareUpdate : public QObject
{
    Q_OBJECT
public:
    explicit CFirmwareUpdate(QWidget* window, QObject* parent = nullptr);

    // True when the check ended normally (update transferred, or nothing new). A
    // check asked for while another runs is skipped (false).
    bool checkForUpdate(SFirmwareUpdateProcedure::E_TRIGGER trigger = SFirmwareUpdateProcedure::E_ASKED);
    // After an automatic check: the server was out of reach (nothing was shown).
    bool wasOffline() const { return m_last.outcome == stFirmwareCheck::E_NO_CONNECTION; }
    const stFirmwareCheck& lastCheck() const { return m_last; }
    // When a transfer to the pedal now connected was cut short earlier: offers to
    // finish it, or removes the cut file (see SFirmwareUpdateProcedure).
    SFirmwareUpdateProcedure::E_RESUME resumeCutTransfer();
    static bool isRunning();

private:
    QPointer<QWidget> m_window;
    stFirmwareCheck m_last;
};
