#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

namespace juce {
class AudioFormatReader;
}

// What a loop audio file's header says: format, rate and length. Reading it
// never decodes the audio, so a ten-minute file costs what a ten-second one does.
class SAudioFileInfo
{
public:
    struct stFormat
    {
        bool readable = false;
        int channels = 0;
        int bitsPerSample = 0;
        double sampleRate = 0.0;
        qint64 frames = 0;
        double seconds() const { return readable && sampleRate > 0.0 ? double(frames) / sampleRate : 0.0; }
    };

    // More channels than this make a header that makes no sense (as the audio operations count).
    static constexpr int maxChannels = 64;

    // The reader claimed by the extension first, then Ogg Vorbis, WAV, AIFF and
    // FLAC in turn; unreadable when none opens it or its header makes no sense.
    static stFormat read(const QString& path);
    // The same, and with checksum given also the checksum of its samples
    // (SAudioChecksum), read through the same reader: a file whose samples
    // cannot all be decoded is then unreadable.
    static stFormat read(const QString& path, qint64* checksum);
    // A reader of the format the extension names (no guessing past it), or
    // nullptr when the extension is not a loop's or that reader refuses the file.
    static std::unique_ptr<juce::AudioFormatReader> openByExtension(const QString& path);

    // False for a WAV (RIFF, RF64) or AIFF file with a chunk other than the samples
    // that claims more bytes than the file holds after it: the format readers
    // allocate what such a chunk claims (up to 4 GB from a file of a few bytes).
    // False too when a list of markers, comments, cue points or sample loops
    // claims more entries than its chunk holds or than a loop has (the readers'
    // cost grows with the square of their number). True for any other file. Checked before a reader is given the file.
    static bool chunkSizesFit(const QString& path);

    // Extensions of the files a loop can come from, lower case: wav aif aiff ogg flac.
    static const QStringList& loopExtensions();
    // The extension, compared in lower case, is one of loopExtensions().
    static bool isLoopFile(const QString& path);
    // "*.wav *.aif *.aiff *.ogg *.flac": the open dialog's filter and the drop message's list.
    static QString loopFilePatterns();
};
