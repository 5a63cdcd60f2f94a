#include "audio/stimestretcher.h"

#include "audio/svectorstate.h"
#include "core/slog.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr size_t kBlock = 4096;
}

qint64 STimeStretcher::fittedFrames(qint64 frames, double sampleRate, double fromBpm, double toBpm, int* beats)
{
    if (beats)
        *beats = 0;
    if (frames <= 0 || !(sampleRate >= 1.0) || !(fromBpm > 0.0) || !(toBpm > 0.0) || !std::isfinite(fromBpm)
        || !std::isfinite(toBpm))
        return 0;
    const double seconds = double(frames) / sampleRate;
    const long long count = std::llround(seconds * fromBpm / 60.0);
    if (count < 1)
        return 0;
    if (beats)
        *beats = int(std::min<long long>(count, 1 << 30));
    return qint64(std::llround(double(count) * 60.0 / toBpm * sampleRate));
}

bool STimeStretcher::ratioAllowed(qint64 frames, qint64 targetFrames)
{
    if (frames <= 0 || targetFrames <= 0)
        return false;
    const double ratio = double(targetFrames) / double(frames);
    return ratio >= kMinRatio && ratio <= kMaxRatio;
}

STimeStretcher::E_RESULT STimeStretcher::stretch(std::vector<std::vector<float>>& planes, double sampleRate,
                                                 qint64 targetFrames, const std::atomic<bool>* cancel)
{
    const size_t channels = planes.size();
    const size_t frames = channels ? planes.front().size() : 0;
    if (!ratioAllowed(qint64(frames), targetFrames))
        return E_RATIO;
    if (!(sampleRate >= 1.0) || sampleRate != std::floor(sampleRate))
        return E_FAILED;
    const double ratio = double(targetFrames) / double(frames);
    using RB = RubberBand::RubberBandStretcher;
    RB stretcher(size_t(sampleRate), channels, RB::OptionProcessOffline | RB::OptionEngineFiner, ratio, 1.0);
    stretcher.setExpectedInputDuration(frames);
    stretcher.setMaxProcessSize(kBlock);

    std::vector<const float*> in(channels);
    const auto point = [&](size_t offset) {
        for (size_t c = 0; c < channels; ++c)
            in[c] = planes[c].data() + offset;
        // The stretcher is built for the plain instruction set: twice as fast with the wide registers clean.
        SVectorState::clearUpperHalves();
        return in.data();
    };
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t count = std::min(kBlock, frames - offset);
        stretcher.study(point(offset), count, offset + count >= frames);
        if (cancel && cancel->load())
            return E_CANCELLED;
    }

    std::vector<std::vector<float>> out(channels);
    for (auto& plane : out)
        plane.reserve(size_t(targetFrames) + kBlock);
    std::vector<std::vector<float>> block(channels, std::vector<float>(kBlock));
    std::vector<float*> blockPointers(channels);
    for (size_t c = 0; c < channels; ++c)
        blockPointers[c] = block[c].data();
    const auto drain = [&] {
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            SVectorState::clearUpperHalves();
            const size_t got = stretcher.retrieve(blockPointers.data(), std::min(size_t(available), kBlock));
            // Never more than the length asked for, whatever the engine gives.
            const size_t room = size_t(targetFrames) > out[0].size() ? size_t(targetFrames) - out[0].size() : 0;
            const size_t keep = std::min(got, room);
            for (size_t c = 0; c < channels; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + std::ptrdiff_t(keep));
            if (got == 0)
                break;
        }
    };
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t count = std::min(kBlock, frames - offset);
        stretcher.process(point(offset), count, offset + count >= frames);
        drain();
        if (cancel && cancel->load())
            return E_CANCELLED;
    }
    drain();
    if (size_t(std::abs(qint64(out[0].size()) - targetFrames)) > size_t(sampleRate) / 100)
        SLOG_WARN("The stretch gave %zu frames for %lld", out[0].size(), targetFrames);
    // The engine's length is within a few frames of the one asked for; the
    // loop's length is exact to the frame.
    for (auto& plane : out)
        plane.resize(size_t(targetFrames), 0.0f);
    planes.swap(out);
    return E_DONE;
}
