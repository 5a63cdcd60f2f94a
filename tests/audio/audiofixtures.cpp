/*
 * Builds the audio that the audio tests write and read back. Sample vectors come from closed
 * formulas or a seeded generator. wavBytes assembles WAV files field by field, so a header can
 * claim more frames than the data holds. Other formats go through JUCE, and read returns every
 * channel of any of them as floats for rms and peak to measure. writeLongWav borrows wavBytes only
 * for a header with no samples, then patches its outer size and streams the samples a second at a
 * time.
 */
#include "audiofixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace AudioFixtures {

namespace {
// Used instead of M_PI so the phase of tone, sweep and the WAV fixtures is the same on every
// platform's math headers.
constexpr double kPi = 3.14159265358979323846;

// JUCE takes its own string type, so the path is made absolute and passed as UTF-8; a relative
// path would otherwise depend on JUCE's idea of the current folder.
juce::File juceFile(const QString& path)
{
    return juce::File(juce::String::fromUTF8(QFileInfo(path).absoluteFilePath().toUtf8().constData()));
}

// Appends in little-endian order, the byte order of every RIFF field written below.
void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
} // namespace

// Sample i is amplitude·sin(2π·freq·i/rate), starting at phase zero. For example, 1000 Hz at 44100
// Hz gives about 44.1 samples per cycle.
std::vector<float> tone(int frames, double freq, double rate, double amplitude)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = float(amplitude * std::sin(2 * kPi * freq * i / rate));
    return v;
}

// The phase is accumulated rather than computed from i, so the changing frequency never makes the
// waveform jump.
std::vector<float> sweep(int frames, double from, double to, double rate, double amplitude)
{
    std::vector<float> v(static_cast<size_t>(frames));
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        v[size_t(i)] = float(amplitude * std::sin(phase));
        // Instantaneous frequency goes linearly from `from` at i = 0 to from + (to −
        // from)·(frames−1)/frames at the last sample. The max(1, …) keeps a zero frame count from
        // dividing by zero, although the loop is then empty anyway.
        phase += 2 * kPi * (from + (to - from) * i / std::max(1, frames)) / rate;
    }
    return v;
}

// Seeding QRandomGenerator makes the same seed give the same samples on every run, spread
// uniformly over [−amplitude, amplitude).
std::vector<float> noise(int frames, double amplitude, unsigned seed)
{
    QRandomGenerator rng(seed);
    std::vector<float> v(static_cast<size_t>(frames));
    for (float& x : v)
        x = float((rng.generateDouble() * 2 - 1) * amplitude);
    return v;
}

// Every channel must hold as many samples as the first one, which sets the frame count; no
// channels gives an empty data chunk. Samples are clamped to −1..1 before scaling, so out-of-range
// input saturates.
QByteArray wavBytes(const Channels& data, int rate, Encoding encoding, bool extensible, long long claimedFrames)
{
    const int channels = int(data.size());
    const int frames = channels ? int(data.front().size()) : 0;
    // Int32 and Float32 both take the last branch, 32 bits.
    const int bits = encoding == Encoding::Int8 ? 8 : encoding == Encoding::Int16 ? 16 : encoding == Encoding::Int24 ? 24 : 32;
    // One frame in bytes. For example, stereo 24-bit gives 2·24/8 = 6.
    const int blockAlign = channels * bits / 8;
    QByteArray samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double x = std::clamp(double(data[size_t(c)][size_t(i)]), -1.0, 1.0);
            switch (encoding) {
            case Encoding::Int8:
                // 8-bit WAV samples are unsigned around 128: −1 → 1, 0 → 128, 1 → 255.
                samples.append(char(quint8(std::lround(x * 127) + 128)));
                break;
            case Encoding::Int16:
                put16(samples, quint16(qint16(std::lround(x * 32767))));
                break;
            case Encoding::Int24: {
                // Scaled to ±8388607 and written as the three low bytes, least significant first;
                // the shifts keep the sign in the top byte.
                const qint32 v = qint32(std::lround(x * 8388607));
                samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
                break;
            }
            case Encoding::Int32:
                put32(samples, quint32(qint32(std::llround(x * 2147483647.0))));
                break;
            case Encoding::Float32: {
                const float f = float(x);
                quint32 u;
                // Copies the float's bit pattern unchanged so put32 can store it little-endian.
                std::memcpy(&u, &f, 4);
                put32(samples, u);
                break;
            }
            }
        }
    }
    const bool isFloat = encoding == Encoding::Float32;
    QByteArray fmt;
    // Format tag 0xfffe marks the extensible layout. Otherwise 3 is IEEE float and 1 is integer
    // PCM.
    put16(fmt, extensible ? 0xfffe : (isFloat ? 3 : 1));
    put16(fmt, quint16(channels));
    put32(fmt, quint32(rate));
    put32(fmt, quint32(rate * blockAlign));
    put16(fmt, quint16(blockAlign));
    put16(fmt, quint16(bits));
    if (extensible) {
        // Extension size 22 bytes: valid bits (2), channel mask (4) and the 16-byte sub-format.
        put16(fmt, 22);
        put16(fmt, quint16(bits));
        put32(fmt, channels == 1 ? 0x4 : 0x3);
        // The sub-format's first four bytes carry the same float or PCM code, and the fixed 12
        // bytes after them complete it.
        put32(fmt, isFloat ? 3 : 1);
        fmt.append("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
    }
    QByteArray out("RIFF");
    // A claimed frame count replaces the real data size; it is capped at 0xfffffff0 so the product
    // can't wrap in 32 bits. For example, 40000 stereo 16-bit frames claim 160000 bytes.
    const quint32 dataSize = claimedFrames >= 0 ? quint32(std::min<long long>(claimedFrames * blockAlign, 0xfffffff0LL))
                                                : quint32(samples.size());
    // The RIFF size is always computed from the real samples: 4 ("WAVE") + 8 + fmt + 8 + data +
    // pad. For mono 16-bit with 100 frames that is 4+8+16+8+200 = 236.
    put32(out, quint32(4 + 8 + fmt.size() + 8 + samples.size() + (samples.size() & 1)));
    out.append("WAVE").append("fmt ");
    put32(out, quint32(fmt.size()));
    out.append(fmt).append("data");
    put32(out, dataSize);
    out.append(samples);
    // RIFF chunks are word-aligned, so an odd data size gets one pad byte that the data size does
    // not count.
    if (samples.size() & 1)
        out.append('\0');
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool writeWithJuce(const QString& path, const Channels& data, int rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const juce::File file = juceFile(path);
    // Removed first so the stream opened below cannot leave an older, longer file's bytes behind.
    file.deleteFile();
    // The format is chosen by file extension alone; an extension that JUCE's basic formats don't
    // know returns false before anything is written.
    juce::AudioFormat* format = formats.findFormatForFileExtension(file.getFileExtension());
    if (!format)
        return false;
    auto stream = file.createOutputStream();
    if (!stream)
        return false;
    // Uses the last entry of the format's quality options.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, unsigned(data.size()), bits, {}, format->getQualityOptions().size() - 1));
    if (!writer)
        return false;
    // Released only after the writer exists: JUCE's writer then owns the stream. If creation
    // failed, unique_ptr still deletes it.
    stream.release();
    std::vector<const float*> ptrs;
    for (const auto& ch : data)
        ptrs.push_back(ch.data());
    // data must hold at least one channel, since its first channel gives the frame count.
    return writer->writeFromFloatArrays(ptrs.data(), int(ptrs.size()), int(data.front().size()));
}

// On an unreadable file it returns ok false with no data, and callers check ok or frames before
// using samples.
Audio read(const QString& path)
{
    Audio a;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juceFile(path)));
    if (!reader)
        return a;
    a.rate = reader->sampleRate;
    a.bits = int(reader->bitsPerSample);
    a.isFloat = reader->usesFloatingPointData;
    // The whole file is read at once; the length is narrowed to int, so fixtures stay well below
    // two billion frames.
    juce::AudioBuffer<float> buffer(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&buffer, 0, int(reader->lengthInSamples), 0, true, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        a.data.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
    a.ok = true;
    return a;
}

// Mean square over [from, to). The max(1, …) turns an empty range into 0 instead of a division by
// zero. For example, a sine of amplitude 0.5 gives 0.5/√2 ≈ 0.354.
double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / double(std::max<size_t>(1, to - from)));
}

double peak(const std::vector<float>& v)
{
    double p = 0;
    for (float x : v)
        p = std::max(p, double(std::fabs(x)));
    return p;
}

// Memory use stays at one second of samples however long the file is.
bool writeLongWav(const QString& path, long long frames, int channels, int rate,
                  const std::function<float(int channel, long long frame)>& sample)
{
    QFile file(path);
    if (frames < 0 || channels < 1 || !file.open(QIODevice::WriteOnly))
        return false;
    // Each of the channels is an empty vector, so wavBytes emits only the 44-byte header with the
    // right channel count. claimedFrames then supplies the data size frames·channels·2, capped at
    // 0xfffffff0.
    QByteArray header = wavBytes(Channels(size_t(channels)), rate, Encoding::Int16, false, frames);
    const long long dataBytes = frames * channels * 2;
    // The outer size is patched here because wavBytes counted no samples. It is header.size() − 8
    // + dataBytes, capped at 0xffffffff for files past 4 GiB.
    const quint32 riff = quint32(std::min<long long>(header.size() - 8 + dataBytes, 0xffffffffLL));
    qToLittleEndian(riff, header.data() + 4);
    if (file.write(header) != header.size())
        return false;
    QByteArray block;
    // Blocks of `rate` frames, so one second per write; the last block is shorter. For example,
    // 100000 frames at 44100 Hz give blocks of 44100, 44100 and 11800.
    for (long long start = 0; start < frames; start += rate) {
        const long long end = std::min(frames, start + rate);
        block.resize(qsizetype((end - start) * channels * 2));
        char* out = block.data();
        for (long long i = start; i < end; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float x = std::clamp(sample(c, i), -1.0f, 1.0f);
                qToLittleEndian(qint16(std::lround(x * 32767.0f)), out);
                out += 2;
            }
        }
        if (file.write(block) != block.size())
            return false;
    }
    // A failed flush reports the file as not written, the same as a short write.
    return file.flush();
}

float padSample(int channel, long long frame, int rate)
{
    // The fmod gives a position within each 8-second cycle; the 0.35 s offset per channel delays
    // the right channel.
    const double t = double(frame) / rate;
    // A swell every eight seconds, the right channel a little behind the left.
    const double phase = std::fmod(t + channel * 0.35, 8.0) / 8.0;
    // sin² rises from 0 to 1 at mid-cycle and back to 0, so the swell never goes negative.
    const double swell = std::sin(M_PI * phase) * std::sin(M_PI * phase);
    const double chord = std::sin(2 * M_PI * 220.0 * t) + 0.6 * std::sin(2 * M_PI * 277.18 * t)
                         + 0.5 * std::sin(2 * M_PI * 329.63 * t);
    // The three sines sum to at most 1 + 0.6 + 0.5 = 2.1, so the result stays within ±0.63.
    return float(0.3 * swell * chord);
}

} // namespace AudioFixtures
