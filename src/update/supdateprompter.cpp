/*
 * Defaults for prompters: runDownload starts the thread and blocks until it stops, returning at
 * once if start fails; openWebPage does nothing.
 */
#include "update/supdateprompter.h"

#include "update/downloadimagethread.h"

SUpdatePrompter::~SUpdatePrompter() = default;

void SUpdatePrompter::runDownload(DownloadImageThread& thread, const QString& version)
{
    Q_UNUSED(version);
    if (thread.start())
        thread.waitForStop();
}

void SUpdatePrompter::openWebPage(const QString& address)
{
    Q_UNUSED(address);
}
