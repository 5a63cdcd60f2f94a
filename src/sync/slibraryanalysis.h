#pragma once

#include "library/sanalysisrepository.h"

#include <QList>
#include <QSqlDatabase>

#include <atomic>

// The library's loops and what listening to them found: which loops still
// need it (never analysed, or their file changed since), analysing one and
// keeping the result, the detected tempo put into rows that still hold the
// import's default, and the groups of loops that sound the same.
class SLibraryAnalysis
{
public:
    // The tempo an import gives every loop (bpMinute as stored); a row holding
    // another was typed.
    static constexpr qint64 kDefaultBpm = 120;
    // The detected tempo as the row stores it: to a tenth of a BPM, the way
    // the options panel stores a typed one.
    static qint64 storedTempo(double bpm);
    // Below this confidence the detected tempo is kept, not written into the row.
    static constexpr double kMinConfidenceToWrite = 0.4;

    // Library loops without an up-to-date analysis (onlyIds, when given, limits
    // the search to those rows), in id order.
    static QList<SAnalysisRepository::stLoop> pending(QSqlDatabase db, const QList<int>& onlyIds = {});

    struct stOutcome
    {
        SAnalysisRow row;
        bool stored = false;
        bool cancelled = false;
        qint64 tempoWrittenFrom = 0; // the row's previous bpMinute when the detected tempo was written, else 0
    };
    // Analyses the loop's file and stores the result; writes the detected tempo
    // into the row when writeTempo and the row still holds the default.
    static stOutcome analyse(const SAnalysisRepository::stLoop& loop, QSqlDatabase db, bool writeTempo = true,
                             const std::atomic<bool>* cancel = nullptr);
    // The two halves of analyse(): listening to the file (no database), and
    // keeping what was heard (on any connection, for instance the window's).
    static stOutcome listen(const SAnalysisRepository::stLoop& loop, const std::atomic<bool>* cancel = nullptr);
    static void keep(stOutcome& outcome, const SAnalysisRepository::stLoop& loop, QSqlDatabase db, bool writeTempo = true);
    // What listening found for one loop, handed back to be kept later.
    struct stHeard
    {
        SAnalysisRepository::stLoop loop;
        stOutcome outcome;
    };
    // Keeps several at once in one transaction (each outcome updated as keep()
    // does); false when they could not be committed.
    static bool keepAll(QList<stHeard>& heard, QSqlDatabase db, bool writeTempo = true);

    // The loop's stored analysis when it is of the file as it is now (the
    // same size and modification time as when it was heard): false when the
    // loop was never analysed, could not be, or its file changed since.
    static bool current(int loopId, const QString& filePath, SAnalysisRow& row, QSqlDatabase db);

    // Groups (two loops or more, ids ascending) of library loops whose prints
    // say they are the same loop.
    static QList<QList<int>> duplicateGroups(QSqlDatabase db);
};
