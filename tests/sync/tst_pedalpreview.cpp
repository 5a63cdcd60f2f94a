/*
 * Exercises SPedalPreview, which copies a pedal slot's audio into an SLoopPreviewCache folder
 * through the device worker thread and reports the copy with ready(id, path) or failed(id). Each
 * test gets a fresh simulated pedal from PedalFixture, detects it and holds polls, then uses the
 * simulator's faults, delays and request counters to check the behaviour. request returns the
 * cached path at once when a copy exists, or an empty string while a background read runs. Apart
 * from that, the cache tests check how keys are built from an stLoop and how trim removes older
 * copies to stay under a byte bound.
 */
#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "pedalfixture.h"
#include "sync/slooppreviewcache.h"
#include "sync/spedalpreview.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Pedal loops read for listening in the background, without a dialog, into a
// bounded cache: whole copies only, the newest request wins, and the device
// worker's other operations and polls can run between the read's steps.
class TestPedalPreview : public QObject
{
    Q_OBJECT
private:
    // Recreated in init and dropped in cleanup, so every test starts with a fresh simulated pedal.
    std::unique_ptr<PedalFixture> m_pedal;
    QTemporaryDir m_cacheDir;

    // A slot whose audio takes many blocks (frames of stereo 16-bit).
    stLoop makeLoop(int slot, int frames);
    // The simulator's own file for the slot; copies are compared against these bytes.
    QByteArray pedalAudio(int slot) const;
    // Lists hidden names too, so a leftover partial or temporary file would show up.
    QStringList cacheFiles() const;
    // Delays every answer of the simulator by msPerAnswer, to keep a read in progress long enough
    // to interfere with it.
    void slowDown(int msPerAnswer);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void readInBackgroundThenFromCache();
    void newerRequestReplacesOlderRead();
    void failedReadLeavesNothing_data();
    void failedReadLeavesNothing();
    void operationRunsBetweenSteps();
    void cacheKeyFollowsTheSlotsAudio_data();
    void cacheKeyFollowsTheSlotsAudio();
    void cacheIsBounded();
};

// Creates the slot on the simulated pedal, writes its WAV and returns the matching stLoop. On any
// failure an empty stLoop is returned.
stLoop TestPedalPreview::makeLoop(int slot, int frames)
{
    const QString name = QStringLiteral("Loop %1").arg(slot);
    if (!m_pedal->makeSlot(true, slot, name))
        return {};
    // The local file behind the pedal path; slot 3 gives "Patch03/PhraseA/phrase.wav".
    const QString audio = m_pedal->dir(true) + QStringLiteral("/Patch%1/PhraseA/phrase.wav").arg(slot, 2, 10, QLatin1Char('0'));
    if (!writeWav(audio, 2, frames))
        return {};
    stLoop loop;
    loop.name = name;
    loop.loopNumber = quint32(slot);
    loop.patchId = QStringLiteral("patch-%1").arg(name);
    // Length in seconds at 44100 Hz: 60000 frames give about 1.36 s.
    loop.length = float(frames) / 44100.0f;
    // The path as the pedal names it, under its internal root, not the local folder.
    loop.filePath = QStringLiteral("%1Patch%2/PhraseA/phrase.wav")
                        .arg(QLatin1String(SPedalConfig::internalRoot))
                        .arg(slot, 2, 10, QLatin1Char('0'));
    return loop;
}

QByteArray TestPedalPreview::pedalAudio(int slot) const
{
    QFile file(m_pedal->dir(true) + QStringLiteral("/Patch%1/PhraseA/phrase.wav").arg(slot, 2, 10, QLatin1Char('0')));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestPedalPreview::cacheFiles() const
{
    return QDir(m_cacheDir.filePath(QStringLiteral("cache"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestPedalPreview::slowDown(int msPerAnswer)
{
    SPedalFault fault;
    fault.mode = SPedalFault::E_DELAY;
    fault.arg = msPerAnswer;
    m_pedal->sim->setFault(fault);
}

void TestPedalPreview::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_cacheDir.isValid());
    QVERIFY(SGlobals::prepareWorkingFolder());
}

void TestPedalPreview::init()
{
    // The cache folder is removed before each test, so cacheFiles() sees only that test's copies.
    QDir(m_cacheDir.filePath(QStringLiteral("cache"))).removeRecursively();
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false, 64 * 1024);
    QVERIFY(m_pedal->start());
    // The client timeout is set to 10000 here; the failure test lowers it.
    SDeviceHandler::instance()->client().setTimeout(10000);
    stDeviceData record;
    QVERIFY(SDeviceHandler::instance()->detectDevice(false, &record));
    // Polls are held, so the simulator's request count can only move through the test's own reads.
    SDeviceManagerThread::instance()->holdPolls();
}

void TestPedalPreview::cleanup()
{
    // The worker is destroyed before the handler, and both before the simulator, so the next init
    // builds fresh instances.
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
}

void TestPedalPreview::readInBackgroundThenFromCache()
{
    const stLoop loop = makeLoop(3, 60000); // 240 kB: about thirty blocks
    SPedalPreview preview(SDeviceManagerThread::instance(), nullptr,
                          SLoopPreviewCache(m_cacheDir.filePath(QStringLiteral("cache"))));
    QSignalSpy ready(&preview, &SPedalPreview::ready);
    QSignalSpy failed(&preview, &SPedalPreview::failed);

    // Answered at once: the read goes on in the background.
    QVERIFY(preview.request(7, true, loop).isEmpty());
    QVERIFY(preview.isReading());
    QVERIFY(ready.wait(60000));
    QCOMPARE(ready.first().at(0).toInt(), 7);
    const QString path = ready.first().at(1).toString();
    // The copy lands inside the cache folder itself, not in a subfolder.
    QVERIFY(path.startsWith(m_cacheDir.filePath(QStringLiteral("cache")) + QLatin1Char('/')));
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), pedalAudio(3));
    QVERIFY(!preview.isReading());
    // Exactly one file remains, so no temporary file is left beside the copy.
    QCOMPARE(cacheFiles(), QStringList{QFileInfo(path).fileName()});

    // Asked again (even by another preview of the same cache): the copy at once, nothing read.
    const quint64 opensBefore = m_pedal->sim->stats().requests;
    QCOMPARE(preview.request(8, true, loop), path);
    QVERIFY(!preview.isReading());
    SPedalPreview other(SDeviceManagerThread::instance(), nullptr,
                        SLoopPreviewCache(m_cacheDir.filePath(QStringLiteral("cache"))));
    QCOMPARE(other.request(9, true, loop), path);
    // Runs posted events, so a read wrongly queued by either request would have reached the
    // simulator before the count is compared.
    QVERIFY(TestEnv::handlePosted());
    QCOMPARE(m_pedal->sim->stats().requests, opensBefore);
    // Answers from the cache return the path directly and emit no further ready.
    QCOMPARE(ready.size(), 1);
    QVERIFY(failed.isEmpty());
}

void TestPedalPreview::newerRequestReplacesOlderRead()
{
    const stLoop first = makeLoop(4, 80000);
    const stLoop second = makeLoop(5, 3000);
    // 20 ms per answer keeps the first read of 80000 frames going long enough to be overtaken.
    slowDown(20);
    SPedalPreview preview(SDeviceManagerThread::instance(), nullptr,
                          SLoopPreviewCache(m_cacheDir.filePath(QStringLiteral("cache"))));
    QSignalSpy ready(&preview, &SPedalPreview::ready);
    QSignalSpy failed(&preview, &SPedalPreview::failed);
    QVERIFY(preview.request(1, true, first).isEmpty());
    // Let the first read get under way.
    QTRY_VERIFY_WITH_TIMEOUT(m_pedal->sim->stats().requests > 3, 30000);
    QVERIFY(preview.request(2, true, second).isEmpty());
    QVERIFY(ready.wait(60000));
    QCOMPARE(ready.size(), 1);
    // Only the newer request, id 2, is answered.
    QCOMPARE(ready.first().at(0).toInt(), 2);
    QFile copy(ready.first().at(1).toString());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), pedalAudio(5));
    QVERIFY(TestEnv::handlePosted());
    // The replaced read told nobody and left no file, whole or partial.
    QVERIFY(failed.isEmpty());
    QCOMPARE(cacheFiles(), QStringList{QFileInfo(copy.fileName()).fileName()});
    // The replaced read closed its file on the pedal.
    QCOMPARE(m_pedal->sim->stats().openFiles, 0);
}

void TestPedalPreview::failedReadLeavesNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("arg");
    // Each row makes the slot's file fail in a different way: refused, reads returning nothing, or
    // the pedal disappearing after a few answers.
    QTest::newRow("refused") << int(SPedalFault::E_FAIL_PATHS) << 0;
    QTest::newRow("no data") << int(SPedalFault::E_ZERO_READS) << 0;
    QTest::newRow("unplugged half way") << int(SPedalFault::E_VANISH) << 5;
}

void TestPedalPreview::failedReadLeavesNothing()
{
    QFETCH(int, mode);
    QFETCH(int, arg);
    const stLoop loop = makeLoop(6, 60000);
    SPedalFault fault;
    fault.mode = SPedalFault::E_MODE(mode);
    fault.arg = arg;
    // The fault touches only the phrase file, so detection and the other requests still work.
    fault.pattern = QStringLiteral("*phrase.wav");
    m_pedal->sim->setFault(fault);
    // Lowered from the 10000 set in init, so a stalled read gives up well within the wait.
    SDeviceHandler::instance()->client().setTimeout(1000);
    SPedalPreview preview(SDeviceManagerThread::instance(), nullptr,
                          SLoopPreviewCache(m_cacheDir.filePath(QStringLiteral("cache"))));
    QSignalSpy ready(&preview, &SPedalPreview::ready);
    QSignalSpy failed(&preview, &SPedalPreview::failed);
    QVERIFY(preview.request(3, true, loop).isEmpty());
    QVERIFY(failed.wait(60000));
    QCOMPARE(failed.first().at(0).toInt(), 3);
    QVERIFY(ready.isEmpty());
    QVERIFY(!preview.isReading());
    // A failed read leaves no partial file in the cache.
    QCOMPARE(cacheFiles(), QStringList());
}

void TestPedalPreview::operationRunsBetweenSteps()
{
    const stLoop loop = makeLoop(7, 80000);
    // A second slot for the worker's own operation to read.
    QVERIFY(m_pedal->makeSlot(true, 8, QStringLiteral("Other")));
    slowDown(10);
    SDeviceManagerThread* worker = SDeviceManagerThread::instance();
    SPedalPreview preview(worker, nullptr, SLoopPreviewCache(m_cacheDir.filePath(QStringLiteral("cache"))));
    QSignalSpy ready(&preview, &SPedalPreview::ready);
    QVERIFY(preview.request(4, true, loop).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_pedal->sim->stats().requests > 3, 30000);

    // An operation of the worker takes the link between two steps; the read starts over after it.
    const QString target = m_cacheDir.filePath(QStringLiteral("other.wav"));
    stFileTransfer transfer{QStringLiteral("%1Patch08/PhraseA/phrase.wav").arg(QLatin1String(SPedalConfig::internalRoot)),
                            target};
    QSignalSpy finished(worker, qOverload<int>(&SDeviceManagerThread::operationFinished));
    // The transfer is a local that outlives the event, because the test waits for
    // operationFinished before leaving the scope.
    QCoreApplication::postEvent(worker, new SEvent(SEvent::E_READ_LOOP, &transfer));
    QVERIFY(finished.wait(60000));
    // Result code 0 is the success the test expects.
    QCOMPARE(finished.first().at(0).toInt(), 0);
    // More than a bare 44-byte WAV header, so real audio was copied.
    QVERIFY(QFileInfo(target).size() > 44);

    QVERIFY(ready.wait(60000));
    QFile copy(ready.first().at(1).toString());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Restarted after the operation, the read still delivers the slot's exact bytes.
    QCOMPARE(copy.readAll(), pedalAudio(7));
    QCOMPARE(m_pedal->sim->stats().openFiles, 0);
}

void TestPedalPreview::cacheKeyFollowsTheSlotsAudio_data()
{
    QTest::addColumn<QString>("field");
    // Each row changes one field of the loop, or the memory flag, and the key must change with it.
    QTest::newRow("memory") << "memory";
    QTest::newRow("slot") << "slot";
    QTest::newRow("patch id") << "patch";
    QTest::newRow("phrase id") << "phrase";
    QTest::newRow("audio version") << "version";
    QTest::newRow("length") << "length";
    QTest::newRow("path") << "path";
}

void TestPedalPreview::cacheKeyFollowsTheSlotsAudio()
{
    QFETCH(QString, field);
    stLoop loop;
    loop.filePath = QStringLiteral("/mnt/nandfs/loops/Patch03/PhraseA/phrase.wav");
    loop.loopNumber = 3;
    loop.patchId = QStringLiteral("p");
    loop.phraseId = QStringLiteral("q");
    loop.audioVersion = 2;
    loop.length = 4.5f;
    stLoop changed = loop;
    bool internal = true;
    if (field == "memory")
        internal = false;
    else if (field == "slot")
        changed.loopNumber = 4;
    else if (field == "patch")
        changed.patchId = QStringLiteral("p2");
    else if (field == "phrase")
        changed.phraseId = QStringLiteral("q2");
    else if (field == "version")
        changed.audioVersion = 3;
    else if (field == "length")
        changed.length = 4.6f;
    else
        changed.filePath = QStringLiteral("/mnt/../../etc/Patch03/PhraseA/phrase.wav");
    SLoopPreviewCache cache(m_cacheDir.filePath(QStringLiteral("cache")));
    const QString a = cache.pathFor(SLoopPreviewCache::keyFor(true, loop));
    const QString b = cache.pathFor(SLoopPreviewCache::keyFor(internal, changed));
    QVERIFY(a != b);
    // Whatever the pedal names, the copy's name is the cache's own.
    for (const QString& path : {a, b})
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_cacheDir.filePath(QStringLiteral("cache"))).absoluteFilePath());
    // The same loop always maps to the same path.
    QCOMPARE(cache.pathFor(SLoopPreviewCache::keyFor(true, loop)), a);
}

void TestPedalPreview::cacheIsBounded()
{
    const QString folder = m_cacheDir.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(folder));
    // A bound of 2500 bytes: two 1000-byte copies fit, and a third does not.
    SLoopPreviewCache cache(folder, 2500);
    // Writes a 1000-byte copy under the path the cache gives the key.
    const auto add = [&](const QString& key) {
        QFile file(cache.pathFor(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(1000, 'x')) == 1000);
    };
    add(QStringLiteral("a"));
    QVERIFY(!cache.find(QStringLiteral("a")).isEmpty());
    add(QStringLiteral("b"));
    QVERIFY(!cache.find(QStringLiteral("b")).isEmpty());
    // A read in progress writes beside the copies under another name: never counted, never removed.
    QFile partial(folder + QStringLiteral("/x.wav.ABCDEF"));
    // 5000 bytes under a name that is not a key path; alone it is far over the bound.
    QVERIFY(partial.open(QIODevice::WriteOnly) && partial.write(QByteArray(5000, 'y')) == 5000);
    partial.close();
    // find marks a as used, so b is now the least recently used copy.
    QVERIFY(!cache.find(QStringLiteral("a")).isEmpty()); // a is now the more recent
    add(QStringLiteral("c"));
    // a, b and c total 3000 bytes, which is over 2500, so the least recently used copy, b, goes
    // and 2000 bytes remain.
    cache.trim(cache.pathFor(QStringLiteral("c")));
    QVERIFY(!cache.find(QStringLiteral("a")).isEmpty());
    QVERIFY(cache.find(QStringLiteral("b")).isEmpty());
    QVERIFY(!cache.find(QStringLiteral("c")).isEmpty());
    QVERIFY(partial.exists());
    // The copy just made stays even when it alone is over the bound.
    cache.setMaxBytes(10);
    // With a 10-byte bound, every copy except c, the one named to trim, is removed.
    cache.trim(cache.pathFor(QStringLiteral("c")));
    QVERIFY(cache.find(QStringLiteral("a")).isEmpty());
    QVERIFY(!cache.find(QStringLiteral("c")).isEmpty());
}

QTEST_GUILESS_MAIN(TestPedalPreview)
#include "tst_pedalpreview.moc"
