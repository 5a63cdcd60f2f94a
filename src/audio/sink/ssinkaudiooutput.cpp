/*
 * Plays a pulled QIODevice through a QAudioSink on the default output device. start builds a new
 * sink for 16-bit samples at the given rate and channel count. suspend, resume, stop and the
 * played-frame count act on that sink and do nothing when there is none. The volume is kept so
 * that a sink made later starts at it.
 */
#include "audio/sink/ssinkaudiooutput.h"

#include "core/slog.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

SSinkAudioOutput::SSinkAudioOutput() = default;

SSinkAudioOutput::~SSinkAudioOutput()
{
    stop();
}

bool SSinkAudioOutput::available()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool SSinkAudioOutput::start(QIODevice* source, int sampleRate, int channels)
{
    // Replaces any earlier sink rather than adding a second one.
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    // An unsupported format is only logged: the sink is still tried, and its own error decides.
    if (!device.isFormatSupported(format))
        SLOG_DEBUG("%s may not take %d Hz, %d channels", qUtf8Printable(device.description()), sampleRate, channels);
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->setVolume(m_volume);
    m_sampleRate = sampleRate;
    m_sink->start(source);
    if (m_sink->error() != QAudio::NoError) {
        SLOG_WARN("The audio output refused to start (%d)", int(m_sink->error()));
        m_sink.reset();
        return false;
    }
    return true;
}

void SSinkAudioOutput::suspend()
{
    if (m_sink)
        m_sink->suspend();
}

void SSinkAudioOutput::resume()
{
    if (m_sink)
        m_sink->resume();
}

void SSinkAudioOutput::stop()
{
    if (!m_sink)
        return;
    m_sink->stop();
    m_sink.reset();
}

qint64 SSinkAudioOutput::playedFrames() const
{
    // Converts the sink's processed microseconds to frames: 1,500,000 µs at 44100 Hz gives 66150
    // frames.
    return m_sink ? m_sink->processedUSecs() * m_sampleRate / 1000000 : 0;
}

bool SSinkAudioOutput::isDrained() const
{
    // Idle: the source gave nothing more and the sink played what it had.
    return !m_sink || m_sink->state() == QAudio::IdleState || m_sink->state() == QAudio::StoppedState;
}

void SSinkAudioOutput::setVolume(float linear)
{
    m_volume = linear;
    if (m_sink)
        m_sink->setVolume(linear);
}
