/*
 * Runs one firmware-image download on a JUCE thread. Runner forwards the thread's run() to
 * DownloadImageThread::run(), which downloads through FileDownloader, keeps the bytes only if they
 * begin with the image signature, records a status and then calls the finished sink. Stopping both
 * flags the thread and cancels the stream, so a blocked read ends too.
 */
#include "update/downloadimagethread.h"

#include "core/slog.h"

#include <juce_core/juce_core.h>

class DownloadImageThread::Runner : public juce::Thread
{
public:
    explicit Runner(DownloadImageThread& owner) : juce::Thread("Download image"), m_owner(owner) {}
    void run() override { m_owner.run(); }

private:
    DownloadImageThread& m_owner;
};

DownloadImageThread::DownloadImageThread(const QString& imageAddress, DownloadListener* listener)
    : m_runner(std::make_unique<Runner>(*this)), m_imageAddress(imageAddress), m_listener(listener)
{
    setSizeLimit(maxImageBytes);
}

// Stops and joins with no time-out, so run() cannot reach members after they are destroyed.
DownloadImageThread::~DownloadImageThread()
{
    requestStop();
    waitForStop();
}

bool DownloadImageThread::start()
{
    return m_runner->startThread();
}

void DownloadImageThread::requestStop()
{
    m_runner->signalThreadShouldExit();
    cancel();
}

bool DownloadImageThread::waitForStop(int timeoutMs)
{
    return m_runner->waitForThreadToExit(timeoutMs);
}

bool DownloadImageThread::isRunning() const
{
    return m_runner->isThreadRunning();
}

void DownloadImageThread::run()
{
    // The abort check reads the thread's exit flag after each block of 1024 bytes.
    m_image = download(m_imageAddress, [this] { return m_runner->threadShouldExit(); }, m_listener, 1024,
                       m_progressSink);
    if (!m_image) {
        m_status = E_NOTHING;
    } else if (!m_image->startsWith(imageSignature)) {
        SLOG_WARN("%s is not a firmware image (%lld bytes)", qUtf8Printable(m_imageAddress),
                  qint64(m_image->size()));
        m_image.reset();
        m_status = E_NOT_AN_IMAGE;
    } else {
        m_status = E_IMAGE;
    }
    if (m_finishedSink)
        m_finishedSink();
}
