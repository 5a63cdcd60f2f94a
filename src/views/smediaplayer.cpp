#include "views/smediaplayer.h"

#include "core/slog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>

SMediaPlayer::SMediaPlayer(QObject* parent) : SPlayer(parent)
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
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
}

SMediaPlayer::~SMediaPlayer()
{
    // Stop before the output goes, so no buffer is still handed to it.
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
    m_player->setSource(source);
}

QUrl SMediaPlayer::source() const
{
    return m_player->source();
}

void SMediaPlayer::play()
{
    if (m_hasOutput)
        m_player->play();
}

void SMediaPlayer::pause()
{
    m_player->pause();
}

void SMediaPlayer::stop()
{
    m_player->stop();
}

void SMediaPlayer::setPosition(qint64 ms)
{
    m_player->setPosition(ms);
}

qint64 SMediaPlayer::position() const
{
    return m_player->position();
}

qint64 SMediaPlayer::duration() const
{
    return m_player->duration();
}

QMediaPlayer::PlaybackState SMediaPlayer::playbackState() const
{
    return m_player->playbackState();
}

QMediaPlayer::MediaStatus SMediaPlayer::mediaStatus() const
{
    return m_player->mediaStatus();
}

float SMediaPlayer::volume() const
{
    return m_output->volume();
}

void SMediaPlayer::setVolume(float volume)
{
    m_output->setVolume(volume);
}

bool SMediaPlayer::isMuted() const
{
    return m_output->isMuted();
}

void SMediaPlayer::setMuted(bool muted)
{
    m_output->setMuted(muted);
}

bool SMediaPlayer::hasAudioOutput() const
{
    return m_hasOutput;
}
