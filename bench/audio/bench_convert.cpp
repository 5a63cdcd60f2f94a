// `spoolbox-cli convert` of a 10-minute 48 kHz 24-bit stereo WAV to the pedal's
// format (44.1 kHz 16-bit stereo WAV), timed as a whole process (start-up, reads,
// writes and syncs included) against its true peer, also a whole process: a
// converter built here on libsoxr at high quality (about 120 dB, float) that
// reads and writes through the same audio file classes as the program and
// replaces its destination as the program must (written aside, flushed to the
// disk, renamed over it). Both write to a disk-backed folder. Pairs of runs, the
// order alternated; the goal is on the median of the per-pair ratios. The sox
// command and libsoxr writing in place are figures beside it. Also the tool's
// peak memory on a 10-minute against a 10-second file, read from the finished
// process.

#include "benchsignal.h"
#include "sbenchprocess.h"
#include "sspread.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <soxr.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <QStorageInfo>

#include <fcntl.h>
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

// Runs a program as a whole process (fork and exec); its wall time and peak
// resident size are its own.
Run process(const QString& program, const QStringList& arguments)
{
    QList<QByteArray> words {QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words << QFile::encodeName(argument);
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const double t0 = wallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, wallSeconds() - t0, double(usage.ru_maxrss) / 1024.0};
}

QString tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/spoolbox-cli");
}

Run ours(const QString& source, const QString& destination)
{
    QFile::remove(destination);
    return process(tool(), {QStringLiteral("convert"), source, destination});
}

Run sox(const QString& source, const QString& destination)
{
    QFile::remove(destination);
    // No dither: the same arithmetic work as ours.
    return process(QStringLiteral("sox"), {QStringLiteral("-q"), QStringLiteral("-D"), source, QStringLiteral("-b"),
                                           QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("2"),
                                           destination, QStringLiteral("rate"), QStringLiteral("44100")});
}

// This program run again as the libsoxr converter.
Run soxrHq(const QString& source, const QString& destination, bool synced)
{
    QFile::remove(destination);
    return process(QCoreApplication::applicationFilePath(),
                   {synced ? QStringLiteral("--peer-replacing") : QStringLiteral("--peer-in-place"), source,
                    destination});
}

// The same work on libsoxr: read blocks of 32768 frames, convert both channels
// at high quality, write 16-bit WAV through the same writer class. With synced,
// it also replaces the destination as the program does: written aside, flushed
// to the disk, renamed over it (so that a crash never leaves half a file).
int convertWithSoxr(const QString& source, const QString& destination, bool synced)
{
    {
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
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1).startsWith(QLatin1String("--peer-")))
        return convertWithSoxr(args.at(2), args.at(3), args.at(1) == QLatin1String("--peer-replacing"));

    // The work folder is on the disk (the temporary folder, or beside the build
    // when that is a RAM folder): the syncs are part of the work.
    QString base = QDir::tempPath();
    if (QStorageInfo(base).fileSystemType() == "tmpfs")
        base = QCoreApplication::applicationDirPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-convert-XXXXXX"));
    if (!dir.isValid())
        return 1;
    // The tool's own temporary folder inside it, so a running program's working folder is left alone.
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const int longSeconds = SBenchProcess::size(600, 3);
    const int shortSeconds = SBenchProcess::size(10, 1);
    const int pairs = SBenchProcess::size(11, 1);
    const QString longSource = dir.filePath(QStringLiteral("long.wav"));
    const QString shortSource = dir.filePath(QStringLiteral("short.wav"));
    if (!writeSource(longSource, longSeconds) || !writeSource(shortSource, shortSeconds)) {
        std::fprintf(stderr, "bench-convert: could not write the sources\n");
        return 1;
    }
    const QString outOurs = dir.filePath(QStringLiteral("ours.wav"));
    const QString outSox = dir.filePath(QStringLiteral("sox.wav"));
    const QString outSoxr = dir.filePath(QStringLiteral("soxr.wav"));
    const QString outSynced = dir.filePath(QStringLiteral("soxr-synced.wav"));
    const QString loadBefore = SBenchProcess::loadAverage();
    QList<double> oursRss;
    SPairedRuns paired;
    const bool ran = paired.run(
        pairs,
        [&] {
            const Run run = ours(longSource, outOurs);
            oursRss << run.maxRssMiB;
            return run.ok ? run.wall : -1.0;
        },
        [&] {
            const Run run = soxrHq(longSource, outSynced, true);
            return run.ok ? run.wall : -1.0;
        });
    if (!ran) {
        std::fprintf(stderr, "bench-convert: a conversion failed (the tool's or the libsoxr converter's)\n");
        return 1;
    }
    // Figures beside the goal: the plain libsoxr converter and sox, in pairs of their own.
    SPairedRuns others;
    if (!others.run(
            qMax(1, pairs / 2),
            [&] {
                const Run run = soxrHq(longSource, outSoxr, false);
                return run.ok ? run.wall : -1.0;
            },
            [&] {
                const Run run = sox(longSource, outSox);
                return run.ok ? run.wall : -1.0;
            })) {
        std::fprintf(stderr, "bench-convert: the plain libsoxr converter or sox failed\n");
        return 1;
    }
    const Run shortRun = ours(shortSource, dir.filePath(QStringLiteral("short-out.wav")));
    const SSpread o = SSpread::of(paired.ours), hs = SSpread::of(paired.peer), r = paired.ratio(),
                  h = SSpread::of(others.ours), x = SSpread::of(others.peer), rss = SSpread::of(oursRss);
    std::printf("%d-second 48 kHz 24-bit stereo -> 44.1 kHz 16-bit stereo on %s, whole processes, medians of %d "
                "pairs [range], load average %s before, %s after:\n",
                longSeconds, qPrintable(base), pairs, qPrintable(loadBefore),
                qPrintable(SBenchProcess::loadAverage()));
    std::printf("  spoolbox-cli convert      %.3f s [%.3f-%.3f], %.1f MiB peak [%.1f-%.1f]; output %lld bytes\n",
                o.median, o.low, o.high, rss.median, rss.low, rss.high, QFileInfo(outOurs).size());
    std::printf("  libsoxr HQ, aside+sync+rename %.3f s [%.3f-%.3f]; output %lld bytes\n", hs.median, hs.low, hs.high,
                QFileInfo(outSynced).size());
    std::printf("  tool / that peer, per pair: %.3f [%.3f-%.3f]\n", r.median, r.low, r.high);
    std::printf("  libsoxr HQ in place       %.3f s [%.3f-%.3f]\n", h.median, h.low, h.high);
    std::printf("  sox (no dither)           %.3f s [%.3f-%.3f]\n", x.median, x.low, x.high);
    std::printf("%d-second file: tool %.3f s, %.1f MiB peak\n", shortSeconds, shortRun.wall, shortRun.maxRssMiB);

    const double growth = rss.median - shortRun.maxRssMiB;
    bool pass = SBenchProcess::goalAtMost("convert_tool_vs_libsoxr_hq_replacing", r.median, 1.0);
    pass &= SBenchProcess::goal("convert_peak_memory_growth_mib", growth, 16.0, shortRun.ok && growth <= 16.0);
    return SBenchProcess::exitCode(pass);
}
