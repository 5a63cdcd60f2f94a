/*
 * Downloads a local file or an http(s) address into memory, block by block. download() picks
 * readLocal() or readWeb() by the address's form, and both pass each block to afterBlock(), which
 * enforces the size limit, reports progress and checks for an abort. cancel() may come from
 * another thread: m_cancelled is atomic, and m_stream, guarded by m_streamLock, lets it cancel a
 * web stream blocked in connect or read. A failure sets a code and a text for the user and gives
 * null.
 */
#include "update/filedownloader.h"

#include "core/slog.h"

#include <juce_core/juce_core.h>

#include <QFile>
#include <QUrl>

namespace {
// One time-out for every downloader, atomic so it can be set while another thread reads it.
std::atomic<int> g_timeoutMs {20000};

void tell(DownloadListener* listener, const QString& text)
{
    if (listener)
        listener->statusChanged(text);
}

// 1023 gives "1023 bytes", 5000 gives "4 KB" (integer division), and 3,000,000 gives "2.861 MB".
QString amountText(qint64 total)
{
    if (total <= 1023)
        return QStringLiteral("Downloaded %1 bytes...").arg(total);
    if (total <= 1048575)
        return QStringLiteral("Downloaded %1 KB...").arg(total / 1024);
    return QStringLiteral("Downloaded %1 MB...").arg(double(total) / 1048576.0, 0, 'f', 3);
}
} // namespace

FileDownloader::FileDownloader() = default;

FileDownloader::~FileDownloader() = default;

void FileDownloader::setTimeoutMs(int ms)
{
    // Floors the time-out at 100 ms, so 0 or a negative value becomes 100.
    g_timeoutMs = qMax(100, ms);
}

int FileDownloader::timeoutMs()
{
    return g_timeoutMs;
}

bool FileDownloader::isLocalPath(const QString& address)
{
    // A leading slash or backslash counts as local; so does an ASCII letter followed by a colon,
    // as in "C:".
    if (address.startsWith(QLatin1Char('/')) || address.startsWith(QLatin1Char('\\')))
        return true;
    return address.size() >= 2 && address[0].isLetter() && address[0].unicode() < 128 && address[1] == QLatin1Char(':')
           && !address.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

bool FileDownloader::isWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

void FileDownloader::setFailure(E_FAILURE failure, const QString& text)
{
    m_failure = failure;
    m_failureText = text;
}

void FileDownloader::cancel()
{
    // The flag is set before the lock is taken, so a readWeb() that registers its stream later
    // still sees it; a stream already registered is cancelled under the lock.
    m_cancelled = true;
    QMutexLocker locker(&m_streamLock);
    if (m_stream)
        m_stream->cancel();
}

std::unique_ptr<QByteArray> FileDownloader::download(const QString& address, const AbortCheck& abortCheck,
                                                     DownloadListener* listener, int blockSize,
                                                     const ProgressSink& progress)
{
    setFailure(E_NONE, QString());
    m_httpStatus = 0;
    tell(listener, QStringLiteral("Connecting..."));
    // Keeps the block between 1 byte and 1 MiB: 0 becomes 1, and 4,000,000 becomes 1,048,576.
    blockSize = qBound(1, blockSize, 1 << 20);
    std::unique_ptr<QByteArray> bytes;
    if (isLocalPath(address))
        bytes = readLocal(address, abortCheck, listener, blockSize, progress);
    else if (isWebAddress(address))
        bytes = readWeb(address, abortCheck, listener, blockSize, progress);
    else
        setFailure(E_BAD_ADDRESS, QStringLiteral("\"%1\" is not an http or https address").arg(address));
    if (!bytes) {
        SLOG_WARN("Download of %s failed: %s", qUtf8Printable(address), qUtf8Printable(m_failureText));
        return nullptr;
    }
    tell(listener, QStringLiteral("Download is complete"));
    return bytes;
}

bool FileDownloader::afterBlock(QByteArray& bytes, const char* data, int size, qint64 length,
                                const AbortCheck& abortCheck, DownloadListener* listener,
                                const ProgressSink& progress)
{
    // Checked before appending, so the buffer never passes the limit; a 256 MiB limit reads
    // "larger than 256 MB".
    if (bytes.size() + size > m_sizeLimit) {
        setFailure(E_TOO_LARGE, QStringLiteral("the file is larger than %1 MB").arg(m_sizeLimit / 1048576));
        return false;
    }
    bytes.append(data, size);
    const QString text = amountText(bytes.size());
    tell(listener, text);
    // Without an announced length, the percentage rises by m_progressStep per block and is capped
    // at 99; at the default 0.05 that is about one percent per 20 blocks.
    m_progressValue += m_progressStep;
    if (progress) {
        // With a length announced the bar shows the share of it; without, it creeps.
        const int percentage = length > 0 ? int(qMin<qint64>(100, bytes.size() * 100 / length))
                                           : qMin(99, int(m_progressValue));
        progress(percentage, text);
    }
    // The abort is checked after the block has been stored and reported, so the last amount is
    // shown before "Download was aborted".
    if ((abortCheck && abortCheck()) || m_cancelled) {
        tell(listener, QStringLiteral("Download was aborted"));
        setFailure(E_ABORTED, QStringLiteral("the download was cancelled"));
        return false;
    }
    return true;
}

std::unique_ptr<QByteArray> FileDownloader::readLocal(const QString& path, const AbortCheck& abortCheck,
                                                      DownloadListener* listener, int blockSize,
                                                      const ProgressSink& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setFailure(E_NO_CONNECTION, QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
        return nullptr;
    }
    const qint64 length = file.size();
    if (length > m_sizeLimit) {
        setFailure(E_TOO_LARGE, QStringLiteral("the file is larger than %1 MB").arg(m_sizeLimit / 1048576));
        return nullptr;
    }
    auto bytes = std::make_unique<QByteArray>();
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        // A read of 0 ends the file, and a negative read fails the whole download.
        const qint64 got = file.read(block.data(), blockSize);
        if (got < 0) {
            setFailure(E_DROPPED, QStringLiteral("%1 could not be read to its end").arg(path));
            return nullptr;
        }
        if (got == 0)
            break;
        if (!afterBlock(*bytes, block.constData(), int(got), length, abortCheck, listener, progress))
            return nullptr;
    }
    return bytes;
}

std::unique_ptr<QByteArray> FileDownloader::readWeb(const QString& address, const AbortCheck& abortCheck,
                                                    DownloadListener* listener, int blockSize,
                                                    const ProgressSink& progress)
{
    const juce::URL url(juce::String::fromUTF8(address.toUtf8().constData()));
    // A GET stream (false: not a POST) that follows at most five redirects and connects within the
    // shared time-out.
    auto stream = std::make_unique<juce::WebInputStream>(url, false);
    stream->withExtraHeaders("Cache-Control: No-cache");
    stream->withNumRedirectsToFollow(5);
    stream->withConnectionTimeout(timeoutMs());
    {
        // Registering and checking m_cancelled under one lock covers a cancel() that came before
        // m_stream was set.
        QMutexLocker locker(&m_streamLock);
        m_stream = stream.get();
        if (m_cancelled)
            stream->cancel();
    }
    // The stream is forgotten before it goes, so that cancel() never reaches a dead one.
    struct Forget
    {
        FileDownloader* owner;
        ~Forget()
        {
            QMutexLocker locker(&owner->m_streamLock);
            owner->m_stream = nullptr;
        }
    } forget {this};

    // connect() blocks until the server answers or the time-out passes; a cancel from another
    // thread can end it early, which is why m_cancelled is checked first and reported as an abort.
    const bool connected = stream->connect(nullptr);
    if (m_cancelled) {
        setFailure(E_ABORTED, QStringLiteral("the download was cancelled"));
        return nullptr;
    }
    m_httpStatus = connected ? stream->getStatusCode() : 0;
    if (!connected || m_httpStatus == 0) {
        setFailure(E_NO_CONNECTION, QStringLiteral("could not connect to %1").arg(QUrl(address).host()));
        return nullptr;
    }
    if (m_httpStatus < 200 || m_httpStatus > 299) {
        setFailure(E_HTTP_STATUS, QStringLiteral("the server answered with HTTP status %1").arg(m_httpStatus));
        return nullptr;
    }
    // Negative when no length is announced; then there is no early size check, no reserve and no
    // truncation check, and afterBlock() alone enforces the limit.
    const qint64 length = stream->getTotalLength();
    if (length > m_sizeLimit) {
        setFailure(E_TOO_LARGE, QStringLiteral("the file is larger than %1 MB").arg(m_sizeLimit / 1048576));
        return nullptr;
    }
    auto bytes = std::make_unique<QByteArray>();
    if (length > 0)
        bytes->reserve(qsizetype(length));
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        const int got = stream->read(block.data(), blockSize);
        if (got <= 0)
            break;
        if (!afterBlock(*bytes, block.constData(), got, length, abortCheck, listener, progress))
            return nullptr;
    }
    if (m_cancelled) {
        setFailure(E_ABORTED, QStringLiteral("the download was cancelled"));
        return nullptr;
    }
    // For example, 1,000 of 4,096 announced bytes fails as truncated even when the stream reports
    // no error.
    if (length >= 0 && bytes->size() < length) {
        setFailure(E_TRUNCATED, QStringLiteral("the download ended after %1 of %2 bytes").arg(bytes->size()).arg(length));
        return nullptr;
    }
    if (stream->isError()) {
        setFailure(E_DROPPED, QStringLiteral("the connection was dropped after %1 bytes").arg(bytes->size()));
        return nullptr;
    }
    return bytes;
}
