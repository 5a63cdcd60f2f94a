#include "audio/saudiooutput.h"
#include "audio/saudioplayer.h"
#include "audio/saudiosystem.h"
#include "audiofixtures.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace AudioFixtures;

// An output that plays nothing: the test pulls the decoded audio itself, as a
// sink would, so playback is tested without a sound card.
class PulledOutput : public SAudioOutput
{
public:
    QIODevice* source = nullptr;
    int rate = 0;
    int channels = 0;
    qint64 pulledFrames = 0;
    bool ranDry = false;
    bool suspended = false;
    float volume = -1.0f;
    QByteArray heard;

    bool start(QIODevice* from, int sampleRate, int channelCount) override
    {
        source = from;
        rate = sampleRate;
        channels = channelCount;
        return true;
    }
    void suspend() override { suspended = true; }
    void resume() override { suspended = false; }
    void stop() override { source = nullptr; }
    qint64 playedFrames() const override { return pulledFrames; }
    bool isDrained() const override { return ranDry; }
    void setVolume(float linear) override { volume = linear; }

    // Pulls up to frames frames, as a sink does in pieces.
    void pull(qint64 frames)
    {
        const int frameBytes = channels * 2;
        while (frames > 0 && source) {
            QByteArray block(qMin<qint64>(frames, 1000) * frameBytes, '\0');
            const qint64 got = source->read(block.data(), block.size());
            if (got <= 0) {
                ranDry = true;
                return;
            }
            heard += block.left(got);
            pulledFrames += got / frameBytes;
            frames -= got / frameBytes;
        }
    }
};

class TestAudioPlayer : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    PulledOutput* m_output = nullptr; // the latest the player made (it owns it)
    int m_outputsMade = 0;

    SAudioPlayer::OutputFactory factory()
    {
        return [this] {
            auto output = std::make_unique<PulledOutput>();
            m_output = output.get();
            ++m_outputsMade;
            return std::unique_ptr<SAudioOutput>(std::move(output));
        };
    }
    QString writeLoop(const QString& name, int frames, int channels, int rate, int bits);

private Q_SLOTS:
    void init();
    void playsEveryFormatWithMovingPlayhead_data();
    void playsEveryFormatWithMovingPlayhead();
    void seekPauseAndStop();
    void unreadableFileIsInvalid();
    void soundLayerLoadsWhenFirstPlaying();
};

namespace {
// Whether a library whose file name starts with name is mapped into this process.
bool mapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression library(QStringLiteral("/%1[^/]*$").arg(QRegularExpression::escape(name)),
                                     QRegularExpression::MultilineOption);
    return library.match(QString::fromLocal8Bit(maps.readAll())).hasMatch();
}
} // namespace

void TestAudioPlayer::init()
{
    m_output = nullptr;
    m_outputsMade = 0;
}

QString TestAudioPlayer::writeLoop(const QString& name, int frames, int channels, int rate, int bits)
{
    Channels data;
    for (int c = 0; c < channels; ++c)
        data.push_back(tone(frames, 220.0 * (c + 1), rate, 0.5));
    const QString path = m_dir.filePath(name);
    if (name.endsWith(QLatin1String(".wav")))
        return writeFile(path, wavBytes(data, rate, Encoding::Int16)) ? path : QString();
    return writeWithJuce(path, data, rate, bits) ? path : QString();
}

void TestAudioPlayer::playsEveryFormatWithMovingPlayhead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("aiff stereo 16-bit") << "loop.aiff" << 2 << 44100 << 16 << true;
    QTest::newRow("flac mono 24-bit") << "loop.flac" << 1 << 48000 << 24 << true;
    QTest::newRow("wav stereo") << "loop.wav" << 2 << 44100 << 16 << true;
    QTest::newRow("ogg stereo") << "loop.ogg" << 2 << 44100 << 16 << false;
}

void TestAudioPlayer::playsEveryFormatWithMovingPlayhead()
{
    QFETCH(QString, name);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, bits);
    QFETCH(bool, lossless);
    const QString path = writeLoop(name, rate, channels, rate, bits); // one second
    QVERIFY(!path.isEmpty());

    SAudioPlayer player(nullptr, factory());
    QSignalSpy positions(&player, &SAudioPlayer::positionChanged);
    player.setSource(path);
    QCOMPARE(player.mediaStatus(), SPlayback::LoadedMedia);
    QVERIFY2(std::abs(player.duration() - 1000) <= 30, qPrintable(QString::number(player.duration())));
    QCOMPARE(m_outputsMade, 0);

    player.play();
    QCOMPARE(player.playbackState(), SPlayback::PlayingState);
    QVERIFY(m_output);
    QCOMPARE(m_output->rate, rate);
    QCOMPARE(m_output->channels, channels);
    QCOMPARE(player.position(), qint64(0));

    // A quarter of a second heard: the playhead is there, and says so by itself.
    m_output->pull(rate / 4);
    QCOMPARE(player.position(), qint64(250));
    QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toLongLong() == 250, 30000);
    m_output->pull(rate / 2);
    QCOMPARE(player.position(), qint64(750));
    QTRY_VERIFY_WITH_TIMEOUT(positions.last().at(0).toLongLong() == 750, 30000);

    // What was heard is the file's audio.
    if (lossless) {
        const Audio original = read(path);
        QVERIFY(original.ok);
        const auto* samples = reinterpret_cast<const qint16*>(m_output->heard.constData());
        for (int frame : {1, 1000, rate / 2}) {
            for (int c = 0; c < channels; ++c) {
                const float expected = original.data[size_t(c)][size_t(frame)];
                QVERIFY(std::abs(samples[frame * channels + c] / 32767.0f - expected) < 2.0f / 32767.0f);
            }
        }
    }

    // The rest, and the end: stopped at the end of the loop, ready to play again.
    m_output->pull(rate);
    m_output->pull(1);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), SPlayback::EndOfMedia, 30000);
    QCOMPARE(player.playbackState(), SPlayback::StoppedState);
    QCOMPARE(positions.last().at(0).toLongLong(), player.duration());
    player.play();
    QCOMPARE(player.playbackState(), SPlayback::PlayingState);
    QCOMPARE(player.position(), qint64(0));
    QCOMPARE(m_outputsMade, 2);
}

void TestAudioPlayer::seekPauseAndStop()
{
    const QString path = writeLoop("seek.aiff", 88200, 2, 44100, 16); // two seconds
    SAudioPlayer player(nullptr, factory());
    player.setSource(path);
    player.setVolume(0.5f);
    player.play();
    QCOMPARE(m_output->volume, 0.5f);
    player.setMuted(true);
    QCOMPARE(m_output->volume, 0.0f);
    m_output->pull(4410);
    QCOMPARE(player.position(), qint64(100));

    // A seek drops what the output held from the old place.
    player.setPosition(1500);
    QCOMPARE(m_outputsMade, 2);
    QCOMPARE(player.position(), qint64(1500));
    m_output->pull(4410);
    QCOMPARE(player.position(), qint64(1600));
    QCOMPARE(m_output->volume, 0.0f);

    player.pause();
    QCOMPARE(player.playbackState(), SPlayback::PausedState);
    QVERIFY(m_output->suspended);
    QCOMPARE(player.position(), qint64(1600));
    player.play();
    QVERIFY(!m_output->suspended);
    QCOMPARE(m_outputsMade, 2);

    player.stop();
    QCOMPARE(player.playbackState(), SPlayback::StoppedState);
    QCOMPARE(player.position(), qint64(0));

    // Another loop: its own length at once, from its start.
    const QString other = writeLoop("other.flac", 22050, 1, 44100, 16);
    QSignalSpy durations(&player, &SAudioPlayer::durationChanged);
    player.setSource(other);
    QCOMPARE(durations.size(), 1);
    QCOMPARE(durations.first().at(0).toLongLong(), qint64(500));
    QCOMPARE(player.position(), qint64(0));
}

void TestAudioPlayer::unreadableFileIsInvalid()
{
    const QString path = m_dir.filePath("text.aiff");
    QVERIFY(writeFile(path, QByteArray("not audio at all, just words")));
    SAudioPlayer player(nullptr, factory());
    QSignalSpy errors(&player, &SAudioPlayer::errorOccurred);
    player.setSource(path);
    QCOMPARE(player.mediaStatus(), SPlayback::InvalidMedia);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(player.duration(), qint64(0));
    player.play();
    QCOMPARE(player.playbackState(), SPlayback::StoppedState);
    QCOMPARE(m_outputsMade, 0);
    player.setSource(QString());
    QCOMPARE(player.mediaStatus(), SPlayback::NoMedia);
}

// The machine's sound output is a module loaded when something first plays: a
// player that only opens and reports on a file never loads the sound layer (Qt
// Multimedia, the sound server's client), which every start of the program would
// otherwise pay for. The module is found from the build tree as from an install
// (../lib/spoolbox-hd/modules), and a machine without a sound card is told, not broken.
void TestAudioPlayer::soundLayerLoadsWhenFirstPlaying()
{
    QVERIFY2(!mapped(QStringLiteral("libQt6Multimedia")), "the sound layer is loaded before anything plays");
    const QString path = writeLoop(QStringLiteral("module.wav"), 4410, 2, 44100, 16);
    QVERIFY(!path.isEmpty());
    SAudioPlayer player; // the program's own output
    QSignalSpy errors(&player, &SAudioPlayer::errorOccurred);
    player.setSource(path);
    QCOMPARE(player.mediaStatus(), SPlayback::LoadedMedia);
    QCOMPARE(player.duration(), qint64(100));
    QVERIFY2(!mapped(QStringLiteral("libQt6Multimedia")), "opening a file loaded the sound layer");

    player.play();
    SAudioSystem* system = SAudioSystem::instance();
    QVERIFY2(system, qPrintable(QStringLiteral("the sound module did not load from %1").arg(SAudioSystem::modulePath())));
    QVERIFY(mapped(QStringLiteral("libspoolbox_audiosystem")));
    QVERIFY(mapped(QStringLiteral("libQt6Multimedia")));
    QCOMPARE(SAudioSystem::instance(), system);
    if (system->outputAvailable()) {
        QCOMPARE(player.playbackState(), SPlayback::PlayingState);
        player.stop();
    } else {
        // No sound card: the player says so and stays stopped.
        QCOMPARE(player.playbackState(), SPlayback::StoppedState);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().value<SPlayback::Error>(), SPlayback::ResourceError);
    }
}

QTEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
