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
// next to the library it stands on called alone, so that the reader sees
// where the time goes and what of it is the library's.
//
// The decode is no floor the analysis can reach: the loudness alone, from the
// meter the program uses, costs several decodes. So a third side runs in the
// same rounds, the order turned round from round to round: the libraries the
// program listens with, called directly and bare on the samples of one
// decode, as their own documentation has them used (the meter in the modes
// the program measures, the tempo tracker on the mono mix at the file's rate,
// the fingerprinter fed the mono mix), each fed whole blocks. That is the
// floor; the analysis is judged against it.
// Then the peak memory of analysing a 10-second and a 10-minute file.
//
// GOAL lines: analysis within 1.2x the libraries' floor and (the first aim,
// which the floor shows out of reach) within 2x the bare decode, for WAV and
// FLAC; a 10-minute file costs at most 16 MiB more than a 10-second one.

#include "analysis/sloopanalyzer.h"
#include "audio/saudioblockreader.h"
#include "audiofixtures.h"
#include "drumloops.h"
#include "sbenchprocess.h"
#include "sspread.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <aubio/aubio.h>
#include <chromaprint.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

qint64 decodeOnly(const QString& path)
{
    SAudioBlockReader reader(path);
    qint64 frames = 0;
    for (int count; (count = reader.next()) > 0;)
        frames += count;
    return frames;
}

// The libraries alone on one decode: what analysing a file cannot go below.
class LibraryFloor
{
public:
    LibraryFloor()
        : m_print(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT))
    {
    }
    ~LibraryFloor() { chromaprint_free(m_print); }
    LibraryFloor(const LibraryFloor&) = delete;
    LibraryFloor& operator=(const LibraryFloor&) = delete;

    enum E_PART
    {
        E_METER = 1,
        E_TEMPO = 2,
        E_PRINT = 4,
        E_ALL = 7,
    };

    bool analyse(const QString& path, int parts = E_ALL)
    {
        SAudioBlockReader reader(path);
        if (reader.status() != SAudioBlockReader::E_OK)
            return false;
        const unsigned channels = unsigned(reader.channels());
        const unsigned rate = unsigned(std::lround(reader.sampleRate()));
        ebur128_state* meter = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
        aubio_tempo_t* tempo = new_aubio_tempo("default", kWindow, kHop, rate);
        if (!meter || !tempo || !chromaprint_start(m_print, int(rate), 1)) {
            if (meter)
                ebur128_destroy(&meter);
            if (tempo)
                del_aubio_tempo(tempo);
            return false;
        }
        const size_t block = size_t(SAudioBlockReader::kBlockFrames);
        m_interleaved.resize(block * channels);
        m_mono.resize(block + kHop);
        m_shorts.resize(block);
        fvec_t* beat = new_fvec(2);
        size_t carried = 0; // mono samples short of a hop, from the last block
        for (int count; (count = reader.next()) > 0;) {
            const size_t n = size_t(count);
            for (unsigned c = 0; c < channels; ++c) {
                const float* in = reader.channel(int(c));
                float* out = m_interleaved.data() + c;
                for (size_t i = 0; i < n; ++i)
                    out[i * channels] = in[i];
            }
            if (parts & E_METER)
                ebur128_add_frames_float(meter, m_interleaved.data(), n);
            if (!(parts & (E_TEMPO | E_PRINT)))
                continue;
            float* mono = m_mono.data() + carried;
            const float scale = 1.0f / float(channels);
            std::copy(reader.channel(0), reader.channel(0) + n, mono);
            for (unsigned c = 1; c < channels; ++c) {
                const float* in = reader.channel(int(c));
                for (size_t i = 0; i < n; ++i)
                    mono[i] += in[i];
            }
            for (size_t i = 0; i < n; ++i)
                mono[i] *= scale;
            if (parts & E_PRINT) {
                for (size_t i = 0; i < n; ++i)
                    m_shorts[i] = short(std::lrint(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f));
                chromaprint_feed(m_print, m_shorts.data(), int(n));
            }
            if (!(parts & E_TEMPO))
                continue;
            // The tracker reads a hop at a time straight from the mix.
            const size_t total = carried + n;
            size_t at = 0;
            for (; at + kHop <= total; at += kHop) {
                fvec_t hop {kHop, m_mono.data() + at};
                aubio_tempo_do(tempo, &hop, beat);
            }
            carried = total - at;
            std::copy(m_mono.begin() + std::ptrdiff_t(at), m_mono.begin() + std::ptrdiff_t(total), m_mono.begin());
        }
        double loudness = 0.0, range = 0.0;
        const bool ok = !(parts & E_METER)
                        || (ebur128_loudness_global(meter, &loudness) == EBUR128_SUCCESS
                            && ebur128_loudness_range(meter, &range) == EBUR128_SUCCESS);
        m_bpm += aubio_tempo_get_bpm(tempo);
        uint32_t* raw = nullptr;
        int items = 0;
        const bool printed = !(parts & E_PRINT)
                             || (chromaprint_finish(m_print) && chromaprint_get_raw_fingerprint(m_print, &raw, &items));
        if (raw)
            chromaprint_dealloc(raw);
        del_fvec(beat);
        del_aubio_tempo(tempo);
        ebur128_destroy(&meter);
        return ok && printed;
    }

private:
    static constexpr unsigned kWindow = 1024;
    static constexpr unsigned kHop = 512;
    ChromaprintContext* m_print;
    std::vector<float> m_interleaved, m_mono;
    std::vector<short> m_shorts;
    double m_bpm = 0.0; // read, so that the tracker's work is not optimised away
};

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

    LibraryFloor floor;
    auto timeFloor = [&floor](const QStringList& files, int parts = LibraryFloor::E_ALL) {
        const double start = cpuSeconds();
        for (const QString& file : files)
            if (!floor.analyse(file, parts))
                return -1.0;
        return cpuSeconds() - start;
    };

    bool ok = true;
    const int rounds = SBenchProcess::size(9, 1);
    for (const auto& [name, files] : {std::pair{"wav", wavs}, std::pair{"flac", flacs}}) {
        timeSet(files, true); // warm the page cache and the libraries
        timeFloor(files);
        // Rounds of the three sides, the order turned round each round.
        QList<double> analysed, decoded, floors;
        for (int round = 0; round < rounds; ++round) {
            double a = 0.0, d = 0.0, f = 0.0;
            if (round % 2 == 0) {
                a = timeSet(files, true);
                f = timeFloor(files);
                d = timeSet(files, false);
            } else {
                d = timeSet(files, false);
                f = timeFloor(files);
                a = timeSet(files, true);
            }
            if (a < 0.0 || d < 0.0 || f < 0.0)
                return 1;
            analysed << a;
            decoded << d;
            floors << f;
        }
        const SSpread ds = SSpread::of(decoded), as = SSpread::of(analysed), fs = SSpread::of(floors);
        const SSpread rs = SSpread::ofRatios(analysed, decoded), floorInDecodes = SSpread::ofRatios(floors, decoded),
                      overFloor = SSpread::ofRatios(analysed, floors);
        std::printf("%s, %d loops, %d rounds, medians [range], load %s:\n", name, loops, rounds,
                    qUtf8Printable(SBenchProcess::loadAverage()));
        std::printf("  decode once       %.3f s [%.3f-%.3f]\n", ds.median, ds.low, ds.high);
        std::printf("  libraries' floor  %.3f s [%.3f-%.3f], %.2f [%.2f-%.2f] decodes\n", fs.median, fs.low, fs.high,
                    floorInDecodes.median, floorInDecodes.low, floorInDecodes.high);
        std::printf("  analyse           %.3f s [%.3f-%.3f], %.2f [%.2f-%.2f] decodes, %.2f [%.2f-%.2f] floors\n",
                    as.median, as.low, as.high, rs.median, rs.low, rs.high, overFloor.median, overFloor.low,
                    overFloor.high);
        // Where the time goes: each analysis alone, from its own decode, in
        // decodes' time (1.00 would be the decode and nothing more), beside
        // the library it stands on, alone and bare.
        struct Part
        {
            int ours;
            int library;
            const char* label;
            const char* libraryLabel;
        };
        for (const Part& part : {Part {SLoopAnalyzer::E_LOUDNESS, LibraryFloor::E_METER, "loudness+peaks", "meter"},
                                 Part {SLoopAnalyzer::E_TEMPO, LibraryFloor::E_TEMPO, "tempo+rhythm", "tempo tracker"},
                                 Part {SLoopAnalyzer::E_FINGERPRINT, LibraryFloor::E_PRINT, "fingerprint", "fingerprinter"}}) {
            SPairedRuns alone, bare;
            if (!alone.run(std::max(1, rounds / 3), [&, f = files] { return timeSet(f, true, part.ours); },
                           [&, f = files] { return timeSet(f, false); })
                || !bare.run(std::max(1, rounds / 3), [&, f = files] { return timeFloor(f, part.library); },
                             [&, f = files] { return timeSet(f, false); }))
                return 1;
            const SSpread r = alone.ratio(), l = bare.ratio();
            std::printf("  %-15s alone %.2f [%.2f-%.2f] decodes; the bare %s %.2f [%.2f-%.2f]\n", part.label, r.median,
                        r.low, r.high, part.libraryLabel, l.median, l.low, l.high);
        }
        ok &= SBenchProcess::goalAtMost(qPrintable(QStringLiteral("analysis_vs_libraries_%1").arg(QLatin1String(name))),
                                        overFloor.median, 1.2);
        // Out of reach while the floor itself is above it: the line above says by how much.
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
