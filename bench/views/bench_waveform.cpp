// bench-waveform: how long a musician waits for a loop's waveform.
//
// In a throw-away folder: 10-minute stereo loops at 44.1 kHz as 16- and 24-bit
// WAV and AIFF, a 10-second 16-bit WAV, and one-minute FLAC and Ogg Vorbis files.
// Each pair of runs times selecting the loop in the waveform widget until its
// outline is ready to draw (the session's cache emptied first), and the peer: a
// bare scan of the same file's samples for their smallest and largest value in
// as many blocks as the outline has (the PCM data mapped, a vectorised scan, no audio
// library), or for the compressed files a bare libsndfile decode with the same
// scan. The order alternates from pair to pair so both see the same disk cache;
// the goal is on the median of the per-pair ratios. Then the memory the
// 10-minute outline costs at its peak, and selecting the 10-minute loop again
// once its outline is known (with the repaint).
//
// GOAL lines: waveform ready within 1.5x the bare scan for each PCM file and
// within 1.2x the bare decode for each compressed one; peak memory growth for a
// 10-minute file under 16 MB; the second selection under 20 ms. An outline that
// fails to load fails the run.

#include "sbenchprocess.h"
#include "audiofixtures.h"
#include "audio/swaveformpeaks.h"
#include "ssandbox.h"
#include "sspread.h"
#include "views/swaveform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtEndian>

#include <sndfile.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Selects path in the widget and waits until its outline is there; false when
// it did not load.
bool selectUntilReady(SWaveform& waveform, const QString& path, double* ms)
{
    QEventLoop loop;
    bool loaded = false;
    bool good = false;
    const auto connection = QObject::connect(&waveform, &SWaveform::sourceLoaded, &loop,
                                             [&](const QString&, bool ok) {
                                                 loaded = true;
                                                 good = ok;
                                                 loop.quit();
                                             });
    QElapsedTimer timer;
    timer.start();
    waveform.setCurrentSource(path);
    if (!loaded) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    *ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return loaded && good && waveform.peaks() && waveform.peaks()->isValid();
}

// A PCM file as the bare scan sees it: where its samples start, how they are stored.
struct Pcm
{
    QString path;
    qint64 dataOffset = 0;
    qint64 frames = 0;
    int bytesPerSample = 2;
    bool bigEndian = false;
};

// Writes a 16- or 24-bit stereo WAV (little-endian) or AIFF (big-endian) of the
// slow pad a second at a time.
bool writePcm(Pcm& pcm, qint64 frames, int bits, bool aiff)
{
    QFile file(pcm.path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    pcm.frames = frames;
    pcm.bytesPerSample = bits / 8;
    pcm.bigEndian = aiff;
    const quint32 dataBytes = quint32(frames * kChannels * pcm.bytesPerSample);
    QByteArray header;
    const auto put32 = [&](quint32 v) {
        char c[4];
        aiff ? qToBigEndian(v, c) : qToLittleEndian(v, c);
        header.append(c, 4);
    };
    const auto put16 = [&](quint16 v) {
        char c[2];
        aiff ? qToBigEndian(v, c) : qToLittleEndian(v, c);
        header.append(c, 2);
    };
    if (aiff) {
        header.append("FORM");
        put32(4 + 8 + 18 + 8 + 8 + dataBytes);
        header.append("AIFFCOMM");
        put32(18);
        put16(kChannels);
        put32(quint32(frames));
        put16(quint16(bits));
        // 44,100 as an 80-bit extended float.
        header.append(QByteArray::fromHex("400EAC44000000000000"));
        header.append("SSND");
        put32(8 + dataBytes);
        put32(0);
        put32(0);
    } else {
        header.append("RIFF");
        put32(36 + dataBytes);
        header.append("WAVEfmt ");
        put32(16);
        put16(1);
        put16(kChannels);
        put32(kRate);
        put32(quint32(kRate * kChannels * pcm.bytesPerSample));
        put16(quint16(kChannels * pcm.bytesPerSample));
        put16(quint16(bits));
        header.append("data");
        put32(dataBytes);
    }
    pcm.dataOffset = header.size();
    if (file.write(header) != header.size())
        return false;
    // The pad's first 16 seconds (two of its swells), made once and written over
    // and over: computing every sample of ten minutes costs more than the run.
    const qint64 period = qMin<qint64>(frames, 16LL * kRate);
    QByteArray pattern(int(period * kChannels * pcm.bytesPerSample), Qt::Uninitialized);
    const double scale = bits == 16 ? 32767.0 : 8388607.0;
    char* out = pattern.data();
    for (qint64 f = 0; f < period; ++f) {
        for (int c = 0; c < kChannels; ++c) {
            const qint32 v = qint32(AudioFixtures::padSample(c, f, kRate) * scale);
            for (int b = 0; b < pcm.bytesPerSample; ++b)
                *out++ = char(v >> (8 * (aiff ? pcm.bytesPerSample - 1 - b : b)));
        }
    }
    const qint64 frameBytes = kChannels * pcm.bytesPerSample;
    for (qint64 start = 0; start < frames; start += period) {
        const qint64 bytes = qMin(period, frames - start) * frameBytes;
        if (file.write(pattern.constData(), bytes) != bytes)
            return false;
    }
    return true;
}

// As many blocks as the outline has.
qint64 framesPerBlock(qint64 frames)
{
    return qMax(SWaveformPeakReader::kMinFramesPerBlock,
                (frames + SWaveformPeakReader::kMaxBlocks - 1) / SWaveformPeakReader::kMaxBlocks);
}

// Smallest and largest sample of each block over both channels, fed frame by frame.
struct Extremes
{
    explicit Extremes(qint64 frames)
        : perBlock(framesPerBlock(frames))
    {
        const qint64 blocks = (frames + perBlock - 1) / perBlock;
        minimum.reserve(size_t(blocks));
        maximum.reserve(size_t(blocks));
    }
    void add(qint32 low, qint32 high)
    {
        lo = qMin(lo, low);
        hi = qMax(hi, high);
        if (++inBlock == perBlock)
            close();
    }
    void close()
    {
        if (inBlock == 0)
            return;
        minimum.push_back(float(lo));
        maximum.push_back(float(hi));
        lo = std::numeric_limits<qint32>::max();
        hi = std::numeric_limits<qint32>::min();
        inBlock = 0;
    }
    qint64 perBlock;
    qint64 inBlock = 0;
    qint32 lo = std::numeric_limits<qint32>::max();
    qint32 hi = std::numeric_limits<qint32>::min();
    std::vector<float> minimum, maximum;
};

// Smallest and largest of count interleaved samples stored as Bytes-byte
// integers: the inner loop a person would write for one format, vectorised by
// hand for the common 16-bit little-endian case.
template <int Bytes, bool Big>
[[gnu::optimize("O3")]] void scanSamples(const unsigned char* p, qint64 count, qint32& lo, qint32& hi)
{
    qint64 i = 0;
    if constexpr (Bytes == 2) {
        __m128i low = _mm_set1_epi16(32767);
        __m128i high = _mm_set1_epi16(-32768);
        for (; i + 8 <= count; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            if constexpr (Big)
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            low = _mm_min_epi16(low, v);
            high = _mm_max_epi16(high, v);
        }
        alignas(16) qint16 l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
        for (int k = 0; k < 8; ++k) {
            lo = std::min<qint32>(lo, l[k]);
            hi = std::max<qint32>(hi, h[k]);
        }
    }
    if constexpr (Bytes == 3) {
        // Four bytes loaded at once with the sample in the top three: the stray
        // byte below it cannot change which sample is the extreme, and is shifted
        // out. The first and last samples, whose loads would leave the block, are
        // left to the plain loop.
        if (count > 2) {
            qint32 l = std::numeric_limits<qint32>::max(), h = std::numeric_limits<qint32>::min();
            for (qint64 k = 1; k + 1 < count; ++k) {
                quint32 w;
                std::memcpy(&w, p + 3 * k - (Big ? 0 : 1), 4);
                const qint32 v = qint32(Big ? __builtin_bswap32(w) : w);
                l = std::min(l, v);
                h = std::max(h, v);
            }
            lo = l >> 8;
            hi = h >> 8;
            scanSamples<3, Big>(p, 1, lo, hi);
            i = count - 1;
        }
    }
    for (; i < count; ++i) {
        const unsigned char* s = p + Bytes * i;
        qint32 v;
        if constexpr (Bytes == 2)
            v = Big ? qint16(s[0] << 8 | s[1]) : qint16(s[1] << 8 | s[0]);
        else
            v = Big ? qint32(quint32(s[0]) << 24 | quint32(s[1]) << 16 | quint32(s[2]) << 8) >> 8
                    : qint32(quint32(s[2]) << 24 | quint32(s[1]) << 16 | quint32(s[0]) << 8) >> 8;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

template <int Bytes, bool Big>
qint64 scanBlocks(const unsigned char* data, qint64 frames, std::vector<float>& minimum, std::vector<float>& maximum)
{
    const qint64 perBlock = framesPerBlock(frames);
    for (qint64 start = 0; start < frames; start += perBlock) {
        const qint64 count = qMin(perBlock, frames - start) * kChannels;
        qint32 lo = std::numeric_limits<qint32>::max();
        qint32 hi = std::numeric_limits<qint32>::min();
        scanSamples<Bytes, Big>(data + start * kChannels * Bytes, count, lo, hi);
        minimum.push_back(float(lo));
        maximum.push_back(float(hi));
    }
    return qint64(minimum.size());
}

// The bare scan: the file's samples where they lie (mapped, as the fastest way to
// read a file once), one pass per block with the loop made for the format. Blocks
// made, or -1 when the file could not be read.
qint64 bareScan(const Pcm& pcm)
{
    QFile file(pcm.path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Like any reader it finds the samples by walking the chunks, not knowing them.
    const QByteArray head = file.read(12);
    const bool aiff = head.startsWith("FORM");
    qint64 dataOffset = -1;
    for (qint64 position = 12; dataOffset < 0 && file.seek(position);) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return -1;
        const quint32 size = aiff ? qFromBigEndian<quint32>(chunk.constData() + 4)
                                  : qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith(aiff ? "SSND" : "data"))
            dataOffset = position + (aiff ? 16 : 8);
        position += 8 + size + (size & 1);
    }
    if (dataOffset != pcm.dataOffset)
        return -1;
    const qint64 bytes = pcm.frames * kChannels * pcm.bytesPerSample;
    const uchar* data = file.map(dataOffset, bytes);
    if (!data)
        return -1;
    std::vector<float> minimum, maximum;
    const qint64 blocks = (pcm.frames + framesPerBlock(pcm.frames) - 1) / framesPerBlock(pcm.frames);
    minimum.reserve(size_t(blocks));
    maximum.reserve(size_t(blocks));
    if (pcm.bytesPerSample == 2)
        return pcm.bigEndian ? scanBlocks<2, true>(data, pcm.frames, minimum, maximum)
                             : scanBlocks<2, false>(data, pcm.frames, minimum, maximum);
    return pcm.bigEndian ? scanBlocks<3, true>(data, pcm.frames, minimum, maximum)
                         : scanBlocks<3, false>(data, pcm.frames, minimum, maximum);
}

// The bare decode of a compressed file: libsndfile, the same scan on 16-bit values.
qint64 bareDecode(const QString& path)
{
    SF_INFO info {};
    SNDFILE* sound = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!sound || info.channels != kChannels)
        return -1;
    Extremes extremes(info.frames);
    std::vector<short> buffer(size_t(SWaveformPeakReader::kChunkFrames) * kChannels);
    sf_count_t read = 0;
    while ((read = sf_readf_short(sound, buffer.data(), SWaveformPeakReader::kChunkFrames)) > 0) {
        for (sf_count_t f = 0; f < read; ++f)
            extremes.add(qMin(buffer[size_t(2 * f)], buffer[size_t(2 * f + 1)]),
                         qMax(buffer[size_t(2 * f)], buffer[size_t(2 * f + 1)]));
    }
    sf_close(sound);
    extremes.close();
    return qint64(extremes.minimum.size());
}

} // namespace

int main(int argc, char** argv)
{
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-waveform"));
    if (sandbox.isEmpty())
        return 1;
    // The widget's log lines would interleave with the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    const qint64 longFrames = SBenchProcess::size<qint64>(600, 4) * kRate;
    const qint64 shortFrames = SBenchProcess::size<qint64>(10, 1) * kRate;
    const int compressedFrames = SBenchProcess::size(60, 2) * kRate;
    const int pairs = SBenchProcess::size(9, 1);

    struct Case
    {
        const char* label;
        const char* goal;
        double target;
        Pcm pcm;       // PCM files: the bare scan
        QString coded; // compressed files: the bare decode
    };
    std::vector<Case> cases = {
        {"16-bit WAV, 10 s", "waveform_ready_vs_scan_wav16_10s", 1.5, {sandbox + QStringLiteral("/short.wav")}, {}},
        {"16-bit WAV, long", "waveform_ready_vs_scan_wav16", 1.5, {sandbox + QStringLiteral("/long16.wav")}, {}},
        {"24-bit WAV, long", "waveform_ready_vs_scan_wav24", 1.5, {sandbox + QStringLiteral("/long24.wav")}, {}},
        {"16-bit AIFF, long", "waveform_ready_vs_scan_aiff16", 1.5, {sandbox + QStringLiteral("/long16.aiff")}, {}},
        {"24-bit AIFF, long", "waveform_ready_vs_scan_aiff24", 1.5, {sandbox + QStringLiteral("/long24.aiff")}, {}},
        {"FLAC", "waveform_ready_vs_decode_flac", 1.2, {}, sandbox + QStringLiteral("/coded.flac")},
        {"Ogg Vorbis", "waveform_ready_vs_decode_ogg", 1.2, {}, sandbox + QStringLiteral("/coded.ogg")},
    };
    bool written = writePcm(cases[0].pcm, shortFrames, 16, false) && writePcm(cases[1].pcm, longFrames, 16, false)
                   && writePcm(cases[2].pcm, longFrames, 24, false) && writePcm(cases[3].pcm, longFrames, 16, true)
                   && writePcm(cases[4].pcm, longFrames, 24, true);
    if (written) {
        AudioFixtures::Channels music(kChannels, std::vector<float>(size_t(compressedFrames)));
        const int period = qMin(compressedFrames, 16 * kRate);
        for (int c = 0; c < kChannels; ++c) {
            for (int f = 0; f < compressedFrames; ++f)
                music[size_t(c)][size_t(f)] = f < period ? AudioFixtures::padSample(c, f, kRate)
                                                         : music[size_t(c)][size_t(f % period)];
        }
        written = AudioFixtures::writeWithJuce(cases[5].coded, music, kRate, 16)
                  && AudioFixtures::writeWithJuce(cases[6].coded, music, kRate, 16);
    }
    if (!written) {
        std::fprintf(stderr, "cannot write the test files in %s\n", qUtf8Printable(sandbox));
        return 1;
    }
    std::printf("long PCM files %.0f s, compressed files %.0f s, stereo 44.1 kHz; %d pairs each, order alternated; "
                "load average %s\n",
                double(longFrames) / kRate, double(compressedFrames) / kRate, pairs,
                qPrintable(SBenchProcess::loadAverage()));

    SWaveform waveform;
    waveform.resize(1200, 48);
    waveform.show();
    bool allPass = true;
    for (const Case& c : cases) {
        const QString path = c.coded.isEmpty() ? c.pcm.path : c.coded;
        SPairedRuns runs;
        const bool ran = runs.run(
            pairs,
            [&] {
                SWaveformPeakCache::instance().clear();
                waveform.setCurrentSource(QString());
                double ms = 0;
                return selectUntilReady(waveform, path, &ms) ? ms : -1.0;
            },
            [&] {
                QElapsedTimer timer;
                timer.start();
                const qint64 blocks = c.coded.isEmpty() ? bareScan(c.pcm) : bareDecode(c.coded);
                return blocks > 0 ? double(timer.nsecsElapsed()) / 1e6 : -1.0;
            });
        if (!ran) {
            std::fprintf(stderr, "%s: the waveform or its peer did not load\n", c.label);
            return 1;
        }
        const SSpread r = SSpread::of(runs.ours), d = SSpread::of(runs.peer), q = runs.ratio();
        std::printf("%-18s waveform ready %8.2f ms (%.2f-%.2f)  %s %8.2f ms (%.2f-%.2f)  ratio %.2f (%.2f-%.2f)\n",
                    c.label, r.median, r.low, r.high, c.coded.isEmpty() ? "bare scan  " : "bare decode", d.median,
                    d.low, d.high, q.median, q.low, q.high);
        allPass &= SBenchProcess::goalAtMost(c.goal, q.median, c.target);
    }

    // Peak memory of reading a long outline, over what the process holds before.
    bool ok = true;
    QList<double> growths;
    for (const Case& c : {cases[1], cases[4]}) {
        SWaveformPeakCache::instance().clear();
        waveform.setCurrentSource(QString());
        const bool resettable = SBenchProcess::resetPeakMemory();
        const double before = SBenchProcess::statusMb("VmRSS:");
        double ms = 0;
        ok &= selectUntilReady(waveform, c.pcm.path, &ms);
        const double growth = SBenchProcess::statusMb("VmHWM:") - before;
        growths << growth;
        std::printf("%-18s peak memory growth %.2f MB (outline itself %.0f KiB)%s\n", c.label, growth,
                    waveform.peaks() ? double(waveform.peaks()->bytes()) / 1024.0 : 0.0,
                    resettable ? "" : " [peak not resettable: growth since start]");
    }
    if (!ok) {
        std::fprintf(stderr, "a long outline did not load for the memory figure\n");
        return 1;
    }
    allPass &= SBenchProcess::goalAtMost("waveform_long_peak_memory_mb", *std::max_element(growths.begin(),
                                                                                            growths.end()), 16.0);

    // Selecting it again, after another loop: from the session's cache, with the repaint.
    QList<double> again;
    for (int round = 0; round < SBenchProcess::size(15, 2) && ok; ++round) {
        double ms = 0;
        ok = selectUntilReady(waveform, cases[0].pcm.path, &ms);
        QElapsedTimer timer;
        timer.start();
        ok = ok && selectUntilReady(waveform, cases[1].pcm.path, &ms);
        waveform.repaint();
        again << double(timer.nsecsElapsed()) / 1e6;
    }
    if (!ok) {
        std::fprintf(stderr, "a second selection did not load\n");
        return 1;
    }
    const SSpread a = SSpread::of(again);
    std::printf("long 16-bit WAV, second selection %.3f ms (%.3f-%.3f), %d rounds\n", a.median, a.low, a.high,
                a.count);
    allPass &= SBenchProcess::goalAtMost("waveform_second_selection_ms", a.median, 20.0);
    return SBenchProcess::exitCode(allPass);
}
