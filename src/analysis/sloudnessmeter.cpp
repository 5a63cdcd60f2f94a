#include "analysis/sloudnessmeter.h"

#include "analysis/slisteninglibraries.h"
#include "analysis/struepeakmeter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kChunk = 4096;

double toDb(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}
} // namespace

struct SLoudnessMeter::stState
{
    const SListeningLibraries::stEbur128* meter = nullptr;
    ebur128_state* state = nullptr;
    STruePeakMeter peaks;
    stState(const SListeningLibraries::stEbur128* library, int channels)
        : meter(library), peaks(channels)
    {
    }
    ~stState()
    {
        if (state)
            meter->destroy(&state);
    }
};

SLoudnessMeter::SLoudnessMeter(int channels, double sampleRate)
    : m_channels(channels)
{
    const SListeningLibraries::stEbur128* meter = SListeningLibraries::ebur128();
    if (channels < 1 || sampleRate < 1.0 || !meter)
        return;
    // The histogram keeps the memory flat however long the stream is (its bins
    // are a tenth of a LU wide, so a figure is within 0.05 LU of the exact one).
    // The peaks are measured beside it: the library's true peak interpolates
    // every sample, which costs several times the loudness itself.
    m_state = std::make_unique<stState>(meter, channels);
    m_state->state = meter->init(unsigned(channels), (unsigned long)std::lround(sampleRate),
                                  EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
    if (!m_state->state) {
        m_state.reset();
        return;
    }
    // One channel is one channel, weighted 1 (not a mono signal sent to two
    // speakers); the usual layout for two, three, five and six channels.
    static const int layout[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                                 EBUR128_RIGHT_SURROUND};
    for (int c = 0; c < channels; ++c)
        meter->setChannel(m_state->state, unsigned(c), c < 6 ? layout[c] : EBUR128_UNUSED);
    m_interleaved.reset(new float[size_t(kChunk) * size_t(channels)]);
}

SLoudnessMeter::~SLoudnessMeter() = default;

void SLoudnessMeter::feed(const float* const* planes, int frames)
{
    if (!m_state)
        return;
    m_state->peaks.feed(planes, frames);
    for (int offset = 0; offset < frames; offset += kChunk) {
        const int count = std::min(kChunk, frames - offset);
        float* out = m_interleaved.get();
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < m_channels; ++c)
                *out++ = planes[c][offset + i];
        m_state->meter->addFramesFloat(m_state->state, m_interleaved.get(), size_t(count));
    }
}

SLoudnessMeter::stResult SLoudnessMeter::finish()
{
    stResult result;
    if (!m_state)
        return result;
    double value = 0.0;
    if (m_state->meter->loudnessGlobal(m_state->state, &value) != EBUR128_SUCCESS)
        return result;
    result.integratedLufs = value;
    if (m_state->meter->loudnessRange(m_state->state, &value) == EBUR128_SUCCESS)
        result.rangeLu = value;
    result.samplePeakDb = toDb(m_state->peaks.samplePeak());
    result.truePeakDb = toDb(m_state->peaks.truePeak());
    result.valid = true;
    return result;
}
