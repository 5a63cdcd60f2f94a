/*
 * Declares the ×8 upsampler: the ×4 cascade of its base followed by a third ×2 half-band stage,
 * whose state is m_s3. Unlike the ×4 base, it hands out the states of all three stages.
 */
#pragma once
#include "audio/sresamplerkernels.h"
#include "audio/upsampler4x120db.h"

// ×8: the ×4 cascade, then a ×2 stage with the 3-coefficient set.
class Upsampler8x120dB : public Upsampler4x120dB
{
public:
    Upsampler8x120dB();
    void reset() override;
    int process(const float* in, unsigned n, float* out) override;
    static int processPair(Upsampler8x120dB& a, Upsampler8x120dB& b, const float* inA, const float* inB, unsigned n,
                           float* outA, float* outB);
    // Declared again because the ×4 base deletes it.
    SResamplerKernels::HalfBandStates halfBandStates() { return {m_s10, m_s4, m_s3}; }

protected:
    // Two sections by two branches, like m_s4.
    float m_s3[2][2]; // [1][1] is the pass-through slot of branch 1

private:
    template <int C>
    static int run(Upsampler8x120dB* a, Upsampler8x120dB* b, const float* inA, const float* inB, unsigned n,
                   float* outA, float* outB);
};
