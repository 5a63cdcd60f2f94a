/*
 * Plays the one selected loop and draws its waveform. setCurrentSource chooses per selection: it
 * clears the view when there is nothing, more than one loop, an empty slot or a bad length; it
 * only renames when the audio is unchanged; it plays a local file or a cached pedal copy directly;
 * otherwise it asks the pedal preview with a fresh token and shows the busy mark until ready or
 * failed answers with that same token. setSources gives one path to both the player and the
 * waveform, and a waveform that cannot read it triggers the "cannot play" notice, at most once per
 * row through m_refusedRowId. Player signals drive the transport buttons and time labels, and the
 * seekbar's drag signals hold back player reports, update the labels and seek on release.
 * initializeUIComponents must run before any selection, since these methods use the widgets it
 * creates.
 */
#include "views/swaveformview.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicemanagerthread.h"
#include "views/smediaplayer.h"
#include "sync/spedalpreview.h"
#include "views/swaveform.h"
#include "views/swaveformseekbarwidget.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTime>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kCannotPlay = QStringLiteral("Cannot play selected loop.");
const QString kNoOutput = QStringLiteral("No audio output is available. Loops can be browsed but not heard.");
const QString kIconOn = QStringLiteral(":/images/Playback/volume_icon_on.png");
const QString kIconMute = QStringLiteral(":/images/Playback/volume_icon_mute.png");

// The default notifier: a modal box whose exec waits until Ok is pressed.
void informationBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, parent);
    box.setModal(true);
    box.exec();
}

// A function-local static shared by every view, so the missing-output notice is given once per run
// until resetAudioOutputNotice.
bool& outputNoticeGiven()
{
    static bool given = false;
    return given;
}

template <typename E> const char* enumName(E value)
{
    // E must be registered with Qt's meta-object system. An unknown value logs "?" rather than a
    // null pointer.
    const char* name = QMetaEnum::fromType<E>().valueToKey(int(value));
    return name ? name : "?";
}

QString slashes(QString path)
{
    // For example, "C:\a\b.wav" becomes "C:/a/b.wav", the form the player's local file comes back
    // in, so the two can be compared.
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

SWaveformView::SWaveformView(QWidget* parent, SPlayer* player)
    : QWidget(parent), m_player(player), m_notify(&informationBox)
{
    setObjectName(QStringLiteral("SWaveformViewWidgetMain"));
    // A player given by the caller is reparented, so it is deleted together with the view either
    // way.
    if (!m_player)
        m_player = new SMediaPlayer(this);
    else
        m_player->setParent(this);
}

SWaveformView::~SWaveformView()
{
    // The player's last reports must not reach a half-destroyed view.
    m_player->blockSignals(true);
    m_player->stop();
}

void SWaveformView::setPedalPreview(SPedalPreview* preview)
{
    // Setting the same preview again does nothing, so a running read is not cancelled.
    if (m_preview == preview)
        return;
    // This must run while m_preview is still the old preview, because that is the one holding the
    // read to cancel.
    stopPreview();
    if (m_preview)
        disconnect(m_preview, nullptr, this, nullptr);
    m_preview = preview;
    if (!m_preview)
        return;
    connect(m_preview, &SPedalPreview::ready, this, &SWaveformView::onPreviewReady);
    connect(m_preview, &SPedalPreview::failed, this, &SWaveformView::onPreviewFailed);
}

SPedalPreview* SWaveformView::pedalPreview()
{
    // Made on first use and owned by the view.
    if (!m_preview)
        setPedalPreview(new SPedalPreview(SDeviceManagerThread::instance(), this));
    return m_preview;
}

void SWaveformView::setNotifier(Notifier notify)
{
    // An empty function falls back to the box, so m_notify can always be called.
    m_notify = notify ? std::move(notify) : Notifier(&informationBox);
}

void SWaveformView::resetAudioOutputNotice()
{
    outputNoticeGiven() = false;
}

void SWaveformView::initializeUIComponents()
{
    SLOG_SCOPE();
    // Later calls return here, so the widgets and connections are made only once.
    if (m_initialized)
        return;
    m_initialized = true;

    // 2. Name and times.
    m_currentTime = new QLabel(this);
    m_currentTime->setObjectName(QStringLiteral("SWaveformViewTimeLabel"));
    m_totalTime = new QLabel(this);
    m_totalTime->setObjectName(QStringLiteral("SWaveformViewTimeLabel"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("SWaveformViewNameLabel"));
    m_name->setTextFormat(Qt::PlainText);
    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(m_currentTime);
    topRow->addStretch(1);
    topRow->addWidget(m_name);
    topRow->addStretch(1);
    topRow->addWidget(m_totalTime);

    // 3. Waveform area under them.
    auto* area = new QWidget(this);
    area->setObjectName(tr("SWaveformViewWidgetWaveformArea"));
    auto* areaLayout = new QGridLayout(area);
    areaLayout->setContentsMargins(3, 3, 3, 0);
    areaLayout->setSpacing(0);
    m_seekbar = new SWaveFormSeekbarWidget(area);
    areaLayout->addWidget(m_seekbar, 0, 0);
    // Over the empty waveform while a pedal loop is read; the window stays usable.
    m_busy = new QWidget(area);
    m_busy->setObjectName(QStringLiteral("SWaveformViewBusyMark"));
    m_busy->setAccessibleName(tr("Reading the loop from the pedal"));
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(6);
    auto* busyBar = new QProgressBar(m_busy);
    // A range of 0..0 makes the bar show an endless busy animation instead of a value.
    busyBar->setRange(0, 0);
    busyBar->setTextVisible(false);
    busyBar->setFixedSize(48, 8);
    auto* busyText = new QLabel(tr("Reading from the pedal..."), m_busy);
    busyText->setObjectName(QStringLiteral("SWaveformViewTimeLabel"));
    busyLayout->addWidget(busyBar);
    busyLayout->addWidget(busyText);
    // It shares the seekbar's grid cell and is centred, so it lies over the waveform.
    areaLayout->addWidget(m_busy, 0, 0, Qt::AlignCenter);
    m_busy->hide();
    auto* waveformColumn = new QVBoxLayout;
    waveformColumn->setContentsMargins(0, 0, 0, 0);
    waveformColumn->setSpacing(0);
    waveformColumn->addLayout(topRow);
    waveformColumn->addWidget(area, 1);

    // 4.
    connect(this, &SWaveformView::playingTimeUpdated, m_seekbar, &SWaveFormSeekbarWidget::onPlayingTimeUpdated,
            Qt::UniqueConnection);
    connect(m_seekbar, &SWaveFormSeekbarWidget::sliderUpdate, this, &SWaveformView::onSeekbarUpdated);
    connect(m_seekbar, &SWaveFormSeekbarWidget::blockMediaPlayerSignals, this,
            &SWaveformView::onBlockMediaPlayerSignals);
    connect(m_seekbar, &SWaveFormSeekbarWidget::sliderMovedTo, this, &SWaveformView::onSliderMovedTo);
    // The waveform reports whether it could read the file, and a failure becomes the "cannot play"
    // notice.
    connect(m_seekbar->waveform(), &SWaveform::sourceLoaded, this, &SWaveformView::onWaveformLoaded);
    connect(m_player, &SPlayer::durationChanged, this, &SWaveformView::updateTime);
    connect(m_player, &SPlayer::positionChanged, this, &SWaveformView::updateTime);
    connect(m_player, &SPlayer::playbackStateChanged, this, &SWaveformView::stateChanged);
    connect(m_player, &SPlayer::mediaStatusChanged, this, &SWaveformView::statusChanged);
    connect(m_player, &SPlayer::errorOccurred, this, &SWaveformView::onMediaPlayerError);
    // When an output appears or goes away, the play button and its tool tip are checked again.
    connect(m_player, &SPlayer::audioOutputAvailableChanged, this, &SWaveformView::updatePlayToolTip);

    // 5. Transport.
    m_previous = new QPushButton(this);
    m_previous->setObjectName(tr("SWaveformViewPushButtonBackward"));
    m_previous->setToolTip(tr("Previous"));
    m_play = new QPushButton(this);
    m_play->setObjectName(tr("SWaveformViewPushButtonPlay"));
    m_play->setCheckable(true);
    // Stays off until the player reports loaded media.
    m_play->setEnabled(false);
    m_play->setToolTip(tr("Play"));
    m_next = new QPushButton(this);
    m_next->setObjectName(tr("SWaveformViewPushButtonForward"));
    m_next->setToolTip(tr("Next"));
    for (QPushButton* button : {m_previous, m_play, m_next}) {
        button->setFocusPolicy(Qt::TabFocus);
        // Icon-only buttons: screen readers say what the tool tip says.
        button->setAccessibleName(button->toolTip());
    }
    connect(m_previous, &QPushButton::clicked, this, &SWaveformView::backwardClicked);
    connect(m_play, &QPushButton::clicked, this, &SWaveformView::playPause);
    connect(m_next, &QPushButton::clicked, this, &SWaveformView::forwardClicked);
    auto* transportRow = new QHBoxLayout;
    transportRow->setContentsMargins(0, 0, 0, 0);
    transportRow->setSpacing(0);
    transportRow->addSpacing(8);
    transportRow->addWidget(m_previous);
    transportRow->addSpacing(10);
    transportRow->addWidget(m_play);
    transportRow->addSpacing(10);
    transportRow->addWidget(m_next);
    transportRow->addStretch(1);

    // 6. Mute and volume.
    m_mute = new QPushButton(this);
    m_mute->setObjectName(tr("ButtonMute"));
    m_mute->setIcon(QIcon(QPixmap(kIconOn)));
    m_mute->setCheckable(true);
    m_mute->setToolTip(tr("Mute"));
    m_mute->setFocusPolicy(Qt::TabFocus);
    m_mute->setAccessibleName(tr("Mute"));
    connect(m_mute, &QPushButton::toggled, this, &SWaveformView::onMutedChanged);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("SWaveformViewVolumeSlider"));
    m_volume->setMaximumWidth(130);
    m_volume->setRange(0, 99);
    // The player's volume of 0..1 maps to steps 0..99, so 0.5 becomes 49.
    m_volume->setValue(int(std::trunc(m_player->volume() * 99.0f)));
    m_volume->setToolTip(tr("Volume"));
    m_volume->setAccessibleName(tr("Volume"));
    connect(m_player, &SPlayer::volumeChanged, this, &SWaveformView::onVolChanged);
    // sliderMoved covers drags of the handle only.
    connect(m_volume, &QSlider::sliderMoved, this, &SWaveformView::onVolumeSliderMoved);
    // Clicks beside the handle, keys and the wheel change the volume too.
    connect(m_volume, &QSlider::actionTriggered, this,
            [this](int) { onVolumeSliderMoved(m_volume->sliderPosition()); });
    auto* volumeRow = new QHBoxLayout;
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(0);
    volumeRow->addWidget(m_mute);
    volumeRow->addSpacing(10);
    volumeRow->addWidget(m_volume);
    volumeRow->addStretch(1);

    // 7.
    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(15, 10, 0, 0);
    controls->setSpacing(6);
    controls->addLayout(transportRow);
    controls->addLayout(volumeRow);
    controls->addStretch(1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 6);
    outer->setSpacing(10);
    outer->addLayout(controls);
    outer->addSpacing(50);
    outer->addLayout(waveformColumn, 1);
    outer->addSpacing(50);

    // Starts empty and disabled until the first selection.
    clear(true);
}

QString SWaveformView::currentSource() const
{
    // The player's source is the record of what is loaded. An empty URL gives an empty string.
    return m_player->source().toLocalFile();
}

// ---- Selection ------------------------------------------------------------------

void SWaveformView::setCurrentSource(stDeviceData* pLoopDetails, bool bInDevice)
{
    SLOG_SCOPE();
    // 1. Nothing, or more than one loop.
    if (!pLoopDetails || pLoopDetails->loops.size() != 1) {
        stopPreview();
        clear(true);
        // Both row ids are reset, so selecting a refused loop again later reports it again.
        m_rowId = 0;
        m_refusedRowId = 0;
        return;
    }
    const stLoop loop = pLoopDetails->loops.first();
    // Moving to another row forgets the refusal. Repeated reports for the same row keep it, so the
    // message is not repeated.
    if (loop.rowId != m_refusedRowId)
        m_refusedRowId = 0;
    // An empty slot has nothing to play and nothing to complain about.
    if (loop.filePath.isEmpty() && loop.name.isEmpty()) {
        stopPreview();
        clear(true);
        // The row is still remembered, so coming back to it counts as the same row.
        m_rowId = loop.rowId;
        return;
    }
    // 2.
    if (loop.length <= 0.0f || !std::isfinite(loop.length)) {
        stopPreview();
        // The notice is given only when arriving from another row, not when the same row is
        // reported again.
        const bool again = loop.rowId == m_rowId;
        clear(true);
        m_rowId = loop.rowId;
        if (!again)
            cannotPlay(loop.rowId);
        m_refusedRowId = loop.rowId;
        return;
    }

    // 3. and 4.
    const bool sameRow = loop.rowId == m_rowId;
    m_rowId = loop.rowId;
    const QString path = slashes(loop.filePath);
    const QString current = currentSource();
    // For example, loop 7 named "Intro" gives "07 Intro", and loop number 0 gives just the name.
    const QString name = loop.loopNumber != 0
                             ? QStringLiteral("%1 %2").arg(loop.loopNumber, 2, 10, QLatin1Char('0')).arg(loop.name)
                             : loop.name;
    if (!current.isEmpty()) {
        // The same audio: only the title follows (a renamed loop).
        if (!bInDevice && path.compare(current, Qt::CaseInsensitive) == 0) {
            stopPreview();
            m_name->setText(name);
            return;
        }
        // A pedal loop whose cached copy on disk is already the one loaded.
        if (bInDevice && !loop.tempPath.isEmpty() && QFileInfo(loop.tempPath).isFile()
            && slashes(loop.tempPath) == current) {
            stopPreview();
            m_name->setText(name);
            return;
        }
    }
    // The same pedal loop still being read (a refresh reports it again): it goes on.
    if (bInDevice && sameRow && m_previewToken != 0 && m_preview && m_preview->isReading()) {
        // The newest name is kept, so it is the one shown when the read finishes.
        m_pendingName = name;
        m_name->setText(name);
        return;
    }

    // 5.
    stopPreview();
    // The old loop stops before anything new is loaded.
    if (m_player->playbackState() == SPlayback::PlayingState)
        m_player->stop();
    // A loop with a name but no file is cleared and disabled.
    if (path.isEmpty()) {
        clear(true);
        return;
    }
    // Undoes an earlier clear(true).
    setEnabled(true);

    // 7. and 8.
    if (!bInDevice) {
        // The slider is shown again, since resetLabels hid it.
        m_seekbar->slider()->show();
        m_name->setText(name);
        setSources(path);
        return;
    }
    // A pedal loop with a readable copy on disk plays from that copy without asking the preview.
    if (!loop.tempPath.isEmpty() && QFileInfo(loop.tempPath).isFile()) {
        m_seekbar->slider()->show();
        m_name->setText(name);
        setSources(slashes(loop.tempPath));
        return;
    }
    showPedalLoop(*pLoopDetails, loop, name);
}

void SWaveformView::showPedalLoop(const stDeviceData& record, const stLoop& loop, const QString& name)
{
    // Tokens only grow and the first one is 1, so 0 means no read, and a late answer to an older
    // request never matches m_previewToken.
    const int token = ++m_lastToken;
    // A non-empty result is the path of a copy that is already there, played at once without the
    // busy mark.
    const QString cached = pedalPreview()->request(token, record.isInternal, loop);
    if (!cached.isEmpty()) {
        // The same file is already loaded, so only the title changes.
        if (cached == currentSource()) {
            m_name->setText(name);
            return;
        }
        m_seekbar->slider()->show();
        m_name->setText(name);
        setSources(cached);
        return;
    }
    // Read in the background: the old waveform goes at once, so no name is ever
    // shown over another loop's waveform; the new one follows when it is here.
    clear(false);
    // Nothing is loaded while the read runs, so the transport stays off.
    setTransportEnabled(false);
    m_previewToken = token;
    m_pendingName = name;
    m_name->setText(name);
    m_busy->show();
    m_busy->raise();
}

void SWaveformView::stopPreview()
{
    // With no read running there is nothing to undo, so callers can call it every time.
    if (m_previewToken == 0)
        return;
    m_previewToken = 0;
    m_pendingName.clear();
    // m_busy is still null before initializeUIComponents.
    if (m_busy)
        m_busy->hide();
    if (m_preview)
        m_preview->cancel();
}

void SWaveformView::onPreviewReady(int token, const QString& path)
{
    // Token 0 never matches. Answers to requests that were replaced are ignored.
    if (token == 0 || token != m_previewToken)
        return;
    m_previewToken = 0;
    m_busy->hide();
    m_seekbar->slider()->show();
    // The name kept during the read, which may have been updated by a later refresh.
    m_name->setText(m_pendingName);
    m_pendingName.clear();
    setSources(path);
}

void SWaveformView::onPreviewFailed(int token)
{
    if (token == 0 || token != m_previewToken)
        return;
    m_previewToken = 0;
    m_pendingName.clear();
    m_busy->hide();
    // The view is left empty and disabled.
    clear(true);
    // The slot may have changed on the pedal: the table reads its rows again.
    Q_EMIT reloadRequested();
}

void SWaveformView::setSources(const QString& path)
{
    m_player->setSource(QUrl::fromLocalFile(path));
    m_seekbar->waveform()->setCurrentSource(path);
    // A new loop starts with the handle at the beginning.
    m_seekbar->slider()->setValue(0);
}

void SWaveformView::onWaveformLoaded(const QString& path, bool ok)
{
    // Success needs nothing here. A report about a path that is no longer loaded is stale, because
    // the user has moved on.
    if (ok || path != currentSource())
        return;
    // A missing file is the content view's to report (it offers to locate it).
    // Otherwise the file is not audio we can read (no reader, no frames, or a
    // header that promises more than the file holds): nothing is offered for playing.
    const int row = m_rowId;
    // A missing file is cleared without a notice.
    const bool missing = !QFileInfo(path).isFile();
    clear(true);
    if (!missing)
        cannotPlay(row);
}

void SWaveformView::cannotPlay(int rowId)
{
    // Row 0 reports every time. Any other row reports once until the refusal is forgotten.
    if (rowId != 0 && rowId == m_refusedRowId)
        return;
    m_refusedRowId = rowId;
    // window() as the parent puts the box over the top-level window.
    m_notify(window(), kCannotPlay);
}

void SWaveformView::clear(bool disable)
{
    if (m_player->playbackState() != SPlayback::StoppedState)
        m_player->stop();
    // An empty URL unloads the player.
    m_player->setSource(QUrl());
    resetLabels();
    m_seekbar->waveform()->setCurrentSource(QString());
    m_seekbar->slider()->setValue(0);
    // clear(false), used while a pedal loop is read, keeps the view usable.
    if (disable)
        setEnabled(false);
}

void SWaveformView::resetLabels()
{
    m_name->clear();
    m_seekbar->slider()->hide();
    // formatTime(0, 0) gives "0:00.00".
    const QString zero = formatTime(0, 0);
    m_currentTime->setText(zero);
    m_totalTime->setText(zero);
}

// ---- Transport ------------------------------------------------------------------

void SWaveformView::playPause()
{
    SLOG_SCOPE();
    if (m_player->playbackState() == SPlayback::PlayingState) {
        m_player->pause();
        return;
    }
    if (!m_player->hasAudioOutput()) {
        // The checkable button toggled itself on with this click, so it is set back off.
        m_play->setChecked(false);
        updatePlayToolTip();
        // Given once per run and shared by every view.
        if (!outputNoticeGiven()) {
            outputNoticeGiven() = true;
            SLOG_WARN("No audio output: playback is not possible");
            m_notify(window(), kNoOutput);
        }
        return;
    }
    // At the end of the loop, play starts again from 0. For example, position 5000 of duration
    // 5000 restarts at 0.
    if (m_player->duration() > 0 && m_player->position() >= m_player->duration())
        m_player->setPosition(0);
    m_player->play();
}

void SWaveformView::finished()
{
}

void SWaveformView::updatePlayToolTip()
{
    if (!m_play)
        return;
    // Without an output nothing can be heard: the button says why instead of failing.
    const bool output = m_player->hasAudioOutput();
    // Enabled only when the loop can be played and an output exists.
    m_play->setEnabled(m_transportEnabled && output);
    if (!output)
        m_play->setToolTip(tr("No audio output is available"));
    else
        m_play->setToolTip(m_player->playbackState() == SPlayback::PlayingState ? tr("Pause") : tr("Play"));
}

void SWaveformView::setTransportEnabled(bool enabled)
{
    m_transportEnabled = enabled;
    m_previous->setEnabled(enabled);
    m_next->setEnabled(enabled);
    updatePlayToolTip();
}

void SWaveformView::stateChanged(SPlayback::PlaybackState newstate)
{
    SLOG_DEBUG("State of the player: %s", enumName(newstate));
    switch (newstate) {
    case SPlayback::PlayingState:
        m_play->setChecked(true);
        // Set directly. The updatePlayToolTip call after the switch applies it to the play button.
        m_transportEnabled = true;
        break;
    case SPlayback::StoppedState:
        // A stopped loop goes back to the start, so the next play begins at 0.
        m_player->setPosition(0);
        [[fallthrough]];
    case SPlayback::PausedState:
        m_play->setChecked(false);
        // Invalid media keeps the transport off.
        if (m_player->mediaStatus() != SPlayback::InvalidMedia)
            setTransportEnabled(true);
        break;
    }
    updatePlayToolTip();
}

void SWaveformView::statusChanged(SPlayback::MediaStatus newstate)
{
    SLOG_DEBUG("MediaStatus: %s", enumName(newstate));
    switch (newstate) {
    case SPlayback::NoMedia:
    case SPlayback::InvalidMedia:
        setTransportEnabled(false);
        break;
    case SPlayback::LoadedMedia:
        // Newly loaded media starts with the button unchecked.
        m_play->setChecked(false);
        setTransportEnabled(true);
        updatePlayToolTip();
        break;
    case SPlayback::BufferedMedia:
        setTransportEnabled(true);
        break;
    default:
        break;
    }
}

void SWaveformView::onMediaPlayerError(SPlayback::Error error, const QString& text)
{
    SLOG_DEBUG("Error: %s %s", enumName(error), qUtf8Printable(text));
}

// ---- Times ----------------------------------------------------------------------

QString SWaveformView::formatTime(qint64 ms, qint64 totalMs)
{
    // Negative times show as 0. For example, 75432 ms with a total under an hour gives "1:15.43".
    ms = qMax<qint64>(0, ms);
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    // The format follows the total, so the current time and the total share one layout. For
    // example, 3725000 ms gives "1:02:05".
    if (totalMs >= 3600000)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    // Hundredths: "m:ss.zzz" without its last digit.
    return QStringLiteral("%1:%2.%3")
        .arg(minutes)
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'));
}

void SWaveformView::updateTime()
{
    // A disabled view, with nothing loaded, ignores player reports.
    if (!isEnabled())
        return;
    const qint64 position = m_player->position();
    const qint64 duration = m_player->duration();
    Q_EMIT playingTimeUpdated(position, duration);
    m_currentTime->setText(formatTime(position, duration));
    // A duration of 0 (not yet known) leaves the total label as it was.
    if (duration != 0)
        m_totalTime->setText(formatTime(duration, duration));
    // When both are zero, the current time is left blank instead of showing "0:00.00".
    if (position == 0 && duration == 0)
        m_currentTime->clear();
}

// ---- Seeking, volume and mute -------------------------------------------------------

void SWaveformView::onSeekbarUpdated(double ratio)
{
    const qint64 duration = m_player->duration();
    // For example, duration 120000 and ratio 0.25 give position 30000.
    m_player->setPosition(qint64(std::trunc(double(duration) * std::clamp(ratio, 0.0, 1.0))));
}

void SWaveformView::onBlockMediaPlayerSignals(bool block)
{
    m_player->blockSignals(block);
    // Reports held back during the drag are not replayed: catch up now.
    if (!block)
        updateTime();
}

void SWaveformView::onSliderMovedTo(double ratio)
{
    const qint64 duration = m_player->duration();
    // The same mapping the seek uses on release, so the labels show where the jump will land.
    const qint64 at = qint64(std::trunc(double(duration) * std::clamp(ratio, 0.0, 1.0)));
    m_currentTime->setText(formatTime(at, duration));
    if (duration != 0)
        m_totalTime->setText(formatTime(duration, duration));
}

void SWaveformView::onVolumeSliderMoved(int value)
{
    // For example, step 99 gives 1.0 and step 49 gives about 0.495.
    m_player->setVolume(float(value) / 99.0f);
}

void SWaveformView::onVolChanged(float vol)
{
    // The small added amount keeps, for example, 33/99 multiplied back by 99 from coming out just
    // under 33 and truncating to 32.
    const int value = int(std::trunc(vol * 99.0f + 1e-4f));
    if (m_volume->value() != value) {
        // The slider's own signals stay quiet while it follows the player.
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(value);
    }
}

void SWaveformView::onMutedChanged(bool muted)
{
    m_player->setMuted(muted);
    // The icon and tool tip follow the muted state.
    m_mute->setIcon(QIcon(QPixmap(muted ? kIconMute : kIconOn)));
    m_mute->setToolTip(muted ? tr("Unmute") : tr("Mute"));
}

void SWaveformView::contextMenuEvent(QContextMenuEvent* event)
{
    // An ignored event goes on to the parent widget, which can show its own menu.
    event->ignore();
}
