#include "audio/saudiofileinfo.h"

#include "audio/saudiochecksum.h"
#include "core/slog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
enum class Kind { Ogg, Wav, Aiff, Flac };

std::unique_ptr<juce::AudioFormat> formatOf(Kind kind)
{
    switch (kind) {
    case Kind::Ogg:
        return std::make_unique<juce::OggVorbisAudioFormat>();
    case Kind::Wav:
        return std::make_unique<juce::WavAudioFormat>();
    case Kind::Aiff:
        return std::make_unique<juce::AiffAudioFormat>();
    case Kind::Flac:
        return std::make_unique<juce::FlacAudioFormat>();
    }
    return nullptr;
}

bool kindOfExtension(const QString& extension, Kind& kind)
{
    if (extension == QLatin1String("wav"))
        kind = Kind::Wav;
    else if (extension == QLatin1String("aif") || extension == QLatin1String("aiff"))
        kind = Kind::Aiff;
    else if (extension == QLatin1String("ogg"))
        kind = Kind::Ogg;
    else if (extension == QLatin1String("flac"))
        kind = Kind::Flac;
    else
        return false;
    return true;
}

// Each attempt gets a stream of its own: a reader that refuses the file has read from it.
std::unique_ptr<juce::AudioFormatReader> openWith(Kind kind, const juce::File& file)
{
    std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
    if (!stream || !stream->openedOk())
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader>(formatOf(kind)->createReaderFor(stream.release(), true));
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> SAudioFileInfo::openByExtension(const QString& path)
{
    const QFileInfo fileInfo(path);
    Kind kind = Kind::Wav;
    if (!kindOfExtension(fileInfo.suffix().toLower(), kind) || !chunkSizesFit(path))
        return nullptr;
    return openWith(kind, juce::File(juce::String::fromUTF8(fileInfo.absoluteFilePath().toUtf8().constData())));
}

SAudioFileInfo::stFormat SAudioFileInfo::read(const QString& path)
{
    return read(path, nullptr);
}

SAudioFileInfo::stFormat SAudioFileInfo::read(const QString& path, qint64* checksum)
{
    stFormat info;
    const QFileInfo fileInfo(path);
    if (!fileInfo.isFile() || !chunkSizesFit(path))
        return info;
    const juce::File file(juce::String::fromUTF8(fileInfo.absoluteFilePath().toUtf8().constData()));

    Kind claimed = Kind::Wav;
    const bool hasClaim = kindOfExtension(fileInfo.suffix().toLower(), claimed);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (hasClaim)
        reader = openWith(claimed, file);
    for (Kind kind : {Kind::Ogg, Kind::Wav, Kind::Aiff, Kind::Flac}) {
        if (reader)
            break;
        if (!hasClaim || kind != claimed)
            reader = openWith(kind, file);
    }
    if (!reader) {
        SLOG_DEBUG("No reader opens %s", qUtf8Printable(path));
        return info;
    }
    const double rate = reader->sampleRate;
    // A channel count read as signed comes out near four billion: no file of ours.
    if (reader->numChannels == 0 || reader->numChannels > unsigned(maxChannels) || !std::isfinite(rate) || rate < 1.0
        || reader->lengthInSamples < 0) {
        SLOG_DEBUG("Unusable audio header (%u channels, %f Hz): %s", reader->numChannels, rate, qUtf8Printable(path));
        return info;
    }
    info.readable = true;
    info.channels = int(reader->numChannels);
    info.bitsPerSample = int(reader->bitsPerSample);
    info.sampleRate = rate;
    info.frames = reader->lengthInSamples;
    // An uncompressed file holds no more frames than its bytes allow, whatever its header claims.
    const juce::String format = reader->getFormatName();
    const qint64 bytesPerFrame = qint64(reader->numChannels) * reader->bitsPerSample / 8;
    if ((format == "WAV file" || format == "AIFF file") && bytesPerFrame > 0)
        info.frames = std::min<qint64>(info.frames, fileInfo.size() / bytesPerFrame);
    if (checksum && !SAudioChecksum::ofReader(*reader, info.frames, *checksum)) {
        SLOG_DEBUG("The samples of %s could not be read", qUtf8Printable(path));
        return stFormat();
    }
    return info;
}

namespace {
// The readers turn each marker, comment, cue point or sample loop into an
// entry of the file's metadata, at a cost that grows with the square of their
// number: a header of fifty bytes claiming 20,000 markers kept a reader busy
// for seconds. A loop has a handful; more than this, or more than the chunk
// can hold, is not a loop file.
constexpr qint64 kMaxListedEntries = 1024;

// Whether a chunk that lists entries (AIFF MARK and COMT, WAV cue and smpl)
// holds as many as its count says, each of at least its smallest size.
bool listFits(QFile& file, qint64 body, qint64 size, const QByteArray& id, bool riff)
{
    qint64 countAt = 0;
    int countBytes = 2;
    qint64 headBytes = 2;
    qint64 entryBytes = 0;
    if (!riff && id == "MARK") {
        entryBytes = 8; // id, position, and a name of at least one byte, padded
    } else if (!riff && id == "COMT") {
        entryBytes = 8; // time stamp, marker, text length and at least no text
    } else if (riff && id == "cue ") {
        countBytes = 4;
        headBytes = 4;
        entryBytes = 24;
    } else if (riff && id == "smpl") {
        countAt = 28;
        countBytes = 4;
        headBytes = 36;
        entryBytes = 24;
    } else {
        return true;
    }
    if (size < headBytes)
        return false;
    if (!file.seek(body + countAt))
        return false;
    const QByteArray raw = file.read(countBytes);
    if (raw.size() < countBytes)
        return false;
    qint64 count = 0;
    if (countBytes == 2)
        count = riff ? qFromLittleEndian<quint16>(raw.constData()) : qFromBigEndian<quint16>(raw.constData());
    else
        count = riff ? qFromLittleEndian<quint32>(raw.constData()) : qFromBigEndian<quint32>(raw.constData());
    return count <= kMaxListedEntries && headBytes + count * entryBytes <= size;
}
} // namespace

bool SAudioFileInfo::chunkSizesFit(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the readers say so themselves
    const QByteArray head = file.read(12);
    const bool riff = head.startsWith("RIFF") || head.startsWith("RF64");
    const bool aiff = head.startsWith("FORM");
    if (head.size() < 12 || (!riff && !aiff))
        return true;
    const qint64 fileSize = file.size();
    qint64 position = 12;
    // Enough for any file a recorder or editor writes; the readers stop early too.
    for (int chunk = 0; chunk < 4096 && position + 8 <= fileSize; ++chunk) {
        if (!file.seek(position))
            return true;
        const QByteArray chunkHead = file.read(8);
        if (chunkHead.size() < 8)
            return true;
        const qint64 size = riff ? qFromLittleEndian<quint32>(chunkHead.constData() + 4)
                                 : qFromBigEndian<quint32>(chunkHead.constData() + 4);
        const qint64 left = fileSize - position - 8;
        const bool samples = chunkHead.startsWith(riff ? "data" : "SSND");
        if (size > left) {
            if (samples)
                return true; // a cut-off file: the readers keep to what is there
            SLOG_WARN("Chunk '%s' of %s claims %lld bytes, the file holds %lld after it",
                      qUtf8Printable(QString::fromLatin1(chunkHead.left(4).toHex())), qUtf8Printable(path),
                      static_cast<long long>(size), static_cast<long long>(left));
            return false;
        }
        if (!listFits(file, position + 8, size, chunkHead.left(4), riff)) {
            SLOG_WARN("Chunk '%s' of %s lists more entries than it holds or than a loop has (%lld bytes)",
                      chunkHead.left(4).constData(), qUtf8Printable(path), static_cast<long long>(size));
            return false;
        }
        position += 8 + size + (size & 1);
    }
    return true;
}

const QStringList& SAudioFileInfo::loopExtensions()
{
    static const QStringList extensions {QStringLiteral("wav"), QStringLiteral("aif"), QStringLiteral("aiff"),
                                         QStringLiteral("ogg"), QStringLiteral("flac")};
    return extensions;
}

bool SAudioFileInfo::isLoopFile(const QString& path)
{
    return loopExtensions().contains(QFileInfo(path).suffix().toLower());
}

QString SAudioFileInfo::loopFilePatterns()
{
    QStringList patterns;
    for (const QString& extension : loopExtensions())
        patterns << QStringLiteral("*.") + extension;
    return patterns.join(QLatin1Char(' '));
}
