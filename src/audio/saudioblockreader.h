#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// Streams an audio file's samples block by block as 32-bit floats, one plane
// per channel, so that work over a whole file holds one block at a time: a
// ten-minute file costs what a ten-second one does. The header is checked
// against what the file can hold before any length from it is trusted.
class SAudioBlockReader
{
public:
    enum E_STATUS
    {
        E_OK = 0,
        E_NO_FILE,   // missing, or not a regular file
        E_NO_READER, // no reader for the extension, or the reader refuses the contents
        E_EMPTY,     // no frames
        E_DAMAGED,   // the header claims more than the file holds, or reading failed
    };

    static constexpr int kBlockFrames = 16384;
    static constexpr int kMaxChannels = 64;

    explicit SAudioBlockReader(const QString& path);
    ~SAudioBlockReader();
    SAudioBlockReader(const SAudioBlockReader&) = delete;
    SAudioBlockReader& operator=(const SAudioBlockReader&) = delete;

    E_STATUS status() const { return m_status; }
    double sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }
    qint64 position() const { return m_position; }

    // Decodes the next block; returns its frame count, 0 at the end, -1 when the
    // file is damaged (status() turns E_DAMAGED). channel(c) points at the block's
    // samples of channel c until the next call.
    int next();
    const float* channel(int index) const;

private:
    struct stPrivate;
    std::unique_ptr<stPrivate> d;
    E_STATUS m_status = E_NO_FILE;
    double m_sampleRate = 0.0;
    int m_channels = 0;
    qint64 m_frames = 0;
    qint64 m_position = 0;
};
