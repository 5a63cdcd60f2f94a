#pragma once

#include <QtGlobal>

#include <atomic>
#include <vector>

// Changes a loop's length with its pitch kept, for whole files held in memory:
// the time-stretching library's offline mode (which studies the whole file
// before it stretches, so the stretch is spread evenly over it) with its finer
// engine, the one made for quality rather than speed.
class STimeStretcher
{
public:
    // Beyond half or twice the length the stretch audibly smears drum hits and
    // thins sustained notes: a loop is better recorded again at the new tempo.
    static constexpr double kMinRatio = 0.5;
    static constexpr double kMaxRatio = 2.0;
    // A loop this close to the tempo asked for is left as it is.
    static constexpr double kSameTempoBpm = 0.1;

    // The length, in frames, a loop of frames at fromBpm has at toBpm when it
    // holds a whole number of beats (beats = round(length × fromBpm / 60)); 0
    // when a tempo is not usable. beats receives the count.
    static qint64 fittedFrames(qint64 frames, double sampleRate, double fromBpm, double toBpm, int* beats = nullptr);
    // Whether stretching frames to targetFrames stays within the ratios above.
    static bool ratioAllowed(qint64 frames, qint64 targetFrames);

    enum E_RESULT
    {
        E_DONE = 0,
        E_RATIO,     // outside kMinRatio … kMaxRatio
        E_FAILED,    // the engine could not be set up
        E_CANCELLED,
    };
    // Stretches planes to exactly targetFrames long. cancel (optional) is polled between blocks.
    static E_RESULT stretch(std::vector<std::vector<float>>& planes, double sampleRate, qint64 targetFrames,
                            const std::atomic<bool>* cancel = nullptr);
};
