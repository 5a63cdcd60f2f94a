#pragma once

#include <QtGlobal>

class QIODevice;

// Where the player's decoded audio goes. The program's is Qt Multimedia's sink on
// the default output (SSinkAudioOutput, in the module SAudioSystem loads); tests
// pull the source themselves, so nothing needs a sound card.
class SAudioOutput
{
public:
    virtual ~SAudioOutput() = default;
    // Starts pulling 16-bit PCM of the given rate and channels from source.
    virtual bool start(QIODevice* source, int sampleRate, int channels) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Frames heard since start.
    virtual qint64 playedFrames() const = 0;
    // Everything it took from the source has been heard.
    virtual bool isDrained() const = 0;
    virtual void setVolume(float linear) = 0;
};
