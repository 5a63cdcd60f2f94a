#pragma once

#include "audio/splayback.h"
#include <QObject>
#include <QUrl>

// What the waveform view needs of a media player. SMediaPlayer plays through
// the machine's sound output; tests drive the view with a player of their own.
class SPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setSource(const QUrl& source) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual SPlayback::PlaybackState playbackState() const = 0;
    virtual SPlayback::MediaStatus mediaStatus() const = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // False when the machine has no sound output to play to.
    virtual bool hasAudioOutput() const = 0;

Q_SIGNALS:
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    void playbackStateChanged(SPlayback::PlaybackState state);
    void mediaStatusChanged(SPlayback::MediaStatus status);
    void errorOccurred(SPlayback::Error error, const QString& text);
    void volumeChanged(float volume);
    void mutedChanged(bool muted);
    void audioOutputAvailableChanged(bool available);
};
