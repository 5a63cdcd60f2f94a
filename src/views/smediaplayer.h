#pragma once

#include "audio/saudioplayer.h"
#include "views/splayer.h"

// Playback through the program's own audio layer (SAudioPlayer: the import's
// readers decoding into the machine's sound output, SAudioSystem), so every format the library
// holds plays. Follows the output when devices come and go; with no output at
// all it still loads media (duration, status) but plays nothing.
//
// A held player makes its objects (the sound server asked for its devices) only
// at release() or when asked to play or seek; until then it remembers source,
// volume and mute. The main window holds its player until it has been painted.
class SMediaPlayer : public SPlayer
{
    Q_OBJECT
public:
    // factory: where the audio goes (tests pull it themselves); without one, the sink.
    explicit SMediaPlayer(QObject* parent = nullptr, bool held = false, SAudioPlayer::OutputFactory factory = {},
                          std::function<bool()> outputAvailable = {});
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
    SPlayback::PlaybackState playbackState() const override;
    SPlayback::MediaStatus mediaStatus() const override;
    float volume() const override;
    void setVolume(float volume) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    bool hasAudioOutput() const override;

    SAudioPlayer* audioPlayer() const { return m_player; }

private:
    // Makes the player, once, and hands it what was remembered.
    void create();
    void followDefaultOutput();

    SAudioPlayer::OutputFactory m_factory;
    std::function<bool()> m_outputAvailable;
    SAudioPlayer* m_player = nullptr;
    bool m_hasOutput = false;
    // Remembered while held.
    QUrl m_source;
    float m_volume = 1.0f;
    bool m_muted = false;
};
