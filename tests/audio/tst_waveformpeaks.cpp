/*
 * Tests SWaveformPeakReader, which reduces an audio file to a minimum and maximum per block,
 * merged over all channels, and SWaveformPeakCache, the shared store that hands those outlines out
 * at once or through callbacks. Files are written into a temporary folder by the audiofixtures
 * helpers or byte by byte, then read back and compared with their decoded samples. init clears the
 * singleton cache before every case, so no outline from an earlier case is reused. The memory case
 * reads Linux /proc files and skips only its last check where they are not available.
 */
#include "audio/swaveformpeaks.h"
#include "audiofixtures.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace AudioFixtures;

class TestWaveformPeaks : public QObject
{
    Q_OBJECT
private:
    // Shared by all cases. Names differ between cases, and only cacheKeepsPeaksForTheSession
    // rewrites a file of its own, a.wav.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static qint64 statusKb(const char* field);

private Q_SLOTS:
    void initTestCase();
    void init();
    void envelopeFollowsTheLoop();
    void formatsAndDepths_data();
    void formatsAndDepths();
    void unreadableFiles_data();
    void unreadableFiles();
    void tenMinutesWithinMemoryBound();
    void cacheKeepsPeaksForTheSession();
};

void TestWaveformPeaks::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_dir.isValid());
}

void TestWaveformPeaks::init()
{
    SWaveformPeakCache::instance().clear();
}

// Reads one line such as "VmRSS:" from /proc/self/status and returns its number, which the kernel
// gives in kB. Returns -1 when the file or the field is missing.
qint64 TestWaveformPeaks::statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// One second of silence, one of a loud tone on the right channel only, one of a
// quiet tone on both: the merged envelope shows each part at its own height.
void TestWaveformPeaks::envelopeFollowsTheLoop()
{
    // At 8000 Hz, three seconds is 24000 frames per channel. The loud tone is on the right channel
    // only, and the quiet tone is inverted on the right, so the merged envelope still spans about
    // ±0.2 in the last second.
    const int rate = 8000;
    Channels data(2, std::vector<float>(size_t(3 * rate), 0.0f));
    const std::vector<float> loud = tone(rate, 100.0, rate, 0.9);
    const std::vector<float> quiet = tone(rate, 100.0, rate, 0.2);
    for (int i = 0; i < rate; ++i) {
        data[1][size_t(rate + i)] = loud[size_t(i)];
        data[0][size_t(2 * rate + i)] = quiet[size_t(i)];
        data[1][size_t(2 * rate + i)] = -quiet[size_t(i)];
    }
    QVERIFY(writeFile(path("shape.wav"), wavBytes(data, rate, Encoding::Int16)));
    const auto peaks = SWaveformPeakReader::compute(path("shape.wav"));
    QVERIFY(peaks->isValid());
    QCOMPARE(peaks->frames, qint64(3 * rate));
    QCOMPARE(peaks->channels, 2);
    QCOMPARE(peaks->durationMs(), qint64(3000));
    const qint64 blocks = qint64(peaks->minimum.size());
    // The block count is the frame count divided by framesPerBlock, rounded up, so a short last
    // block still counts.
    QCOMPARE(blocks, (peaks->frames + peaks->framesPerBlock - 1) / peaks->framesPerBlock);
    auto part = [&](int second, float& low, float& high) {
        low = 0.0f;
        high = 0.0f;
        // Whole blocks inside the second only.
        const qint64 first = (qint64(second) * rate + peaks->framesPerBlock - 1) / peaks->framesPerBlock;
        const qint64 last = qint64(second + 1) * rate / peaks->framesPerBlock;
        for (qint64 b = first; b < last; ++b) {
            low = std::min(low, peaks->minimum[size_t(b)]);
            high = std::max(high, peaks->maximum[size_t(b)]);
        }
    };
    float low, high;
    part(0, low, high);
    QCOMPARE(low, 0.0f);
    QCOMPARE(high, 0.0f);
    part(1, low, high);
    // The loud tone must reach within 0.02 of ±0.9 after 16-bit storage.
    QVERIFY2(high > 0.88f && low < -0.88f, qPrintable(QStringLiteral("%1 %2").arg(low).arg(high)));
    part(2, low, high);
    QVERIFY(high > 0.18f && high < 0.22f && low < -0.18f && low > -0.22f);
    // Every period of the loud tone swings both ways: the envelope is not one-sided.
    const qint64 period = rate / 100;
    for (qint64 start = rate; start + 2 * period <= 2 * rate; start += period) {
        float low = 0.0f, high = 0.0f;
        for (qint64 b = start / peaks->framesPerBlock; b <= (start + period) / peaks->framesPerBlock; ++b) {
            low = std::min(low, peaks->minimum[size_t(b)]);
            high = std::max(high, peaks->maximum[size_t(b)]);
        }
        QVERIFY(low < -0.8f && high > 0.8f);
    }
}

void TestWaveformPeaks::formatsAndDepths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("encoding"); // -1: written by the audio library at bits
    QTest::addColumn<int>("bits");
    QTest::newRow("wav 8-bit") << "d8.wav" << int(Encoding::Int8) << 8;
    QTest::newRow("wav 16-bit") << "d16.wav" << int(Encoding::Int16) << 16;
    QTest::newRow("wav 24-bit") << "d24.wav" << int(Encoding::Int24) << 24;
    QTest::newRow("wav 32-bit") << "d32.wav" << int(Encoding::Int32) << 32;
    QTest::newRow("wav float") << "dfloat.wav" << int(Encoding::Float32) << 32;
    QTest::newRow("aiff") << "d.aiff" << -1 << 16;
    QTest::newRow("aiff 24-bit") << "d24.aiff" << -1 << 24;
    QTest::newRow("aiff-c, little-endian") << "sowt.aiff" << -2 << 16;
    QTest::newRow("flac") << "d.flac" << -1 << 16;
    QTest::newRow("ogg") << "d.ogg" << -1 << 16;
}

void TestWaveformPeaks::formatsAndDepths()
{
    QFETCH(QString, name);
    QFETCH(int, encoding);
    QFETCH(int, bits);
    const int rate = 44100;
    const Channels data{tone(rate / 2, 440.0, rate, 0.5)};
    // Non-negative values are an Encoding for the WAV fixture, -1 uses writeWithJuce at the row's
    // bits, and -2 builds the AIFF-C bytes by hand.
    if (encoding >= 0) {
        QVERIFY(writeFile(path(name), wavBytes(data, rate, Encoding(encoding))));
    } else if (encoding == -1) {
        QVERIFY(writeWithJuce(path(name), data, rate, bits));
    } else {
        // AIFF-C with little-endian samples ("sowt"), as some recorders write it.
        const std::vector<float>& samples = data.front();
        const auto be32 = [](quint32 v) { QByteArray b(4, 0); qToBigEndian(v, b.data()); return b; };
        // The COMM body joins fixed header bytes, the big-endian frame count and the "sowt"
        // compression type.
        QByteArray comm = QByteArray::fromHex("0001") + be32(quint32(samples.size())) + QByteArray::fromHex("0010")
                          + QByteArray::fromHex("400EAC44000000000000") + "sowt" + QByteArray(2, 0);
        // Eight zero bytes, the offset and block size fields of an AIFF SSND chunk, come before
        // the samples, which are then written low byte first.
        QByteArray sound(8, 0);
        for (const float v : samples) {
            // Rounded with 32767 as full scale, e.g. 0.5 becomes 16384.
            const qint16 q = qint16(std::lround(v * 32767.0f));
            sound.append(char(q & 0xff)).append(char((q >> 8) & 0xff));
        }
        const QByteArray body = QByteArray("AIFC") + "COMM" + be32(quint32(comm.size())) + comm + "SSND"
                                + be32(quint32(sound.size())) + sound;
        QVERIFY(writeFile(path(name), "FORM" + be32(quint32(body.size())) + body));
    }
    const auto peaks = SWaveformPeakReader::compute(path(name));
    QVERIFY(peaks->isValid());
    float high = 0.0f;
    for (float v : peaks->maximum)
        high = std::max(high, v);
    // The tone's peak of 0.5 must appear within 0.05 in every format, lossy Ogg included.
    QVERIFY2(std::abs(high - 0.5f) < 0.05f, qPrintable(QString::number(high)));
    // Every block holds the extremes of the samples as decoded, however the
    // outline reads them.
    const Audio decoded = read(path(name));
    QVERIFY(decoded.ok);
    QCOMPARE(peaks->frames, qint64(decoded.frames()));
    for (size_t b = 0; b < peaks->minimum.size(); ++b) {
        // Both start at 0, so a block with only positive samples is expected to report a minimum
        // of 0, and likewise for the maximum.
        float low = 0.0f, top = 0.0f;
        const size_t from = b * size_t(peaks->framesPerBlock);
        // The last block may be short, so the range stops at the decoded length.
        const size_t to = std::min(size_t(decoded.frames()), from + size_t(peaks->framesPerBlock));
        for (const std::vector<float>& channel : decoded.data) {
            for (size_t i = from; i < to; ++i) {
                low = std::min(low, channel[i]);
                top = std::max(top, channel[i]);
            }
        }
        QVERIFY2(std::abs(peaks->minimum[b] - low) < 1e-6f && std::abs(peaks->maximum[b] - top) < 1e-6f,
                 qPrintable(QStringLiteral("block %1: %2..%3, decoded %4..%5")
                                .arg(b)
                                .arg(peaks->minimum[b])
                                .arg(peaks->maximum[b])
                                .arg(low)
                                .arg(top)));
    }
}

void TestWaveformPeaks::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    // One second of 16-bit stereo WAV, the base for the damaged variants.
    const Channels second{tone(44100, 440.0, 44100, 0.5), tone(44100, 440.0, 44100, 0.5)};
    const QByteArray good = wavBytes(second, 44100, Encoding::Int16);
    QTest::newRow("missing") << "missing.wav" << QByteArray() << int(SWaveformPeaks::E_NO_FILE);
    QTest::newRow("text named .wav") << "notes.wav" << QByteArray("These are my notes, not a loop.\n")
                                     << int(SWaveformPeaks::E_NO_READER);
    // An empty file has no reader, just like text. E_EMPTY is for a readable header with zero
    // frames, as in the next row's two empty channels.
    QTest::newRow("empty file") << "zero.wav" << QByteArray("") << int(SWaveformPeaks::E_NO_READER);
    QTest::newRow("wav data under another name") << "loop.txt" << good << int(SWaveformPeaks::E_NO_READER);
    QTest::newRow("no frames") << "silent.wav" << wavBytes(Channels(2), 44100, Encoding::Int16)
                               << int(SWaveformPeaks::E_EMPTY);
    QTest::newRow("truncated") << "truncated.wav" << good.left(good.size() / 2) << int(SWaveformPeaks::E_DAMAGED);
    // A header that claims four billion bytes of audio in a file of a few hundred.
    QTest::newRow("lying header") << "lying.wav"
                                  << wavBytes({tone(100, 440.0, 44100, 0.5)}, 44100, Encoding::Int16, false,
                                              2000000000LL)
                                  << int(SWaveformPeaks::E_DAMAGED);
    QByteArray manyChannels = good;
    // Writes 5000 into the 16-bit field at byte 22, the channel count of a canonical WAV header.
    qToLittleEndian(quint16(5000), manyChannels.data() + 22);
    QTest::newRow("thousands of channels") << "channels.wav" << manyChannels << int(SWaveformPeaks::E_NO_READER);
}

void TestWaveformPeaks::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    // The missing row writes nothing, so that file really does not exist.
    if (status != int(SWaveformPeaks::E_NO_FILE))
        QVERIFY(writeFile(path(name), bytes));
    const auto peaks = SWaveformPeakReader::compute(path(name));
    QCOMPARE(int(peaks->status), status);
    QVERIFY(!peaks->isValid());
    QVERIFY(peaks->minimum.empty());
    // decodeOnly must also give 0 for every one of these files.
    QCOMPARE(SWaveformPeakReader::decodeOnly(path(name)), qint64(0));
    // Nothing unreadable is kept: a file fixed later is read again.
    QVERIFY(!SWaveformPeakCache::instance().peaks(path(name))->isValid());
    QCOMPARE(SWaveformPeakCache::instance().count(), 0);
}

void TestWaveformPeaks::tenMinutesWithinMemoryBound()
{
    const int rate = 44100;
    // Ten minutes at 44.1 kHz is 26,460,000 frames per channel.
    const long long frames = 600LL * rate;
    QVERIFY(writeLongWav(path("pad.wav"), frames, 2, rate,
                         [rate](int c, long long i) { return padSample(c, i, rate); }));
    // Peak memory from here on: the kernel forgets the high-water mark so far.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" can fail without permission or outside Linux. Then only the memory measurement
    // is skipped, not the checks on the outline.
    const bool canMeasure = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = statusKb("VmRSS:");
    const auto peaks = SWaveformPeakReader::compute(path("pad.wav"));
    const qint64 peak = statusKb("VmHWM:");
    QVERIFY(peaks->isValid());
    QCOMPARE(peaks->frames, qint64(frames));
    QCOMPARE(peaks->durationMs(), qint64(600000));
    // The block count is capped at kMaxBlocks whatever the length, and the whole outline must stay
    // under 1 MiB.
    QVERIFY(qint64(peaks->minimum.size()) <= SWaveformPeakReader::kMaxBlocks);
    QVERIFY(peaks->bytes() < 1024 * 1024);
    // The pad swells to its loudest mid-way through every eight seconds.
    const qint64 quietBlock = qint64(8LL * rate) / peaks->framesPerBlock;
    const qint64 loudBlock = qint64(4LL * rate) / peaks->framesPerBlock;
    QVERIFY(peaks->maximum[size_t(loudBlock)] > 4 * peaks->maximum[size_t(quietBlock)]);
    if (!canMeasure || before < 0 || peak < 0)
        QSKIP("peak memory cannot be measured here");
    // Resident memory may grow by less than 16 MiB (16 × 1024 KiB) while ten minutes of stereo
    // audio are read.
    QVERIFY2(peak - before < 16 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(peak - before)));
}

void TestWaveformPeaks::cacheKeepsPeaksForTheSession()
{
    // Larger than what is read at once: this one goes to the background.
    const int rate = 22050;
    const int seconds = 120;
    // 120 s at 22050 Hz is 2,646,000 frames.
    QVERIFY(writeFile(path("a.wav"), wavBytes({tone(seconds * rate, 220.0, rate, 0.4)}, rate, Encoding::Int16)));
    SWaveformPeakCache& cache = SWaveformPeakCache::instance();
    QObject context;
    SWaveformPeakCache::Peaks delivered;
    int calls = 0;
    // The callback receives the path and the shared outline; context is the receiver object the
    // callback is tied to.
    cache.request(path("a.wav"), &context, [&](const QString&, SWaveformPeakCache::Peaks peaks) {
        delivered = peaks;
        ++calls;
    });
    QCOMPARE(calls, 0); // read in the background
    // QTRY_COMPARE_WITH_TIMEOUT runs the event loop for up to 30 s, which is when the background
    // result arrives.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
    QVERIFY(delivered && delivered->isValid());
    // Again: at once, the same outline.
    SWaveformPeakCache::Peaks again;
    cache.request(path("a.wav"), &context, [&](const QString&, SWaveformPeakCache::Peaks peaks) { again = peaks; });
    // The same pointer, not just equal content, and already set when request returns: the second
    // request is answered from the stored object.
    QCOMPARE(again.get(), delivered.get());

    // A short loop's outline costs less than the trip to another thread: at once.
    QVERIFY(writeFile(path("short.wav"), wavBytes({tone(rate, 220.0, rate, 0.4)}, rate, Encoding::Int16)));
    SWaveformPeakCache::Peaks quick;
    cache.request(path("short.wav"), &context, [&](const QString&, SWaveformPeakCache::Peaks peaks) { quick = peaks; });
    QVERIFY(quick && quick->isValid());
    QCOMPARE(quick->frames, qint64(rate));
    // A short file that cannot be read is reported later, never inside the request.
    QVERIFY(writeFile(path("broken.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunk", 16)));
    int failures = 0;
    cache.request(path("broken.wav"), &context, [&](const QString&, SWaveformPeakCache::Peaks peaks) {
        QVERIFY(!peaks || !peaks->isValid());
        ++failures;
    });
    // Even for a short file, the failure must not be reported inside request, but it must come
    // within 30 s.
    QCOMPARE(failures, 0);
    QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 30000);

    // A changed file is read anew.
    QVERIFY(writeFile(path("a.wav"), wavBytes({tone(2 * rate, 220.0, rate, 0.4)}, rate, Encoding::Int16)));
    // peaks() answers at once, and the rewritten file gives a new object with the new two-second
    // length.
    const auto changed = cache.peaks(path("a.wav"));
    QVERIFY(changed.get() != delivered.get());
    QCOMPARE(changed->frames, qint64(2 * rate));

    // A dropped request delivers nothing, and neither does one whose receiver went.
    QVERIFY(writeFile(path("a.wav"), wavBytes({tone(seconds * rate, 220.0, rate, 0.4)}, rate, Encoding::Int16)));
    bool late = false;
    // Cleared so that the requests below are not answered at once from the stored outline.
    cache.clear();
    auto token = cache.request(path("a.wav"), &context, [&](const QString&, SWaveformPeakCache::Peaks) { late = true; });
    // Storing true in the returned token drops this request.
    token->store(true);
    {
        // This receiver is destroyed while its read is pending, so its callback must not run.
        QObject gone;
        cache.request(path("a.wav"), &gone, [&](const QString&, SWaveformPeakCache::Peaks) { late = true; });
    }
    // Waits for the background reads, then processes events so any callback they posted would run
    // before late is checked.
    QThreadPool::globalInstance()->waitForDone(30000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!late);
}

QTEST_GUILESS_MAIN(TestWaveformPeaks)
#include "tst_waveformpeaks.moc"
