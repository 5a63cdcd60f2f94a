#pragma once

#include "update/filedownloader.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Downloads one firmware image on a thread of its own ("Download image"). It talks
// to whoever shows its progress only through the two sinks, which it calls on its
// own thread; the owner stops and joins it (requestStop(), waitForStop()) before
// whatever the sinks reach goes away. The destructor does both.
class DownloadImageThread : public FileDownloader
{
public:
    enum E_STATUS
    {
        E_IMAGE = 0,        // downloaded, and it looks like a firmware image
        E_NOT_AN_IMAGE = 1, // downloaded, but it is something else
        E_NOTHING = 2,      // nothing downloaded (failure() says why)
    };
    // Every image is an archive whose first entry lies below this folder.
    static constexpr const char* imageSignature = "mnt/";
    static constexpr qint64 maxImageBytes = 256 * 1024 * 1024;

    explicit DownloadImageThread(const QString& imageAddress, DownloadListener* listener = nullptr);
    ~DownloadImageThread() override;

    void setProgressSink(ProgressSink sink) { m_progressSink = std::move(sink); }
    void setFinishedSink(std::function<void()> sink) { m_finishedSink = std::move(sink); }

    bool start();
    // Asks the thread to end; a blocked read is cancelled. Any thread.
    void requestStop();
    // Waits until the thread has ended; -1 waits for ever. True when it has.
    bool waitForStop(int timeoutMs = -1);
    bool isRunning() const;

    // The download itself (what the thread runs).
    void run();

    int status() const { return m_status; }
    QString imageAddress() const { return m_imageAddress; }
    const QByteArray* image() const { return m_image.get(); }
    std::unique_ptr<QByteArray> takeImage() { return std::move(m_image); }

private:
    class Runner;
    std::unique_ptr<Runner> m_runner;
    QString m_imageAddress;
    DownloadListener* m_listener = nullptr;
    ProgressSink m_progressSink;
    std::function<void()> m_finishedSink;
    std::unique_ptr<QByteArray> m_image;
    int m_status = E_NOTHING;
};
