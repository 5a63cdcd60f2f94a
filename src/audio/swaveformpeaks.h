#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QFileInfo;

// The outline of an audio file for drawing: the smallest and largest sample of
// each block of frames, over all channels. Made once per file by streaming
// through it block by block (the file is never held in memory), and kept for
// the session so that showing the file again costs nothing.
struct SWaveformPeaks
{
    enum E_STATUS
    {
        E_OK = 0,
        E_NO_FILE,   // missing, or not a regular file
        E_NO_READER, // no reader for the extension, or the reader refuses the contents
        E_EMPTY,     // no frames
        E_DAMAGED,   // the header claims more than the file holds, or reading failed
        E_CANCELLED,
    };

    E_STATUS status = E_NO_FILE;
    qint64 frames = 0; // frames the file holds
    double sampleRate = 0.0;
    int channels = 0;
    qint64 framesPerBlock = 1;
    std::vector<float> minimum; // one per block, -1..1
    std::vector<float> maximum;

    bool isValid() const { return status == E_OK && frames > 0 && !minimum.empty(); }
    qint64 durationMs() const;
    qint64 bytes() const { return qint64((minimum.capacity() + maximum.capacity()) * sizeof(float)); }
};

class SWaveformPeakReader
{
public:
    // Enough blocks for the widest screen at double density; short files get
    // fewer (never fewer than kMinFramesPerBlock frames per block: a 10-second
    // loop still has about 7,000, and shorter blocks cost more than they show).
    static constexpr qint64 kMaxBlocks = 16384;
    static constexpr qint64 kMinFramesPerBlock = 64;
    // Frames decoded per read; the only buffer that grows with the channel count.
    static constexpr int kChunkFrames = 32768;
    static constexpr int kMaxChannels = 64;

    // Reads the file's peaks on the calling thread. cancel (optional) is polled
    // between chunks.
    static std::shared_ptr<const SWaveformPeaks> compute(const QString& path,
                                                         const std::atomic<bool>* cancel = nullptr);
    // The same file decoded with the same reader and block size, doing nothing
    // with the samples (the measure the peaks are compared with). Frames read.
    static qint64 decodeOnly(const QString& path);
};

// Peaks of the session, keyed by file, size and modification time, with a
// bound on the memory they take. Used from the GUI thread only; the reading
// itself runs on Qt's global thread pool.
class SWaveformPeakCache
{
public:
    using Peaks = std::shared_ptr<const SWaveformPeaks>;
    using Callback = std::function<void(const QString& path, Peaks peaks)>;
    using CancelToken = std::shared_ptr<std::atomic<bool>>;

    static SWaveformPeakCache& instance();

    // The cached peaks of path, or nullptr when they are not known yet.
    Peaks cached(const QString& path);
    // Cached peaks, and good peaks of small files, arrive at once (before request
    // returns); others are read in the background and arrive through context's
    // event loop (never when context is gone). Set the returned token to drop a
    // request no longer wanted.
    CancelToken request(const QString& path, QObject* context, Callback done);
    // Reads synchronously when not cached.
    Peaks peaks(const QString& path);
    void clear();
    qint64 bytes() const;
    int count() const;
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

private:
    SWaveformPeakCache() = default;
    static QString keyOf(const QFileInfo& file);
    Peaks cachedByKey(const QString& key);
    void insert(const QString& key, Peaks peaks);

    struct Entry
    {
        QString key;
        Peaks peaks;
    };
    std::vector<Entry> m_entries; // least recently used first
};
