#pragma once
#include <QObject>
#include <QString>

#include <atomic>

// Process-wide folders shared by every subsystem.
namespace SGlobals {
// Folder of the executable; remembered by the main window constructor.
QString applicationFolder();
void setApplicationFolder(const QString& folder);
// <system temp>/Vantorra-<user id>: the user's own folder in the shared
// temporary folder, holding the working folder and the single-instance lock.
QString userFolder();
// <user folder>/Spoolbox: the log and every temporary file of a run.
QString workingFolder();
// Points workingFolder() at another folder for the rest of the process; an empty
// path gives the program's own back. The command-line tool works in a folder of its
// own so that it never touches a running program's log and staged files.
void setWorkingFolder(const QString& folder);
// <user folder>/Spoolbox.lock
QString instanceLockPath();
// Makes sure the user folder is a real folder of this user's, for its owner
// only; a link or file in its place is removed (never followed), a folder that
// belongs to someone else is refused. error (optional) says why not.
bool prepareUserFolder(QString* error = nullptr);
// The user folder as above, then the working folder emptied (or created)
// without following any link in it; returns whether it is ready.
bool prepareWorkingFolder(QString* error = nullptr);
// Deletes the working folder with everything in it; links are removed, never followed.
void removeWorkingFolder();

// The building blocks, for folders of their own (the command-line tool's).
// A folder of this user's, mode 0700, at path (not a link to one).
bool makePrivateFolder(const QString& path, QString* error = nullptr);
// Removes what is in path (and path itself when removeSelf); a link is removed
// as a link, whatever it points at. Works level by level, without recursion.
bool removeTree(const QString& path, bool removeSelf);
// <working folder>/ui.log
QString logFilePath();
// Cleared by a progress dialog's Cancel, read by the long operations' progress
// callbacks between blocks, set again when the dialog goes.
std::atomic<bool>& continueOperation();
} // namespace SGlobals
