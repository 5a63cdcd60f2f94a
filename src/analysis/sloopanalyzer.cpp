#include "analysis/sloopanalyzer.h"

#include "analysis/sfingerprint.h"
#include "analysis/sloudnessmeter.h"
#include "analysis/stempoestimator.h"
#include "audio/saudioblockreader.h"
#include "core/slog.h"

#include <vector>

SLoopAnalysis SLoopAnalyzer::analyze(const QString& path, const std::atomic<bool>* cancel)
{
    SLoopAnalysis result;
    SAudioBlockReader reader(path);
    if (reader.status() != SAudioBlockReader::E_OK) {
        SLOG_DEBUG("No analysis (%d): %s", int(reader.status()), qUtf8Printable(path));
        return result;
    }
    const int channels = reader.channels();
    STempoEstimator tempo(reader.sampleRate());
    SLoudnessMeter loudness(channels, reader.sampleRate());
    SFingerprinter fingerprinter(reader.sampleRate());

    std::vector<float> mono(size_t(SAudioBlockReader::kBlockFrames));
    std::vector<const float*> planes(static_cast<size_t>(channels), nullptr);
    for (;;) {
        if (cancel && cancel->load()) {
            result.status = SLoopAnalysis::E_CANCELLED;
            return result;
        }
        const int count = reader.next();
        if (count < 0) {
            SLOG_DEBUG("Analysis stopped at a damaged block: %s", qUtf8Printable(path));
            return result;
        }
        if (count == 0)
            break;
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)] = reader.channel(c);
        if (channels == 1) {
            std::copy(planes[0], planes[0] + count, mono.begin());
        } else {
            const float scale = 1.0f / float(channels);
            for (int i = 0; i < count; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += planes[size_t(c)][i];
                mono[size_t(i)] = sum * scale;
            }
        }
        loudness.feed(planes.data(), count);
        tempo.feed(mono.data(), count);
        fingerprinter.feed(mono.data(), count);
    }

    result.seconds = double(reader.frames()) / reader.sampleRate();
    const STempoEstimator::stResult beat = tempo.finish(result.seconds);
    result.tempo = beat.bpm;
    result.tempoConfidence = beat.confidence;
    const SLoudnessMeter::stResult level = loudness.finish();
    result.loudnessLufs = level.integratedLufs;
    result.loudnessRangeLu = level.rangeLu;
    result.samplePeakDb = level.samplePeakDb;
    result.truePeakDb = level.truePeakDb;
    result.fingerprint.seconds = result.seconds;
    result.fingerprint.chroma = fingerprinter.finish();
    result.fingerprint.rhythm = QByteArray(reinterpret_cast<const char*>(beat.rhythm.data()), qsizetype(beat.rhythm.size()));
    result.status = SLoopAnalysis::E_OK;
    return result;
}
