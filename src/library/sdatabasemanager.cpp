#include "library/sdatabasemanager.h"
#include "library/ssqliterows.h"

#include "core/slog.h"
#include "library/sanalysisrepository.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlField>

#include <bit>
#include <cstdint>

namespace {
const QString kUserName = QStringLiteral("Spoolbox");
const QString kPassword = QStringLiteral("qzt@582");
QPointer<SDatabaseManager>& published()
{
    static QPointer<SDatabaseManager> manager;
    return manager;
}

// Indexes for the views' filters and default sorts (library by name, LoopList and
// device slots by number). Not part of the stored format: an existing library
// gains them when it is opened. Columns a library loop leaves empty (its
// LoopList, its pedal, the identifiers it has until it first goes to the pedal)
// are indexed only where they hold something, so importing thousands of loops
// writes no index entries for them; every lookup names a value, which tells
// SQLite the column is not null and lets it use these indexes.
struct IndexDefinition
{
    const char* name;
    const char* definition;
};
constexpr IndexDefinition kIndexes[] = {
    {"loops_library_name", "ON loops (inlibrary, Name)"},
    {"loops_looplist_slot", "ON loops (looplistid, \"Loop #\") WHERE looplistid IS NOT NULL"},
    {"loops_device_slot", "ON loops (deviceid, storagepath, \"Loop #\") WHERE deviceid IS NOT NULL"},
    // Synchronisation looks loops up by their identifiers.
    {"loops_guidpatch", "ON loops (guidpatch) WHERE guidpatch IS NOT NULL"},
    {"loops_guidoriginal", "ON loops (guidoriginal) WHERE guidoriginal IS NOT NULL"},
    // Import and synchronisation recognise a loop by its file and by its samples.
    {"loops_filepath", "ON loops (filepath)"},
    {"loops_filechecksum", "ON loops (filechecksum) WHERE filechecksum IS NOT NULL"},
};

void createIndexes(QSqlDatabase& db)
{
    if (!db.isOpen() || !db.tables().contains(QStringLiteral("loops")))
        return;
    // What each index is now; one made before under another definition (a whole
    // column where only filled values are indexed now) is made again.
    QHash<QString, QString> existing;
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='loops'")))
            while (query.next())
                existing.insert(query.value(0).toString(), query.value(1).toString().simplified());
    }
    for (const IndexDefinition& index : kIndexes) {
        const QString name = QLatin1String(index.name);
        const QString create = QStringLiteral("CREATE INDEX %1 %2").arg(name, QLatin1String(index.definition));
        const auto found = existing.constFind(name);
        if (found != existing.cend() && *found == create)
            continue;
        QSqlQuery query(db);
        const bool made = query.exec(QStringLiteral("SAVEPOINT loops_index"))
                          && query.exec(QStringLiteral("DROP INDEX IF EXISTS ") + name) && query.exec(create)
                          && query.exec(QStringLiteral("RELEASE loops_index"));
        if (made)
            continue;
        SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
        query.exec(QStringLiteral("ROLLBACK TO loops_index"));
        query.exec(QStringLiteral("RELEASE loops_index"));
    }
}

const QString kSearchIndex = QStringLiteral("loops_search");
const QStringList kSearchTriggers = {QStringLiteral("loops_search_insert"), QStringLiteral("loops_search_delete"),
                                     QStringLiteral("loops_search_update")};

// Typed text is looked for anywhere in the searched columns. A trigram index
// finds it without reading every row; it indexes the loops table's own columns
// (the table keeps its layout) and triggers keep it in step with every insert,
// update and delete. An existing library gains it, filled once, when it is
// opened; one whose triggers went missing (the loops table made anew) gets it
// made again, since an index out of step would find the wrong rows. Where
// SQLite lacks the trigram tokenizer nothing is made and the search reads every
// row instead.
void createSearchIndex(QSqlDatabase& db)
{
    if (!db.isOpen() || !db.tables().contains(QStringLiteral("loops")))
        return;
    QSqlQuery query(db);
    const QStringList names = QStringList {kSearchIndex} + kSearchTriggers;
    if (query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('%1')")
                       .arg(names.join(QStringLiteral("', '"))))
        && query.next() && query.value(0).toInt() == names.size())
        return;
    const QStringList columns = SDatabaseManager::searchColumns();
    QStringList olds, news;
    for (const QString& column : columns) {
        olds << QStringLiteral("old.") + column;
        news << QStringLiteral("new.") + column;
    }
    const QString list = columns.join(QStringLiteral(", "));
    const QString remove = QStringLiteral("INSERT INTO loops_search (loops_search, rowid, %1) VALUES ('delete', old.id, %2);")
                               .arg(list, olds.join(QStringLiteral(", ")));
    const QString add = QStringLiteral("INSERT INTO loops_search (rowid, %1) VALUES (new.id, %2);")
                            .arg(list, news.join(QStringLiteral(", ")));
    const QStringList statements = {
        QStringLiteral("SAVEPOINT search_index"),
        QStringLiteral("DROP TABLE IF EXISTS loops_search"),
        QStringLiteral("CREATE VIRTUAL TABLE loops_search USING fts5(%1, content='loops', content_rowid='id', "
                       "tokenize='trigram')")
            .arg(list),
        QStringLiteral("DROP TRIGGER IF EXISTS loops_search_insert"),
        QStringLiteral("DROP TRIGGER IF EXISTS loops_search_delete"),
        QStringLiteral("DROP TRIGGER IF EXISTS loops_search_update"),
        QStringLiteral("CREATE TRIGGER loops_search_insert AFTER INSERT ON loops BEGIN %1 END").arg(add),
        QStringLiteral("CREATE TRIGGER loops_search_delete AFTER DELETE ON loops BEGIN %1 END").arg(remove),
        QStringLiteral("CREATE TRIGGER loops_search_update AFTER UPDATE OF id, %1 ON loops BEGIN %2 %3 END")
            .arg(list, remove, add),
        QStringLiteral("INSERT INTO loops_search (loops_search) VALUES ('rebuild')"),
        QStringLiteral("RELEASE search_index"),
    };
    for (const QString& statement : statements) {
        if (query.exec(statement))
            continue;
        SLOG_WARN("No search index: %s", qUtf8Printable(query.lastError().text()));
        query.exec(QStringLiteral("ROLLBACK TO search_index"));
        query.exec(QStringLiteral("RELEASE search_index"));
        return;
    }
}
} // namespace

const QStringList& SDatabaseManager::searchColumns()
{
    static const QStringList columns = {QStringLiteral("Name"), QStringLiteral("Description"),
                                        QStringLiteral("Artist"), QStringLiteral("Genre"), QStringLiteral("Tags")};
    return columns;
}

bool SDatabaseManager::hasSearchIndex()
{
    QSqlQuery query(database());
    return query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='loops_search'"))
           && query.next();
}

const QString SDatabaseManager::connectionName = QStringLiteral("Spoolbox");

const QString SDatabaseManager::createLoopListsStatement = QStringLiteral(
    "CREATE TABLE looplists (id INTEGER PRIMARY KEY, color INTEGER(1) NOT NULL, name VARCHAR(30) NOT NULL)");

const QString SDatabaseManager::createLoopsStatement = QStringLiteral(
    "CREATE TABLE loops (id INTEGER PRIMARY KEY, looplistid INTEGER, isvalid VARCHAR NOT NULL CHECK(isvalid='true' OR "
    "isvalid='false'), deviceid VARCHAR, devicename VARCHAR, storagepath VARCHAR CHECK(storagepath='internal' OR "
    "storagepath='external' OR storagepath IS NULL), inlibrary VARCHAR NOT NULL CHECK(inlibrary='true' OR "
    "inlibrary='false'), 'Loop #' INTEGER, Name VARCHAR(30), Length TIME, Rating INTEGER(1), Description "
    "VARCHAR(30), Artist VARCHAR(30), Genre VARCHAR(30), Tags VARCHAR(30), StopMode VARCHAR, RhythmType VARCHAR, "
    "bpMeasure INTEGER, bpMinute INTEGER, isReversed BOOL, isLoop BOOL, settingsVersion INTEGER, audioVersion "
    "INTEGER, guidoriginal VARCHAR, guidpatch VARCHAR, guidphrase VARCHAR, filechecksum INTEGER, propchecksum "
    "INTEGER, temppath VARCHAR(256), filepath VARCHAR(256))");

SDatabaseManager::SDatabaseManager(QObject* parent) : QObject(parent) {}

SDatabaseManager* SDatabaseManager::instance()
{
    return published().data();
}

void SDatabaseManager::setInstance(SDatabaseManager* manager)
{
    published() = manager;
}

QString SDatabaseManager::databaseFolder()
{
    return QDir::homePath() + QDir::separator() + QStringLiteral("Vantorra") + QDir::separator() +
           QStringLiteral("Spoolbox");
}

QString SDatabaseManager::databasePath()
{
    return QDir::toNativeSeparators(databaseFolder() + QDir::separator() + QStringLiteral("Spoolbox.db.sqlite"));
}

QSqlDatabase SDatabaseManager::database()
{
    return QSqlDatabase::database(connectionName, true);
}

QSqlError SDatabaseManager::lastError() const
{
    return database().lastError();
}

bool SDatabaseManager::openDatabase()
{
    SLOG_ENTER();
    QSqlDatabase db = QSqlDatabase::database(connectionName, true);
    QDir().mkpath(databaseFolder());
    const QString path = databasePath();
    SLOG_DEBUG("Database path is: %s", qUtf8Printable(path));
    if (db.isValid() && db.isOpen() && isUsable()) {
        SLOG_EXIT();
        return true;
    }
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setUserName(kUserName);
    db.setPassword(kPassword);
    // A lock held by another program makes a statement wait a moment, not for ever.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    SLOG_EXIT();
    m_lastCheck.start();
    if (QFileInfo(path).isDir()) {
        // SQLite would refuse it too; the user hears what is in the way.
        m_problem = describe(QSqlError());
        SLOG_WARN("%s", qUtf8Printable(m_problem));
        return false;
    }
    if (!db.isOpen() && !db.open(kUserName, kPassword)) {
        m_problem = describe(db.lastError());
        SLOG_WARN("%s", qUtf8Printable(m_problem));
        return false;
    }
    if (!check())
        return false;
    createIndexes(db);
    createSearchIndex(db);
    // The analysis keeps its figures beside the loops; a library from before
    // it gains the table when opened.
    SAnalysisRepository::ensureTable(db);
    return true;
}

bool SDatabaseManager::check()
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // Readable at all, and writable: a write transaction begun and at once given up
    // writes nothing to the file.
    QSqlError error;
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        error = query.lastError();
    else if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        error = query.lastError();
    else
        query.exec(QStringLiteral("ROLLBACK"));
    const QFileInfo folder(databaseFolder());
    // SQLite opens a file it may not write read-only and lets even BEGIN IMMEDIATE
    // pass; the first real write would fail. The file's permissions tell at once.
    const QFileInfo file(databasePath());
    if (error.type() == QSqlError::NoError && folder.isWritable() && (!file.exists() || file.isWritable())) {
        m_problem.clear();
        return true;
    }
    m_problem = describe(error);
    SLOG_WARN("%s", qUtf8Printable(m_problem));
    return false;
}

QString SDatabaseManager::describe(const QSqlError& error) const
{
    const QString path = QDir::toNativeSeparators(databasePath());
    const QFileInfo file(databasePath());
    const QFileInfo folder(databaseFolder());
    const QString code = error.nativeErrorCode();
    QString what;
    if (file.isDir())
        what = tr("a folder is in its place");
    else if (code == QLatin1String("5") || code == QLatin1String("6"))
        what = tr("another program is using it; it is tried again when you next use the library");
    else if (code == QLatin1String("26") || code == QLatin1String("11"))
        what = tr("it is not a library file, or it is damaged");
    else if (file.exists() && !file.isWritable())
        what = tr("it is read-only");
    else if (!folder.isWritable())
        what = tr("its folder %1 is read-only").arg(QDir::toNativeSeparators(folder.filePath()));
    else
        what = error.text();
    // One placeholder pass: a path holding "%1" is shown as it is.
    return tr("The library %1 cannot be used: %2.").arg(path, what);
}

bool SDatabaseManager::recheck()
{
    m_lastCheck.start();
    QSqlDatabase db = database();
    if (QFileInfo(databasePath()).isDir()) {
        m_problem = describe(QSqlError());
        return false;
    }
    if (!db.isOpen()) {
        if (!db.open(kUserName, kPassword)) {
            m_problem = describe(db.lastError());
            return false;
        }
    }
    if (!check())
        return false;
    SLOG_DEBUG("The library can be used again");
    // What the start-up could not do is done now.
    createMissingTables();
    createIndexes(db);
    createSearchIndex(db);
    Q_EMIT usableAgain();
    return true;
}

bool SDatabaseManager::openDatabase(QSqlDatabase& db)
{
    db = database();
    // A library that could not be used is tried again before giving up.
    return db.isOpen() || (admit() && db.isOpen());
}

bool SDatabaseManager::admit()
{
    SDatabaseManager* manager = instance();
    if (!manager || manager->isUsable())
        return true;
    if ((!manager->m_lastCheck.isValid() || manager->m_lastCheck.elapsed() >= recheckIntervalMs) &&
        manager->recheck())
        return true;
    if (!manager->m_lastReport.isValid() || manager->m_lastReport.elapsed() >= recheckIntervalMs) {
        manager->m_lastReport.start();
        Q_EMIT manager->unusable(manager->m_problem);
    }
    return false;
}

bool SDatabaseManager::execute(QSqlQuery& query, const QString& statement)
{
    SLOG_DEBUG("query is: %s", qUtf8Printable(statement));
    if (!admit())
        return false;
    if (query.exec(statement))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

bool SDatabaseManager::execute(const QString& statement)
{
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    QSqlQuery query(db);
    return execute(query, statement);
}

bool SDatabaseManager::createTable(int table, const QString& statement)
{
    SLOG_SCOPE();
    QString sql;
    switch (table) {
    case E_TABLE_QUERY:
        sql = statement;
        break;
    case E_TABLE_LOOPLISTS:
        sql = createLoopListsStatement;
        break;
    case E_TABLE_LOOPS:
        sql = createLoopsStatement;
        break;
    default:
        return false;
    }
    const bool created = execute(sql);
    if (created && table == E_TABLE_LOOPS) {
        QSqlDatabase db = database();
        createIndexes(db);
        createSearchIndex(db);
    }
    return created;
}

bool SDatabaseManager::createMissingTables()
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    const QStringList tables = db.tables();
    bool ok = true;
    if (!tables.contains(QStringLiteral("looplists")))
        ok = createTable(E_TABLE_LOOPLISTS) && ok;
    // A new loops table gets its indexes and search index with it; an existing
    // one got them when the library was opened.
    if (!tables.contains(QStringLiteral("loops")))
        ok = createTable(E_TABLE_LOOPS) && ok;
    return SAnalysisRepository::ensureTable(db) && ok;
}

bool SDatabaseManager::insertRow(int table, const QStringList& values, int& id, const QString& statement)
{
    SLOG_SCOPE();
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    QString sql;
    switch (table) {
    case E_TABLE_QUERY:
        return execute(statement);
    case E_TABLE_LOOPLISTS:
        if (values.size() < 2)
            return false;
        // The colour is an index; never let text through in its place.
        if (bool ok = false; values.at(0).toInt(&ok), !ok)
            return false;
        if (id <= 0)
            sql = QStringLiteral("INSERT INTO looplists VALUES(NULL,%1,%2)")
                      .arg(values.at(0).toInt())
                      .arg(quote(values.at(1)));
        else
            sql = QStringLiteral("INSERT INTO looplists VALUES(%1,%2,%3)")
                      .arg(id)
                      .arg(values.at(0).toInt())
                      .arg(quote(values.at(1)));
        break;
    case E_TABLE_LOOPS:
        if (values.isEmpty())
            return false;
        sql = QStringLiteral("INSERT INTO loops VALUES(NULL,") + values.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    default:
        return false;
    }
    QSqlQuery query(db);
    if (!execute(query, sql)) {
        // Never hand back the id of some earlier insert.
        id = -1;
        return false;
    }
    id = query.lastInsertId().toInt();
    return true;
}

bool SDatabaseManager::deleteRow(int table, int id, const QString& statement)
{
    SLOG_SCOPE();
    switch (table) {
    case E_TABLE_QUERY:
        return execute(statement);
    case E_TABLE_LOOPLISTS:
        return execute(QStringLiteral("DELETE FROM looplists WHERE id=%1").arg(id));
    case E_TABLE_LOOPS:
        return execute(QStringLiteral("DELETE FROM loops WHERE id=%1").arg(id));
    default:
        return false;
    }
}

bool SDatabaseManager::updateRow(int table, int id, const QStringList& columns, const QStringList& values,
                                 const QString& statement)
{
    SLOG_SCOPE();
    QString sql;
    switch (table) {
    case E_TABLE_QUERY:
        return execute(statement);
    case E_TABLE_LOOPLISTS:
        sql = QStringLiteral("UPDATE looplists SET ");
        break;
    case E_TABLE_LOOPS:
        sql = QStringLiteral("UPDATE loops SET ");
        break;
    default:
        return false;
    }
    const qsizetype n = qMin(columns.size(), values.size());
    if (n == 0)
        return false;
    QStringList pairs;
    for (qsizetype i = 0; i < n; ++i)
        pairs << QStringLiteral("%1=%2").arg(columns.at(i), values.at(i));
    sql += pairs.join(QLatin1Char(',')) + QStringLiteral(" WHERE id=%1").arg(id);
    return execute(sql);
}

bool SDatabaseManager::readAll(int table, QSqlQuery& query)
{
    SLOG_SCOPE();
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    QString sql;
    switch (table) {
    case E_TABLE_LOOPLISTS:
        sql = QStringLiteral("select id, color, name from looplists");
        break;
    case E_TABLE_LOOPS:
        sql = QStringLiteral("select * from loops");
        break;
    default:
        return false;
    }
    query = QSqlQuery(db);
    return execute(query, sql);
}

bool SDatabaseManager::deleteRecord(const QSqlRecord& record, const QString& tableName)
{
    SLOG_SCOPE();
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    QSqlDriver* driver = db.driver();
    const QString sql = driver->sqlStatement(QSqlDriver::DeleteStatement, tableName, record, false) +
                        QLatin1Char(' ') + driver->sqlStatement(QSqlDriver::WhereStatement, tableName, record, false);
    return execute(sql);
}

bool SDatabaseManager::updateRecord(const QSqlRecord& values, const QSqlRecord& keys, const QString& tableName)
{
    SLOG_SCOPE();
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    QSqlDriver* driver = db.driver();
    const QString sql = driver->sqlStatement(QSqlDriver::UpdateStatement, tableName, values, false) +
                        QLatin1Char(' ') + driver->sqlStatement(QSqlDriver::WhereStatement, tableName, keys, false);
    return execute(sql);
}

void SDatabaseManager::closeDatabase()
{
    SLOG_SCOPE();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        // A view's rows still being read hold a statement that would keep the file open.
        SSqliteRows::releaseAll(db);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool SDatabaseManager::tableRecord(const QString& tableName, QSqlRecord& record)
{
    QSqlDatabase db;
    if (!openDatabase(db))
        return false;
    record = db.record(tableName);
    return !record.isEmpty();
}

bool SDatabaseManager::fillRecord(const QStringList& names, const QStringList& values, QSqlRecord& record)
{
    if (names.size() != values.size())
        return false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int index = record.indexOf(names.at(i));
        if (index < 0)
            continue;
        switch (record.field(index).metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            record.setValue(index, values.at(i).toLongLong());
            break;
        case QMetaType::Bool:
        case QMetaType::QString:
        case QMetaType::QTime:
            record.setValue(index, values.at(i));
            break;
        default:
            record.setNull(index);
            break;
        }
    }
    return true;
}

QString SDatabaseManager::quote(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString SDatabaseManager::quoteOrNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("NULL") : quote(text);
}

QString SDatabaseManager::likeContains(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return quote(QLatin1Char('%') + escaped + QLatin1Char('%'));
}

qint64 SDatabaseManager::bpMinuteFromTempo(float tempo)
{
    return std::bit_cast<std::int32_t>(tempo);
}

float SDatabaseManager::tempoFromBpMinute(qint64 stored)
{
    if (stored > 240)
        return std::bit_cast<float>(static_cast<std::int32_t>(stored));
    return static_cast<float>(stored);
}
