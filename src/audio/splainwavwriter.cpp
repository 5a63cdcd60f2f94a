/*
 * Writes 1- or 2-channel, 16- or 24-bit PCM WAV through a QSaveFile. open writes a header with a
 * zero data size. write converts float channels to little-endian integers kFramesPerPiece frames
 * at a time and appends them. commit pads to an even length, rewrites the header with the real
 * size and commits the file. Any failure sets m_failed, after which write and commit return false
 * and errorString holds the reason.
 */
#include "audio/splainwavwriter.h"

#include "audio/swavheader.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SPLAINWAV_SSE2 1
#endif

namespace {

// Bounds the size of m_bytes: 16384 stereo 24-bit frames need 98,304 bytes.
constexpr int kFramesPerPiece = 16384;

inline qint32 roundedSample(float value, float scale, float high)
{
    float v = value * scale;
    // v == v is false only for NaN, which is turned into 0.
    v = v == v ? v : 0.0f;
    // The range runs from -scale up to scale - 1, the full signed range: at 16 bits, 1.0 gives
    // 32767 and -1.0 gives -32768.
    v = std::clamp(v, -scale, high);
    return qint32(std::lrint(v));
}

// Interleaves and rounds to 16 bits. SSE2 rounds to nearest even like lrint, and
// packs with saturation after the clamp, so both paths give the same bytes.
void toInt16(const float* const* channels, int channelCount, int frames, char* out)
{
    const float scale = 32768.0f, high = 32767.0f;
    int i = 0;
#if SPLAINWAV_SSE2
    const __m128 vScale = _mm_set1_ps(scale), vLow = _mm_set1_ps(-scale), vHigh = _mm_set1_ps(high);
    auto quantise = [&](const float* p) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(p), vScale);
        v = _mm_and_ps(v, _mm_cmpeq_ps(v, v)); // NaN -> 0
        v = _mm_min_ps(_mm_max_ps(v, vLow), vHigh);
        return _mm_cvtps_epi32(v);
    };
    // Stereo interleaves four frames of left and right by unpacking, then saturates them to eight
    // 16-bit values in one 16-byte store. Mono takes eight frames per store.
    if (channelCount == 2) {
        for (; i + 4 <= frames; i += 4) {
            const __m128i l = quantise(channels[0] + i), r = quantise(channels[1] + i);
            const __m128i lr = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), lr);
        }
    } else {
        for (; i + 8 <= frames; i += 8) {
            const __m128i a = quantise(channels[0] + i), b = quantise(channels[0] + i + 4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 2), _mm_packs_epi32(a, b));
        }
    }
#endif
    // The remaining frames, and every frame when SSE2 is absent, go through the scalar path.
    for (; i < frames; ++i)
        for (int c = 0; c < channelCount; ++c)
            qToLittleEndian<qint16>(qint16(roundedSample(channels[c][i], scale, high)),
                                    out + (size_t(i) * channelCount + c) * 2);
}

void toInt24(const float* const* channels, int channelCount, int frames, char* out)
{
    const float scale = 8388608.0f, high = 8388607.0f;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channelCount; ++c) {
            const qint32 s = roundedSample(channels[c][i], scale, high);
            char* p = out + (size_t(i) * channelCount + c) * 3;
            // Little-endian three-byte samples: -1 is written as ff ff ff.
            p[0] = char(s & 0xff);
            p[1] = char((s >> 8) & 0xff);
            p[2] = char((s >> 16) & 0xff);
        }
    }
}

} // namespace

bool SPlainWavWriter::handles(int channels, int bitsPerSample)
{
    return (channels == 1 || channels == 2) && (bitsPerSample == 16 || bitsPerSample == 24);
}

SPlainWavWriter::SPlainWavWriter(const QString& destination, int channels, quint32 sampleRate, int bitsPerSample)
    : m_file(destination)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
    , m_bits(bitsPerSample)
{
}

bool SPlainWavWriter::open()
{
    if (!handles(m_channels, m_bits) || m_sampleRate == 0) {
        m_error = QStringLiteral("unsupported format");
        return false;
    }
    // The sizes are written on commit(); until then the file is not in place.
    if (!m_file.open(QIODevice::WriteOnly)
        || m_file.write(SWavHeader::plainHeader(1, quint16(m_channels), m_sampleRate, quint16(m_bits), 0))
               != SWavHeader::plainHeaderSize) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    m_bytes.resize(qsizetype(kFramesPerPiece) * m_channels * (m_bits / 8));
    return true;
}

bool SPlainWavWriter::write(const float* const* channels, int frames)
{
    const int frameBytes = m_channels * (m_bits / 8);
    for (int done = 0; !m_failed && done < frames;) {
        const int n = std::min(kFramesPerPiece, frames - done);
        // Only two channel pointers are read, as handles() allows; the second is null for mono.
        const float* at[2] = {channels[0] + done, m_channels > 1 ? channels[1] + done : nullptr};
        if (m_bits == 16)
            toInt16(at, m_channels, n, m_bytes.data());
        else
            toInt24(at, m_channels, n, m_bytes.data());
        const qint64 bytes = qint64(n) * frameBytes;
        // Going past the header's data-size limit fails the writer rather than writing a wrong
        // size.
        if (m_dataBytes + bytes > SWavHeader::maxPlainDataSize) {
            m_error = QStringLiteral("the audio is too long for a WAV file");
            m_failed = true;
        } else if (m_file.write(m_bytes.constData(), bytes) != bytes) {
            m_error = m_file.errorString();
            m_failed = true;
        }
        m_dataBytes += bytes;
        done += n;
    }
    return !m_failed;
}

bool SPlainWavWriter::commit()
{
    if (m_failed || !m_file.isOpen())
        return false;
    const QByteArray header =
        SWavHeader::plainHeader(1, quint16(m_channels), m_sampleRate, quint16(m_bits), m_dataBytes);
    // A data chunk of odd length gets one pad byte, which stays outside m_dataBytes. The header is
    // then rewritten at offset 0, and QSaveFile puts the file in place.
    const bool ok = ((m_dataBytes & 1) == 0 || m_file.write("\0", 1) == 1) && m_file.seek(0)
                    && m_file.write(header) == header.size() && m_file.commit();
    if (!ok) {
        m_error = m_file.errorString();
        m_failed = true;
        // The destination is left as it was.
        m_file.cancelWriting();
    }
    return ok;
}

QString SPlainWavWriter::errorString() const
{
    return m_error;
}
