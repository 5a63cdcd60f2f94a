#pragma once

// A temporary library (in the test's own HOME) for the synchronisation tests,
// and a few ways to look into it.

#include "library/sdatabasemanager.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QtTest>

namespace SyncFixture {

// Opens the library with both tables and publishes it; false on failure.
inline bool openLibrary(SDatabaseManager& manager)
{
    if (!manager.openDatabase())
        return false;
    SDatabaseManager::setInstance(&manager);
    return manager.createMissingTables();
}

// Empties the library and takes away a refusing trigger.
inline void emptyLibrary()
{
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists"));
}

// From now on the library refuses changes of the loops rows matching condition (NEW. names the new row).
inline bool refuseUpdates(const QString& condition)
{
    return SDatabaseManager::execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON loops WHEN %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(condition));
}

inline int count(const QString& where)
{
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM loops WHERE ") + where) || !query.next())
        return -1;
    return query.value(0).toInt();
}

inline QList<QSqlRecord> rows(const QString& sql)
{
    QList<QSqlRecord> result;
    QSqlQuery query(SDatabaseManager::database());
    if (query.exec(sql)) {
        while (query.next())
            result << query.record();
    }
    return result;
}

// The filled mirror rows of one memory: "slot|name|patch id".
inline QStringList deviceRows(bool internal)
{
    QStringList result;
    for (const QSqlRecord& r :
         rows(QStringLiteral("SELECT \"Loop #\", Name, guidpatch FROM loops WHERE deviceid IS NOT NULL AND "
                             "storagepath='%1' AND isvalid='true' ORDER BY \"Loop #\"")
                  .arg(internal ? QStringLiteral("internal") : QStringLiteral("external"))))
        result << QStringLiteral("%1|%2|%3").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString());
    return result;
}

} // namespace SyncFixture
