// An audio file as it may come from anywhere (an import, a copy from the pedal):
// the program's own WAV header reader and the format readers that measure a
// loop (WAV and AIFF first, by extension). Besides crashes and sanitizer
// reports: what the WAV header says must lie inside the file, the plain copy
// made for the pedal must keep format and samples, and both readers must agree
// on the format of a file both accept (the program checks one and rewrites
// with the other).

#include "audio/saudiofileinfo.h"
#include "audio/swavheader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {
QTemporaryDir* folder = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "audio header: %s\n", what);
    __builtin_trap();
}

void checkFormat(const SAudioFileInfo::stFormat& format)
{
    if (!format.readable)
        return;
    if (format.channels <= 0 || !std::isfinite(format.sampleRate) || format.sampleRate < 1.0 || format.frames < 0
        || !std::isfinite(format.seconds()) || format.seconds() < 0.0)
        fault("readable with a format that makes no sense");
}

void checkWav(const QString& path, const QByteArray& bytes)
{
    const SWavHeader header = SWavHeader::read(path);
    if (!header.isWav)
        return;
    const qint64 fileSize = bytes.size();
    if (header.dataOffset < 20 || header.dataOffset > fileSize || header.dataSize < 0
        || header.dataOffset + header.dataSize > fileSize || header.claimedDataSize < 0)
        fault("samples outside the file");
    if (header.blockAlign > 0 && header.dataSize % header.blockAlign != 0)
        fault("part of a frame counted");
    if (header.plain && (header.dataOffset != SWavHeader::plainHeaderSize || header.dataSize != header.claimedDataSize))
        fault("plain with extra bytes before or short samples");

    // The WAV reader the program asks first must see the format this reader sees,
    // for any channel count and bit depth a file could mean (that reader takes the
    // channel field as signed and has its own idea of odd depths).
    if (header.formatTag == 1 && header.channels <= 64 && header.hasUsableBitDepth()) {
        if (const auto reader = SAudioFileInfo::openByExtension(path)) {
            if (reader->numChannels != header.channels || reader->sampleRate != double(header.sampleRate)
                || reader->bitsPerSample != header.bitsPerSample)
                fault("the two readers disagree on the format");
        }
    }

    const int frameBytes = header.channels * ((header.bitsPerSample + 7) / 8);
    if (!header.hasUsableBitDepth() || header.channels == 0 || header.blockAlign != frameBytes)
        return;
    const QString copy = folder->filePath(QStringLiteral("plain.wav"));
    if (!SWavHeader::writePlainCopy(path, header, copy))
        fault("no plain copy of a readable file");
    const SWavHeader plain = SWavHeader::read(copy);
    if (!plain.plain || plain.channels != header.channels || plain.sampleRate != header.sampleRate
        || plain.bitsPerSample != header.bitsPerSample || plain.dataSize != header.dataSize
        || plain.formatTag != (header.formatTag == 0xFFFE ? 1 : header.formatTag))
        fault("the plain copy changed the format or the length");
    QFile copied(copy);
    if (!copied.open(QIODevice::ReadOnly))
        fault("plain copy unreadable");
    const QByteArray written = copied.readAll();
    if (written.mid(SWavHeader::plainHeaderSize, header.dataSize) != bytes.mid(header.dataOffset, header.dataSize))
        fault("the plain copy changed the samples");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    folder = new QTemporaryDir; // lives as long as the process
    if (!folder->isValid())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString wav = folder->filePath(QStringLiteral("take.wav"));
    const QString aiff = folder->filePath(QStringLiteral("take.aiff"));
    QFile::remove(aiff);
    QFile file(wav);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        __builtin_trap();
    file.close();

    checkWav(wav, bytes);
    checkFormat(SAudioFileInfo::read(wav));
    // The same bytes claimed as AIFF: that reader first, then the others.
    if (!QFile::rename(wav, aiff))
        __builtin_trap();
    checkFormat(SAudioFileInfo::read(aiff));
    return 0;
}
