/*
 * Runs whole-file audio operations, each through one AudioJob: format, channel and rate
 * conversion, repeating a loop with short fades, level changes, in-memory transforms, and
 * conversion to the pedal's WAV layout. A job is used in a fixed order. open() checks the source
 * and picks the destination format, and createOutput() makes the writer. write() is then called
 * for each block, with keepGoing() reporting progress, and finish() puts the result in place.
 * Output goes either straight to the destination through SPlainWavWriter, or to a temporary file
 * that copyIntoPlace() copies over the destination atomically; the job's destructor deletes
 * whatever did not arrive.
 */
#include "audio/saudiofileoperations.h"

#include "audio/fixedrateconverter120db.h"
#include "audio/saudiofileinfo.h"
#include "audio/splainwavwriter.h"
#include "audio/swavheader.h"
#include "core/sglobals.h"
#include "core/spedalmodels.h"
#include "core/slog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Result = SAudioFileOperations::E_RESULT;

// An absolute path passed on as UTF-8, so names outside Latin-1 reach JUCE intact.
juce::File juceFile(const QString& path)
{
    return juce::File(juce::String::fromUTF8(QFileInfo(path).absoluteFilePath().toUtf8().constData()));
}

juce::String juceText(const QString& text)
{
    return juce::String::fromUTF8(text.toUtf8().constData());
}

bool isWavExtension(const QString& extension)
{
    return extension.compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

// Canonical paths resolve links when both files exist. Otherwise cleaned absolute paths are
// compared, so a destination not yet created still matches "dir/../song.wav" against "song.wav".
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// Returns 100 when total is not positive. done * 100 is formed only where it cannot overflow
// qint64; past that, the quotient goes through double.
int percentOf(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    if (done <= std::numeric_limits<qint64>::max() / 100)
        return static_cast<int>(done * 100 / total);
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

// WAV is registered as the default format; the others are found by extension.
void registerFormats(juce::AudioFormatManager& formats)
{
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
#if JUCE_WINDOWS && JUCE_USE_WINDOWS_MEDIA_FORMAT
    formats.registerFormat(new juce::WindowsMediaAudioFormat(), false);
#endif
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Rounds float samples to the nearest step of a bits-deep integer format, with
// saturation (NaN becomes 0), placed in the high bits of a 32-bit sample.
void roundToBits(const float* in, int* out, int n, int bits)
{
    // For 16 bits the shift is 16, scale 32768 and high 32767: 0.5 becomes 16384, and 1.0
    // saturates at 32767, each then moved into the top 16 bits.
    const int shift = 32 - bits;
    const double scale = std::ldexp(1.0, bits - 1);
    const double high = scale - 1.0;
    for (int i = 0; i < n; ++i) {
        const double v = double(in[i]) * scale;
        // NaN fails both comparisons with high and comes out 0; anything below -scale is clamped
        // to -scale.
        const double clamped = v < high ? (v > -scale ? v : -scale) : (v >= high ? high : 0.0);
        out[i] = int(static_cast<unsigned>(juce::roundToInt(clamped)) << shift);
    }
}

// Copies a finished temporary file to the destination, dropping the JUNK chunk
// that the WAV writer reserves after "WAVE" when dropJunk is set. The
// destination is replaced atomically; on any failure it is left as it was and
// the temporary file is kept.
bool copyIntoPlace(const QString& temporaryPath, const QString& destination, bool dropJunk)
{
    QFile temp(temporaryPath);
    if (!temp.open(QIODevice::ReadOnly)) {
        SLOG_WARN("Couldn't open file successfully: %s", qUtf8Printable(temporaryPath));
        return false;
    }
    QByteArray header;
    // Only a RIFF/WAVE file is rewritten. Anything else, or a RIFF size too large for 32 bits, is
    // copied unchanged from its first byte.
    if (dropJunk) {
        const QByteArray start = temp.read(20);
        if (start.size() == 20 && start.startsWith("RIFF") && start.mid(8, 4) == "WAVE") {
            SLOG_DEBUG("Byte array Data: %s", qUtf8Printable(hex(start)));
            SLOG_DEBUG("Left 8 Bytes Data: %s", qUtf8Printable(hex(start.left(8))));
            SLOG_DEBUG("middle 8 Bytes Data: %s", qUtf8Printable(hex(start.mid(8, 4))));
            qint64 skip = 0;
            if (start.mid(12, 4) == "JUNK") {
                const quint32 size = qFromLittleEndian<quint32>(start.constData() + 16);
                // The writer reserves 52 bytes (28 with an extensible format chunk).
                if ((size == 52 || size == 28) && 20 + qint64(size) + 8 <= temp.size()) {
                    skip = 8 + qint64(size);
                    SLOG_DEBUG("junk Bytes Data: %s", qUtf8Printable(hex(start.mid(12, 8))));
                }
            }
            // The RIFF size covers everything after its own 8 bytes, less the dropped chunk. A
            // 1000-byte file with a 52-byte JUNK chunk gives 1000 - 60 - 8 = 932, and copying
            // resumes at byte 72.
            const qint64 riffSize = temp.size() - skip - 8;
            if (riffSize <= qint64(std::numeric_limits<quint32>::max())) {
                header = start.left(12);
                qToLittleEndian<quint32>(static_cast<quint32>(riffSize), header.data() + 4);
                SLOG_DEBUG("New File size bytearray %s", qUtf8Printable(hex(header.mid(4, 4))));
                SLOG_DEBUG("New data in QByteArray %s", qUtf8Printable(hex(header)));
                temp.seek(12 + skip);
            }
        }
        if (header.isEmpty())
            temp.seek(0);
    }

    // QSaveFile writes to a file of its own and renames it on commit(), so the destination changes
    // only once every byte is written.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) {
        SLOG_WARN("FILE CAN'T BE OPENED: %s (%s)", qUtf8Printable(destination), qUtf8Printable(out.errorString()));
        return false;
    }
    bool ok = header.isEmpty() || out.write(header) == header.size();
    // Copied in pieces of 1 MiB; an empty read before the end of the temporary file counts as a
    // read error.
    while (ok) {
        const QByteArray piece = temp.read(1 << 20);
        if (piece.isEmpty()) {
            if (!temp.atEnd()) {
                SLOG_WARN("Error occurred while reading the file %s", qUtf8Printable(temporaryPath));
                ok = false;
            }
            break;
        }
        ok = out.write(piece) == piece.size();
    }
    if (!ok || !out.commit()) {
        SLOG_WARN("Couldn't write %s (%s); the audio stays in %s", qUtf8Printable(destination),
                  qUtf8Printable(out.errorString()), qUtf8Printable(temporaryPath));
        out.cancelWriting();
        return false;
    }
    // The temporary file is removed only after the commit succeeded.
    temp.close();
    const bool removed = temp.remove();
    SLOG_DEBUG("Removal of temp file : %d", removed);
    return true;
}

// The WAV reader counts frames of channels × bits ÷ 8 bytes and decodes only 8,
// 16, 24 and 32 bits: a 12-bit file would come out a third too long, the rest of it
// uninitialised memory. Such files are refused.
bool readableBitDepth(const juce::AudioFormatReader* reader, const QString& source)
{
    // Other formats pass without this check.
    if (reader->getFormatName() != "WAV file")
        return true;
    const SWavHeader header = SWavHeader::read(source);
    // A file that the header parser does not take for WAV also passes, and the reader that already
    // opened it decides.
    if (!header.isWav || header.hasUsableBitDepth())
        return true;
    SLOG_WARN("%d-bit samples (format %d) cannot be read: %s", int(header.bitsPerSample), int(header.formatTag),
              qUtf8Printable(source));
    return false;
}

// One operation's reader, writer and temporary file. Everything it made is
// freed once, and a temporary file that did not reach the destination is
// deleted, whichever way the operation ends.
class AudioJob
{
public:
    // The format manager is filled once per job; open() and createOutput() look formats up by
    // extension in it.
    explicit AudioJob(SAudioFileOperations::ProgressCallback callback)
        : m_callback(callback)
    {
        registerFormats(m_formats);
    }

    // Freed in this order so that the writer, which owns the temporary file's stream, has closed
    // that stream before the file is deleted.
    ~AudioJob()
    {
        m_plain.reset(); // uncommitted: the destination stays as it was
        m_writer.reset();
        m_reader.reset();
        if (!m_temporary.isEmpty() && !m_keepTemporary)
            QFile::remove(m_temporary);
        m_formats.clearFormats();
    }

    AudioJob(const AudioJob&) = delete;
    AudioJob& operator=(const AudioJob&) = delete;

    // Returns E_RESULT_SUCCESS, which is 0 since callers treat any non-zero result as failure, or
    // else the first check that fails. The checks run in this order: missing source, extension
    // without a format, no reader, zero bit depth, unusable header, unreadable WAV depth,
    // destination without a format.
    int open(const QString& source, const QString& destination)
    {
        const QFileInfo sourceInfo(source);
        if (source.isEmpty() || !sourceInfo.isFile()) {
            SLOG_WARN("Source file doesn't exist: %s", qUtf8Printable(source));
            return Result::E_RESULT_SOURCE_MISSING;
        }
        const QString sourceExtension = sourceInfo.suffix();
        if (sourceExtension.isEmpty() || !m_formats.findFormatForFileExtension(juceText(sourceExtension))) {
            SLOG_WARN("No audio format for %s", qUtf8Printable(source));
            return Result::E_RESULT_NO_FORMAT;
        }
        // A file whose chunks claim more than it holds never reaches the reader and ends as
        // E_RESULT_NO_READER.
        if (SAudioFileInfo::chunkSizesFit(source))
            m_reader.reset(m_formats.createReaderFor(juceFile(source)));
        if (!m_reader) {
            SLOG_WARN("No reader for %s", qUtf8Printable(source));
            return Result::E_RESULT_NO_READER;
        }
        if (m_reader->bitsPerSample == 0) {
            SLOG_WARN("Source reports 0 bits per sample: %s", qUtf8Printable(source));
            return Result::E_RESULT_NO_FORMAT;
        }
        const double rate = m_reader->sampleRate;
        // A channel count above kMaxChannels, however large the header's value, is refused here
        // before any buffer is sized by it.
        if (m_reader->numChannels == 0 || m_reader->numChannels > unsigned(SAudioFileOperations::kMaxChannels)
            || !std::isfinite(rate) || rate < 1.0 || m_reader->lengthInSamples < 0) {
            SLOG_WARN("Unusable audio header (%u channels, %f Hz): %s", m_reader->numChannels, rate,
                      qUtf8Printable(source));
            return Result::E_RESULT_NO_READER;
        }
        if (!readableBitDepth(m_reader.get(), source))
            return Result::E_RESULT_NO_READER;
        m_length = m_reader->lengthInSamples;
        // An uncompressed file cannot hold more frames than its bytes allow: a
        // truncated file or a lying header must not make us write silence for ever.
        const juce::String format = m_reader->getFormatName();
        const qint64 bytesPerFrame = qint64(m_reader->numChannels) * m_reader->bitsPerSample / 8;
        if ((format == "WAV file" || format == "AIFF file") && bytesPerFrame > 0
            && m_length > sourceInfo.size() / bytesPerFrame) {
            SLOG_WARN("Header claims %lld frames, the file holds at most %lld: %s", m_length,
                      sourceInfo.size() / bytesPerFrame, qUtf8Printable(source));
            // A stereo 16-bit file (4 bytes a frame) of 1000 bytes, for example, is capped at 250
            // frames whatever its header claims.
            m_length = sourceInfo.size() / bytesPerFrame;
        }

        m_source = source;
        m_destination = destination;
        m_destinationExtension = QFileInfo(destination).suffix();
        m_destinationFormat = m_destinationExtension.isEmpty()
                                  ? nullptr
                                  : m_formats.findFormatForFileExtension(juceText(m_destinationExtension));
        if (!m_destinationFormat) {
            SLOG_WARN("No audio format for %s", qUtf8Printable(destination));
            m_reader.reset();
            return Result::E_RESULT_NO_FORMAT;
        }
        return Result::E_RESULT_SUCCESS;
    }

    // Writes go to a file beside the destination (plain WAV) or to a temporary
    // file in the Convert folder; finish() puts it in place of the destination, so
    // a failed or cancelled operation leaves the destination untouched and nothing
    // behind.
    int createOutput(double rate, int channels, int bits, const juce::StringPairArray& metadata)
    {
        const QFileInfo destinationFolder(QFileInfo(m_destination).absolutePath());
        // Checked first, so an unwritable folder fails before any file is created.
        if (!destinationFolder.isDir() || !destinationFolder.isWritable()) {
            SLOG_WARN("Can't write into %s", qUtf8Printable(destinationFolder.filePath()));
            return Result::E_RESULT_NO_OUTPUT_STREAM;
        }
        // Written as !(rate >= 1.0) so that a NaN rate is refused too.
        if (channels <= 0 || bits <= 0 || !(rate >= 1.0)) {
            SLOG_WARN("No writer for %d channels, %d bits, %f Hz", channels, bits, rate);
            return Result::E_RESULT_NO_FORMAT;
        }
        // The pedal's own layout is written in one pass; other formats go through the
        // general writer, whose padding chunk is dropped on the way into place.
        if (isWavExtension(m_destinationExtension) && metadata.size() == 0 && SPlainWavWriter::handles(channels, bits)
            && rate == std::floor(rate) && rate <= double(std::numeric_limits<quint32>::max())) {
            m_plain = std::make_unique<SPlainWavWriter>(m_destination, channels, quint32(rate), bits);
            if (!m_plain->open()) {
                SLOG_WARN("Couldn't create %s (%s)", qUtf8Printable(m_destination), qUtf8Printable(m_plain->errorString()));
                m_plain.reset();
                return Result::E_RESULT_NO_OUTPUT_STREAM;
            }
            return Result::E_RESULT_SUCCESS;
        }
        const QString folder = SAudioFileOperations::convertFolder();
        QDir().mkpath(folder);
        const QString suffix = QLatin1Char('.') + m_destinationExtension;
        // The name is claimed by creating the file, so that operations running at
        // the same time (a conversion for the pedal beside a send) never share one.
        QString path = folder + QLatin1String("/tempFile") + suffix;
        // NewOnly fails when the name is taken, so each try either claims a fresh file or moves on
        // to tempFile-1, tempFile-2 and so on. A name that is the destination itself is passed
        // over, and after about 10000 tries the operation gives up.
        for (int i = 1; sameFile(path, m_destination) || !QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly);
             ++i) {
            path = folder + QStringLiteral("/tempFile-%1").arg(i) + suffix;
            if (i > 10000) {
                SLOG_WARN("No temporary file could be created in %s", qUtf8Printable(folder));
                return Result::E_RESULT_NO_OUTPUT_STREAM;
            }
        }

        // Recorded before the stream opens, so the destructor deletes the claimed file on every
        // later failure.
        m_temporary = path;
        auto stream = std::make_unique<juce::FileOutputStream>(juceFile(path), SAudioFileOperations::kBlockSize);
        if (!stream->openedOk()) {
            SLOG_WARN("Couldn't create %s", qUtf8Printable(path));
            return Result::E_RESULT_NO_OUTPUT_STREAM;
        }
        // When no writer is made, the stream is still owned here and is deleted with it.
        m_writer.reset(m_destinationFormat->createWriterFor(stream.get(), rate, unsigned(channels), bits, metadata, 0));
        if (!m_writer) {
            SLOG_WARN("No writer for %d channels, %d bits, %f Hz: %s", channels, bits, rate,
                      qUtf8Printable(m_destination));
            return Result::E_RESULT_NO_FORMAT;
        }
        stream.release(); // the writer owns it now
        return Result::E_RESULT_SUCCESS;
    }

    bool write(const float* const* channels, int numChannels, int samples)
    {
        // A block of zero or fewer samples writes nothing and succeeds.
        if (samples <= 0)
            return true;
        if (m_plain) {
            if (m_plain->write(channels, samples))
                return true;
            SLOG_WARN("Writing %s failed (%s)", qUtf8Printable(m_destination), qUtf8Printable(m_plain->errorString()));
            return false;
        }
        if (writeSamples(channels, numChannels, samples))
            return true;
        SLOG_WARN("Writing %s failed", qUtf8Printable(m_temporary));
        return false;
    }

    // False when the callback asks to stop.
    bool keepGoing(qint64 done, qint64 total) const
    {
        // Without a callback the operation always runs to the end.
        return !m_callback || m_callback(percentOf(done, total));
    }

    int cancelled()
    {
        SLOG_DEBUG("Cancelled: %s", qUtf8Printable(m_destination));
        return Result::E_RESULT_CANCELLED;
    }

    // A plain WAV is committed where it stands. Otherwise the writer is destroyed so the temporary
    // file is complete before it is copied; the JUNK chunk is dropped only for a .wav destination.
    int finish()
    {
        m_reader.reset();
        if (m_plain) {
            if (!m_plain->commit()) {
                SLOG_WARN("Couldn't write %s (%s)", qUtf8Printable(m_destination), qUtf8Printable(m_plain->errorString()));
                return Result::E_RESULT_NO_OUTPUT_STREAM;
            }
            return Result::E_RESULT_SUCCESS;
        }
        m_writer.reset(); // flushes and finalises the file
        if (!copyIntoPlace(m_temporary, m_destination, isWavExtension(m_destinationExtension))) {
            // copyIntoPlace keeps the temporary file when it fails; keeping it here as well stops
            // the destructor from deleting the only copy of the audio.
            m_keepTemporary = QFileInfo::exists(m_temporary);
            return Result::E_RESULT_NO_OUTPUT_STREAM;
        }
        // Cleared so the destructor no longer touches it; copyIntoPlace has already removed it.
        m_temporary.clear();
        return Result::E_RESULT_SUCCESS;
    }

    juce::AudioFormatReader& reader() { return *m_reader; }
    qint64 length() const { return m_length; }

private:
    // The PCM writers drop the low bits of the 32-bit samples they are handed,
    // which truncates towards minus infinity (a DC offset of half a step and
    // distortion of quiet signals). Samples are rounded to the file's step here,
    // with saturation, so that the writer's shift is exact. Lossy and float
    // writers take the samples as they are.
    bool writeSamples(const float* const* channels, int numChannels, int samples)
    {
        const int bits = m_writer->getBitsPerSample();
        // Float writers, Ogg Vorbis, and depths outside 8 to 32 bits take the float samples
        // directly.
        if (m_writer->isFloatingPoint() || bits < 8 || bits > 32
            || dynamic_cast<juce::OggVorbisAudioFormat*>(m_destinationFormat))
            return m_writer->writeFromFloatArrays(channels, numChannels, samples);
        constexpr int kChunk = 4096;
        // Scratch integers for 4096 frames per channel, reused across calls; a block is rounded
        // and written in chunks of that size.
        m_integers.resize(size_t(numChannels) * kChunk);
        // The extra pointer stays null and ends the list of channels the writer reads.
        std::vector<const int*> pointers(size_t(numChannels) + 1, nullptr);
        for (int c = 0; c < numChannels; ++c)
            pointers[size_t(c)] = m_integers.data() + size_t(c) * kChunk;
        for (int done = 0; done < samples;) {
            const int n = std::min(kChunk, samples - done);
            for (int c = 0; c < numChannels; ++c)
                roundToBits(channels[c] + done, m_integers.data() + size_t(c) * kChunk, n, bits);
            if (!m_writer->write(pointers.data(), n))
                return false;
            done += n;
        }
        return true;
    }

    SAudioFileOperations::ProgressCallback m_callback;
    juce::AudioFormatManager m_formats;
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    std::unique_ptr<juce::AudioFormatWriter> m_writer;
    std::unique_ptr<SPlainWavWriter> m_plain;
    // Owned by m_formats and valid until clearFormats() in the destructor.
    juce::AudioFormat* m_destinationFormat = nullptr;
    qint64 m_length = 0;
    QString m_source;
    QString m_destination;
    QString m_destinationExtension;
    QString m_temporary;
    bool m_keepTemporary = false;
    std::vector<int> m_integers;
};

} // namespace

QString SAudioFileOperations::convertFolder()
{
    return SGlobals::workingFolder() + QLatin1String("/Convert");
}

bool SAudioFileOperations::fixWavHeader(const QString& temporaryPath, const QString& destination)
{
    SLOG_SCOPE();
    // Always drops the JUNK chunk, whatever the destination's extension.
    return copyIntoPlace(temporaryPath, destination, true);
}

bool SAudioFileOperations::isMonoModel(const QString& modelName)
{
    return SPedalModels::isMono(modelName);
}

int SAudioFileOperations::convert(const QString& source, const QString& destination, int channels, bool mixToMono,
                                  int bitsPerSample, int sampleRate, ProgressCallback callback)
{
    SLOG_SCOPE();
    SLOG_DEBUG("source: %s, destination: %s, channels: %d, mix: %d, bits: %d, rate: %d", qUtf8Printable(source),
               qUtf8Printable(destination), channels, mixToMono, bitsPerSample, sampleRate);
    AudioJob job(callback);
    if (const int result = job.open(source, destination))
        return result;
    juce::AudioFormatReader& reader = job.reader();
    const int sourceChannels = int(reader.numChannels);
    // channels 0 keeps the source's channel count and also its bit depth, so bitsPerSample is then
    // unused; sampleRate 0 keeps the source's rate.
    if (channels < 0 || channels > kMaxChannels || sampleRate < 0) {
        SLOG_WARN("Unsupported output: %d channels, %d Hz", channels, sampleRate);
        return E_RESULT_NO_FORMAT;
    }
    const int outChannels = channels == 0 ? sourceChannels : channels;
    const int outBits = channels == 0 ? int(reader.bitsPerSample) : bitsPerSample;
    const double outRate = sampleRate == 0 ? reader.sampleRate : double(sampleRate);
    // For 48000 Hz to 44100 Hz the ratio is 0.91875.
    const float ratio = static_cast<float>(outRate / reader.sampleRate);
    if (ratio != 1.0f && !FixedRateConverter120dB::isSupportedRatio(ratio)) {
        SLOG_WARN("Unsupported rate conversion %f Hz -> %f Hz", reader.sampleRate, outRate);
        return E_RESULT_NO_FORMAT;
    }
    if (const int result = job.createOutput(outRate, outChannels, outBits, {}))
        return result;

    const bool mix = mixToMono && outChannels == 1 && sourceChannels >= 2;
    // Surplus source channels are not written, so they need no conversion.
    const int converted = mix ? 1 : std::min(sourceChannels, outChannels);
    const bool resample = ratio != 1.0f;
    // Upsampling reads fewer frames per block so that the output stays near kBlockSize: a ratio of
    // 2 reads kBlockSize / 2.
    const int inBlock = ratio > 1.0f ? std::max(1, int(float(kBlockSize) / ratio)) : kBlockSize;
    std::vector<std::unique_ptr<FixedRateConverter120dB>> converters;
    int outCapacity = inBlock;
    if (resample) {
        for (int c = 0; c < converted; ++c)
            converters.push_back(std::make_unique<FixedRateConverter120dB>(ratio));
        // Every converter has the same ratio, so the first one's maxOutput sizes the buffer for
        // all channels.
        outCapacity = int(converters.front()->maxOutput(unsigned(inBlock)));
    }
    juce::AudioBuffer<float> in(sourceChannels, inBlock);
    juce::AudioBuffer<float> out(resample ? converted : 0, resample ? outCapacity : 0);
    // Output channels beyond the converted ones point at this shared silence, long enough for a
    // read block or a resampled one. Mono to stereo, for example, leaves the second channel
    // silent.
    const std::vector<float> silence(outChannels > converted ? size_t(std::max(inBlock, outCapacity)) : 0, 0.0f);
    std::vector<const float*> channelData(size_t(outChannels), silence.data());

    const qint64 length = job.length();
    for (qint64 position = 0; position < length;) {
        const int n = int(std::min<qint64>(inBlock, length - position));
        reader.read(&in, 0, n, position, true, true);
        if (mix) {
            // Mixed into channel 0 and averaged: stereo samples 0.6 and 0.2 become 0.4.
            for (int c = 1; c < sourceChannels; ++c)
                in.addFrom(0, 0, in, c, 0, n);
            in.applyGain(0, 0, n, 1.0f / float(sourceChannels));
        }
        int produced = n;
        if (resample) {
            // Channels go through processPair two at a time and an odd last one through process;
            // produced takes the count from the last call.
            for (int c = 0; c < converted; c += 2) {
                if (c + 1 < converted)
                    produced = FixedRateConverter120dB::processPair(
                        *converters[size_t(c)], *converters[size_t(c) + 1], in.getReadPointer(c),
                        in.getReadPointer(c + 1), unsigned(n), out.getWritePointer(c), out.getWritePointer(c + 1));
                else
                    produced = converters[size_t(c)]->process(in.getReadPointer(c), unsigned(n),
                                                              out.getWritePointer(c));
            }
        }
        for (int c = 0; c < converted; ++c)
            channelData[size_t(c)] = resample ? out.getReadPointer(c) : in.getReadPointer(c);
        if (!job.write(channelData.data(), outChannels, produced))
            return E_RESULT_NO_OUTPUT_STREAM;
        position += n;
        if (!job.keepGoing(position, length))
            return job.cancelled();
    }
    return job.finish();
}

int SAudioFileOperations::copyAndAppend(const QString& source, const QString& destination, int extraCopies,
                                        ProgressCallback callback)
{
    SLOG_SCOPE();
    SLOG_DEBUG("source: %s, destination: %s, extra copies: %d", qUtf8Printable(source), qUtf8Printable(destination),
               extraCopies);
    AudioJob job(callback);
    if (const int result = job.open(source, destination))
        return result;
    juce::AudioFormatReader& reader = job.reader();
    const int channels = int(reader.numChannels);
    if (const int result = job.createOutput(reader.sampleRate, channels, int(reader.bitsPerSample),
                                            reader.metadataValues))
        return result;

    const qint64 length = job.length();
    // Twelve milliseconds of frames: 529 at 44100 Hz.
    const int fade = int(reader.sampleRate) * 12 / 1000;
    // With a negative count or an empty source no audio is written, and finish() still puts an
    // output with no samples in place.
    if (extraCopies >= 0 && length > 0) {
        const qint64 total = (qint64(extraCopies) + 1) * length;
        juce::AudioBuffer<float> buffer(channels, kBlockSize);
        for (int copy = 0; copy <= extraCopies; ++copy) {
            for (qint64 position = 0; position < length;) {
                const int n = int(std::min<qint64>(kBlockSize, length - position));
                reader.read(&buffer, 0, n, position, true, true);
                const int g = std::min(fade, n);
                for (int c = 0; c < channels && g > 0; ++c) {
                    float* data = buffer.getWritePointer(c);
                    // Every copy after the first fades in over its first g frames, rising from 0.
                    if (copy > 0 && position == 0)
                        for (int k = 0; k < g; ++k)
                            data[k] *= float(k) / float(g);
                    // Every copy before the last fades out over the last g frames of its final
                    // block; when that block is shorter than the fade, g shrinks with it.
                    if (copy < extraCopies && position + n == length)
                        for (int k = 0; k < g; ++k)
                            data[n - g + k] *= 1.0f - float(k) / float(g);
                }
                if (!job.write(buffer.getArrayOfReadPointers(), channels, n))
                    return E_RESULT_NO_OUTPUT_STREAM;
                position += n;
                // Progress counts frames across all copies.
                if (!job.keepGoing(copy * length + position, total))
                    return job.cancelled();
            }
        }
    }
    return job.finish();
}

int SAudioFileOperations::level(bool attenuate, float decibels, const QString& source, const QString& destination,
                                ProgressCallback callback)
{
    SLOG_SCOPE();
    SLOG_DEBUG("attenuate: %d, decibels: %f, source: %s, destination: %s", attenuate, double(decibels),
               qUtf8Printable(source), qUtf8Printable(destination));
    AudioJob job(callback);
    if (const int result = job.open(source, destination))
        return result;
    juce::AudioFormatReader& reader = job.reader();
    const int channels = int(reader.numChannels);
    const qint64 length = job.length();

    // -6 dB gives a gain of about 0.501.
    float gain = std::pow(10.0f, decibels / 20.0f);
    if (!attenuate) {
        // The largest absolute value, negative peaks included, so that the result
        // never clips.
        std::vector<juce::Range<float>> ranges(static_cast<size_t>(channels));
        reader.readMaxLevels(0, length, ranges.data(), channels);
        float peak = 0.0f;
        for (const auto& range : ranges)
            peak = std::max({peak, std::fabs(range.getStart()), std::fabs(range.getEnd())});
        // Normalising: with a peak of 0.5 and 0 dB the gain is 2, while a silent file keeps a gain
        // of 1.
        gain = peak > 0.0f ? gain / peak : 1.0f;
        SLOG_DEBUG("peak: %f, gain: %f", double(peak), double(gain));
    }
    // Checked before createOutput, so an unusable level leaves no output file behind.
    if (!std::isfinite(gain)) {
        SLOG_WARN("Unusable level %f dB", double(decibels));
        return E_RESULT_NO_FORMAT;
    }
    if (const int result = job.createOutput(reader.sampleRate, channels, int(reader.bitsPerSample),
                                            reader.metadataValues))
        return result;

    juce::AudioBuffer<float> buffer(channels, kBlockSize);
    for (qint64 position = 0; position < length;) {
        const int n = int(std::min<qint64>(kBlockSize, length - position));
        reader.read(&buffer, 0, n, position, true, true);
        for (int c = 0; c < channels; ++c) {
            // A gain of 0 clears the samples instead of multiplying them.
            if (gain == 0.0f)
                buffer.clear(c, 0, n);
            else if (gain != 1.0f)
                juce::FloatVectorOperations::multiply(buffer.getWritePointer(c), gain, n);
        }
        if (!job.write(buffer.getArrayOfReadPointers(), channels, n))
            return E_RESULT_NO_OUTPUT_STREAM;
        position += n;
        if (!job.keepGoing(position, length))
            return job.cancelled();
    }
    return job.finish();
}

int SAudioFileOperations::transform(const QString& source, const QString& destination, const PlanarWork& work,
                                    ProgressCallback callback)
{
    SLOG_SCOPE();
    AudioJob job(callback);
    if (const int result = job.open(source, destination))
        return result;
    juce::AudioFormatReader& reader = job.reader();
    const int channels = int(reader.numChannels);
    const qint64 length = job.length();
    // The whole file is held in memory, so its duration is capped at kMaxTransformSeconds.
    if (double(length) > kMaxTransformSeconds * reader.sampleRate) {
        SLOG_WARN("Too long to change in memory: %lld frames at %f Hz", length, reader.sampleRate);
        return E_RESULT_NO_FORMAT;
    }
    // The length is the header's checked against what the file can hold (and refused above when too long).
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels));
    for (std::vector<float>& plane : planes)
        plane.reserve(size_t(length));
    juce::AudioBuffer<float> buffer(channels, kBlockSize);
    for (qint64 position = 0; position < length;) {
        const int n = int(std::min<qint64>(kBlockSize, length - position));
        // A failed read here ends the operation with E_RESULT_NO_READER.
        if (!reader.read(&buffer, 0, n, position, true, true))
            return E_RESULT_NO_READER;
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)].insert(planes[size_t(c)].end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + n);
        position += n;
        // Reading is the first half of the work.
        if (!job.keepGoing(position, 2 * length))
            return job.cancelled();
    }
    const double rate = reader.sampleRate;
    // work may change the planes in place, their length included; any result other than success is
    // returned as it is.
    if (const int result = work(planes, rate); result != E_RESULT_SUCCESS)
        return result;
    // work must keep one plane per channel; the output length is taken from the first plane.
    if (planes.size() != size_t(channels))
        return E_RESULT_NO_FORMAT;
    const qint64 frames = qint64(planes.front().size());
    if (const int result = job.createOutput(rate, channels, int(reader.bitsPerSample), reader.metadataValues))
        return result;
    std::vector<const float*> pointers(static_cast<size_t>(channels));
    for (qint64 position = 0; position < frames;) {
        const int n = int(std::min<qint64>(kBlockSize, frames - position));
        for (int c = 0; c < channels; ++c)
            pointers[size_t(c)] = planes[size_t(c)].data() + position;
        if (!job.write(pointers.data(), channels, n))
            return E_RESULT_NO_OUTPUT_STREAM;
        position += n;
        // Writing is the second half of the work, so progress carries on from 50%.
        if (!job.keepGoing(frames + position, 2 * std::max<qint64>(frames, 1)))
            return job.cancelled();
    }
    return job.finish();
}

int SAudioFileOperations::convertToDeviceFormat(const QString& source, QString& outputPath, bool mono,
                                                const QString& outputFile)
{
    SLOG_SCOPE();
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || !sourceInfo.isFile()) {
        SLOG_WARN("Source file doesn't exist: %s", qUtf8Printable(source));
        return E_RESULT_SOURCE_MISSING;
    }
    if (!SAudioFileInfo::isLoopFile(source)) {
        SLOG_WARN("Not a loop audio file: %s", qUtf8Printable(source));
        return E_RESULT_NO_FORMAT;
    }
    // Only the reader the extension names is tried, so a file whose contents are in another format
    // is refused here.
    std::unique_ptr<juce::AudioFormatReader> reader = SAudioFileInfo::openByExtension(source);
    if (!reader || !readableBitDepth(reader.get(), source)) {
        // Unreadable audio is an error, never "already in the pedal's format".
        SLOG_WARN("No reader for %s", qUtf8Printable(source));
        return E_RESULT_NO_READER;
    }

    const QString folder = outputFile.isEmpty() ? convertFolder() : QFileInfo(outputFile).absolutePath();
    const QString base = outputFile.isEmpty() ? sourceInfo.completeBaseName() : QFileInfo(outputFile).completeBaseName();
    // Without outputFile the result goes to the Convert folder under the source's base name,
    // always as .wav: song.flac becomes Convert/song.wav, and a clash with the source becomes
    // song-1.wav.
    QString output = folder + QLatin1Char('/') + base + QLatin1String(".wav");
    // A source that lies in the output folder itself must not be replaced.
    for (int i = 1; sameFile(output, source); ++i)
        output = folder + QLatin1Char('/') + base + QStringLiteral("-%1.wav").arg(i);
    // Any older file at the chosen name is removed first; the loop above keeps that name from ever
    // being the source's.
    QFile::remove(output);
    QDir().mkpath(folder);
    // Set before any writing, so the caller has the path even when the conversion then fails.
    outputPath = output;

    const unsigned targetChannels = mono ? 1 : 2;
    // A WAV that already has the pedal's channel count, depth and rate, stored as integers, needs
    // no sample conversion.
    if (sourceInfo.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0
        && reader->numChannels == targetChannels
        && reader->bitsPerSample == unsigned(kDeviceBitsPerSample) && !reader->usesFloatingPointData
        && reader->sampleRate == double(kDeviceSampleRate)) {
        reader.reset();
        // The pedal reads the plain 44-byte layout only. Samples already in its
        // format keep every bit: only the header is written anew, without the extra
        // chunks (LIST, fact, …) and with the sizes the file really holds.
        const SWavHeader header = SWavHeader::read(source);
        if (header.plain) {
            // An empty outputPath together with success means nothing was written and the source
            // already has the pedal's layout.
            outputPath.clear();
            return E_RESULT_SUCCESS;
        }
        if (!SWavHeader::writePlainCopy(source, header, output)) {
            SLOG_WARN("Couldn't rewrite the header of %s into %s", qUtf8Printable(source), qUtf8Printable(output));
            QFile::remove(output);
            return E_RESULT_NO_OUTPUT_STREAM;
        }
        return E_RESULT_SUCCESS;
    }
    reader.reset();
    // Everything else is converted without progress reporting and without mixing, so a stereo
    // source for a mono output keeps only its first channel.
    return convert(source, output, int(targetChannels), false, kDeviceBitsPerSample, kDeviceSampleRate, nullptr);
}
