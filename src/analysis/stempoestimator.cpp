#include "analysis/stempoestimator.h"

#include "analysis/slisteninglibraries.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

namespace {

// The onset curve is taken at about 11 kHz: drums' attacks are all there, and
// the transform costs a quarter of what it would at 44.1 kHz.
constexpr double kAnalysisRate = 11025.0;
constexpr unsigned kWindow = 512;
constexpr unsigned kHop = 64;
// Below this the bins hold the kick's and the snare's bodies, not the cymbals.
constexpr double kLowBandHz = 300.0;
// A kick's weight lies below kSubHz; a snare's body above it, up to kBodyHz.
constexpr double kSubHz = 150.0;
constexpr double kBodyHz = 600.0;

// log(1 + 100 m), to a few parts in a million: the exponent of the float,
// and the series of atanh for the mantissa, without a call per bin.
inline float compressed(float magnitude)
{
    const float x = 1.0f + 100.0f * magnitude;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const float exponent = float(int((bits >> 23) & 0xffu) - 127);
    const float mantissa = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u); // 1 .. 2
    // Centred on sqrt(2), so that s stays within +-0.172.
    const bool high = mantissa > 1.41421356f;
    const float m = high ? mantissa * 0.5f : mantissa;
    const float e = high ? exponent + 1.0f : exponent;
    const float sq = (m - 1.0f) / (m + 1.0f);
    const float s2 = sq * sq;
    const float series = 2.0f * sq * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f))));
    return e * 0.693147181f + series;
}

// The rise of the compressed spectrum summed over bins [from, to), the
// levels kept in last: compressed() four bins at a time, the same operations
// in the same order, so every level is the one compressed() gives.
float risingFlux(const float* norm, float* last, unsigned from, unsigned to)
{
    float flux = 0.0f;
    unsigned b = from;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), hundred = _mm_set1_ps(100.0f), half = _mm_set1_ps(0.5f);
    const __m128 root2 = _mm_set1_ps(1.41421356f), ln2 = _mm_set1_ps(0.693147181f), two = _mm_set1_ps(2.0f);
    const __m128 third = _mm_set1_ps(1.0f / 3.0f), fifth = _mm_set1_ps(1.0f / 5.0f), seventh = _mm_set1_ps(1.0f / 7.0f);
    const __m128i mantissaBits = _mm_set1_epi32(0x7fffff), oneBits = _mm_set1_epi32(0x3f800000);
    const __m128i byte = _mm_set1_epi32(0xff), bias = _mm_set1_epi32(127);
    __m128 sum = _mm_setzero_ps();
    for (; b + 4 <= to; b += 4) {
        const __m128 x = _mm_add_ps(one, _mm_mul_ps(hundred, _mm_loadu_ps(norm + b)));
        const __m128i bits = _mm_castps_si128(x);
        const __m128 exponent = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), byte), bias));
        const __m128 mantissa = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissaBits), oneBits));
        const __m128 high = _mm_cmpgt_ps(mantissa, root2);
        const __m128 m = _mm_or_ps(_mm_and_ps(high, _mm_mul_ps(mantissa, half)), _mm_andnot_ps(high, mantissa));
        const __m128 e = _mm_or_ps(_mm_and_ps(high, _mm_add_ps(exponent, one)), _mm_andnot_ps(high, exponent));
        const __m128 sq = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
        const __m128 s2 = _mm_mul_ps(sq, sq);
        const __m128 poly = _mm_add_ps(one, _mm_mul_ps(s2, _mm_add_ps(third, _mm_mul_ps(s2, _mm_add_ps(fifth, _mm_mul_ps(s2, seventh))))));
        const __m128 series = _mm_mul_ps(_mm_mul_ps(two, sq), poly);
        const __m128 level = _mm_add_ps(_mm_mul_ps(e, ln2), series);
        sum = _mm_add_ps(sum, _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(level, _mm_loadu_ps(last + b))));
        _mm_storeu_ps(last + b, level);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sum);
    flux = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; b < to; ++b) {
        const float level = compressed(norm[b]);
        flux += std::max(0.0f, level - last[b]);
        last[b] = level;
    }
    return flux;
}

// The nearest whole number (ties to even), without a library call: adding
// and taking away 1.5 x 2^52 leaves x rounded to the float grid of integers.
inline double nearest(double x)
{
    constexpr double shift = 6755399441055744.0;
    return (x + shift) - shift;
}

struct Peak
{
    double time; // seconds
    double strength;
};

// The curve minus its moving average over about a tenth of a second, clipped
// at zero: what stands out from its surroundings.
std::vector<float> emphasise(const std::vector<float>& curve, double frameRate)
{
    const int half = std::max(1, int(std::lround(0.05 * frameRate)));
    const int n = int(curve.size());
    std::vector<double> prefix(size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[size_t(i) + 1] = prefix[size_t(i)] + curve[size_t(i)];
    std::vector<float> out(size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - half), to = std::min(n, i + half + 1);
        const double mean = (prefix[size_t(to)] - prefix[size_t(from)]) / (to - from);
        out[size_t(i)] = float(std::max(0.0, curve[size_t(i)] - mean));
    }
    return out;
}

std::vector<Peak> peaksOf(const std::vector<float>& curve, double frameRate)
{
    std::vector<Peak> peaks;
    const int n = int(curve.size());
    if (n < 3)
        return peaks;
    const float top = *std::max_element(curve.begin(), curve.end());
    const float floor = top * 0.05f;
    const int guard = std::max(1, int(std::lround(0.03 * frameRate)));
    for (int i = 1; i + 1 < n; ++i) {
        const float v = curve[size_t(i)];
        if (v <= floor || v < curve[size_t(i - 1)] || v <= curve[size_t(i + 1)])
            continue;
        bool highest = true;
        for (int j = std::max(0, i - guard); j <= std::min(n - 1, i + guard) && highest; ++j)
            highest = curve[size_t(j)] <= v || j == i;
        if (!highest)
            continue;
        // Parabolic interpolation between the neighbouring frames.
        const double l = curve[size_t(i - 1)], r = curve[size_t(i + 1)];
        const double denom = l - 2.0 * v + r;
        const double shift = denom < 0.0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0;
        peaks.push_back({(i + shift) / frameRate, v});
    }
    return peaks;
}

// The beat period (seconds) whose grid the hits both fill and keep to best,
// between minBpm and maxBpm; score receives the product of the two shares.
double bestGrid(const std::vector<Peak>& hits, double minBpm, double maxBpm, double span, double* score)
{
    double total = 0.0;
    for (const Peak& p : hits)
        total += p.strength;
    double period = 0.0, bestScore = 0.0;
    if (hits.size() < 2 || total <= 0.0) {
        *score = 0.0;
        return period;
    }
    const size_t phases = std::min<size_t>(hits.size(), 24);
    for (double bpm = minBpm; bpm <= maxBpm; bpm *= 1.004) {
        const double beat = 60.0 / bpm;
        if (beat * 4.0 > span)
            continue;
        const double perBeat = 1.0 / beat;
        for (size_t ph = 0; ph < phases; ++ph) {
            const double origin = hits[ph].time;
            double kept = 0.0;
            // Grid points that have a hit: count each point once.
            long long lastPoint = std::numeric_limits<long long>::min();
            int filled = 0;
            for (const Peak& p : hits) {
                const double beats = (p.time - origin) * perBeat;
                const double k = nearest(beats);
                if (std::abs(beats - k) < 0.07) {
                    kept += p.strength;
                    if ((long long)k != lastPoint) {
                        ++filled;
                        lastPoint = (long long)k;
                    }
                }
            }
            const double first = std::ceil((hits.front().time - origin) / beat - 0.07);
            const double last = std::floor((hits.back().time - origin) / beat + 0.07);
            const double points = std::max(1.0, last - first + 1.0);
            const double s = (kept / total) * std::min(1.0, filled / points);
            if (s > bestScore * 1.0001) {
                bestScore = s;
                period = beat;
            }
        }
    }
    *score = bestScore;
    return period;
}

} // namespace

struct STempoEstimator::stPrivate
{
    double sampleRate = 0.0;
    int decimation = 1;
    double rate = 0.0; // after decimation
    double frameRate = 0.0;
    size_t maxFrames = 0;
    // Decimation: the average of each group of input samples.
    double sum = 0.0;
    int summed = 0;

    // The last kWindow samples, newest at the end; a transform every kHop.
    std::vector<float> window;
    const SListeningLibraries::stAubio* aubio = nullptr;
    fvec_t* shape = nullptr; // the Hann window
    aubio_fft_t* fft = nullptr;
    fvec_t* frameIn = nullptr;
    fvec_t* complex = nullptr;
    cvec_t* spectrum = nullptr;
    unsigned filled = 0;
    std::vector<float> previous; // log magnitudes of the last frame
    std::vector<float> previousLow; // magnitudes of the low bins
    unsigned lowBins = 0, subBins = 0, bodyBins = 0;
    std::vector<float> full, low, sub, body;

    ~stPrivate()
    {
        if (!aubio)
            return;
        if (fft)
            aubio->delFft(fft);
        if (shape)
            aubio->delFvec(shape);
        if (frameIn)
            aubio->delFvec(frameIn);
        if (complex)
            aubio->delFvec(complex);
        if (spectrum)
            aubio->delCvec(spectrum);
    }

    void frame()
    {
        // Only the magnitudes count: the transform without the phases a
        // phase vocoder would work out for every bin.
        for (unsigned i = 0; i < kWindow; ++i)
            frameIn->data[i] = window[i] * shape->data[i];
        aubio->fftDoComplex(fft, frameIn, complex);
        aubio->fftGetNorm(complex, spectrum);
        const unsigned count = spectrum->length;
        const float* norm = spectrum->norm;
        // The whole kit on a compressed scale, so quiet hats count; the low
        // drums on a plain one, so that the cymbals' faint low end does not.
        const float fullFlux = risingFlux(norm, previous.data(), 1, count);
        double lowFlux = 0.0, subFlux = 0.0, bodyFlux = 0.0;
        for (unsigned b = 1; b < bodyBins; ++b) {
            const float lowRise = norm[b] - previousLow[b];
            previousLow[b] = norm[b];
            if (lowRise > 0.0f) {
                if (b < lowBins)
                    lowFlux += lowRise;
                (b < subBins ? subFlux : bodyFlux) += lowRise;
            }
        }
        if (full.size() < maxFrames) {
            full.push_back(float(fullFlux));
            low.push_back(float(lowFlux));
            sub.push_back(float(subFlux));
            body.push_back(float(bodyFlux));
        }
    }

    void sample(float value)
    {
        window[kWindow - kHop + filled] = value;
        if (++filled == kHop)
            hop();
    }

    void hop()
    {
        filled = 0;
        frame();
        std::copy(window.begin() + kHop, window.end(), window.begin());
    }
};

STempoEstimator::STempoEstimator(double sampleRate)
    : d(std::make_unique<stPrivate>())
{
    d->sampleRate = sampleRate;
    d->decimation = std::max(1, int(std::floor(sampleRate / kAnalysisRate + 0.25)));
    d->rate = sampleRate / d->decimation;
    d->frameRate = d->rate / kHop;
    d->maxFrames = size_t(kMaxSeconds * d->frameRate) + 1;
    d->window.assign(kWindow, 0.0f);
    // Without the transform there is no onset curve: the loop gets no tempo.
    if ((d->aubio = SListeningLibraries::aubio())) {
        char hann[] = "hanningz";
        d->shape = d->aubio->newWindow(hann, kWindow);
        d->fft = d->aubio->newFft(kWindow);
        d->frameIn = d->aubio->newFvec(kWindow);
        d->complex = d->aubio->newFvec(kWindow);
        d->spectrum = d->aubio->newCvec(kWindow);
    }
    d->previous.assign(kWindow / 2 + 1, 0.0f);
    d->lowBins = unsigned(std::ceil(kLowBandHz * kWindow / d->rate));
    d->subBins = unsigned(std::ceil(kSubHz * kWindow / d->rate));
    d->bodyBins = std::min(kWindow / 2 + 1, unsigned(std::ceil(kBodyHz * kWindow / d->rate)));
    d->previousLow.assign(d->bodyBins, 0.0f);
}

STempoEstimator::~STempoEstimator() = default;

void STempoEstimator::feed(const float* mono, int frames)
{
    if (!d->fft || !d->shape || d->full.size() >= d->maxFrames)
        return;
    if (d->decimation == 1) {
        // Straight into the window, a hop at a time.
        for (int i = 0; i < frames;) {
            const int take = std::min(frames - i, int(kHop - d->filled));
            std::copy(mono + i, mono + i + take, d->window.begin() + (kWindow - kHop + d->filled));
            d->filled += unsigned(take);
            i += take;
            if (d->filled == kHop)
                d->hop();
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        d->sum += mono[i];
        if (++d->summed == d->decimation) {
            d->sample(float(d->sum / d->decimation));
            d->sum = 0.0;
            d->summed = 0;
        }
    }
}

double STempoEstimator::snapToLength(double estimateBpm, double lengthSeconds, double tolerance, int* beats)
{
    if (beats)
        *beats = 0;
    if (estimateBpm <= 0.0 || lengthSeconds <= 0.0)
        return estimateBpm;
    double best = estimateBpm, bestError = tolerance;
    for (int n = 4; n <= 256; n += 4) {
        const double candidate = n * 60.0 / lengthSeconds;
        const double error = std::abs(candidate / estimateBpm - 1.0);
        if (error <= bestError) {
            best = candidate;
            bestError = error;
            if (beats)
                *beats = n;
        }
    }
    return best;
}

STempoEstimator::stResult STempoEstimator::finish(double lengthSeconds)
{
    stResult result;
    if (!d->fft)
        return result;
    const double fr = d->frameRate;
    const std::vector<float> full = emphasise(d->full, fr);
    const std::vector<float> low = emphasise(d->low, fr);
    {
        const size_t cells = size_t(std::min(kRhythmSeconds, double(full.size()) / fr) * kRhythmRate);
        std::vector<float> pooled(cells, 0.0f);
        for (size_t i = 0; i < full.size(); ++i) {
            const size_t cell = size_t(double(i) / fr * kRhythmRate);
            if (cell >= cells)
                break;
            pooled[cell] = std::max(pooled[cell], full[i]);
        }
        const float top = cells ? *std::max_element(pooled.begin(), pooled.end()) : 0.0f;
        result.rhythm.resize(cells, 0);
        if (top > 0.0f)
            for (size_t i = 0; i < cells; ++i)
                result.rhythm[i] = (unsigned char)std::lround(255.0f * pooled[i] / top);
    }
    // Too short for a few beats at the slowest tempo.
    if (d->full.size() < size_t(2.0 * fr))
        return result;

    // The beat: the tightest grid that the heavy hits (kick and snare, which
    // reach down into the low band where cymbals do not) both fill and keep
    // to. Half the beat leaves every other grid point empty; twice the beat
    // leaves half the hits off the grid; so the product of the two shares is
    // largest at the beat itself, whether the hats play 8ths or 16ths.
    std::vector<Peak> heavy = peaksOf(low, fr);
    {
        double top = 0.0;
        for (const Peak& p : heavy)
            top = std::max(top, p.strength);
        heavy.erase(std::remove_if(heavy.begin(), heavy.end(), [top](const Peak& p) { return p.strength < 0.2 * top; }),
                    heavy.end());
    }
    if (heavy.size() < 3)
        return result;
    const double span = double(full.size()) / fr;
    double bestScore = 0.0;
    double period = bestGrid(heavy, kMinBpm, kMaxBpm, span, &bestScore);
    if (period <= 0.0)
        return result;
    // The backbeat settles what the grid leaves open (a kick on the off-beats
    // can make the 8ths look like the beat): when the hits with a snare's
    // body pulse on a regular grid, it is every other beat.
    std::vector<Peak> snares;
    for (const Peak& p : heavy) {
        const int i = int(std::lround(p.time * fr));
        double s = 0.0, b = 0.0;
        for (int j = std::max(0, i - 2); j <= std::min(int(d->sub.size()) - 1, i + 2); ++j) {
            s += d->sub[size_t(j)];
            b += d->body[size_t(j)];
        }
        if (b > 1.5 * s)
            snares.push_back(p);
    }
    if (snares.size() >= 3) {
        double snareScore = 0.0;
        const double snarePeriod = bestGrid(snares, kMinBpm / 2.0, kMaxBpm / 2.0, span, &snareScore);
        if (snarePeriod > 0.0 && snareScore > 0.85) {
            const double ratio = snarePeriod / period;
            if (std::abs(ratio - 4.0) < 0.15)
                period *= 2.0;
            else if (std::abs(ratio - 1.0) < 0.05)
                period /= 2.0;
        }
    }


    // The grid through the onsets: the phase that gathers most onset strength
    // on the beats, then the least-squares line through the onsets near each
    // beat (off-beat and swung notes fall outside the window and stay out).
    const std::vector<Peak> peaks = peaksOf(full, fr);
    double total = 0.0;
    for (const Peak& p : peaks)
        total += p.strength;
    if (peaks.size() < 3 || total <= 0.0)
        return result;
    double phase = 0.0, phaseScore = -1.0;
    for (const Peak& candidate : peaks) {
        double score = 0.0;
        for (const Peak& p : peaks) {
            const double beats = (p.time - candidate.time) / period;
            if (std::abs(beats - std::round(beats)) < 0.08)
                score += p.strength;
        }
        if (score > phaseScore) {
            phaseScore = score;
            phase = candidate.time;
        }
    }
    double onGrid = 0.0;
    for (int round = 0; round < 4; ++round) {
        double sw = 0.0, sk = 0.0, st = 0.0, skk = 0.0, skt = 0.0;
        onGrid = 0.0;
        for (const Peak& p : peaks) {
            const double beats = (p.time - phase) / period;
            const double k = std::round(beats);
            if (std::abs(beats - k) >= (round == 0 ? 0.1 : 0.06))
                continue;
            const double w = p.strength;
            sw += w;
            sk += w * k;
            st += w * p.time;
            skk += w * k * k;
            skt += w * k * p.time;
            onGrid += w;
        }
        const double denom = sw * skk - sk * sk;
        if (sw <= 0.0 || denom <= 1e-12)
            break;
        const double slope = (sw * skt - sk * st) / denom;
        if (slope <= 0.0)
            break;
        phase = (st - slope * sk) / sw;
        period = slope;
    }
    const double estimate = 60.0 / period;
    result.confidence = std::clamp(onGrid / total, 0.0, 1.0);
    // A few milliseconds of onset jitter over a loop of a few seconds: a third
    // of a percent. A loop cut with a tail is longer than its beats, so its
    // candidates lie below the estimate and are not taken.
    result.bpm = snapToLength(estimate, lengthSeconds, 0.0035, &result.beats);
    return result;
}
