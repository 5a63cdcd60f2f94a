#pragma once

#include <QString>
#include <QtGlobal>

namespace juce {
class AudioFormatReader;
}

// A checksum of a loop's decoded samples, so that the same audio is recognised
// whatever file, container, header or name it comes in: every frame's samples
// as 32-bit floats (channel after channel, -0 taken as 0) through XXH3-64,
// seeded with the channel count. The sample rate is not part of it. One pass,
// streamed in blocks of bounded size: a ten-minute file costs time, not memory.
class SAudioChecksum
{
public:
    // More channels than a loop ever has are refused rather than allocated for.
    static constexpr int kMaxChannels = 64;

    // The checksum of frames frames read from reader; false when they could not be read.
    static bool ofReader(juce::AudioFormatReader& reader, qint64 frames, qint64& checksum);
    // The checksum of a file's samples (any reader the program has); false when unreadable.
    static bool ofFile(const QString& path, qint64& checksum);
};
