#pragma once

#include "views/splayer.h"

class QAudioOutput;
class QMediaDevices;

// Playback through Qt Multimedia: a QMediaPlayer with a QAudioOutput on the
// system's default output. Follows the output when devices come and go; with
// no output at all it still loads media (duration, status) but plays nothing.
//
// A held player makes its Qt Multimedia objects (a backend plugin loaded, the
// sound server asked for its devices) only at release() or when asked to play or
// seek; until then it remembers source, volume and mute. The main window holds
// its player until it has been painted.
class SMediaPlayer : public SPlayer
{
    Q_OBJECT
public:
    explicit SMediaPlayer(QObject* parent = nullptr, bool held = false);
    ~SMediaPlayer() override;

    void release();
    bool isHeld() const { return !m_player; }

    void setSource(const QUrl& source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    qint64 duration() const override;
    QMediaPlayer::PlaybackState playbackState() const override;
    QMediaPlayer::MediaStatus mediaStatus() const override;
    float volume() const override;
    void setVolume(float volume) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    bool hasAudioOutput() const override;

    QMediaPlayer* mediaPlayer() const { return m_player; }
    QAudioOutput* audioOutput() const { return m_output; }

private:
    // Makes the Qt Multimedia objects, once, and hands them what was remembered.
    void create();
    void followDefaultOutput();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QMediaDevices* m_devices = nullptr;
    bool m_hasOutput = false;
    // Remembered while held.
    QUrl m_source;
    float m_volume = 1.0f;
    bool m_muted = false;
};
