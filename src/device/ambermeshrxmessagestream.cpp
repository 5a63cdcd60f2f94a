/*
 * Rebuilds one incoming message in a fixed buffer from bytes that are handed in, read from a
 * QIODevice or read from a Unix descriptor. received() first collects the six header bytes, checks
 * the id and the payload size, then counts payload bytes until the message is whole. A header that
 * fails the check is dropped and collection starts over with the bytes after it. Once the message
 * is complete, the typed readers walk it from its first byte through take(), which flags an
 * overrun instead of reading past the received bytes.
 */
#include "device/ambermeshrxmessagestream.h"

#include "core/slog.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// Header diagnostics go to standard output, as the pedal tools always did, and to
// the log, which is the only place a user without a console can see them.
void headerDiagnostic(const char* format, long long value = 0)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzing meets a bad header every few bytes; printing would be all it measures.
    Q_UNUSED(format);
    Q_UNUSED(value);
    return;
#endif
    std::printf(format, value);
    std::fflush(stdout);
    // The same text is formatted again for the log and trimmed of the newline that only the
    // console copy needs.
    SLOG_WARN("%s", qUtf8Printable(QString::asprintf(format, value).trimmed()));
}
} // namespace

AmbermeshRxMessageStream::AmbermeshRxMessageStream(QObject* parent) : QObject(parent)
{
}

quint32 AmbermeshRxMessageStream::wanted() const
{
    if (m_complete)
        return 0;
    // With a valid header, a payload of 100 and 50 bytes received, 100 + 6 - 50 = 56 are still
    // wanted; before that, after 4 header bytes, 2 are wanted.
    return m_headerValid ? m_payloadSize + headerSize - m_received : headerSize - m_received;
}

void AmbermeshRxMessageStream::received(quint32 n)
{
    m_received += n;
    if (m_headerValid) {
        // An exact match is enough, because every caller asks for at most wanted() bytes.
        if (m_received == m_payloadSize + headerSize)
            m_complete = true;
        return;
    }
    if (m_received < quint32(headerSize))
        return;
    m_headerValid = true;
    const quint16 id = messageId();
    // Bytes 0 and 1 hold the id and bytes 2 to 5 the payload size; a size of 8186 exceeds
    // maxPayloadSize and is rejected.
    m_payloadSize = qFromLittleEndian<quint32>(m_buffer.data() + 2);
    bool valid = true;
    if (id >= firstInvalidId) {
        headerDiagnostic("Invalid message ID - %lld\n", id);
        valid = false;
    }
    if (m_payloadSize > quint32(maxPayloadSize)) {
        headerDiagnostic("invalid size read - %lld\n", m_payloadSize);
        valid = false;
    }
    if (!valid) {
        headerDiagnostic("Invalid header - dumping message\n");
        // Setting the count to zero discards exactly the six header bytes; whatever followed them
        // is handed back by the caller.
        reset();
        return;
    }
    // A header with no payload is a whole message by itself.
    if (m_payloadSize == 0)
        m_complete = true;
}

template <class Read>
qint64 AmbermeshRxMessageStream::fill(Read read)
{
    qint64 consumed = 0;
    while (!m_complete) {
        const bool inHeader = !m_headerValid;
        // Asking for only wanted() bytes keeps the read from running into the next message.
        const qint64 got = read(m_buffer.data() + m_received, wanted());
        if (got <= 0)
            break;
        consumed += got;
        received(quint32(got));
        // A header that was not one is dropped on its own; the caller offers the rest again.
        if (inHeader && !m_headerValid && m_received == 0)
            break;
    }
    // The count includes the six bytes of any header that was dropped.
    return consumed;
}

int AmbermeshRxMessageStream::appendBytes(const char* data, int length)
{
    if (!data || length <= 0)
        return 0;
    int offset = 0;
    return int(fill([&](char* at, quint32 n) {
        // Once the input is used up, k is 0, which ends the loop in fill().
        const int k = int(std::min<qint64>(n, length - offset));
        std::copy_n(data + offset, k, at);
        offset += k;
        return qint64(k);
    }));
}

qint64 AmbermeshRxMessageStream::readFrom(QIODevice& device)
{
    return fill([&device](char* at, quint32 n) { return device.read(at, n); });
}

qint64 AmbermeshRxMessageStream::readFromDescriptor(int fd)
{
#ifdef Q_OS_UNIX
    qint64 consumed = 0;
    // Reading stops as soon as excess bytes exist, because they must be used before anything newer
    // from the line.
    while (!m_complete && m_excess.isEmpty()) {
        ssize_t got;
        do
            got = ::read(fd, m_buffer.data() + m_received, size_t(maxMessageSize) - m_received);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            break;
        consumed += got;
        receivedAny(quint32(got));
    }
    return consumed;
#else
    Q_UNUSED(fd);
    return 0;
#endif
}

void AmbermeshRxMessageStream::receivedAny(quint32 n)
{
    // Example: 20 bytes arrive for a header with a payload of 4; the header takes 6 and the
    // payload 4, and the other 10 go to m_excess.
    const quint32 start = m_received;
    quint32 used = 0;
    while (used < n && !m_complete) {
        const bool inHeader = !m_headerValid;
        const quint32 k = std::min(wanted(), n - used);
        received(k);
        used += k;
        // A header that was not one is dropped on its own; what followed it is
        // offered again from the excess, as the caller of fill does.
        if (inHeader && !m_headerValid && m_received == 0)
            break;
    }
    if (used < n)
        m_excess.append(m_buffer.data() + start + used, qsizetype(n - used));
}

QByteArray AmbermeshRxMessageStream::takeExcess()
{
    return std::exchange(m_excess, QByteArray());
}

quint16 AmbermeshRxMessageStream::messageId() const
{
    return m_received >= 2 ? qFromLittleEndian<quint16>(m_buffer.data()) : 0;
}

bool AmbermeshRxMessageStream::isAsyncId(quint16 id)
{
    switch (id) {
    case 0x8000:
    case 0x8001:
    case 0x8002:
    case 0x8005:
    case 0x8006:
        return true;
    default:
        return false;
    }
}

bool AmbermeshRxMessageStream::isAsyncMessage() const
{
    return m_received >= 2 && isAsyncId(messageId());
}

void AmbermeshRxMessageStream::reset()
{
    // m_excess survives the reset, so bytes already read past this message are kept for
    // takeExcess().
    m_readCursor = 0;
    m_received = 0;
    m_complete = false;
    m_headerValid = false;
    m_overrun = false;
}

bool AmbermeshRxMessageStream::take(quint32 n, const char** at)
{
    // After one overrun, every later read fails too, even one that would fit.
    if (m_overrun || n > bytesLeft()) {
        m_overrun = true;
        *at = nullptr;
        return false;
    }
    *at = m_buffer.data() + m_readCursor;
    m_readCursor += n;
    return true;
}

quint8 AmbermeshRxMessageStream::readUInt8()
{
    const char* at;
    return take(1, &at) ? quint8(*at) : 0;
}

bool AmbermeshRxMessageStream::readBool()
{
    return readUInt8() != 0;
}

quint16 AmbermeshRxMessageStream::readUInt16()
{
    const char* at;
    return take(2, &at) ? qFromLittleEndian<quint16>(at) : 0;
}

quint32 AmbermeshRxMessageStream::readUInt32()
{
    const char* at;
    return take(4, &at) ? qFromLittleEndian<quint32>(at) : 0;
}

quint64 AmbermeshRxMessageStream::readUInt64()
{
    const char* at;
    return take(8, &at) ? qFromLittleEndian<quint64>(at) : 0;
}

const char* AmbermeshRxMessageStream::takeBytes(quint32 n)
{
    const char* at;
    return take(n, &at) ? at : nullptr;
}

QString AmbermeshRxMessageStream::readString()
{
    // The length is signed on the wire; zero or a negative value gives an empty string and
    // consumes nothing more.
    const qint32 n = qint32(readUInt32());
    if (n <= 0)
        return QString();
    const char* at = takeBytes(quint32(n));
    return at ? QString::fromUtf8(at, n) : QString();
}

QDateTime AmbermeshRxMessageStream::readDateTime()
{
    // Six bytes are read: year, month, day, hour and minute. Seconds are always 0, and an invalid
    // date still uses up its bytes.
    const int year = readUInt16();
    const int month = readUInt8();
    const int day = readUInt8();
    const int hour = readUInt8();
    const int minute = readUInt8();
    const QDate date(year, month, day);
    const QTime time(hour, minute, 0);
    if (m_overrun || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}
