#include "audio/struepeaklimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace {

// Taps on each side of an interpolated point: 32 per phase keep the error of
// the interpolated peak well under 0.01 dB for music, which the ceiling's
// margin covers.
constexpr int kHalf = 16;
constexpr int kTaps = 2 * kHalf;
constexpr int kPhases = 4;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Windowed-sinc taps for the points a quarter, a half and three quarters of
// the way to the next sample; each phase sums to one (a constant stays as it is).
using Filter = std::array<std::array<float, kTaps>, kPhases>;
const Filter& filter()
{
    static const Filter taps = [] {
        Filter f {};
        constexpr double beta = 8.0;
        const double norm = besselI0(beta);
        for (int phase = 1; phase < kPhases; ++phase) {
            const double offset = double(phase) / kPhases;
            double sum = 0.0;
            std::array<double, kTaps> values {};
            for (int t = 0; t < kTaps; ++t) {
                // Tap t weighs sample i - kHalf + 1 + t for the point i + offset.
                const double u = double(t - kHalf + 1) - offset;
                const double sinc = std::sin(M_PI * u) / (M_PI * u);
                const double w = u / kHalf;
                const double window = std::fabs(w) < 1.0 ? besselI0(beta * std::sqrt(1.0 - w * w)) / norm : 0.0;
                values[t] = sinc * window;
                sum += values[t];
            }
            for (int t = 0; t < kTaps; ++t)
                f[phase][t] = float(values[t] / sum);
        }
        return f;
    }();
    return taps;
}

} // namespace

void STruePeakLimiter::prepare(const std::vector<std::vector<float>>& planes, double sampleRate)
{
    const size_t frames = planes.empty() ? 0 : planes.front().size();
    m_planes = &planes;
    m_peaks.assign(frames, 0.0f);
    m_peak = 0.0;
    m_lookAhead = std::max(1, int(std::lround(kLookAheadSeconds * sampleRate)));
    m_release = 1.0 - std::exp(-1.0 / std::max(1.0, kReleaseSeconds * sampleRate));
    const size_t stretches = (frames + kStretch - 1) / kStretch;
    m_bounds.assign(stretches, 0.0f);
    m_exact.assign(stretches, 0);
    if (frames == 0)
        return;
    // The largest absolute sum of a phase's taps, rounded up a little so that
    // float rounding never hides a peak.
    const Filter& f = filter();
    double gain = 1.0;
    for (int p = 1; p < kPhases; ++p) {
        double sum = 0.0;
        for (int t = 0; t < kTaps; ++t)
            sum += std::fabs(double(f[size_t(p)][size_t(t)]));
        gain = std::max(gain, sum);
    }
    const float reachGain = float(gain * 1.0001);
    std::vector<float> largest(stretches, 0.0f);
    for (const std::vector<float>& plane : planes) {
        for (size_t i = 0; i < frames; ++i)
            m_peaks[i] = std::max(m_peaks[i], std::fabs(plane[i]));
    }
    for (size_t s = 0; s < stretches; ++s) {
        const size_t from = s * kStretch, to = std::min(frames, from + kStretch);
        largest[s] = *std::max_element(m_peaks.begin() + std::ptrdiff_t(from), m_peaks.begin() + std::ptrdiff_t(to));
    }
    // A stretch's points see kHalf samples either side: its neighbours' samples count too.
    for (size_t s = 0; s < stretches; ++s) {
        float top = largest[s];
        if (s > 0)
            top = std::max(top, largest[s - 1]);
        if (s + 1 < stretches)
            top = std::max(top, largest[s + 1]);
        m_bounds[s] = top * reachGain;
    }
    // The whole file's true peak: only stretches that could beat the one found so far.
    for (size_t s = 0; s < stretches; ++s) {
        if (m_bounds[s] > float(m_peak)) {
            interpolate(s);
            const size_t from = s * kStretch, to = std::min(frames, from + kStretch);
            for (size_t i = from; i < to; ++i)
                m_peak = std::max(m_peak, double(m_peaks[i]));
        }
    }
    for (size_t s = 0; s < stretches; ++s)
        m_peak = std::max(m_peak, double(largest[s]));
}

void STruePeakLimiter::interpolate(size_t stretch) const
{
    if (m_exact[stretch])
        return;
    m_exact[stretch] = 1;
    const Filter& f = filter();
    const size_t frames = m_peaks.size();
    const size_t from = stretch * kStretch, count = std::min(frames, from + kStretch) - from;
    float* peaks = m_peaks.data() + from;
    float window[kStretch + kTaps];
    float y[kStretch];
    for (const std::vector<float>& plane : *m_planes) {
        // window[j] is frame from - kHalf + 1 + j, silence outside the file.
        for (size_t j = 0; j < count + kTaps - 1; ++j) {
            const std::ptrdiff_t at = std::ptrdiff_t(from + j) - (kHalf - 1);
            window[j] = at >= 0 && size_t(at) < frames ? plane[size_t(at)] : 0.0f;
        }
        // A phase at a time, tap after tap over the stretch: the multiply-adds
        // of neighbouring frames run side by side.
        for (int p = 1; p < kPhases; ++p) {
            std::fill(y, y + count, 0.0f);
            for (int t = 0; t < kTaps; ++t) {
                const float tap = f[size_t(p)][size_t(t)];
                const float* in = window + t;
                for (size_t i = 0; i < count; ++i)
                    y[i] += tap * in[i];
            }
            for (size_t i = 0; i < count; ++i)
                peaks[i] = std::max(peaks[i], std::fabs(y[i]));
        }
    }
}

void STruePeakLimiter::leastOver(size_t from, size_t to, float limit, size_t window) const
{
    const size_t length = to - from;
    std::vector<float>& needed = m_needed;
    std::vector<float>& fromLeft = m_fromLeft;
    std::vector<float>& fromRight = m_fromRight;
    needed.resize(length);
    fromLeft.resize(length);
    fromRight.resize(length);
    const float* peaks = m_peaks.data() + from;
    for (size_t i = 0; i < length; ++i)
        needed[i] = peaks[i] > limit ? limit / peaks[i] : 1.0f;
    // Minima over blocks of the window's length, from the left and from the
    // right; a window spans at most two blocks.
    for (size_t block = 0; block < length; block += window) {
        const size_t end = std::min(length, block + window);
        float low = 1.0f;
        for (size_t i = block; i < end; ++i)
            fromLeft[i] = low = std::min(low, needed[i]);
        low = 1.0f;
        for (size_t i = end; i-- > block;)
            fromRight[i] = low = std::min(low, needed[i]);
    }
    float* least = m_least.data();
    const size_t whole = length >= window ? length - window + 1 : 0; // windows that end inside the stretch
    for (size_t i = 0; i < whole; ++i)
        least[from + i] = std::min(fromRight[i], fromLeft[i + window - 1]);
    // Windows reaching past it meet frames that need nothing.
    float low = 1.0f;
    for (size_t i = length; i-- > whole;)
        least[from + i] = low = std::min(low, needed[i]);
    // The frames before it whose look-ahead reaches into it: the least of
    // the part they see, which the first block's minima from the left give.
    for (size_t i = from > window - 1 ? from - (window - 1) : 0; i < from; ++i)
        least[i] = fromLeft[std::min(i + window - 1 - from, length - 1)];
}

double STruePeakLimiter::envelope(double gain, double ceiling, std::vector<float>& out) const
{
    const size_t n = m_peaks.size();
    if (n == 0 || !(ceiling > 0.0) || !(gain > 0.0) || m_peak * gain <= ceiling) {
        out.assign(n, 1.0f);
        return 0.0;
    }
    out.resize(n);
    // The least gain any peak in the look-ahead needs: the gain is down before
    // the peak arrives. Only stretches that can reach the limit need anything
    // (and their true peaks); the rest of the file needs a gain of 1, so the
    // work runs over runs of such stretches, joined where they are closer
    // than a look-ahead, so that no window sees two runs.
    const float limit = float(ceiling / gain);
    const size_t window = size_t(m_lookAhead) + 1;
    std::vector<float>& least = m_least;
    least.assign(n, 1.0f);
    // The frames whose average over the look-ahead sees a frame of a run.
    std::vector<std::pair<size_t, size_t>>& touched = m_touched;
    touched.clear();
    const size_t stretches = m_bounds.size();
    for (size_t s = 0; s < stretches;) {
        if (!(m_bounds[s] > limit)) {
            ++s;
            continue;
        }
        size_t last = s;
        size_t t = s + 1;
        for (; t < stretches && (t - last - 1) * kStretch < window; ++t)
            if (m_bounds[t] > limit)
                last = t;
        for (size_t k = s; k <= last; ++k)
            if (m_bounds[k] > limit)
                interpolate(k);
        const size_t from = s * kStretch, to = std::min(n, (last + 1) * kStretch);
        leastOver(from, to, limit, window);
        const size_t begin = from > window - 1 ? from - (window - 1) : 0, end = std::min(n, to + window - 1);
        if (!touched.empty() && touched.back().second >= begin)
            touched.back().second = end;
        else
            touched.emplace_back(begin, end);
        s = t;
    }
    // Averaged over the look-ahead: the fall is a smooth ramp, and every average
    // at a peak covers only values already at or under what that peak needs.
    // The reduction, 1 - gain: the rise after a peak shrinks it by a constant
    // factor a frame, one multiply between a frame and the next.
    const double share = 1.0 / double(window);
    const double keep = 1.0 - m_release;
    double sum = 0.0;
    double reduction = 0.0;
    double most = 0.0;
    // Before the start the lowest of the first window stands in, which is never above what follows needs.
    const size_t head = std::min(n, window);
    for (size_t i = 0; i < head; ++i) {
        sum += least[i];
        const double average = (sum + double(window - i - 1) * least[0]) * share;
        reduction = std::max(1.0 - average, reduction * keep);
        most = std::max(most, reduction);
        out[i] = float(1.0 - reduction);
    }
    // Elsewhere every value under the average is 1: the reduction only
    // shrinks, and once too small to change a float gain it is none.
    size_t i = head;
    for (const auto& [begin, end] : touched) {
        if (end <= i)
            continue;
        for (; i < begin; ++i) {
            reduction *= keep;
            if (reduction < 1e-9) {
                std::fill(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(begin), 1.0f);
                reduction = 0.0;
                i = begin;
                break;
            }
            out[i] = float(1.0 - reduction);
        }
        if (i > head && i == begin) {
            // The window before holds ones only: its sum, exactly.
            sum = 0.0;
            for (size_t k = i - window; k < i; ++k)
                sum += least[k];
        }
        for (; i < end; ++i) {
            sum += least[i];
            sum -= least[i - window];
            // The rise after a peak is slower still.
            reduction = std::max(1.0 - sum * share, reduction * keep);
            most = std::max(most, reduction);
            out[i] = float(1.0 - reduction);
        }
    }
    for (; i < n; ++i) {
        reduction *= keep;
        if (reduction < 1e-9) {
            std::fill(out.begin() + std::ptrdiff_t(i), out.end(), 1.0f);
            break;
        }
        out[i] = float(1.0 - reduction);
    }
    return most > 0.0 ? -20.0 * std::log10(1.0 - most) : 0.0;
}
