#pragma once

#include "device/progresscallback.h"

#include <QString>

class DownloadImageThread;

// What an update procedure asks and shows. The window answers with message boxes
// and a progress dialog, the command line with the terminal, tests with a script.
class SUpdatePrompter
{
public:
    enum E_ICON
    {
        E_NO_ICON,
        E_INFORMATION,
        E_WARNING,
    };
    virtual ~SUpdatePrompter();

    virtual void inform(E_ICON icon, const QString& title, const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const QString& title, const QString& text) = 0;
    // Runs the download to its end while showing its progress. When this returns
    // the thread has stopped. By default: start and wait.
    virtual void runDownload(DownloadImageThread& thread, const QString& version);
    // Progress of the transfer to the pedal (none by default).
    virtual ProgressCallback transferCallback() { return nullptr; }
    virtual void openWebPage(const QString& address);
};
