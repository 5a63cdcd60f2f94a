/*
 * Maps the pedal's device paths onto host folders and keeps the files opened through them. mount
 * records a device path's segments with the canonical host folder. resolve normalises a request
 * path and finds the first mount that covers it, checking that the host path stays inside that
 * mount. A path that is only a prefix of mounts becomes a virtual folder listing the next segment
 * of each. open, file and close keep a table of open QFile objects keyed by handle, and usedBytes
 * sums the regular files under a folder.
 */
#include "spedalfilesystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

bool SPedalFileSystem::mount(const QString& devicePath, const QString& hostDir)
{
    // An empty result means the folder does not exist. Storing the canonical form lets inside()
    // compare it with canonical ancestors by plain prefix.
    const QString canonical = QFileInfo(hostDir).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return false;
    // Mounts are tried in the order they were added, so an earlier mount shadows a later one that
    // overlaps it.
    m_mounts.append({devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts), canonical});
    return true;
}

bool SPedalFileSystem::inside(const QString& hostPath, const QString& hostDir) const
{
    // The nearest existing ancestor decides: links may not lead out of the mount.
    QFileInfo info(hostPath);
    // A file about to be created has no canonical path yet, so the check climbs to the nearest
    // ancestor that exists.
    while (!info.exists()) {
        // A dangling link: whatever is created through it lands where it points.
        if (info.isSymLink())
            return false;
        const QString parent = info.absolutePath();
        // At the root, the parent is the path itself; this ends the climb.
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
    }
    const QString canonical = info.canonicalFilePath();
    // The added '/' keeps a sibling such as "/data/mountX" from passing for "/data/mount".
    return canonical == hostDir || canonical.startsWith(hostDir + QLatin1Char('/'));
}

SPedalFileSystem::stResolved SPedalFileSystem::resolve(const QString& devicePath) const
{
    stResolved out;
    if (!devicePath.startsWith(QLatin1Char('/')) || devicePath.contains(QLatin1Char('\\'))
        || devicePath.contains(QChar(0))) {
        out.error = QStringLiteral("Invalid path");
        return out;
    }
    QStringList segments;
    for (const QString& segment : devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." is refused rather than resolved, so no path can climb above its mount. "." segments
        // are dropped, so "//a/./b/" normalises to "/a/b".
        if (segment == QLatin1String(".."))  {
            out.error = QStringLiteral("Invalid path");
            return out;
        }
        if (segment != QLatin1String("."))
            segments.append(segment);
    }
    out.devicePath = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    for (const stMount& mount : m_mounts) {
        // mid() of a shorter list returns the whole list, so the mount matches only when its
        // segments are a prefix of the path. For example, mount [internal] and path
        // "/internal/Patch01" give rest [Patch01] and hostPath hostDir + "/Patch01".
        if (segments.mid(0, mount.segments.size()) == mount.segments) {
            const QStringList rest = segments.mid(mount.segments.size());
            out.mountRoot = rest.isEmpty();
            out.hostPath = rest.isEmpty() ? mount.hostDir : mount.hostDir + QLatin1Char('/') + rest.join(QLatin1Char('/'));
            if (!inside(out.hostPath, mount.hostDir)) {
                out.error = QStringLiteral("Invalid path");
                out.hostPath.clear();
            }
            return out;
        }
        // This branch is reached only when the path is strictly shorter than the mount, because an
        // equal path was caught above, so at() stays in range. For example, "/" with mount
        // "/pedal/internal" lists "pedal".
        if (mount.segments.mid(0, segments.size()) == segments) {
            out.virtualFolder = true;
            const QString child = mount.segments.at(segments.size());
            if (!out.virtualChildren.contains(child))
                out.virtualChildren.append(child);
        }
    }
    if (!out.virtualFolder)
        out.error = QStringLiteral("No such file or folder");
    return out;
}

qint64 SPedalFileSystem::usedBytes(const QString& hostDir)
{
    qint64 total = 0;
    // Symbolic links are skipped and hidden files counted, so only real files inside the tree add
    // to the total.
    QDirIterator it(hostDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

quint64 SPedalFileSystem::open(const QString& hostPath, bool forWriting, QString* error)
{
    if (int(m_files.size()) >= maxOpenFiles) {
        *error = QStringLiteral("Too many open files");
        return 0;
    }
    const QFileInfo info(hostPath);
    if (info.isDir()) {
        *error = QStringLiteral("Is a folder");
        return 0;
    }
    // Reading needs the file to exist. Writing needs only its folder, and Truncate empties any
    // existing file.
    if (!forWriting && !info.exists()) {
        *error = QStringLiteral("No such file or folder");
        return 0;
    }
    if (forWriting && !info.dir().exists()) {
        *error = QStringLiteral("No such folder");
        return 0;
    }
    auto file = std::make_unique<QFile>(hostPath);
    // Unbuffered: blocks go straight between the file and the messages.
    const QIODevice::OpenMode mode = forWriting ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadOnly;
    if (!file->open(mode | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return 0;
    }
    // 0 is the failure value returned above.
    const quint64 handle = m_nextHandle++;
    m_files.emplace(handle, std::move(file));
    return handle;
}

QFile* SPedalFileSystem::file(quint64 handle) const
{
    const auto it = m_files.find(handle);
    return it == m_files.end() ? nullptr : it->second.get();
}

bool SPedalFileSystem::close(quint64 handle)
{
    // Erasing destroys the QFile, which closes it.
    return m_files.erase(handle) > 0;
}
