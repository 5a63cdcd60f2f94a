#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

namespace juce {
class AudioFormatReader;
}

// A loop file decoded as it is pulled, as interleaved 16-bit PCM (mono, or the
// first two channels), through the readers the import uses: every format the
// library takes can be heard. Sequential: a sink pulls it; seekFrame moves it.
class SLoopAudioSource : public QIODevice
{
    Q_OBJECT
public:
    explicit SLoopAudioSource(QObject* parent = nullptr);
    ~SLoopAudioSource() override;

    // Opens path for reading; false (and closed) when no reader takes it.
    bool openFile(const QString& path);
    void close() override;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }
    qint64 durationMs() const;
    int bytesPerFrame() const { return m_channels * 2; }
    // The next frame handed out.
    qint64 framePosition() const { return m_position; }
    void seekFrame(qint64 frame);
    bool atEndOfAudio() const { return m_position >= m_frames; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    std::unique_ptr<juce::AudioFormatReader> m_reader;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    qint64 m_position = 0;
};
