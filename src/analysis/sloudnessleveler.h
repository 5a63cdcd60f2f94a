#pragma once

#include <vector>

// Brings a whole file, held in memory, to one integrated loudness under a true
// peak ceiling. A gain alone where it keeps the peaks under the ceiling; where
// it would not (a quiet drum loop raised far), the true-peak limiter takes the
// peaks down and the gain is found again with the limiter in place, until the
// loudness is on target: the limited peaks cost loudness, which more gain
// gives back.
class SLoudnessLeveler
{
public:
    static constexpr double kDefaultTargetLufs = -16.0;
    static constexpr double kDefaultCeilingDbtp = -1.0;
    // What "on target" means for the result, as an independent meter reads it.
    static constexpr double kToleranceLu = 0.2;
    // More limiting than this changes the sound of a loop: the user is warned.
    static constexpr double kWarnLimitingDb = 6.0;

    struct stResult
    {
        bool silent = false;      // nothing to level: left as it was
        bool targetMet = false;   // loudness within the tolerance and peaks under the ceiling
        double lufsBefore = 0.0;
        double lufsAfter = 0.0;
        double truePeakAfterDb = 0.0;
        double gainDb = 0.0;      // the gain before the limiter
        double limitingDb = 0.0;  // the deepest reduction of the limiter (0 when unused)
        bool measured = false;    // the loudness before was measured here, not handed in
    };

    // What an earlier measurement of exactly these samples found (the
    // library's analysis of an unchanged file).
    struct stKnown
    {
        double lufs = 0.0;
        double truePeakDb = 0.0;
    };

    // With known figures, a gain that keeps the true peak under the ceiling
    // is applied without measuring: a gain moves the loudness by exactly
    // itself. Otherwise (or without them) the planes are measured.
    static stResult level(std::vector<std::vector<float>>& planes, double sampleRate, double targetLufs,
                          double ceilingDbtp, const stKnown* known = nullptr);

    // Integrated loudness of planes (LUFS; -inf for silence), exact (not from a histogram).
    static double integratedLoudness(const std::vector<std::vector<float>>& planes, double sampleRate);
};
