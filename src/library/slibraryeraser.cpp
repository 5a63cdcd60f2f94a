#include "library/slibraryeraser.h"

#include "core/slog.h"
#include "library/slooprepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlRecord>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("SLibraryEraser", text);
}
} // namespace

SLibraryEraser::stOutcome SLibraryEraser::erase(const QList<int>& ids)
{
    SLOG_SCOPE();
    stOutcome outcome;
    const QSet<int> batch(ids.cbegin(), ids.cend());
    for (const QSqlRecord& row : SLoopRepository::rows(ids)) {
        const int id = row.value(QStringLiteral("id")).toInt();
        const QString name = row.value(QStringLiteral("Name")).toString();
        if (row.value(QStringLiteral("inlibrary")).toString() != QLatin1String("true")) {
            outcome.failures << tr("%1: not a library loop").arg(name);
            continue;
        }
        const QString path = row.value(QStringLiteral("filepath")).toString();
        const QFileInfo file(path);
        // A link is removed itself, never what it points at.
        if (!path.isEmpty() && (file.exists() || file.isSymLink())) {
            const int users = SLoopRepository::rowsUsingFile(path, batch);
            if (users != 0) {
                // Other loops (or an unanswered question) keep the file on the computer.
                if (!outcome.keptFiles.contains(path))
                    outcome.keptFiles << path;
            } else {
                // Into the desktop's trash where there is one, so that a wrong choice can be mended there;
                // a link is removed, never trashed with what it points at, and a folder is never touched.
                QFile audio(path);
                if (!file.isSymLink() && !file.isFile()) {
                    SLOG_WARN("Couldn't delete %s: not a regular file", qUtf8Printable(path));
                    outcome.failures << tr("%1: not a regular file").arg(QDir::toNativeSeparators(path));
                    continue;
                }
                if (!file.isSymLink() && audio.moveToTrash()) {
                    outcome.deletedFiles << path;
                    outcome.trashedFiles << path;
                } else if (!audio.remove()) {
                    SLOG_WARN("Couldn't delete %s: %s", qUtf8Printable(path), qUtf8Printable(audio.errorString()));
                    outcome.failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                                     audio.errorString());
                    continue;
                } else {
                    outcome.deletedFiles << path;
                }
            }
        }
        const int deleted = SLoopRepository::deleteLibraryRows({id});
        if (deleted == 1)
            outcome.deletedRows << id;
        else
            outcome.failures << tr("%1: the library could not be changed").arg(name);
    }
    if (outcome.deletedRows.size() + outcome.failures.size() < ids.size())
        SLOG_WARN("%d of %d rows were not found", int(ids.size() - outcome.deletedRows.size() - outcome.failures.size()),
                  int(ids.size()));
    return outcome;
}
