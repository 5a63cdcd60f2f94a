/*
 * Tests the waveform pane SWaveformView: which loop it shows, its name and time labels, its
 * transport, seek and volume controls, and its notices for loops it cannot play. Most cases drive
 * it through FakePlayer, which changes state and emits the player signals at once, so every check
 * can follow straight after the call. The pedal cases start a virtual pedal with a preview cache
 * through startPedal, and cleanup tears that down after each of them. The last cases use the
 * program's SMediaPlayer, either on the real sound output or on PulledOutput, which the test
 * drains by hand. One database is opened in initTestCase and kept for the whole run.
 */
#include "audiofixtures.h"
#include "core/sglobals.h"
#include "library/sdatabasemanager.h"
#include "library/sloopnames.h"
#include "testenv.h"
#include "audio/saudiooutput.h"
#include "views/smediaplayer.h"
#include "views/splayer.h"
#include "views/swaveform.h"
#include "views/swaveformseekbarwidget.h"
#include "views/swaveformview.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "pedalfixture.h"
#include "sync/spedalpreview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace AudioFixtures;

// A player that does what it is told at once and reports it like Qt's does.
class FakePlayer : public SPlayer
{
    Q_OBJECT
public:
    using SPlayer::SPlayer;
    // Public so the cases can read what the view asked for and set state behind its back.
    QUrl m_source;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    SPlayback::PlaybackState m_state = SPlayback::StoppedState;
    SPlayback::MediaStatus m_status = SPlayback::NoMedia;
    float m_volume = 1.0f;
    bool m_muted = false;
    bool m_output = true;
    // Counts setSource calls, so a case can show that a refresh of the same loop did not reload
    // it.
    int m_sourceCalls = 0;
    int m_playCalls = 0;
    // Every position the view asked for, in order; setPosition calls made by the cases land here
    // too.
    QList<qint64> m_seeks;

    // Any source, whatever its file, loads at once with a duration of 4000 ms; the duration is
    // emitted before the LoadedMedia status.
    void setSource(const QUrl& source) override
    {
        ++m_sourceCalls;
        m_source = source;
        // Switching to a new source always stops playback, the way libraryLoopIsShownAndPlayed
        // expects when a second loop replaces a playing one.
        setState(SPlayback::StoppedState);
        m_position = 0;
        m_duration = source.isEmpty() ? 0 : 4000;
        Q_EMIT durationChanged(m_duration);
        setStatus(source.isEmpty() ? SPlayback::NoMedia : SPlayback::LoadedMedia);
    }
    QUrl source() const override { return m_source; }
    void play() override
    {
        // Counted so noAudioOutputToldOnce can show that the view never asked to play.
        ++m_playCalls;
        setState(SPlayback::PlayingState);
    }
    void pause() override { setState(SPlayback::PausedState); }
    void stop() override { setState(SPlayback::StoppedState); }
    // The position is stored and reported at once, with no clamping to the duration.
    void setPosition(qint64 ms) override
    {
        m_seeks << ms;
        m_position = ms;
        Q_EMIT positionChanged(ms);
    }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    SPlayback::PlaybackState playbackState() const override { return m_state; }
    SPlayback::MediaStatus mediaStatus() const override { return m_status; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override
    {
        m_volume = volume;
        Q_EMIT volumeChanged(volume);
    }
    bool isMuted() const override { return m_muted; }
    void setMuted(bool muted) override
    {
        m_muted = muted;
        Q_EMIT mutedChanged(muted);
    }
    bool hasAudioOutput() const override { return m_output; }

    // Emits only on a real change, so stopping an already stopped player sends no signal.
    void setState(SPlayback::PlaybackState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT playbackStateChanged(state);
    }
    void setStatus(SPlayback::MediaStatus status)
    {
        // Unlike the state, the status is emitted even when it is the same, so each setSource
        // reports again.
        m_status = status;
        Q_EMIT mediaStatusChanged(status);
    }
};

class TestWaveformView : public QObject
{
    Q_OBJECT
private:
    // Lives for the whole run, so loopFile writes each named file once and later cases reuse it.
    QTemporaryDir m_files;
    SDatabaseManager m_db;
    // Texts the views passed to their notifier; init clears it before each case.
    QStringList m_messages;
    // The virtual pedal of the pedal-loop tests, and their preview cache.
    std::unique_ptr<PedalFixture> m_pedal;
    std::unique_ptr<QTemporaryDir> m_cacheDir;

    QString loopFile(const QString& name, int seconds = 1);
    static stDeviceData record(const QString& path, const QString& name, quint32 number, int rowId,
                               float length = 4.0f, const QString& tempPath = QString(), bool internal = true);
    int insertDeviceRow(const QString& devicePath);
    std::unique_ptr<SWaveformView> makeView(FakePlayer** player);
    // Starts the virtual pedal (answers delayed by delayMs) and hands view a preview over it.
    bool startPedal(SWaveformView* view, int delayMs = 0);
    // An internal slot on the pedal with audio of frames stereo frames, as its row reports it.
    stDeviceData pedalSlot(int slot, int frames, int rowId);
    QByteArray pedalAudio(int slot) const;
    QStringList cacheFiles() const;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void libraryLoopIsShownAndPlayed();
    void nameLabel_data();
    void nameLabel();
    void emptySlotAndNoSelection();
    void zeroLengthToldOncePerRow();
    void unreadableFileCannotBePlayed_data();
    void unreadableFileCannotBePlayed();
    void cleanup();
    void pedalSlotReadWithoutDialogThenFromCache();
    void newerPedalClickSupersedesOlder();
    void failedPedalReadLeavesNothing_data();
    void failedPedalReadLeavesNothing();
    void playPauseStop();
    void noAudioOutputToldOnce();
    void seekPressDragRelease();
    void volumeAndMute();
    void timeLabels_data();
    void timeLabels();
    void transportButtonsAskForNeighbours();
    void realPlayerPlaysShortFile();
    void everyFormatPlaysThroughOwnAudioLayer();
    void heldPlayerTakesOverAtRelease();
};

// Working folder, database and loops table are set up once for every case.
void TestWaveformView::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    QVERIFY(SGlobals::prepareWorkingFolder());
    QVERIFY(m_db.openDatabase());
    SDatabaseManager::setInstance(&m_db);
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
}

void TestWaveformView::init()
{
    m_messages.clear();
    // The no-output notice is told once per run, so it is reset here to let each case see it
    // again.
    SWaveformView::resetAudioOutputNotice();
}

void TestWaveformView::cleanup()
{
    // Only the cases that started a pedal have anything to destroy.
    if (!m_pedal)
        return;
    // The device thread and handler are destroyed before the fixture they talk to, then the cache
    // folder goes.
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
    m_cacheDir.reset();
}

bool TestWaveformView::startPedal(SWaveformView* view, int delayMs)
{
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false, 64 * 1024);
    m_cacheDir = std::make_unique<QTemporaryDir>();
    if (!m_pedal->start() || !m_cacheDir->isValid())
        return false;
    // The pedal client gets a 10000 ms timeout.
    SDeviceHandler::instance()->client().setTimeout(10000);
    stDeviceData found;
    if (!SDeviceHandler::instance()->detectDevice(false, &found))
        return false;
    SDeviceManagerThread::instance()->holdPolls();
    // With no delay asked for, the pedal answers without a fault.
    if (delayMs > 0) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_DELAY;
        fault.arg = delayMs;
        m_pedal->sim->setFault(fault);
    }
    // The preview's cache lives in the "cache" subfolder of m_cacheDir, the folder that cacheFiles
    // lists.
    view->setPedalPreview(new SPedalPreview(SDeviceManagerThread::instance(), view,
                                            SLoopPreviewCache(m_cacheDir->filePath(QStringLiteral("cache")))));
    return true;
}

stDeviceData TestWaveformView::pedalSlot(int slot, int frames, int rowId)
{
    const QString name = QStringLiteral("Loop %1").arg(slot);
    // Slots are two-digit, zero-padded, so slot 3 uses folder Patch03 and device path internalRoot
    // + "Patch03/PhraseA/phrase.wav".
    const QString folder = m_pedal->dir(true) + QStringLiteral("/Patch%1").arg(slot, 2, 10, QLatin1Char('0'));
    const QString devicePath = QStringLiteral("%1Patch%2/PhraseA/phrase.wav")
                                   .arg(QLatin1String(SPedalConfig::internalRoot))
                                   .arg(slot, 2, 10, QLatin1Char('0'));
    // If the slot or its audio cannot be made, an stDeviceData with no loops comes back.
    if (!m_pedal->makeSlot(true, slot, name) || !writeWav(folder + QStringLiteral("/PhraseA/phrase.wav"), 2, frames))
        return {};
    // The length is frames at 44100 Hz: 40000 frames give about 0.907 s.
    stDeviceData data = record(devicePath, name, quint32(slot), rowId, float(frames) / 44100.0f);
    // Each slot gets its own patch id from its name, such as "patch-Loop 3".
    data.loops[0].patchId = QStringLiteral("patch-%1").arg(name);
    return data;
}

QByteArray TestWaveformView::pedalAudio(int slot) const
{
    QFile file(m_pedal->dir(true) + QStringLiteral("/Patch%1/PhraseA/phrase.wav").arg(slot, 2, 10, QLatin1Char('0')));
    // Empty when the file cannot be opened, so a comparison against it then fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestWaveformView::cacheFiles() const
{
    return QDir(m_cacheDir->filePath(QStringLiteral("cache"))).entryList(QDir::Files | QDir::Hidden);
}

void TestWaveformView::cleanupTestCase()
{
    SDatabaseManager::setInstance(nullptr);
    m_db.closeDatabase();
}

QString TestWaveformView::loopFile(const QString& name, int seconds)
{
    const QString path = m_files.filePath(name);
    // A file is written only if the name is new, so later calls keep its first length:
    // loopFile("verse.wav") after loopFile("verse.wav", 2) still returns the 2-second file.
    if (!QFile::exists(path))
        writeFile(path, wavBytes({tone(8000 * seconds, 220.0, 8000, 0.6)}, 8000, Encoding::Int16));
    return path;
}

stDeviceData TestWaveformView::record(const QString& path, const QString& name, quint32 number, int rowId,
                                      float length, const QString& tempPath, bool internal)
{
    // One loop per record; a second loop is added by hand where a case needs more than one.
    stDeviceData data;
    data.isInternal = internal;
    stLoop loop;
    loop.filePath = path;
    loop.name = name;
    loop.loopNumber = number;
    loop.rowId = rowId;
    loop.length = length;
    loop.tempPath = tempPath;
    data.loops << loop;
    return data;
}

int TestWaveformView::insertDeviceRow(const QString& devicePath)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, filepath, deviceid, storagepath, Length) "
                                 "VALUES ('true', 'false', 'Groove', ?, 'pedal', 'internal', '00:01.000')"));
    query.addBindValue(devicePath);
    if (!query.exec())
        return -1;
    return query.lastInsertId().toInt();
}

std::unique_ptr<SWaveformView> TestWaveformView::makeView(FakePlayer** player)
{
    *player = new FakePlayer;
    // The player pointer is handed back so the case can drive the view's player directly.
    auto view = std::make_unique<SWaveformView>(nullptr, *player);
    // Messages are collected instead of shown, so no case ever waits on a dialog.
    view->setNotifier([this](QWidget*, const QString& text) { m_messages << text; });
    view->initializeUIComponents();
    // A fixed width gives the seek tests a slider of known size.
    view->resize(900, 100);
    return view;
}

void TestWaveformView::libraryLoopIsShownAndPlayed()
{
    FakePlayer* player;
    auto view = makeView(&player);
    // With no source yet, the pane and its play button are disabled.
    QVERIFY(!view->isEnabled());
    QVERIFY(!view->playButton()->isEnabled());

    const QString path = loopFile("intro.wav");
    stDeviceData data = record(path, "Intro", 0, 1);
    view->setCurrentSource(&data, false);
    const int sourceCalls = player->m_sourceCalls;
    QVERIFY(view->isEnabled());
    QCOMPARE(player->m_source, QUrl::fromLocalFile(path));
    QVERIFY(view->playButton()->isEnabled());
    // 0:04.00 comes from FakePlayer's fixed 4000 ms, not from the one-second file.
    QCOMPARE(view->totalTimeLabel()->text(), QStringLiteral("0:04.00"));
    SWaveform* waveform = view->seekbar()->waveform();
    QCOMPARE(waveform->source(), path);
    // The outline is read in the background, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(waveform->isReady(), 30000);
    // 8000 frames, the one-second intro at 8000 Hz.
    QCOMPARE(waveform->peaks()->frames, qint64(8000));
    QVERIFY(m_messages.isEmpty());

    // The same loop again (as a refresh reports it) changes nothing, with either separator.
    data.loops[0].filePath = QString(path).replace('/', '\\');
    view->setCurrentSource(&data, false);
    QCOMPARE(player->m_sourceCalls, sourceCalls);
    QVERIFY(waveform->isReady());

    // A second loop replaces the first and stops it.
    view->playPause();
    QCOMPARE(player->m_state, SPlayback::PlayingState);
    stDeviceData other = record(loopFile("verse.wav", 2), "Verse", 0, 2);
    view->setCurrentSource(&other, false);
    // Replacing the loop stops it, as FakePlayer's setSource does.
    QCOMPARE(player->m_state, SPlayback::StoppedState);
    QCOMPARE(player->m_source, QUrl::fromLocalFile(loopFile("verse.wav")));
    // 16000 frames, the two-second verse.
    QTRY_VERIFY_WITH_TIMEOUT(waveform->isReady() && waveform->peaks()->frames == 16000, 30000);

    // Selecting the first again is instant: its outline is kept for the session.
    view->setCurrentSource(&data, false);
    // Ready with no wait: the first loop's outline was kept from before.
    QVERIFY(waveform->isReady());
    QCOMPARE(waveform->peaks()->frames, qint64(8000));
}

void TestWaveformView::nameLabel_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    // Slot numbers are padded to two digits and a zero slot adds no prefix.
    QTest::newRow("seven") << 7 << "07 Intro";
    QTest::newRow("twelve") << 12 << "12 Intro";
    QTest::newRow("no slot") << 0 << "Intro";
}

void TestWaveformView::nameLabel()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", quint32(number), 3);
    view->setCurrentSource(&data, false);
    QCOMPARE(view->nameLabel()->text(), text);
    // Renamed, the same loop keeps its audio and shows its new name.
    const int loads = player->m_sourceCalls;
    stDeviceData renamed = record(loopFile("intro.wav"), "Verse", quint32(number), 3);
    view->setCurrentSource(&renamed, false);
    // Same path and row, so only the label changes and the player is not loaded again.
    QCOMPARE(view->nameLabel()->text(), QString(text).replace(QStringLiteral("Intro"), QStringLiteral("Verse")));
    QCOMPARE(player->m_sourceCalls, loads);
}

void TestWaveformView::emptySlotAndNoSelection()
{
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 1, 4);
    view->setCurrentSource(&data, false);
    QVERIFY(view->isEnabled());

    // An empty path with zero length is an empty slot: the pane is disabled and cleared, with no
    // message.
    stDeviceData empty = record(QString(), QString(), 2, 5, 0.0f);
    view->setCurrentSource(&empty, false);
    QVERIFY(!view->isEnabled());
    QVERIFY(player->m_source.isEmpty());
    QVERIFY(view->nameLabel()->text().isEmpty());
    QVERIFY(view->seekbar()->waveform()->source().isEmpty());
    QVERIFY(m_messages.isEmpty());

    view->setCurrentSource(&data, false);
    stDeviceData two = data;
    // Two loops at once, a multi-selection, disable the pane and show no row.
    two.loops << two.loops.first();
    view->setCurrentSource(&two, false);
    QVERIFY(!view->isEnabled());
    QCOMPARE(view->shownRowId(), 0);
    view->setCurrentSource(nullptr, false);
    QVERIFY(!view->isEnabled());

    // A missing file is the content view's to report: the pane just shows nothing.
    stDeviceData missing = record(m_files.filePath("gone.wav"), "Gone", 3, 16);
    view->setCurrentSource(&missing, false);
    // The missing file is found out asynchronously, so the check waits; the pane then stays empty
    // without a message.
    QTRY_VERIFY_WITH_TIMEOUT(!view->isEnabled(), 30000);
    QVERIFY(player->m_source.isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void TestWaveformView::zeroLengthToldOncePerRow()
{
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData zero = record(loopFile("intro.wav"), "Intro", 1, 6, 0.0f);
    // The same zero-length row twice gives one message.
    view->setCurrentSource(&zero, false);
    view->setCurrentSource(&zero, false);
    QCOMPARE(m_messages, QStringList{"Cannot play selected loop."});
    QVERIFY(!view->isEnabled());
    QVERIFY(player->m_source.isEmpty());

    stDeviceData good = record(loopFile("intro.wav"), "Intro", 2, 7);
    // Another row in between lets the zero-length row be told again, making two messages.
    view->setCurrentSource(&good, false);
    view->setCurrentSource(&zero, false);
    QCOMPARE(m_messages.size(), 2);
}

void TestWaveformView::unreadableFileCannotBePlayed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = wavBytes({tone(8000, 440.0, 8000, 0.5), tone(8000, 440.0, 8000, 0.5)}, 8000,
                                     Encoding::Int16);
    // A third of a valid file, so the data stops mid-stream.
    QTest::newRow("truncated wav") << "truncated.wav" << good.left(good.size() / 3);
    QTest::newRow("text named .wav") << "readme.wav" << QByteArray("just text\n");
    // A valid header with no frames at all.
    QTest::newRow("no frames") << "empty.wav" << wavBytes(Channels(1), 8000, Encoding::Int16);
    // The extra arguments give a header that does not match the ten frames it carries.
    QTest::newRow("lying header") << "lying.wav"
                                  << wavBytes({tone(10, 440.0, 8000, 0.5)}, 8000, Encoding::Int16, false,
                                              1000000000LL);
}

void TestWaveformView::unreadableFileCannotBePlayed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = m_files.filePath(name);
    QVERIFY(writeFile(path, bytes));
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(path, "Broken", 3, 8);
    view->setCurrentSource(&data, false);
    // The file is found unreadable in the background, so the message is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{"Cannot play selected loop."}, 30000);
    QVERIFY(!view->isEnabled());
    QVERIFY(player->m_source.isEmpty());
    QVERIFY(!view->seekbar()->waveform()->isReady());
    // The refresh that reports the row again does not repeat the message.
    view->setCurrentSource(&data, false);
    // The outline is read on the pool or answered through a queued call: both are done here.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QVERIFY(TestEnv::handlePosted());
    QCOMPARE(m_messages.size(), 1);
}

void TestWaveformView::pedalSlotReadWithoutDialogThenFromCache()
{
    FakePlayer* player;
    auto view = makeView(&player);
    view->show();
    // Each pedal answer is delayed by 5 ms, so the read takes long enough for the busy state to be
    // seen.
    QVERIFY(startPedal(view.get(), 5));
    // reloadRequested must stay silent on a successful read.
    QSignalSpy reload(view.get(), &SWaveformView::reloadRequested);
    stDeviceData library = record(loopFile("intro.wav"), "Intro", 0, 60);
    view->setCurrentSource(&library, false);
    QTRY_VERIFY_WITH_TIMEOUT(view->seekbar()->waveform()->isReady(), 30000);

    // The click is answered at once: no dialog, the old waveform gone, a busy mark.
    stDeviceData slot = pedalSlot(3, 40000, 61);
    // Unlike every other call here, true marks this source as a pedal slot to be read through the
    // preview.
    view->setCurrentSource(&slot, true);
    // No modal dialog opens while reading.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(view->busyMark()->isVisible());
    // While reading, the old loop is fully cleared: no player source, no outline, play disabled,
    // yet the new name is already shown.
    QVERIFY(player->m_source.isEmpty());
    QVERIFY(view->seekbar()->waveform()->source().isEmpty());
    QVERIFY(!view->playButton()->isEnabled());
    QCOMPARE(view->nameLabel()->text(), QStringLiteral("03 Loop 3"));

    // The read finishes in the background; the player source then points at the local copy.
    QTRY_VERIFY_WITH_TIMEOUT(!player->m_source.isEmpty(), 60000);
    const QString copy = player->m_source.toLocalFile();
    QVERIFY(!view->busyMark()->isVisible());
    QCOMPARE(view->nameLabel()->text(), QStringLiteral("03 Loop 3"));
    QCOMPARE(view->seekbar()->waveform()->source(), copy);
    QVERIFY(view->playButton()->isEnabled());
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The copy holds exactly the pedal's bytes, and it sits in the preview cache folder.
    QCOMPARE(file.readAll(), pedalAudio(3));
    QVERIFY(copy.startsWith(m_cacheDir->path()));

    // Back to it after another loop: served from the cache, nothing read.
    const quint64 requests = m_pedal->sim->stats().requests;
    view->setCurrentSource(&library, false);
    // Loaded at once from the cache, with no busy mark.
    view->setCurrentSource(&slot, true);
    QCOMPARE(player->m_source, QUrl::fromLocalFile(copy));
    QVERIFY(!view->busyMark()->isVisible());
    QCOMPARE(view->nameLabel()->text(), QStringLiteral("03 Loop 3"));
    QVERIFY(TestEnv::handlePosted());
    QCOMPARE(m_pedal->sim->stats().requests, requests);
    QCOMPARE(reload.count(), 0);
    QVERIFY(m_messages.isEmpty());
}

void TestWaveformView::newerPedalClickSupersedesOlder()
{
    FakePlayer* player;
    auto view = makeView(&player);
    view->show();
    // 20 ms per answer and a large first slot make the first read slow enough to be overtaken.
    QVERIFY(startPedal(view.get(), 20));
    QStringList sources;
    // Records the source at every status change, so any loop the player was given shows up here.
    connect(player, &FakePlayer::mediaStatusChanged, this, [&] { sources << player->m_source.toLocalFile(); });
    stDeviceData first = pedalSlot(4, 100000, 70);
    stDeviceData second = pedalSlot(5, 2000, 71);
    view->setCurrentSource(&first, true);
    // More than three requests mean the first read is under way when the second click comes.
    QTRY_VERIFY_WITH_TIMEOUT(m_pedal->sim->stats().requests > 3, 30000);
    // The window stayed usable: a second click while the first is read.
    view->setCurrentSource(&second, true);
    // The label and busy mark switch to the second slot at once.
    QCOMPARE(view->nameLabel()->text(), QStringLiteral("05 Loop 5"));
    QVERIFY(view->busyMark()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!player->m_source.isEmpty(), 60000);
    QCOMPARE(view->nameLabel()->text(), QStringLiteral("05 Loop 5"));
    QFile file(player->m_source.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pedalAudio(5));
    QVERIFY(TestEnv::handlePosted());
    // The first loop's audio was never shown, nor kept half read.
    sources.removeAll(QString());
    QCOMPARE(sources, QStringList{file.fileName()});
    // Only the second loop's copy is in the cache, and the pedal has no file left open.
    QCOMPARE(cacheFiles(), QStringList{QFileInfo(file.fileName()).fileName()});
    QCOMPARE(m_pedal->sim->stats().openFiles, 0);
}

void TestWaveformView::failedPedalReadLeavesNothing_data()
{
    QTest::addColumn<int>("mode");
    // Two ways to fail: the pedal refuses the path, or answers with no data.
    QTest::newRow("refused") << int(SPedalFault::E_FAIL_PATHS);
    QTest::newRow("no data") << int(SPedalFault::E_ZERO_READS);
}

void TestWaveformView::failedPedalReadLeavesNothing()
{
    QFETCH(int, mode);
    FakePlayer* player;
    auto view = makeView(&player);
    QVERIFY(startPedal(view.get()));
    stDeviceData playing = record(loopFile("intro.wav"), "Intro", 0, 50);
    view->setCurrentSource(&playing, false);
    view->playPause();
    QSignalSpy reload(view.get(), &SWaveformView::reloadRequested);
    stDeviceData slot = pedalSlot(11, 20000, 51);
    SPedalFault fault;
    fault.mode = SPedalFault::E_MODE(mode);
    // The fault applies to every path ending in phrase.wav, so the slot's audio read fails.
    fault.pattern = QStringLiteral("*phrase.wav");
    m_pedal->sim->setFault(fault);
    view->setCurrentSource(&slot, true);
    // The playing library loop is stopped as soon as the pedal slot is clicked, before the read
    // ends.
    QCOMPARE(player->m_state, SPlayback::StoppedState);
    // A failed read asks for a reload instead of telling the user; no message, nothing cached and
    // the pane disabled.
    QVERIFY(reload.wait(60000));
    QVERIFY(player->m_source.isEmpty());
    QVERIFY(!view->isEnabled());
    QVERIFY(!view->busyMark()->isVisible());
    QCOMPARE(cacheFiles(), QStringList());
    QVERIFY(m_messages.isEmpty());
}

void TestWaveformView::playPauseStop()
{
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 10);
    view->setCurrentSource(&data, false);
    QPushButton* play = view->playButton();
    QVERIFY(play->isEnabled() && !play->isChecked());
    // The tooltip tracks the checked state: Play while stopped or paused, Pause while playing.
    QCOMPARE(play->toolTip(), QStringLiteral("Play"));

    play->click();
    QCOMPARE(player->m_state, SPlayback::PlayingState);
    QVERIFY(play->isChecked());
    QCOMPARE(play->toolTip(), QStringLiteral("Pause"));

    play->click();
    QCOMPARE(player->m_state, SPlayback::PausedState);
    QVERIFY(!play->isChecked());
    QCOMPARE(play->toolTip(), QStringLiteral("Play"));

    // Play at the end starts again from the beginning.
    player->setPosition(player->m_duration);
    play->click();
    QCOMPARE(player->m_seeks.last(), qint64(0));
    QCOMPARE(player->m_state, SPlayback::PlayingState);

    // Stopping (the end of the loop) rewinds and offers Play again.
    player->setPosition(2500);
    // The stop may come from the loop ending mid-way, at 2500 ms here; the view still rewinds to
    // 0.
    player->stop();
    QCOMPARE(player->m_position, qint64(0));
    QVERIFY(!play->isChecked());
    QVERIFY(play->isEnabled() && view->nextButton()->isEnabled() && view->previousButton()->isEnabled());

    // Media the player cannot play disables the transport.
    player->setStatus(SPlayback::InvalidMedia);
    QVERIFY(!play->isEnabled() && !view->nextButton()->isEnabled());
    player->setStatus(SPlayback::LoadedMedia);
    QVERIFY(play->isEnabled());
}

void TestWaveformView::noAudioOutputToldOnce()
{
    FakePlayer* player;
    auto view = makeView(&player);
    // Set before the source, so the view sees no output when it loads the loop.
    player->m_output = false;
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 11);
    view->setCurrentSource(&data, false);
    // The button says why it cannot play instead of being clicked in vain.
    QVERIFY(!view->playButton()->isEnabled());
    QCOMPARE(view->playButton()->toolTip(), QStringLiteral("No audio output is available"));
    QVERIFY(m_messages.isEmpty());
    // Asked anyway (a shortcut): told once.
    view->playPause();
    view->playPause();
    QCOMPARE(player->m_playCalls, 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().startsWith(QStringLiteral("No audio output is available")));
    QVERIFY(!view->playButton()->isChecked());
    QCOMPARE(view->playButton()->toolTip(), QStringLiteral("No audio output is available"));
    // Everything else goes on: the waveform, the times, moving through loops.
    QTRY_VERIFY_WITH_TIMEOUT(view->seekbar()->waveform()->isReady(), 30000);
    QSignalSpy next(view.get(), &SWaveformView::forwardClicked);
    view->nextButton()->click();
    QCOMPARE(next.count(), 1);
    // A second view in the same run does not say it again.
    FakePlayer* second;
    auto other = makeView(&second);
    second->m_output = false;
    other->setCurrentSource(&data, false);
    other->playPause();
    QCOMPARE(m_messages.size(), 1);
    // An output that comes back makes the button usable again.
    player->m_output = true;
    // The view follows the signal, not a poll of hasAudioOutput.
    Q_EMIT player->audioOutputAvailableChanged(true);
    QVERIFY(view->playButton()->isEnabled());
    QCOMPARE(view->playButton()->toolTip(), QStringLiteral("Play"));
}

void TestWaveformView::seekPressDragRelease()
{
    FakePlayer* player;
    auto view = makeView(&player);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 12);
    view->setCurrentSource(&data, false);
    player->play();
    player->setPosition(1000);
    QSlider* slider = view->seekbar()->slider();
    // The slider runs 0 to 10000, so 1000 of 4000 ms gives 2500.
    QCOMPARE(slider->value(), 2500);
    QCOMPARE(view->currentTimeLabel()->text(), QStringLiteral("0:01.00"));

    // Press at three quarters: the slider and the label go there, the player does not yet.
    const int y = slider->height() / 2;
    // Maps a ratio to a pixel within the handle's travel: half a handle in from the left edge,
    // plus the ratio times the width less one handle.
    auto xAt = [slider](double ratio) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, &option, slider);
        return handle / 2 + int(std::lround(ratio * (slider->width() - handle)));
    };
    player->m_seeks.clear();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xAt(0.75), y));
    // While the slider is held, the player's signals are blocked so its reports cannot move it.
    QVERIFY(player->signalsBlocked());
    QVERIFY(std::abs(slider->value() - 7500) <= 20);
    const QString atThreeQuarters = view->currentTimeLabel()->text();
    // Three quarters of 4000 ms is 3000; a pixel of rounding may show it as 0:02.9x.
    QVERIFY2(atThreeQuarters == "0:03.00" || atThreeQuarters.startsWith("0:02.9"), qPrintable(atThreeQuarters));
    QVERIFY(player->m_seeks.isEmpty());

    // Position reports while dragging do not pull the slider back.
    player->m_position = 1100;
    // Emitted by hand, as a playing player would report.
    Q_EMIT player->positionChanged(1100);
    QVERIFY(std::abs(slider->value() - 7500) <= 20);
    QTest::mouseMove(slider, QPoint(xAt(0.5), y));
    // A move event carrying the held left button is sent as well, so the slider sees a drag to
    // half.
    QMouseEvent move(QEvent::MouseMove, QPointF(xAt(0.5), y), slider->mapToGlobal(QPointF(xAt(0.5), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QVERIFY(std::abs(slider->value() - 5000) <= 20);
    const QString atHalf = view->currentTimeLabel()->text();
    QVERIFY2(atHalf == "0:02.00" || atHalf.startsWith("0:01.9"), qPrintable(atHalf));
    QVERIFY(player->m_seeks.isEmpty());

    // Release: the player jumps there and reports again.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xAt(0.5), y));
    QVERIFY(!player->signalsBlocked());
    QCOMPARE(player->m_seeks.size(), 1);
    // Released at half, the player gets one seek, to about 2000 ms, and the outline shows half
    // played.
    QVERIFY(std::abs(player->m_seeks.first() - 2000) <= 10);
    QVERIFY(std::abs(view->seekbar()->waveform()->progress() - 0.5) < 0.01);

    // Past either end the ratio stays within the loop.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(-40, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(-40, y));
    QCOMPARE(player->m_seeks.last(), qint64(0));
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() + 40, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() + 40, y));
    QCOMPARE(player->m_seeks.last(), qint64(4000));

    // Clicking the waveform seeks as well.
    SWaveform* waveform = view->seekbar()->waveform();
    // A quarter of the waveform's width inside its margins, about 1000 of 4000 ms.
    const QPoint quarter(SWaveform::kMargin + (waveform->width() - 2 * SWaveform::kMargin) / 4, waveform->height() / 2);
    QTest::mouseClick(waveform, Qt::LeftButton, Qt::NoModifier, quarter);
    QVERIFY(std::abs(player->m_seeks.last() - 1000) <= 10);
}

void TestWaveformView::volumeAndMute()
{
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 15);
    view->setCurrentSource(&data, false);
    QSlider* volume = view->volumeSlider();
    // The slider runs 0 to 99; the player volume is the value over 99.
    QCOMPARE(volume->maximum(), 99);
    QCOMPARE(volume->value(), 99);
    volume->setSliderDown(true);
    // The change reaches the player when the slider is released: 33 gives 33/99.
    volume->setSliderPosition(33);
    volume->setSliderDown(false);
    QVERIFY(std::abs(player->m_volume - 33.0f / 99.0f) < 1e-6f);
    player->setVolume(0.5f);
    // 0.5 × 99 = 49.5, shown as 49.
    QCOMPARE(volume->value(), 49);
    // Reflecting the player's volume does not write it back rounded.
    QCOMPARE(player->m_volume, 0.5f);

    QPushButton* mute = view->muteButton();
    QCOMPARE(mute->toolTip(), QStringLiteral("Mute"));
    mute->click();
    QVERIFY(player->m_muted);
    QCOMPARE(mute->toolTip(), QStringLiteral("Unmute"));
    mute->click();
    QVERIFY(!player->m_muted);
    QCOMPARE(mute->toolTip(), QStringLiteral("Mute"));
}

void TestWaveformView::timeLabels_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("total");
    QTest::newRow("start") << qint64(0) << qint64(4000) << "0:00.00" << "0:04.00";
    // Hundredths are cut, not rounded: 61999 ms shows 1:01.99, and 125050 ms shows 2:05.05.
    QTest::newRow("hundredths cut") << qint64(61999) << qint64(125050) << "1:01.99" << "2:05.05";
    QTest::newRow("just under an hour") << qint64(1000) << qint64(3599999) << "0:01.00" << "59:59.99";
    // From an hour up the labels show h:mm:ss without hundredths, and the current time follows the
    // total's form: 61000 ms shows 0:01:01.
    QTest::newRow("an hour") << qint64(61000) << qint64(3600000) << "0:01:01" << "1:00:00";
    QTest::newRow("long") << qint64(3723000) << qint64(7384000) << "1:02:03" << "2:03:04";
}

void TestWaveformView::timeLabels()
{
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(QString, current);
    QFETCH(QString, total);
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 13);
    view->setCurrentSource(&data, false);
    QSignalSpy times(view.get(), &SWaveformView::playingTimeUpdated);
    // Set behind the view's back, so only the position report below makes the view read it.
    player->m_duration = duration;
    player->setPosition(position);
    QCOMPARE(view->currentTimeLabel()->text(), current);
    QCOMPARE(view->totalTimeLabel()->text(), total);
    QCOMPARE(times.last().at(0).toLongLong(), position);
    // 64-bit: hours into a long loop do not overflow the slider's arithmetic.
    QCOMPARE(view->seekbar()->slider()->value(), int(position * 10000 / duration));
}

void TestWaveformView::transportButtonsAskForNeighbours()
{
    FakePlayer* player;
    auto view = makeView(&player);
    stDeviceData data = record(loopFile("intro.wav"), "Intro", 0, 14);
    view->setCurrentSource(&data, false);
    QSignalSpy next(view.get(), &SWaveformView::forwardClicked);
    QSignalSpy previous(view.get(), &SWaveformView::backwardClicked);
    // Each click emits one signal; the view does not move between loops itself.
    view->nextButton()->click();
    view->previousButton()->click();
    view->previousButton()->click();
    QCOMPARE(next.count(), 1);
    QCOMPARE(previous.count(), 2);
}

// The real player on a short file. Where the machine has no sound output the
// test says so and is skipped: playing cannot be shown there.
void TestWaveformView::realPlayerPlaysShortFile()
{
    const QString path = m_files.filePath("real.wav");
    // 22050 stereo frames at 44100 Hz, half a second, which the player reports as about 500 ms.
    QVERIFY(writeFile(path, wavBytes({tone(22050, 440.0, 44100, 0.1), tone(22050, 440.0, 44100, 0.1)}, 44100,
                                     Encoding::Int16)));
    SMediaPlayer player;
    // Without an output the player stays stopped when asked to play, and the case is skipped.
    if (!player.hasAudioOutput()) {
        // Without output nothing starts, and asking to play is harmless.
        player.setSource(QUrl::fromLocalFile(path));
        player.play();
        QCOMPARE(player.playbackState(), SPlayback::StoppedState);
        QSKIP("No audio output on this machine: real playback cannot be tested");
    }
    QSignalSpy states(&player, &SPlayer::playbackStateChanged);
    player.setSource(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == SPlayback::LoadedMedia
                                 || player.mediaStatus() == SPlayback::InvalidMedia,
                             30000);
    // A backend that cannot decode WAV ends in InvalidMedia; that too is a skip, not a failure.
    if (player.mediaStatus() == SPlayback::InvalidMedia)
        QSKIP("The media backend cannot decode WAV on this machine");
    QVERIFY(std::abs(player.duration() - 500) <= 50);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == SPlayback::EndOfMedia, 30000);
    // At least two state changes: into playing and out again at the end.
    QVERIFY(states.count() >= 2);
}

// The program's player with an output the test pulls, as a sink would: no sound card.
class PulledOutput : public SAudioOutput
{
public:
    QIODevice* source = nullptr;
    int frameBytes = 0;
    qint64 pulled = 0;
    bool dry = false;
    bool start(QIODevice* from, int, int channels) override
    {
        source = from;
        // Two bytes a sample: a stereo frame is 4 bytes.
        frameBytes = channels * 2;
        return true;
    }
    void suspend() override {}
    void resume() override {}
    void stop() override { source = nullptr; }
    qint64 playedFrames() const override { return pulled; }
    bool isDrained() const override { return dry; }
    void setVolume(float) override {}
    void pull(qint64 frames)
    {
        // 22050 stereo frames ask for 88200 bytes; a short read keeps reading until the block is
        // full or the source gives nothing.
        QByteArray block(frames * frameBytes, '\0');
        qint64 got = 0;
        while (source && got < block.size()) {
            const qint64 n = source->read(block.data() + got, block.size() - got);
            if (n <= 0) {
                // A read of zero or less marks the source dry, which isDrained then reports.
                dry = true;
                break;
            }
            got += n;
        }
        // Only whole frames count as played.
        pulled += got / frameBytes;
    }
};

void TestWaveformView::everyFormatPlaysThroughOwnAudioLayer()
{
    PulledOutput* output = nullptr;
    auto* player = new SMediaPlayer(
        nullptr, false,
        [&output] {
            auto made = std::make_unique<PulledOutput>();
            output = made.get();
            return std::unique_ptr<SAudioOutput>(std::move(made));
        },
        [] { return true; });
    SWaveformView view(nullptr, player);
    view.setNotifier([this](QWidget*, const QString& text) { m_messages << text; });
    view.initializeUIComponents();
    const QString aiff = m_files.filePath("groove.aiff");
    const QString flac = m_files.filePath("fill.flac");
    // One stereo second at 44100 Hz in 16-bit AIFF; 96000 mono frames at 48000 Hz in 24-bit FLAC,
    // two seconds.
    QVERIFY(writeWithJuce(aiff, {tone(44100, 220.0, 44100, 0.5), tone(44100, 330.0, 44100, 0.5)}, 44100, 16));
    QVERIFY(writeWithJuce(flac, {tone(96000, 440.0, 48000, 0.5)}, 48000, 24));

    stDeviceData groove = record(aiff, "Groove", 0, 80, 1.0f);
    view.setCurrentSource(&groove, false);
    QCOMPARE(view.totalTimeLabel()->text(), QStringLiteral("0:01.00"));
    QVERIFY(view.playButton()->isEnabled());
    view.playButton()->click();
    QCOMPARE(player->playbackState(), SPlayback::PlayingState);
    QVERIFY(output);
    // The playhead follows what was heard.
    output->pull(22050);
    QTRY_COMPARE_WITH_TIMEOUT(view.currentTimeLabel()->text(), QStringLiteral("0:00.50"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(view.seekbar()->slider()->value(), 5000, 30000);

    // Another loop: its own times at once, nothing left of the first.
    stDeviceData fill = record(flac, "Fill", 0, 81, 2.0f);
    view.setCurrentSource(&fill, false);
    QCOMPARE(view.totalTimeLabel()->text(), QStringLiteral("0:02.00"));
    // Switching loops resets the current time and the slider at once.
    QVERIFY(view.currentTimeLabel()->text().isEmpty() || view.currentTimeLabel()->text() == QStringLiteral("0:00.00"));
    QCOMPARE(view.seekbar()->slider()->value(), 0);
    view.playButton()->click();
    // 72000 frames at 48000 Hz is 1.5 s.
    output->pull(72000);
    QTRY_COMPARE_WITH_TIMEOUT(view.currentTimeLabel()->text(), QStringLiteral("0:01.50"), 30000);
    // 48000 more frames ask for more than the 24000 left, so the source runs dry and the player
    // reaches the end.
    output->pull(48000);
    // At the end it stops and rewinds, ready to play again.
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), SPlayback::StoppedState, 30000);
    QCOMPARE(player->position(), qint64(0));
    QVERIFY(!view.playButton()->isChecked());
    QVERIFY(view.playButton()->isEnabled());
    QVERIFY(m_messages.isEmpty());
}

void TestWaveformView::heldPlayerTakesOverAtRelease()
{
    const QString path = m_files.filePath("held.wav");
    QVERIFY(writeFile(path, wavBytes({tone(4410, 440.0, 44100, 0.1)}, 44100, Encoding::Int16)));
    // true makes the player start held, so it records what it is given without loading.
    SMediaPlayer player(nullptr, true);
    QSignalSpy volume(&player, &SPlayer::volumeChanged);
    QSignalSpy muted(&player, &SPlayer::mutedChanged);
    player.setSource(QUrl::fromLocalFile(path));
    player.setVolume(0.25f);
    player.setMuted(true);
    // Held, it remembers what it was given and says so.
    QVERIFY(player.isHeld());
    QCOMPARE(player.source(), QUrl::fromLocalFile(path));
    // Held, it reports the source as still loading and stays stopped, yet it emits each volume and
    // mute change once.
    QCOMPARE(player.mediaStatus(), SPlayback::LoadingMedia);
    QCOMPARE(player.playbackState(), SPlayback::StoppedState);
    QCOMPARE(player.volume(), 0.25f);
    QVERIFY(player.isMuted());
    QCOMPARE(volume.count(), 1);
    QCOMPARE(muted.count(), 1);
    // Released, the real player has all of it and loads the file.
    player.release();
    QVERIFY(!player.isHeld());
    QCOMPARE(player.source(), QUrl::fromLocalFile(path));
    QCOMPARE(player.volume(), 0.25f);
    QVERIFY(player.isMuted());
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == SPlayback::LoadedMedia
                                 || player.mediaStatus() == SPlayback::InvalidMedia,
                             30000);
}

// The .moc include is needed because FakePlayer and the test class are declared with Q_OBJECT in
// this .cpp file.
QTEST_MAIN(TestWaveformView)
#include "tst_waveformview.moc"
