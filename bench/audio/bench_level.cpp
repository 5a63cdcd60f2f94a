// Level to Loudness on a drum loop file against its true peers, in the same
// rounds, the order turned round from round to round:
// - one decode and one encode of the same file through the same audio file
//   classes, with nothing done between (the least any change of a file's
//   audio costs);
// - the floor: that decode and encode with the loudness meter the program
//   uses measuring the decoded samples (bare, in the mode the program asks
//   of it, fed large blocks) and the gain applied; where the limiter is
//   needed, one more measuring pass, of the result, as the program must make
//   to know it met the target.
// Four cases: a loop whose gain alone reaches -23 LUFS under -1 dBTP; the
// same with the figures the library's analysis keeps for it handed in (no
// measuring: its floor is the decode, the gain and the encode); one that
// needs the true-peak limiter to reach -16 LUFS (a quiet loop raised about
// 30 dB); and that one with its analysis's figures (its floor measures the
// result only). Each with its goals on the median of the per-round ratios.

#include "analysis/sloopanalyzer.h"
#include "audio/saudiofileoperations.h"
#include "core/slog.h"
#include "drumloops.h"
#include "sbenchprocess.h"
#include "sspread.h"
#include "sync/sloopshaper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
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

// Integrated loudness of the planes as the meter reads it, fed interleaved
// blocks of 64k frames.
double meterLoudness(const std::vector<std::vector<float>>& planes, double rate)
{
    const unsigned channels = unsigned(planes.size());
    const size_t frames = planes.empty() ? 0 : planes.front().size();
    ebur128_state* meter = ebur128_init(channels, (unsigned long)std::lround(rate), EBUR128_MODE_I);
    if (!meter)
        return NAN;
    constexpr size_t kBlock = 1 << 16;
    std::vector<float> interleaved(kBlock * channels);
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t count = std::min(kBlock, frames - offset);
        for (unsigned c = 0; c < channels; ++c) {
            const float* in = planes[c].data() + offset;
            for (size_t i = 0; i < count; ++i)
                interleaved[i * channels + c] = in[i];
        }
        ebur128_add_frames_float(meter, interleaved.data(), count);
    }
    double loudness = NAN;
    ebur128_loudness_global(meter, &loudness);
    ebur128_destroy(&meter);
    return loudness;
}

// The floor's work: measure (unless the loudness is known), apply the gain to
// the target, and measure the result again when asked.
int floorLevel(std::vector<std::vector<float>>& planes, double rate, double target, bool measureAgain,
               double known = NAN)
{
    const double before = std::isfinite(known) ? known : meterLoudness(planes, rate);
    if (!std::isfinite(before))
        return SAudioFileOperations::E_RESULT_NO_FORMAT;
    const float gain = float(std::pow(10.0, (target - before) / 20.0));
    for (std::vector<float>& plane : planes)
        for (float& v : plane)
            v *= gain;
    if (measureAgain && !std::isfinite(meterLoudness(planes, rate)))
        return SAudioFileOperations::E_RESULT_NO_FORMAT;
    return SAudioFileOperations::E_RESULT_SUCCESS;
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
    const int rounds = SBenchProcess::size(9, 1);
    enum E_KIND
    {
        E_GAIN,
        E_ANALYSED,
        E_LIMITED,
        E_LIMITED_ANALYSED,
    };
    struct Case
    {
        const char* name;
        const char* goal;
        double gain;
        double target;
        E_KIND kind;
    };
    // Drum loops need limiting at -16 LUFS: the gain-only loop goes to -23.
    const Case cases[] = {{"gain only", "gain", 0.12, -23.0, E_GAIN},
                          {"gain only, figures from the analysis", "analysed", 0.12, -23.0, E_ANALYSED},
                          {"limited (raised about 30 dB)", "limited", 0.03, -16.0, E_LIMITED},
                          {"limited, figures from the analysis", "limited_analysed", 0.03, -16.0, E_LIMITED_ANALYSED}};
    bool passed = true;
    for (const Case& each : cases) {
        const QString in = dir.filePath(QStringLiteral("loop.wav"));
        const QString out = dir.filePath(QStringLiteral("out.wav"));
        if (!writeLoop(in, each.gain, repeats)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(in));
            return 1;
        }
        const bool limited = each.kind == E_LIMITED || each.kind == E_LIMITED_ANALYSED;
        const bool fromAnalysis = each.kind == E_ANALYSED || each.kind == E_LIMITED_ANALYSED;
        SLoudnessLeveler::stKnown analysed;
        if (fromAnalysis) {
            const SLoopAnalysis analysis = SLoopAnalyzer::analyze(in);
            if (!analysis.isValid())
                return 1;
            analysed = {analysis.loudnessLufs, analysis.truePeakDb};
        }
        const SLoudnessLeveler::stKnown* known = fromAnalysis ? &analysed : nullptr;
        SLoopShaper::stReport report;
        const auto ours = [&] {
            return timed([&] {
                return SLoopShaper::levelFile(in, out, each.target, -1.0, report, known)
                       == SAudioFileOperations::E_RESULT_SUCCESS;
            });
        };
        const auto bare = [&] {
            return timed([&] {
                return SAudioFileOperations::transform(
                           in, out, [](std::vector<std::vector<float>>&, double) { return 0; }, nullptr)
                       == SAudioFileOperations::E_RESULT_SUCCESS;
            });
        };
        const auto floor = [&] {
            return timed([&] {
                return SAudioFileOperations::transform(
                           in, out,
                           [&](std::vector<std::vector<float>>& planes, double rate) {
                               return floorLevel(planes, rate, each.target, limited,
                                                 known ? known->lufs : NAN);
                           },
                           nullptr)
                       == SAudioFileOperations::E_RESULT_SUCCESS;
            });
        };
        QList<double> levelled, decoded, floors;
        for (int round = 0; round < rounds; ++round) {
            double o = 0.0, d = 0.0, f = 0.0;
            if (round % 2 == 0) {
                o = ours();
                f = floor();
                d = bare();
            } else {
                d = bare();
                f = floor();
                o = ours();
            }
            if (o < 0.0 || d < 0.0 || f < 0.0) {
                std::fprintf(stderr, "a run failed\n");
                return 1;
            }
            levelled << o;
            decoded << d;
            floors << f;
        }
        const SSpread o = SSpread::of(levelled), p = SSpread::of(decoded), fl = SSpread::of(floors);
        const SSpread r = SSpread::ofRatios(levelled, decoded), rf = SSpread::ofRatios(levelled, floors),
                      fp = SSpread::ofRatios(floors, decoded);
        std::printf("%s: %.1f s stereo 16-bit WAV, %.1f -> %.2f LUFS, limiting %.1f dB; load %s\n", each.name,
                    double(repeats) * 9.6, report.lufsBefore, report.lufsAfter, report.limitingDb,
                    qPrintable(SBenchProcess::loadAverage()));
        std::printf("  decode+encode %.3f s [%.3f-%.3f] (%d rounds)\n", p.median, p.low, p.high, r.count);
        const char* floorWork = limited ? (known ? "gain + meter" : "meter twice + gain") : known ? "gain" : "meter + gain";
        std::printf("  floor (%s) %.3f s [%.3f-%.3f], %.2f [%.2f-%.2f] decode+encodes\n", floorWork, fl.median, fl.low,
                    fl.high, fp.median, fp.low, fp.high);
        std::printf("  level %.3f s [%.3f-%.3f], %.2f [%.2f-%.2f] decode+encodes, %.2f [%.2f-%.2f] floors\n", o.median,
                    o.low, o.high, r.median, r.low, r.high, rf.median, rf.low, rf.high);
        const char* kind = each.goal;
        passed = SBenchProcess::goalAtMost(qPrintable(QStringLiteral("level_%1_vs_floor").arg(QLatin1String(kind))),
                                           rf.median, 1.2)
                 && passed;
        passed = SBenchProcess::goalAtMost(
                     qPrintable(QStringLiteral("level_%1_vs_decode_encode").arg(QLatin1String(kind))), r.median, 1.5)
                 && passed;
    }
    return SBenchProcess::exitCode(passed);
}
