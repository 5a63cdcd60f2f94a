// bench-fingerprints: no false match in a library of 5,000 different loops,
// and the same loop still found after the pedal's conversion.
//
// The library: 5,000 drum grooves, each drawn at random from its seed (kick,
// snare and hats on random steps of a 16th grid) and played with the real
// drum kit the tests use (the Debian drum kit's WAV samples, in velocity
// layers), at random tempos from 60 to 180 BPM, 1, 2 or 4 bars, straight or
// swung, some with a ringing tail, written as 16-bit WAV at 44.1 or 48 kHz,
// mono or stereo. Every loop is analysed as the library does; the prints are
// compared as "Find Duplicates" compares them (neighbours in length only).
// Beside them, every 50th loop once more as the pedal keeps it (44.1 kHz,
// 16-bit mono, 6 dB down, another name): each of those must be found.
//
// GOAL lines: no pair of different loops taken for the same loop; every
// converted copy matched to its original.

#include "analysis/sfingerprint.h"
#include "analysis/sloopanalyzer.h"
#include "drumloops.h"
#include "sbenchprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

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

struct Entry
{
    int loop;      // which groove
    bool converted;
    SSoundPrint print;
};

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtWarningMsg)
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
    if (!DrumLoops::haveRealKit())
        std::printf("no drum kit in %s: synthesised instruments\n", qUtf8Printable(DrumLoops::kitFolder()));

    const int loops = SBenchProcess::size(5000, 60);
    std::mt19937 random(5000u);
    std::uniform_real_distribution<double> tempo(60.0, 180.0), chance(0.0, 1.0), tail(0.05, 0.5);
    std::vector<Entry> entries;
    entries.reserve(size_t(loops + loops / 50 + 1));
    QElapsedTimer timer;
    timer.start();
    const QString path = dir.filePath(QStringLiteral("loop.wav"));
    for (int i = 0; i < loops; ++i) {
        DrumLoops::Spec spec;
        spec.pattern = DrumLoops::Pattern::Random;
        spec.seed = unsigned(i + 1);
        spec.bpm = std::round(tempo(random) * 10.0) / 10.0;
        const double bars = chance(random);
        spec.bars = bars < 0.25 ? 1 : (bars < 0.75 ? 2 : 4);
        spec.swing = chance(random) < 0.3;
        spec.tailBeats = chance(random) < 0.3 ? tail(random) : 0.0;
        spec.rate = chance(random) < 0.5 ? 44100 : 48000;
        const int channels = chance(random) < 0.5 ? 1 : 2;
        const std::vector<float> samples = DrumLoops::render(spec);
        if (!DrumLoops::writeWav(path, samples, spec.rate, channels))
            return 1;
        SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
        if (!analysis.isValid())
            return 1;
        entries.push_back({i, false, std::move(analysis.fingerprint)});
        if (i % 50 == 0) {
            const QString copy = dir.filePath(QStringLiteral("LOOP_%1.wav").arg(i));
            if (!DrumLoops::writeWav(copy, resample(samples, spec.rate, 44100), 44100, 1, 0.5))
                return 1;
            SLoopAnalysis converted = SLoopAnalyzer::analyze(copy);
            QFile::remove(copy);
            if (!converted.isValid())
                return 1;
            entries.push_back({i, true, std::move(converted.fingerprint)});
        }
    }
    const double analysing = timer.elapsed() / 1000.0;

    // As the library groups them: sorted by length, each meets the loops
    // within the length tolerance.
    timer.restart();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.print.seconds < b.print.seconds; });
    long long compared = 0;
    int falseMatches = 0, found = 0, copies = 0;
    for (const Entry& e : entries)
        copies += e.converted ? 1 : 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].print.seconds > SFingerprint::lengthRange(entries[i].print.seconds).second)
                break;
            ++compared;
            if (!SFingerprint::sameLoop(entries[i].print, entries[j].print))
                continue;
            if (entries[i].loop == entries[j].loop) {
                ++found;
            } else {
                ++falseMatches;
                std::printf("false match: loops %d and %d\n", entries[i].loop, entries[j].loop);
            }
        }
    }
    std::printf("%d loops and %d converted copies analysed in %.1f s; %lld pairs of similar length compared in %.1f s; "
                "load %s\n",
                loops, copies, analysing, compared, timer.elapsed() / 1000.0, qUtf8Printable(SBenchProcess::loadAverage()));
    bool ok = SBenchProcess::goalAtMost("fingerprint_false_matches_in_5000_loops", falseMatches, 0);
    ok &= SBenchProcess::goalAtLeast("fingerprint_converted_copies_found", copies ? double(found) / copies : 0.0, 1.0);
    return SBenchProcess::exitCode(ok);
}
