#pragma once

#include "device/stloop.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Audio files into the library: which files a choice of files and folders
// stands for, the 10-minute rule, the lengths read from the files' headers and
// the library rows they become. The same code serves the window, the command
// line and the synchronisation.
class SLoopImporter
{
public:
    // How the files were chosen; it decides the rhythm the loops start with.
    enum E_ORIGIN
    {
        E_ORIGIN_DIALOG, // "Silence"
        E_ORIGIN_DROP,   // "OFF-Silence" (dropped files, and the command line)
    };

    // Files longer than this (in whole seconds) are refused: 600.999 s is accepted.
    static constexpr int kMaxSeconds = 600;

    // The files that dropped paths stand for, in order: a folder is searched
    // with filesInDirRecursive; a file of an accepted type is taken by its
    // absolute path; any other file sets rejected (and is named in
    // rejectedFiles when given).
    // Files and folders whose names are not valid UTF-8 cannot be named to the
    // library: they are left out, and named (escaped) in badNames when given.
    static QStringList collectFiles(const QStringList& paths, bool* rejected, QStringList* rejectedFiles = nullptr,
                                    QStringList* badNames = nullptr);
    // Every accepted file below folder, in no particular order. Symbolic links
    // (to files or folders) are neither taken nor followed; the walk keeps its
    // own list of folders, so no nesting depth can exhaust the stack.
    static void filesInDirRecursive(const QString& folder, QStringList& files, bool& rejected,
                                    QStringList* rejectedFiles = nullptr, QStringList* badNames = nullptr);
    // The entries directly in folder whose names are not valid UTF-8, as paths
    // with every byte outside printable ASCII written as \xHH; with like, only
    // those that Qt shows as like (with replacement characters).
    static QStringList undecodableNames(const QString& folder, const QString& like = QString());

    struct stBatch
    {
        QList<QSqlRecord> records; // one per accepted file, ready to insert
        QStringList tooLong;       // refused by the 10-minute rule (full paths)
        QStringList unreadable;    // no reader opened them
        QStringList alreadyInLibrary; // the library holds the file, or its samples, already (or an earlier file of the batch does)
        bool cancelled = false;    // progress said stop; records holds what was read before
    };
    // Called before each file with the files done so far; false stops the import.
    using Progress = std::function<bool(int done, int total, const QString& file)>;
    // Reads each file's length and the checksum of its samples and fills its
    // row. A file the library already shows (same path) or whose samples a
    // library row or an earlier file of the batch has is left out.
    static stBatch read(const QStringList& files, E_ORIGIN origin, const Progress& progress = {});
    // "already in the library: N files" (empty for none): one line for the user.
    static QString alreadyText(int count);

    // The library row of an imported file.
    static QSqlRecord recordFor(const QString& path, double seconds, E_ORIGIN origin);
    // The library row of a loop taken from the pedal (SLoopMapper's columns);
    // the checksum of its samples is read from its file unless given.
    static QSqlRecord recordFor(const stLoop& loop, std::optional<qint64> checksum = std::nullopt);
    // Adds loops taken from the pedal to the library at once (no undo step);
    // checksums, where given, are those of each loop's samples, already read.
    static bool addToLibrary(const QList<stLoop>& loops, const QList<std::optional<qint64>>& checksums = {});

    static bool exceedsLimit(double seconds);

private:
    // The columns all imported rows share, and those of one file.
    static QSqlRecord sharedColumns(QSqlRecord record, E_ORIGIN origin);
    static QSqlRecord withFile(QSqlRecord record, const QString& path, double seconds);
};
