#pragma once

#include "views/splayer.h"

class QAudioOutput;
class QMediaDevices;

// Playback through Qt Multimedia: a QMediaPlayer with a QAudioOutput on the
// system's default output. Follows the output when devices come and go; with
// no output at all it still loads media (duration, status) but plays nothing.
class SMediaPlayer : public SPlayer
{
    Q_OBJECT
public:
    explicit SMediaPlayer(QObject* parent = nullptr);
    ~SMediaPlayer() override;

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
    void followDefaultOutput();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QMediaDevices* m_devices = nullptr;
    bool m_hasOutput = false;
};
