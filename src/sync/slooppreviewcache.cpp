/*
 * Maps a loop's identity to a file in the cache folder and keeps the order of use in memory.
 * keyFor joins the identifying fields into one text, and pathFor hashes that text into a file
 * name. find answers only an existing, non-empty regular file and stamps it with a rising counter.
 * trim then deletes copies in stamp order until the folder's total size fits. The stamps live only
 * in this object, so copies never found through it carry stamp 0 and go first.
 */
#include "sync/slooppreviewcache.h"

#include "core/sglobals.h"
#include "core/slog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

SLoopPreviewCache::SLoopPreviewCache(QString folder, qint64 maxBytes)
    : m_folder(folder.isEmpty() ? SGlobals::workingFolder() + QStringLiteral("/Preview") : std::move(folder)),
      m_maxBytes(maxBytes)
{
}

QString SLoopPreviewCache::keyFor(bool internal, const stLoop& loop)
{
    // Milliseconds: the length as the row keeps it, stable across re-reads.
    const qint64 ms = qint64(double(loop.length) * 1000.0 + 0.5);
    return QStringList{internal ? QStringLiteral("internal") : QStringLiteral("external"), loop.filePath,
                       QString::number(loop.loopNumber), loop.patchId, loop.phraseId,
                       QString::number(loop.audioVersion), QString::number(ms)}
        .join(QLatin1Char('\n'));
}

QString SLoopPreviewCache::pathFor(const QString& key) const
{
    // A hash: the key holds the pedal's own text, which must not shape a path here.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".wav");
}

QString SLoopPreviewCache::find(const QString& key)
{
    const QString path = pathFor(key);
    const QFileInfo info(path);
    // Symbolic links and empty files are treated as absent, so the caller reads the loop again.
    if (!info.isFile() || info.isSymLink() || info.size() == 0)
        return QString();
    // Each find takes a larger stamp than any before it, which makes the latest find the most
    // recently used.
    m_used.insert(info.fileName(), ++m_clock);
    return path;
}

void SLoopPreviewCache::trim(const QString& keep)
{
    QDir dir(m_folder);
    // Only the copies: a read in progress writes under another name.
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::NoSymLinks);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    // Nothing is removed while the whole folder fits, whatever the stamps.
    if (total <= m_maxBytes)
        return;
    const QString kept = QFileInfo(keep).fileName();
    // Ascending stamps: the least recently used copies, and those never found (stamp 0), are tried
    // first.
    std::sort(files.begin(), files.end(), [this](const QFileInfo& a, const QFileInfo& b) {
        return m_used.value(a.fileName()) < m_used.value(b.fileName());
    });
    for (const QFileInfo& file : files) {
        if (total <= m_maxBytes)
            break;
        // keep is matched by file name only, so any path ending in the same name protects it.
        if (file.fileName() == kept)
            continue;
        if (QFile::remove(file.filePath())) {
            // Only a removed file lowers the total; a copy that cannot be removed stays counted,
            // so more of the others are removed in its place.
            total -= file.size();
            m_used.remove(file.fileName());
        } else {
            SLOG_WARN("Cannot remove the preview copy %s", qUtf8Printable(file.filePath()));
        }
    }
}
