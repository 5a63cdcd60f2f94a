#include "analysis/struepeakmeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// The largest |x| of count samples.
float largestMagnitude(const float* x, int count)
{
    int i = 0;
    float top = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        a = _mm_max_ps(a, _mm_and_ps(magnitude, _mm_loadu_ps(x + i)));
        b = _mm_max_ps(b, _mm_and_ps(magnitude, _mm_loadu_ps(x + i + 4)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_max_ps(a, b));
    top = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < count; ++i)
        top = std::max(top, std::abs(x[i]));
    return top;
}

// Kaiser window's shape: some 60 dB of stop band from twelve taps a phase.
constexpr double kBeta = 6.0;
} // namespace

STruePeakMeter::STruePeakMeter(int channels)
    : m_channels(std::max(0, channels))
{
    // A windowed sinc cut at the original rate's Nyquist frequency. Phase p
    // gives the value p/4 of a sample after the sample kTaps/2 back; phase 0
    // is that sample itself. Each phase passes DC at unity.
    constexpr double half = kTaps / 2.0;
    for (int p = 0; p < kPhases; ++p) {
        double sum = 0.0;
        std::array<double, kTaps> taps {};
        for (int j = 0; j < kTaps; ++j) {
            const double d = j - half + double(p) / kPhases; // input's distance from the output point
            const double x = d / half;
            const double window = x * x < 1.0 ? std::cyl_bessel_i(0.0, kBeta * std::sqrt(1.0 - x * x)) / std::cyl_bessel_i(0.0, kBeta) : 0.0;
            const double sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
            taps[size_t(j)] = window * sinc;
            sum += taps[size_t(j)];
        }
        double absolute = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            m_filter[size_t(p)][size_t(j)] = float(taps[size_t(j)] / sum);
            absolute += std::abs(taps[size_t(j)] / sum);
        }
        // Rounded up a little, so that float rounding never skips a peak.
        m_gain = std::max(m_gain, float(absolute * 1.0001));
    }
    m_history.assign(size_t(m_channels), std::vector<float>(kTaps - 1, 0.0f));
}

double STruePeakMeter::truePeak() const
{
    return std::max(m_truePeak, m_samplePeak);
}

void STruePeakMeter::feed(const float* const* planes, int frames)
{
    if (frames <= 0)
        return;
    for (int c = 0; c < m_channels; ++c) {
        const float* in = planes[c];
        // The history, then the block: every output needs the kTaps - 1 samples before it.
        m_work.resize(size_t(kTaps - 1 + frames));
        std::copy(m_history[size_t(c)].begin(), m_history[size_t(c)].end(), m_work.begin());
        std::copy(in, in + frames, m_work.begin() + (kTaps - 1));
        const float* samples = m_work.data() + (kTaps - 1);
        float previousTop = 0.0f; // largest sample of the stretch before
        for (int i = 0; i < kTaps - 1; ++i)
            previousTop = std::max(previousTop, std::abs(m_work[size_t(i)]));
        for (int start = 0; start < frames; start += kStretch) {
            const int count = std::min(kStretch, frames - start);
            const float top = largestMagnitude(samples + start, count);
            m_samplePeak = std::max(m_samplePeak, top);
            // The outputs of this stretch see its samples and up to kTaps - 1 before.
            const float reach = std::max(top, previousTop);
            if (reach * m_gain > std::max(m_truePeak, m_samplePeak))
                interpolate(samples + start, count);
            // What the next stretch's first outputs still see (kStretch >= kTaps).
            previousTop = top;
        }
        std::copy(m_work.end() - (kTaps - 1), m_work.end(), m_history[size_t(c)].begin());
    }
}

void STruePeakMeter::interpolate(const float* samples, int count)
{
    // samples[-(kTaps - 1)] .. samples[count - 1] are readable. Tap by tap over
    // the whole stretch, so that the inner loop runs over neighbouring samples.
    float peak = m_truePeak;
    float sums[kStretch];
    for (int p = 1; p < kPhases; ++p) {
        const auto& taps = m_filter[size_t(p)];
        std::fill(sums, sums + count, 0.0f);
        for (int j = 0; j < kTaps; ++j) {
            const float tap = taps[size_t(j)];
            const float* in = samples - j;
            for (int i = 0; i < count; ++i)
                sums[i] += tap * in[i];
        }
        for (int i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(sums[i]));
    }
    m_truePeak = peak;
}
