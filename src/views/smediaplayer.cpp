/*
 * Puts off making the real audio player until it is needed, and meanwhile keeps the source, volume
 * and mute state it will be given. A held player is made by release(), any other one at
 * construction, and play() and setPosition() make it on demand. Once made, its signals are
 * forwarded as the SPlayer signals. The wrapper also follows whether an audio output is available
 * and reports changes through audioOutputAvailableChanged.
 */
#include "views/smediaplayer.h"

#include "core/slog.h"

#include "audio/saudiosystem.h"

SMediaPlayer::SMediaPlayer(QObject* parent, bool held, SAudioPlayer::OutputFactory factory,
                           std::function<bool()> outputAvailable)
    : SPlayer(parent), m_factory(std::move(factory)), m_outputAvailable(std::move(outputAvailable))
{
    // Without a given check, availability is asked of the audio system singleton and counts as
    // none when there is no instance.
    if (!m_outputAvailable)
        m_outputAvailable = [] {
            SAudioSystem* system = SAudioSystem::instance();
            return system && system->outputAvailable();
        };
    if (!held)
        create();
}

void SMediaPlayer::release()
{
    create();
}

void SMediaPlayer::create()
{
    // Returns at once if the player exists, so release(), play() and setPosition() can all call it
    // freely.
    if (m_player)
        return;
    m_player = new SAudioPlayer(this, m_factory);
    // The remembered values are handed over before any signals are connected, so change signals
    // they raise are not forwarded.
    m_player->setVolume(m_volume);
    m_player->setMuted(m_muted);
    // The sound layer is loaded here, at the earliest: when playing is asked for
    // or the held player is released.
    if (SAudioSystem* system = SAudioSystem::instance())
        system->watchOutputs(this, [this] { followDefaultOutput(); });
    // Checked at once so m_hasOutput is right before the first play().
    followDefaultOutput();

    connect(m_player, &SAudioPlayer::durationChanged, this, &SPlayer::durationChanged);
    connect(m_player, &SAudioPlayer::positionChanged, this, &SPlayer::positionChanged);
    connect(m_player, &SAudioPlayer::playbackStateChanged, this, &SPlayer::playbackStateChanged);
    connect(m_player, &SAudioPlayer::mediaStatusChanged, this, &SPlayer::mediaStatusChanged);
    connect(m_player, &SAudioPlayer::errorOccurred, this, &SPlayer::errorOccurred);
    connect(m_player, &SAudioPlayer::volumeChanged, this, &SPlayer::volumeChanged);
    connect(m_player, &SAudioPlayer::mutedChanged, this, &SPlayer::mutedChanged);
    if (!m_source.isEmpty())
        m_player->setSource(m_source.toLocalFile());
}

SMediaPlayer::~SMediaPlayer()
{
    // Stop before the output goes, so no buffer is still handed to it.
    if (m_player)
        m_player->stop();
}

void SMediaPlayer::followDefaultOutput()
{
    // The sink is made on the default output each time playing starts.
    const bool available = m_outputAvailable();
    // Emits only on a change, so repeated output notifications with the same result stay quiet.
    if (available != m_hasOutput) {
        m_hasOutput = available;
        SLOG_DEBUG("Audio output %s", available ? "available" : "none");
        Q_EMIT audioOutputAvailableChanged(available);
    }
}

void SMediaPlayer::setSource(const QUrl& source)
{
    m_source = source;
    if (m_player)
        m_player->setSource(source.toLocalFile());
}

QUrl SMediaPlayer::source() const
{
    return m_source;
}

void SMediaPlayer::play()
{
    create();
    // With no output play() does nothing audible, but the player is still made and the source
    // loaded.
    if (m_hasOutput)
        m_player->play();
}

void SMediaPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void SMediaPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void SMediaPlayer::setPosition(qint64 ms)
{
    create();
    m_player->setPosition(ms);
}

qint64 SMediaPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 SMediaPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

SPlayback::PlaybackState SMediaPlayer::playbackState() const
{
    return m_player ? m_player->playbackState() : SPlayback::StoppedState;
}

SPlayback::MediaStatus SMediaPlayer::mediaStatus() const
{
    if (m_player)
        return m_player->mediaStatus();
    // What is remembered is loaded at release.
    return m_source.isEmpty() ? SPlayback::NoMedia : SPlayback::LoadingMedia;
}

float SMediaPlayer::volume() const
{
    return m_player ? m_player->volume() : m_volume;
}

void SMediaPlayer::setVolume(float volume)
{
    // Once the player exists it holds the state and its own volumeChanged is forwarded; before
    // that the value is kept here and the signal emitted only on a real change.
    if (m_player) {
        m_player->setVolume(volume);
    } else if (volume != m_volume) {
        m_volume = volume;
        Q_EMIT volumeChanged(volume);
    }
}

bool SMediaPlayer::isMuted() const
{
    return m_player ? m_player->isMuted() : m_muted;
}

void SMediaPlayer::setMuted(bool muted)
{
    // Same split as setVolume: the player's mutedChanged is forwarded, or the flag is kept here
    // and emitted only when it differs.
    if (m_player) {
        m_player->setMuted(muted);
    } else if (muted != m_muted) {
        m_muted = muted;
        Q_EMIT mutedChanged(muted);
    }
}

bool SMediaPlayer::hasAudioOutput() const
{
    return m_hasOutput;
}
