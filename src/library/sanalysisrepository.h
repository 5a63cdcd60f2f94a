#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <cmath>

// What listening to a library loop's file found, as the library keeps it: a
// table of its own beside loops (whose layout stays as it is), one row per
// loop, keyed by the loop's row and the file's size and modification time so
// that a changed file is analysed again. Figures that are not known (a silent
// file has no loudness) are NaN here and NULL in the table.
struct SAnalysisRow
{
    enum E_STATUS
    {
        E_DONE = 0,
        E_UNREADABLE = 1, // tried, and the file could not be read: not tried again until it changes
    };

    int loopId = -1;
    qint64 fileSize = -1;
    qint64 fileModifiedMs = -1;
    int status = E_DONE;
    double tempo = NAN; // BPM as detected, before any rounding into the row
    double tempoConfidence = NAN;
    double loudnessLufs = NAN;
    double loudnessRangeLu = NAN;
    double samplePeakDb = NAN;
    double truePeakDb = NAN;
    QByteArray fingerprint;
    // The BPM the analysis wrote into the loop's row (0: none). While the row
    // still holds it, the row's tempo is the detected one.
    int tempoWritten = 0;
};

class SAnalysisRepository
{
public:
    static const QString kTable; // "loop_analysis"

    // Makes the table when the library lacks it; called whenever a library opens.
    static bool ensureTable(QSqlDatabase db);

    // Writes the row over any row of the same loop.
    static bool store(const SAnalysisRow& row, QSqlDatabase db);
    // Every row, by loop id.
    static QHash<int, SAnalysisRow> all(QSqlDatabase db);
    static bool find(int loopId, SAnalysisRow& row, QSqlDatabase db);
    // Removes rows whose loop is no longer in the library; count or -1.
    static int removeOrphans(QSqlDatabase db);

    // A library loop as the analysis needs it.
    struct stLoop
    {
        int id = -1;
        QString filePath;
        QString name;
        int bpMinute = 0; // 0 when the row has none
    };
    static QList<stLoop> libraryLoops(QSqlDatabase db);

    // Puts the detected tempo into the loop's row when, and only when, the row
    // still holds expectedBpm (the import's default): a tempo typed meanwhile
    // is never overwritten. Records it as written. True when it was written.
    static bool writeDetectedTempo(int loopId, int expectedBpm, int detectedBpm, QSqlDatabase db);
    // Takes a written tempo back (expectedBpm -> previousBpm) when the row still
    // holds what was written; for undoing a batch.
    static bool restoreTempo(int loopId, int writtenBpm, int previousBpm, QSqlDatabase db);
};
