#pragma once

#include "device/stdevicedata.h"

#include <QString>

// The two small XML documents of a pedal slot: the patch document (name, rhythm
// guide, stop mode, identifiers, metadata) and the phrase document (tempo, meter,
// playback flags), plus the conversions between the pedal's words and the texts
// the application shows and stores.
class SLoopDocuments
{
public:
    static const QString patchNamespace;  // <schema host>/Ostino/Patch
    static const QString phraseNamespace; // <schema host>/Ostino/Phrase
    // Documents larger than this are not the pedal's and are not parsed.
    static constexpr qint64 maxDocumentSize = 256 * 1024;
    // Tempo and meter read outside these ranges are logged with the slot and read
    // as a new loop's; other values out of range are logged and read as 0 (unknown).
    static constexpr int newLoopBeatsPerMeasure = 4;
    static constexpr double newLoopTempo = 120.0;
    static constexpr int minBeatsPerMeasure = 1;
    static constexpr int maxBeatsPerMeasure = 16;
    static constexpr double minTempo = 1.0;
    static constexpr double maxTempo = 999.0;

    // The settings a loop made from an audio file gets, as the library's importer
    // gives them to a dropped file: the program and the command-line tool write
    // new loops alike. Identifiers stay empty.
    static stLoop newLoop(const QString& audioFile);

    // Write folder/patch.xml or folder/phrase.xml; true when the whole file was written.
    static bool writePatchDocument(const stDeviceData& device, const stLoop& loop, const QString& folder);
    static bool writePhraseDocument(const stDeviceData& device, const stLoop& loop, const QString& folder);
    // The document texts themselves.
    static QByteArray patchDocument(const stDeviceData& device, const stLoop& loop);
    static QByteArray phraseDocument(const stLoop& loop);

    // Fill the patch (phrase) fields of loop. An unreadable, oversized, non-UTF-8,
    // malformed or too deeply nested document, or one with the wrong root, leaves
    // loop unchanged; a value out of its range is logged (see above).
    // For the patch document the loop number must already be set.
    static void readPatchDocument(const QString& path, stLoop& loop);
    static void readPhraseDocument(const QString& path, stLoop& loop);

    // "Silence" -> "OFF-Silent", "Click" -> "3-Click"; unknown words -> "OFF-Silent".
    static QString rhythmDisplayText(const QString& deviceWord);
    // "3-Click" -> "Click", "" / "OFF-Silent" -> "Silence"; a number above 9 stays as it is.
    static QString rhythmDeviceWord(const QString& text);
    // "Fade…" -> "FadeOut", "Finish…" -> "StopAtEndOfLoop", "Instant…"/"Stop…" -> "StopInstantly".
    static QString stopDeviceWord(const QString& text);
    // Two-digit slot form: 7 -> "07", 12 -> "12", 100 -> "100".
    static QString slotNumberText(quint32 slot);
    // Highest slot number of any memory.
    static constexpr quint32 maxSlot = 200;
    // "Patch" + slotNumberText(slot).
    static QString slotFolderName(quint32 slot);
    // The slot a folder of exactly that form names; 0 for any other name
    // ("XPatch01", "Patch 1", "Patch001", "Patch07 ").
    static quint32 slotFromFolderName(const QString& name);
    // A single file or folder name that is safe to join to a path.
    static bool isPlainName(const QString& name);
    // Shortest general form, at most six significant digits (printf "%g").
    static QString formatNumber(double value);
};
