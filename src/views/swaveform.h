#pragma once

#include "audio/swaveformpeaks.h"

#include <QString>
#include <QWidget>

// The drawing of a loop: its peak envelope (smallest and largest sample of the
// channels under each device pixel), the part already played in a brighter
// colour and the playhead. The outline is read in the background the first
// time a file is shown and comes from the session's cache after that.
class SWaveform : public QWidget
{
    Q_OBJECT
public:
    explicit SWaveform(QWidget* parent = nullptr);
    ~SWaveform() override;

    QString source() const { return m_source; }
    // The outline of the source, once read (nullptr before, and for a file that
    // cannot be drawn).
    SWaveformPeakCache::Peaks peaks() const { return m_peaks; }
    bool isReady() const { return m_peaks != nullptr; }
    // Where the playhead stands, 0..1 of the loop; negative hides it.
    void setProgress(double ratio);
    double progress() const { return m_progress; }
    // Ratio of the loop under x (widget coordinates), 0..1.
    double ratioAt(int x) const;

    static constexpr int kMargin = 2;

Q_SIGNALS:
    // The outline of path is there to draw (ok) or path cannot be read as audio.
    void sourceLoaded(const QString& path, bool ok);

public Q_SLOTS:
    void setCurrentSource(QString strFilePath);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    void onPeaks(const QString& path, SWaveformPeakCache::Peaks peaks);

    QString m_source;
    SWaveformPeakCache::Peaks m_peaks;
    SWaveformPeakCache::CancelToken m_request;
    float m_gain = 1.0f;
    double m_progress = -1.0;
};
