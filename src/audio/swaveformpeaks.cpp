#include "audio/swaveformpeaks.h"

#include "audio/saudiofileinfo.h"
#include "core/slog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this size reading the outline costs about a millisecond, less than handing
// it to another thread and back: such files are read at once.
constexpr qint64 kReadAtOnceBytes = 4 * 1024 * 1024;

// Widens [low, high] to the samples' range. Blocks are short (tens of frames),
// so this stays inline rather than paying a library call per block and channel.
inline void widenRange(const float* samples, int count, float& low, float& high)
{
    int i = 0;
#if defined(__SSE2__)
    // Two pairs of running extremes, so that each min and max does not wait for
    // the one before it.
    __m128 lows0 = _mm_set1_ps(low), lows1 = lows0;
    __m128 highs0 = _mm_set1_ps(high), highs1 = highs0;
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_loadu_ps(samples + i);
        const __m128 b = _mm_loadu_ps(samples + i + 4);
        lows0 = _mm_min_ps(lows0, a);
        highs0 = _mm_max_ps(highs0, a);
        lows1 = _mm_min_ps(lows1, b);
        highs1 = _mm_max_ps(highs1, b);
    }
    if (i + 4 <= count) {
        const __m128 a = _mm_loadu_ps(samples + i);
        lows0 = _mm_min_ps(lows0, a);
        highs0 = _mm_max_ps(highs0, a);
        i += 4;
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, _mm_min_ps(lows0, lows1));
    _mm_store_ps(h, _mm_max_ps(highs0, highs1));
    low = std::min({l[0], l[1], l[2], l[3]});
    high = std::max({h[0], h[1], h[2], h[3]});
#endif
    for (; i < count; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
}

struct OpenedFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    SWaveformPeaks::E_STATUS status = SWaveformPeaks::E_NO_FILE;
    qint64 frames = 0;
};

// Opens the file and checks its header against what the file can hold, so that
// no length or channel count from the file drives an allocation or a long loop.
OpenedFile open(const QString& path)
{
    OpenedFile opened;
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return opened;
    opened.reader = SAudioFileInfo::openByExtension(file.absoluteFilePath());
    opened.status = SWaveformPeaks::E_NO_READER;
    if (!opened.reader)
        return opened;
    juce::AudioFormatReader& reader = *opened.reader;
    if (reader.numChannels < 1 || reader.numChannels > unsigned(SWaveformPeakReader::kMaxChannels)
        || !std::isfinite(reader.sampleRate) || reader.sampleRate < 1.0 || reader.sampleRate > 1.0e7)
        return opened;
    if (reader.lengthInSamples <= 0) {
        opened.status = SWaveformPeaks::E_EMPTY;
        return opened;
    }
    // Uncompressed data cannot hold more frames than the file has bytes for.
    const juce::String format = reader.getFormatName();
    if ((format == "WAV file" || format == "AIFF file") && reader.bitsPerSample > 0) {
        const qint64 bytesPerFrame = qint64(reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
        if (reader.lengthInSamples > file.size() / bytesPerFrame) {
            opened.status = SWaveformPeaks::E_DAMAGED;
            return opened;
        }
    }
    opened.frames = reader.lengthInSamples;
    opened.status = SWaveformPeaks::E_OK;
    return opened;
}

} // namespace

qint64 SWaveformPeaks::durationMs() const
{
    if (sampleRate <= 0.0)
        return 0;
    return qint64(std::floor(double(frames) * 1000.0 / sampleRate));
}

std::shared_ptr<const SWaveformPeaks> SWaveformPeakReader::compute(const QString& path,
                                                                   const std::atomic<bool>* cancel)
{
    auto peaks = std::make_shared<SWaveformPeaks>();
    OpenedFile opened = open(path);
    peaks->status = opened.status;
    if (opened.status != SWaveformPeaks::E_OK) {
        SLOG_DEBUG("No waveform (%d): %s", int(opened.status), qUtf8Printable(path));
        return peaks;
    }
    juce::AudioFormatReader& reader = *opened.reader;
    const qint64 frames = opened.frames;
    const int channels = int(reader.numChannels);
    const qint64 perBlock = std::max(kMinFramesPerBlock, (frames + kMaxBlocks - 1) / kMaxBlocks);
    const qint64 blocks = (frames + perBlock - 1) / perBlock;
    peaks->frames = frames;
    peaks->sampleRate = reader.sampleRate;
    peaks->channels = channels;
    peaks->framesPerBlock = perBlock;
    peaks->minimum.assign(size_t(blocks), 0.0f);
    peaks->maximum.assign(size_t(blocks), 0.0f);

    juce::AudioBuffer<float> buffer(channels, kChunkFrames);
    qint64 position = 0;
    while (position < frames) {
        if (cancel && cancel->load()) {
            peaks->status = SWaveformPeaks::E_CANCELLED;
            return peaks;
        }
        const int count = int(std::min<qint64>(kChunkFrames, frames - position));
        if (!reader.read(&buffer, 0, count, position, true, true)) {
            peaks->status = SWaveformPeaks::E_DAMAGED;
            return peaks;
        }
        // Every block that this chunk touches takes the chunk's part of it.
        int offset = 0;
        while (offset < count) {
            const qint64 frame = position + offset;
            const qint64 block = frame / perBlock;
            const int length = int(std::min<qint64>(count - offset, (block + 1) * perBlock - frame));
            float low = peaks->minimum[size_t(block)];
            float high = peaks->maximum[size_t(block)];
            for (int channel = 0; channel < channels; ++channel)
                widenRange(buffer.getReadPointer(channel, offset), length, low, high);
            peaks->minimum[size_t(block)] = std::isfinite(low) ? std::clamp(low, -1.0f, 0.0f) : 0.0f;
            peaks->maximum[size_t(block)] = std::isfinite(high) ? std::clamp(high, 0.0f, 1.0f) : 0.0f;
            offset += length;
        }
        position += count;
    }
    return peaks;
}

qint64 SWaveformPeakReader::decodeOnly(const QString& path)
{
    OpenedFile opened = open(path);
    if (opened.status != SWaveformPeaks::E_OK)
        return 0;
    juce::AudioBuffer<float> buffer(int(opened.reader->numChannels), kChunkFrames);
    qint64 position = 0;
    while (position < opened.frames) {
        const int count = int(std::min<qint64>(kChunkFrames, opened.frames - position));
        if (!opened.reader->read(&buffer, 0, count, position, true, true))
            break;
        position += count;
    }
    return position;
}

// ---- Cache -----------------------------------------------------------------

SWaveformPeakCache& SWaveformPeakCache::instance()
{
    static SWaveformPeakCache cache;
    return cache;
}

QString SWaveformPeakCache::keyOf(const QFileInfo& file)
{
    if (file.filePath().isEmpty() || !file.isFile())
        return QString();
    return file.absoluteFilePath() + QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n')
           + QString::number(file.lastModified().toMSecsSinceEpoch());
}

SWaveformPeakCache::Peaks SWaveformPeakCache::cached(const QString& path)
{
    return cachedByKey(keyOf(QFileInfo(path)));
}

SWaveformPeakCache::Peaks SWaveformPeakCache::cachedByKey(const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            Entry entry = std::move(*it);
            m_entries.erase(it);
            m_entries.push_back(std::move(entry));
            return m_entries.back().peaks;
        }
    }
    return nullptr;
}

void SWaveformPeakCache::insert(const QString& key, Peaks peaks)
{
    // Only good outlines are kept: a file that was missing or unreadable may be
    // fixed before it is shown again.
    if (key.isEmpty() || !peaks || !peaks->isValid())
        return;
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&key](const Entry& entry) { return entry.key == key; }),
                    m_entries.end());
    m_entries.push_back(Entry{key, std::move(peaks)});
    while (m_entries.size() > 1 && bytes() > kMaxBytes)
        m_entries.erase(m_entries.begin());
}

SWaveformPeakCache::CancelToken SWaveformPeakCache::request(const QString& path, QObject* context, Callback done)
{
    auto token = std::make_shared<std::atomic<bool>>(false);
    // One look at the file for the key and the size.
    const QFileInfo file(path);
    const QString key = keyOf(file);
    if (Peaks known = cachedByKey(key)) {
        done(path, known);
        return token;
    }
    QPointer<QObject> receiver(context);
    if (file.size() <= kReadAtOnceBytes) {
        Peaks peaks = SWaveformPeakReader::compute(path, token.get());
        insert(key, peaks);
        if (peaks && peaks->isValid()) {
            done(path, peaks);
        } else {
            // A failure still arrives later, as from the thread: the receiver may
            // answer it with a question, which must not run inside this call.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [path, token, receiver, peaks, done = std::move(done)]() {
                    if (receiver && !token->load())
                        done(path, peaks);
                },
                Qt::QueuedConnection);
        }
        return token;
    }
    QThreadPool::globalInstance()->start([path, key, token, receiver, done = std::move(done)]() {
        Peaks peaks = SWaveformPeakReader::compute(path, token.get());
        // Back on the application's thread, where the cache and the receiver live.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path, key, token, receiver, peaks, done]() {
                SWaveformPeakCache::instance().insert(key, peaks);
                if (receiver && !token->load())
                    done(path, peaks);
            },
            Qt::QueuedConnection);
    });
    return token;
}

SWaveformPeakCache::Peaks SWaveformPeakCache::peaks(const QString& path)
{
    if (Peaks known = cached(path))
        return known;
    Peaks computed = SWaveformPeakReader::compute(path);
    insert(keyOf(QFileInfo(path)), computed);
    return computed;
}

void SWaveformPeakCache::clear()
{
    m_entries.clear();
}

qint64 SWaveformPeakCache::bytes() const
{
    qint64 total = 0;
    for (const Entry& entry : m_entries)
        total += entry.peaks->bytes();
    return total;
}

int SWaveformPeakCache::count() const
{
    return int(m_entries.size());
}
