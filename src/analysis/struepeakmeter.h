#pragma once

#include <array>
#include <vector>

// Sample and true peak of a planar stream (ITU-R BS.1770 Annex 2: the peak of
// the signal interpolated to four times its rate). The interpolation, the one
// costly part, runs only over stretches whose samples could hold a peak above
// the one already found: an interpolated value is at most the filter's
// absolute sum times the largest sample under it, so a quieter stretch is
// passed over with the result unchanged.
class STruePeakMeter
{
public:
    static constexpr int kPhases = 4;
    static constexpr int kTaps = 12; // per phase

    explicit STruePeakMeter(int channels);

    void feed(const float* const* planes, int frames);
    // Linear (1.0 is full scale); the true peak is never below the sample peak.
    double samplePeak() const { return m_samplePeak; }
    double truePeak() const;

private:
    // Passed over or interpolated as a whole.
    static constexpr int kStretch = 64;

    void interpolate(const float* samples, int count);

    std::array<std::array<float, kTaps>, kPhases> m_filter {};
    float m_gain = 1.0f; // largest absolute sum of a phase's taps
    int m_channels = 0;
    // Per channel: the last kTaps - 1 samples, then the block being measured.
    std::vector<std::vector<float>> m_history;
    std::vector<float> m_work;
    float m_samplePeak = 0.0f;
    float m_truePeak = 0.0f;
};
