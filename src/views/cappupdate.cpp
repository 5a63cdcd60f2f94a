/*
 * Runs one check for a newer program version, with message boxes on the window, and keeps the
 * result for lastCheck().
 */
#include "views/cappupdate.h"

#include "update/supdatesettings.h"
#include "views/supdatemessageprompter.h"

CAppUpdate::CAppUpdate(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

bool CAppUpdate::checkForUpdate()
{
    SUpdateMessagePrompter prompter(m_window, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    SAppUpdateProcedure procedure(SUpdateSettings::targetsAddress(), SUpdateSettings::installedAppVersion(),
                                  SUpdateSettings::installedAppVersionText());
    m_last = procedure.run(prompter, SUpdateSettings::productPageAddress());
    // Only an unreachable server or an unlisted program returns true; every other outcome returns
    // false.
    switch (m_last.outcome) {
    case stAppCheck::E_NO_CONNECTION:
    case stAppCheck::E_NOT_LISTED:
        return true;
    default:
        return false;
    }
}
