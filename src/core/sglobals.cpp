/*
 * Keeps the process-wide folder paths and prepares them: a per-user folder in the temporary
 * folder, the working folder inside it, and the lock and log paths built from them.
 * makePrivateFolder and removeTree use lstat on Unix, so a link is handled as the link itself.
 * prepareWorkingFolder makes the user folder private first, then the working folder, then empties
 * it. continueOperation is one flag shared across threads.
 */
#include "core/sglobals.h"

#include "core/slog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Function-local statics are built on first use; they read as empty until set.
QString& appFolder()
{
    static QString folder;
    return folder;
}

QString& workingFolderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString SGlobals::applicationFolder()
{
    return appFolder();
}

void SGlobals::setApplicationFolder(const QString& folder)
{
    appFolder() = folder;
}

QString SGlobals::userFolder()
{
#ifdef Q_OS_UNIX
    // The effective user id in the name keeps users apart in a shared temporary folder.
    return QDir::tempPath() + QStringLiteral("/Vantorra-") + QString::number(::geteuid());
#else
    return QDir::tempPath() + QStringLiteral("/Vantorra");
#endif
}

QString SGlobals::workingFolder()
{
    if (!workingFolderOverride().isEmpty())
        return workingFolderOverride();
    return userFolder() + QStringLiteral("/Spoolbox");
}

void SGlobals::setWorkingFolder(const QString& folder)
{
    workingFolderOverride() = folder;
}

QString SGlobals::instanceLockPath()
{
    return userFolder() + QStringLiteral("/Spoolbox.lock");
}

namespace {
// The entry itself, never what a link points at.
struct stEntry
{
    bool exists = false;
    bool link = false;
    bool folder = false;
    // Stays true off Unix, where ownership is not checked.
    bool ours = true;
};

stEntry inspect(const QString& path)
{
    stEntry entry;
#ifdef Q_OS_UNIX
    struct stat st;
    // A failed lstat, whether from a missing entry or no access, reads as not existing.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return entry;
    entry.exists = true;
    entry.link = S_ISLNK(st.st_mode);
    entry.folder = S_ISDIR(st.st_mode);
    entry.ours = st.st_uid == ::geteuid();
#else
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is caught through isSymLink().
    entry.exists = info.exists() || info.isSymLink();
    entry.link = info.isSymLink();
    entry.folder = info.isDir() && !entry.link;
#endif
    return entry;
}

bool fail(QString* error, const QString& text)
{
    SLOG_WARN("%s", qUtf8Printable(text));
    if (error)
        *error = text;
    return false;
}
} // namespace

bool SGlobals::makePrivateFolder(const QString& path, QString* error)
{
    stEntry entry = inspect(path);
    if (entry.exists && (entry.link || !entry.folder)) {
        // Whatever was planted here goes, as itself: a link is never followed.
        if (!QFile::remove(path))
            return fail(error, QStringLiteral("%1 is not a folder and cannot be removed").arg(path));
        // Treated as absent from here on, so it gets created below.
        entry = stEntry();
    }
    if (!entry.exists) {
#ifdef Q_OS_UNIX
        // EEXIST is let through because something may appear between inspect and mkdir; the
        // re-inspection decides.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("%1 cannot be created").arg(path));
#else
        QDir().mkdir(path);
#endif
        // Whatever is there now must be a real folder, not a link.
        entry = inspect(path);
        if (!entry.exists || entry.link || !entry.folder)
            return fail(error, QStringLiteral("%1 cannot be created").arg(path));
    }
    if (!entry.ours)
        return fail(error, QStringLiteral("%1 belongs to another user").arg(path));
    // On Unix this is mode 0700.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return fail(error, QStringLiteral("%1 cannot be made private").arg(path));
    return true;
}

bool SGlobals::removeTree(const QString& path, bool removeSelf)
{
    const stEntry top = inspect(path);
    if (!top.exists)
        return true;
    if (top.link || !top.folder)
        return !removeSelf || QFile::remove(path);
    // Files and links go at once; folders after their contents, deepest first.
    // The iterator does not descend through links.
    QStringList folders;
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const stEntry found = inspect(entry);
        if (found.folder && !found.link)
            folders.append(entry);
        else if (!QFile::remove(entry))
            ok = false;
    }
    // A child's path is always longer than its parent's, so a/b/c goes before a/b.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : std::as_const(folders))
        ok = QDir().rmdir(folder) && ok;
    if (removeSelf)
        ok = QDir().rmdir(path) && ok;
    return ok;
}

bool SGlobals::prepareUserFolder(QString* error)
{
    // The temporary folder itself may be missing.
    QDir().mkpath(QDir::tempPath());
    return makePrivateFolder(userFolder(), error);
}

bool SGlobals::prepareWorkingFolder(QString* error)
{
    if (!prepareUserFolder(error) || !makePrivateFolder(workingFolder(), error))
        return false;
    // Only the contents go; the private folder stays.
    if (!removeTree(workingFolder(), false))
        return fail(error, QStringLiteral("%1 could not be emptied").arg(workingFolder()));
    return true;
}

void SGlobals::removeWorkingFolder()
{
    removeTree(workingFolder(), true);
}

QString SGlobals::logFilePath()
{
    return workingFolder() + QStringLiteral("/ui.log");
}

std::atomic<bool>& SGlobals::continueOperation()
{
    // Starts true, so operations run until a Cancel clears it.
    static std::atomic<bool> flag {true};
    return flag;
}
