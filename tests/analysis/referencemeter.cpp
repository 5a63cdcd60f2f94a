/*
 * Measures a whole file with libebur128: blocks from the audio reader are interleaved and fed in,
 * then the integrated loudness and the highest true peak over all channels are read out. An open
 * or init failure returns the default reading, with NaN figures and zero frames.
 */
#include "referencemeter.h"

#include "audio/saudioblockreader.h"

#include <ebur128.h>

#include <algorithm>
#include <vector>

ReferenceMeter::stReading ReferenceMeter::read(const QString& path)
{
    stReading result;
    SAudioBlockReader reader(path);
    if (reader.status() != SAudioBlockReader::E_OK)
        return result;
    const int channels = reader.channels();
    // The library takes an integer rate, so fractional rates are rounded.
    ebur128_state* state = ebur128_init(unsigned(channels), (unsigned long)std::lround(reader.sampleRate()),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!state)
        return result;
    std::vector<float> interleaved;
    for (int n = reader.next(); n > 0; n = reader.next()) {
        // One buffer is reused across blocks and grows to the size of each block.
        interleaved.resize(size_t(n) * size_t(channels));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                interleaved[size_t(i) * size_t(channels) + size_t(c)] = reader.channel(c)[i];
        ebur128_add_frames_float(state, interleaved.data(), size_t(n));
        result.frames += n;
    }
    ebur128_loudness_global(state, &result.lufs);
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(state, unsigned(c), &p);
        peak = std::max(peak, p);
    }
    // The library's linear peak becomes dBFS; a silent file gives 0 here and minus infinity in dB.
    result.truePeakDb = 20.0 * std::log10(peak);
    ebur128_destroy(&state);
    return result;
}
