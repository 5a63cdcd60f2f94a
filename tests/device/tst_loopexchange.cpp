/*
 * Exercises reading, writing and deleting loops through the device handler singleton against a
 * simulated pedal, and checks the command-line tool against the same simulator. Each test starts
 * from empty pedal folders built in init, lays slots out on disk with makeSlot, and points the
 * handler at the simulator's pty with connectHandler. Results are checked three ways: the pedal's
 * folders byte for byte (snapshot), the handler's internal cache, and the simulator's command,
 * request and open-file counters. Faults set on the simulator drive the failure paths: a vanishing
 * link, a silent link, refused answers and a shrunken memory. cleanup destroys the handler before
 * the pedal so the next test starts with neither.
 */
#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "device/ambermeshclientrequest.h"
#include "device/filereadrequest.h"
#include "device/filewriterequest.h"
#include "device/svirtualportdiscovery.h"
#include "sdemoloops.h"
#include "spedalsimulator.h"
#include "spedalwirewriter.h"
#include "logcapture.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns "<missing>" rather than empty bytes when the file can't be opened, so a missing pedal
// file compared against real audio fails with a readable value; two missing files still compare
// equal.
QByteArray PedalFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or truncates the file; if it can't be opened nothing is written and the caller is not
// told.
void PedalWrite(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}
} // namespace

// Reading and writing loops on the virtual pedal, and the command-line tool's
// backup, restore and pull, over a real pty.
class TestLoopExchange : public QObject
{
    Q_OBJECT
private:
    // Holds the fixture audio, the pedal folders under "pedal/", backups and pulled files; it
    // lives as long as the test object, so the fixture audio is made once for all tests.
    QTemporaryDir m_root;
    // Rebuilt for each test by startPedal; a test resets it to stand for the pedal being
    // unplugged.
    std::unique_ptr<SPedalSimulator> m_pedal;
    // Folder layout and limits for the simulator; init resets it, so a capacity set by one test
    // row doesn't reach the next.
    SPedalConfig m_config;
    QString m_groove; // a short loop in the pedal's format
    QString m_newAudio; // a longer one, written over it
    // Cached in initTestCase because cutOffWriteIsOldOrUnfinished_data counts blocks from it, and
    // data functions run after initTestCase but before init.
    qint64 m_newAudioSize = 0;
    // Standard error of the tool's last run, shown in a failure message when a check on it fails.
    QByteArray m_lastErr;

    bool startPedal();
    void stopPedal();
    bool connectHandler();
    QString slotDir(int slot) const;
    void makeSlot(int slot, const QString& name);
    static QMap<QString, QByteArray> snapshot(const QString& folder);
    // Runs the tool against this pedal's port; returns its exit code, -100 on a 60 s timeout or
    // -101 if it crashed.
    int cli(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writeThenReadRoundTrip();
    void rewritingSlotReplacesCache();
    void unstageableAudioUploadsNothing();
    void failedWriteKeepsSlot_data();
    void failedWriteKeepsSlot();
    void cutOffWriteIsOldOrUnfinished_data();
    void cutOffWriteIsOldOrUnfinished();
    void stoppedWritePutsOldBack();
    void hostileDocuments();
    void readMemories_data();
    void readMemories();
    void settingsDocumentsOnly();
    void deleteSlot();
    void cliBackupWipeRestore();
    void cliListAndInfo();
    void cliPullInterruptedLeavesNoFile();
    void cliRefusesWrongFormat();
};

void TestLoopExchange::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(SGlobals::prepareWorkingFolder());
    m_groove = m_root.filePath(QStringLiteral("groove.wav"));
    // The two fixture files are made from different arguments; the tests rely only on m_newAudio
    // being longer than m_groove.
    QVERIFY(SDemoLoops::writeGroove(m_groove, 0, 240.0, 1));
    m_newAudio = m_root.filePath(QStringLiteral("longer.wav"));
    QVERIFY(SDemoLoops::writeGroove(m_newAudio, 1, 120.0, 2));
    m_newAudioSize = QFileInfo(m_newAudio).size();
}

void TestLoopExchange::init()
{
    // Removes the previous test's internal, external and system folders so every test starts on an
    // empty pedal.
    QDir(m_root.filePath(QStringLiteral("pedal"))).removeRecursively();
    m_config = SPedalConfig();
    m_config.internalDir = m_root.filePath(QStringLiteral("pedal/internal"));
    m_config.externalDir = m_root.filePath(QStringLiteral("pedal/external"));
    m_config.systemDir = m_root.filePath(QStringLiteral("pedal/system"));
    // Only the two memory folders are created; the system folder path is set but left for the
    // simulator.
    QDir().mkpath(m_config.internalDir);
    QDir().mkpath(m_config.externalDir);
    QVERIFY(startPedal());
}

void TestLoopExchange::cleanup()
{
    SDeviceHandler::destroyInstance();
    stopPedal();
}

bool TestLoopExchange::startPedal()
{
    m_pedal = std::make_unique<SPedalSimulator>(m_config);
    QString error;
    // open fills error on failure; a start failure leaves error as it was, so the warning may be
    // empty.
    if (!m_pedal->open(&error) || !m_pedal->start()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void TestLoopExchange::stopPedal()
{
    // Destroying the simulator ends its pty; startPedal later builds a new one over the same
    // folders using m_config.
    m_pedal.reset();
}

bool TestLoopExchange::connectHandler()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    handler->client().setTimeout(TestEnv::pedalTimeoutMs);
    // Discovery offers only this pedal's pty, so detection can't pick up any other port.
    handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {m_pedal->portPath()}));
    stDeviceData record;
    // The detected record is discarded; only whether a device was found matters.
    return handler->detectDevice(false, &record) != nullptr;
}

QString TestLoopExchange::slotDir(int slot) const
{
    // Slot 5 gives internalDir + "/Patch05", the form the other tests expect for slot folders.
    return m_config.internalDir + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot));
}

// A slot made on disk as the pedal keeps it.
void TestLoopExchange::makeSlot(int slot, const QString& name)
{
    // Builds the slot as the handler's own document writers do: audio copied in first, then the
    // patch and phrase documents.
    stDeviceData device;
    device.name = m_config.model;
    stLoop loop;
    loop.name = name;
    loop.loopNumber = quint32(slot);
    loop.rhythmType = QStringLiteral("2-Sticks");
    loop.stopMode = QStringLiteral("FadeOut");
    // Slot n gets 100 + n beats per minute, so slot 7 reads back as 107 in readMemories, even
    // after its patch document is broken.
    loop.beatsPerMinute = 100.0f + float(slot);
    // "patch-N" is the ID that hostileDocuments repeats when it rewrites slot 4's phrase document.
    loop.patchId = QStringLiteral("patch-%1").arg(slot);
    QDir().mkpath(slotDir(slot) + QStringLiteral("/PhraseA"));
    QFile::copy(m_groove, slotDir(slot) + QStringLiteral("/PhraseA/phrase.wav"));
    SLoopDocuments::writePatchDocument(device, loop, slotDir(slot));
    SLoopDocuments::writePhraseDocument(device, loop, slotDir(slot) + QStringLiteral("/PhraseA"));
}

QMap<QString, QByteArray> TestLoopExchange::snapshot(const QString& folder)
{
    // Keys are paths relative to folder, so the same content in different places compares equal;
    // an unreadable file maps to empty bytes.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

int TestLoopExchange::cli(const QStringList& args, QByteArray* out, QByteArray* err)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
                  QStringList {QStringLiteral("--port"), m_pedal->portPath()} + args);
    // On timeout the QProcess is destroyed on return, which kills the still-running tool.
    if (!process.waitForFinished(60000))
        return -100;
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    // -101 stays clear of the tool's own exit codes 0, 1 and 2 that the tests expect.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

void TestLoopExchange::writeThenReadRoundTrip()
{
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    handler->readInternalMemory(memory, nullptr); // creates the cache

    stDeviceData device;
    device.name = m_config.model;
    stLoop loop;
    loop.name = QStringLiteral("Don't Stop");
    loop.artist = QStringLiteral("Ünïcode");
    loop.genre = QStringLiteral("Funk");
    loop.rhythmType = QStringLiteral("7-Cowbell");
    loop.stopMode = QStringLiteral("Finish");
    loop.rating = 3;
    loop.beatsPerMeasure = 3;
    loop.beatsPerMinute = 96.5f;
    loop.loop = true;
    loop.reversed = true;
    loop.filePath = m_groove;
    loop.loopNumber = 5;
    device.loops.append(loop);
    QString staged, remote;
    // The write stages a copy of the audio locally (staged) and reports where it went on the pedal
    // (remote); both are checked below.
    QVERIFY(handler->writeLoop(&device, &staged, &remote, nullptr));
    QCOMPARE(remote, QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch05/PhraseA/phrase.wav"));
    // The staged copy is kept under a "Loop_05" folder, while the pedal's folder is "Patch05".
    QVERIFY(staged.endsWith(QStringLiteral("Loop_05/PhraseA/phrase.wav")));
    // Every change is bracketed by the two device commands.
    QCOMPARE(m_pedal->stats().commands.value(0x1002), 1);
    QCOMPARE(m_pedal->stats().commands.value(0x1001), 1);
    // The audio on the pedal is byte for byte the source file.
    QCOMPARE(PedalFile(slotDir(5) + QStringLiteral("/PhraseA/phrase.wav")), PedalFile(m_groove));

    stDeviceData read;
    QVERIFY(handler->readInternalMemory(read, nullptr));
    QCOMPARE(read.loops.size(), 1);
    const stLoop& back = read.loops.first();
    QCOMPARE(back.loopNumber, 5u);
    QCOMPARE(back.name, loop.name);
    QCOMPARE(back.artist, loop.artist);
    QCOMPARE(back.rhythmType, loop.rhythmType);
    // A loop written with stop mode "Finish" is expected to read back as "StopAtEndOfLoop".
    QCOMPARE(back.stopMode, QStringLiteral("StopAtEndOfLoop"));
    QCOMPARE(back.rating, 3);
    QCOMPARE(back.beatsPerMeasure, quint16(3));
    QCOMPARE(back.beatsPerMinute, 96.5f);
    QVERIFY(back.loop && back.reversed);
    QVERIFY(!back.patchId.isEmpty());
    QCOMPARE(back.originId, back.patchId); // no OriginID written: read back as the ID
    // The groove's length is expected to read back as about 1.0, within 0.01.
    QVERIFY(qAbs(back.length - 1.0f) < 0.01f);
    // The read path has a slash after the internal root while writeLoop's remote path above has
    // none, so each is compared with its own form.
    QCOMPARE(back.filePath, QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("/Patch05/PhraseA/phrase.wav"));
}

void TestLoopExchange::rewritingSlotReplacesCache()
{
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    handler->readInternalMemory(memory, nullptr);
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        stDeviceData device;
        stLoop loop;
        loop.name = name;
        loop.filePath = m_groove;
        loop.loopNumber = 5;
        device.loops.append(loop);
        QString staged, remote;
        // Both writes go to slot 5 over the same cache.
        QVERIFY(handler->writeLoop(&device, &staged, &remote, nullptr));
    }
    // The second write replaces the cache entry for slot 5 instead of adding one beside it.
    QCOMPARE(handler->internalCache()->loops.size(), 1);
    QCOMPARE(handler->internalCache()->loops.first().name, QStringLiteral("Second"));
}

void TestLoopExchange::unstageableAudioUploadsNothing()
{
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    handler->readInternalMemory(memory, nullptr);
    stDeviceData device;
    stLoop loop;
    // A source that doesn't exist can't be staged, so the write must fail before touching the
    // pedal.
    loop.filePath = m_root.filePath(QStringLiteral("missing.wav"));
    loop.loopNumber = 4;
    device.loops.append(loop);
    QString staged, remote;
    QVERIFY(!handler->writeLoop(&device, &staged, &remote, nullptr));
    // No slot folder was made, the cache gained nothing, and the change was never opened on the
    // pedal.
    QVERIFY(!QFileInfo::exists(slotDir(4)));
    QVERIFY(handler->internalCache()->loops.isEmpty());
    QCOMPARE(m_pedal->stats().commands.value(0x1002), 0);
}

void TestLoopExchange::failedWriteKeepsSlot_data()
{
    // Each row names a fault, the slot written, and the write outcome the report must carry; slot
    // 5 holds an old loop and slot 6 is empty.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("outcome");
    QTest::newRow("memory full") << "full" << 5 << int(stWriteReport::E_UNTOUCHED);
    QTest::newRow("audio refused once") << "refuse-once" << 5 << int(stWriteReport::E_RESTORED);
    QTest::newRow("refused, also the old loop") << "refuse-all" << 5 << int(stWriteReport::E_EMPTIED);
    QTest::newRow("empty slot, audio refused") << "refuse-once" << 6 << int(stWriteReport::E_RESTORED);
    QTest::newRow("link dropped") << "vanish" << 5 << int(stWriteReport::E_DAMAGED);
}

// A write that fails part-way never leaves a slot that is neither the old loop
// nor the new one, closes what it opened and ends the change it began.
void TestLoopExchange::failedWriteKeepsSlot()
{
    QFETCH(QString, fault);
    QFETCH(int, slot);
    QFETCH(int, outcome);
    makeSlot(5, QStringLiteral("Old loop"));
    const auto before = snapshot(slotDir(slot));
    if (fault == QLatin1String("full")) {
        // Room for a little more than the old loop, not for the new one.
        stopPedal();
        // Capacity in KiB is the old audio's size plus 64; for example an 800000-byte groove gives
        // 781 + 64 = 845 KiB, which the test expects to be short of the bigger audio.
        m_config.internalCapacityKiB = quint32(QFileInfo(m_groove).size() / 1024 + 64);
        QVERIFY(startPedal());
    }
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    QVERIFY(handler->readInternalMemory(memory, nullptr));

    const QString bigger = m_root.filePath(QStringLiteral("bigger.wav"));
    QVERIFY(SDemoLoops::writeGroove(bigger, 1, 120.0, 2));
    stDeviceData device;
    device.name = m_config.model;
    stLoop loop;
    loop.name = QStringLiteral("New loop");
    loop.filePath = bigger;
    loop.loopNumber = quint32(slot);
    device.loops.append(loop);

    // The pedal takes the first block of the new audio, then refuses.
    auto writes = std::make_shared<int>(0);
    const bool always = fault == QLatin1String("refuse-all");
    if (fault.startsWith(QLatin1String("refuse"))) {
        m_pedal->setAnswerFilter([writes, always](const QByteArray& request, const QByteArray& answer) {
            // The request id is the little-endian value of the first two bytes.
            const quint16 id = quint16(quint8(request.at(0)) | quint8(request.at(1)) << 8);
            // Only requests with id 14 are counted. With refuse-once the second is refused and the
            // third onward pass, so the old loop can be written back; with refuse-all the second
            // and every later one is refused, so putting the old loop back fails too.
            if (id != 14 || (++*writes != 2 && !(always && *writes > 2)))
                return QList<QByteArray> {answer};
            // The refusal carries the request's serial from bytes 6 to 9, little-endian, so it
            // answers that request.
            const quint32 serial = quint32(quint8(request.at(6))) | quint32(quint8(request.at(7))) << 8 |
                                   quint32(quint8(request.at(8))) << 16 | quint32(quint8(request.at(9))) << 24;
            return QList<QByteArray> {SPedalWireWriter(3, serial).string(QStringLiteral("Write error")).message()};
        });
    } else if (fault == QLatin1String("vanish")) {
        SPedalFault vanish;
        vanish.mode = SPedalFault::E_VANISH;
        vanish.arg = 40; // past the old loop read aside, into the new audio
        m_pedal->setFault(vanish);
    }
    stWriteReport report;
    QString staged, remote;
    // Every row must fail the write; the report says how the slot was left.
    QVERIFY(!handler->writeLoop(&device, &staged, &remote, nullptr, &report));
    QCOMPARE(int(report.outcome), outcome);
    QCOMPARE(report.slot, quint32(slot));

    // Only slot 5 was prepared with a loop, so only it has something to keep or restore.
    const bool hadLoop = slot == 5;
    switch (report.outcome) {
    case stWriteReport::E_UNTOUCHED:
    case stWriteReport::E_RESTORED:
        // For slot 6 the snapshot before was empty and the folder must still not exist.
        QCOMPARE(snapshot(slotDir(slot)), before);
        QCOMPARE(QFileInfo::exists(slotDir(slot)), hadLoop);
        break;
    case stWriteReport::E_EMPTIED:
        QVERIFY(!QFileInfo::exists(slotDir(slot)));
        QVERIFY2(report.message.contains(QStringLiteral("Slot 5 of the internal memory is now empty")),
                 qPrintable(report.message));
        break;
    default:
        // Whatever of the slot is left, it is not a loop: its documents went first.
        QVERIFY(!QFileInfo::exists(slotDir(slot) + QStringLiteral("/patch.xml")));
        QVERIFY2(report.message.contains(QStringLiteral("Slot 5 of the internal memory")), qPrintable(report.message));
        break;
    }
    // The cache tells what the slot holds.
    const QList<stLoop>& cached = handler->internalCache()->loops;
    const bool cachedOld = std::any_of(cached.begin(), cached.end(), [&](const stLoop& each) {
        return int(each.loopNumber) == slot && each.name == QStringLiteral("Old loop");
    });
    // Uses the outcomes' order: E_UNTOUCHED and E_RESTORED compare at or below E_RESTORED,
    // E_EMPTIED and E_DAMAGED above it. The old loop stays cached only when there was one and the
    // slot still holds it.
    QCOMPARE(cachedOld, hadLoop && report.outcome <= stWriteReport::E_RESTORED);
    if (report.outcome == stWriteReport::E_DAMAGED)
        return; // the pedal is gone: nothing more can be asked of it
    const SPedalDevice::stStats stats = m_pedal->stats();
    // Every opening device command was matched by a closing one.
    QCOMPARE(stats.commands.value(0x1001), stats.commands.value(0x1002));
    // A write refused for space never opened a change; every other outcome opened exactly one.
    QCOMPARE(stats.commands.value(0x1002), report.outcome == stWriteReport::E_UNTOUCHED ? 0 : 1);
    // Files the handler opened may close after writeLoop returns, so the count is polled for up to
    // 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_pedal->stats().openFiles, 0, 30000);
}

void TestLoopExchange::cutOffWriteIsOldOrUnfinished_data()
{
    // Counted in file blocks from the start of the write: the old loop read
    // aside first, then the new audio, its phrase document, its patch document.
    const auto blocks = [](qint64 bytes, qint64 block) { return int((bytes + block - 1) / block); };
    const qint64 oldAudio = QFileInfo(m_groove).size();
    // The old audio's read blocks plus two more are counted before the new audio begins.
    const int aside = blocks(oldAudio, FileReadRequest::maxBlock) + 2;
    const int audio = blocks(m_newAudioSize, FileWriteRequest::maxBlock);
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("slot");
    const int vanish = int(SPedalFault::E_VANISH);
    QTest::newRow("vanish reading the old loop aside") << vanish << aside / 2 << 5;
    QTest::newRow("vanish before the audio") << vanish << aside << 5;
    QTest::newRow("vanish in the audio") << vanish << aside + audio / 2 << 5;
    QTest::newRow("vanish in the last audio block") << vanish << aside + audio - 1 << 5;
    // Cut-off points step from inside the read-aside, through the audio, to the documents written
    // after it.
    QTest::newRow("vanish after the audio") << vanish << aside + audio << 5;
    QTest::newRow("vanish between the documents") << vanish << aside + audio + 1 << 5;
    // An empty slot has nothing to read aside, so its count starts at the new audio.
    QTest::newRow("vanish, empty slot, in the audio") << vanish << audio / 2 << 6;
    const int drop = int(SPedalFault::E_DROP_AFTER_MESSAGES);
    // The silent-link rows count with a different fault mode and add an offset of 8 to the audio
    // positions used above.
    QTest::newRow("link silent in the audio") << drop << aside + 8 + audio / 2 << 5;
    QTest::newRow("link silent before the patch document") << drop << aside + 8 + audio + 3 << 5;
}

// Wherever a write is cut off, the slot is the old loop or a folder the next
// read names as an unfinished write; never a loop over cut audio.
void TestLoopExchange::cutOffWriteIsOldOrUnfinished()
{
    QFETCH(int, mode);
    QFETCH(int, arg);
    QFETCH(int, slot);
    makeSlot(5, QStringLiteral("Old loop"));
    const auto before = snapshot(slotDir(5));
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    QVERIFY(handler->readInternalMemory(memory, nullptr));

    stDeviceData device;
    device.name = m_config.model;
    stLoop loop;
    loop.name = QStringLiteral("New loop");
    loop.patchId = QStringLiteral("new-patch");
    loop.filePath = m_newAudio;
    loop.loopNumber = quint32(slot);
    device.loops.append(loop);
    SPedalFault fault;
    fault.mode = SPedalFault::E_MODE(mode);
    fault.arg = arg;
    m_pedal->setFault(fault);
    QString staged, remote;
    stWriteReport report;
    const bool written = handler->writeLoop(&device, &staged, &remote, nullptr, &report);
    // Each row's fault must land before the write finishes, otherwise the row tests nothing.
    QVERIFY2(!written, "the fault came too late to cut the write off");

    // The pedal comes back (plugged in again) with whatever its folders hold.
    SDeviceHandler::destroyInstance();
    stopPedal();
    QVERIFY(startPedal());
    QVERIFY(connectHandler());
    stDeviceData reread;
    SDeviceHandler::instance()->readInternalMemory(reread, nullptr);
    // Returns a pointer into reread.loops, valid while reread is not changed.
    const auto loopIn = [&](int number) -> const stLoop* {
        for (const stLoop& each : std::as_const(reread.loops)) {
            if (int(each.loopNumber) == number)
                return &each;
        }
        return nullptr;
    };
    const stLoop* held = loopIn(slot);
    QVERIFY2(!held || held->name != QStringLiteral("New loop"), "a cut write reads as the new loop");
    // A slot that still reads as a loop must be the old one, byte for byte, with nothing reported
    // incomplete.
    if (held) {
        QCOMPARE(held->name, QStringLiteral("Old loop"));
        QCOMPARE(snapshot(slotDir(slot)), before);
        QVERIFY(reread.incomplete.isEmpty());
    } else if (QFileInfo::exists(slotDir(slot))) {
        QCOMPARE(reread.incomplete.size(), 1);
        const stIncompleteSlot& named = reread.incomplete.first();
        QCOMPARE(named.slot, quint32(slot));
        QVERIFY(named.unfinished);
        QVERIFY2(named.reason.startsWith(QStringLiteral("unfinished write")), qPrintable(named.reason));
        // No patch document, or one cut off as soon as it was opened.
        QCOMPARE(QFileInfo(slotDir(slot) + QStringLiteral("/patch.xml")).size(), 0);
        // If the phrase document was written, the ID read from it is the new loop's.
        if (QFileInfo(slotDir(slot) + QStringLiteral("/PhraseA/phrase.xml")).size() > 0)
            QCOMPARE(named.patchId, QStringLiteral("new-patch"));
        // The tool says so too, and fails.
        SDeviceHandler::destroyInstance();
        QByteArray out;
        // Exit code 1 with a line such as "internal/Patch05: unfinished write"; the "Patch0"
        // prefix only fits single-digit slots, which is all these rows use.
        QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("internal")}, &out, &m_lastErr), 1);
        QVERIFY2(m_lastErr.contains("internal/Patch0" + QByteArray::number(slot) + ": unfinished write"),
                 m_lastErr.constData());
    }
}

// A write stopped through its progress callback stops at the next block and
// puts the old loop back; the pedal keeps answering.
void TestLoopExchange::stoppedWritePutsOldBack()
{
    makeSlot(5, QStringLiteral("Old loop"));
    const auto before = snapshot(slotDir(5));
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    QVERIFY(handler->readInternalMemory(memory, nullptr));
    stDeviceData device;
    stLoop loop;
    loop.name = QStringLiteral("New loop");
    loop.filePath = m_newAudio;
    loop.loopNumber = 5;
    device.loops.append(loop);
    // A lambda with no captures can't reach a local, so the count lives in a static, reset for
    // each run.
    static int calls;
    calls = 0;
    // Returns true on calls 1 and 2 and false on call 3, asking the write to stop there.
    const ProgressCallback stopSoon = [](int, const char*) { return ++calls < 3; };
    stWriteReport report;
    QString staged, remote;
    QVERIFY(!handler->writeLoop(&device, &staged, &remote, stopSoon, &report));
    // Exactly three calls: no callback is made after the write is told to stop.
    QCOMPARE(calls, 3);
    QCOMPARE(int(report.outcome), int(stWriteReport::E_RESTORED));
    QCOMPARE(snapshot(slotDir(5)), before);
    QCOMPARE(m_pedal->stats().commands.value(0x1001), m_pedal->stats().commands.value(0x1002));
}

// Documents far larger than a pedal writes are refused from their size, not
// read; values no pedal plays are read as a new loop's and logged with the slot.
void TestLoopExchange::hostileDocuments()
{
    makeSlot(3, QStringLiteral("Huge"));
    QFile patch(slotDir(3) + QStringLiteral("/patch.xml"));
    QVERIFY(patch.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Resize sets the length without writing the bytes.
    QVERIFY(patch.resize(100LL * 1024 * 1024)); // sparse: 100 MiB of nothing
    patch.close();
    makeSlot(4, QStringLiteral("Odd values"));
    // 10000 beats per minute and 0 beats per measure are values the handler must replace with
    // defaults.
    PedalWrite(slotDir(4) + QStringLiteral("/PhraseA/phrase.xml"),
               "<OstinoPhrase><BeatsPerMinute>10000</BeatsPerMinute><BeatsPerMeasure>0</BeatsPerMeasure>"
               "<ID>patch-4</ID></OstinoPhrase>");
    QVERIFY(connectHandler());
    LogCapture log;
    stDeviceData memory;
    QVERIFY(SDeviceHandler::instance()->readInternalMemory(memory, nullptr));
    // Slot 3 is not read as a loop; only slot 4 loads.
    QCOMPARE(memory.loops.size(), 1);
    const stLoop& odd = memory.loops.first();
    QCOMPARE(odd.loopNumber, 4u);
    // The defaults it must fall back to are 120 beats per minute and 4 beats per measure.
    QCOMPARE(odd.beatsPerMinute, 120.0f);
    QCOMPARE(odd.beatsPerMeasure, quint16(4));
    // The warning names the slot, starting "Slot 4 (".
    QVERIFY(log.logged(QStringLiteral("Slot 4 (")));
    // Refused at its size: far fewer bytes read than the document holds.
    const int reads = m_pedal->stats().requestsById.value(quint16(AmbermeshClientRequest::E_FILE_READ));
    QVERIFY2(reads < 100, QByteArray::number(reads).constData());
    QCOMPARE(memory.incomplete.size(), 1);
    // Slot 3 is listed as incomplete but not as an unfinished write, since no write was cut off
    // there.
    QVERIFY(!memory.incomplete.first().unfinished);
}

void TestLoopExchange::readMemories_data()
{
    QTest::addColumn<int>("slots");
    QTest::addColumn<bool>("extras");
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("one") << 1 << false;
    QTest::newRow("one with impostors and broken") << 1 << true;
    QTest::newRow("99") << 99 << false;
}

void TestLoopExchange::readMemories()
{
    QFETCH(int, slots);
    QFETCH(bool, extras);
    // Slots 1 to N, each with the name "Loop number N".
    for (int slot = 1; slot <= slots; ++slot)
        makeSlot(slot, QStringLiteral("Loop number %1").arg(slot));
    if (extras) {
        // Folders that only look like slots are not slots: none may stand in for
        // slot 1 (or any other). A broken document leaves defaults.
        const QString internal = m_config.internalDir + QLatin1Char('/');
        // Each name differs from a slot folder name in case, prefix, spacing, digit count, range
        // or value, and each holds a readable patch named "Impostor".
        for (const QString& name : {QStringLiteral("Backing"), QStringLiteral("XPatch01"), QStringLiteral("..Patch01"),
                                    QStringLiteral("Patch 1"), QStringLiteral("Patch001"), QStringLiteral("Patch1"),
                                    QStringLiteral("Patch201"), QStringLiteral("Patch00"), QStringLiteral("patch01")}) {
            QDir().mkpath(internal + name + QStringLiteral("/PhraseA"));
            PedalWrite(internal + name + QStringLiteral("/patch.xml"),
                       "<OstinoPatch><PatchName>Impostor</PatchName></OstinoPatch>");
            PedalWrite(internal + name + QStringLiteral("/PhraseA/phrase.xml"), "<OstinoPhrase/>");
        }
        // Patch09 has a slot's name but is a link to a folder outside the pattern; the count below
        // shows it is not read as a slot.
        QVERIFY(QFile::link(internal + QStringLiteral("Backing"), internal + QStringLiteral("Patch09")));
        makeSlot(7, QStringLiteral("Broken"));
        PedalWrite(slotDir(7) + QStringLiteral("/patch.xml"), "<OstinoPatch><PatchName>half");
    }
    QVERIFY(connectHandler());
    stDeviceData memory;
    const bool result = SDeviceHandler::instance()->readInternalMemory(memory, nullptr);
    // The read reports failure only when the pedal holds nothing at all.
    QCOMPARE(result, slots > 0 || extras);
    // With extras the only loop beyond slot 1 is the broken slot 7.
    QCOMPARE(int(memory.loops.size()), slots + (extras ? 1 : 0));
    QVERIFY(SDeviceHandler::instance()->internalCache()); // replaced even when empty
    for (const stLoop& loop : std::as_const(memory.loops)) {
        QVERIFY(loop.name != QStringLiteral("Impostor"));
        if (loop.loopNumber == 7 && extras) {
            QCOMPARE(loop.name, QString()); // unparsable patch: defaults
            // 107 is makeSlot's 100 + 7: the phrase document still loads when the patch document
            // doesn't.
            QCOMPARE(loop.beatsPerMinute, 107.0f);
        } else {
            QCOMPARE(loop.name, QStringLiteral("Loop number %1").arg(loop.loopNumber));
            QCOMPARE(loop.rhythmType, QStringLiteral("2-Sticks"));
        }
    }
    // 99 slots come back ordered 1 to 99.
    if (slots == 99) {
        QCOMPARE(memory.loops.first().loopNumber, 1u);
        QCOMPARE(memory.loops.last().loopNumber, 99u);
    }
}

void TestLoopExchange::settingsDocumentsOnly()
{
    makeSlot(3, QStringLiteral("Before"));
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    QVERIFY(handler->readInternalMemory(memory, nullptr));
    stLoop loop = memory.loops.first();
    loop.name = QStringLiteral("After");
    loop.beatsPerMinute = 140.0f;
    QString folder;
    // Writes only the patch document; folder receives the written path.
    QVERIFY(handler->writePatchFile(memory, loop, folder, nullptr));
    QVERIFY(folder.endsWith(QStringLiteral("patch.xml")));
    // folder is an out parameter, cleared before each reuse.
    folder.clear();
    QVERIFY(handler->writePhraseFile(memory, loop, folder, nullptr));
    stDeviceData reread;
    QVERIFY(handler->readInternalMemory(reread, nullptr));
    QCOMPARE(reread.loops.first().name, QStringLiteral("After"));
    QCOMPARE(reread.loops.first().beatsPerMinute, 140.0f);
    // A loop without a slot is not written.
    loop.loopNumber = 0;
    folder.clear();
    QVERIFY(!handler->writePatchFile(memory, loop, folder, nullptr));
}

void TestLoopExchange::deleteSlot()
{
    makeSlot(2, QStringLiteral("Gone soon"));
    QVERIFY(connectHandler());
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData memory;
    QVERIFY(handler->readInternalMemory(memory, nullptr));
    // 0 means the delete succeeded; the path follows writeLoop's remote form, with no slash after
    // the root.
    QCOMPARE(handler->deleteLoop(QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch02"), 2, true), 0);
    // The folder is gone from the pedal and the loop from the cache.
    QVERIFY(!QFileInfo::exists(slotDir(2)));
    QVERIFY(handler->internalCache()->loops.isEmpty());
}

void TestLoopExchange::cliBackupWipeRestore()
{
    for (int slot : {1, 2, 10})
        makeSlot(slot, QStringLiteral("Slot %1").arg(slot));
    // External memory gets a patch document with no audio, so restore must bring back a partial
    // slot as well.
    QDir().mkpath(m_config.externalDir + QStringLiteral("/Patch01/PhraseA"));
    QFile::copy(slotDir(1) + QStringLiteral("/patch.xml"), m_config.externalDir + QStringLiteral("/Patch01/patch.xml"));
    const auto internalBefore = snapshot(m_config.internalDir);
    const auto externalBefore = snapshot(m_config.externalDir);

    const QString backup = m_root.filePath(QStringLiteral("backup"));
    QCOMPARE(cli({QStringLiteral("backup"), backup}), 0);
    QVERIFY(QFileInfo::exists(backup + QStringLiteral("/manifest.json")));
    // A successful backup leaves no ".partial" file beside the backup folder.
    QVERIFY(!QFileInfo::exists(backup + QStringLiteral(".partial")));
    // A second backup into the same folder is refused.
    QCOMPARE(cli({QStringLiteral("backup"), backup}), 1);

    // Wipe the pedal, restore, compare byte for byte.
    stopPedal();
    QVERIFY(QDir(m_config.internalDir).removeRecursively() && QDir().mkpath(m_config.internalDir));
    QVERIFY(QDir(m_config.externalDir).removeRecursively() && QDir().mkpath(m_config.externalDir));
    QVERIFY(startPedal());
    QCOMPARE(cli({QStringLiteral("restore"), backup}), 0);
    // Restore must bring back every file under its old relative path, byte for byte, in both
    // memories.
    QCOMPARE(snapshot(m_config.internalDir), internalBefore);
    QCOMPARE(snapshot(m_config.externalDir), externalBefore);
}

void TestLoopExchange::cliListAndInfo()
{
    makeSlot(4, QStringLiteral("Listed"));
    QByteArray out;
    // The JSON output is an array with one object per loop, holding slot, name and rhythm.
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("internal"), QStringLiteral("--json")}, &out), 0);
    const QJsonArray loops = QJsonDocument::fromJson(out).array();
    QCOMPARE(loops.size(), 1);
    QCOMPARE(loops.at(0)[QStringLiteral("slot")].toInt(), 4);
    QCOMPARE(loops.at(0)[QStringLiteral("name")].toString(), QStringLiteral("Listed"));
    QCOMPARE(loops.at(0)[QStringLiteral("rhythm")].toString(), QStringLiteral("2-Sticks"));
    QCOMPARE(cli({QStringLiteral("info")}, &out), 0);
    // info prints the model name the simulator reports.
    QVERIFY(out.contains("Name: Ostino Alto HD"));
    // An unknown memory name gives exit code 2, apart from the 1 that marks failures.
    QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("sideways")}), 2);
}

void TestLoopExchange::cliPullInterruptedLeavesNoFile()
{
    makeSlot(1, QStringLiteral("Big"));
    // Make the audio span many blocks, then let the pedal vanish after a few.
    QFile audio(slotDir(1) + QStringLiteral("/PhraseA/phrase.wav"));
    QVERIFY(audio.open(QIODevice::Append));
    // 400000 extra bytes make the audio span many read blocks, so the pedal vanishes mid-pull.
    audio.write(QByteArray(400000, '\1'));
    audio.close();
    const QString target = m_root.filePath(QStringLiteral("pulled.wav"));
    SPedalFault vanish;
    vanish.mode = SPedalFault::E_VANISH;
    vanish.arg = 5;
    m_pedal->setFault(vanish);
    QCOMPARE(cli({QStringLiteral("pull"), QStringLiteral("1"), target}), 1);
    QVERIFY(!QFileInfo::exists(target));
    // No file with the target's "pulled" prefix is left in the folder, not even a partly written
    // one.
    QCOMPARE(QDir(m_root.path()).entryList({QStringLiteral("pulled*")}, QDir::Files), QStringList());
}

void TestLoopExchange::cliRefusesWrongFormat()
{
    const QString text = m_root.filePath(QStringLiteral("notes.wav"));
    // A ".wav" name with plain text as content.
    PedalWrite(text, "these are not samples");
    QCOMPARE(cli({QStringLiteral("push"), text, QStringLiteral("3")}), 1);
    // The push is refused before slot 3 is created on the pedal.
    QVERIFY(!QFileInfo::exists(slotDir(3)));
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLoopExchange)
#include "tst_loopexchange.moc"
