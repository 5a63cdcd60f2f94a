#include "library/slooprepository.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QStringList>

namespace {
const QString kLoops = QStringLiteral("loops");

// Columns the search looks into.
const char* const kSearchColumns[] = {"Name", "Description", "Artist", "Genre", "Tags"};
} // namespace

QString SLoopRepository::libraryFilter()
{
    return QStringLiteral("inlibrary='true'");
}

QString SLoopRepository::loopListFilter(int loopListId)
{
    return QStringLiteral("looplistid=%1").arg(loopListId);
}

QString SLoopRepository::deviceFilter(const QString& deviceId, bool internal)
{
    return QStringLiteral("deviceid=%1 AND storagepath='%2'")
        .arg(SDatabaseManager::quote(deviceId), internal ? QStringLiteral("internal") : QStringLiteral("external"));
}

QString SLoopRepository::searchFilter(const QString& text)
{
    // Typed text is data: quoted, and its % and _ escaped so they match themselves.
    const QString pattern = SDatabaseManager::likeContains(text);
    QStringList terms;
    for (const char* column : kSearchColumns)
        terms << QStringLiteral("%1 LIKE %2 ESCAPE '\\'").arg(QLatin1String(column), pattern);
    return terms.join(QStringLiteral(" OR "));
}

QString SLoopRepository::combinedFilter(const QString& viewFilter, const QString& searchFilter)
{
    return QStringLiteral("(") + viewFilter + QStringLiteral(")") + QStringLiteral(" AND ") + QStringLiteral("(") +
           searchFilter + QStringLiteral(")");
}

bool SLoopRepository::update(const QVariant& rowId, const QSqlRecord& values)
{
    SDatabaseManager manager;
    if (manager.updateRecord(values, SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

bool SLoopRepository::remove(const QVariant& rowId)
{
    SDatabaseManager manager;
    if (manager.deleteRecord(SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

bool SLoopRepository::emptyLoopListSlot(const QVariant& rowId, const QVariant& loopListId, const QVariant& loopNumber)
{
    QSqlRecord empty = SDatabaseManager::database().record(kLoops);
    for (int i = 0; i < empty.count(); ++i)
        empty.setNull(i);
    empty.setValue(QStringLiteral("Loop #"), loopNumber);
    empty.setValue(QStringLiteral("looplistid"), loopListId);
    empty.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("isvalid"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("Rating"), 0);
    empty.remove(empty.indexOf(QStringLiteral("id")));
    return update(rowId, empty);
}
