// Levelling to a loudness and fitting to a tempo, on real drum loops, with the
// results measured by meters of their own: the loudness library's reference
// meter (true peak included) reading the written file, and the tempo
// estimator on the stretched file.

#include "analysis/sloopanalyzer.h"
#include "analysis/sloudnessleveler.h"
#include "audio/saudioblockreader.h"
#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "audio/stimestretcher.h"
#include "drumloops.h"
#include "referencemeter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace DrumLoops;

namespace {
using Measured = ReferenceMeter::stReading;
// Every reading in these tests comes from the reference meter, not from the program's own
// analysis.
Measured measure(const QString& path)
{
    return ReferenceMeter::read(path);
}
} // namespace

class TstLoopShaping : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns an empty path if the write fails, which the callers reject before use.
    QString loop(const QString& name, const Spec& spec, int channels, double gain)
    {
        const QString path = m_dir.filePath(name);
        return writeWav(path, render(spec), spec.rate, channels, gain) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!haveRealKit())
            qWarning("The drum kit is missing: the loops are synthesised");
    }

    void levelsToTheTarget_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("ceiling");
        QTest::addColumn<bool>("limited"); // whether the limiter must have worked
        // Whether the figures of an earlier measurement are handed in (the reference meter's, here).
        QTest::addColumn<bool>("known");
        // Gain 0.9 turned down to -26 leaves the peaks far below the ceiling, so no limiting is
        // expected.
        QTest::newRow("loud rock, turned down") << int(Pattern::Rock) << 2 << 0.9 << -26.0 << -1.0 << false << false;
        QTest::newRow("sixteenths, mono, gain only")
            << int(Pattern::Sixteenths) << 1 << 0.1 << -24.0 << -1.0 << false << false;
        QTest::newRow("rock at the default target") << int(Pattern::Rock) << 2 << 0.5 << -16.0 << -1.0 << true << false;
        // A quiet drum loop raised about 30 dB: its hits would pass the ceiling by far.
        QTest::newRow("quiet loop raised 30 dB") << int(Pattern::Rock) << 2 << 0.03 << -12.0 << -1.0 << true << false;
        QTest::newRow("four on the floor, hot target")
            << int(Pattern::FourOnFloor) << 2 << 0.05 << -9.0 << -1.0 << true << false;
        // A -4 dBTP ceiling at -20 LUFS forces the limiter even though the loop starts at moderate
        // gain.
        QTest::newRow("low ceiling") << int(Pattern::HalfOpen) << 1 << 0.5 << -20.0 << -4.0 << true << false;
        QTest::newRow("deep limiting") << int(Pattern::HalfOpen) << 1 << 0.5 << -16.0 << -6.0 << true << false;
        // The same rows as turned down and raised 30 dB, but with the meter's figures handed in.
        QTest::newRow("figures known, gain only") << int(Pattern::Rock) << 2 << 0.9 << -26.0 << -1.0 << false << true;
        QTest::newRow("figures known, limited") << int(Pattern::Rock) << 2 << 0.03 << -12.0 << -1.0 << true << true;
    }
    void levelsToTheTarget()
    {
        QFETCH(int, pattern);
        QFETCH(int, channels);
        QFETCH(double, gain);
        QFETCH(double, target);
        QFETCH(double, ceiling);
        QFETCH(bool, limited);
        QFETCH(bool, known);
        Spec spec;
        spec.pattern = Pattern(pattern);
        spec.bpm = 112.0;
        // The Spec defaults apply: two bars, straight, 44.1 kHz, seed 1.
        const QString in = loop(QStringLiteral("level-in.wav"), spec, channels, gain);
        QVERIFY(!in.isEmpty());
        const Measured before = measure(in);
        const QString out = m_dir.filePath(QStringLiteral("level-out.wav"));
        SLoudnessLeveler::stResult result;
        const int code = SAudioFileOperations::transform(
            in, out,
            [&](std::vector<std::vector<float>>& planes, double rate) {
                // Built from the reference meter's reading of the input; passed only when known is
                // set, so otherwise the leveler must measure for itself.
                const SLoudnessLeveler::stKnown figures {before.lufs, before.truePeakDb};
                // The planes are changed in place, and transform writes them to out.
                result = SLoudnessLeveler::level(planes, rate, target, ceiling, known ? &figures : nullptr);
                return int(SAudioFileOperations::E_RESULT_SUCCESS);
            },
            nullptr);
        QCOMPARE(code, int(SAudioFileOperations::E_RESULT_SUCCESS));
        const Measured after = measure(out);
        qInfo("%s: %.2f LUFS %.2f dBTP -> %.2f LUFS %.2f dBTP (limiting %.1f dB; own figures %.2f LUFS %.2f dBTP)",
              QTest::currentDataTag(), before.lufs, before.truePeakDb, after.lufs, after.truePeakDb, result.limitingDb,
              result.lufsAfter, result.truePeakAfterDb);
        // Levelling changes levels only, never the length.
        QCOMPARE(after.frames, before.frames);
        // The target counts as met only if the reference meter, not the leveler, reads within
        // tolerance.
        QVERIFY2(std::fabs(after.lufs - target) <= SLoudnessLeveler::kToleranceLu,
                 qPrintable(QString::number(after.lufs)));
        QVERIFY2(after.truePeakDb <= ceiling, qPrintable(QString::number(after.truePeakDb)));
        QVERIFY(result.targetMet);
        // Limiting is reported exactly for the rows that expect it.
        QCOMPARE(result.limitingDb > 0.0, limited);
        // The leveler measures only when no figures were handed in.
        QCOMPARE(result.measured, !known);
        // What the leveler says matches what the reference meter reads.
        QVERIFY(std::fabs(result.lufsAfter - after.lufs) <= 0.1);
        if (limited) {
            // Needed: the gain alone would have put the peaks over the ceiling.
            QVERIFY(before.truePeakDb + (target - before.lufs) > ceiling);
        }
    }

    void silenceIsLeftAlone()
    {
        // One second of digital silence in two channels.
        std::vector<std::vector<float>> planes(2, std::vector<float>(44100, 0.0f));
        const SLoudnessLeveler::stResult result = SLoudnessLeveler::level(planes, 44100.0, -16.0, -1.0);
        QVERIFY(result.silent);
        // Silence has no loudness to raise, so the target is reported as not met and no sample
        // changes.
        QVERIFY(!result.targetMet);
        for (const auto& plane : planes)
            QVERIFY(std::all_of(plane.begin(), plane.end(), [](float v) { return v == 0.0f; }));
    }

    void fitsToTheTempo_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("swing");
        QTest::addColumn<qint64>("frames");
        // Two bars at 120 BPM fitted to 100 BPM: 8 beats of 0.6 s, 4.8 s to the sample.
        QTest::newRow("2 bars 120 -> 100") << 120.0 << 100.0 << 2 << int(Pattern::Rock) << false << qint64(211680);
        QTest::newRow("4 bars 96 -> 120") << 96.0 << 120.0 << 4 << int(Pattern::FourOnFloor) << false
                                          << qint64(16 * 44100 / 2);
        QTest::newRow("2 bars 90 -> 84, swung") << 90.0 << 84.0 << 2 << int(Pattern::Push) << true
                                                << qint64(std::llround(8 * 60.0 / 84.0 * 44100));
    }
    void fitsToTheTempo()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, bars);
        QFETCH(int, pattern);
        QFETCH(bool, swing);
        QFETCH(qint64, frames);
        Spec spec;
        spec.bpm = from;
        spec.bars = bars;
        spec.pattern = Pattern(pattern);
        spec.swing = swing;
        // No tail, so the file lasts exactly bars × 4 beats and the beat count can be recovered
        // from its length.
        const QString in = loop(QStringLiteral("fit-in.wav"), spec, 2, 0.5);
        QVERIFY(!in.isEmpty());
        const SAudioFileInfo::stFormat format = SAudioFileInfo::read(in);
        int beats = 0;
        // The whole-beat count it found comes back through beats.
        const qint64 target = STimeStretcher::fittedFrames(format.frames, format.sampleRate, from, to, &beats);
        QCOMPARE(beats, bars * 4);
        QCOMPARE(target, frames);
        const QString out = m_dir.filePath(QStringLiteral("fit-out.wav"));
        const int code = SAudioFileOperations::transform(
            in, out,
            [&](std::vector<std::vector<float>>& planes, double rate) {
                // Any result other than E_DONE maps to a failure code, so the code comparison
                // below fails.
                return STimeStretcher::stretch(planes, rate, target) == STimeStretcher::E_DONE
                           ? int(SAudioFileOperations::E_RESULT_SUCCESS)
                           : int(SAudioFileOperations::E_RESULT_NO_FORMAT);
            },
            nullptr);
        QCOMPARE(code, int(SAudioFileOperations::E_RESULT_SUCCESS));
        // The written length must equal the target to the sample.
        QCOMPARE(SAudioFileInfo::read(out).frames, frames);
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(out);
        QVERIFY(analysis.isValid());
        qInfo("%s: detected %.2f BPM", QTest::currentDataTag(), analysis.tempo);
        QVERIFY2(std::fabs(analysis.tempo - to) <= 0.5, qPrintable(QString::number(analysis.tempo)));
        // The pitch is kept: the loudness hardly moves (a resampled loop would too,
        // but its length would not be exact and its tempo would not follow).
        QVERIFY(std::fabs(measure(out).lufs - measure(in).lufs) < 1.5);
    }

    void refusesStretchesBeyondTheRatio_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("allowed");
        // 120 to 60 doubles the length and 60 to 120 halves it, both at the limit; 130 to 60
        // (×2.17) and 60 to 125 (×0.48) pass it.
        QTest::newRow("half") << 120.0 << 60.0 << true;
        QTest::newRow("double") << 60.0 << 120.0 << true;
        QTest::newRow("below half") << 130.0 << 60.0 << false;
        QTest::newRow("beyond double") << 60.0 << 125.0 << false;
    }
    void refusesStretchesBeyondTheRatio()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, allowed);
        // Eight beats at the tempo it is from.
        const qint64 frames = qint64(std::llround(8 * 60.0 / from * 44100));
        const qint64 target = STimeStretcher::fittedFrames(frames, 44100.0, from, to);
        QCOMPARE(STimeStretcher::ratioAllowed(frames, target), allowed);
        std::vector<std::vector<float>> planes(1, std::vector<float>(size_t(frames), 0.1f));
        const STimeStretcher::E_RESULT result = STimeStretcher::stretch(planes, 44100.0, target);
        QCOMPARE(result == STimeStretcher::E_DONE, allowed);
        // A refused stretch must leave the planes at their original length.
        QCOMPARE(qint64(planes.front().size()), allowed ? target : frames);
    }
};

QTEST_GUILESS_MAIN(TstLoopShaping)
#include "tst_loopshaping.moc"
