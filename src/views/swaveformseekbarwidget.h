#pragma once

#include <QWidget>

class QSlider;
class SWaveform;

// The waveform over the seek slider. Pressing, dragging and releasing on either
// moves the playhead: on press the player's position reports are held back, the
// time labels follow the drag, and on release the player jumps to the spot.
class SWaveFormSeekbarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SWaveFormSeekbarWidget(QWidget* parent = nullptr);

    SWaveform* waveform() const { return m_waveform; }
    QSlider* slider() const { return m_slider; }
    bool isDragging() const { return m_dragging; }

    static constexpr int kSliderRange = 10000;

Q_SIGNALS:
    void sliderUpdate(double ratio);
    void blockMediaPlayerSignals(bool block);
    void sliderMovedTo(double ratio);

public Q_SLOTS:
    void onPlayingTimeUpdated(qlonglong iCurrentTime, qlonglong iTotalTime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double ratioAt(QObject* watched, const QPoint& position) const;
    void showRatio(double ratio);

    SWaveform* m_waveform = nullptr;
    QSlider* m_slider = nullptr;
    bool m_dragging = false;
};
