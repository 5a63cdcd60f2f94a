// `spoolbox-cli stretch` of a drum loop to another tempo against its true
// peer, the time-stretching library's own command-line tool with the same
// settings (the finer engine, offline, pitch kept, the same time ratio) on the
// same file, both as whole processes writing to the same folder. Pairs of
// runs, the order alternated; the goal is on the median of the per-pair ratios.

#include "audio/saudiofileinfo.h"
#include "drumloops.h"
#include "sbenchprocess.h"
#include "sspread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

// Runs one whole process and returns its wall time in seconds, or -1 when it times out, crashes or
// exits non-zero.
double run(const QString& program, const QStringList& arguments, const QString& output)
{
    // Each run starts without an output file, so it writes a new file rather than overwriting the
    // one the previous run left.
    QFile::remove(output);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard output is thrown away and only errors reach the console, so the tools' own messages
    // do not mix with the printed figures.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // The timer starts before the process is launched, so process start-up counts in both tools'
    // times.
    timer.start();
    process.start(program, arguments);
    // 600000 ms is a ten-minute ceiling on a single run.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1.0;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The peer is looked up on PATH, and the benchmark cannot run without it.
    const QString peerTool = QStandardPaths::findExecutable(QStringLiteral("rubberband"));
    if (peerTool.isEmpty()) {
        std::fprintf(stderr, "the rubberband command (package rubberband-cli) is missing\n");
        return 1;
    }
    QTemporaryDir dir;
    DrumLoops::Spec spec;
    spec.bpm = 120.0;
    spec.bars = SBenchProcess::size(16, 2);
    const QString in = dir.filePath(QStringLiteral("groove120.wav"));
    if (!DrumLoops::writeWav(in, DrumLoops::render(spec), spec.rate, 2, 0.5)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(in));
        return 1;
    }
    // The length is read back from the written file, so the ratio uses the frames actually on
    // disk.
    const qint64 frames = SAudioFileInfo::read(in).frames;
    const double beats = spec.bars * 4.0;
    // Frames at 100 BPM: for example 16 bars are 64 beats, which take 38.4 s, or 1693440 frames at
    // 44100 Hz.
    const qint64 target = qint64(std::llround(beats * 60.0 / 100.0 * spec.rate));
    // The peer takes the length ratio itself, while our tool gets the two tempos and must reach
    // the same length.
    const double ratio = double(target) / double(frames);
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/spoolbox-cli");
    const QString oursOut = dir.filePath(QStringLiteral("ours.wav"));
    const QString peerOut = dir.filePath(QStringLiteral("peer.wav"));
    const auto ours = [&] {
        return run(tool,
                   {QStringLiteral("stretch"), in, oursOut, QStringLiteral("--tempo"), QStringLiteral("100"),
                    QStringLiteral("--from"), QStringLiteral("120")},
                   oursOut);
    };
    const auto peer = [&] {
        // 17 significant digits pass the ratio without rounding it.
        return run(peerTool,
                   {QStringLiteral("-q"), QStringLiteral("-3"), QStringLiteral("-t"), QString::number(ratio, 'g', 17),
                    in, peerOut},
                   peerOut);
    };
    SPairedRuns runs;
    if (!runs.run(SBenchProcess::size(7, 1), ours, peer)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const SSpread o = SSpread::of(runs.ours), p = SSpread::of(runs.peer), r = runs.ratio();
    std::printf("%d bars at 120 BPM (%.1f s, stereo 44.1 kHz) to 100 BPM, whole processes; load %s\n", spec.bars,
                double(frames) / spec.rate, qPrintable(SBenchProcess::loadAverage()));
    // "exact" tells whether our output has exactly the target number of frames.
    std::printf("  spoolbox-cli stretch %.3f s [%.3f-%.3f] (%lld frames, exact: %s)\n", o.median, o.low, o.high,
                SAudioFileInfo::read(oursOut).frames, SAudioFileInfo::read(oursOut).frames == target ? "yes" : "no");
    std::printf("  rubberband -3 -t     %.3f s [%.3f-%.3f] (%lld frames)\n", p.median, p.low, p.high,
                SAudioFileInfo::read(peerOut).frames);
    std::printf("  per pair %.3f [%.3f-%.3f] (%d pairs)\n", r.median, r.low, r.high, r.count);
    // The goal holds when the median of the per-pair ratios is at most 1.1.
    const bool passed = SBenchProcess::goalAtMost("stretch_tool_vs_rubberband_cli", r.median, 1.1);
    return SBenchProcess::exitCode(passed);
}
