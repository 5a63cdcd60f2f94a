#pragma once

#include <memory>
#include <vector>

// A loop's tempo from its audio and its length. Fed the loop's mono mix block
// by block; keeps an onset curve (a few floats per 6 ms, for at most
// kMaxSeconds of audio) and nothing of the audio itself.
//
// A loop is a whole number of beats long, so the estimate from the onsets is
// compared with beats x 60 / length for 4, 8, 12, 16 ... beats and takes the
// candidate when the onsets support it: a well-cut loop comes out at the tempo
// it was played at, not at what a few milliseconds of onset jitter suggest.
// The beat is taken where the low drums (kick and snare bodies) pulse, which
// keeps an 8th-note hi-hat from doubling the tempo.
class STempoEstimator
{
public:
    static constexpr double kMinBpm = 55.0;
    static constexpr double kMaxBpm = 200.0;
    static constexpr double kMaxSeconds = 120.0;

    struct stResult
    {
        double bpm = 0.0;        // 0 when there is no pulse to speak of
        double confidence = 0.0; // 0..1: share of the onsets that fall on the beat grid
        int beats = 0;           // beats in the loop when its length decided the tempo, else 0
        // The onset curve at kRhythmRate values a second, 0..255, for at most
        // kRhythmSeconds: the rhythm part of the loop's fingerprint.
        std::vector<unsigned char> rhythm;
    };
    static constexpr double kRhythmRate = 50.0;
    static constexpr double kRhythmSeconds = 60.0;

    explicit STempoEstimator(double sampleRate);
    ~STempoEstimator();
    STempoEstimator(const STempoEstimator&) = delete;
    STempoEstimator& operator=(const STempoEstimator&) = delete;

    void feed(const float* mono, int frames);
    stResult finish(double lengthSeconds);

    // The tempo a loop of lengthSeconds has when the onsets suggest estimateBpm
    // with relative uncertainty tolerance: the nearest beats x 60 / length within
    // it, or estimateBpm. beats receives the count taken (0 for none).
    static double snapToLength(double estimateBpm, double lengthSeconds, double tolerance, int* beats = nullptr);

private:
    struct stPrivate;
    std::unique_ptr<stPrivate> d;
};
