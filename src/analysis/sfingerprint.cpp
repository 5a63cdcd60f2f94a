#include "analysis/sfingerprint.h"

#include "analysis/slisteninglibraries.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Making a context sets up its transforms and filters, which costs more than
// printing a short loop; each thread keeps the last one for the next loop
// (chromaprint_start begins a new stream on it).
struct ContextShelf
{
    ChromaprintContext* context = nullptr;
    ~ContextShelf()
    {
        if (context)
            SListeningLibraries::chromaprint()->free(context);
    }
};
thread_local ContextShelf t_shelf;

ChromaprintContext* takeContext()
{
    ChromaprintContext* context = t_shelf.context;
    t_shelf.context = nullptr;
    if (context)
        return context;
    // Without the library the loop gets no sound fingerprint.
    const SListeningLibraries::stChromaprint* library = SListeningLibraries::chromaprint();
    return library ? library->create(CHROMAPRINT_ALGORITHM_DEFAULT) : nullptr;
}

void shelveContext(ChromaprintContext* context)
{
    if (t_shelf.context)
        SListeningLibraries::chromaprint()->free(t_shelf.context);
    t_shelf.context = context;
}

// Full scale to 16 bits, rounded to nearest, clipped.
void toShorts(const float* in, qint16* out, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f), top = _mm_set1_ps(1.0f), bottom = _mm_set1_ps(-1.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_mul_ps(_mm_max_ps(bottom, _mm_min_ps(top, _mm_loadu_ps(in + i))), scale);
        const __m128 b = _mm_mul_ps(_mm_max_ps(bottom, _mm_min_ps(top, _mm_loadu_ps(in + i + 4))), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i)
        out[i] = qint16(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
}
} // namespace

struct SFingerprinter::stPrivate
{
    ChromaprintContext* context = nullptr;
    double sampleRate = 0.0;
    qint64 fed = 0;
    qint64 maxFrames = 0;
    qint64 minFrames = 0;
    // The loop's first kMinSeconds, to play round again when it is shorter.
    std::vector<qint16> head;
    std::vector<qint16> chunk;

    void push(const qint16* samples, int count)
    {
        SListeningLibraries::chromaprint()->feed(context, samples, count);
        fed += count;
    }
};

SFingerprinter::SFingerprinter(double sampleRate)
    : d(std::make_unique<stPrivate>())
{
    d->sampleRate = sampleRate;
    d->maxFrames = qint64(kMaxSeconds * sampleRate);
    d->minFrames = qint64(kMinSeconds * sampleRate);
    d->context = takeContext();
    if (d->context && !SListeningLibraries::chromaprint()->start(d->context, int(std::lround(sampleRate)), 1)) {
        SListeningLibraries::chromaprint()->free(d->context);
        d->context = nullptr;
    }
}

SFingerprinter::~SFingerprinter()
{
    if (d->context)
        shelveContext(d->context);
}

void SFingerprinter::feed(const float* mono, int frames)
{
    if (!d->context || d->fed >= d->maxFrames)
        return;
    const int count = int(std::min<qint64>(frames, d->maxFrames - d->fed));
    d->chunk.resize(size_t(count));
    toShorts(mono, d->chunk.data(), count);
    const qint64 keep = std::min<qint64>(count, d->minFrames - qint64(d->head.size()));
    if (keep > 0)
        d->head.insert(d->head.end(), d->chunk.begin(), d->chunk.begin() + keep);
    d->push(d->chunk.data(), count);
}

QVector<quint32> SFingerprinter::finish()
{
    QVector<quint32> print;
    if (!d->context || d->fed <= 0)
        return print;
    // Round the loop again from its start until it lasts long enough.
    const qint64 length = d->fed;
    while (d->fed < d->minFrames && !d->head.empty()) {
        const int count = int(std::min<qint64>({length, qint64(d->head.size()), d->minFrames - d->fed}));
        d->push(d->head.data(), count);
    }
    const SListeningLibraries::stChromaprint* library = SListeningLibraries::chromaprint();
    if (!library->finish(d->context))
        return print;
    uint32_t* raw = nullptr;
    int size = 0;
    if (library->rawFingerprint(d->context, &raw, &size) && raw) {
        print.reserve(size);
        for (int i = 0; i < size; ++i)
            print.append(raw[i]);
    }
    if (raw)
        library->dealloc(raw);
    return print;
}

namespace SFingerprint {

namespace {
// A loop converted to another rate, channel count, format or level keeps
// nearly all of its chroma print (0.936 at the least, mostly 0.998 and more,
// for the pedal's format at -6 dB); 5,000 random grooves of one kit share at
// most 0.90 with one of about their length, the usual patterns 0.80 to 0.87.
// The rhythm curve varies more with a conversion and tells less: it only
// keeps out loops whose hits fall elsewhere.
constexpr double kSameLoopSimilarity = 0.92;
constexpr double kSameRhythm = 0.85;
// Lengths agree within this share of the longer plus this many seconds: a
// change of rate rounds the length by a frame, nothing more.
constexpr double kLengthShare = 0.002;
constexpr double kLengthSlack = 0.005;
} // namespace

double similarity(const QVector<quint32>& a, const QVector<quint32>& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    // A conversion can move the print by an item or two (resampling, a
    // different decoder's start); look a little either way.
    constexpr int kMaxShift = 3;
    double best = 0.0;
    for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        long long differing = 0, compared = 0;
        for (int i = 0; i < a.size(); ++i) {
            const int j = i + shift;
            if (j < 0 || j >= b.size())
                continue;
            differing += std::popcount(a[i] ^ b[j]);
            compared += 32;
        }
        // Too little overlap says nothing.
        if (compared < 32LL * std::min(a.size(), b.size()) / 2)
            continue;
        best = std::max(best, 1.0 - double(differing) / double(compared));
    }
    return best;
}

double rhythmSimilarity(const QByteArray& a, const QByteArray& b)
{
    const int n = int(std::min(a.size(), b.size()));
    if (n < 8)
        return 0.0;
    // A conversion can move the curve by a frame or two.
    constexpr int kMaxShift = 3;
    double best = -1.0;
    for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const int j = i + shift;
            if (j < 0 || j >= n)
                continue;
            const double x = quint8(a[i]), y = quint8(b[j]);
            sa += x;
            sb += y;
            saa += x * x;
            sbb += y * y;
            sab += x * y;
            ++count;
        }
        const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
        if (va <= 0.0 || vb <= 0.0)
            continue;
        best = std::max(best, (sab - sa * sb / count) / std::sqrt(va * vb));
    }
    return best;
}

bool sameLoop(const SSoundPrint& a, const SSoundPrint& b)
{
    if (a.isEmpty() || b.isEmpty() || a.seconds <= 0.0 || b.seconds <= 0.0)
        return false;
    if (std::abs(a.seconds - b.seconds) > kLengthShare * std::max(a.seconds, b.seconds) + kLengthSlack)
        return false;
    return similarity(a.chroma, b.chroma) >= kSameLoopSimilarity
           && rhythmSimilarity(a.rhythm, b.rhythm) >= kSameRhythm;
}

std::pair<double, double> lengthRange(double seconds)
{
    // The bounds sameLoop's test allows, whichever of the two is the longer.
    return {seconds * (1.0 - kLengthShare) - kLengthSlack, (seconds + kLengthSlack) / (1.0 - kLengthShare)};
}

} // namespace SFingerprint

namespace {
constexpr char kPrintTag[4] = {'S', 'P', 'R', '1'};
}

QByteArray SSoundPrint::toBytes() const
{
    QByteArray bytes(kPrintTag, 4);
    char word[8];
    qToLittleEndian<double>(seconds, word);
    bytes.append(word, 8);
    qToLittleEndian<quint32>(quint32(chroma.size()), word);
    bytes.append(word, 4);
    for (quint32 item : chroma) {
        qToLittleEndian<quint32>(item, word);
        bytes.append(word, 4);
    }
    qToLittleEndian<quint32>(quint32(rhythm.size()), word);
    bytes.append(word, 4);
    bytes.append(rhythm);
    return bytes;
}

SSoundPrint SSoundPrint::fromBytes(const QByteArray& bytes, bool* ok)
{
    SSoundPrint print;
    if (ok)
        *ok = false;
    // Every length is checked against what the blob holds before it is used.
    if (bytes.size() < 20 || !bytes.startsWith(QByteArray(kPrintTag, 4)))
        return print;
    const char* data = bytes.constData();
    qsizetype at = 4;
    const double seconds = qFromLittleEndian<double>(data + at);
    at += 8;
    const quint32 items = qFromLittleEndian<quint32>(data + at);
    at += 4;
    if (!std::isfinite(seconds) || seconds < 0.0 || qint64(items) > (bytes.size() - at - 4) / 4)
        return print;
    QVector<quint32> chroma;
    chroma.reserve(qsizetype(items));
    for (quint32 i = 0; i < items; ++i, at += 4)
        chroma.append(qFromLittleEndian<quint32>(data + at));
    const quint32 length = qFromLittleEndian<quint32>(data + at);
    at += 4;
    if (qint64(length) != bytes.size() - at)
        return print;
    print.seconds = seconds;
    print.chroma = chroma;
    print.rhythm = bytes.mid(at);
    if (ok)
        *ok = true;
    return print;
}
