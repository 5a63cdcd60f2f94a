// bench-analysis: what listening to a loop costs next to decoding it.
//
// 24 drum loops (2 and 4 bars, 70 to 170 BPM, 16-bit stereo WAV at 44.1 kHz,
// and the same loops as FLAC). In the same run, in pairs with the order
// alternated: the set decoded once and thrown away (the reader the analysis
// uses, doing nothing with the samples), and the set analysed (tempo,
// loudness and fingerprint from that one decode). The median of the per-pair
// ratios with their range, and the load average beside them. Times are the
// thread's CPU time: both sides are single-threaded CPU work on files in the
// page cache, and CPU time does not count the turns other programs on a busy
// machine take. Beside them, each analysis alone (with its decode) in decodes,
// so that the reader sees where the time goes.
// Then the peak memory of analysing a 10-second and a 10-minute file.
//
// GOAL lines: analysis within 2x the bare decode (WAV and FLAC); a 10-minute
// file costs at most 16 MiB more than a 10-second one.

#include "analysis/sloopanalyzer.h"
#include "audio/saudioblockreader.h"
#include "audiofixtures.h"
#include "drumloops.h"
#include "sbenchprocess.h"
#include "sspread.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

qint64 decodeOnly(const QString& path)
{
    SAudioBlockReader reader(path);
    qint64 frames = 0;
    for (int count; (count = reader.next()) > 0;)
        frames += count;
    return frames;
}

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QStringList wavs, flacs;
    const int loops = SBenchProcess::size(24, 2);
    for (int i = 0; i < loops; ++i) {
        DrumLoops::Spec spec;
        spec.bpm = 70.0 + 100.0 * i / 23.0;
        spec.bars = SBenchProcess::smoke() ? 1 : (i % 2 ? 4 : 2);
        spec.pattern = DrumLoops::Pattern(i % 5);
        spec.seed = unsigned(i + 1);
        const std::vector<float> samples = DrumLoops::render(spec);
        const QString wav = dir.filePath(QStringLiteral("loop-%1.wav").arg(i));
        const QString flac = dir.filePath(QStringLiteral("loop-%1.flac").arg(i));
        if (!DrumLoops::writeWav(wav, samples, spec.rate, 2)
            || !AudioFixtures::writeWithJuce(flac, AudioFixtures::Channels(2, samples), spec.rate, 16))
            return 1;
        wavs << wav;
        flacs << flac;
    }

    auto timeSet = [](const QStringList& files, bool analyse, int parts = SLoopAnalyzer::E_ALL) {
        const double start = cpuSeconds();
        for (const QString& file : files) {
            if (analyse) {
                if (!SLoopAnalyzer::analyze(file, nullptr, parts).isValid())
                    return -1.0;
            } else if (decodeOnly(file) <= 0) {
                return -1.0;
            }
        }
        return cpuSeconds() - start;
    };

    bool ok = true;
    const int pairs = SBenchProcess::size(9, 1);
    for (const auto& [name, files] : {std::pair{"wav", wavs}, std::pair{"flac", flacs}}) {
        timeSet(files, true); // warm the page cache and the libraries
        SPairedRuns runs;
        if (!runs.run(pairs, [&, f = files] { return timeSet(f, true); }, [&, f = files] { return timeSet(f, false); }))
            return 1;
        const SSpread ds = SSpread::of(runs.peer), as = SSpread::of(runs.ours), rs = runs.ratio();
        std::printf("%s, %d loops, %d pairs, medians [range], load %s:\n", name, loops, pairs,
                    qUtf8Printable(SBenchProcess::loadAverage()));
        std::printf("  decode once   %.3f s [%.3f-%.3f]\n", ds.median, ds.low, ds.high);
        std::printf("  analyse       %.3f s [%.3f-%.3f]\n", as.median, as.low, as.high);
        std::printf("  ratio         %.2f [%.2f-%.2f]\n", rs.median, rs.low, rs.high);
        // Where the time goes: each analysis alone, from its own decode, in
        // decodes' time (1.00 would be the decode and nothing more).
        for (const auto& [part, label] : {std::pair{int(SLoopAnalyzer::E_LOUDNESS), "loudness+peaks"},
                                          std::pair{int(SLoopAnalyzer::E_TEMPO), "tempo+rhythm"},
                                          std::pair{int(SLoopAnalyzer::E_FINGERPRINT), "fingerprint"}}) {
            SPairedRuns alone;
            if (!alone.run(std::max(1, pairs / 3), [&, f = files, p = part] { return timeSet(f, true, p); },
                           [&, f = files] { return timeSet(f, false); }))
                return 1;
            const SSpread r = alone.ratio();
            std::printf("  %-15s alone %.2f [%.2f-%.2f] decodes\n", label, r.median, r.low, r.high);
        }
        ok &= SBenchProcess::goalAtMost(qPrintable(QStringLiteral("analysis_vs_decode_%1").arg(QLatin1String(name))),
                                        rs.median, 2.0);
    }

    // Memory: a 10-second file, then a 10-minute one.
    auto peakOf = [&](double seconds) {
        const QString path = dir.filePath(QStringLiteral("long-%1.wav").arg(seconds));
        const int rate = 44100;
        AudioFixtures::writeLongWav(path, qint64(seconds * rate), 2, rate,
                                    [rate](int channel, long long frame) { return AudioFixtures::padSample(channel, frame, rate); });
        SBenchProcess::resetPeakMemory();
        const double before = SBenchProcess::statusMb("VmRSS:");
        SLoopAnalyzer::analyze(path);
        return SBenchProcess::statusMb("VmHWM:") - before;
    };
    const double shortPeak = peakOf(10.0);
    const double longPeak = peakOf(SBenchProcess::size(600.0, 20.0));
    std::printf("peak memory growth: 10-second file %.1f MiB, 10-minute file %.1f MiB\n", shortPeak, longPeak);
    ok &= SBenchProcess::goalAtMost("analysis_memory_10min_minus_10s_mib", longPeak - shortPeak, 16.0);
    return SBenchProcess::exitCode(ok);
}
