#pragma once

#include "audio/splayback.h"
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class SAudioOutput;
class SLoopAudioSource;

// Plays one loop file: decoded by the program's own readers (SLoopAudioSource)
// into an audio output, with the position, states and statuses a media player
// reports. The output is made when playing starts, by a factory the program
// points at the machine's sound output (SAudioSystem) and tests at a source
// they pull themselves.
class SAudioPlayer : public QObject
{
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<SAudioOutput>()>;
    // How often the position is reported while playing.
    static constexpr int tickMs = 30;

    // Without a factory it plays through the machine's sound output (SAudioSystem).
    explicit SAudioPlayer(QObject* parent = nullptr, OutputFactory factory = {});
    ~SAudioPlayer() override;

    // Opens path (empty: none); LoadedMedia or InvalidMedia follows at once.
    void setSource(const QString& path);
    QString source() const { return m_path; }
    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);
    qint64 position() const;
    qint64 duration() const;
    SPlayback::PlaybackState playbackState() const { return m_state; }
    SPlayback::MediaStatus mediaStatus() const { return m_status; }
    float volume() const { return m_volume; }
    void setVolume(float volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    // The output being played to (null while stopped).
    SAudioOutput* output() const { return m_output.get(); }

Q_SIGNALS:
    void durationChanged(qint64 duration);
    void positionChanged(qint64 position);
    void playbackStateChanged(SPlayback::PlaybackState state);
    void mediaStatusChanged(SPlayback::MediaStatus status);
    void errorOccurred(SPlayback::Error error, const QString& text);
    void volumeChanged(float volume);
    void mutedChanged(bool muted);

private:
    void tick();
    void setState(SPlayback::PlaybackState state);
    void setStatus(SPlayback::MediaStatus status);
    void endOutput();
    bool startOutput();
    void applyVolume();

    OutputFactory m_factory;
    std::unique_ptr<SLoopAudioSource> m_source;
    std::unique_ptr<SAudioOutput> m_output;
    QTimer* m_timer = nullptr;
    QString m_path;
    // The frame the output started at: its played frames count from there.
    qint64 m_startFrame = 0;
    qint64 m_lastReported = -1;
    SPlayback::PlaybackState m_state = SPlayback::StoppedState;
    SPlayback::MediaStatus m_status = SPlayback::NoMedia;
    float m_volume = 1.0f;
    bool m_muted = false;
};
