#include "views/smediaplayer.h"

#include "core/slog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>

SMediaPlayer::SMediaPlayer(QObject* parent, bool held) : SPlayer(parent)
{
    if (!held)
        create();
}

void SMediaPlayer::release()
{
    create();
}

void SMediaPlayer::create()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_output->setVolume(m_volume);
    m_output->setMuted(m_muted);
    m_player->setAudioOutput(m_output);
    m_devices = new QMediaDevices(this);
    followDefaultOutput();

    connect(m_player, &QMediaPlayer::durationChanged, this, &SPlayer::durationChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &SPlayer::positionChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &SPlayer::playbackStateChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &SPlayer::mediaStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &SPlayer::errorOccurred);
    connect(m_output, &QAudioOutput::volumeChanged, this, &SPlayer::volumeChanged);
    connect(m_output, &QAudioOutput::mutedChanged, this, &SPlayer::mutedChanged);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, &SMediaPlayer::followDefaultOutput);
    if (!m_source.isEmpty())
        m_player->setSource(m_source);
}

SMediaPlayer::~SMediaPlayer()
{
    // Stop before the output goes, so no buffer is still handed to it.
    if (m_player)
        m_player->stop();
}

void SMediaPlayer::followDefaultOutput()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const bool available = !device.isNull();
    if (available)
        m_output->setDevice(device);
    if (available != m_hasOutput) {
        m_hasOutput = available;
        SLOG_DEBUG("Audio output %s", available ? qUtf8Printable(device.description()) : "none");
        Q_EMIT audioOutputAvailableChanged(available);
    }
}

void SMediaPlayer::setSource(const QUrl& source)
{
    if (m_player)
        m_player->setSource(source);
    else
        m_source = source;
}

QUrl SMediaPlayer::source() const
{
    return m_player ? m_player->source() : m_source;
}

void SMediaPlayer::play()
{
    create();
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

QMediaPlayer::PlaybackState SMediaPlayer::playbackState() const
{
    return m_player ? m_player->playbackState() : QMediaPlayer::StoppedState;
}

QMediaPlayer::MediaStatus SMediaPlayer::mediaStatus() const
{
    if (m_player)
        return m_player->mediaStatus();
    // What is remembered is loaded at release.
    return m_source.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia;
}

float SMediaPlayer::volume() const
{
    return m_output ? m_output->volume() : m_volume;
}

void SMediaPlayer::setVolume(float volume)
{
    if (m_output) {
        m_output->setVolume(volume);
    } else if (volume != m_volume) {
        m_volume = volume;
        Q_EMIT volumeChanged(volume);
    }
}

bool SMediaPlayer::isMuted() const
{
    return m_output ? m_output->isMuted() : m_muted;
}

void SMediaPlayer::setMuted(bool muted)
{
    if (m_output) {
        m_output->setMuted(muted);
    } else if (muted != m_muted) {
        m_muted = muted;
        Q_EMIT mutedChanged(muted);
    }
}

bool SMediaPlayer::hasAudioOutput() const
{
    return m_hasOutput;
}
