#pragma once

#include "analysis/sloudnessleveler.h"
#include "library/slooprepository.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <atomic>
#include <functional>

// Levels library loops to one loudness or fits them to one tempo, several at
// once, as one change that can be taken back and done again: the window's undo
// step and the command-line tool run the same code. Each new version is written
// beside the file it replaces and renamed over it once complete; the version it
// replaces waits beside it, hidden, for an undo, until discard(). Rows on a
// changed file follow it (length, checksum, a new version id; the tempo after a
// fit). No widgets: the window and the tool ask and tell.
class SLoopShaper
{
    Q_DECLARE_TR_FUNCTIONS(SLoopShaper)

public:
    // More limiting than this is worth a warning.
    static constexpr double kWarnLimitingDb = SLoudnessLeveler::kWarnLimitingDb;

    enum E_KIND
    {
        E_LEVEL,
        E_FIT,
    };
    struct stSettings
    {
        E_KIND kind = E_LEVEL;
        double targetLufs = -16.0;
        double ceilingDbtp = -1.0;
        double tempo = 0.0; // the fit's target, BPM
        // Replace each loop's file, or save the result as a new library loop beside it.
        bool replace = false;
    };

    // What happened to one loop.
    struct stReport
    {
        int sourceId = -1;
        QString name;
        int rowId = -1;       // the row showing the result (-1: none)
        bool changed = false;
        bool leftAlone = false; // nothing to do (silence, already at the tempo)
        QString problem;      // why it was refused or failed, for the user
        // Level
        double lufsBefore = 0.0, lufsAfter = 0.0, truePeakAfterDb = 0.0, limitingDb = 0.0;
        bool measured = false; // the file's loudness was measured, not taken from its analysis
        // Fit
        double fromBpm = 0.0, toBpm = 0.0;
        int beats = 0;
        qint64 framesAfter = 0;
    };

    // A loop's tempo for fitting: the typed one, else the detected one, else 0.
    static double loopTempo(const QSqlRecord& row);

    // Where a new version of source is saved: "<base>-<tag>.<ext>" beside it,
    // numbered when that name is taken.
    static QString newFileName(const QString& source, const QString& tag);
    // The tag of the new files' names for these settings ("levelled", "100bpm").
    static QString fileTag(const stSettings& settings);

    // One file levelled or fitted into destination, as each loop is (the
    // command-line tool's file commands use them too): an SAudioFileOperations
    // result, or one of these. report receives the figures.
    enum E_FILE_RESULT
    {
        E_LEFT_ALONE = 1000,  // silence, or already at the tempo: nothing written
        E_RATIO_REFUSED = 1001, // the stretch would pass half or twice the length
    };
    // known (optional) holds what the library's analysis measured of source as it is now.
    static int levelFile(const QString& source, const QString& destination, double targetLufs, double ceilingDbtp,
                         stReport& report, const SLoudnessLeveler::stKnown* known = nullptr);
    // report.fromBpm and report.toBpm say the tempos.
    static int fitFile(const QString& source, const QString& destination, stReport& report);
    // A file's tempo as the analysis detects it; 0 when it has none to speak of.
    static double detectedTempo(const QString& path);

    // Called before each loop with its index; returning false stops before it.
    using Progress = std::function<bool(int index, int count, const QString& name)>;

    // Runs the edit over the loops of these ids. targets (optional, for Save
    // as New) names the new file of each loop; others get newFileName. True
    // when at least one loop changed: the step then holds what undo needs.
    bool run(const QList<int>& ids, const stSettings& settings, const QStringList& targets = {},
             const Progress& progress = {});
    const QList<stReport>& reports() const { return m_reports; }
    // The first problem, or a summary of every loop's, for a refusal.
    QString problems() const;

    // Takes the change back (forward false) or does it again. False, with
    // nothing changed, when a row or file changed by other means since.
    bool apply(bool forward);
    QString lastError() const { return m_error; }

    // Removes the versions kept for undo (the step leaves the stack).
    void discard();

private:
    struct stFileSwap
    {
        QString path;  // where the loop's file is (a link's target)
        QString aside; // where the other version waits; empty: the other version is no file
    };
    static bool swap(stFileSwap& file);

    QList<stReport> m_reports;
    QList<stFileSwap> m_files;
    QList<stRowChange> m_changes;
    QString m_error;
    bool m_forward = false;
};
