#pragma once

#include "device/stdevicedata.h"

#include "audio/splayback.h"
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class SPedalPreview;
class SPlayer;
class SWaveFormSeekbarWidget;

// The pane above the content view that plays the selected loop: previous,
// play/pause and next, mute and volume, the loop's name and times, and the
// waveform over the seek slider. A loop on the pedal is read in the background
// into a cache in the working folder (once) and played from there.
class SWaveformView : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of player; without one it plays through the machine's sound output.
    explicit SWaveformView(QWidget* parent = nullptr, SPlayer* player = nullptr);
    ~SWaveformView() override;

    void initializeUIComponents();

    SPlayer* player() const { return m_player; }
    SWaveFormSeekbarWidget* seekbar() const { return m_seekbar; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* playButton() const { return m_play; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* muteButton() const { return m_mute; }
    QSlider* volumeSlider() const { return m_volume; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* currentTimeLabel() const { return m_currentTime; }
    QLabel* totalTimeLabel() const { return m_totalTime; }
    int shownRowId() const { return m_rowId; }
    // The local file the player and the waveform were given (empty when none).
    QString currentSource() const;

    // "m:ss.zz", or "h:mm:ss" once the total reaches an hour.
    static QString formatTime(qint64 ms, qint64 totalMs);

    // Where pedal loops are read for listening (not owned); without one the view
    // makes its own over the device worker when it first needs it.
    void setPedalPreview(SPedalPreview* preview);
    SPedalPreview* pedalPreview();
    // The mark shown while a pedal loop is being read.
    QWidget* busyMark() const { return m_busy; }

    // --- Seams ---
    // Tells the user something (an information box in the program).
    using Notifier = std::function<void(QWidget* parent, const QString& text)>;
    // nullptr gives back the program's information box.
    void setNotifier(Notifier notifier);
    // Forgets that the missing-output notice was given (it is given once a run).
    static void resetAudioOutputNotice();

Q_SIGNALS:
    void forwardClicked();
    void backwardClicked();
    void playingTimeUpdated(qlonglong iCurrentTime, qlonglong iTotalTime);
    // A pedal loop could not be read: the current table should re-read its rows.
    void reloadRequested();

public Q_SLOTS:
    void updateTime();
    void playPause();
    void finished();
    void setCurrentSource(stDeviceData* pLoopDetails, bool bInDevice);
    void onMutedChanged(bool muted);
    void onVolumeSliderMoved(int value);
    void onSeekbarUpdated(double ratio);
    void onBlockMediaPlayerSignals(bool block);
    void onSliderMovedTo(double ratio);
    void onMediaPlayerError(SPlayback::Error error, const QString& text);
    void onVolChanged(float vol);
    void stateChanged(SPlayback::PlaybackState newstate);
    void statusChanged(SPlayback::MediaStatus newstate);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void clear(bool disable);
    void resetLabels();
    void setSources(const QString& path);
    void onWaveformLoaded(const QString& path, bool ok);
    void cannotPlay(int rowId);
    void setTransportEnabled(bool enabled);
    void showPedalLoop(const stDeviceData& record, const stLoop& loop, const QString& name);
    void onPreviewReady(int token, const QString& path);
    void onPreviewFailed(int token);
    void stopPreview();
    void updatePlayToolTip();

    QPushButton* m_previous = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_mute = nullptr;
    QSlider* m_volume = nullptr;
    SPlayer* m_player = nullptr;
    QLabel* m_currentTime = nullptr;
    QLabel* m_totalTime = nullptr;
    QLabel* m_name = nullptr;
    SWaveFormSeekbarWidget* m_seekbar = nullptr;
    QWidget* m_busy = nullptr;
    Notifier m_notify;
    QPointer<SPedalPreview> m_preview;
    // The pedal loop being read: its request's token and the name shown once it is here.
    int m_previewToken = 0;
    int m_lastToken = 0;
    QString m_pendingName;
    int m_rowId = 0;
    // The row whose loop was last reported as unplayable (reported once).
    int m_refusedRowId = 0;
    bool m_initialized = false;
    // The loop can be played (the play button also needs an output).
    bool m_transportEnabled = false;
};
