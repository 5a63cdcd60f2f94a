#include "audio/saudiochecksum.h"

#include "audio/saudiofileinfo.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Compiled in from the header rather than linked: the program then loads and
// binds one library fewer at every start, and the hash runs the same code.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// Samples per block over all channels: the buffers stay this small whatever the file says.
constexpr int kBlockSamples = 1 << 15;

struct FreeState
{
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
} // namespace

bool SAudioChecksum::ofReader(juce::AudioFormatReader& reader, qint64 frames, qint64& checksum)
{
    const int channels = int(reader.numChannels);
    if (channels < 1 || channels > kMaxChannels || frames < 0)
        return false;
    std::unique_ptr<XXH3_state_t, FreeState> state(XXH3_createState());
    if (!state || XXH3_64bits_reset_withSeed(state.get(), XXH64_hash_t(channels)) != XXH_OK)
        return false;
    const int blockFrames = std::max(1, kBlockSamples / channels);
    std::vector<float> planar(size_t(blockFrames) * size_t(channels));
    std::vector<float> frame(planar.size());
    std::vector<float*> pointers(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        pointers[size_t(c)] = planar.data() + size_t(c) * size_t(blockFrames);
    for (qint64 done = 0; done < frames;) {
        const int n = int(std::min<qint64>(blockFrames, frames - done));
        if (!reader.read(pointers.data(), channels, done, n))
            return false;
        // Interleaved, so the checksum does not depend on the block size; adding
        // zero makes a negative zero positive. Mono and stereo, nearly every
        // loop, get loops the compiler turns into vector code.
        float* out = frame.data();
        if (channels == 1) {
            const float* in = pointers[0];
            for (int i = 0; i < n; ++i)
                out[i] = in[i] + 0.0f;
        } else if (channels == 2) {
            const float* left = pointers[0];
            const float* right = pointers[1];
            for (int i = 0; i < n; ++i) {
                out[2 * i] = left[i] + 0.0f;
                out[2 * i + 1] = right[i] + 0.0f;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c)
                    out[size_t(i) * size_t(channels) + size_t(c)] = pointers[size_t(c)][i] + 0.0f;
            }
        }
        if (XXH3_64bits_update(state.get(), frame.data(), size_t(n) * size_t(channels) * sizeof(float)) != XXH_OK)
            return false;
        done += n;
    }
    checksum = qint64(XXH3_64bits_digest(state.get()));
    return true;
}

bool SAudioChecksum::ofFile(const QString& path, qint64& checksum)
{
    return SAudioFileInfo::read(path, &checksum).readable;
}
