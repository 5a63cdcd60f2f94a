/*
 * Decodes a loop file on demand, through a reader chosen by its extension, and hands it out as
 * interleaved native-order 16-bit PCM to whoever pulls the QIODevice. openFile checks the reader's
 * channels, rate and length, records the format and resets the frame position. readData decodes at
 * most one chunk from that position and advances it. seekFrame moves the position, clamped between
 * 0 and the frame count.
 */
#include "audio/sloopaudiosource.h"

#include "audio/saudiofileinfo.h"
#include "core/slog.h"

#include <juce_audio_formats/juce_audio_formats.h>


#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Frames decoded per call: small enough to keep a pull short.
constexpr int kChunkFrames = 4096;
} // namespace

SLoopAudioSource::SLoopAudioSource(QObject* parent) : QIODevice(parent)
{
}

SLoopAudioSource::~SLoopAudioSource() = default;

bool SLoopAudioSource::openFile(const QString& path)
{
    close();
    m_reader = SAudioFileInfo::openByExtension(path);
    // A file is rejected when there is no reader, the channel count is outside 1 to maxChannels,
    // the rate is outside 1 kHz to 768 kHz, or there are no frames.
    if (!m_reader || m_reader->numChannels < 1 || m_reader->numChannels > unsigned(SAudioFileInfo::maxChannels)
        || !(m_reader->sampleRate >= 1000.0 && m_reader->sampleRate <= 768000.0) || m_reader->lengthInSamples <= 0) {
        SLOG_WARN("No reader plays %s", qUtf8Printable(path));
        m_reader.reset();
        return false;
    }
    m_sampleRate = int(std::lround(m_reader->sampleRate));
    // More than two source channels are played as their first two.
    m_channels = m_reader->numChannels == 1 ? 1 : 2;
    m_frames = m_reader->lengthInSamples;
    m_position = 0;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void SLoopAudioSource::close()
{
    QIODevice::close();
    m_reader.reset();
    m_sampleRate = 0;
    m_channels = 0;
    m_frames = 0;
    m_position = 0;
}

qint64 SLoopAudioSource::durationMs() const
{
    return m_sampleRate > 0 ? m_frames * 1000 / m_sampleRate : 0;
}

void SLoopAudioSource::seekFrame(qint64 frame)
{
    m_position = std::clamp<qint64>(frame, 0, m_frames);
}

qint64 SLoopAudioSource::bytesAvailable() const
{
    return (m_frames - m_position) * bytesPerFrame() + QIODevice::bytesAvailable();
}

qint64 SLoopAudioSource::readData(char* data, qint64 maxlen)
{
    if (!m_reader || m_channels == 0)
        return -1;
    const int frameBytes = bytesPerFrame();
    // Whole frames only: with stereo, maxlen 10001 asks for 2500 frames, then is capped by what is
    // left and by kChunkFrames.
    const qint64 wanted = std::min<qint64>({maxlen / frameBytes, m_frames - m_position, kChunkFrames});
    if (wanted <= 0)
        return 0;
    const int count = int(wanted);
    juce::AudioBuffer<float> buffer(m_channels, count);
    // A short or damaged file reads as silence where it has no samples.
    m_reader->read(&buffer, 0, count, m_position, true, m_channels > 1);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < m_channels; ++c) {
            // Clamped first so the scaled value fits a qint16: 1.0 becomes 32767 and -1.0 becomes
            // -32767.
            const float sample = std::clamp(buffer.getSample(c, i), -1.0f, 1.0f);
            // Native byte order, as the sink's 16-bit format is.
            const qint16 value = qint16(std::lround(sample * 32767.0f));
            std::memcpy(data + (qint64(i) * m_channels + c) * 2, &value, sizeof value);
        }
    }
    m_position += count;
    return qint64(count) * frameBytes;
}

qint64 SLoopAudioSource::writeData(const char*, qint64)
{
    return -1;
}
