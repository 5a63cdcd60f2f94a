#include "audio/swaveformpeaks.h"

#include "audio/saudiofileinfo.h"
#include "audio/swavheader.h"
#include "core/slog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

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

// Where the integer samples of a WAV or AIFF file lie and how they are stored.
struct PcmLayout
{
    qint64 offset = 0;
    qint64 frames = 0;
    int channels = 0;
    int bytes = 0; // 2 or 3
    bool bigEndian = false;
};

quint32 bigU32(const char* p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | uchar(p[3]);
}

// The AIFF (or uncompressed AIFF-C) chunks that place the samples, read without
// trusting them: at most a few hundred chunks, every size checked against the file.
std::optional<PcmLayout> aiffLayout(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    const QByteArray form = file.read(12);
    if (form.size() < 12 || !form.startsWith("FORM") || (form.mid(8, 4) != "AIFF" && form.mid(8, 4) != "AIFC"))
        return std::nullopt;
    const bool compressed = form.mid(8, 4) == "AIFC";
    PcmLayout layout;
    int bits = 0;
    bool haveCommon = false;
    qint64 position = 12;
    for (int chunk = 0; chunk < 256 && position + 8 <= fileSize; ++chunk) {
        if (!file.seek(position))
            return std::nullopt;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return std::nullopt;
        const qint64 size = bigU32(head.constData() + 4);
        if (head.startsWith("COMM")) {
            const QByteArray comm = file.read(qMin<qint64>(size, 22));
            if (comm.size() < 18)
                return std::nullopt;
            layout.channels = int(quint16(uchar(comm[0])) << 8 | uchar(comm[1]));
            layout.frames = bigU32(comm.constData() + 2);
            bits = int(quint16(uchar(comm[6])) << 8 | uchar(comm[7]));
            layout.bigEndian = true;
            if (compressed) {
                if (comm.size() < 22)
                    return std::nullopt;
                const QByteArray kind = comm.mid(18, 4);
                if (kind == "sowt")
                    layout.bigEndian = false;
                else if (kind != "NONE" && kind != "twos")
                    return std::nullopt;
            }
            haveCommon = true;
        } else if (head.startsWith("SSND")) {
            const QByteArray offsets = file.read(8);
            if (!haveCommon || offsets.size() < 8)
                return std::nullopt;
            layout.offset = position + 16 + bigU32(offsets.constData());
            layout.bytes = bits == 16 ? 2 : bits == 24 ? 3 : 0;
            if (layout.bytes == 0 || layout.channels < 1
                || layout.frames > (fileSize - qMin(fileSize, layout.offset)) / (layout.channels * layout.bytes))
                return std::nullopt;
            return layout;
        }
        position += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<PcmLayout> pcmLayout(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("aif") || suffix == QLatin1String("aiff"))
        return aiffLayout(path);
    if (suffix != QLatin1String("wav"))
        return std::nullopt;
    const SWavHeader header = SWavHeader::read(path);
    if (!header.isWav || header.formatTag != 1 || (header.bitsPerSample != 16 && header.bitsPerSample != 24)
        || header.channels < 1 || header.blockAlign != header.channels * (header.bitsPerSample / 8))
        return std::nullopt;
    PcmLayout layout;
    layout.offset = header.dataOffset;
    layout.channels = header.channels;
    layout.bytes = header.bitsPerSample / 8;
    layout.frames = header.dataSize / header.blockAlign;
    return layout;
}

// The smallest and largest of count interleaved samples, each scaled as the
// decoders scale them (1/32768 for 16 bits, 1/8388608 for 24).
template <int Bytes, bool Big>
void scanSamples(const uchar* p, qint64 count, float& low, float& high)
{
    qint32 lo = std::numeric_limits<qint32>::max();
    qint32 hi = std::numeric_limits<qint32>::min();
    qint64 i = 0;
#if defined(__SSE2__)
    if constexpr (Bytes == 2) {
        __m128i lows = _mm_set1_epi16(32767), highs = _mm_set1_epi16(-32768);
        for (; i + 8 <= count; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            if constexpr (Big)
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            lows = _mm_min_epi16(lows, v);
            highs = _mm_max_epi16(highs, v);
        }
        alignas(16) qint16 l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lows);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), highs);
        for (int k = 0; k < 8; ++k) {
            lo = std::min<qint32>(lo, l[k]);
            hi = std::max<qint32>(hi, h[k]);
        }
    }
#endif
    if constexpr (Bytes == 3) {
        // Four bytes loaded at once with the sample in the top three: the stray
        // byte below it cannot change which sample is the extreme, and is shifted
        // out. The first and last samples, whose loads would leave the block, are
        // left to the plain loop.
        if (count > 2) {
            qint32 l = std::numeric_limits<qint32>::max(), h = std::numeric_limits<qint32>::min();
            for (qint64 k = 1; k + 1 < count; ++k) {
                quint32 w;
                std::memcpy(&w, p + 3 * k - (Big ? 0 : 1), 4);
                const qint32 v = qint32(Big ? qFromBigEndian(w) : qFromLittleEndian(w));
                l = std::min(l, v);
                h = std::max(h, v);
            }
            lo = l >> 8;
            hi = h >> 8;
            i = count - 1;
            const uchar* s = p;
            const qint32 v = qint32(Big ? quint32(s[0]) << 24 | quint32(s[1]) << 16 | quint32(s[2]) << 8
                                        : quint32(s[2]) << 24 | quint32(s[1]) << 16 | quint32(s[0]) << 8)
                             >> 8;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    for (; i < count; ++i) {
        const uchar* s = p + Bytes * i;
        qint32 v;
        if constexpr (Bytes == 2)
            v = qint16(Big ? s[0] << 8 | s[1] : s[1] << 8 | s[0]);
        else
            v = qint32(Big ? quint32(s[0]) << 24 | quint32(s[1]) << 16 | quint32(s[2]) << 8
                           : quint32(s[2]) << 24 | quint32(s[1]) << 16 | quint32(s[0]) << 8)
                >> 8;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (count > 0) {
        const float scale = Bytes == 2 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
        low = std::min(low, float(lo) * scale);
        high = std::max(high, float(hi) * scale);
    }
}

template <int Bytes, bool Big>
void scanSection(const uchar* data, qint64 firstFrame, qint64 frames, const PcmLayout& layout, SWaveformPeaks& peaks)
{
    const qint64 perBlock = peaks.framesPerBlock;
    for (qint64 from = 0; from < frames; from += perBlock) {
        const qint64 count = std::min(perBlock, frames - from);
        float low = 0.0f, high = 0.0f;
        scanSamples<Bytes, Big>(data + from * layout.channels * Bytes, count * layout.channels, low, high);
        const size_t block = size_t((firstFrame + from) / perBlock);
        peaks.minimum[block] = std::clamp(low, -1.0f, 0.0f);
        peaks.maximum[block] = std::clamp(high, 0.0f, 1.0f);
    }
}

// 16- and 24-bit WAV and AIFF samples are scanned where they lie, a section of
// the file mapped at a time (so the process never holds more of it than that):
// converting every sample to float first cost several times the scan itself.
// False when the file is of another kind or its layout disagrees with what the
// reader found; the reader then decodes it. A cancel sets E_CANCELLED.
bool scanMapped(const QString& path, SWaveformPeaks& peaks, const std::atomic<bool>* cancel)
{
    const std::optional<PcmLayout> layout = pcmLayout(path);
    if (!layout || layout->channels != peaks.channels || layout->frames != peaks.frames)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 frameBytes = qint64(layout->channels) * layout->bytes;
    const qint64 perBlock = peaks.framesPerBlock;
    const qint64 page = sysconf(_SC_PAGESIZE);
    // Sections of whole blocks, about four megabytes each, mapped with their pages
    // read in at once rather than one fault at a time.
    const qint64 sectionFrames = perBlock * std::max<qint64>(1, ((qint64(4) << 20) / frameBytes) / perBlock);
    for (qint64 start = 0; start < layout->frames; start += sectionFrames) {
        if (cancel && cancel->load()) {
            peaks.status = SWaveformPeaks::E_CANCELLED;
            return true;
        }
        const qint64 frames = std::min(sectionFrames, layout->frames - start);
        const qint64 offset = layout->offset + start * frameBytes;
        const qint64 mapped = offset - offset % page;
        const size_t length = size_t(offset - mapped + frames * frameBytes);
        void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.handle(), off_t(mapped));
        if (map == MAP_FAILED)
            return false;
        const uchar* data = static_cast<const uchar*>(map) + (offset - mapped);
        if (layout->bytes == 2)
            layout->bigEndian ? scanSection<2, true>(data, start, frames, *layout, peaks)
                              : scanSection<2, false>(data, start, frames, *layout, peaks);
        else
            layout->bigEndian ? scanSection<3, true>(data, start, frames, *layout, peaks)
                              : scanSection<3, false>(data, start, frames, *layout, peaks);
        munmap(map, length);
    }
    return true;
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
    if (scanMapped(path, *peaks, cancel))
        return peaks;
    std::fill(peaks->minimum.begin(), peaks->minimum.end(), 0.0f);
    std::fill(peaks->maximum.begin(), peaks->maximum.end(), 0.0f);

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
