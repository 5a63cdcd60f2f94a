#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the chunks of a WAV file say, read without trusting them: sizes that point
// past the end of the file are cut to what the file holds. Used to tell a file
// already in the pedal's plain layout from one that only has the pedal's sample
// format, and to rewrite the latter without touching its samples.
class SWavHeader
{
public:
    static constexpr qint64 plainHeaderSize = 44;
    // The most sample bytes a plain header can describe (its sizes are 32 bits).
    static constexpr qint64 maxPlainDataSize = 0xFFFFFFFFLL - 37;

    bool isWav = false;         // RIFF/WAVE with a fmt chunk before a data chunk
    quint16 formatTag = 0;      // 1: integer PCM, 3: float, 0xFFFE: extensible
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    quint16 blockAlign = 0;
    qint64 dataOffset = 0;      // first sample byte
    qint64 claimedDataSize = 0; // what the data chunk's header says
    qint64 dataSize = 0;        // whole frames the file really holds from dataOffset
    // 44-byte header, RIFF and data sizes true, frame size and byte rate those of the
    // format, whole frames and nothing after them but a pad byte.
    bool plain = false;

    static SWavHeader read(const QString& path);
    // Integer PCM with a bit depth every reader handles (8, 16, 24 or 32).
    bool hasUsableBitDepth() const;
    // Exactly as the pedal plays it: the plain header, integer PCM, 16-bit,
    // 44100 Hz, one channel for a mono model and two otherwise.
    bool playsOnPedal(bool mono) const;
    // The 44-byte header of integer PCM (formatTag 1) or float (3) samples; the RIFF
    // size counts the pad byte that follows an odd number of sample bytes.
    static QByteArray plainHeader(quint16 formatTag, quint16 channels, quint32 sampleRate, quint16 bitsPerSample,
                                  qint64 dataSize);
    // Copies the samples under a plain 44-byte header; destination is replaced only
    // when the whole copy was written.
    static bool writePlainCopy(const QString& source, const SWavHeader& header, const QString& destination);
};
