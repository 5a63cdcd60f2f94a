#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <cmath>

class SSqliteStatement;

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
    // The bpMinute value the analysis wrote into the loop's row (0: none;
    // stored as SDatabaseManager::bpMinuteFromTempo gives it). While the row
    // still holds it, the row's tempo is the detected one.
    qint64 tempoWritten = 0;
    double seconds = NAN; // the file's length, by which prints are looked up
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

    // The figures a loop view shows beside the loops' own columns.
    enum E_FIGURE
    {
        E_FIGURE_TEMPO = 0,
        E_FIGURE_LOUDNESS,
        E_FIGURE_TRUE_PEAK,
        E_FIGURE_COUNT
    };
    struct stFigures
    {
        double values[E_FIGURE_COUNT] = {NAN, NAN, NAN};
    };
    // Of the analysed ones among loopIds, added to into by loop id: read through
    // kept, whose statement is prepared on the first call and kept for the next
    // (a loop view reads the figures of each page of rows it fetches).
    static bool figuresOf(const QList<int>& loopIds, QHash<int, stFigures>& into, SSqliteStatement& kept,
                          QSqlDatabase db);
    // An ORDER BY term for the loops table: the figure of each row's loop,
    // unknown figures last whichever the direction.
    static QString orderTerm(E_FIGURE figure, bool descending);
    // Removes rows whose loop is no longer in the library; count or -1.
    static int removeOrphans(QSqlDatabase db);

    // A library loop as the analysis needs it.
    struct stLoop
    {
        int id = -1;
        QString filePath;
        QString name;
        qint64 bpMinute = 0; // as stored (SDatabaseManager::tempoFromBpMinute reads it); 0 when none
    };
    static QList<stLoop> libraryLoops(QSqlDatabase db);

    // Whether any loop has a print to compare with (false also when it cannot be told).
    static bool anyPrints(QSqlDatabase db);
    // The prints of library loops from shortest to longest seconds long, by loop id.
    struct stPrint
    {
        int loopId = -1;
        QString name;
        QByteArray fingerprint;
    };
    static QList<stPrint> libraryPrints(double shortest, double longest, QSqlDatabase db);

    // Puts the detected tempo into the loop's row when, and only when, the row
    // still holds expectedBpm (the import's default): a tempo typed meanwhile
    // is never overwritten. Records it as written. True when it was written.
    static bool writeDetectedTempo(int loopId, qint64 expectedBpm, qint64 detectedBpm, QSqlDatabase db);
    // Detected tempos written into rows, as one step that can be taken back
    // and done again: forward sets each row from `from` to `to`, backward from
    // `to` to `from`; all rows or none, and none when a row no longer holds
    // what the step starts from (a tempo typed since is never overwritten).
    struct stTempoChange
    {
        int loopId = -1;
        qint64 from = 0;
        qint64 to = 0;
    };
    static bool applyTempoChanges(const QList<stTempoChange>& changes, bool forward, QSqlDatabase db);
    // Takes a written tempo back (expectedBpm -> previousBpm) when the row still
    // holds what was written; for undoing a batch.
    static bool restoreTempo(int loopId, qint64 writtenBpm, qint64 previousBpm, QSqlDatabase db);
};
