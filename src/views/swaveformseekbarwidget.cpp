/*
 * Stacks the waveform above a horizontal slider and turns left-button presses, drags and releases
 * on either one into seek ratios from 0 to 1. Both children send their mouse events through this
 * widget's event filter. m_dragging is the shared state: a press sets it and a release clears it,
 * and while it is set the player's position reports and slider actions are ignored. A press emits
 * blockMediaPlayerSignals(true) and sliderMovedTo, each move emits sliderMovedTo, and a release
 * emits sliderUpdate and then blockMediaPlayerSignals(false). showRatio keeps the slider's
 * kSliderRange steps and the waveform's playhead in step.
 */
#include "views/swaveformseekbarwidget.h"

#include "views/swaveform.h"

#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

SWaveFormSeekbarWidget::SWaveFormSeekbarWidget(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_waveform = new SWaveform(this);
    m_waveform->setObjectName(QStringLiteral("SWaveform"));
    m_waveform->setCurrentSource(QString());
    m_waveform->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_waveform, 1);
    column->addSpacing(4);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("SeekSlider"));
    m_slider->setRange(0, kSliderRange);
    m_slider->setTracking(true);
    m_slider->setSingleStep(10);
    // A page step of 0 means page actions leave the position where it is.
    m_slider->setPageStep(0);
    column->addWidget(m_slider);

    // Both children's events reach eventFilter before they handle them, so it can swallow
    // left-button events.
    m_slider->installEventFilter(this);
    m_waveform->installEventFilter(this);
    // Keys and the wheel move the slider by its steps: the player follows at once.
    connect(m_slider, &QAbstractSlider::actionTriggered, this, [this](int) {
        // During a drag the mouse places the handle, so a key or wheel action then emits nothing.
        if (m_dragging)
            return;
        // sliderPosition already holds the new spot when actionTriggered fires, before value is
        // updated. For example, 2500 gives 0.25.
        const double ratio = double(m_slider->sliderPosition()) / kSliderRange;
        m_waveform->setProgress(ratio);
        Q_EMIT sliderUpdate(ratio);
    });
}

void SWaveFormSeekbarWidget::onPlayingTimeUpdated(qlonglong iCurrentTime, qlonglong iTotalTime)
{
    // A total of zero or less gives no ratio at all. During a drag the mouse, not the player, owns
    // the handle.
    if (iTotalTime <= 0 || m_dragging)
        return;
    // Clamped so a report past the end still fits the slider. For example, 30000 of 120000 ms
    // gives slider 2500 and progress 0.25.
    const qlonglong current = std::clamp<qlonglong>(iCurrentTime, 0, iTotalTime);
    // 64-bit on purpose: current × 10000 overflows an int after four minutes.
    m_slider->setValue(int(current * kSliderRange / iTotalTime));
    m_waveform->setProgress(double(current) / double(iTotalTime));
}

double SWaveFormSeekbarWidget::ratioAt(QObject* watched, const QPoint& position) const
{
    // The waveform maps x itself, including its own margin.
    if (watched == m_waveform)
        return m_waveform->ratioAt(position.x());
    // The part of the slider the handle's centre can reach.
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = Qt::Horizontal;
    const int handle = m_slider->style()->pixelMetric(QStyle::PM_SliderLength, &option, m_slider);
    // The handle's centre runs from handle/2 to width - handle/2.
    const int span = m_slider->width() - handle;
    // A slider no wider than its handle would divide by zero or by a negative number.
    if (span <= 0)
        return 0.0;
    // For example, width 200 and handle 20 give span 180, so x = 100 gives (100 - 10) / 180 = 0.5.
    return std::clamp(double(position.x() - handle / 2) / double(span), 0.0, 1.0);
}

void SWaveFormSeekbarWidget::showRatio(double ratio)
{
    // trunc rounds down, so 0.99999 gives step 9999, not 10000.
    m_slider->setValue(int(std::trunc(ratio * kSliderRange)));
    m_waveform->setProgress(ratio);
}

bool SWaveFormSeekbarWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Other objects pass through. While the slider is disabled, clicks on the waveform do not seek
    // either.
    if ((watched != m_slider && watched != m_waveform) || !m_slider->isEnabled())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double-click counts as a press, so a quick second click still seeks.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const double ratio = ratioAt(watched, mouse->position().toPoint());
        m_dragging = true;
        showRatio(ratio);
        // The player is not moved until release. Only the time labels follow sliderMovedTo.
        Q_EMIT blockMediaPlayerSignals(true);
        Q_EMIT sliderMovedTo(ratio);
        // The slider would otherwise start a drag of its own from the handle.
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moves with no press of ours behind them, or with the button no longer held, go on to the
        // child.
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
            break;
        const double ratio = ratioAt(watched, mouse->position().toPoint());
        showRatio(ratio);
        Q_EMIT sliderMovedTo(ratio);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !m_dragging)
            break;
        const double ratio = ratioAt(watched, mouse->position().toPoint());
        // Cleared before the signals so the catch-up report that follows unblocking can move the
        // slider again.
        m_dragging = false;
        showRatio(ratio);
        // The seek comes before unblocking, so the first report afterwards already holds the new
        // position.
        Q_EMIT sliderUpdate(ratio);
        Q_EMIT blockMediaPlayerSignals(false);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
