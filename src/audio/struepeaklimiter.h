#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// A look-ahead limiter for whole files held in memory, measured on true peaks.
// The peaks are taken from the signal interpolated to four times its rate, so
// the peaks between samples (the ones a converter or a lossy encoder brings
// out) stay under the ceiling too. The gain envelope falls before each peak
// over the look-ahead, never lower than that peak needs, and rises again
// slowly: no distortion from gain that moves within a waveform's cycle.
//
// Working on the whole file lets the caller try gains cheaply: the peaks are
// found once (prepare), and an envelope for any gain is a pass over them. The
// interpolation, the costly part, is done only for stretches of frames whose
// samples could reach the level asked about: an interpolated value is at most
// the filter's absolute sum times the largest sample under it, so elsewhere
// the answer is known without it.
class STruePeakLimiter
{
public:
    static constexpr double kLookAheadSeconds = 0.005;
    static constexpr double kReleaseSeconds = 0.080;

    // Finds the interpolated peak of the whole file, and bounds for the peak of
    // every frame (largest over the channels). planes must stay as they are
    // while envelope() is used: the peaks a gain asks about are found then.
    void prepare(const std::vector<std::vector<float>>& planes, double sampleRate);

    // The gain per frame (0 … 1) that keeps gain × signal under ceiling
    // (linear). Returns the deepest reduction, in dB (0 when none was needed).
    double envelope(double gain, double ceiling, std::vector<float>& out) const;

    // The interpolated peak over every frame, linear.
    double peak() const { return m_peak; }
    bool prepared() const { return !m_peaks.empty(); }

private:
    static constexpr size_t kStretch = 64;
    // Interpolates stretch s: m_peaks of its frames become their true peaks.
    void interpolate(size_t stretch) const;
    // m_least over frames [from, to), whose frames outside need no reduction,
    // and over the look-ahead before them.
    void leastOver(size_t from, size_t to, float limit, size_t window) const;

    const std::vector<std::vector<float>>* m_planes = nullptr;
    // A frame's largest sample until its stretch is interpolated, its true peak after.
    mutable std::vector<float> m_peaks;
    std::vector<float> m_bounds; // per stretch: no true peak in it is higher
    mutable std::vector<char> m_exact;
    std::vector<float> m_padded; // per channel, with the filter's reach of silence at both ends
    // Working space of envelope(), kept between calls.
    mutable std::vector<float> m_needed, m_fromLeft, m_fromRight, m_least;
    mutable std::vector<std::pair<size_t, size_t>> m_touched;
    double m_peak = 0.0;
    int m_lookAhead = 1;
    double m_release = 0.0;
};
