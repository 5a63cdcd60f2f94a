// Whole-file transfers through the virtual pedal over a pseudo-terminal: block
// boundaries, progress, cancelling, folder copies and every injected fault.

#include "device/ambermeshclient.h"
#include "logcapture.h"
#include "pedallink.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Registers SPedalFault with Qt's metatype system, so faults_data can put faults in a test column
// and faults can read them back with QFETCH.
Q_DECLARE_METATYPE(SPedalFault)

namespace {
// Every percentage handed to record, in call order. These lists are globals and outlive each test,
// so resetRecording must clear them before any transfer that uses record.
QList<int> g_percentages;
QList<QByteArray> g_texts;
// How many callback calls record allows before it returns false. A negative value means it never
// returns false.
int g_blocksBeforeCancel = -1;

// Progress callback for getFile and putFile that stores each call and tells the client whether to
// go on. With g_blocksBeforeCancel at 1, the first call makes the list size 1, and 1 < 1 is false,
// so the very first report stops the transfer; cancelMidRead relies on this and expects -1.
bool record(int percent, const char* text)
{
    g_percentages.append(percent);
    g_texts.append(QByteArray(text));
    return g_blocksBeforeCancel < 0 || g_percentages.size() < g_blocksBeforeCancel;
}

void resetRecording(int blocksBeforeCancel = -1)
{
    g_percentages.clear();
    g_texts.clear();
    g_blocksBeforeCancel = blocksBeforeCancel;
}

// Expected number of block requests when each block carries at most 8169 bytes, rounded up. For
// example, 0 gives 0 (no block request at all), 8169 gives 16337/8169 = 1, 8170 gives 2, and 20000
// gives 28168/8169 = 3.
int blocksFor(qint64 size)
{
    return int((size + 8168) / 8169);
}

// Everything in the folder except the given names: leftovers of a transfer.
QStringList strayFiles(const QString& folder, const QStringList& expected)
{
    // QDir::Hidden is included so that dot-named files left behind by a transfer are also counted
    // as strays.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}
} // namespace

// Each test function builds its own PedalLink, so pedal files, statistics and injected faults
// never carry over between tests or data rows.
class TestAmbermeshTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sizes_data();
    void getFileSizes();
    void getFileSizes_data() { sizes_data(); }
    void putFileSizes();
    void putFileSizes_data() { sizes_data(); }
    void readProgress();
    void writeProgress_data();
    void writeProgress();
    void cancelMidRead();
    void failedReadKeepsTarget();
    void missingLocalFile();
    void putFolderTree();
    void faults_data();
    void faults();
    void vanishedPedalIsNoticed();
};

void TestAmbermeshTransfer::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestAmbermeshTransfer::sizes_data()
{
    QTest::addColumn<qint64>("size");
    // The sizes sit around the 8169-byte block: empty, one byte, one short of a block, exactly one
    // block, one over, three blocks with a short last one, exactly two blocks, and a large file
    // with a ragged tail.
    for (qint64 size : {0, 1, 8168, 8169, 8170, 20000, 16338, 3 * 1024 * 1024 + 17})
        QTest::addRow("%lld bytes", size) << size;
}

void TestAmbermeshTransfer::getFileSizes()
{
    QFETCH(qint64, size);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // Seeding the pattern with the size gives each row different content, so a row cannot pass on
    // bytes left over from another size.
    const QByteArray content = PedalLink::pattern(size, quint32(size));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/source.bin"), content));
    const QString local = link.localDir() + QStringLiteral("/copy.bin");
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("source.bin")), local, nullptr), 0);
    QVERIFY(PedalLink::readFile(local) == content);
    const SPedalDevice::stStats stats = link.pedal().stats();
    // Id 12 is FileRead and id 16 is FileClose, as the request bytes in the wire tests show. The
    // client must ask for exactly the blocks needed (none for an empty file) and close exactly
    // once.
    QCOMPARE(stats.requestsById.value(12), blocksFor(size));
    QCOMPARE(stats.requestsById.value(16), 1);
    QCOMPARE(stats.openFiles, 0);
    QCOMPARE(strayFiles(link.localDir(), {QStringLiteral("copy.bin")}), QStringList());
}

void TestAmbermeshTransfer::putFileSizes()
{
    QFETCH(qint64, size);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    const QByteArray content = PedalLink::pattern(size, quint32(size) + 1);
    const QString local = link.localDir() + QStringLiteral("/source.bin");
    QVERIFY(PedalLink::writeFile(local, content));
    // The old remote file is longer than the 0- and 1-byte rows, so the exact comparison below
    // also proves that the target is truncated before it is written.
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/target.bin"), "previous content"));
    QCOMPARE(link.client().putFile(local, PedalLink::onDevice(QStringLiteral("target.bin")), nullptr), 0);
    QVERIFY(PedalLink::readFile(link.internalDir() + QStringLiteral("/target.bin")) == content);
    const SPedalDevice::stStats stats = link.pedal().stats();
    // Id 14 is FileWrite: one write per block and a single close.
    QCOMPARE(stats.requestsById.value(14), blocksFor(size));
    QCOMPARE(stats.requestsById.value(16), 1);
    QCOMPARE(stats.openFiles, 0);
}

void TestAmbermeshTransfer::readProgress()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/source.bin"), PedalLink::pattern(20000)));
    LogCapture log;
    resetRecording();
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("source.bin")),
                                   link.localDir() + QStringLiteral("/copy.bin"), record),
             0);
    // The position before each block: 0, 8169 and 16338 of 20000 bytes.
    QCOMPARE(g_percentages, (QList<int>{0, 40, 81}));
    // Reads pass an empty text to the callback; writeProgress shows that writes pass the local
    // path.
    QCOMPARE(g_texts, (QList<QByteArray>{"", "", ""}));
    QCOMPARE(log.statusTexts().first(), QStringLiteral("Getting remote file ") + PedalLink::onDevice("source.bin"));
    QVERIFY(log.reported(QStringLiteral("Block 0 Received.")));
    // Only the first block is reported, not every block.
    QVERIFY(!log.reported(QStringLiteral("Block 1 Received.")));
    // The wording of this message is pinned exactly, and it differs from the message of the write
    // path checked in writeProgress.
    QVERIFY(log.statusTexts().last().startsWith(QStringLiteral("File transfer completed successfully 20000bytes in ")));
    QVERIFY(log.statusTexts().last().endsWith(QStringLiteral(" MBit/s.")));
}

void TestAmbermeshTransfer::writeProgress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("percentages");
    // Writes report after each block: 8169, 16338 and 20000 of 20000 bytes give 40, 81 and 100.
    // Progress is expected only for a lower-case .wav name; the upper-case and .xml rows expect no
    // callback at all.
    QTest::newRow("wav") << QStringLiteral("phrase.wav") << QList<int>{40, 81, 100};
    QTest::newRow("upper-case WAV") << QStringLiteral("phrase.WAV") << QList<int>{};
    QTest::newRow("xml") << QStringLiteral("patch.xml") << QList<int>{};
}

void TestAmbermeshTransfer::writeProgress()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, percentages);
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    const QString local = link.localDir() + QLatin1Char('/') + name;
    QVERIFY(PedalLink::writeFile(local, PedalLink::pattern(20000)));
    LogCapture log;
    resetRecording();
    QCOMPARE(link.client().putFile(local, PedalLink::onDevice(name), record), 0);
    QCOMPARE(g_percentages, percentages);
    // Each callback carries the local path as Latin-1 bytes.
    for (const QByteArray& text : g_texts)
        QCOMPARE(text, local.toLatin1());
    QVERIFY(log.reported(QStringLiteral("Block 0 Sent.")));
    // The same event must show up both as a reported message (with a full stop) and in the log
    // (without one).
    QVERIFY(log.logged(QStringLiteral("Block 0 Sent")));
    QVERIFY(log.statusTexts().last().startsWith(QStringLiteral("File transfer completed successfully20000bytes in ")));
}

void TestAmbermeshTransfer::cancelMidRead()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // 100000 bytes need 13 blocks, so cancelling after the first report leaves most of the file
    // unread.
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/source.bin"), PedalLink::pattern(100000)));
    const QString local = link.localDir() + QStringLiteral("/copy.bin");
    // Distinct content with its own seed, so a partly written copy would not compare equal to it.
    const QByteArray earlier = PedalLink::pattern(30000, 9);
    QVERIFY(PedalLink::writeFile(local, earlier));
    resetRecording(1);
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("source.bin")), local, record), -1);
    // The callback runs once, before the first block, and its false return ends the transfer.
    QCOMPARE(g_percentages, QList<int>{0});
    // The earlier file stays as it was; nothing of the cancelled copy is left.
    QVERIFY(PedalLink::readFile(local) == earlier);
    QCOMPARE(strayFiles(link.localDir(), {QStringLiteral("copy.bin")}), QStringList());
    const SPedalDevice::stStats stats = link.pedal().stats();
    // The second block was already asked for when the first was stored.
    QCOMPARE(stats.requestsById.value(12), 2);
    // Even after a cancel, the remote handle is closed once and none stays open.
    QCOMPARE(stats.requestsById.value(16), 1);
    QCOMPARE(stats.openFiles, 0);
}

void TestAmbermeshTransfer::failedReadKeepsTarget()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/source.bin"), PedalLink::pattern(50000)));
    const QString local = link.localDir() + QStringLiteral("/copy.bin");
    QVERIFY(PedalLink::writeFile(local, "the earlier copy"));
    SPedalFault fault;
    fault.mode = SPedalFault::E_NO_ANSWER;
    // 50000 bytes need 7 blocks, so the pedal stops answering partway through the file.
    fault.after = 3; // open and two blocks
    link.pedal().setFault(fault);
    LogCapture log;
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("source.bin")), local, nullptr), -1);
    QVERIFY(log.reported(QStringLiteral("Failed on read")));
    // A failed read must leave the earlier local file byte for byte as it was.
    QCOMPARE(PedalLink::readFile(local), QByteArray("the earlier copy"));
    QCOMPARE(strayFiles(link.localDir(), {QStringLiteral("copy.bin")}), QStringList());
}

void TestAmbermeshTransfer::missingLocalFile()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/keep.bin"), "keep me"));
    LogCapture log;
    QCOMPARE(link.client().putFile(link.localDir() + QStringLiteral("/missing.bin"),
                                   PedalLink::onDevice(QStringLiteral("keep.bin")), nullptr),
             -1);
    QVERIFY(log.logged(QStringLiteral("Could not open ") + link.localDir() + QStringLiteral("/missing.bin")));
    // The remote file was not opened for writing, so it was not truncated.
    QCOMPARE(PedalLink::readFile(link.internalDir() + QStringLiteral("/keep.bin")), QByteArray("keep me"));
    // A missing local folder must fail before anything is sent to the pedal, as the request count
    // below proves.
    QCOMPARE(link.client().putFolder(link.localDir() + QStringLiteral("/no-such-folder"),
                                     PedalLink::onDevice(QStringLiteral("Patch01")), nullptr),
             -1);
    // One round trip on the line: a request sent before it would have reached the pedal first.
    stDeviceInfo info;
    QCOMPARE(link.client().whoAmI(info), 0);
    // The count covers the whole link, so the only request the pedal ever saw is this whoAmI.
    QCOMPARE(link.pedal().stats().requests, 1ull);
    // A local target in a folder that does not exist.
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("keep.bin")),
                                   link.localDir() + QStringLiteral("/no-such-folder/copy.bin"), nullptr),
             -1);
    // Whatever the client does with a local target it cannot create, no remote handle stays open.
    QCOMPARE(link.pedal().stats().openFiles, 0);
}

void TestAmbermeshTransfer::putFolderTree()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    // Local tree with a top-level file and a subfolder holding a wav and an xml file; the wav is
    // large enough to span several blocks.
    const QString staging = link.localDir() + QStringLiteral("/Internal/Loop_05");
    QVERIFY(QDir().mkpath(staging + QStringLiteral("/PhraseA")));
    const QByteArray audio = PedalLink::pattern(30000, 5);
    QVERIFY(PedalLink::writeFile(staging + QStringLiteral("/patch.xml"), "<OstinoPatch/>"));
    QVERIFY(PedalLink::writeFile(staging + QStringLiteral("/PhraseA/phrase.wav"), audio));
    QVERIFY(PedalLink::writeFile(staging + QStringLiteral("/PhraseA/phrase.xml"), "<OstinoPhrase/>"));
    const QString remote = QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch05");

    QCOMPARE(link.client().putFolder(staging, remote, nullptr), 0);
    const QString slot = link.internalDir() + QStringLiteral("/Patch05");
    QCOMPARE(PedalLink::readFile(slot + QStringLiteral("/patch.xml")), QByteArray("<OstinoPatch/>"));
    QVERIFY(PedalLink::readFile(slot + QStringLiteral("/PhraseA/phrase.wav")) == audio);
    QCOMPARE(PedalLink::readFile(slot + QStringLiteral("/PhraseA/phrase.xml")), QByteArray("<OstinoPhrase/>"));
    // Id 7 is FileSystemEntryCreate in the wire format.
    QCOMPARE(link.pedal().stats().requestsById.value(7), 2); // the slot folder and PhraseA

    // Again: both folders exist now, so nothing is created; the files are replaced.
    QVERIFY(PedalLink::writeFile(staging + QStringLiteral("/patch.xml"), "<OstinoPatch version=\"2\"/>"));
    QCOMPARE(link.client().putFolder(staging, remote, nullptr), 0);
    // The statistics accumulate over the link, so an unchanged count means the second copy created
    // no folder.
    QCOMPARE(link.pedal().stats().requestsById.value(7), 2);
    QCOMPARE(PedalLink::readFile(slot + QStringLiteral("/patch.xml")), QByteArray("<OstinoPatch version=\"2\"/>"));

    // A folder the pedal refuses ends the copy.
    LogCapture log;
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    // A wildcard pattern that matches the new slot's path, so the pedal refuses the folder itself.
    fault.pattern = QStringLiteral("*Patch06");
    link.pedal().setFault(fault);
    QCOMPARE(link.client().putFolder(staging, QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch06"),
                                     nullptr),
             -1);
    QVERIFY(log.reported(QStringLiteral("Can't get info for remote folder.")));
}

void TestAmbermeshTransfer::faults_data()
{
    QTest::addColumn<SPedalFault>("fault");
    QTest::addColumn<int>("getResult");
    QTest::addColumn<int>("putResult");
    // Delays are scaled from the client's test time-out: a tenth of it must still succeed, twice
    // it must fail.
    const int timeout = PedalLink::testTimeoutMs;
    // The first requests (open, a block or two) are served well; then the fault.
    const auto make = [](SPedalFault::E_MODE mode, int arg, int after = 3, const QString& pattern = QString()) {
        SPedalFault f;
        f.mode = mode;
        f.arg = arg;
        f.after = after;
        f.pattern = pattern;
        f.seed = 11;
        return f;
    };
    // One or more rows for each mode that SPedalFault::modes() returns, each row naming the
    // expected result of getFile and of putFile.
    for (SPedalFault::E_MODE mode : SPedalFault::modes()) {
        const QByteArray name = SPedalFault::name(mode).toLatin1();
        switch (mode) {
        case SPedalFault::E_NONE:
            QTest::newRow(name) << make(mode, 0) << 0 << 0;
            break;
        case SPedalFault::E_DELAY:
            QTest::newRow("delay within time-out") << make(mode, timeout / 10) << 0 << 0;
            QTest::newRow("delay past time-out") << make(mode, timeout * 2) << -1 << -1;
            break;
        case SPedalFault::E_NO_ANSWER:
        case SPedalFault::E_WRONG_SERIAL:
            QTest::newRow(name) << make(mode, 0) << -1 << -1;
            break;
        case SPedalFault::E_DROP_AFTER_MESSAGES:
            QTest::newRow(name) << make(mode, 2) << -1 << -1;
            break;
        case SPedalFault::E_DROP_AFTER_BYTES:
            QTest::newRow("drop mid-message") << make(mode, 25) << -1 << -1;
            // Starting from the second request, 3 bytes fall inside the 6-byte header, so the line
            // drops before a whole header arrives.
            QTest::newRow("drop mid-header") << make(mode, 3, 1) << -1 << -1;
            break;
        case SPedalFault::E_CHUNKED:
            // Bytes arrive in pieces of 600 from the start; reassembly must hide this.
            QTest::newRow(name) << make(mode, 600, 0) << 0 << 0;
            break;
        case SPedalFault::E_ASYNC_BEFORE:
            // Asynchronous messages arrive ahead of answers from the start; the client must skip
            // them and still succeed.
            QTest::newRow(name) << make(mode, 2, 0) << 0 << 0;
            break;
        case SPedalFault::E_CORRUPT_BYTE:
            // Indexes 0 to 9 cover the 6-byte header and the 4-byte serial number, the fields
            // every message has.
            for (int index = 0; index < 10; ++index)
                QTest::addRow("corrupt byte %d", index) << make(mode, index) << -1 << -1;
            break;
        case SPedalFault::E_ZERO_READS:
            QTest::newRow(name) << make(mode, 0, 0) << -1 << 0; // writes are not affected
            break;
        case SPedalFault::E_FAIL_PATHS:
            // The pattern matches the transfer file from the first request, so the open itself is
            // refused in both directions.
            QTest::newRow(name) << make(mode, 0, 0, QStringLiteral("*/transfer.bin")) << -1 << -1;
            break;
        case SPedalFault::E_VANISH:
            QTest::newRow(name) << make(mode, 2, 0) << -1 << -1;
            break;
        }
    }
}

void TestAmbermeshTransfer::faults()
{
    QFETCH(SPedalFault, fault);
    QFETCH(int, getResult);
    QFETCH(int, putResult);
    // 5 × 8169 + 100 = 40945 bytes, six blocks with a 100-byte tail, so a fault after three
    // requests lands in the middle of the data.
    const QByteArray content = PedalLink::pattern(5 * 8169 + 100, 3);
    const struct
    {
        bool reading;
        int expected;
    } directions[] = {{true, getResult}, {false, putResult}};
    for (const auto& direction : directions) {
        PedalLink link;
        QString error;
        QVERIFY2(link.start(&error), qPrintable(error));
        const QString pedalFile = link.internalDir() + QStringLiteral("/transfer.bin");
        const QString local = link.localDir() + QStringLiteral("/transfer.bin");
        // A short, different earlier file at the destination shows whether a failed transfer
        // overwrote it.
        const QByteArray earlier = PedalLink::pattern(1000, 4);
        QVERIFY(PedalLink::writeFile(pedalFile, direction.reading ? content : earlier));
        QVERIFY(PedalLink::writeFile(local, direction.reading ? earlier : content));
        link.pedal().setFault(fault);
        const QString remote = PedalLink::onDevice(QStringLiteral("transfer.bin"));
        const int result = direction.reading ? link.client().getFile(remote, local, nullptr)
                                             : link.client().putFile(local, remote, nullptr);
        QCOMPARE(result, direction.expected);
        if (direction.reading) {
            // The new copy replaces the earlier file whole, or the earlier file stays as it was.
            QVERIFY(PedalLink::readFile(local) == (result == 0 ? content : earlier));
            QCOMPARE(strayFiles(link.localDir(), {QStringLiteral("transfer.bin")}), QStringList());
        } else if (result == 0) {
            QVERIFY(PedalLink::readFile(pedalFile) == content);
        }
        // Whatever went wrong, no handle the transfer opened stays open on the pedal
        // (a slow pedal may still be working through the close).
        QTRY_COMPARE_WITH_TIMEOUT(link.pedal().stats().openFiles, 0, 30000);
    }
}

void TestAmbermeshTransfer::vanishedPedalIsNoticed()
{
    PedalLink link;
    QString error;
    QVERIFY2(link.start(&error), qPrintable(error));
    QVERIFY(PedalLink::writeFile(link.internalDir() + QStringLiteral("/source.bin"), PedalLink::pattern(100000)));
    SPedalFault fault;
    fault.mode = SPedalFault::E_VANISH;
    // The pedal vanishes after 3 requests, in the middle of this 13-block read.
    fault.arg = 3;
    link.pedal().setFault(fault);
    // A minute-long time-out makes the elapsed-time check below catch any wait for a time-out.
    link.client().setTimeout(60000); // the loss must be noticed without waiting for time-outs
    const QString local = link.localDir() + QStringLiteral("/copy.bin");
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(link.client().getFile(PedalLink::onDevice(QStringLiteral("source.bin")), local, nullptr), -1);
    QVERIFY(link.pedal().hasVanished());
    QVERIFY(link.client().isLinkLost());
    LogCapture log;
    stDeviceInfo info;
    // Once the link is lost, whoAmI fails at once with a single "Not connected." status.
    QCOMPARE(link.client().whoAmI(info), -1);
    QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("Not connected.")});
    QVERIFY2(elapsed.elapsed() < 60000, "waited for a time-out");
    // No local copy existed before, and none is left behind after the loss.
    QVERIFY(!QFile::exists(local));
}

QTEST_GUILESS_MAIN(TestAmbermeshTransfer)
#include "tst_ambermeshtransfer.moc"
