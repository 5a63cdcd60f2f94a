/*
 * Reads the chunk list of a WAV file into an SWavHeader, judges whether it is already in the plain
 * 44-byte layout, and writes a copy of its samples under a fresh plain header. read() walks the
 * chunks from offset 12 and records the fmt fields until it meets the data chunk. writePlainCopy()
 * relies on the dataOffset and dataSize that read() found, and takes its new header from
 * plainHeader().
 */
#include "audio/swavheader.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace {
// Enough for every chunk a recorder or editor puts before the samples; a file with
// more is not read further.
constexpr int maxChunks = 64;

// Little-endian decoders; at must have at least 2 or 4 readable bytes.
quint16 u16(const char* at) { return qFromLittleEndian<quint16>(at); }
quint32 u32(const char* at) { return qFromLittleEndian<quint32>(at); }
} // namespace

// Any early return gives h with isWav false, though fmt fields filled before the failure stay set.
SWavHeader SWavHeader::read(const QString& path)
{
    SWavHeader h;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return h;
    const qint64 fileSize = file.size();
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return h;
    // The RIFF size counts everything after its first 8 bytes: a 44-byte header with 1000 sample
    // bytes gives 1036 in a 1044-byte file.
    const bool riffSizeTrue = qint64(u32(riff.constData() + 4)) == fileSize - 8;
    bool haveFormat = false;
    qint64 position = 12;
    int fmtSize = 0;
    quint32 byteRate = 0;
    // Stops when fewer than 8 bytes remain for a chunk header or after maxChunks chunks; with no
    // data chunk found, h comes back with isWav false.
    for (int chunk = 0; chunk < maxChunks && position + 8 <= fileSize; ++chunk) {
        if (!file.seek(position))
            return h;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return h;
        const qint64 size = u32(head.constData() + 4);
        if (head.startsWith("fmt ")) {
            // Only the first 16 bytes of fmt are read, so the tail of an extensible format is
            // skipped; a fmt chunk shorter than 16 bytes rejects the file.
            const QByteArray fmt = file.read(qMin<qint64>(size, 16));
            if (fmt.size() < 16)
                return h;
            h.formatTag = u16(fmt.constData());
            h.channels = u16(fmt.constData() + 2);
            h.sampleRate = u32(fmt.constData() + 4);
            byteRate = u32(fmt.constData() + 8);
            h.blockAlign = u16(fmt.constData() + 12);
            h.bitsPerSample = u16(fmt.constData() + 14);
            fmtSize = int(size);
            haveFormat = true;
        } else if (head.startsWith("data")) {
            // A data chunk ahead of any fmt chunk has no known frame size, so the file is not
            // taken as WAV.
            if (!haveFormat)
                return h;
            h.isWav = true;
            h.dataOffset = position + 8;
            h.claimedDataSize = size;
            // The claimed size is cut to what the file holds, then to whole frames: with 602 bytes
            // held and blockAlign 4, dataSize is 600.
            const qint64 held = qMin(size, fileSize - h.dataOffset);
            h.dataSize = h.blockAlign > 0 ? held - held % h.blockAlign : held;
            const qint64 end = h.dataOffset + size + (size & 1);
            // A frame size or byte rate that contradicts the format, or a partial
            // frame at the end, is not the plain layout: the header is written anew.
            const qint64 frameBytes = qint64(h.channels) * ((h.bitsPerSample + 7) / 8);
            const bool consistent = frameBytes > 0 && h.blockAlign == frameBytes && size % frameBytes == 0
                                    && byteRate == quint32(qint64(h.sampleRate) * frameBytes); // as written, 32 bits
            // position 36 puts the data header right after a 16-byte fmt chunk at 12, so samples
            // start at 44; a missing pad byte is allowed, e.g. size 1001 gives end 1046 and a
            // 1045-byte file still counts.
            h.plain = riffSizeTrue && position == 36 && fmtSize == 16 && held == size && consistent
                      && (end == fileSize || end - 1 == fileSize);
            return h;
        }
        // size can reach 0xFFFFFFFF, which pushes position past fileSize and ends the loop.
        position += 8 + size + (size & 1); // chunks are padded to even sizes
    }
    return h;
}

bool SWavHeader::playsOnPedal(bool mono) const
{
    // Extensible files (0xFFFE) never count here, even with the same fields, since formatTag must
    // be 1.
    return plain && formatTag == 1 && bitsPerSample == 16 && sampleRate == 44100 && channels == (mono ? 1 : 2);
}

bool SWavHeader::hasUsableBitDepth() const
{
    // Extensible is taken as integer PCM from its tag alone; its subformat is never read.
    const bool integerPcm = formatTag == 1 || formatTag == 0xFFFE;
    return (integerPcm && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
           || (formatTag == 3 && (bitsPerSample == 32 || bitsPerSample == 64));
}

QByteArray SWavHeader::plainHeader(quint16 formatTag, quint16 channels, quint32 sampleRate, quint16 bitsPerSample,
                                   qint64 dataSize)
{
    // Bits round up to whole bytes: 2 channels of 24 bits give 6.
    const quint16 blockAlign = quint16(channels * ((bitsPerSample + 7) / 8));
    QByteArray out(plainHeaderSize, '\0');
    char* p = out.data();
    memcpy(p, "RIFF", 4);
    // A 1001-byte data size gives 36 + 1001 + 1 = 1038; the data size field at 40 stays unpadded.
    qToLittleEndian<quint32>(quint32(36 + dataSize + (dataSize & 1)), p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(formatTag, p + 20);
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(sampleRate, p + 24);
    qToLittleEndian<quint32>(sampleRate * blockAlign, p + 28);
    qToLittleEndian<quint16>(blockAlign, p + 32);
    qToLittleEndian<quint16>(bitsPerSample, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataSize), p + 40);
    return out;
}

bool SWavHeader::writePlainCopy(const QString& source, const SWavHeader& header, const QString& destination)
{
    // maxPlainDataSize keeps 36 + size + pad within the 32-bit RIFF size field.
    if (!header.isWav || header.dataSize < 0 || header.dataSize > maxPlainDataSize)
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(header.dataOffset))
        return false;
    // Extensible is written as tag 1; every other tag is kept.
    const QByteArray out = plainHeader(header.formatTag == 0xFFFE ? 1 : header.formatTag, header.channels,
                                       header.sampleRate, header.bitsPerSample, header.dataSize);

    // Any return before commit() leaves destination as it was.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return false;
    QByteArray block;
    for (qint64 left = header.dataSize; left > 0;) {
        // Copies in 1 MiB blocks; an empty read, as when the source holds fewer bytes than
        // dataSize, fails the copy.
        block = in.read(qMin<qint64>(left, 1 << 20));
        if (block.isEmpty() || file.write(block) != block.size())
            return false;
        left -= block.size();
    }
    // The pad byte that plainHeader already counted in the RIFF size.
    if (header.dataSize & 1)
        file.write("\0", 1);
    return file.commit();
}
