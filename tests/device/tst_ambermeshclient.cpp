// The client against the virtual pedal over a real pseudo-terminal: typed calls,
// framing as the bytes really arrive, stale and foreign answers, failures,
// time-outs and paths the pedal must refuse.

#include "device/ambermeshclient.h"
#include "device/filereadrequest.h"
#include "device/whoamirequest.h"
#include "logcapture.h"
#include "pedallink.h"
#include "spedalwirewriter.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QtTest>

using AnswerFilter = SPedalSimulator::AnswerFilter;
// Registering the filter type lets QTest::addColumn and QFETCH carry a filter as a row value in
// the data-driven tests below.
Q_DECLARE_METATYPE(AnswerFilter)
Q_DECLARE_METATYPE(SPedalFault::E_MODE)

namespace {
// Reads the serial of a raw request as four little-endian bytes that follow the six-byte
// id-and-size header. Each byte is cast to quint8 before shifting, so a byte such as 0xF0 is not
// sign-extended into the higher bits. For example, bytes 05 01 00 00 give 0x105.
quint32 serialOf(const QByteArray& request)
{
    return quint32(quint8(request[6])) | quint32(quint8(request[7])) << 8 | quint32(quint8(request[8])) << 16
           | quint32(quint8(request[9])) << 24;
}

// Builds a bare six-byte header with no body behind it: a 16-bit id and a 32-bit size, both
// little-endian. For example, header(0x8007, 4) gives 07 80 04 00 00 00. It is used to put a junk
// header ahead of a real answer.
QByteArray header(quint16 id, quint32 size)
{
    QByteArray bytes(6, '\0');
    bytes[0] = char(id & 0xFF);
    bytes[1] = char(id >> 8);
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = char((size >> (8 * i)) & 0xFF);
    return bytes;
}

// A WhoAmI answer with a name long enough for the given payload size.
QByteArray whoAmIOfPayload(quint32 serial, int payload)
{
    // The other fields take 20 bytes of the payload, so the name fills the rest. A payload of 8185
    // gives a name of 8165 'n' characters, which is what the "largest payload" row expects back.
    const QByteArray name(payload - 20, 'n');
    return SPedalWireWriter(1, serial, payload)
        .u16(1).u16(2).u16(3).u16(4)
        .string(QString())
        .u32(quint32(name.size()))
        .raw(name.constData(), name.size())
        .message();
}

// WAV header with the given data-chunk size (the rest of the file is not needed).
QByteArray waveHeader(quint32 dataSize)
{
    // Only the RIFF, WAVE, fmt and data tags and the data size at offset 40 are filled; every
    // format field stays zero. A length computed from this header therefore cannot take its
    // channel count from the file, and the tests below get it from the pedal's property 7 instead.
    QByteArray bytes(44, '\0');
    bytes.replace(0, 4, "RIFF");
    bytes.replace(8, 8, "WAVEfmt ");
    bytes.replace(36, 4, "data");
    for (int i = 0; i < 4; ++i)
        bytes[40 + i] = char((dataSize >> (8 * i)) & 0xFF);
    return bytes;
}
} // namespace

// Each slot builds its own PedalLink, so no pedal, port or file state carries from one test to the
// next.
class TestAmbermeshClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void identityAndProperties();
    void modelFigures_data();
    void modelFigures();
    void waveLengthNeedsChannels();
    void foldersAndEntries();
    void propertyKindMismatch();
    void notConnected_data();
    void notConnected();
    void framing_data();
    void framing();
    void foreignAndStaleAnswers_data();
    void foreignAndStaleAnswers();
    void failureAnswer();
    void timeout();
    void answerTakenInByTheEventLoop();
    void utf8Paths();
    void pathsStayInside_data();
    void pathsStayInside();
    void danglingLinkCreatesNothing();
};

void TestAmbermeshClient::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestAmbermeshClient::identityAndProperties()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // The 5000-byte file is there so that the free-space figure checked below is lower than the
    // capacity.
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/big.bin"), QByteArray(5000, 'x')));

    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), 0);
    QCOMPARE(info.name, QStringLiteral("Ostino Alto HD"));
    QCOMPARE(info.deviceId, quint16(5));
    QVERIFY(!info.guid.isEmpty());

    QMap<int, int> ints;
    QMap<int, QString> texts;
    QCOMPARE(link.client().getProperties({}, &ints, &texts), 0);
    // The expected capacity comes from a default-constructed config, so the check holds only while
    // the link runs its pedal with default capacity.
    const int capacity = int(SPedalConfig().internalCapacityKiB);
    // Property 5 reads 1 here, where the link has an external memory, and 0 in modelFigures, where
    // it is built without one. Property 7 is the channel count of this model.
    QCOMPARE(ints.value(5), 1);
    QCOMPARE(ints.value(7), 2);
    QCOMPARE(ints.value(11), capacity);
    QCOMPARE(ints.value(10), capacity - 5); // 5000 bytes take 5 KiB
    QVERIFY(ints.contains(15));
    // String-valued properties come back only in the texts map. Ids 0x800B and 0x800C carry the
    // roots of the internal and external memories.
    QCOMPARE(texts.value(0x800B), QLatin1String(SPedalConfig::internalRoot));
    QCOMPARE(texts.value(0x800C), QLatin1String(SPedalConfig::externalRoot));

    QString root;
    QCOMPARE(link.client().getStringProperty({}, 0x800C, &root), 0);
    QCOMPARE(root, QLatin1String(SPedalConfig::externalRoot));
    // The pedal counts each command it receives by id, so each of the two commands must have
    // reached it exactly once.
    QCOMPARE(link.client().issueCommand(AmbermeshClient::commandBeginChange, 0), 0);
    QCOMPARE(link.client().issueCommand(AmbermeshClient::commandEndChange, 0), 0);
    QCOMPARE(link.pedal().stats().commands.value(0x1002), 1);
    QCOMPARE(link.pedal().stats().commands.value(0x1001), 1);
}

void TestAmbermeshClient::modelFigures_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<int>("held");
    // 529200 data bytes: three seconds of 16-bit stereo at 44100 Hz, six of mono.
    QTest::newRow("Ostino Alto") << QStringLiteral("Ostino Alto") << 1 << 1 << 6.0f << 529200;
    // 529200 bytes of 16-bit stereo at 44100 Hz take 529200 / (44100 × 2 × 2) = 3 seconds.
    QTest::newRow("Ostino Vela") << QStringLiteral("Ostino Vela") << 2 << 2 << 3.0f << 529200;
    QTest::newRow("Ostino Alto XT") << QStringLiteral("Ostino Alto XT") << 4 << 2 << 3.0f << 529200;
    // A header claiming three seconds over 17640 bytes of samples: a tenth of a second.
    QTest::newRow("lying header") << QStringLiteral("Ostino Vela") << 2 << 2 << 0.1f << 17640;
}

void TestAmbermeshClient::modelFigures()
{
    QFETCH(QString, model);
    QFETCH(int, deviceId);
    QFETCH(int, channels);
    QFETCH(float, seconds);
    QFETCH(int, held);
    // The second argument, false, leaves the pedal without an external memory, which the property
    // 5 and 0x800C checks below depend on.
    PedalLink link(model, false);
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QDir(link.internalDir()).mkpath(QStringLiteral("Patch01/PhraseA"));
    // The header always claims 529200 bytes of data, and the row decides how many bytes really
    // follow it.
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/Patch01/PhraseA/phrase.wav"),
                                 waveHeader(529200) + QByteArray(held, '\0')));

    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), 0);
    QCOMPARE(info.name, model);
    QCOMPARE(int(info.deviceId), deviceId);
    int value = -1;
    QCOMPARE(link.client().getIntProperty({}, 7, &value), 0);
    QCOMPARE(value, channels);
    QCOMPARE(link.client().getIntProperty({}, 5, &value), 0);
    QCOMPARE(value, 0);
    // Without an external memory the pedal has no root for it.
    QString root;
    // Asking for a property the pedal cannot answer returns -1.
    QCOMPARE(link.client().getStringProperty({}, 0x800C, &root), -1);

    float length = -1.0f;
    // Root and slot joined with "/" as the memory reader does: the pedal takes "//".
    QCOMPARE(link.client().remoteWaveLength(PedalLink::onDevice(QStringLiteral("/Patch01/PhraseA/phrase.wav")), &length),
             0);
    QCOMPARE(length, seconds);
    // Reading the header has to close the file it opened, so the pedal must hold no open file
    // afterwards.
    QCOMPARE(link.pedal().stats().openFiles, 0);
    // No Patch02 folder exists, so the call fails and resets the out value to 0.0, not to the
    // earlier three seconds.
    QCOMPARE(link.client().remoteWaveLength(PedalLink::onDevice(QStringLiteral("Patch02/PhraseA/phrase.wav")), &length),
             -1);
    QCOMPARE(length, 0.0f);
}

void TestAmbermeshClient::waveLengthNeedsChannels()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/phrase.wav"),
                                 waveHeader(88200) + QByteArray(88200, '\0')));
    // A pedal that reports no audio channels: the length would be a division by zero.
    link.pedal().setAnswerFilter([](const QByteArray& r, const QByteArray& a) {
        // Matches a request with id 26 whose last two bytes are 07 00, that is, a request for
        // property 7. Its answer is replaced with an id 27 answer that gives property 7 the value
        // 0. Every other answer passes through unchanged.
        const bool channelQuestion = r.at(0) == 26 && r.endsWith(QByteArray::fromHex("0700"));
        return QList<QByteArray>{channelQuestion ? SPedalWireWriter(27, serialOf(r)).u16(7).u32(0).message() : a};
    });
    float seconds = -1.0f;
    QCOMPARE(link.client().remoteWaveLength(PedalLink::onDevice(QStringLiteral("phrase.wav")), &seconds), -1);
    QCOMPARE(seconds, 0.0f);
    QCOMPARE(link.pedal().stats().requestsById.value(10), 0); // the file was not even opened
    link.pedal().setAnswerFilter({});
    // With the real channel count of 2 restored, the 88200 data bytes give 88200 / (44100 × 2 × 2)
    // = 0.5 seconds.
    QCOMPARE(link.client().remoteWaveLength(PedalLink::onDevice(QStringLiteral("phrase.wav")), &seconds), 0);
    QCOMPARE(seconds, 0.5f);
}

void TestAmbermeshClient::foldersAndEntries()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QDir internal(link.internalDir());
    QVERIFY(internal.mkpath(QStringLiteral("Patch02/PhraseA")));
    // Patch01 is created after Patch02 but is expected first in the folder list, so the listing is
    // expected in name order, not in creation order.
    QVERIFY(internal.mkpath(QStringLiteral("Patch01")));
    QVERIFY(PedalLink::writeFile(internal.filePath(QStringLiteral("Patch02/patch.xml")), QByteArray(321, 'p')));
    QVERIFY(PedalLink::writeFile(internal.filePath(QStringLiteral("notes.txt")), "n"));

    QStringList files;
    QStringList folders;
    // Files and folders of the root are returned in separate lists. The notes.txt file is the only
    // plain file at the top level.
    QCOMPARE(link.client().listRemoteFolder(QLatin1String(SPedalConfig::internalRoot), &files, &folders), 0);
    QCOMPARE(files, QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(folders, (QStringList{QStringLiteral("Patch01"), QStringLiteral("Patch02")}));

    stFileSystemEntryInfo entry;
    QCOMPARE(link.client().getRemoteEntryInfo(PedalLink::onDevice(QStringLiteral("Patch02/patch.xml")), 1, &entry), 0);
    QVERIFY(entry.exists);
    QVERIFY(entry.isFile);
    QCOMPARE(entry.size, 321ull);
    QCOMPARE(entry.name, QStringLiteral("patch.xml"));
    QVERIFY(entry.modified.isValid());
    QCOMPARE(link.client().getRemoteEntryInfo(PedalLink::onDevice(QStringLiteral("Patch02")), 1, &entry), 0);
    QVERIFY(entry.exists && !entry.isFile);
    // A lookup of a missing entry still succeeds with 0 and reports the absence through
    // entry.exists, not through the return value.
    QCOMPARE(link.client().getRemoteEntryInfo(PedalLink::onDevice(QStringLiteral("Patch09")), 1, &entry), 0);
    QVERIFY(!entry.exists);

    // Patch02 still holds PhraseA and patch.xml, so the delete has to remove a folder that is not
    // empty.
    QCOMPARE(link.client().deleteRemoteEntry(PedalLink::onDevice(QStringLiteral("Patch02"))), 0);
    QVERIFY(!internal.exists(QStringLiteral("Patch02")));
    QCOMPARE(link.client().deleteRemoteEntry(PedalLink::onDevice(QStringLiteral("Patch02"))), -1);
    // The memory itself cannot be deleted.
    QCOMPARE(link.client().deleteRemoteEntry(QLatin1String(SPedalConfig::internalRoot)), -1);
    QVERIFY(internal.exists());
}

void TestAmbermeshClient::propertyKindMismatch()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    int number = 42;
    QString text = QStringLiteral("unchanged");
    // Reading a string property as an int fails with -1 and leaves the caller's value untouched.
    // The same holds the other way round for the string read below.
    QCOMPARE(link.client().getIntProperty({}, 0x800B, &number), -1);
    QCOMPARE(number, 42);
    QCOMPARE(link.client().getStringProperty({}, 7, &text), -1);
    QCOMPARE(text, QStringLiteral("unchanged"));
    QCOMPARE(link.client().getIntProperty({}, 99, &number), -1); // unknown to the pedal
}

void TestAmbermeshClient::notConnected_data()
{
    QTest::addColumn<bool>("attach");
    QTest::newRow("no port") << false;
    QTest::newRow("closed port") << true;
}

void TestAmbermeshClient::notConnected()
{
    QFETCH(bool, attach);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    {
        // This client is separate from the link's own client. It is destroyed at the end of the
        // block, before the link's client is used.
        AmbermeshClient client;
        if (attach) {
            client.attachPort(&link.port());
            link.port().close();
        }
        LogCapture log;
        WhoAmIRequest request;
        // Sending fails at once for lack of an open port, so the 100 ms wait is never reached.
        QVERIFY(!client.transact(request, 100));
        QVERIFY(log.logged(QStringLiteral("Send Failed.")));
        QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("Not connected.")});
        stDeviceInfo info;
        QCOMPARE(client.whoAmI(info), -1);
    }
    // One round trip on the line: a request sent before it would have reached the pedal first.
    if (!link.port().isOpen())
        QVERIFY(link.port().open(QIODevice::ReadWrite));
    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), 0);
    // A count of exactly one shows that none of the failed sends from the block above reached the
    // pedal.
    QCOMPARE(link.pedal().stats().requests, 1ull);
}

void TestAmbermeshClient::framing_data()
{
    QTest::addColumn<AnswerFilter>("filter");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("name");

    // A filter receives the raw request and the pedal's answer and returns the pieces to write.
    // Each piece is written separately, so the client sees the bytes split as the test chooses.
    QTest::newRow("as one piece") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        return QList<QByteArray>{a};
    }) << true << QStringLiteral("Ostino Alto HD");
    // The split falls inside the six-byte header, so the client has to keep partial headers across
    // reads.
    QTest::newRow("header split 1+2+3") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        return QList<QByteArray>{a.left(1), a.mid(1, 2), a.mid(3, 3), a.mid(6)};
    }) << true << QStringLiteral("Ostino Alto HD");
    QTest::newRow("byte by byte") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        QList<QByteArray> pieces;
        for (char c : a)
            pieces.append(QByteArray(1, c));
        return pieces;
    }) << true << QStringLiteral("Ostino Alto HD");
    QTest::newRow("async messages first") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        // Unsolicited messages with ids 0x8000 and 0x8006 and unrelated serials come ahead of the
        // answer, and the client must step over them.
        const QByteArray async0 = SPedalWireWriter(0x8000, 99).u32(1).message();
        const QByteArray async6 = SPedalWireWriter(0x8006, 98).string(QStringLiteral("event")).message();
        // The second one split, its end in the same piece as the answer.
        return QList<QByteArray>{async0 + async6.left(8), async6.mid(8) + a};
    }) << true << QStringLiteral("Ostino Alto HD");
    QTest::newRow("invalid id header dropped") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        // The header carries an id the client does not accept and claims 4 bytes. The answer is
        // still expected, so only the six header bytes are dropped, not the next 4 bytes of the
        // answer.
        return QList<QByteArray>{header(0x8007, 4) + a};
    }) << true << QStringLiteral("Ostino Alto HD");
    QTest::newRow("oversized header dropped") << AnswerFilter([](const QByteArray&, const QByteArray& a) {
        // A size of 8186 is one over the largest payload the client accepts, so the header is
        // discarded and the answer behind it is read.
        return QList<QByteArray>{header(1, 8186) + a};
    }) << true << QStringLiteral("Ostino Alto HD");
    QTest::newRow("largest payload") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        // At 8185 bytes the payload is the largest accepted, and the full 8165-character name must
        // arrive.
        return QList<QByteArray>{whoAmIOfPayload(serialOf(r), 8185)};
    }) << true << QString(8185 - 20, QLatin1Char('n'));
    QTest::newRow("payload one too large") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        return QList<QByteArray>{whoAmIOfPayload(serialOf(r), 8186)};
    }) << false << QString();
    QTest::newRow("empty and negative string lengths") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        // An empty string is followed by a length of 0xFFFFFFF0, which is negative when read as
        // signed. The answer is expected to be taken with an empty name rather than rejected.
        return QList<QByteArray>{SPedalWireWriter(1, serialOf(r)).u16(1).u16(2).u16(3).u16(4).u32(0).u32(0xFFFFFFF0)
                                     .message()};
    }) << true << QString();
    QTest::newRow("answer shorter than its fields") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        // Only three of the four 16-bit fields are present, so reading the answer runs past its
        // end and the call fails.
        return QList<QByteArray>{SPedalWireWriter(1, serialOf(r)).u16(1).u16(2).u16(3).message()};
    }) << false << QString();
    QTest::newRow("answer of another kind") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        // The serial matches, but id 2 is not the answer kind for this request, so the call fails.
        return QList<QByteArray>{SPedalWireWriter(2, serialOf(r)).message()};
    }) << false << QString();
    QTest::newRow("request id as answer") << AnswerFilter([](const QByteArray& r, const QByteArray&) {
        return QList<QByteArray>{SPedalWireWriter(0, serialOf(r)).message()};
    }) << false << QString();
}

void TestAmbermeshClient::framing()
{
    QFETCH(AnswerFilter, filter);
    QFETCH(bool, answered);
    QFETCH(QString, name);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    link.pedal().setAnswerFilter(filter);
    stDeviceInfo info;
    // Rows marked not answered expect -1. A name is compared only when an answer was taken.
    QCOMPARE(link.client().whoAmI(info), answered ? 0 : -1);
    if (answered)
        QCOMPARE(info.name, name);
    // Whatever came before, the link works for the next request.
    link.pedal().setAnswerFilter({});
    QCOMPARE(link.client().whoAmI(info), 0);
    QCOMPARE(info.name, QStringLiteral("Ostino Alto HD"));
}

void TestAmbermeshClient::foreignAndStaleAnswers_data()
{
    QTest::addColumn<SPedalFault::E_MODE>("mode");
    QTest::addColumn<int>("arg");
    QTest::addColumn<AnswerFilter>("filter");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("logText");
    // The pedal answers with a serial other than the one sent, so the call fails and logs the
    // mismatch.
    QTest::newRow("next serial number") << SPedalFault::E_WRONG_SERIAL << 0 << AnswerFilter() << false
                                        << QStringLiteral("sync receive serial number didn't match! Expected");
    // Arrives while the next request waits: skipped there, not taken for its answer.
    QTest::newRow("late answer") << SPedalFault::E_DELAY << 1500 << AnswerFilter() << false
                                 << QStringLiteral("Timeout on serial #");
    QTest::newRow("two answers in one piece") << SPedalFault::E_NONE << 0
                                              << AnswerFilter([](const QByteArray&, const QByteArray& a) {
                                                     // The same answer is written twice in one piece. The
                                                     // first copy completes this call, and the second
                                                     // stays buffered for the next call to skip.
                                                     return QList<QByteArray>{a + a};
                                                 })
                                              << true << QString();
    QTest::newRow("old answer first") << SPedalFault::E_NONE << 0
                                      << AnswerFilter([](const QByteArray& r, const QByteArray& a) {
                                             // An answer with the previous serial, another id and
                                             // a string "old" comes just ahead of the real one. It
                                             // must be skipped and logged.
                                             const QByteArray old =
                                                 SPedalWireWriter(3, serialOf(r) - 1).string("old").message();
                                             return QList<QByteArray>{old + a};
                                         })
                                      << true << QStringLiteral("Skipping late response to serial #");
}

void TestAmbermeshClient::foreignAndStaleAnswers()
{
    QFETCH(SPedalFault::E_MODE, mode);
    QFETCH(int, arg);
    QFETCH(AnswerFilter, filter);
    QFETCH(bool, answered);
    QFETCH(QString, logText);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // The timeout is set below the 1500 ms delay of the "late answer" row, so that row times out.
    link.client().setTimeout(1000);
    LogCapture log;
    SPedalFault fault;
    fault.mode = mode;
    fault.arg = arg;
    link.pedal().setFault(fault);
    link.pedal().setAnswerFilter(filter);
    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), answered ? 0 : -1);
    if (!logText.isEmpty())
        QVERIFY2(log.logged(logText), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // What was left over or arrives late does not spoil the next requests.
    link.pedal().setFault(SPedalFault());
    link.pedal().setAnswerFilter({});
    log.clear();
    // Three rounds give a delayed answer time to turn up and give a leftover copy a chance to be
    // taken in by mistake. Each round must still get its own answer.
    for (int i = 0; i < 3; ++i) {
        info = stDeviceInfo();
        QCOMPARE(link.client().whoAmI(info), 0);
        QCOMPARE(info.name, QStringLiteral("Ostino Alto HD"));
    }
    // The late answer arrives during one of these rounds, so it must be logged as skipped there.
    if (mode == SPedalFault::E_DELAY)
        QVERIFY(log.logged(QStringLiteral("Skipping late response to serial #")));
}

void TestAmbermeshClient::failureAnswer()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/secret.wav"), "x"));
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    fault.pattern = QStringLiteral("*secret*");
    link.pedal().setFault(fault);
    LogCapture log;
    quint64 handle = 0;
    // The serial is read before the call, so it is the one the open request will carry and the one
    // the log should name.
    const quint32 serial = AmbermeshClientOutputMessage::nextSerialNumber;
    QCOMPARE(link.client().openRemoteFile(PedalLink::onDevice(QStringLiteral("secret.wav")), 1, &handle), -1);
    QVERIFY(log.logged(QStringLiteral("Access denied serial# %1").arg(serial)));
    QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("failed to open remote file\n")});
    // A handle the pedal never issued cannot be closed.
    QCOMPARE(link.client().closeRemoteFile(12345), -1);
    QVERIFY(log.reported(QStringLiteral("failed to close remote file")));
    // Other paths are served.
    QCOMPARE(link.client().listRemoteFolder(QLatin1String(SPedalConfig::internalRoot), nullptr, nullptr), 0);
}

void TestAmbermeshClient::timeout()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    SPedalFault fault;
    fault.mode = SPedalFault::E_NO_ANSWER;
    link.pedal().setFault(fault);
    LogCapture log;
    const quint32 serial = AmbermeshClientOutputMessage::nextSerialNumber;
    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), -1);
    QVERIFY(log.logged(QStringLiteral("Timeout on serial #%1").arg(serial)));
    QVERIFY(log.logged(QStringLiteral("Failed to get valid response to serial # %1").arg(serial)));
    // A single time-out leaves the link usable and does not mark it as lost.
    QVERIFY(!link.client().isLinkLost());
}

// A progress report that lets the thread run its events (as a progress dialog
// does) while the next block's request is out: the port takes the answer into
// its own buffer before the client waits for it. The client must find it there.
namespace TakenIn {
// The progress report is a plain function with no context argument, so the port and the counters
// it needs are kept in these variables.
QSerialPort* port = nullptr;
int reports = 0;
int waiting = 0;
// The progress report: runs the thread's events until the answer to the
// request in flight is there, for a while (after the last block none comes).
bool report(int, const char*)
{
    ++reports;
    QEventLoop loop;
    // The wait is capped at three seconds because no answer follows the report after the last
    // block, and readyRead would never come.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    QObject::connect(port, &QSerialPort::readyRead, &loop, &QEventLoop::quit);
    // The loop runs only while the buffer is empty. If bytes are already there, the report returns
    // at once.
    if (port->bytesAvailable() == 0)
        loop.exec();
    // Counts the reports that leave bytes unread in the port's buffer. In those cases the client
    // must find the answer already taken in rather than wait for new data.
    waiting += port->bytesAvailable() > 0 ? 1 : 0;
    return true;
}
} // namespace TakenIn

void TestAmbermeshClient::answerTakenInByTheEventLoop()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // The 5000 ms timeout is longer than the report's three-second cap, so a report that waits out
    // its cap does not make the block request time out.
    link.client().setTimeout(5000);
    // A full block, then a short one that arrives all at once.
    const QByteArray content = PedalLink::pattern(FileReadRequest::maxBlock + 1500, 3);
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/blocks.wav"), content));
    TakenIn::port = link.client().port();
    QVERIFY(TakenIn::port);
    TakenIn::reports = TakenIn::waiting = 0;
    const QString local = link.localDir() + QStringLiteral("/blocks.wav");
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("blocks.wav")), local, &TakenIn::report), 0);
    QCOMPARE(PedalLink::readFile(local), content);
    // The case arose: answers were waiting in the port's buffer.
    QVERIFY2(TakenIn::waiting > 0, qPrintable(QStringLiteral("%1 reports").arg(TakenIn::reports)));
}

void TestAmbermeshClient::utf8Paths()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // A name with multi-byte UTF-8 characters must come back unchanged from the listing and work
    // as a path to read from.
    const QString name = QStringLiteral("Grüße – ♫ €.wav");
    const QByteArray content = PedalLink::pattern(3000, 7);
    QVERIFY(PedalLink::writeFile(link.internalDir() + QLatin1Char('/') + name, content));
    QStringList files;
    QCOMPARE(link.client().listRemoteFolder(QLatin1String(SPedalConfig::internalRoot), &files, nullptr), 0);
    QCOMPARE(files, QStringList{name});
    const QString local = link.localDir() + QStringLiteral("/copy.wav");
    QCOMPARE(link.client().getFile(PedalLink::onDevice(name), local, nullptr), 0);
    QCOMPARE(PedalLink::readFile(local), content);
    const QString other = QStringLiteral("Ünïcödé 日本.bin");
    // Writing under another non-ASCII name checks the encoding in the upload direction. The bytes
    // must land under exactly that name on disk.
    QCOMPARE(link.client().putFile(local, PedalLink::onDevice(other), nullptr), 0);
    QCOMPARE(PedalLink::readFile(link.internalDir() + QLatin1Char('/') + other), content);
}

void TestAmbermeshClient::pathsStayInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent folders") << PedalLink::onDevice(QStringLiteral("../../../outside/file.bin"));
    QTest::newRow("parent of a slot") << PedalLink::onDevice(QStringLiteral("Patch01/../../outside/file.bin"));
    QTest::newRow("relative") << QStringLiteral("outside/file.bin");
    // The absolute host path is filled in at run time because the temporary root differs on each
    // run.
    QTest::newRow("host path") << QStringLiteral("@ROOT@/outside/file.bin");
    // The escape entry is a symbolic link to the outside folder, created in pathsStayInside before
    // any call.
    QTest::newRow("through a link") << PedalLink::onDevice(QStringLiteral("escape/file.bin"));
    // Windows-style separators must not let the parent steps through either.
    QTest::newRow("backslashes") << PedalLink::onDevice(QStringLiteral("..\\..\\outside\\file.bin"));
}

void TestAmbermeshClient::pathsStayInside()
{
    QFETCH(QString, path);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // The memories live in <root>/internal and <root>/external; <root>/outside is off limits.
    const QString root = QFileInfo(link.internalDir()).absolutePath();
    path.replace(QStringLiteral("@ROOT@"), root);
    const QString outside = root + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(PedalLink::writeFile(outside + QStringLiteral("/file.bin"), "secret"));
    QVERIFY(QFile::link(outside, link.internalDir() + QStringLiteral("/escape")));
    const QString local = link.localDir() + QStringLiteral("/got.bin");
    // The local file is filled in advance, so a refused download that still truncated or wrote the
    // file would show in the check at the end.
    QVERIFY(PedalLink::writeFile(local, "overwritten"));

    quint64 handle = 0;
    QCOMPARE(link.client().openRemoteFile(path, 1, &handle), -1);
    QCOMPARE(link.client().getFile(path, local, nullptr), -1);
    QCOMPARE(link.client().putFile(local, path, nullptr), -1);
    QCOMPARE(link.client().deleteRemoteEntry(path), -1);
    QString folder = path;
    // "/file.bin" and the backslash form "\file.bin" are both nine characters, so chopping nine
    // leaves the folder part for every row. For example, "outside/file.bin" becomes "outside".
    folder.chop(QStringLiteral("/file.bin").size());
    QCOMPARE(link.client().listRemoteFolder(folder, nullptr, nullptr), -1);
    // Nothing outside the memories may be read into the local file or written over by any of the
    // calls.
    QCOMPARE(PedalLink::readFile(outside + QStringLiteral("/file.bin")), QByteArray("secret"));
    QCOMPARE(PedalLink::readFile(local), QByteArray("overwritten"));
}

void TestAmbermeshClient::danglingLinkCreatesNothing()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // A link in a memory pointing at a file that does not exist yet, outside the memories.
    const QString target = QFileInfo(link.internalDir()).absolutePath() + QStringLiteral("/planted.bin");
    // The target does not exist yet, so following the link to open or write would create a file
    // outside the memories.
    QVERIFY(QFile::link(target, link.internalDir() + QStringLiteral("/dangling.bin")));
    // Patch09 is a link to a folder name that also does not exist. Creating it, or writing under
    // it, would create that folder outside.
    QVERIFY(QFile::link(target + QStringLiteral(".d"), link.internalDir() + QStringLiteral("/Patch09")));
    const QString local = link.localDir() + QStringLiteral("/data.bin");
    QVERIFY(PedalLink::writeFile(local, "payload"));
    quint64 handle = 0;
    QCOMPARE(link.client().openRemoteFile(PedalLink::onDevice(QStringLiteral("dangling.bin")), 0, &handle), -1);
    QCOMPARE(link.client().putFile(local, PedalLink::onDevice(QStringLiteral("dangling.bin")), nullptr), -1);
    QCOMPARE(link.client().createRemoteFolder(PedalLink::onDevice(QStringLiteral("Patch09"))), -1);
    QCOMPARE(link.client().putFile(local, PedalLink::onDevice(QStringLiteral("Patch09/patch.xml")), nullptr), -1);
    // Neither link target may exist after the four refused calls.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".d")));
    // The refused open must not leave a handle open on the pedal.
    QCOMPARE(link.pedal().stats().openFiles, 0);
}

// QTEST_GUILESS_MAIN gives a core application with an event loop, which the serial port and the
// nested loops in TakenIn need, without any GUI.
QTEST_GUILESS_MAIN(TestAmbermeshClient)
#include "tst_ambermeshclient.moc"
