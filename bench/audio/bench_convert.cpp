// ConvertAudioFile on a 10-minute 48 kHz 24-bit stereo WAV to the pedal's format
// (44.1 kHz 16-bit stereo WAV), against two converters of the same work measured
// in the same run: the sox command, and a converter built here on libsoxr at
// high quality (its true peer: about 120 dB, float) that reads and writes
// through the same audio file classes as the program. Also the peak memory of a
// 10-minute against a 10-second file. The program replaces a file safely (written
// aside, flushed to the disk, renamed over the old one); the libsoxr converter is
// also timed doing the same, beside its plain run. Each conversion runs in a child
// process of its own so that its wall time and peak resident size are its alone;
// the figures are medians of several rounds, each round running all of them.

#include "audio/saudioexports.h"
#include "benchsignal.h"
#include "sspread.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <soxr.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace BenchSignal;

namespace {

constexpr int kRate = 48000;
constexpr int kOutRate = 44100;
constexpr int kRounds = 9;
constexpr int kBlock = 32768;

// Streams a 24-bit stereo WAV of noise-like music (two tones over noise) to disk.
bool writeSource(const QString& path, int seconds)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const quint32 frames = quint32(seconds) * kRate;
    const quint32 dataBytes = frames * 6;
    QByteArray header("RIFF");
    auto put32 = [&](quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        header.append(c, 4);
    };
    auto put16 = [&](quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        header.append(c, 2);
    };
    put32(36 + dataBytes);
    header.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 6);
    put16(6);
    put16(24);
    header.append("data");
    put32(dataBytes);
    f.write(header);
    std::vector<float> l(kRate), r(kRate);
    QByteArray block(kRate * 6, Qt::Uninitialized);
    for (int s = 0; s < seconds; ++s) {
        noise(l, uint32_t(2 * s + 1), 0.1f);
        noise(r, uint32_t(2 * s + 2), 0.1f);
        for (int i = 0; i < kRate; ++i) {
            const double t = double(s) + double(i) / kRate;
            const float a = l[size_t(i)] + 0.4f * float(std::sin(2 * kPi * 440 * t));
            const float b = r[size_t(i)] + 0.4f * float(std::sin(2 * kPi * 1234.5 * t));
            const qint32 va = qint32(std::lround(a * 8388607)), vb = qint32(std::lround(b * 8388607));
            char* p = block.data() + i * 6;
            p[0] = char(va), p[1] = char(va >> 8), p[2] = char(va >> 16);
            p[3] = char(vb), p[4] = char(vb >> 8), p[5] = char(vb >> 16);
        }
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

struct Run
{
    bool ok;
    double wall;
    double maxRssMiB;
};

// Runs fn in a child process; its exit code 0 means success.
template <typename Fn>
Run inChild(Fn fn)
{
    std::fflush(stdout);
    const double t0 = wallSeconds();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, wallSeconds() - t0, double(usage.ru_maxrss) / 1024.0};
}

Run ours(const QString& source, const QString& destination)
{
    return inChild([&] {
        QFile::remove(destination);
        return ConvertAudioFile(source.toLocal8Bit().constData(), destination.toLocal8Bit().constData(), 2, false,
                                16, 44100, nullptr);
    });
}

Run sox(const QString& source, const QString& destination)
{
    return inChild([&] {
        QFile::remove(destination);
        const QByteArray s = source.toLocal8Bit(), d = destination.toLocal8Bit();
        // No dither: the same arithmetic work as ours.
        execlp("sox", "sox", "-q", "-D", s.constData(), "-b", "16", "-c", "2", d.constData(), "rate", "44100",
               static_cast<char*>(nullptr));
        _exit(127);
        return 127;
    });
}

// The same work on libsoxr: read blocks of 32768 frames, convert both channels
// at high quality, write 16-bit WAV through the same writer class. With synced,
// it also replaces the destination as the program does: written aside, flushed
// to the disk, renamed over it (so that a crash never leaves half a file).
Run soxrHq(const QString& source, const QString& destination, bool synced = false)
{
    return inChild([&] {
        QFile::remove(destination);
        const QString written = synced ? destination + QStringLiteral(".part") : destination;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File(juce::String::fromUTF8(source.toUtf8().constData()))));
        if (!reader || reader->numChannels != 2)
            return 1;
        auto stream = std::make_unique<juce::FileOutputStream>(
            juce::File(juce::String::fromUTF8(written.toUtf8().constData())), kBlock);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), kOutRate, 2, 16, {}, 0));
        if (!writer)
            return 1;
        stream.release();
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_t soxr = soxr_create(reader->sampleRate, kOutRate, 2, &error, &io, &quality, &runtime);
        if (!soxr)
            return 1;
        const size_t capacity = size_t(kBlock) * kOutRate / kRate + 256;
        juce::AudioBuffer<float> in(2, kBlock), out(2, int(capacity));
        float* outs[2] = {out.getWritePointer(0), out.getWritePointer(1)};
        bool ok = true;
        for (juce::int64 position = 0; ok && position < reader->lengthInSamples; position += kBlock) {
            const int n = int(std::min<juce::int64>(kBlock, reader->lengthInSamples - position));
            reader->read(&in, 0, n, position, true, true);
            const float* ins[2] = {in.getReadPointer(0), in.getReadPointer(1)};
            size_t done = 0;
            ok = !soxr_process(soxr, ins, size_t(n), nullptr, outs, capacity, &done)
                 && writer->writeFromFloatArrays(outs, 2, int(done));
        }
        for (size_t done = 1; ok && done > 0;) // the filter's tail
            ok = !soxr_process(soxr, nullptr, 0, nullptr, outs, capacity, &done)
                 && writer->writeFromFloatArrays(outs, 2, int(done));
        soxr_delete(soxr);
        writer.reset(); // finishes the header and closes the file
        if (ok && synced) {
            QFile file(written);
            ok = file.open(QIODevice::ReadWrite) && ::fdatasync(file.handle()) == 0;
            file.close();
            ok = ok && ::rename(QFile::encodeName(written).constData(), QFile::encodeName(destination).constData()) == 0;
        }
        return ok ? 0 : 1;
    });
}

} // namespace

int main()
{
    // The operations' log lines would interleave with the results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A private temporary folder, so a running program's working folder is left alone.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const QString longSource = dir.filePath(QStringLiteral("ten-minutes.wav"));
    const QString shortSource = dir.filePath(QStringLiteral("ten-seconds.wav"));
    if (!writeSource(longSource, 600) || !writeSource(shortSource, 10)) {
        std::printf("could not write the sources\n");
        return 1;
    }
    const QString outOurs = dir.filePath(QStringLiteral("ours.wav"));
    const QString outSox = dir.filePath(QStringLiteral("sox.wav"));

    const QString outSoxr = dir.filePath(QStringLiteral("soxr.wav"));
    QList<double> oursWall, soxWall, soxrWall, syncedWall, oursRss;
    for (int i = 0; i < kRounds; ++i) {
        const Run a = ours(longSource, outOurs);
        const Run b = sox(longSource, outSox);
        const Run c = soxrHq(longSource, outSoxr);
        const Run d = soxrHq(longSource, outSoxr, true);
        if (!a.ok || !b.ok || !c.ok || !d.ok) {
            std::printf("conversion failed (ours %d, sox %d, libsoxr %d, libsoxr synced %d)\n", a.ok, b.ok, c.ok,
                        d.ok);
            return 1;
        }
        oursWall << a.wall;
        soxWall << b.wall;
        soxrWall << c.wall;
        syncedWall << d.wall;
        oursRss << a.maxRssMiB;
    }
    const Run shortRun = ours(shortSource, dir.filePath(QStringLiteral("short.wav")));
    const SSpread o = SSpread::of(oursWall), x = SSpread::of(soxWall), h = SSpread::of(soxrWall),
                  hs = SSpread::of(syncedWall), rss = SSpread::of(oursRss);
    std::printf("10-minute 48 kHz 24-bit stereo -> 44.1 kHz 16-bit stereo, medians of %d rounds [range]:\n",
                kRounds);
    std::printf("  ours              %.3f s [%.3f-%.3f], %.1f MiB peak; output %lld bytes\n", o.median, o.low,
                o.high, rss.median, QFileInfo(outOurs).size());
    std::printf("  libsoxr HQ        %.3f s [%.3f-%.3f]; output %lld bytes\n", h.median, h.low, h.high,
                QFileInfo(outSoxr).size());
    std::printf("  libsoxr HQ, replacing as ours does (aside, synced, renamed) %.3f s [%.3f-%.3f]\n", hs.median,
                hs.low, hs.high);
    std::printf("  sox (no dither)   %.3f s [%.3f-%.3f]; output %lld bytes\n", x.median, x.low, x.high,
                QFileInfo(outSox).size());
    std::printf("10-second file: ours %.3f s, %.1f MiB peak\n", shortRun.wall, shortRun.maxRssMiB);

    const double vsSox = o.median / x.median;
    const double vsSoxr = o.median / h.median;
    const double growth = rss.median - shortRun.maxRssMiB;
    std::printf("GOAL convert_wall_time_vs_sox %.2f 1.5 %s\n", vsSox, passFail(vsSox <= 1.5));
    std::printf("GOAL convert_wall_time_vs_libsoxr_hq %.2f 1.0 %s\n", vsSoxr, passFail(vsSoxr <= 1.0));
    const double vsSynced = o.median / hs.median;
    std::printf("GOAL convert_wall_time_vs_libsoxr_hq_replacing_alike %.2f 1.0 %s\n", vsSynced,
                passFail(vsSynced <= 1.0));
    std::printf("GOAL convert_peak_memory_growth_mib %.1f 16 %s\n", growth, passFail(shortRun.ok && growth <= 16));
    return 0;
}
