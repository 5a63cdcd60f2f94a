#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

// Loops of the pedal copied or moved into the library: each gets an audio file
// of its own in the library folder before any row points at it.
class SPedalLoopFetcher
{
public:
    // Reads a loop's audio from the pedal (device path) into a local file; true
    // when the file is complete.
    using Reader = std::function<bool(const QString& devicePath, const QString& localPath)>;

    struct stOutcome
    {
        // The records that have their file, "Name" and "filepath" following it.
        QList<QSqlRecord> records;
        // Index in the given list of each record fetched (records[i] came from given[fetchedFrom[i]]).
        QList<int> fetchedFrom;
        // Names given instead of one a file in the folder had already.
        QStringList renamed;
        // Loops that could not be read (cancelled, pedal gone, no space): left out.
        QStringList failed;
    };

    // The library folder: "Library" beside the database.
    static QString libraryFolder();

    // For each pedal row: a file in folder named after the loop's clean name, made
    // unique among the WAV files there; its audio comes from the loop's staged copy
    // ("temppath") when that file exists, otherwise from the pedal through reader.
    // A file is written under a temporary name and renamed when complete, so a
    // failed read leaves nothing behind.
    static stOutcome fetch(const QList<QSqlRecord>& deviceRows, const QString& folder, const Reader& reader);

    // For a copy into the library: whether the library holds each pedal row's
    // version already (its guidpatch), so that it need not be read at all.
    static QList<bool> versionsInLibrary(const QList<QSqlRecord>& deviceRows);
    // After fetch: records whose audio a library loop has already (same samples)
    // leave the outcome, their files are removed and their names go to known;
    // the others keep the checksum of their samples in "filechecksum".
    static void dropKnownAudio(stOutcome& outcome, QStringList& known);
};
