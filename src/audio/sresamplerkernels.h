#pragma once
// The resampler family's hot loops built for processors with AVX2 and FMA,
// chosen at run time. Without them (or away from x86-64) every class runs its
// own portable code, so one build runs everywhere. Both kinds have the same
// response; their outputs differ only in the last bits of float rounding. The
// two channels of a pair share every vector: one channel alone runs the same
// arithmetic in the same lanes, so it gets exactly what a pair would give it.

#include "audio/fixedrateconverter120db.h"

namespace SResamplerKernels {

// One channel's half-band section states; a stage the chain lacks is nullptr.
struct HalfBandStates
{
    float (*s10)[2] = nullptr; // 10-coefficient stage (1x to 2x)
    float (*s4)[2] = nullptr;  // 4-coefficient stage (2x to 4x)
    float (*s3)[2] = nullptr;  // 3-coefficient stage (4x to 8x)
};

using Section = FixedRateConverter120dB::Section;

struct Set
{
    // The upsampling cascade whose states are given (all three: ×8; 4- and
    // 3-coefficient: ×4; 3-coefficient alone: ×2; 10-coefficient alone: ×2),
    // behind the pre-filter when its sections are given, in one pass. The
    // 10-coefficient stage alone never has a pre-filter. One channel: b, preB, inB and outB are
    // nullptr. Returns the samples written per channel.
    int (*upsample)(const HalfBandStates& a, const HalfBandStates* b, Section* preA, Section* preB,
                    const float* inA, const float* inB, unsigned n, float* outA, float* outB);
    // The interpolator's loop: one output per read position below n, position
    // advancing by step; points below index 3 come from head (the history, then
    // the first input samples). Returns the outputs made per channel.
    int (*interpolate)(double& position, double step, const float* headA, const float* headB, const float* inA,
                       const float* inB, unsigned n, float* outA, float* outB);
    // Halving with the 10-coefficient stage: one output per pair (early, late)
    // of inputs; a sample without its partner waits in hold (held: 0 or 1) for
    // the next call. Returns the outputs made per channel.
    int (*downsample)(float (*statesA)[2], float (*statesB)[2], float* holdA, float* holdB, int& held,
                      const float* inA, const float* inB, unsigned n, float* outA, float* outB);
};

// The set for this processor, or nullptr where the portable code runs.
const Set* wide();
// Tests run both kinds; false makes wide() return nullptr until set again.
void setWideAllowed(bool allowed);

} // namespace SResamplerKernels
