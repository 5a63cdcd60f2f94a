#pragma once

#include "audio/saudiooutput.h"

#include <memory>

class QAudioSink;

// Playback through Qt Multimedia's QAudioSink on the system's default output.
class SSinkAudioOutput : public SAudioOutput
{
public:
    SSinkAudioOutput();
    ~SSinkAudioOutput() override;

    // False when the machine has no sound output to play to.
    static bool available();

    bool start(QIODevice* source, int sampleRate, int channels) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    qint64 playedFrames() const override;
    bool isDrained() const override;
    void setVolume(float linear) override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    int m_sampleRate = 0;
    float m_volume = 1.0f;
};
