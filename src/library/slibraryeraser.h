#pragma once

#include <QList>
#include <QStringList>

// "Delete from library and computer": library rows go together with their audio
// files, which go to the desktop's trash where there is one. Cannot be taken back, so it is careful: a file still used by another
// row stays, and a row goes only once its file is gone (or was missing already).
class SLibraryEraser
{
public:
    struct stOutcome
    {
        QList<int> deletedRows;   // rows removed from the library
        QStringList deletedFiles; // files removed from their folder
        QStringList trashedFiles; // of those, the ones moved to the desktop's trash
        QStringList keptFiles;    // files left because other rows still use them
        QStringList failures;     // "path: reason" for each file or row that could not go; its row stays
        bool ok() const { return failures.isEmpty() && !deletedRows.isEmpty(); }
    };

    static stOutcome erase(const QList<int>& ids);
};
