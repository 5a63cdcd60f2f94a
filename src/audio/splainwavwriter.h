#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <vector>

// Writes integer PCM straight into a WAV file with the plain 44-byte header the
// pedal reads, in one pass. The samples go to a file beside the destination that
// replaces it only on commit(); a writer destroyed without commit() leaves the
// destination as it was and nothing behind.
class SPlainWavWriter
{
public:
    // One or two channels of 16- or 24-bit samples; others go through the general writer.
    static bool handles(int channels, int bitsPerSample);

    SPlainWavWriter(const QString& destination, int channels, quint32 sampleRate, int bitsPerSample);
    SPlainWavWriter(const SPlainWavWriter&) = delete;
    SPlainWavWriter& operator=(const SPlainWavWriter&) = delete;

    bool open();
    // Rounds to the nearest step with saturation; NaN becomes silence.
    bool write(const float* const* channels, int frames);
    // Writes the true sizes and puts the file in place of the destination.
    bool commit();
    QString errorString() const;

private:
    QSaveFile m_file;
    int m_channels;
    quint32 m_sampleRate;
    int m_bits;
    qint64 m_dataBytes = 0;
    QByteArray m_bytes;
    bool m_failed = false;
    QString m_error;
};
