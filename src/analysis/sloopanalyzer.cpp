/*
 * Decodes a file block by block and feeds each block, with its planes at the file's own rate, to
 * the loudness meter. For the tempo estimator and the fingerprinter it first mixes the block to
 * mono and, where the rate allows, downsamples it by 2, 4 or 8 toward 11025 Hz. The parts mask
 * decides which of the three are fed and finished. The downsampler is built only when tempo or
 * fingerprint is asked for. Cancellation is checked before each block, and a cancel or a damaged
 * block returns at once without any figures.
 */
#include "analysis/sloopanalyzer.h"

#include "analysis/sfingerprint.h"
#include "analysis/sloudnessmeter.h"
#include "analysis/stempoestimator.h"
#include "audio/saudioblockreader.h"
#include "audio/downsampler2x120db.h"
#include "audio/downsampler4x120db.h"
#include "audio/downsampler8x120db.h"
#include "core/slog.h"

#include <memory>
#include <vector>

namespace {
// The tempo and the fingerprint hear the mono mix at about this rate: the
// drums' attacks and the chroma's notes are all below its Nyquist frequency,
// and the transforms and the fingerprinter's own resampling cost a fraction
// of what they would at the file's rate.
constexpr double kListeningRate = 11025.0;

// Picks the largest factor of 2, 4 or 8 that keeps the rate at or above 0.99 × 11025 Hz. For 44100
// it is 4 (11025), for 48000 it is 4 (12000), for 96000 it is 8 (12000), and for 16000 it is 1,
// because 8000 is too low. Factor 1 returns null, and the mono mix is heard as it is.
std::unique_ptr<IResampler> downsamplerFor(double rate, int* factor)
{
    *factor = 1;
    while (*factor < 8 && rate / (*factor * 2) >= kListeningRate * 0.99)
        *factor *= 2;
    switch (*factor) {
    case 2:
        return std::make_unique<Downsampler2x120dB>();
    case 4:
        return std::make_unique<Downsampler4x120dB>();
    case 8:
        return std::make_unique<Downsampler8x120dB>();
    default:
        return nullptr;
    }
}
} // namespace

SLoopAnalysis SLoopAnalyzer::analyze(const QString& path, const std::atomic<bool>* cancel, int parts)
{
    SLoopAnalysis result;
    SAudioBlockReader reader(path);
    // The result's status is still its default, E_UNREADABLE.
    if (reader.status() != SAudioBlockReader::E_OK) {
        SLOG_DEBUG("No analysis (%d): %s", int(reader.status()), qUtf8Printable(path));
        return result;
    }
    const int channels = reader.channels();
    const bool listens = parts & (E_TEMPO | E_FINGERPRINT);
    int factor = 1;
    // Without tempo or fingerprint the factor stays 1, so listeningRate is the file's own rate.
    const std::unique_ptr<IResampler> downsampler = listens ? downsamplerFor(reader.sampleRate(), &factor) : nullptr;
    const double listeningRate = reader.sampleRate() / factor;
    STempoEstimator tempo(listeningRate);
    SLoudnessMeter loudness(channels, reader.sampleRate());
    SFingerprinter fingerprinter(listeningRate);

    std::vector<float> mono(size_t(SAudioBlockReader::kBlockFrames));
    // Holds the downsampled block, with a few frames beyond kBlockFrames / factor for the
    // downsampler's output.
    std::vector<float> listened(size_t(SAudioBlockReader::kBlockFrames / factor + 8));
    std::vector<const float*> planes(static_cast<size_t>(channels), nullptr);
    for (;;) {
        if (cancel && cancel->load()) {
            result.status = SLoopAnalysis::E_CANCELLED;
            return result;
        }
        const int count = reader.next();
        // A negative count marks a damaged block, and the status stays E_UNREADABLE.
        if (count < 0) {
            SLOG_DEBUG("Analysis stopped at a damaged block: %s", qUtf8Printable(path));
            return result;
        }
        if (count == 0)
            break;
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)] = reader.channel(c);
        if (parts & E_LOUDNESS)
            loudness.feed(planes.data(), count);
        if (!listens)
            continue;
        // Each case averages the channels, so a mix of full-scale channels stays within ±1.
        if (channels == 1) {
            std::copy(planes[0], planes[0] + count, mono.begin());
        } else if (channels == 2) {
            const float* left = planes[0];
            const float* right = planes[1];
            for (int i = 0; i < count; ++i)
                mono[size_t(i)] = (left[i] + right[i]) * 0.5f;
        } else {
            const float scale = 1.0f / float(channels);
            for (int i = 0; i < count; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += planes[size_t(c)][i];
                mono[size_t(i)] = sum * scale;
            }
        }
        const float* heard = mono.data();
        int heardCount = count;
        if (downsampler) {
            heardCount = downsampler->process(mono.data(), unsigned(count), listened.data());
            heard = listened.data();
        }
        if (parts & E_TEMPO)
            tempo.feed(heard, heardCount);
        if (parts & E_FINGERPRINT)
            fingerprinter.feed(heard, heardCount);
    }

    // The length comes from the reader's frame count at the file's rate, not from the frames heard
    // after downsampling.
    result.seconds = double(reader.frames()) / reader.sampleRate();
    const STempoEstimator::stResult beat = (parts & E_TEMPO) ? tempo.finish(result.seconds) : STempoEstimator::stResult();
    result.tempo = beat.bpm;
    result.tempoConfidence = beat.confidence;
    const SLoudnessMeter::stResult level = (parts & E_LOUDNESS) ? loudness.finish() : SLoudnessMeter::stResult();
    result.loudnessLufs = level.integratedLufs;
    result.loudnessRangeLu = level.rangeLu;
    result.samplePeakDb = level.samplePeakDb;
    result.truePeakDb = level.truePeakDb;
    result.fingerprint.seconds = result.seconds;
    if (parts & E_FINGERPRINT)
        result.fingerprint.chroma = fingerprinter.finish();
    // Filled whatever the mask: without E_TEMPO it is the rhythm of a default stResult.
    result.fingerprint.rhythm = QByteArray(reinterpret_cast<const char*>(beat.rhythm.data()), qsizetype(beat.rhythm.size()));
    result.status = SLoopAnalysis::E_OK;
    return result;
}
