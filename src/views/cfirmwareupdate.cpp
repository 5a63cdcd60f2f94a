/*
 * Runs firmware checks and resumes cut transfers. Each call builds a prompter on the window and a
 * procedure on the device client, and a file-wide flag keeps these calls from overlapping.
 */
#include "views/cfirmwareupdate.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "update/supdatesettings.h"
#include "views/supdatemessageprompter.h"

namespace {
// Shared by every instance, so isRunning() reports a check started from any window.
bool g_running = false;
}

CFirmwareUpdate::CFirmwareUpdate(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

bool CFirmwareUpdate::isRunning()
{
    return g_running;
}

bool CFirmwareUpdate::checkForUpdate(SFirmwareUpdateProcedure::E_TRIGGER trigger)
{
    // The monthly reminder may come while a check from the preferences is showing a box.
    if (g_running) {
        SLOG_WARN("A firmware check is already running");
        return false;
    }
    g_running = true;
    // The destructor clears the flag on every way out, including an exception from the procedure.
    struct Done
    {
        ~Done() { g_running = false; }
    } done;
    SUpdateMessagePrompter prompter(m_window);
    SFirmwareUpdateProcedure procedure(SDeviceHandler::instance()->client(), SUpdateSettings::targetsAddress());
    m_last = procedure.run(prompter, trigger);
    return m_last.outcome == stFirmwareCheck::E_TRANSFERRED || m_last.outcome == stFirmwareCheck::E_UP_TO_DATE;
}

SFirmwareUpdateProcedure::E_RESUME CFirmwareUpdate::resumeCutTransfer()
{
    // Returns at once, without setting the flag, when something is already running or no cut
    // transfer is recorded.
    if (g_running || !SUpdateSettings::cutFirmwareTransfer().isValid())
        return SFirmwareUpdateProcedure::E_RESUME_NONE;
    g_running = true;
    struct Done
    {
        ~Done() { g_running = false; }
    } done;
    SUpdateMessagePrompter prompter(m_window);
    SFirmwareUpdateProcedure procedure(SDeviceHandler::instance()->client(), SUpdateSettings::targetsAddress());
    return procedure.resumeCutTransfer(prompter);
}
