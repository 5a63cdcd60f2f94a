/*
 * Downloads the targets document and, in run(), parses it. downloadTargets() gets the raw bytes
 * from one address and rejects empty answers and HTML pages through setFailure(). run() goes
 * through the addresses until one gives text, parses that text, and records the status, result and
 * error text for the caller to read afterwards.
 */
#include "update/targetsinfodownloadthread.h"

#include "update/targetsparser.h"
#include "update/xmlparseexception.h"

TargetsInfoDownloadThread::TargetsInfoDownloadThread(const QStringList& addresses, void* caller,
                                                     DownloadListener* listener)
    : m_addresses(addresses), m_listener(listener), m_caller(caller)
{
    setSizeLimit(stTargetsLimits::maxBytes);
}

TargetsInfoDownloadThread::~TargetsInfoDownloadThread() = default;

std::unique_ptr<QByteArray> TargetsInfoDownloadThread::downloadTargets(const QString& address)
{
    if (m_listener)
        m_listener->statusChanged(QStringLiteral("Locating targets file..."));
    std::unique_ptr<QByteArray> bytes = download(address, {}, m_listener, 1024);
    if (!bytes)
        return nullptr;
    if (bytes->trimmed().isEmpty()) {
        setFailure(E_NOT_A_DOCUMENT, QStringLiteral("the server sent an empty answer"));
        return nullptr;
    }
    // The check is case-sensitive and looks only at the very first byte, so a page with leading
    // blanks or a lower-case doctype goes on to the parser.
    if (QString::fromUtf8(*bytes).startsWith(QLatin1String("<!DOCTYPE HTML"))) {
        setFailure(E_NOT_A_DOCUMENT, QStringLiteral("the server sent a web page instead of the targets file"));
        return nullptr;
    }
    return bytes;
}

void TargetsInfoDownloadThread::run()
{
    m_status = 2;
    for (const QString& address : std::as_const(m_addresses)) {
        std::unique_ptr<QByteArray> text = downloadTargets(address);
        if (!text)
            continue;
        try {
            m_result = parseTargets(*text, &m_errorText);
            m_status = m_result ? 0 : 2;
        } catch (const XmlParseException& error) {
            m_status = 1;
            m_errorText = error.message();
        }
        // The first text ends the loop, whether it parsed or not; no later address is tried after
        // a parse failure, and status stays 2 when no address gives text.
        return;
    }
}
