/*
 * Plays one audio file at a time: an SLoopAudioSource reads the file and an SAudioOutput from the
 * factory pulls 16-bit PCM from it, while a timer polls the output to report position and spot the
 * end. Position is m_startFrame, the frame the current output started from, plus the frames that
 * output says were heard. Source changes, stops and seeks discard the output, since its buffered
 * audio belongs to the old place; only pause and play keep it. setState and setStatus emit only on
 * real changes.
 */
#include "audio/saudioplayer.h"

#include "audio/saudiooutput.h"
#include "audio/sloopaudiosource.h"
#include "audio/saudiosystem.h"
#include "core/slog.h"

#include <QTimer>

#include <algorithm>

SAudioPlayer::SAudioPlayer(QObject* parent, OutputFactory factory)
    : QObject(parent), m_factory(std::move(factory)), m_source(std::make_unique<SLoopAudioSource>())
{
    // Without a factory, outputs come from the audio system when one exists; a null output makes
    // play report a ResourceError.
    if (!m_factory)
        m_factory = [] {
            SAudioSystem* system = SAudioSystem::instance();
            return system ? system->createOutput() : std::unique_ptr<SAudioOutput>();
        };
    m_timer = new QTimer(this);
    m_timer->setInterval(tickMs);
    connect(m_timer, &QTimer::timeout, this, &SAudioPlayer::tick);
}

SAudioPlayer::~SAudioPlayer()
{
    // The output goes before the source it pulls from.
    m_output.reset();
}

void SAudioPlayer::setSource(const QString& path)
{
    // The old output stops pulling before the source is reopened for another file.
    endOutput();
    m_timer->stop();
    setState(SPlayback::StoppedState);
    m_path = path;
    m_startFrame = 0;
    m_lastReported = -1;
    const bool opened = !path.isEmpty() && m_source->openFile(path);
    // A failed open closes the source so nothing of the previous file stays loaded.
    if (!opened)
        m_source->close();
    Q_EMIT durationChanged(duration());
    Q_EMIT positionChanged(0);
    if (path.isEmpty()) {
        setStatus(SPlayback::NoMedia);
        return;
    }
    if (!opened) {
        setStatus(SPlayback::InvalidMedia);
        Q_EMIT errorOccurred(SPlayback::FormatError, tr("No reader plays this file"));
        return;
    }
    setStatus(SPlayback::LoadedMedia);
}

qint64 SAudioPlayer::duration() const
{
    return m_source->durationMs();
}

qint64 SAudioPlayer::position() const
{
    const int rate = m_source->sampleRate();
    if (rate <= 0)
        return 0;
    qint64 frame = m_startFrame;
    if (m_output)
        frame += m_output->playedFrames();
    // Never past what was handed out, nor past the end.
    frame = std::min({frame, m_source->framePosition(), m_source->frames()});
    if (!m_output)
        frame = m_startFrame;
    // With no output the position is m_startFrame alone. Example at 44100 Hz: start 44100 plus
    // 22050 played, with 88200 handed out, gives 66150 frames, so 1500 ms.
    return frame * 1000 / rate;
}

bool SAudioPlayer::startOutput()
{
    m_output = m_factory();
    if (!m_output)
        return false;
    applyVolume();
    if (!m_output->start(m_source.get(), m_source->sampleRate(), m_source->channels())) {
        // A non-null m_output therefore always means a started output.
        m_output.reset();
        return false;
    }
    return true;
}

void SAudioPlayer::endOutput()
{
    if (!m_output)
        return;
    // Where it was heard to: the next start goes on from there.
    const qint64 heard = std::min(m_startFrame + m_output->playedFrames(), m_source->frames());
    m_output->stop();
    m_output.reset();
    m_startFrame = heard;
    // Frames the output had buffered but not played are read again from the heard frame.
    m_source->seekFrame(heard);
}

void SAudioPlayer::play()
{
    if (m_status != SPlayback::LoadedMedia && m_status != SPlayback::BufferedMedia
        && m_status != SPlayback::EndOfMedia)
        return;
    if (m_state == SPlayback::PlayingState)
        return;
    // After the end, or when the start frame is at the end, play begins again from frame 0.
    if (m_status == SPlayback::EndOfMedia || m_startFrame >= m_source->frames()) {
        m_startFrame = 0;
        m_source->seekFrame(0);
    }
    // A paused output resumes where it stopped; otherwise a new one starts from m_startFrame.
    if (m_state == SPlayback::PausedState && m_output) {
        m_output->resume();
    } else if (!startOutput()) {
        SLOG_WARN("Cannot play %s: no audio output", qUtf8Printable(m_path));
        Q_EMIT errorOccurred(SPlayback::ResourceError, tr("No audio output"));
        return;
    }
    setStatus(SPlayback::BufferedMedia);
    setState(SPlayback::PlayingState);
    m_timer->start();
}

void SAudioPlayer::pause()
{
    if (m_state != SPlayback::PlayingState)
        return;
    m_timer->stop();
    if (m_output)
        m_output->suspend();
    setState(SPlayback::PausedState);
    Q_EMIT positionChanged(position());
}

void SAudioPlayer::stop()
{
    m_timer->stop();
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_startFrame = 0;
    m_source->seekFrame(0);
    if (m_status == SPlayback::BufferedMedia)
        setStatus(SPlayback::LoadedMedia);
    setState(SPlayback::StoppedState);
    Q_EMIT positionChanged(0);
}

void SAudioPlayer::setPosition(qint64 ms)
{
    const int rate = m_source->sampleRate();
    if (rate <= 0)
        return;
    // Example: 1500 ms at 44100 Hz is frame 66150, clamped to 0..frames.
    const qint64 frame = std::clamp<qint64>(ms * rate / 1000, 0, m_source->frames());
    const bool playing = m_state == SPlayback::PlayingState;
    const bool paused = m_state == SPlayback::PausedState;
    // What the output holds was decoded from the old place: it starts over.
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_startFrame = frame;
    m_source->seekFrame(frame);
    if (m_status == SPlayback::EndOfMedia)
        setStatus(SPlayback::LoadedMedia);
    // A seek keeps playing or paused state; if no new output can be made, playback stops.
    if (playing || paused) {
        if (!startOutput()) {
            m_timer->stop();
            setState(SPlayback::StoppedState);
        } else if (paused) {
            m_output->suspend();
        }
    }
    Q_EMIT positionChanged(position());
}

void SAudioPlayer::tick()
{
    if (m_state != SPlayback::PlayingState || !m_output)
        return;
    const qint64 now = position();
    // m_lastReported, reset to -1 by setSource, keeps unchanged positions from being emitted each
    // tick.
    if (now != m_lastReported) {
        m_lastReported = now;
        Q_EMIT positionChanged(now);
    }
    // The end needs both: the source has handed out all its audio and the output has played all it
    // took. m_startFrame then sits at the end, so position stays at the duration and the next play
    // rewinds.
    if (m_source->atEndOfAudio() && m_output->isDrained()) {
        m_timer->stop();
        m_output->stop();
        m_output.reset();
        m_startFrame = m_source->frames();
        Q_EMIT positionChanged(duration());
        setStatus(SPlayback::EndOfMedia);
        setState(SPlayback::StoppedState);
    }
}

void SAudioPlayer::setState(SPlayback::PlaybackState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT playbackStateChanged(state);
}

void SAudioPlayer::setStatus(SPlayback::MediaStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT mediaStatusChanged(status);
}

void SAudioPlayer::applyVolume()
{
    // Muting leaves m_volume untouched, so unmuting restores it; startOutput applies this to each
    // new output.
    if (m_output)
        m_output->setVolume(m_muted ? 0.0f : m_volume);
}

void SAudioPlayer::setVolume(float volume)
{
    // Out-of-range values are clamped into 0..1; a value equal to the current one emits nothing.
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume == m_volume)
        return;
    m_volume = volume;
    applyVolume();
    Q_EMIT volumeChanged(volume);
}

void SAudioPlayer::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    applyVolume();
    Q_EMIT mutedChanged(muted);
}
