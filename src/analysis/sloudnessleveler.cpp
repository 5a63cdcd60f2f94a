#include "analysis/sloudnessleveler.h"

#include "analysis/slisteninglibraries.h"
#include "analysis/struepeakmeter.h"
#include "audio/struepeaklimiter.h"
#include "audio/svectorstate.h"


#include <algorithm>
#include <cmath>

namespace {

constexpr int kChunk = 4096;
// The limiter aims this far under the ceiling: meters interpolate peaks with
// different filters, and the file's own sample format rounds the samples.
constexpr double kMarginDb = 0.1;
// Gain is sought until the loudness is this close; the promise is kToleranceLu.
constexpr double kAimLu = 0.05;
constexpr double kMaxGainDb = 60.0;

double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

// Loudness of planes × gain × envelope (no envelope: 1) and, when asked, their
// true peak, in one pass; the samples are scaled into a block of their own
// only when there is a gain or an envelope to apply.
double measure(const std::vector<std::vector<float>>& planes, double sampleRate, double gain,
               const std::vector<float>* envelope, double* truePeak)
{
    const int channels = int(planes.size());
    const size_t frames = planes.empty() ? 0 : planes.front().size();
    const SListeningLibraries::stEbur128* meter = SListeningLibraries::ebur128();
    ebur128_state* state =
        meter ? meter->init(unsigned(channels), (unsigned long)std::lround(sampleRate), EBUR128_MODE_I) : nullptr;
    if (!state)
        return NAN;
    static const int layout[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                                 EBUR128_RIGHT_SURROUND};
    for (int c = 0; c < channels; ++c)
        meter->setChannel(state, unsigned(c), c < 6 ? layout[c] : EBUR128_UNUSED);
    STruePeakMeter peaks(channels);
    const bool scales = envelope || gain != 1.0;
    std::vector<float> interleaved(size_t(kChunk) * size_t(channels));
    std::vector<std::vector<float>> scaled(scales ? size_t(channels) : 0, std::vector<float>(kChunk));
    std::vector<const float*> pointers(static_cast<size_t>(channels));
    const float g = float(gain);
    for (size_t offset = 0; offset < frames; offset += kChunk) {
        const size_t count = std::min(size_t(kChunk), frames - offset);
        for (int c = 0; c < channels; ++c) {
            const float* in = planes[size_t(c)].data() + offset;
            if (scales) {
                float* out = scaled[size_t(c)].data();
                if (envelope) {
                    const float* e = envelope->data() + offset;
                    // As the result is written: the sample times (gain times envelope).
                    for (size_t i = 0; i < count; ++i)
                        out[i] = in[i] * (g * e[i]);
                } else {
                    for (size_t i = 0; i < count; ++i)
                        out[i] = in[i] * g;
                }
                in = out;
            }
            pointers[size_t(c)] = in;
            float* out = interleaved.data() + c;
            for (size_t i = 0; i < count; ++i)
                out[i * size_t(channels)] = in[i];
        }
        meter->addFramesFloat(state, interleaved.data(), count);
        if (truePeak)
            peaks.feed(pointers.data(), int(count));
    }
    double loudness = -HUGE_VAL;
    if (meter->loudnessGlobal(state, &loudness) != EBUR128_SUCCESS)
        loudness = NAN;
    meter->destroy(&state);
    if (truePeak)
        *truePeak = peaks.truePeak();
    return loudness;
}

} // namespace

// The K-weighted power of every frame, summed over the channels with their
// weights (BS.1770), once: the loudness at any gain and gain envelope is then
// a pass of multiply-adds over it, with the standard's 400 ms blocks every
// 100 ms and its two gates. The envelope is taken as applied after the
// weighting filter; it moves slowly against the filter, and the result is
// measured exactly once the gain is found.
class WeightedPower
{
public:
    WeightedPower(const std::vector<std::vector<float>>& planes, double sampleRate)
    {
        const size_t frames = planes.empty() ? 0 : planes.front().size();
        m_power.assign(frames, 0.0f);
        m_step = std::max<size_t>(1, size_t((long(std::lround(sampleRate)) + 5) / 10));
        const double rate = double(std::lround(sampleRate));
        // The high shelf (the head's effect) and the high-pass of the weighting, as the standard gives them.
        double shelfB[3], shelfA[3], passB[3] = {1.0, -2.0, 1.0}, passA[3];
        {
            const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan(M_PI * f0 / rate);
            const double vh = std::pow(10.0, gain / 20.0), vb = std::pow(vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            shelfB[0] = (vh + vb * k / q + k * k) / a0;
            shelfB[1] = 2.0 * (k * k - vh) / a0;
            shelfB[2] = (vh - vb * k / q + k * k) / a0;
            shelfA[0] = 1.0;
            shelfA[1] = 2.0 * (k * k - 1.0) / a0;
            shelfA[2] = (1.0 - k / q + k * k) / a0;
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan(M_PI * f0 / rate);
            passA[0] = 1.0;
            passA[1] = 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k);
            passA[2] = (1.0 - k / q + k * k) / (1.0 + k / q + k * k);
        }
        // Left, right and centre weigh 1, the surrounds 1.41, the rest (LFE) nothing.
        std::vector<std::pair<const float*, double>> weighted;
        for (size_t c = 0; c < planes.size(); ++c) {
            const double weight = c < 3 ? 1.0 : (c == 4 || c == 5) ? 1.41 : 0.0;
            if (weight != 0.0)
                weighted.emplace_back(planes[c].data(), weight);
        }
        // Two channels at a time: each filter waits on its own last output,
        // so two run side by side in the time of one.
        for (size_t c = 0; c < weighted.size(); c += 2) {
            const bool pair = c + 1 < weighted.size();
            const float* x = weighted[c].first;
            const float* y = pair ? weighted[c + 1].first : weighted[c].first;
            const double wx = weighted[c].second, wy = pair ? weighted[c + 1].second : 0.0;
            double s[2][2] = {}, q[2][2] = {};
            float* power = m_power.data();
            for (size_t i = 0; i < frames; ++i) {
                const double in[2] = {x[i], y[i]};
                double out[2];
                for (int k = 0; k < 2; ++k) {
                    // Transposed direct form II, one section after the other.
                    const double shelved = shelfB[0] * in[k] + s[k][0];
                    s[k][0] = shelfB[1] * in[k] - shelfA[1] * shelved + s[k][1];
                    s[k][1] = shelfB[2] * in[k] - shelfA[2] * shelved;
                    out[k] = passB[0] * shelved + q[k][0];
                    q[k][0] = passB[1] * shelved - passA[1] * out[k] + q[k][1];
                    q[k][1] = passB[2] * shelved - passA[2] * out[k];
                }
                power[i] += float(wx * out[0] * out[0] + wy * out[1] * out[1]);
            }
        }
    }

    // Integrated loudness of the signal × gain × envelope (none: 1), LUFS; -inf when nothing passes the gates.
    double loudness(double gain, const std::vector<float>* envelope) const
    {
        const size_t parts = m_power.size() / m_step;
        if (parts < 4)
            return -HUGE_VAL;
        m_parts.assign(parts, 0.0);
        for (size_t k = 0; k < parts; ++k) {
            double sum = 0.0;
            const size_t from = k * m_step, to = from + m_step;
            if (envelope) {
                // Eight sums side by side: the multiply-adds of neighbouring
                // frames run together instead of waiting on one another.
                const float* power = m_power.data();
                const float* e = envelope->data();
                float lanes[8] = {};
                size_t i = from;
                for (; i + 8 <= to; i += 8)
                    for (size_t j = 0; j < 8; ++j)
                        lanes[j] += power[i + j] * (e[i + j] * e[i + j]);
                for (; i < to; ++i)
                    sum += double(power[i]) * e[i] * e[i];
                for (float lane : lanes)
                    sum += lane;
            } else {
                for (size_t i = from; i < to; ++i)
                    sum += m_power[i];
            }
            m_parts[k] = sum;
        }
        const double scale = gain * gain / double(4 * m_step);
        const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
        m_blocks.clear();
        for (size_t j = 0; j + 4 <= parts; ++j) {
            const double energy = (m_parts[j] + m_parts[j + 1] + m_parts[j + 2] + m_parts[j + 3]) * scale;
            if (energy > absoluteGate)
                m_blocks.push_back(energy);
        }
        if (m_blocks.empty())
            return -HUGE_VAL;
        double sum = 0.0;
        for (double e : m_blocks)
            sum += e;
        const double relativeGate = sum / double(m_blocks.size()) * 0.1;
        double gated = 0.0;
        size_t count = 0;
        for (double e : m_blocks) {
            if (e > relativeGate) {
                gated += e;
                ++count;
            }
        }
        return count ? -0.691 + 10.0 * std::log10(gated / double(count)) : -HUGE_VAL;
    }

private:
    std::vector<float> m_power;
    size_t m_step = 1;
    mutable std::vector<double> m_parts;
    mutable std::vector<double> m_blocks;
};

double SLoudnessLeveler::integratedLoudness(const std::vector<std::vector<float>>& planes, double sampleRate)
{
    return measure(planes, sampleRate, 1.0, nullptr, nullptr);
}

SLoudnessLeveler::stResult SLoudnessLeveler::level(std::vector<std::vector<float>>& planes, double sampleRate,
                                                   double targetLufs, double ceilingDbtp, const stKnown* known)
{
    stResult result;
    SVectorState::clearUpperHalves();
    const double ceiling = fromDb(ceilingDbtp);
    const double under = fromDb(ceilingDbtp - kMarginDb);
    const bool knows = known && std::isfinite(known->lufs) && std::isfinite(known->truePeakDb);
    double peak = 0.0;
    if (knows) {
        result.lufsBefore = known->lufs;
        peak = fromDb(known->truePeakDb);
    } else {
        result.measured = true;
        result.lufsBefore = measure(planes, sampleRate, 1.0, nullptr, &peak);
    }
    if (!std::isfinite(result.lufsBefore) || peak <= 0.0) {
        result.silent = true;
        result.lufsAfter = result.lufsBefore;
        result.truePeakAfterDb = toDb(peak);
        return result;
    }
    double gainDb = std::clamp(targetLufs - result.lufsBefore, -kMaxGainDb, kMaxGainDb);
    double gain = fromDb(gainDb);
    if (peak * gain <= under) {
        // A gain is linear: the figures afterwards follow from those before.
        const float g = float(gain);
        for (std::vector<float>& plane : planes)
            for (float& v : plane)
                v *= g;
        result.gainDb = gainDb;
        result.lufsAfter = result.lufsBefore + gainDb;
        result.truePeakAfterDb = toDb(peak * gain);
        result.targetMet = std::fabs(result.lufsAfter - targetLufs) <= kToleranceLu;
        return result;
    }

    // The limiter's search needs the loudness at many gains and envelopes:
    // the weighted power of every frame, once, makes each a pass of sums.
    const WeightedPower power(planes, sampleRate);
    STruePeakLimiter limiter;
    limiter.prepare(planes, sampleRate);
    std::vector<float> envelope;
    double threshold = under;
    double loudness = result.lufsBefore;
    double truePeak = peak;
    double deepest = 0.0;
    // What the exact measurement reads above the quick one.
    double bias = 0.0;
    constexpr int kSteps = 16;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // The more the limiter works, the less loudness a dB of gain brings:
        // each step goes by the slope the last two measured.
        const double aim = targetLufs - bias;
        double lastGainDb = NAN, lastLoudness = NAN, quick = NAN;
        for (int step = 0; step < kSteps; ++step) {
            deepest = limiter.envelope(gain, threshold, envelope);
            quick = power.loudness(gain, &envelope);
            if (!std::isfinite(quick) || std::fabs(quick - aim) <= kAimLu / 2 || step == kSteps - 1)
                break;
            double slope = 1.0;
            if (std::isfinite(lastGainDb) && std::fabs(gainDb - lastGainDb) > 1e-6)
                slope = std::clamp((quick - lastLoudness) / (gainDb - lastGainDb), 0.05, 1.0);
            lastGainDb = gainDb;
            lastLoudness = quick;
            const double next = std::clamp(gainDb + std::clamp((aim - quick) / slope, -20.0, 20.0),
                                           -kMaxGainDb, kMaxGainDb);
            if (next == gainDb)
                break;
            gainDb = next;
            gain = fromDb(gainDb);
        }
        loudness = measure(planes, sampleRate, gain, &envelope, &truePeak);
        const bool peaksUnder = truePeak <= fromDb(ceilingDbtp - kMarginDb / 2);
        if (peaksUnder && std::fabs(loudness - targetLufs) <= kAimLu)
            break;
        if (std::isfinite(loudness) && std::isfinite(quick))
            bias = loudness - quick;
        // The gain moving within the look-ahead let a peak through: aim lower by what passed.
        if (!peaksUnder)
            threshold *= fromDb(ceilingDbtp - kMarginDb) / truePeak;
    }
    for (std::vector<float>& plane : planes)
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] *= float(gain) * envelope[i];
    result.gainDb = gainDb;
    result.limitingDb = deepest;
    result.lufsAfter = loudness;
    result.truePeakAfterDb = toDb(truePeak);
    result.targetMet = std::fabs(loudness - targetLufs) <= kToleranceLu && truePeak <= ceiling;
    return result;
}
