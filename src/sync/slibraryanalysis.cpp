/*
 * Decides which library loops need listening to, runs the analyser on a loop's file, and stores
 * what it found. It can also write the detected tempo into rows that still hold the import
 * default. Whether a result is fresh is judged by a FileKey (size and modification time) taken
 * before the file is read and compared later by pending() and current(). listen() uses no database
 * and keep() does, so hearing and storing can run on different threads or connections, and
 * keepAll() batches the stores. duplicateGroups() merges loops whose stored prints match, using a
 * union-find over prints sorted by length.
 */
#include "sync/slibraryanalysis.h"

#include "analysis/sfingerprint.h"
#include "analysis/sloopanalyzer.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A missing path or a non-regular file leaves both fields at -1. A real file always has size 0 or
// more, so size < 0 is the "no file now" test used below.
struct FileKey
{
    qint64 size = -1;
    qint64 modifiedMs = -1;
};

FileKey keyOf(const QString& path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return {};
    return {file.size(), file.lastModified().toMSecsSinceEpoch()};
}

} // namespace

qint64 SLibraryAnalysis::storedTempo(double bpm)
{
    // Rounds to one decimal before conversion: a detected 97.26 BPM is stored as for 97.3.
    return SDatabaseManager::bpMinuteFromTempo(float(std::round(bpm * 10.0) / 10.0));
}

QList<SAnalysisRepository::stLoop> SLibraryAnalysis::pending(QSqlDatabase db, const QList<int>& onlyIds)
{
    // An empty onlyIds leaves the set empty, which means every library loop is considered.
    const QSet<int> only(onlyIds.begin(), onlyIds.end());
    const QHash<int, SAnalysisRow> done = SAnalysisRepository::all(db);
    QList<SAnalysisRepository::stLoop> result;
    for (const SAnalysisRepository::stLoop& loop : SAnalysisRepository::libraryLoops(db)) {
        if (!only.isEmpty() && !only.contains(loop.id))
            continue;
        const auto found = done.constFind(loop.id);
        if (found != done.constEnd()) {
            const FileKey key = keyOf(loop.filePath);
            // A print from an earlier make (another layout, or no length to
            // look it up by) cannot be compared: such a loop is heard again
            // when its file is there to be heard.
            bool readable = false;
            SSoundPrint::fromBytes(found->fingerprint, &readable);
            // A stored row is trusted when it is not E_DONE, when the file is gone now, or when
            // its length is finite and its print decodes. Even then it is skipped only if size and
            // modification time also match. For example, a done row with an undecodable print is
            // listed again although its file is unchanged.
            const bool current = found->status != SAnalysisRow::E_DONE || key.size < 0
                                 || (std::isfinite(found->seconds) && readable);
            if (current && key.size == found->fileSize && key.modifiedMs == found->fileModifiedMs)
                continue;
        }
        result.append(loop);
    }
    return result;
}

bool SLibraryAnalysis::current(int loopId, const QString& filePath, SAnalysisRow& row, QSqlDatabase db)
{
    const FileKey key = keyOf(filePath);
    // Short-circuits on a missing file before touching the database. Then it needs a stored E_DONE
    // row whose size and modification time match exactly.
    return key.size >= 0 && SAnalysisRepository::find(loopId, row, db) && row.status == SAnalysisRow::E_DONE
           && row.fileSize == key.size && row.fileModifiedMs == key.modifiedMs;
}

SLibraryAnalysis::stOutcome SLibraryAnalysis::analyse(const SAnalysisRepository::stLoop& loop, QSqlDatabase db,
                                                      bool writeTempo, const std::atomic<bool>* cancel)
{
    stOutcome outcome = listen(loop, cancel);
    // A cancelled listen stores nothing, so the loop still shows as pending next time.
    if (!outcome.cancelled)
        keep(outcome, loop, db, writeTempo);
    return outcome;
}

SLibraryAnalysis::stOutcome SLibraryAnalysis::listen(const SAnalysisRepository::stLoop& loop,
                                                     const std::atomic<bool>* cancel)
{
    stOutcome outcome;
    SAnalysisRow& row = outcome.row;
    row.loopId = loop.id;
    // The key is read before the file is: a file changed during the analysis
    // is then analysed again next time.
    const FileKey key = keyOf(loop.filePath);
    row.fileSize = key.size;
    row.fileModifiedMs = key.modifiedMs;
    const SLoopAnalysis analysis = SLoopAnalyzer::analyze(loop.filePath, cancel);
    // Returns with only loopId and the file key set. The row's status keeps its default.
    if (analysis.status == SLoopAnalysis::E_CANCELLED) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!analysis.isValid()) {
        row.status = SAnalysisRow::E_UNREADABLE;
    } else {
        row.status = SAnalysisRow::E_DONE;
        // A tempo of zero or less is stored as NaN, and keep() treats NaN as no detected tempo.
        row.tempo = analysis.tempo > 0.0 ? analysis.tempo : NAN;
        row.tempoConfidence = analysis.tempoConfidence;
        row.loudnessLufs = analysis.loudnessLufs;
        row.loudnessRangeLu = analysis.loudnessRangeLu;
        row.samplePeakDb = analysis.samplePeakDb;
        row.truePeakDb = analysis.truePeakDb;
        row.fingerprint = analysis.fingerprint.toBytes();
        row.seconds = analysis.seconds;
    }
    return outcome;
}

void SLibraryAnalysis::keep(stOutcome& outcome, const SAnalysisRepository::stLoop& loop, QSqlDatabase db,
                            bool writeTempo)
{
    SAnalysisRow& row = outcome.row;
    // A row analysed before keeps the mark of a tempo it wrote.
    SAnalysisRow previous;
    // listen() never sets tempoWritten, so without this a re-analysis would wipe the record of an
    // earlier tempo write.
    if (SAnalysisRepository::find(loop.id, previous, db))
        row.tempoWritten = previous.tempoWritten;
    outcome.stored = SAnalysisRepository::store(row, db);
    // If the row cannot be stored, no tempo is written into the loop either.
    if (!outcome.stored)
        return;
    const qint64 detected = std::isfinite(row.tempo) ? storedTempo(row.tempo) : 0;
    // The tempo is written only when asked for, when the detection is positive with confidence of
    // at least 0.4, and when the row still holds 120. The rounded detection must also convert back
    // to something other than 120, so a detection stored as the default itself is not written.
    // writeDetectedTempo also receives the expected old value.
    if (writeTempo && detected > 0 && row.tempoConfidence >= kMinConfidenceToWrite && loop.bpMinute == kDefaultBpm
        && SDatabaseManager::tempoFromBpMinute(detected) != float(kDefaultBpm)
        && SAnalysisRepository::writeDetectedTempo(loop.id, kDefaultBpm, detected, db)) {
        row.tempoWritten = detected;
        outcome.tempoWrittenFrom = kDefaultBpm;
    }
    SLOG_DEBUG("Analysed loop %d: %.2f BPM (%.2f), %.1f LUFS", loop.id, row.tempo, row.tempoConfidence,
               row.loudnessLufs);
}

bool SLibraryAnalysis::keepAll(QList<stHeard>& heard, QSqlDatabase db, bool writeTempo)
{
    // All keeps share one transaction. Each outcome's stored flag reflects its own store, while
    // the returned value says whether the whole batch was committed.
    SDbTransaction transaction(db);
    for (stHeard& each : heard)
        keep(each.outcome, each.loop, db, writeTempo);
    return transaction.commit();
}

QList<QList<int>> SLibraryAnalysis::duplicateGroups(QSqlDatabase db)
{
    struct Entry
    {
        int id;
        SSoundPrint print;
    };
    QSet<int> inLibrary;
    for (const SAnalysisRepository::stLoop& loop : SAnalysisRepository::libraryLoops(db))
        inLibrary.insert(loop.id);
    std::vector<Entry> entries;
    const QHash<int, SAnalysisRow> rows = SAnalysisRepository::all(db);
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        // Only library loops with a finished analysis and a non-empty print take part.
        if (!inLibrary.contains(it.key()) || it->status != SAnalysisRow::E_DONE)
            continue;
        SSoundPrint print = SSoundPrint::fromBytes(it->fingerprint);
        if (!print.isEmpty())
            entries.push_back({it.key(), std::move(print)});
    }
    // Same loops have the same length: sorted by it, each entry meets only its
    // neighbours within the tolerance instead of every other loop.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.print.seconds < b.print.seconds || (a.print.seconds == b.print.seconds && a.id < b.id);
    });
    // parent is a union-find forest over entry indices. root() shortens the path by halving as it
    // climbs.
    std::vector<size_t> parent(entries.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = i + 1; j < entries.size(); ++j) {
            // Entries are sorted by length, so once j is longer than the tolerance allows for i,
            // no later entry can match and the inner loop stops.
            if (entries[j].print.seconds > SFingerprint::lengthRange(entries[i].print.seconds).second)
                break;
            // Groups are transitive: if A matches B and B matches C, all three share one group
            // even when A and C alone would not match.
            if (root(i) != root(j) && SFingerprint::sameLoop(entries[i].print, entries[j].print))
                parent[root(j)] = root(i);
        }
    }
    QHash<size_t, QList<int>> groups;
    for (size_t i = 0; i < entries.size(); ++i)
        groups[root(i)].append(entries[i].id);
    QList<QList<int>> result;
    // Single loops are dropped. Each group is sorted ascending, then groups are ordered by their
    // smallest id.
    for (QList<int>& group : groups) {
        if (group.size() < 2)
            continue;
        std::sort(group.begin(), group.end());
        result.append(group);
    }
    std::sort(result.begin(), result.end(), [](const QList<int>& a, const QList<int>& b) { return a.front() < b.front(); });
    return result;
}
