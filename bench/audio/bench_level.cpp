// Level to Loudness on a drum loop file against its true peer: one decode and
// one encode of the same file through the same audio file classes, with
// nothing done between (the least any change of a file's audio costs). Two
// loops: one whose gain alone reaches -23 LUFS under -1 dBTP, and one that
// needs the true-peak limiter to reach -16 LUFS (a quiet loop raised about
// 30 dB), each with its goal. Pairs of runs, the order alternated; the goal is on the median
// of the per-pair ratios.

#include "audio/saudiofileoperations.h"
#include "core/slog.h"
#include "drumloops.h"
#include "sbenchprocess.h"
#include "sspread.h"
#include "sync/sloopshaper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A longer loop: the two-bar groove repeated, as a set's long loops are.
bool writeLoop(const QString& path, double gain, int repeats)
{
    DrumLoops::Spec spec;
    spec.bpm = 100.0;
    spec.bars = 4;
    const std::vector<float> bar = DrumLoops::render(spec);
    std::vector<float> samples;
    samples.reserve(bar.size() * size_t(repeats));
    for (int i = 0; i < repeats; ++i)
        samples.insert(samples.end(), bar.begin(), bar.end());
    return DrumLoops::writeWav(path, samples, spec.rate, 2, gain);
}

double timed(const std::function<bool()>& work)
{
    QElapsedTimer timer;
    timer.start();
    return work() ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The program's log lines go to a file, as the program's own do; the terminal gets the figures.
    SLog::installHandler();
    SLog::setLogFilePath(dir.filePath(QStringLiteral("bench.log")));
    const int repeats = SBenchProcess::size(6, 1); // about a minute; one 9.6 s loop in a smoke run
    const int pairs = SBenchProcess::size(9, 1);
    struct Case
    {
        const char* name;
        double gain;
        double target;
    };
    // Drum loops need limiting at -16 LUFS: the gain-only loop goes to -23.
    const Case cases[] = {{"gain only", 0.12, -23.0}, {"limited (raised about 30 dB)", 0.03, -16.0}};
    bool passed = true;
    for (const Case& each : cases) {
        const QString in = dir.filePath(QStringLiteral("loop.wav"));
        const QString out = dir.filePath(QStringLiteral("out.wav"));
        if (!writeLoop(in, each.gain, repeats)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(in));
            return 1;
        }
        SLoopShaper::stReport report;
        const auto ours = [&] {
            return timed([&] {
                return SLoopShaper::levelFile(in, out, each.target, -1.0, report) == SAudioFileOperations::E_RESULT_SUCCESS;
            });
        };
        const auto peer = [&] {
            return timed([&] {
                return SAudioFileOperations::transform(
                           in, out, [](std::vector<std::vector<float>>&, double) { return 0; }, nullptr)
                       == SAudioFileOperations::E_RESULT_SUCCESS;
            });
        };
        SPairedRuns runs;
        if (!runs.run(pairs, ours, peer)) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        const SSpread o = SSpread::of(runs.ours), p = SSpread::of(runs.peer), r = runs.ratio();
        std::printf("%s: %.1f s stereo 16-bit WAV, %.1f -> %.2f LUFS, limiting %.1f dB; load %s\n", each.name,
                    double(repeats) * 9.6, report.lufsBefore, report.lufsAfter, report.limitingDb,
                    qPrintable(SBenchProcess::loadAverage()));
        std::printf("  level %.3f s [%.3f-%.3f], decode+encode %.3f s [%.3f-%.3f], per pair %.2f [%.2f-%.2f] (%d pairs)\n",
                    o.median, o.low, o.high, p.median, p.low, p.high, r.median, r.low, r.high, r.count);
        if (each.gain == 0.03)
            passed = SBenchProcess::goalAtMost("level_limited_vs_decode_encode", r.median, 1.5) && passed;
        else
            passed = SBenchProcess::goalAtMost("level_gain_vs_decode_encode", r.median, 1.5) && passed;
    }
    return SBenchProcess::exitCode(passed);
}
