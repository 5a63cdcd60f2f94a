// The analyses against signals whose answers are known: drum loops at known
// tempos, the loudness standard's own test signals, and fingerprints of the
// same loop converted versus different loops from the same kit.

#include "analysis/sfingerprint.h"
#include "analysis/sloopanalyzer.h"
#include "analysis/stempoestimator.h"
#include "audiofixtures.h"
#include "drumloops.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace DrumLoops;

namespace {

// A tempo within half a BPM; half and double the tempo count as wrong.
bool tempoRight(double measured, double truth)
{
    return std::abs(measured - truth) <= 0.5;
}

// Converts as the pedal's format asks: 44.1 kHz, 16-bit, mono; a plain linear
// interpolation is enough to move the samples off their original grid.
std::vector<float> resample(const std::vector<float>& in, int from, int to)
{
    const size_t frames = size_t(double(in.size()) * to / from);
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double source = double(i) * from / to;
        const size_t s = size_t(source);
        const double frac = source - s;
        out[i] = float(s + 1 < in.size() ? (1.0 - frac) * in[s] + frac * in[s + 1] : in[std::min(s, in.size() - 1)]);
    }
    return out;
}

} // namespace

class TstLoopAnalysis : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString& name, const std::vector<float>& samples, int rate, int channels = 1,
                  double gain = 1.0)
    {
        const QString path = m_dir.filePath(name);
        if (!writeWav(path, samples, rate, channels, gain))
            return QString();
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!haveRealKit())
            qWarning("Drum kit missing (scripts/deps installs it): synthesised drums stand in");
    }

    // The tempo set: >= 95% within half a BPM, the figure printed for the record.
    void tempoSetAccuracy()
    {
        const std::vector<Spec> set = tempoSet();
        int right = 0;
        QStringList wrong;
        for (size_t i = 0; i < set.size(); ++i) {
            const Spec& spec = set[i];
            const QString path = write(QStringLiteral("set-%1.wav").arg(i), render(spec), spec.rate);
            QVERIFY(!path.isEmpty());
            const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
            QVERIFY(analysis.isValid());
            if (tempoRight(analysis.tempo, spec.bpm))
                ++right;
            else
                wrong << QStringLiteral("%1 BPM %2 bars%3%4 pattern %5: %6")
                             .arg(spec.bpm)
                             .arg(spec.bars)
                             .arg(spec.swing ? " swung" : "")
                             .arg(spec.tailBeats > 0 ? QStringLiteral(" tail %1").arg(spec.tailBeats, 0, 'f', 2)
                                                     : QString())
                             .arg(int(spec.pattern))
                             .arg(analysis.tempo, 0, 'f', 2);
        }
        const double share = double(right) / double(set.size());
        qInfo("Tempo set: %d of %d within 0.5 BPM (%.1f%%)%s", right, int(set.size()), 100.0 * share,
              haveRealKit() ? "" : " (synthesised drums)");
        for (const QString& line : wrong)
            qInfo("  wrong: %s", qUtf8Printable(line));
        QVERIFY2(share >= 0.95, qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // A well-cut loop comes out at the tempo it was played at, exactly.
    void tempoFromLoopLength_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("swing");
        QTest::addColumn<int>("rate");
        QTest::newRow("2 bars at 93") << 93.0 << 2 << false << 44100;
        QTest::newRow("2 bars at 60") << 60.0 << 2 << false << 44100;
        QTest::newRow("4 bars at 180") << 180.0 << 4 << false << 44100;
        QTest::newRow("2 bars at 132, swung, 48 kHz") << 132.0 << 2 << true << 48000;
        QTest::newRow("1 bar at 100") << 100.0 << 1 << false << 44100;
    }
    void tempoFromLoopLength()
    {
        QFETCH(double, bpm);
        QFETCH(int, bars);
        QFETCH(bool, swing);
        QFETCH(int, rate);
        Spec spec;
        spec.bpm = bpm;
        spec.bars = bars;
        spec.swing = swing;
        spec.rate = rate;
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(write(QStringLiteral("exact.wav"), render(spec), rate));
        QVERIFY(analysis.isValid());
        QVERIFY2(std::abs(analysis.tempo - bpm) < 0.05, qPrintable(QString::number(analysis.tempo)));
        QVERIFY(analysis.tempoConfidence > 0.3);
    }

    void snapToLength_data()
    {
        QTest::addColumn<double>("estimate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("beats");
        // 8 beats at 93 BPM last 5.16129 s.
        QTest::newRow("jitter below") << 92.8 << 480.0 / 93.0 << 93.0 << 8;
        QTest::newRow("jitter above") << 93.2 << 480.0 / 93.0 << 93.0 << 8;
        QTest::newRow("a tail: no candidate near") << 93.0 << 480.0 / 93.0 + 0.3 << 93.0 << 0;
        QTest::newRow("16 beats") << 120.1 << 8.0 << 120.0 << 16;
        QTest::newRow("no estimate") << 0.0 << 8.0 << 0.0 << 0;
    }
    void snapToLength()
    {
        QFETCH(double, estimate);
        QFETCH(double, seconds);
        QFETCH(double, expected);
        QFETCH(int, beats);
        int taken = -1;
        QCOMPARE(STempoEstimator::snapToLength(estimate, seconds, 0.0035, &taken), expected);
        QCOMPARE(taken, beats);
    }

    // Silence and a steady tone have no pulse: no tempo rather than a guess.
    void noPulseNoTempo()
    {
        const SLoopAnalysis silence
            = SLoopAnalyzer::analyze(write(QStringLiteral("silence.wav"), std::vector<float>(44100 * 4, 0.0f), 44100));
        QVERIFY(silence.isValid());
        QCOMPARE(silence.tempo, 0.0);
        QVERIFY(std::isinf(silence.loudnessLufs) || silence.loudnessLufs < -70.0);
    }

    // The loudness standard's reference signals, built from their definitions:
    // 20 s of 1 kHz sine. Stereo at -23 dBFS in both channels reads -23 LUFS;
    // a mono file is one channel, so the same figure needs a sine 3 dB higher
    // (a mono file measured as two channels would read 3 LU too loud).
    void loudnessReferenceSignals_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("amplitudeDb");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("lufs");
        QTest::newRow("stereo -23") << 2 << -23.0 << 48000.0 << -23.0;
        QTest::newRow("stereo -33") << 2 << -33.0 << 48000.0 << -33.0;
        QTest::newRow("mono -23") << 1 << -20.0 << 48000.0 << -23.0;
        QTest::newRow("mono -33") << 1 << -30.0 << 48000.0 << -33.0;
        QTest::newRow("stereo -23 at 44.1 kHz") << 2 << -23.0 << 44100.0 << -23.0;
    }
    void loudnessReferenceSignals()
    {
        QFETCH(int, channels);
        QFETCH(double, amplitudeDb);
        QFETCH(double, rate);
        QFETCH(double, lufs);
        const double amplitude = std::pow(10.0, amplitudeDb / 20.0);
        const std::vector<float> sine = AudioFixtures::tone(int(20 * rate), 1000.0, rate, amplitude);
        const QString path = m_dir.filePath(QStringLiteral("sine.wav"));
        // 32-bit float, so that the level is what the definition says.
        QVERIFY(AudioFixtures::writeFile(path, AudioFixtures::wavBytes(AudioFixtures::Channels(size_t(channels), sine),
                                                                       int(rate), AudioFixtures::Encoding::Float32)));
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
        QVERIFY(analysis.isValid());
        QVERIFY2(std::abs(analysis.loudnessLufs - lufs) <= 0.1, qPrintable(QString::number(analysis.loudnessLufs)));
        QVERIFY2(std::abs(analysis.samplePeakDb - amplitudeDb) <= 0.05, qPrintable(QString::number(analysis.samplePeakDb)));
        QVERIFY(analysis.loudnessRangeLu < 0.5);
    }

    // The range of 20 s at -20 dBFS followed by 20 s at -30: 10 LU.
    void loudnessRange()
    {
        const double rate = 48000.0;
        std::vector<float> signal = AudioFixtures::tone(int(20 * rate), 1000.0, rate, std::pow(10.0, -20.0 / 20.0));
        const std::vector<float> quiet = AudioFixtures::tone(int(20 * rate), 1000.0, rate, std::pow(10.0, -30.0 / 20.0));
        signal.insert(signal.end(), quiet.begin(), quiet.end());
        const QString path = m_dir.filePath(QStringLiteral("range.wav"));
        QVERIFY(AudioFixtures::writeFile(path, AudioFixtures::wavBytes(AudioFixtures::Channels(2, signal), int(rate),
                                                                       AudioFixtures::Encoding::Float32)));
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
        QVERIFY(analysis.isValid());
        QVERIFY2(std::abs(analysis.loudnessRangeLu - 10.0) <= 1.0, qPrintable(QString::number(analysis.loudnessRangeLu)));
    }

    // A sine at a quarter of the rate, sampled 45 degrees off its crests:
    // every sample is 3 dB below the peak the waveform reaches between them.
    void truePeakBetweenSamples()
    {
        const int rate = 48000;
        std::vector<float> signal(size_t(rate) * 5);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = float(0.5 * std::sin(M_PI / 2.0 * double(i) + M_PI / 4.0));
        const QString path = m_dir.filePath(QStringLiteral("peak.wav"));
        QVERIFY(AudioFixtures::writeFile(path, AudioFixtures::wavBytes(AudioFixtures::Channels(1, signal), rate,
                                                                       AudioFixtures::Encoding::Float32)));
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
        QVERIFY(analysis.isValid());
        const double crest = 20.0 * std::log10(0.5);
        QVERIFY2(std::abs(analysis.samplePeakDb - (crest - 3.01)) < 0.05, qPrintable(QString::number(analysis.samplePeakDb)));
        QVERIFY2(std::abs(analysis.truePeakDb - crest) < 0.3, qPrintable(QString::number(analysis.truePeakDb)));
    }

    // The same loop converted to the pedal's format, renamed and 6 dB quieter
    // is the same loop; other loops from the same kit are not.
    void fingerprints_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("pattern");
        QTest::newRow("rock 2 bars at 96") << 96.0 << 2 << int(Pattern::Rock);
        QTest::newRow("push 1 bar at 140") << 140.0 << 1 << int(Pattern::Push);
        QTest::newRow("four on the floor 4 bars at 124") << 124.0 << 4 << int(Pattern::FourOnFloor);
    }
    void fingerprints()
    {
        QFETCH(double, bpm);
        QFETCH(int, bars);
        QFETCH(int, pattern);
        Spec spec;
        spec.bpm = bpm;
        spec.bars = bars;
        spec.pattern = Pattern(pattern);
        spec.rate = 48000;
        const std::vector<float> original = render(spec);
        const SLoopAnalysis a = SLoopAnalyzer::analyze(write(QStringLiteral("take 1.wav"), original, 48000, 2));
        const SLoopAnalysis converted = SLoopAnalyzer::analyze(
            write(QStringLiteral("LOOP_001.wav"), resample(original, 48000, 44100), 44100, 1, 0.5));
        QVERIFY(a.isValid() && converted.isValid());
        QVERIFY(!a.fingerprint.chroma.isEmpty());
        QVERIFY(!a.fingerprint.rhythm.isEmpty());
        const double same = SFingerprint::similarity(a.fingerprint.chroma, converted.fingerprint.chroma);
        const double sameRhythm = SFingerprint::rhythmSimilarity(a.fingerprint.rhythm, converted.fingerprint.rhythm);
        QVERIFY2(SFingerprint::sameLoop(a.fingerprint, converted.fingerprint), qPrintable(QStringLiteral("%1 %2").arg(same).arg(sameRhythm)));

        // The same kit in another pattern, at the same tempo and another, and
        // the same pattern with other velocities and sample layers.
        QList<Spec> others;
        for (int p = 0; p < 5; ++p) {
            if (p == pattern)
                continue;
            Spec other = spec;
            other.pattern = Pattern(p);
            others << other;
            other.bpm = bpm + 7.0;
            others << other;
        }
        Spec sameDifferentTake = spec;
        sameDifferentTake.swing = true;
        others << sameDifferentTake;
        double closestChroma = 0.0, closestRhythm = -1.0;
        for (const Spec& other : others) {
            const SLoopAnalysis b = SLoopAnalyzer::analyze(write(QStringLiteral("other.wav"), render(other), 48000));
            QVERIFY(b.isValid());
            const double similarity = SFingerprint::similarity(a.fingerprint.chroma, b.fingerprint.chroma);
            const double rhythm = SFingerprint::rhythmSimilarity(a.fingerprint.rhythm, b.fingerprint.rhythm);
            closestChroma = std::max(closestChroma, similarity);
            closestRhythm = std::max(closestRhythm, rhythm);
            QVERIFY2(!SFingerprint::sameLoop(a.fingerprint, b.fingerprint),
                     qPrintable(QStringLiteral("pattern %1 at %2: %3 %4 (same loop converted: %5 %6)")
                                    .arg(int(other.pattern))
                                    .arg(other.bpm)
                                    .arg(similarity)
                                    .arg(rhythm)
                                    .arg(same)
                                    .arg(sameRhythm)));
        }
        qInfo("Same loop converted: chroma %.3f, rhythm %.3f; closest other loop: chroma %.3f, rhythm %.3f", same,
              sameRhythm, closestChroma, closestRhythm);
    }

    // The blob in the library's table: read back whole, and a cut or lying
    // one gives an empty print rather than a wild allocation.
    void fingerprintBytes()
    {
        SSoundPrint print;
        print.seconds = 5.16;
        print.chroma = {0u, 1u, 0xdeadbeefu, 0xffffffffu};
        print.rhythm = QByteArray("\x00\x10\xff", 3);
        const QByteArray bytes = print.toBytes();
        QCOMPARE(SSoundPrint::fromBytes(bytes), print);
        QVERIFY(SSoundPrint::fromBytes(bytes.left(bytes.size() - 1)).isEmpty());
        QByteArray lying = bytes;
        lying[12] = char(0xff); // the chroma's length
        QVERIFY(SSoundPrint::fromBytes(lying).isEmpty());
        QVERIFY(SSoundPrint::fromBytes(QByteArray("abc")).isEmpty());
    }

    // Missing, empty and damaged files are unreadable, not a crash or a figure.
    void unreadableFiles()
    {
        QCOMPARE(SLoopAnalyzer::analyze(m_dir.filePath(QStringLiteral("missing.wav"))).status, SLoopAnalysis::E_UNREADABLE);
        const QString junk = m_dir.filePath(QStringLiteral("junk.wav"));
        QVERIFY(AudioFixtures::writeFile(junk, QByteArray("RIFF\x10\0\0\0WAVEjunkjunk", 20)));
        QCOMPARE(SLoopAnalyzer::analyze(junk).status, SLoopAnalysis::E_UNREADABLE);
        const QString lying = m_dir.filePath(QStringLiteral("lying.wav"));
        QVERIFY(AudioFixtures::writeFile(lying, AudioFixtures::wavBytes(AudioFixtures::Channels(1, std::vector<float>(100)),
                                                                        44100, AudioFixtures::Encoding::Int16, false, 1 << 28)));
        QVERIFY(!SLoopAnalyzer::analyze(lying).isValid());
    }
};

QTEST_GUILESS_MAIN(TstLoopAnalysis)
#include "tst_loopanalysis.moc"
