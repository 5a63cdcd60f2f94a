/*
 * Opens an audio file through the reader its extension names and refuses headers with an
 * impossible channel count, rate or length. It then decodes the file forward in fixed blocks into
 * one buffer that every call reuses. The status set by the constructor decides what next()
 * returns: only E_OK reads.
 */
#include "audio/saudioblockreader.h"

#include "audio/saudiofileinfo.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QFileInfo>

#include <cmath>

struct SAudioBlockReader::stPrivate
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> buffer;
};

SAudioBlockReader::SAudioBlockReader(const QString& path)
    : d(std::make_unique<stPrivate>())
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return;
    d->reader = SAudioFileInfo::openByExtension(file.absoluteFilePath());
    // Set before the checks, so a reader that fails to open or reports an out-of-range channel
    // count or rate leaves E_NO_READER; a missing file keeps E_NO_FILE.
    m_status = E_NO_READER;
    if (!d->reader)
        return;
    juce::AudioFormatReader& reader = *d->reader;
    if (reader.numChannels < 1 || reader.numChannels > unsigned(kMaxChannels) || !std::isfinite(reader.sampleRate)
        || reader.sampleRate < 1000.0 || reader.sampleRate > 1.0e6)
        return;
    if (reader.lengthInSamples <= 0) {
        m_status = E_EMPTY;
        return;
    }
    // Uncompressed data cannot hold more frames than the file has bytes for.
    const juce::String format = reader.getFormatName();
    if ((format == "WAV file" || format == "AIFF file") && reader.bitsPerSample > 0) {
        // Bits are rounded up to whole bytes, so 24-bit stereo takes 6 bytes a frame and a
        // 600-byte file holds at most 100 frames.
        const qint64 bytesPerFrame = qint64(reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
        if (reader.lengthInSamples > file.size() / bytesPerFrame) {
            m_status = E_DAMAGED;
            return;
        }
    }
    m_channels = int(reader.numChannels);
    m_sampleRate = reader.sampleRate;
    m_frames = reader.lengthInSamples;
    d->buffer.setSize(m_channels, kBlockFrames);
    m_status = E_OK;
}

SAudioBlockReader::~SAudioBlockReader() = default;

int SAudioBlockReader::next()
{
    if (m_status != E_OK)
        return m_status == E_DAMAGED ? -1 : 0;
    if (m_position >= m_frames)
        return 0;
    // The last block may be short: 20000 frames come out as 16384, then 3616.
    const int count = int(std::min<qint64>(kBlockFrames, m_frames - m_position));
    if (!d->reader->read(&d->buffer, 0, count, m_position, true, true)) {
        m_status = E_DAMAGED;
        return -1;
    }
    for (int c = 0; c < m_channels; ++c) {
        // A damaged compressed stream can decode to NaN or infinities; the
        // analyses downstream must never see them.
        float* samples = d->buffer.getWritePointer(c);
        for (int i = 0; i < count; ++i)
            samples[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    }
    m_position += count;
    return count;
}

const float* SAudioBlockReader::channel(int index) const
{
    return d->buffer.getReadPointer(index);
}
