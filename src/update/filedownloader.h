#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace juce {
class WebInputStream;
}

// Optional receiver of a download's status texts ("Connecting...", "Downloaded 3 KB...").
class DownloadListener
{
public:
    virtual ~DownloadListener() = default;
    virtual void statusChanged(const QString& text) = 0;
};

// Fetches a local file or an http(s) address in blocks through JUCE's URL streams.
// A download counts only when it is whole: a status other than 2xx, an answer
// shorter than its Content-Length, a dropped connection or a cancelled download
// give null, with failure() and failureText() saying which.
class FileDownloader
{
public:
    enum E_FAILURE
    {
        E_NONE,
        E_BAD_ADDRESS,   // neither a local path nor an http or https address
        E_NO_CONNECTION, // no answer from the server, or a local file that cannot be read
        E_HTTP_STATUS,   // the server answered with an error status
        E_TRUNCATED,     // fewer bytes than the Content-Length announced
        E_DROPPED,       // the connection broke during the body
        E_TOO_LARGE,     // more than the size limit
        E_ABORTED,       // cancelled
        E_NOT_A_DOCUMENT, // a web page or nothing where a document was expected
    };
    using AbortCheck = std::function<bool()>;
    // Percentage (of the announced length, or the progress value when there is none)
    // and a status text; called on the downloading thread.
    using ProgressSink = std::function<void(int percentage, const QString& text)>;

    FileDownloader();
    virtual ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    std::unique_ptr<QByteArray> download(const QString& address, const AbortCheck& abortCheck,
                                         DownloadListener* listener, int blockSize,
                                         const ProgressSink& progress = ProgressSink());
    // From any thread: ends a running download (a blocked read included) as aborted.
    void cancel();
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }

    E_FAILURE failure() const { return m_failure; }
    int httpStatus() const { return m_httpStatus; }
    // What went wrong, in words for the user ("the server answered 404").
    QString failureText() const { return m_failureText; }

    // "/x", "\x" or "C:..." is a local file.
    static bool isLocalPath(const QString& address);
    static bool isWebAddress(const QString& address);
    // Connection and stall time-out of every download (a server that stops sending
    // for this long fails the download).
    static void setTimeoutMs(int ms);
    static int timeoutMs();

protected:
    void setFailure(E_FAILURE failure, const QString& text);

    double m_progressValue = 0.0;
    double m_progressStep = 0.05;

private:
    std::unique_ptr<QByteArray> readLocal(const QString& path, const AbortCheck& abortCheck,
                                          DownloadListener* listener, int blockSize, const ProgressSink& progress);
    std::unique_ptr<QByteArray> readWeb(const QString& address, const AbortCheck& abortCheck,
                                        DownloadListener* listener, int blockSize, const ProgressSink& progress);
    // After each block; false when the download must stop.
    bool afterBlock(QByteArray& bytes, const char* data, int size, qint64 length, const AbortCheck& abortCheck,
                    DownloadListener* listener, const ProgressSink& progress);

    qint64 m_sizeLimit = 256 * 1024 * 1024;
    E_FAILURE m_failure = E_NONE;
    int m_httpStatus = 0;
    QString m_failureText;
    std::atomic<bool> m_cancelled {false};
    QMutex m_streamLock;
    juce::WebInputStream* m_stream = nullptr;
};
