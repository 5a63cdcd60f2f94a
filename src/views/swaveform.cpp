/*
 * Draws an audio file's waveform from peak blocks fetched through SWaveformPeakCache, with a
 * played part, a playhead and a centre line. setCurrentSource resets the view and asks the cache
 * for peaks. onPeaks keeps only results for the current path, scales quiet loops up to kMaxGain
 * and emits sourceLoaded. setProgress moves the playhead, ratioAt maps an x position back to a
 * ratio, and paintEvent turns the blocks into one column per device pixel.
 */
#include "views/swaveform.h"

#include "core/slog.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {
const QColor kBackground(31, 33, 38);
const QColor kCentreLine(58, 62, 70);
const QColor kPlayed(25, 137, 237);
const QColor kUnplayed(88, 128, 170);
const QColor kPlayhead(255, 138, 42);
// A quiet loop is drawn larger so its shape reads, but never blown up from noise.
constexpr float kMaxGain = 8.0f;
} // namespace

SWaveform::SWaveform(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the exposed rectangle with the background first, so Qt need not erase it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

SWaveform::~SWaveform()
{
    // Sets the pending request's flag, as setCurrentSource does before it replaces a request.
    if (m_request)
        m_request->store(true);
}

QSize SWaveform::sizeHint() const
{
    return QSize(600, 48);
}

void SWaveform::setCurrentSource(QString strFilePath)
{
    SLOG_SCOPE();
    if (m_request)
        m_request->store(true);
    m_request.reset();
    m_peaks.reset();
    m_gain = 1.0f;
    // -1 hides the playhead until peaks arrive.
    m_progress = -1.0;
    m_source = strFilePath;
    update();
    // An empty path leaves only the background and centre line.
    if (strFilePath.isEmpty())
        return;
    m_request = SWaveformPeakCache::instance().request(
        strFilePath, this, [this](const QString& path, SWaveformPeakCache::Peaks peaks) { onPeaks(path, peaks); });
}

void SWaveform::onPeaks(const QString& path, SWaveformPeakCache::Peaks peaks)
{
    // A result for an earlier source is ignored.
    if (path != m_source)
        return;
    m_request.reset();
    const bool ok = peaks && peaks->isValid();
    if (ok) {
        float loudest = 0.0f;
        for (size_t i = 0; i < peaks->minimum.size(); ++i)
            loudest = std::max({loudest, -peaks->minimum[i], peaks->maximum[i]});
        // Example: loudest 0.25 gives gain 4; loudest 0.05 would give 20 and is capped at 8;
        // all-zero peaks keep gain 1.
        m_gain = loudest > 0.0f ? std::min(kMaxGain, 1.0f / loudest) : 1.0f;
        m_peaks = std::move(peaks);
        // Shows the playhead at the start once peaks exist, unless progress was already set.
        if (m_progress < 0.0)
            m_progress = 0.0;
    } else {
        SLOG_DEBUG("No waveform for %s", qUtf8Printable(path));
    }
    update();
    Q_EMIT sourceLoaded(path, ok);
}

void SWaveform::setProgress(double ratio)
{
    // Negative, NaN or infinite ratios become -1 (hidden); values above 1 become 1. Example: 1.3
    // gives 1.0.
    const double clamped = ratio < 0.0 || !std::isfinite(ratio) ? -1.0 : std::min(1.0, ratio);
    // An unchanged value skips the repaint.
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
}

double SWaveform::ratioAt(int x) const
{
    // The drawable span excludes kMargin on both sides; x inside the left margin gives 0, and x
    // past the right edge gives 1.
    const int span = width() - 2 * kMargin;
    if (span <= 0)
        return 0.0;
    return std::clamp(double(x - kMargin) / double(span), 0.0, 1.0);
}

void SWaveform::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), kBackground);

    // Work in device pixels so every column and edge falls on a pixel.
    const qreal ratio = devicePixelRatioF();
    // Logical sizes are multiplied by ratio below; the 1/ratio scale undoes the painter's
    // device-pixel scale.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    const int left = int(std::lround(kMargin * ratio));
    const int columns = int(std::lround((width() - 2 * kMargin) * ratio));
    const int height = int(std::lround(this->height() * ratio));
    if (columns <= 0 || height <= 2)
        return;
    const int centre = height / 2;
    // The peak height is the centre minus about one device pixel, so full-scale peaks stop just
    // short of the edges.
    const int half = std::max(1, centre - int(std::lround(ratio)));
    // The centre line is int(ratio/2) pixels thick, at least 1: ratio 1 or 2 gives 1 pixel, ratio
    // 4 gives 2.
    painter.fillRect(QRect(left, centre, columns, std::max(1, int(ratio / 2))), kCentreLine);
    if (!m_peaks)
        return;

    const SWaveformPeaks& peaks = *m_peaks;
    const qint64 blocks = qint64(peaks.minimum.size());
    const int playedColumns = m_progress < 0.0 ? 0 : int(std::lround(m_progress * columns));
    for (int column = 0; column < columns; ++column) {
        // Example: 1000 blocks over 400 columns gives column 0 blocks 0–1 and column 1 blocks 2–4.
        // With fewer blocks than columns, the max keeps at least one block, so neighbouring
        // columns repeat a block.
        const qint64 first = qint64(column) * blocks / columns;
        const qint64 last = std::max(first + 1, qint64(column + 1) * blocks / columns);
        // Both start at 0, so each column's span always reaches the centre line.
        float low = 0.0f;
        float high = 0.0f;
        for (qint64 block = first; block < last && block < blocks; ++block) {
            low = std::min(low, peaks.minimum[size_t(block)]);
            high = std::max(high, peaks.maximum[size_t(block)]);
        }
        // After gain, peaks are clamped to ±1, so a boosted loop never draws past half.
        const int top = centre - int(std::lround(std::min(1.0f, high * m_gain) * half));
        const int bottom = centre - int(std::lround(std::max(-1.0f, low * m_gain) * half));
        // At least one pixel, so silence still shows as a line.
        painter.fillRect(QRect(left + column, top, 1, std::max(1, bottom - top + 1)),
                         column < playedColumns ? kPlayed : kUnplayed);
    }
    if (m_progress >= 0.0) {
        const int width = std::max(1, int(std::lround(ratio)));
        // Clamped so the playhead at ratio 1 stays inside the last columns instead of past the
        // right edge.
        const int x = std::min(left + playedColumns, left + columns - width);
        painter.fillRect(QRect(x, 0, width, height), kPlayhead);
    }
}
