/*
 * Stretches a set of equal-length audio planes to an exact frame count through the Rubber Band
 * time-stretching library, which is looked up at run time on first use and kept for the rest of
 * the run. fittedFrames picks a target length that keeps a whole number of beats at a new tempo,
 * and ratioAllowed bounds how far a stretch may go. stretch runs the library offline: it first
 * studies all of the input block by block, then processes it block by block, draining output after
 * each block. It then pads or trims the result to the exact target.
 */
#include "audio/stimestretcher.h"

#include "audio/svectorstate.h"
#include "core/slibraryloader.h"
#include "core/slog.h"

#include <rubberband/rubberband-c.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {
// Frames passed to study and process per call, the most taken per retrieve, and the spare room
// reserved beyond the target length.
constexpr size_t kBlock = 4096;

// The time-stretching library through its C interface, opened when a loop is
// first stretched: linked, it is loaded and bound at every start, before the
// window can paint, for an action few runs take. Null when it cannot be opened.
struct stRubberBand
{
    decltype(&::rubberband_new) create;
    decltype(&::rubberband_delete) destroy;
    decltype(&::rubberband_set_expected_input_duration) setExpectedInputDuration;
    decltype(&::rubberband_set_max_process_size) setMaxProcessSize;
    decltype(&::rubberband_study) study;
    decltype(&::rubberband_process) process;
    decltype(&::rubberband_available) available;
    decltype(&::rubberband_retrieve) retrieve;
};

constexpr const char* kWithout = "loops cannot be stretched";

// Binds one library symbol by name into the matching function pointer; on failure it reports with
// kWithout.
template <typename F> bool resolve(void* handle, const char* name, F& function)
{
    return SLibraryLoader::resolve(handle, SPOOLBOX_RUBBERBAND_SONAME, name, function, kWithout);
}

const stRubberBand* rubberBand()
{
    // Opened once, by whichever thread asks first, and kept to the end.
    static const stRubberBand* const loaded = []() -> const stRubberBand* {
        // Static, so the pointer returned below stays valid after the lambda returns.
        static stRubberBand functions;
        void* handle = SLibraryLoader::open(SPOOLBOX_RUBBERBAND_SONAME, kWithout);
        if (!handle)
            return nullptr;
        // The && chain stops at the first missing symbol, and any miss makes the whole table null,
        // so callers never see a partly bound table.
        const bool ok = resolve(handle, "rubberband_new", functions.create)
                        && resolve(handle, "rubberband_delete", functions.destroy)
                        && resolve(handle, "rubberband_set_expected_input_duration",
                                   functions.setExpectedInputDuration)
                        && resolve(handle, "rubberband_set_max_process_size", functions.setMaxProcessSize)
                        && resolve(handle, "rubberband_study", functions.study)
                        && resolve(handle, "rubberband_process", functions.process)
                        && resolve(handle, "rubberband_available", functions.available)
                        && resolve(handle, "rubberband_retrieve", functions.retrieve);
        return ok ? &functions : nullptr;
    }();
    return loaded;
}
} // namespace

// Rounds the loop to whole beats at fromBpm, then gives the length of that many beats at toBpm.
// Example: 88200 frames at 44100 Hz is 2 s; at 120 bpm that is 4 beats; at 100 bpm 4 beats last
// 2.4 s, which is 105840 frames.
qint64 STimeStretcher::fittedFrames(qint64 frames, double sampleRate, double fromBpm, double toBpm, int* beats)
{
    if (beats)
        *beats = 0;
    // The negated comparisons also reject NaN rates and tempos; every rejection returns 0 with
    // beats left at 0.
    if (frames <= 0 || !(sampleRate >= 1.0) || !(fromBpm > 0.0) || !(toBpm > 0.0) || !std::isfinite(fromBpm)
        || !std::isfinite(toBpm))
        return 0;
    const double seconds = double(frames) / sampleRate;
    const long long count = std::llround(seconds * fromBpm / 60.0);
    // Under half a beat rounds to zero beats, so there is nothing to fit.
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
    // The ratio is output length over input length, so values above 1 lengthen the loop.
    return ratio >= kMinRatio && ratio <= kMaxRatio;
}

// planes is replaced only on E_DONE; on any failure or cancel it is left as it was. Every plane
// must be as long as the first.
STimeStretcher::E_RESULT STimeStretcher::stretch(std::vector<std::vector<float>>& planes, double sampleRate,
                                                 qint64 targetFrames, const std::atomic<bool>* cancel)
{
    const size_t channels = planes.size();
    const size_t frames = channels ? planes.front().size() : 0;
    if (!ratioAllowed(qint64(frames), targetFrames))
        return E_RATIO;
    // The library counts frames, rates and channels in unsigned ints.
    if (!(sampleRate >= 1.0) || sampleRate != std::floor(sampleRate) || sampleRate > double(UINT_MAX)
        || frames > size_t(UINT_MAX) || channels > size_t(UINT_MAX))
        return E_FAILED;
    const stRubberBand* library = rubberBand();
    if (!library)
        return E_FAILED;
    const double ratio = double(targetFrames) / double(frames);
    const auto destroy = [library](RubberBandState state) { library->destroy(state); };
    // The deleter runs on every return path, including cancel, so the stretcher is never leaked.
    const std::unique_ptr<RubberBandState_, decltype(destroy)> owned(
        library->create(unsigned(sampleRate), unsigned(channels),
                        RubberBandOptionProcessOffline | RubberBandOptionEngineFiner, ratio, 1.0),
        destroy);
    if (!owned)
        return E_FAILED;
    RubberBandState stretcher = owned.get();
    library->setExpectedInputDuration(stretcher, unsigned(frames));
    library->setMaxProcessSize(stretcher, unsigned(kBlock));

    std::vector<const float*> in(channels);
    const auto point = [&](size_t offset) {
        for (size_t c = 0; c < channels; ++c)
            in[c] = planes[c].data() + offset;
        // The stretcher is built for the plain instruction set: twice as fast with the wide registers clean.
        SVectorState::clearUpperHalves();
        return in.data();
    };
    // Offline mode needs the whole input studied before any process call; the last block is
    // flagged as final.
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t count = std::min(kBlock, frames - offset);
        library->study(stretcher, point(offset), unsigned(count), offset + count >= frames ? 1 : 0);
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
    // Pulls whatever is ready, at most kBlock frames per retrieve, and keeps only what still fits
    // under targetFrames.
    const auto drain = [&] {
        for (int available = library->available(stretcher); available > 0;
             available = library->available(stretcher)) {
            SVectorState::clearUpperHalves();
            const size_t got =
                library->retrieve(stretcher, blockPointers.data(), unsigned(std::min(size_t(available), kBlock)));
            // Never more than the length asked for, whatever the engine gives.
            const size_t room = size_t(targetFrames) > out[0].size() ? size_t(targetFrames) - out[0].size() : 0;
            const size_t keep = std::min(got, room);
            for (size_t c = 0; c < channels; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + std::ptrdiff_t(keep));
            // Stops if the library reports frames available but hands none back, which would
            // otherwise loop forever.
            if (got == 0)
                break;
        }
    };
    for (size_t offset = 0; offset < frames; offset += kBlock) {
        const size_t count = std::min(kBlock, frames - offset);
        library->process(stretcher, point(offset), unsigned(count), offset + count >= frames ? 1 : 0);
        drain();
        if (cancel && cancel->load())
            return E_CANCELLED;
    }
    // Collects the tail the library releases only after the final block.
    drain();
    // The tolerance is a hundredth of a second, for example 441 frames at 44100 Hz.
    if (size_t(std::abs(qint64(out[0].size()) - targetFrames)) > size_t(sampleRate) / 100)
        SLOG_WARN("The stretch gave %zu frames for %lld", out[0].size(), targetFrames);
    // The engine's length is within a few frames of the one asked for; the
    // loop's length is exact to the frame.
    for (auto& plane : out)
        plane.resize(size_t(targetFrames), 0.0f);
    // The input buffers move into out and are freed when it goes out of scope.
    planes.swap(out);
    return E_DONE;
}
