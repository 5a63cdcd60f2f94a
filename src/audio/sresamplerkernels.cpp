#include "audio/sresamplerkernels.h"

#include "audio/shalfbandstage.h"

#include <atomic>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define SRK_X86 1
#include <immintrin.h>
#endif

namespace SResamplerKernels {

namespace {
std::atomic<bool> g_wideAllowed {true};
}

void setWideAllowed(bool allowed)
{
    g_wideAllowed = allowed;
}

#if SRK_X86

// Every function here is built for AVX2 and FMA and only ever called when the
// processor has both.
#define SRK_WIDE __attribute__((target("avx2,fma"), always_inline)) inline
#define SRK_WIDE_ENTRY __attribute__((target("avx2,fma")))
#define SRK_WIDE_LAMBDA __attribute__((target("avx2,fma"), always_inline))

namespace {

// A half-band stage's sections, both branches of both channels per vector:
// [A branch 0, A branch 1, B branch 0, B branch 1].
template <int NS, bool PassBranch1Last>
struct Stage
{
    __m128 a[NS];
    __m128 s[NS];
    float (*stateA)[2];
    float (*stateB)[2];
    float scratch[NS][2] = {};

    SRK_WIDE void load(const float (&coef)[NS][2], float (*stA)[2], float (*stB)[2])
    {
        stateA = stA;
        stateB = stB ? stB : scratch;
        for (int k = 0; k < NS; ++k) {
            a[k] = _mm_setr_ps(coef[k][0], coef[k][1], coef[k][0], coef[k][1]);
            s[k] = _mm_setr_ps(stateA[k][0], stateA[k][1], stateB[k][0], stateB[k][1]);
        }
    }

    SRK_WIDE void store() const
    {
        for (int k = 0; k < NS; ++k) {
            _mm_storel_pi(reinterpret_cast<__m64*>(stateA[k]), s[k]);
            _mm_storeh_pi(reinterpret_cast<__m64*>(stateB[k]), s[k]);
        }
    }

    // w = x - a*s; y = a*w + s; s = w, each as one fused operation.
    SRK_WIDE __m128 run(__m128 x)
    {
        __m128 beforeLast = x;
        for (int k = 0; k < NS; ++k) {
            if (PassBranch1Last && k == NS - 1)
                beforeLast = x;
            const __m128 w = _mm_fnmadd_ps(a[k], s[k], x);
            x = _mm_fmadd_ps(a[k], w, s[k]);
            s[k] = w;
        }
        if (PassBranch1Last)
            x = _mm_blend_ps(x, beforeLast, 0b1010);
        return x;
    }
};

SRK_WIDE __m128 dupEven(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
}

SRK_WIDE __m128 dupOdd(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
}

// Stores [branch 0, branch 1] of each channel as two consecutive samples.
SRK_WIDE void storePair(__m128 y, float* outA, float* outB, unsigned at)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(outA + at), y);
    if (outB)
        _mm_storeh_pi(reinterpret_cast<__m64*>(outB + at), y);
}

// The 14th-order elliptic pre-filter of both channels, with each section's
// numerator scaled to a leading 1 and the gain applied once at the end. A
// section's output is written as y = x + e1 w1 + e2 w2 (e = a + b / b0) beside
// its state recursion w = x + a1 w1 + a2 w2, rather than from w, so a sample
// passes a section in two fused operations instead of four. The anti-denormal
// offset enters once, at the input; every section passes it on.
//
// The sections run as a wavefront: vector j holds sections j (low half) and
// j + 4 (high half) of both channels, the eighth a pass-through, and at step t
// section k works on sample t - k, taking what section k - 1 made at step t - 1.
// The vectors of a step are independent of each other, and a vector's input is
// the previous output of the one before it, so no shuffling is needed. Steps
// whose sample lies outside the call (the first and last kDepth) leave the
// states of those sections unchanged: every sample gets the same arithmetic
// however the stream is split, and nothing is delayed across calls.
struct PreFilter
{
    static constexpr int kSections = FixedRateConverter120dB::kSections;
    static constexpr int kVectors = (kSections + 1) / 2;
    static constexpr unsigned kDepth = kSections - 1;
    // Per vector: a1, a2, e1, e2 for [section j A, B, section j + 4 A, B].
    __m256d coef[kVectors][4];
    __m256d w1[kVectors], w2[kVectors];
    __m128d gain, offset;
    Section* sectionsA;
    Section* sectionsB;
    Section scratch[kSections] = {};

    static constexpr int section(int j, int half) { return j + half * kVectors; }

    SRK_WIDE void load(Section* secA, Section* secB)
    {
        sectionsA = secA;
        sectionsB = secB ? secB : scratch;
        double g = 1.0;
        double c[2 * kVectors][4] = {}; // the last: a pass-through (all zero)
        for (int k = 0; k < kSections; ++k) {
            const Section& s = secA[k];
            const double b0 = s.b0;
            g *= b0;
            c[k][0] = s.a1;
            c[k][1] = s.a2;
            c[k][2] = double(s.a1) + double(s.b1) / b0;
            c[k][3] = double(s.a2) + double(s.b2) / b0;
        }
        auto state = [](const Section* sec, int k, double Section::*w) { return k < kSections ? sec[k].*w : 0.0; };
        for (int j = 0; j < kVectors; ++j) {
            const int lo = section(j, 0), hi = section(j, 1);
            for (int m = 0; m < 4; ++m)
                coef[j][m] = _mm256_setr_pd(c[lo][m], c[lo][m], c[hi][m], c[hi][m]);
            w1[j] = _mm256_setr_pd(state(sectionsA, lo, &Section::w1), state(sectionsB, lo, &Section::w1),
                                   state(sectionsA, hi, &Section::w1), state(sectionsB, hi, &Section::w1));
            w2[j] = _mm256_setr_pd(state(sectionsA, lo, &Section::w2), state(sectionsB, lo, &Section::w2),
                                   state(sectionsA, hi, &Section::w2), state(sectionsB, hi, &Section::w2));
        }
        gain = _mm_set1_pd(g);
        offset = _mm_set1_pd(double(SHalfBand::kAntiDenormal));
    }

    SRK_WIDE void store() const
    {
        alignas(32) double v1[4], v2[4];
        for (int j = 0; j < kVectors; ++j) {
            _mm256_store_pd(v1, w1[j]);
            _mm256_store_pd(v2, w2[j]);
            for (int h = 0; h < 2; ++h) {
                const int k = section(j, h);
                if (k >= kSections)
                    continue;
                sectionsA[k].w1 = v1[2 * h], sectionsB[k].w1 = v1[2 * h + 1];
                sectionsA[k].w2 = v2[2 * h], sectionsB[k].w2 = v2[2 * h + 1];
            }
        }
    }

    SRK_WIDE __m128d input(const float* inA, const float* inB, unsigned i) const
    {
        return _mm_add_pd(_mm_setr_pd(inA[i], inB ? inB[i] : 0.0f), offset);
    }

    // [A, B] to [A, A, B, B] floats, ready for both branches of a stage.
    SRK_WIDE __m128 output(__m128d y) const
    {
        const __m128 f = _mm_cvtpd_ps(_mm_mul_pd(y, gain));
        return _mm_unpacklo_ps(f, f);
    }

    // What the last section made at the step before.
    static constexpr int kLastVector = (kSections - 1) % kVectors;
    static constexpr int kLastHalf = (kSections - 1) / kVectors;
    SRK_WIDE static __m128d last(const __m256d* y)
    {
        return kLastHalf ? _mm256_extractf128_pd(y[kLastVector], 1) : _mm256_castpd256_pd128(y[kLastVector]);
    }

    // One step: x is the new sample's input, y what every section made at the
    // step before (updated here). With Masked, sections whose sample lies
    // outside [0, n) leave their states alone.
    template <bool Masked>
    SRK_WIDE void step(__m128d x, __m256d* y, __m256d* s1, __m256d* s2, unsigned t, unsigned n) const
    {
        __m256d in[kVectors];
        in[0] = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), _mm256_castpd256_pd128(y[kVectors - 1]), 1);
        for (int j = 1; j < kVectors; ++j)
            in[j] = y[j - 1];
        for (int j = 0; j < kVectors; ++j) {
            const __m256d* c = coef[j];
            const __m256d w = _mm256_fmadd_pd(c[0], s1[j], _mm256_fmadd_pd(c[1], s2[j], in[j]));
            y[j] = _mm256_fmadd_pd(c[2], s1[j], _mm256_fmadd_pd(c[3], s2[j], in[j]));
            if (Masked) {
                auto valid = [&](int k) -> long long {
                    const long long d = static_cast<long long>(t) - k;
                    return d >= 0 && d < static_cast<long long>(n) ? -1 : 0;
                };
                const long long lo = valid(section(j, 0)), hi = valid(section(j, 1));
                const __m256d m = _mm256_castsi256_pd(_mm256_setr_epi64x(lo, lo, hi, hi));
                s2[j] = _mm256_blendv_pd(s2[j], s1[j], m);
                s1[j] = _mm256_blendv_pd(s1[j], w, m);
            } else {
                s2[j] = s1[j];
                s1[j] = w;
            }
        }
    }

    // Filters n samples into out.
    SRK_WIDE void run(unsigned n, const float* inA, const float* inB, __m128* out)
    {
        // Locals, which the stores to out cannot alias: the states stay in registers.
        __m256d s1[kVectors], s2[kVectors], y[kVectors];
        for (int j = 0; j < kVectors; ++j) {
            s1[j] = w1[j];
            s2[j] = w2[j];
            y[j] = _mm256_setzero_pd();
        }
        const __m128d none = _mm_setzero_pd();
        const unsigned head = n < kDepth ? n : kDepth;
        unsigned t = 0;
        for (; t < head; ++t)
            step<true>(input(inA, inB, t), y, s1, s2, t, n);
        for (; t < n; ++t) {
            step<false>(input(inA, inB, t), y, s1, s2, t, n);
            out[t - kDepth] = output(last(y));
        }
        for (; t < n + kDepth; ++t) {
            step<true>(none, y, s1, s2, t, n);
            if (t >= kDepth)
                out[t - kDepth] = output(last(y));
        }
        for (int j = 0; j < kVectors; ++j) {
            w1[j] = s1[j];
            w2[j] = s2[j];
        }
    }
};

// The stages of one channel pair over n input samples; x(i) gives the input
// of sample i as [A, A, B, B]. The stages are skewed: while the first takes
// sample i, the second works on sample i - 1 and the third on sample i - 2, so
// that the stages of one step do not wait for each other. Each sample still
// passes every stage in order with the same operations.
template <bool S10, bool S4, typename Input>
SRK_WIDE void runStages(Stage<5, false>& stage10, Stage<2, false>& stage4, Stage<2, true>& stage3, unsigned n,
                        Input input, float* outA, float* outB)
{
    if (n == 0)
        return;
    // Copies that the stores to out cannot alias: the states stay in registers.
    Stage<5, false> st10 = stage10;
    Stage<2, false> st4 = stage4;
    Stage<2, true> st3 = stage3;
    const __m128 offset = _mm_set1_ps(SHalfBand::kAntiDenormal);
    auto x = [&](unsigned i) SRK_WIDE_LAMBDA { return _mm_add_ps(input(i), offset); };
    if (S10) {
        // Stage 3 on the two pairs that stage 4 made from sample i.
        auto last = [&](__m128 t01, __m128 t23, unsigned i) SRK_WIDE_LAMBDA {
            storePair(st3.run(dupEven(t01)), outA, outB, 8 * i);
            storePair(st3.run(dupOdd(t01)), outA, outB, 8 * i + 2);
            storePair(st3.run(dupEven(t23)), outA, outB, 8 * i + 4);
            storePair(st3.run(dupOdd(t23)), outA, outB, 8 * i + 6);
        };
        __m128 u = st10.run(x(0));
        __m128 t01 = st4.run(dupEven(u));
        __m128 t23 = st4.run(dupOdd(u));
        if (n > 1)
            u = st10.run(x(1));
        for (unsigned i = 2; i < n; ++i) {
            last(t01, t23, i - 2);
            t01 = st4.run(dupEven(u));
            t23 = st4.run(dupOdd(u));
            u = st10.run(x(i));
        }
        last(t01, t23, n < 2 ? 0 : n - 2);
        if (n > 1) {
            t01 = st4.run(dupEven(u));
            t23 = st4.run(dupOdd(u));
            last(t01, t23, n - 1);
        }
    } else if (S4) {
        auto last = [&](__m128 t, unsigned i) SRK_WIDE_LAMBDA {
            storePair(st3.run(dupEven(t)), outA, outB, 4 * i);
            storePair(st3.run(dupOdd(t)), outA, outB, 4 * i + 2);
        };
        __m128 t = st4.run(x(0));
        for (unsigned i = 1; i < n; ++i) {
            last(t, i - 1);
            t = st4.run(x(i));
        }
        last(t, n - 1);
    } else {
        for (unsigned i = 0; i < n; ++i)
            storePair(st3.run(x(i)), outA, outB, 2 * i);
    }
    for (int k = 0; k < 5; ++k)
        stage10.s[k] = st10.s[k];
    for (int k = 0; k < 2; ++k) {
        stage4.s[k] = st4.s[k];
        stage3.s[k] = st3.s[k];
    }
}

template <bool Pre, bool S10, bool S4>
SRK_WIDE int upsampleKind(const HalfBandStates& a, const HalfBandStates* b, Section* preA, Section* preB,
                          const float* inA, const float* inB, unsigned n, float* outA, float* outB)
{
    Stage<5, false> st10;
    Stage<2, false> st4;
    Stage<2, true> st3;
    PreFilter pre;
    if (S10)
        st10.load(SHalfBand::kSet10, a.s10, b ? b->s10 : nullptr);
    if (S4)
        st4.load(SHalfBand::kSet4, a.s4, b ? b->s4 : nullptr);
    st3.load(SHalfBand::kSet3, a.s3, b ? b->s3 : nullptr);
    constexpr unsigned factor = S10 ? 8 : (S4 ? 4 : 2);
    float* const oB = inB ? outB : nullptr;
    if (Pre) {
        // The pre-filter and the stages are long chains of dependent operations;
        // in separate loops over a short stretch each keeps the processor busy.
        pre.load(preA, preB);
        constexpr unsigned kStretch = 1024;
        __m128 filtered[kStretch];
        for (unsigned done = 0; done < n; done += kStretch) {
            const unsigned m = n - done < kStretch ? n - done : kStretch;
            pre.run(m, inA + done, inB ? inB + done : nullptr, filtered);
            runStages<S10, S4>(
                st10, st4, st3, m, [&](unsigned i) { return filtered[i]; }, outA + factor * done,
                oB ? oB + factor * done : nullptr);
        }
        pre.store();
    } else {
        runStages<S10, S4>(
            st10, st4, st3, n,
            [&](unsigned i) {
                const float xB = inB ? inB[i] : 0.0f;
                return _mm_setr_ps(inA[i], inA[i], xB, xB);
            },
            outA, oB);
    }
    if (S10)
        st10.store();
    if (S4)
        st4.store();
    st3.store();
    return int(factor * n);
}

// ×2 with the 10-coefficient stage alone.
SRK_WIDE int upsampleTwice(const HalfBandStates& a, const HalfBandStates* b, const float* inA, const float* inB,
                           unsigned n, float* outA, float* outB)
{
    Stage<5, false> stage10;
    stage10.load(SHalfBand::kSet10, a.s10, b ? b->s10 : nullptr);
    // A copy that the stores to out cannot alias: the states stay in registers.
    Stage<5, false> st10 = stage10;
    const __m128 offset = _mm_set1_ps(SHalfBand::kAntiDenormal);
    float* const oB = inB ? outB : nullptr;
    for (unsigned i = 0; i < n; ++i) {
        const float xB = inB ? inB[i] : 0.0f;
        storePair(st10.run(_mm_add_ps(_mm_setr_ps(inA[i], inA[i], xB, xB), offset)), outA, oB, 2 * i);
    }
    for (int k = 0; k < 5; ++k)
        stage10.s[k] = st10.s[k];
    stage10.store();
    return int(2 * n);
}

SRK_WIDE_ENTRY int upsample(const HalfBandStates& a, const HalfBandStates* b, Section* preA, Section* preB,
                            const float* inA, const float* inB, unsigned n, float* outA, float* outB)
{
    if (a.s10 && !a.s3)
        return upsampleTwice(a, b, inA, inB, n, outA, outB);
    const bool pre = preA != nullptr;
    if (a.s10)
        return pre ? upsampleKind<true, true, true>(a, b, preA, preB, inA, inB, n, outA, outB)
                   : upsampleKind<false, true, true>(a, b, preA, preB, inA, inB, n, outA, outB);
    if (a.s4)
        return pre ? upsampleKind<true, false, true>(a, b, preA, preB, inA, inB, n, outA, outB)
                   : upsampleKind<false, false, true>(a, b, preA, preB, inA, inB, n, outA, outB);
    return pre ? upsampleKind<true, false, false>(a, b, preA, preB, inA, inB, n, outA, outB)
               : upsampleKind<false, false, false>(a, b, preA, preB, inA, inB, n, outA, outB);
}

// The 4-point interpolator as four weights on the points (y-1, y0, y1, y2), each
// a polynomial in the offset f: w(f) = P0 + P1 f + P2 f^2 + P3 f^3 + P4 f^4. The
// same polynomial as the even/odd form of the portable code.
constexpr float k00 = 0.467715323f, k01 = 0.0322846696f;
constexpr float k10 = 0.554486573f, k11 = 0.148511812f;
constexpr float k20 = 0.250587642f, k21 = 0.250587285f;
constexpr float k30 = 0.163994148f, k31 = 0.492090195f;
constexpr float k40 = 0.00255074538f, k41 = 0.00255226903f;

struct Weights
{
    __m256 p[5];

    SRK_WIDE Weights()
    {
        p[0] = _mm256_setr_ps(k01, k00, k00, k01, k01, k00, k00, k01);
        p[1] = _mm256_setr_ps(-k11, -k10, k10, k11, -k11, -k10, k10, k11);
        p[2] = _mm256_setr_ps(k20, -k21, -k21, k20, k20, -k21, -k21, k20);
        p[3] = _mm256_setr_ps(-k30, k31, -k31, k30, -k30, k31, -k31, k30);
        p[4] = _mm256_setr_ps(-k41, k40, k40, -k41, -k41, k40, k40, -k41);
    }

    // The weights of two outputs: offset f0 in the low half, f1 in the high half.
    SRK_WIDE __m256 at(float f0, float f1) const { return at(_mm256_setr_m128(_mm_set1_ps(f0), _mm_set1_ps(f1))); }

    // The same from [f0 x4, f1 x4].
    SRK_WIDE __m256 at(__m256 f) const
    {
        __m256 w = _mm256_fmadd_ps(p[4], f, p[3]);
        w = _mm256_fmadd_ps(w, f, p[2]);
        w = _mm256_fmadd_ps(w, f, p[1]);
        return _mm256_fmadd_ps(w, f, p[0]);
    }
};

SRK_WIDE __m256 points(const float* p0, const float* p1)
{
    return _mm256_setr_m128(_mm_loadu_ps(p0), _mm_loadu_ps(p1));
}

// Four outputs per channel from their weights ([output 0 | output 1] and
// [output 2 | output 3]) and points ([channel A output 0 | A output 1], ...).
// Each output's sum is ((w0 y-1 + w1 y0) + (w2 y1 + w3 y2)) in its own lanes, so
// it does not depend on the outputs it is computed with.
SRK_WIDE void fourOutputs(__m256 w01, __m256 w23, __m256 a01, __m256 a23, __m256 b01, __m256 b23, __m128& outA,
                          __m128& outB)
{
    const __m256 ha = _mm256_hadd_ps(_mm256_mul_ps(w01, a01), _mm256_mul_ps(w23, a23));
    const __m256 hb = _mm256_hadd_ps(_mm256_mul_ps(w01, b01), _mm256_mul_ps(w23, b23));
    const __m256 h = _mm256_hadd_ps(ha, hb); // [A0, A2, B0, B2 | A1, A3, B1, B3]
    const __m256 y = _mm256_permutevar8x32_ps(h, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    outA = _mm256_castps256_ps128(y);
    outB = _mm256_extractf128_ps(y, 1);
}

SRK_WIDE_ENTRY int interpolate(double& position, double step, const float* headA, const float* headB,
                               const float* inA, const float* inB, unsigned n, float* outA, float* outB)
{
    const Weights weights;
    const bool two = inB != nullptr;
    if (!two) {
        headB = headA;
        inB = inA;
    }
    const double end = n;
    double pos = position;
    int count = 0;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m256i lanes01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i lanes23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    while (pos < end) {
        // Whole groups of four whose points all lie in the input: the offsets of
        // a group in one vector, the same values as below.
        for (;;) {
            const double p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
            if (!(pos >= 3.0 && p3 < end))
                break;
            const __m256d p = _mm256_setr_pd(pos, p1, p2, p3);
            const __m256d whole = _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256 f = _mm256_castps128_ps256(_mm_sub_ps(_mm256_cvtpd_ps(_mm256_sub_pd(p, whole)), half));
            // Through memory: four loads cost less than extracting the lanes.
            alignas(16) unsigned index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_sub_epi32(_mm256_cvttpd_epi32(p), _mm_set1_epi32(3)));
            const unsigned i0 = index[0], i1 = index[1], i2 = index[2], i3 = index[3];
            const __m256 w01 = weights.at(_mm256_permutevar8x32_ps(f, lanes01));
            const __m256 w23 = weights.at(_mm256_permutevar8x32_ps(f, lanes23));
            __m128 a, b;
            fourOutputs(w01, w23, points(inA + i0, inA + i1), points(inA + i2, inA + i3), points(inB + i0, inB + i1),
                        points(inB + i2, inB + i3), a, b);
            _mm_storeu_ps(outA + count, a);
            if (two)
                _mm_storeu_ps(outB + count, b);
            count += 4;
            pos = p3 + step;
        }
        if (!(pos < end))
            break;
        const float* pa[4];
        const float* pb[4];
        float f[4];
        int k = 0;
        for (; k < 4 && pos < end; ++k) {
            const unsigned i = static_cast<unsigned>(pos);
            f[k] = static_cast<float>(pos - i) - 0.5f;
            pa[k] = i < 3 ? headA + i : inA + (i - 3);
            pb[k] = i < 3 ? headB + i : inB + (i - 3);
            pos += step;
        }
        for (int j = k; j < 4; ++j) { // a short group repeats its last output
            pa[j] = pa[k - 1];
            pb[j] = pb[k - 1];
            f[j] = f[k - 1];
        }
        __m128 a, b;
        fourOutputs(weights.at(f[0], f[1]), weights.at(f[2], f[3]), points(pa[0], pa[1]), points(pa[2], pa[3]),
                    points(pb[0], pb[1]), points(pb[2], pb[3]), a, b);
        if (k == 4) {
            _mm_storeu_ps(outA + count, a);
            if (two)
                _mm_storeu_ps(outB + count, b);
        } else {
            alignas(16) float ta[4], tb[4];
            _mm_store_ps(ta, a);
            _mm_store_ps(tb, b);
            for (int j = 0; j < k; ++j) {
                outA[count + j] = ta[j];
                if (two)
                    outB[count + j] = tb[j];
            }
        }
        count += k;
    }
    position = pos;
    return count;
}

SRK_WIDE_ENTRY int downsample(float (*statesA)[2], float (*statesB)[2], float* holdA, float* holdB, int& held,
                              const float* inA, const float* inB, unsigned n, float* outA, float* outB)
{
    const bool two = inB != nullptr;
    if (static_cast<unsigned long long>(held) + n < 2) {
        if (n == 1) {
            holdA[held] = inA[0];
            if (two)
                holdB[held] = inB[0];
            held += 1;
        }
        return 0;
    }
    Stage<5, false> stage10;
    stage10.load(SHalfBand::kSet10, statesA, two ? statesB : nullptr);
    // A copy that the stores to out cannot alias: the states stay in registers.
    Stage<5, false> st10 = stage10;
    const __m128 offset = _mm_set1_ps(SHalfBand::kAntiDenormal);
    const __m128 half = _mm_set1_ps(0.5f);
    // Branch 0 takes the late sample, branch 1 the early one; the output is
    // half the sum of the branches.
    auto pair = [&](const float* xA, const float* xB) SRK_WIDE_LAMBDA {
        const __m128 y = st10.run(_mm_add_ps(_mm_setr_ps(xA[1], xA[0], xB[1], xB[0]), offset));
        return _mm_mul_ps(_mm_add_ps(y, _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 3, 0, 1))), half);
    };
    auto put = [&](__m128 y, int at) SRK_WIDE_LAMBDA {
        outA[at] = _mm_cvtss_f32(y);
        if (two)
            outB[at] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
    };
    int count = 0;
    unsigned pos = 0;
    if (held == 1) {
        holdA[1] = inA[0];
        if (two)
            holdB[1] = inB[0];
        put(pair(holdA, two ? holdB : holdA), count++);
        pos = 1;
    }
    const float* const xB = two ? inB : inA;
    // Four outputs at a time from four loads per channel, and stored as four:
    // fewer, wider memory operations than one sample at a time.
    for (; n - pos >= 8; pos += 8, count += 4) {
        __m128 y[4];
        for (int k = 0; k < 4; k += 2) {
            const __m128 a = _mm_loadu_ps(inA + pos + 2 * k), b = _mm_loadu_ps(xB + pos + 2 * k);
            for (int h = 0; h < 2; ++h) {
                // [A late, A early, B late, B early] of pair k + h
                const __m128 x = h ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 3, 2, 3))
                                   : _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 1, 0, 1));
                const __m128 u = st10.run(_mm_add_ps(x, offset));
                y[k + h] = _mm_mul_ps(_mm_add_ps(u, _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 3, 0, 1))), half);
            }
        }
        const __m128 y01 = _mm_shuffle_ps(y[0], y[1], _MM_SHUFFLE(2, 0, 2, 0)); // A0 B0 A1 B1
        const __m128 y23 = _mm_shuffle_ps(y[2], y[3], _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storeu_ps(outA + count, _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0)));
        if (two)
            _mm_storeu_ps(outB + count, _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; n - pos >= 2; pos += 2)
        put(pair(inA + pos, xB + pos), count++);
    held = 0;
    if (pos < n) {
        holdA[0] = inA[pos];
        if (two)
            holdB[0] = inB[pos];
        held = 1;
    }
    for (int k = 0; k < 5; ++k)
        stage10.s[k] = st10.s[k];
    stage10.store();
    return count;
}

bool processorHasWide()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const Set kWide {&upsample, &interpolate, &downsample};

} // namespace

const Set* wide()
{
    static const bool supported = processorHasWide();
    return supported && g_wideAllowed.load(std::memory_order_relaxed) ? &kWide : nullptr;
}

#else

const Set* wide()
{
    return nullptr;
}

#endif

} // namespace SResamplerKernels
