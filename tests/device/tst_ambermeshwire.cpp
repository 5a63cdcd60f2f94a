// The wire format on its own: reassembly of incoming messages, the typed readers,
// decoding of every response kind and the exact bytes of every request.

#include "device/ambermeshrxmessagestream.h"
#include "device/decoderesponse.h"
#include "device/failureresponse.h"
#include "device/filecloserequest.h"
#include "device/fileopenrequest.h"
#include "device/filereadrequest.h"
#include "device/filereadresponse.h"
#include "device/fileseekrequest.h"
#include "device/filesystementrycreaterequest.h"
#include "device/filesystementrydeleterequest.h"
#include "device/filesystementryinforequest.h"
#include "device/filesystementryinforesponse.h"
#include "device/filewriterequest.h"
#include "device/foldercontentsrequest.h"
#include "device/foldercontentsresponse.h"
#include "device/getpropertiesrequest.h"
#include "device/getpropertiesresponse.h"
#include "device/getpropertyrequest.h"
#include "device/getpropertyresponse.h"
#include "device/issuecommandrequest.h"
#include "device/whoamirequest.h"
#include "device/whoamiresponse.h"
#include "logcapture.h"
#include "spedalwirewriter.h"
#include "testenv.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <functional>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

using RequestBuilder = std::function<QByteArray()>;
// Registers RequestBuilder so requestBytes_data can carry lambdas in a test column.
Q_DECLARE_METATYPE(RequestBuilder)

namespace {
// The 6-byte message header: a little-endian 16-bit id followed by a 32-bit size. The size counts
// everything after the header, serial number included; WhoAmI, whose body is empty, has size 4.
QByteArray header(quint16 id, quint32 size)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << id << size;
    return bytes;
}

// Feeds a whole buffer the way the client does and returns the complete streams.
QList<std::shared_ptr<AmbermeshRxMessageStream>> reassemble(QByteArray bytes)
{
    // appendBytes returns how many bytes the stream took, and a stream stops at its own message
    // end. Removing exactly that many bytes leaves the next message for a fresh stream. A trailing
    // incomplete message stays in the last stream and is not returned.
    QList<std::shared_ptr<AmbermeshRxMessageStream>> out;
    auto stream = std::make_shared<AmbermeshRxMessageStream>();
    while (!bytes.isEmpty()) {
        bytes.remove(0, stream->appendBytes(bytes.constData(), int(bytes.size())));
        if (stream->isComplete()) {
            out.append(stream);
            stream = std::make_shared<AmbermeshRxMessageStream>();
        }
    }
    return out;
}

std::unique_ptr<AmbermeshRxMessageStream> streamOf(const QByteArray& message)
{
    // Feeds the whole buffer at once; any bytes past the first message are ignored.
    auto stream = std::make_unique<AmbermeshRxMessageStream>();
    stream->appendBytes(message.constData(), int(message.size()));
    return stream;
}

std::unique_ptr<AmbermeshClientResponse> decode(const QByteArray& message)
{
    return decodeResponse(streamOf(message));
}

// The request's bytes with a fixed serial number.
QByteArray encode(AmbermeshClientOutputMessage& request)
{
    // A fixed serial number makes the expected bytes constant; on the wire it reads 04030201
    // because the stream is little-endian.
    request.serialNumber = 0x01020304;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setByteOrder(QDataStream::LittleEndian);
    // send fills in bodySize as well; serialNumbersIncrease checks it before and after.
    request.send(out);
    return bytes;
}

// A FileWrite for handle 5 of a local file with the given content, read from `at` on.
RequestBuilder fileWriteAt(const QByteArray& content, qint64 at)
{
    // Each call copies content and seeks to `at`, so every call starts from the same data and
    // position and the request reads only what lies past `at`.
    return [=]() {
        QByteArray local = content;
        QBuffer file(&local);
        file.open(QIODevice::ReadOnly);
        file.seek(at);
        QDataStream in(&file);
        FileWriteRequest request(5, &in);
        return encode(request);
    };
}

template <class R, class... Args>
RequestBuilder build(Args... args)
{
    // The arguments are captured by value, and the request is built only when the lambda is
    // called; encode then overwrites its serial number.
    return [=]() {
        R request(args...);
        return encode(request);
    };
}
} // namespace

class TestAmbermeshWire : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void splitHeader();
    void takesOnlyItsOwnBytes();
    void headerLimits_data();
    void headerLimits();
    void resynchronisesAfterBadHeader();
    void readsStraightFromDevice();
    void readsFromDescriptorKeepingExcess_data();
    void readsFromDescriptorKeepingExcess();
    void strings_data();
    void strings();
    void dateTimes_data();
    void dateTimes();
    void readersStopAtMessageEnd();
    void decodesResponses();
    void unexpectedIds_data();
    void unexpectedIds();
    void shortBodiesFail_data();
    void shortBodiesFail();
    void requestBytes_data();
    void requestBytes();
    void serialNumbersIncrease();
};

void TestAmbermeshWire::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestAmbermeshWire::splitHeader()
{
    // An empty id-2 message is 10 bytes: the 6-byte header and the 4-byte serial. It is fed as 1,
    // 2, 3 and 4 bytes. After 6 bytes the header is whole but the message is not; after 10 it is
    // complete.
    const QByteArray message = SPedalWireWriter(2, 77).message();
    AmbermeshRxMessageStream stream;
    QCOMPARE(stream.appendBytes(message.constData(), 1), 1);
    QCOMPARE(stream.appendBytes(message.constData() + 1, 2), 2);
    QVERIFY(!stream.isComplete());
    QCOMPARE(stream.appendBytes(message.constData() + 3, 3), 3);
    QVERIFY(!stream.isComplete());
    QCOMPARE(stream.appendBytes(message.constData() + 6, 4), 4);
    QVERIFY(stream.isComplete());
    // A complete stream takes nothing more.
    QCOMPARE(stream.appendBytes("xyz", 3), 0);
    // The payload size counts only the serial number here.
    QCOMPARE(stream.payloadSize(), 4u);
}

void TestAmbermeshWire::takesOnlyItsOwnBytes()
{
    // An id-3 message with the string "no" carries 4 serial, 4 length and 2 text bytes after the
    // header, 16 bytes in all; the stream must stop there even when more bytes are offered.
    const QByteArray first = SPedalWireWriter(3, 1).string(QStringLiteral("no")).message();
    const QByteArray second = SPedalWireWriter(2, 2).message();
    const QByteArray both = first + second;
    AmbermeshRxMessageStream stream;
    QCOMPARE(stream.appendBytes(both.constData(), int(both.size())), int(first.size()));
    QVERIFY(stream.isComplete());
    const auto streams = reassemble(both);
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(1)->payloadSize(), 4u);
}

void TestAmbermeshWire::headerLimits_data()
{
    QTest::addColumn<quint16>("id");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("async");
    QTest::addColumn<QString>("diagnostic");
    // 8185 is the largest payload: 4 serial + 8 + 4 + a full 8169-byte block, the largest read
    // answer. One byte more is rejected.
    QTest::newRow("largest payload") << quint16(13) << 8185u << true << false << QString();
    QTest::newRow("payload too large") << quint16(13) << 8186u << false << false
                                       << QStringLiteral("invalid size read - 8186");
    // Ids 0x8000 to 0x8006 are accepted as asynchronous; 0x8007, that is 32775, is the first that
    // is rejected.
    QTest::newRow("last async id") << quint16(0x8006) << 4u << true << true << QString();
    QTest::newRow("first invalid id") << quint16(0x8007) << 4u << false << false
                                      << QStringLiteral("Invalid message ID - 32775");
    QTest::newRow("valid id unknown to host") << quint16(0x8003) << 4u << true << false << QString();
    QTest::newRow("first async id") << quint16(0x8000) << 4u << true << true << QString();
}

void TestAmbermeshWire::headerLimits()
{
    QFETCH(quint16, id);
    QFETCH(quint32, size);
    QFETCH(bool, accepted);
    QFETCH(bool, async);
    QFETCH(QString, diagnostic);
    LogCapture log;
    // Only the first 6 bytes are fed at first, so a rejected header is judged on the header alone.
    const QByteArray message = header(id, size) + QByteArray(qsizetype(size), '\x01');
    AmbermeshRxMessageStream stream;
    QCOMPARE(stream.appendBytes(message.constData(), 6), 6);
    if (!accepted) {
        // The header is dropped: the stream waits for a new one.
        QCOMPARE(stream.receivedCount(), 0u);
        QVERIFY(log.logged(diagnostic));
        QVERIFY(log.logged(QStringLiteral("Invalid header - dumping message")));
        return;
    }
    // After a good header the stream takes exactly the announced payload.
    QCOMPARE(stream.appendBytes(message.constData() + 6, int(message.size()) - 6), int(size));
    QVERIFY(stream.isComplete());
    QCOMPARE(stream.isAsyncMessage(), async);
}

void TestAmbermeshWire::resynchronisesAfterBadHeader()
{
    LogCapture log;
    const QByteArray good = SPedalWireWriter(2, 9).message();
    // The bad header announces 4 bytes, but those 4 bytes are not skipped: the next message is
    // read from the byte right after the bad header, so exactly one message comes out.
    const auto streams = reassemble(header(0xFFFF, 4) + good);
    QCOMPARE(streams.size(), 1);
    const auto response = decodeResponse(
        std::unique_ptr<AmbermeshRxMessageStream>(streamOf(good)));
    QVERIFY(response);
    QCOMPARE(response->serialNumber, 9u);
}

// The client reads from the port's buffer straight into the message: the same
// limits apply, and the bytes of the next message stay in the port.
void TestAmbermeshWire::readsStraightFromDevice()
{
    LogCapture log;
    const QByteArray first = SPedalWireWriter(3, 1).string(QStringLiteral("no")).message();
    const QByteArray second = SPedalWireWriter(2, 2).message();
    QByteArray bytes = header(0xFFFF, 4) + first + second;
    QBuffer port(&bytes);
    port.open(QIODevice::ReadOnly);
    AmbermeshRxMessageStream stream;
    // The first read takes just the 6 bytes of the bad header and stops there.
    QCOMPARE(stream.readFrom(port), 6);
    QCOMPARE(stream.receivedCount(), 0u);
    QVERIFY(log.logged(QStringLiteral("Invalid header - dumping message")));
    // The next read takes exactly the first message and leaves the second one in the buffer.
    QCOMPARE(stream.readFrom(port), first.size());
    QVERIFY(stream.isComplete());
    QCOMPARE(port.bytesAvailable(), second.size());
    // A complete stream reads nothing more until reset makes it ready for the next message.
    QCOMPARE(stream.readFrom(port), 0);
    stream.reset();
    QCOMPARE(stream.readFrom(port), second.size());
    QVERIFY(stream.isComplete());
    QCOMPARE(stream.payloadSize(), 4u);
}

void TestAmbermeshWire::readsFromDescriptorKeepingExcess_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstPart"); // on the line before the first read; the rest comes after
    QTest::addColumn<int>("firstRead");
    // A read answer with a full 8169-byte block, the largest message the pedal sends; along with
    // the small message, the empty message, the asynchronous message and the bad header, it makes
    // up the rows below.
    const QByteArray block = SPedalWireWriter(13, 5).u64(0).u32(8169).raw(QByteArray(8169, '\x7e').constData(), 8169).message();
    const QByteArray small = SPedalWireWriter(3, 1).string(QStringLiteral("no")).message();
    const QByteArray empty = SPedalWireWriter(2, 2).message();
    const QByteArray async = SPedalWireWriter(0x8001, 0).u32(7).message();
    const QByteArray bad = header(0xFFFF, 4);
    QTest::newRow("largest answer in one read") << block << int(block.size()) << int(block.size());
    QTest::newRow("two messages back to back") << small + empty << int(small.size() + empty.size())
                                               << int(small.size() + empty.size());
    // No read takes more than one message buffer.
    const int most = AmbermeshRxMessageStream::maxMessageSize;
    QTest::newRow("answer after an asynchronous message") << async + block << int(async.size() + block.size()) << most;
    QTest::newRow("bad header before two messages") << bad + small + empty << int(bad.size() + small.size() + empty.size())
                                                    << int(bad.size() + small.size() + empty.size());
    // Only the header is on the line before the first read, so that read returns 6.
    QTest::newRow("payload after its header") << block << 6 << 6;
    QTest::newRow("header in two parts") << small + empty << 3 << 3;
    QTest::newRow("bad header in two parts") << bad + empty << 4 << 4;
    // The whole block plus the first 5 bytes of the next message, which split that message's
    // header across the two parts.
    QTest::newRow("next message in two parts") << block + small << int(block.size()) + 5 << most;
}

// The client reads the line straight into the message, as much as the message
// buffer holds: what comes past a message is handed back in order and, offered
// again, gives the same messages as bytes taken one message at a time.
void TestAmbermeshWire::readsFromDescriptorKeepingExcess()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstPart);
    QFETCH(int, firstRead);
    LogCapture log;
    int line[2];
    // The non-blocking descriptor makes readFromDescriptor return zero or less when the pipe is
    // empty instead of waiting.
    QCOMPARE(::pipe2(line, O_NONBLOCK), 0);
    const auto closeLine = qScopeGuard([&] {
        ::close(line[0]);
        ::close(line[1]);
    });
    QCOMPARE(::write(line[1], bytes.constData(), size_t(firstPart)), ssize_t(firstPart));
    bool restSent = firstPart == bytes.size();
    QList<QByteArray> got;
    QByteArray carry;
    auto stream = std::make_unique<AmbermeshRxMessageStream>();
    bool first = true;
    // The turn limit bounds the loop if reassembly stops making progress.
    for (int turns = 0; turns < 100; ++turns) {
        // Bytes handed back earlier are fed before the descriptor is read again, which keeps the
        // messages in their order.
        if (!carry.isEmpty()) {
            carry.remove(0, stream->appendBytes(carry.constData(), int(carry.size())));
        } else {
            const qint64 n = stream->readFromDescriptor(line[0]);
            if (first)
                QCOMPARE(n, qint64(firstRead));
            first = false;
            // readFromDescriptor may read past the current message, and takeExcess hands back what
            // lies beyond it.
            carry += stream->takeExcess();
            // An empty pipe first triggers sending the rest of the bytes; once they have all been
            // sent, the next empty read ends the loop.
            if (n <= 0) {
                if (restSent)
                    break;
                const qsizetype rest = bytes.size() - firstPart;
                QCOMPARE(::write(line[1], bytes.constData() + firstPart, size_t(rest)), ssize_t(rest));
                restSent = true;
            }
        }
        if (stream->isComplete()) {
            // The read position of a fresh complete stream is at its first byte, so taking
            // receivedCount bytes returns the whole raw message, header included.
            got.append(QByteArray(stream->takeBytes(stream->receivedCount()), stream->receivedCount()));
            stream = std::make_unique<AmbermeshRxMessageStream>();
        }
    }
    QList<QByteArray> expected;
    for (const auto& whole : reassemble(bytes))
        expected.append(QByteArray(whole->takeBytes(whole->receivedCount()), whole->receivedCount()));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got, expected);
    // A message cut short waits whole in the stream, nothing of it lost or doubled.
    const quint32 left = quint32(bytes.size() - std::accumulate(got.cbegin(), got.cend(), qsizetype(0),
                                                                  [](qsizetype sum, const QByteArray& m) {
                                                                      return sum + m.size();
                                                                  }));
    // A leading bad header is skipped because its 6 dropped bytes appear neither in the messages
    // nor in the stream.
    if (!bytes.startsWith(header(0xFFFF, 4)))
        QCOMPARE(stream->receivedCount() + quint32(carry.size()), left);
}

void TestAmbermeshWire::strings_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("taken");
    // A string is a little-endian 32-bit length followed by UTF-8 bytes. Negative lengths such as
    // -1 and the most negative value read as empty and take only the 4 length bytes. "Grüß" is 6
    // bytes, so 10 bytes are taken.
    QTest::newRow("empty") << QByteArray::fromHex("00000000") << QString() << 4u;
    QTest::newRow("negative length") << QByteArray::fromHex("ffffffff") << QString() << 4u;
    QTest::newRow("very negative") << QByteArray::fromHex("00000080") << QString() << 4u;
    QTest::newRow("utf-8") << QByteArray::fromHex("06000000") + QByteArray("Gr\xc3\xbc\xc3\x9f") << QStringLiteral("Grüß")
                           << 10u;
    // An invalid UTF-8 byte becomes the replacement character, and the length still decides how
    // many bytes are taken.
    QTest::newRow("invalid utf-8") << QByteArray::fromHex("02000000ff41") << QStringLiteral("\uFFFDA") << 6u;
}

void TestAmbermeshWire::strings()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(quint32, taken);
    const QByteArray tail("tail");
    const QByteArray body = field + tail;
    // Four zero bytes act as the serial number. The trailing "tail" keeps the string away from the
    // message end, so any overrun would have to come from the string reader itself.
    const auto stream = streamOf(header(3, quint32(4 + body.size())) + QByteArray(4, '\0') + body);
    // These reads skip the 2-byte id, the 4-byte size and the 4-byte serial number.
    stream->readUInt16();
    stream->readUInt32();
    stream->readUInt32();
    const quint32 before = stream->bytesLeft();
    QCOMPARE(stream->readString(), text);
    QCOMPARE(before - stream->bytesLeft(), taken);
    QVERIFY(!stream->overrun());
}

void TestAmbermeshWire::dateTimes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QDateTime>("expected");
    // The expected value shows the layout: a little-endian 16-bit year, then one byte each for
    // month, day, hour and minute, read as local time.
    QTest::newRow("valid") << QByteArray::fromHex("e807021d170b")
                           << QDateTime(QDate(2024, 2, 29), QTime(23, 11), Qt::LocalTime);
    // Each invalid row must give an invalid QDateTime, yet still take all 6 bytes without an
    // overrun.
    QTest::newRow("no such day") << QByteArray::fromHex("e707021d0000") << QDateTime();
    QTest::newRow("month 13") << QByteArray::fromHex("e8070d010000") << QDateTime();
    QTest::newRow("hour 24") << QByteArray::fromHex("e80701011800") << QDateTime();
    QTest::newRow("all zero") << QByteArray(6, '\0') << QDateTime();
}

void TestAmbermeshWire::dateTimes()
{
    QFETCH(QByteArray, field);
    QFETCH(QDateTime, expected);
    const auto stream = streamOf(header(5, quint32(4 + field.size())) + QByteArray(4, '\0') + field);
    // Skips the 6-byte header and the 4-byte serial number.
    stream->takeBytes(10);
    const QDateTime read = stream->readDateTime();
    QCOMPARE(read.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(read, expected);
    QVERIFY(!stream->overrun());
}

void TestAmbermeshWire::readersStopAtMessageEnd()
{
    // A first, longer message leaves its bytes in a reused buffer; the second,
    // shorter one must not be decoded from them.
    AmbermeshRxMessageStream stream;
    // The first message carries 8 + 4 + 3 bytes of body; the second carries none. After reset, the
    // readers must stop at the second message's own length, not at what is left in the buffer.
    const QByteArray longer = SPedalWireWriter(13, 1).u64(0).u32(3).raw("abc", 3).message();
    stream.appendBytes(longer.constData(), int(longer.size()));
    stream.reset();
    const QByteArray shorter = SPedalWireWriter(13, 2).message();
    stream.appendBytes(shorter.constData(), int(shorter.size()));
    QVERIFY(stream.isComplete());
    stream.takeBytes(10);
    QCOMPARE(stream.readUInt64(), 0ull);
    // Once a read passes the end, the overrun flag stays set: later reads give zero or an empty
    // value, and takeBytes gives null.
    QVERIFY(stream.overrun());
    QCOMPARE(stream.readUInt32(), 0u);
    QVERIFY(!stream.takeBytes(1));
    QCOMPARE(stream.readString(), QString());
}

void TestAmbermeshWire::decodesResponses()
{
    const QDateTime when(QDate(2023, 7, 14), QTime(9, 30), Qt::LocalTime);
    {
        // WhoAmI body: family id, two 16-bit fields that are not checked here, firmware version,
        // then two strings, the second of which is the device name.
        const auto r = decode(SPedalWireWriter(1, 5)
                                  .u16(0x0A10).u16(5).u16(1).u16(0x0120)
                                  .string(QStringLiteral("guid-1")).string(QStringLiteral("Ostino Alto HD"))
                                  .message());
        const auto* who = dynamic_cast<WhoAmIResponse*>(r.get());
        QVERIFY(who);
        QCOMPARE(who->serialNumber, 5u);
        QCOMPARE(who->familyId, quint16(0x0A10));
        QCOMPARE(who->firmwareVersion, quint16(0x0120));
        QCOMPARE(who->deviceName, QStringLiteral("Ostino Alto HD"));
    }
    {
        // The property id decides whether the value is read as a string or as a 32-bit number.
        const auto text = decode(SPedalWireWriter(27, 1).u16(0x8018).string(QStringLiteral("root/")).message());
        const auto* p = dynamic_cast<GetPropertyResponse*>(text.get());
        QVERIFY(p && p->isString);
        QCOMPARE(p->stringValue, QStringLiteral("root/"));
        const auto number = decode(SPedalWireWriter(27, 1).u16(0x8019).u32(7).message());
        p = dynamic_cast<GetPropertyResponse*>(number.get());
        QVERIFY(p && !p->isString);
        QCOMPARE(p->intValue, 7u);
    }
    {
        const auto none = decode(SPedalWireWriter(20, 1).u16(0).u16(0).message());
        const auto* p = dynamic_cast<GetPropertiesResponse*>(none.get());
        QVERIFY(p && p->intValues.isEmpty() && p->stringValues.isEmpty());
        // Three number entries with id 10 given twice: the later value wins, and 0xFFFFFFFF
        // becomes -1 as an int. A count of string entries follows.
        const auto repeated = decode(SPedalWireWriter(20, 1)
                                         .u16(3).u16(10).u32(1).u16(11).u32(2).u16(10).u32(0xFFFFFFFF)
                                         .u16(1).u16(0x800B).string(QStringLiteral("/a/"))
                                         .message());
        p = dynamic_cast<GetPropertiesResponse*>(repeated.get());
        QVERIFY(p);
        QCOMPARE(p->intValues, (QMap<int, int>{{10, -1}, {11, 2}}));
        QCOMPARE(p->stringValues, (QMap<int, QString>{{0x800B, QStringLiteral("/a/")}}));
    }
    {
        const auto r = decode(SPedalWireWriter(5, 1)
                                  .boolean(true).string(QStringLiteral("patch.xml")).boolean(true).u64(1234)
                                  .boolean(true).boolean(false).dateTime(when).dateTime(when).dateTime(QDateTime())
                                  .message());
        const auto* info = dynamic_cast<FileSystemEntryInfoResponse*>(r.get());
        QVERIFY(info);
        QVERIFY(info->exists);
        QCOMPARE(info->size, 1234ull);
        QVERIFY(!info->isFile); // the wire says 1, the host keeps the inverse
        QCOMPARE(info->modified, when);
        // An invalid date written on the wire reads back as a null QDateTime.
        QVERIFY(info->accessed.isNull());
    }
    {
        // A count of file names, the names, then a count of folder names and those names; the
        // order is kept as sent, with no sorting.
        const auto r = decode(SPedalWireWriter(18, 1)
                                  .u32(2).string(QStringLiteral("a")).string(QStringLiteral("b"))
                                  .u32(3).string(QStringLiteral("Patch02")).string(QStringLiteral("Patch01"))
                                  .string(QStringLiteral("Patch100"))
                                  .message());
        const auto* list = dynamic_cast<FolderContentsResponse*>(r.get());
        QVERIFY(list);
        QCOMPARE(list->files, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(list->folders,
                 (QStringList{QStringLiteral("Patch02"), QStringLiteral("Patch01"), QStringLiteral("Patch100")}));
    }
    {
        const auto r = decode(SPedalWireWriter(13, 1).u64(0).u32(5).raw("hello", 5).message());
        const auto* block = dynamic_cast<FileReadResponse*>(r.get());
        QVERIFY(block);
        // The response points at the block data and gives its length.
        QCOMPARE(QByteArray(block->data, int(block->length)), QByteArray("hello"));
    }
}

void TestAmbermeshWire::unexpectedIds_data()
{
    QTest::addColumn<quint16>("id");
    QTest::addColumn<QString>("status");
    QTest::newRow("request id") << quint16(0) << QStringLiteral("Unexepected message ID");
    QTest::newRow("another request id") << quint16(4) << QStringLiteral("Unexepected message ID");
    QTest::newRow("unknown valid id") << quint16(0x8003) << QStringLiteral("Unexepected message ID");
    QTest::newRow("async id") << quint16(0x8000) << QStringLiteral("Unexepected async message ID");
}

void TestAmbermeshWire::unexpectedIds()
{
    QFETCH(quint16, id);
    QFETCH(QString, status);
    LogCapture log;
    // Any id that is not a response the host decodes yields null and exactly one status text.
    QVERIFY(!decode(SPedalWireWriter(id, 1).message()));
    QCOMPARE(log.statusTexts(), QStringList{status});
}

void TestAmbermeshWire::shortBodiesFail_data()
{
    QTest::addColumn<QByteArray>("message");
    const QDateTime now = QDateTime::currentDateTime();
    const QList<QPair<const char*, QByteArray>> whole = {
        {"who am i", SPedalWireWriter(1, 1).u16(1).u16(2).u16(3).u16(4).string("g").string("n").message()},
        {"failure", SPedalWireWriter(3, 1).string(QStringLiteral("why")).message()},
        {"entry info", SPedalWireWriter(5, 1).boolean(true).string("x").boolean(true).u64(1).boolean(false)
                           .boolean(false).dateTime(now).dateTime(now).dateTime(now).message()},
        {"file open", SPedalWireWriter(11, 1).u64(1).u64(2).message()},
        {"file read", SPedalWireWriter(13, 1).u64(0).u32(3).raw("abc", 3).message()},
        {"folder contents", SPedalWireWriter(18, 1).u32(1).string("f").u32(1).string("d").message()},
        {"properties", SPedalWireWriter(20, 1).u16(1).u16(5).u32(1).u16(1).u16(0x800B).string("r").message()},
        {"process launch", SPedalWireWriter(24, 1).u64(1).message()},
        {"property", SPedalWireWriter(27, 1).u16(7).u32(2).message()},
    };
    for (const auto& [name, message] : whole) {
        // One byte short: the header announces what was really sent.
        QByteArray cut = message.left(message.size() - 1);
        const quint32 size = quint32(cut.size() - 6);
        for (int i = 0; i < 4; ++i)
            cut[2 + i] = char((size >> (8 * i)) & 0xFF);
        QTest::newRow(name) << cut;
    }
    // The read answer claims 8169 bytes but carries only 3.
    QTest::newRow("read longer than message") << SPedalWireWriter(13, 1).u64(0).u32(8169).raw("abc", 3).message();
    // A name count of 0xFFFFFFFF with one name behind it must fail rather than try to read
    // billions of strings.
    QTest::newRow("huge name count") << SPedalWireWriter(18, 1).u32(0xFFFFFFFF).string("f").message();
}

void TestAmbermeshWire::shortBodiesFail()
{
    QFETCH(QByteArray, message);
    LogCapture log;
    QVERIFY(!decode(message));
    QVERIFY(log.logged(QStringLiteral("too few for its fields")));
}

void TestAmbermeshWire::requestBytes_data()
{
    QTest::addColumn<RequestBuilder>("builder");
    QTest::addColumn<QByteArray>("expected");
    const QString path = QStringLiteral("/a");
    // The spaces only group fields for the reader and are stripped before decoding.
    const auto hex = [](const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); };
    QTest::newRow("WhoAmI") << build<WhoAmIRequest>() << hex("0000 04000000 04030201");
    // Paths are sent as a 32-bit length and UTF-8 bytes, so "/a" becomes 02000000 2f61. Entry info
    // puts a flag byte before the path.
    QTest::newRow("FileSystemEntryInfo") << build<FileSystemEntryInfoRequest>(qint8(1), path)
                                         << hex("0400 0b000000 04030201 01 02000000 2f61");
    QTest::newRow("FileSystemEntryCreate") << build<FileSystemEntryCreateRequest>(path)
                                           << hex("0700 0c000000 04030201 01 02000000 2f61 01");
    QTest::newRow("FileSystemEntryDelete") << build<FileSystemEntryDeleteRequest>(path)
                                           << hex("0900 0d000000 04030201 01 02000000 2f61 01 00");
    // Opening for reading sends 01 01 after the path; opening for writing sends 02 00.
    QTest::newRow("FileOpen read") << build<FileOpenRequest>(path, true)
                                   << hex("0a00 0c000000 04030201 02000000 2f61 01 01");
    QTest::newRow("FileOpen write") << build<FileOpenRequest>(path, false)
                                    << hex("0a00 0c000000 04030201 02000000 2f61 02 00");
    // FileRead sends the 64-bit handle, then a 32-bit length capped at 8169 (e91f0000), so 8170
    // and 100000 give the same bytes.
    QTest::newRow("FileRead 4") << build<FileReadRequest>(quint64(0x1122334455667788), qint64(4))
                                << hex("0c00 10000000 04030201 8877665544332211 04000000");
    QTest::newRow("FileRead 8169") << build<FileReadRequest>(quint64(5), qint64(8169))
                                   << hex("0c00 10000000 04030201 0500000000000000 e91f0000");
    QTest::newRow("FileRead 8170") << build<FileReadRequest>(quint64(5), qint64(8170))
                                   << hex("0c00 10000000 04030201 0500000000000000 e91f0000");
    QTest::newRow("FileRead 100000") << build<FileReadRequest>(quint64(5), qint64(100000))
                                     << hex("0c00 10000000 04030201 0500000000000000 e91f0000");
    // The handle, a 64-bit offset of 40, then one origin byte.
    QTest::newRow("FileSeek") << build<FileSeekRequest>(quint64(5), qint64(40), qint8(0))
                              << hex("0f00 15000000 04030201 0500000000000000 2800000000000000 00");
    QTest::newRow("FileClose") << build<FileCloseRequest>(quint64(5))
                               << hex("1000 0c000000 04030201 0500000000000000");
    QTest::newRow("FolderContents") << build<FolderContentsRequest>(path) << hex("1100 0a000000 04030201 02000000 2f61");
    // "/Ä€" is 5 UTF-8 bytes after the slash, 6 in all, so the size rises to 14.
    QTest::newRow("FolderContents UTF-8") << build<FolderContentsRequest>(QStringLiteral("/Ä€"))
                                          << hex("1100 0e000000 04030201 06000000 2fc384e282ac");
    // A count byte followed by 16-bit ids; a count of 0 sends no ids.
    QTest::newRow("GetProperties all") << build<GetPropertiesRequest>() << hex("1300 05000000 04030201 00");
    QTest::newRow("GetProperties two") << build<GetPropertiesRequest>(QList<quint16>{5, 7})
                                       << hex("1300 09000000 04030201 02 0500 0700");
    QTest::newRow("IssueCommand") << build<IssueCommandRequest>(quint16(0x1002), quint64(0))
                                  << hex("1600 0e000000 04030201 0210 0000000000000000");
    QTest::newRow("GetProperty") << build<GetPropertyRequest>(QList<quint16>{}, quint16(0x800B))
                                 << hex("1a00 07000000 04030201 00 0b80");
    // Writing "abcdef" from position 3 sends "def" with length 3. The largest block is capped at
    // 8169 bytes (size f91f0000 = 8185) even when 10000 are available. At the end of the file the
    // length is 0 and no data follows.
    QTest::newRow("FileWrite") << fileWriteAt("abcdef", 3)
                               << hex("0e00 13000000 04030201 0500000000000000 03000000 646566");
    QTest::newRow("FileWrite largest block")
        << fileWriteAt(QByteArray(10000, 'x'), 0)
        << hex("0e00 f91f0000 04030201 0500000000000000 e91f0000") + QByteArray(8169, 'x');
    QTest::newRow("FileWrite at end") << fileWriteAt("abc", 3)
                                      << hex("0e00 10000000 04030201 0500000000000000 00000000");
}

void TestAmbermeshWire::requestBytes()
{
    QFETCH(RequestBuilder, builder);
    QFETCH(QByteArray, expected);
    // Comparing hex text with spaces makes a failure show the differing byte groups.
    QCOMPARE(builder().toHex(' '), expected.toHex(' '));
}

void TestAmbermeshWire::serialNumbersIncrease()
{
    WhoAmIRequest first;
    WhoAmIRequest second;
    // Serial numbers come from one counter shared by all request types and rise by one per request
    // built.
    QCOMPARE(second.serialNumber, first.serialNumber + 1);
    // bodySize stays -1 until the request is sent.
    QCOMPARE(first.bodySize, -1);
    FileReadRequest block(1, 10);
    QCOMPARE(block.serialNumber, second.serialNumber + 1);
    // takeNextSerialNumber gives the same request the next serial number from the shared counter.
    block.takeNextSerialNumber();
    QCOMPARE(block.serialNumber, second.serialNumber + 2);
    encode(first);
    QCOMPARE(first.bodySize, 0);
    FileReadRequest large(1, qint64(1) << 40);
    // Offset 18 follows the 6 header bytes, 4 serial bytes and 8 handle bytes. Even a length of
    // 2^40 is sent as 8169, and bodySize 12 counts the handle and length but not the serial
    // number.
    QCOMPARE(encode(large).mid(18).toHex(), QByteArray("e91f0000"));
    QCOMPARE(large.bodySize, 12);
}

QTEST_GUILESS_MAIN(TestAmbermeshWire)
#include "tst_ambermeshwire.moc"
