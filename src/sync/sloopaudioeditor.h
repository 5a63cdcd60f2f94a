#pragma once

#include <QCoreApplication>
#include <QSqlRecord>
#include <QString>

#include <functional>

// Changes the audio of a library loop (normalise, attenuate, multiply) and keeps
// its row in step. The new audio is written beside the file it replaces under a
// name of its own and renamed over it only once complete, so a failure or a
// cancel leaves the original as it was. No widgets: the window asks the
// questions and shows what went wrong.
class SLoopAudioEditor
{
    Q_DECLARE_TR_FUNCTIONS(SLoopAudioEditor)

public:
    // Multiplied loops may last up to ten minutes, not a millisecond more.
    static constexpr qint64 kMaxMilliseconds = 600000;

    // Writes the changed audio of source into destination (same file type);
    // returns an SAudioFileOperations result code.
    using Work = std::function<int(const QString& source, const QString& destination)>;
    static Work levelWork(bool attenuate, float decibels);

    // Whether n extra copies of a loop of this length stay within ten minutes.
    static bool multiplyFits(qint64 milliseconds, int extraCopies);
    // The longer of what the row says and what the file holds, in milliseconds.
    static qint64 loopMilliseconds(const QSqlRecord& row);

    struct stOutcome
    {
        bool ok = false;
        int rowId = -1; // the row that now shows the changed audio
        QString error;  // for the user, naming the file
    };
    // Replaces the row's file with the changed audio and measures it again.
    static stOutcome replace(const QSqlRecord& row, const Work& work);
    // Writes the changed audio to target and shows it in one library row: a new
    // one, or the row that already points at target. A target that is the
    // row's own file is a replace.
    static stOutcome saveAs(const QSqlRecord& row, const QString& target, const Work& work);

    // Measures the file and stores its length "mm:ss.zzz" and its samples'
    // checksum in the row of record's id and in every other library and
    // LoopList row on the same file, with a new guidpatch for each version that
    // had one, in one step; record is updated to match.
    static bool calculateLengthAndUpdateDb(const QString& path, QSqlRecord& record);

    // "<folder>/<name>-converted.<ext>": what the save dialog proposes.
    static QString proposedSaveName(const QString& source);
    // The user's words for an audio result code.
    static QString failureText(int result, const QString& fileName);

private:
    // Runs work into a fresh sibling of target and renames it over target.
    static stOutcome writeInPlace(const QString& source, const QString& target, const Work& work);
};
