#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariant>

// Rows of the loops table as the views select and change them one by one: the
// filters that say which rows a source shows, and edits of single rows.
class SLoopRepository
{
public:
    // Filters of the sources over the loops table; values are quoted here.
    static QString libraryFilter();
    static QString loopListFilter(int loopListId);
    static QString deviceFilter(const QString& deviceId, bool internal);
    // The search over the descriptive columns: the text matches itself literally
    // (quotes, % and _ included).
    static QString searchFilter(const QString& text);
    // "(" view filter ") AND (" search filter ")".
    static QString combinedFilter(const QString& viewFilter, const QString& searchFilter);

    // Writes the given columns into the row with that id.
    static bool update(const QVariant& rowId, const QSqlRecord& values);
    // Removes a library row.
    static bool remove(const QVariant& rowId);
    // Empties a LoopList slot: the slot stays, without a loop.
    static bool emptyLoopListSlot(const QVariant& rowId, const QVariant& loopListId, const QVariant& loopNumber);
};
