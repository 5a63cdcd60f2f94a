/*
 * Reads and writes rows of the loops table for the library, its LoopLists and the pedal's slots.
 * Static filter builders return SQL condition text, not results: a view filter picks library,
 * LoopList or device rows, and a search filter narrows them by LIKE, going through the trigram
 * index first when there is one. Every batch write runs inside an SDbTransaction and commits only
 * after its last statement succeeds. applyChanges and applyColumnBatch replay recorded row changes
 * in either direction, after checking with holds() that each row still has its expected values.
 * Look-ups made many times in a row use RawStatement and ReadSnapshot on SQLite's own connection.
 */
#include "library/slooprepository.h"

#include "library/sdbtransaction.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "library/ssqlitestatement.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {
// Table name passed to the record helpers and to the driver's statement builder, which generate
// "loops" statements from a QSqlRecord.
const QString kLoops = QStringLiteral("loops");

// Columns the search looks into.
// Inserts of many rows bind through SQLite's own API on the driver's
// connection: Qt's binding builds a placeholder name and a hash entry per
// value, which costs more than SQLite's insert itself. Values are bound the
// way the Qt driver binds them, so the rows come out the same.
class RawStatement
{
public:
    // m_db is null when the database has no SQLite connection to give. isUsable() reports this,
    // and every caller either falls back to QSqlQuery or gives up.
    explicit RawStatement(const QSqlDatabase& db)
        : m_db(SSqliteStatement::connectionOf(db))
    {
    }
    bool isUsable() const { return m_db != nullptr; }
    // Prepares one statement per object. Preparing again replaces and finalizes the previous one,
    // so a RawStatement follows the latest shape its caller prepared.
    bool prepare(const QString& statement)
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = statement.toUtf8();
        // The byte length is passed explicitly, so SQLite reads exactly the UTF-8 bytes of the
        // text.
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            // On failure SQLite may still have set stmt; finalizing it here means nothing is held
            // when prepare() returns false.
            sqlite3_finalize(stmt);
            return fail();
        }
        m_stmt.reset(stmt);
        return true;
    }
    // Binds one value under a zero-based index. The switch maps QVariant types to SQLite storage
    // classes the way the Qt driver does: integers to int64, floating point to double, byte arrays
    // to blobs, and everything else to text.
    bool bind(int index, const QVariant& value)
    {
        // SQLite numbers its parameters from 1, so index 0 binds the first '?'.
        const int at = index + 1;
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_stmt.get(), at);
        } else {
            switch (value.typeId()) {
            // A bool is bound as the integer 0 or 1. Callers that need the library's
            // 'true'/'false' text convert it first, as applyColumnBatch does with storedValue.
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                result = sqlite3_bind_int64(m_stmt.get(), at, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                result = sqlite3_bind_double(m_stmt.get(), at, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes. That copy is needed because
                // `bytes` is destroyed at the end of this block, before the statement steps.
                result = sqlite3_bind_blob(m_stmt.get(), at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // The default case covers QString and any other type by its toString() text,
                // stored as UTF-8.
                const QByteArray text = value.toString().toUtf8();
                result = sqlite3_bind_text(m_stmt.get(), at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        // fail() logs SQLite's message and returns false, so this returns true only when SQLITE_OK
        // came back.
        return result == SQLITE_OK || fail();
    }
    // Text as SQLite keeps it, without the detour through QVariant.
    bool bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // The UTF-8 buffer is local here too, so it is bound as transient.
        return sqlite3_bind_text(m_stmt.get(), index + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK ||
               fail();
    }
    // Steps a query: true with a row to read, false at its end or on a failure
    // (failed() tells); reset() before binding again.
    bool next()
    {
        const int result = sqlite3_step(m_stmt.get());
        if (result == SQLITE_ROW)
            return true;
        // A result other than ROW or DONE is an error. fail() returns false, so m_failed becomes
        // true, and nothing in this class sets it back.
        if (result != SQLITE_DONE)
            m_failed = !fail();
        return false;
    }
    bool failed() const { return m_failed; }
    sqlite3_stmt* statement() const { return m_stmt.get(); }
    // Unlike step(), reset() keeps the bindings. The callers bind again before every look-up
    // anyway, which overwrites the previous value.
    void reset() { sqlite3_reset(m_stmt.get()); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt.get(), column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt.get(), column); }
    QString text(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), column));
        // SQLite returns a null pointer for a NULL column, which becomes a null QString. The byte
        // count reads exactly the stored length.
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt.get(), column)) : QString();
    }
    // Runs the statement with what is bound; lastId then holds the new row's id.
    bool step(qint64* lastId)
    {
        // Stepping, resetting and clearing the bindings together leaves the statement ready for
        // the next row's values, whether or not this step succeeded.
        const int result = sqlite3_step(m_stmt.get());
        sqlite3_reset(m_stmt.get());
        sqlite3_clear_bindings(m_stmt.get());
        if (result != SQLITE_DONE)
            return fail();
        if (lastId)
            *lastId = sqlite3_last_insert_rowid(m_db);
        return true;
    }

private:
    // Every failure path of this class goes through here: it writes one warning with SQLite's
    // error text for the connection.
    bool fail()
    {
        SLOG_WARN("Sql Error: %s", sqlite3_errmsg(m_db));
        return false;
    }
    // Deleter for the unique_ptr, so the prepared statement is finalized when the object is
    // destroyed or when prepare() replaces it.
    struct Finalize
    {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    sqlite3* m_db = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> m_stmt;
    bool m_failed = false;
};

// Many look-ups read one snapshot of the library in one read transaction
// (nested in the caller's transaction when there is one): outside one, every
// statement would take and let go of the database's read lock on its own,
// which costs more than an indexed look-up itself.
class ReadSnapshot
{
public:
    // Opens a savepoint named "lookups". Outside any transaction, SQLite begins a transaction with
    // it; inside the caller's transaction, it nests.
    explicit ReadSnapshot(const QSqlDatabase& db)
        : m_db(SSqliteStatement::connectionOf(db))
    {
        // If the savepoint cannot be opened, m_db is cleared. The destructor then releases
        // nothing, and each look-up runs on its own.
        if (m_db && sqlite3_exec(m_db, "SAVEPOINT lookups", nullptr, nullptr, nullptr) != SQLITE_OK)
            m_db = nullptr; // the look-ups still run, each on its own
    }
    ~ReadSnapshot()
    {
        // Nothing was written: releasing it only lets go of the read lock.
        if (m_db)
            sqlite3_exec(m_db, "RELEASE lookups", nullptr, nullptr, nullptr);
    }
    // Copying is deleted, so the savepoint is released exactly once, by the one object that opened
    // it.
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite3* m_db = nullptr;
};

// Columns SQLite gives numeric affinity by their declared type ("05" and 5.0 are
// stored there as 5), by SQLite's own rules: INT anywhere, or none of the
// text and blob words.
const QSet<QString>& numericColumns()
{
    // Computed once per process and shared by every call of holds().
    static QSet<QString> columns;
    if (!columns.isEmpty())
        return columns;
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("PRAGMA table_info(loops)")))
        return columns;
    while (query.next()) {
        const QString type = query.value(2).toString().toUpper();
        const bool text = type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
                          || type.contains(QLatin1String("TEXT"));
        // An empty declared type counts as blob here, so such a column is not numeric.
        const bool blob = type.isEmpty() || type.contains(QLatin1String("BLOB"));
        // For example, "INTEGER" and "BIGINT" contain INT; "REAL" and "BOOLEAN" contain none of
        // the text or blob words. All four are numeric, while "VARCHAR(32)" and "TEXT" are not.
        if (type.contains(QLatin1String("INT")) || (!text && !blob))
            columns.insert(query.value(1).toString());
    }
    return columns;
}

// The condition that tells the three kinds of rows apart. A LoopList row and a pedal row both have
// inlibrary='false' and differ in which parent column is set.
QString kindCondition(SLoopRepository::E_KIND kind)
{
    switch (kind) {
    case SLoopRepository::E_KIND_LIBRARY:
        return QStringLiteral("inlibrary='true'");
    case SLoopRepository::E_KIND_LOOPLIST:
        return QStringLiteral("inlibrary='false' AND looplistid IS NOT NULL");
    case SLoopRepository::E_KIND_DEVICE:
        return QStringLiteral("inlibrary='false' AND deviceid IS NOT NULL");
    }
    // A kind outside the enum gets "0", a condition that matches no row.
    return QStringLiteral("0");
}

// Runs a query with the values already bound. On failure it logs the driver's error text and
// returns false.
bool run(QSqlQuery& query)
{
    if (query.exec())
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}
} // namespace

// Exactly the same text as kindCondition(E_KIND_LIBRARY). combinedFilter recognises the library
// view by comparing against this string.
QString SLoopRepository::libraryFilter()
{
    return QStringLiteral("inlibrary='true'");
}

// Only the LoopList's id is tested, so this filter matches that list's slot rows.
QString SLoopRepository::loopListFilter(int loopListId)
{
    return QStringLiteral("looplistid=%1").arg(loopListId);
}

// The device id goes in through SDatabaseManager::quote. The second condition picks the device's
// internal or its external storage.
QString SLoopRepository::deviceFilter(const QString& deviceId, bool internal)
{
    return QStringLiteral("deviceid=%1 AND storagepath='%2'")
        .arg(SDatabaseManager::quote(deviceId), internal ? QStringLiteral("internal") : QStringLiteral("external"));
}

// Returns an SQL condition, not rows. Every search column is tested with LIKE, and the conditions
// are OR-ed together, so matching any one column is enough.
QString SLoopRepository::searchFilter(const QString& text)
{
    // Typed text is data: quoted, and its % and _ escaped so they match
    // themselves. LIKE decides what matches: it ignores the case of ASCII letters only.
    const QString pattern = SDatabaseManager::likeContains(text);
    QStringList terms;
    for (const QString& column : SDatabaseManager::searchColumns())
        terms << QStringLiteral("%1 LIKE %2 ESCAPE '\\'").arg(column, pattern);
    const QString like = terms.join(QStringLiteral(" OR "));
    // Three characters or more are found through the trigram index, as a phrase:
    // the text itself, its double quotes doubled, the whole quoted as SQL data.
    // The index folds the case of every letter, so it may find a few rows more
    // (an accented capital); LIKE over its matches keeps the answer the same.
    // Shorter text (the index holds three-character pieces) is looked for in
    // every row.
    if (text.toUcs4().size() < 3 || !SDatabaseManager::hasSearchIndex())
        return like;
    QString phrase = text;
    // For example, the typed text 7" loop becomes 7"" loop, and the MATCH then receives "7"" loop"
    // as one quoted phrase.
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QStringLiteral("id IN (SELECT rowid FROM loops_search WHERE loops_search MATCH %1) AND (%2)")
        .arg(SDatabaseManager::quote(QLatin1Char('"') + phrase + QLatin1Char('"')), like);
}

// Keeps the search result together with every row whose isvalid is not 'true', so that empty slots
// of a LoopList or pedal view stay listed while searching.
QString SLoopRepository::withEmptySlots(const QString& searchFilter)
{
    return QStringLiteral("(") + searchFilter + QStringLiteral(") OR isvalid<>'true'");
}

// Both parts are wrapped in parentheses, so any OR inside either of them stays inside it. For
// example, libraryFilter() with a search gives (+inlibrary='true') AND (…).
QString SLoopRepository::combinedFilter(const QString& viewFilter, const QString& searchFilter)
{
    // SQLite would rather walk the library's own index on (inlibrary, Name),
    // looking up every library row to test it: a search reads the rows
    // themselves instead, in one plain scan (short text) or by the ids the
    // trigram index found. The unary plus keeps that index out of the statement.
    const QString view = viewFilter == libraryFilter() && !searchFilter.isEmpty() ? QStringLiteral("+") + viewFilter
                                                                                   : viewFilter;
    return QStringLiteral("(") + view + QStringLiteral(")") + QStringLiteral(" AND ") + QStringLiteral("(") +
           searchFilter + QStringLiteral(")");
}

// Booleans in `values` are written as 'true'/'false' text, and the id record is the key of the row
// to change.
bool SLoopRepository::update(const QVariant& rowId, const QSqlRecord& values)
{
    SDatabaseManager manager;
    if (manager.updateRecord(SLoopRecord::withTextBooleans(values), SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

// Deletes the one row with that id, whatever its kind.
bool SLoopRepository::remove(const QVariant& rowId)
{
    SDatabaseManager manager;
    if (manager.deleteRecord(SLoopRecord::idKey(rowId), kLoops))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(manager.lastError().text()));
    return false;
}

// Turns a slot row into an empty slot that keeps its place. Every column of the table starts as
// null, the slot-defining columns are set again, and the update then writes nulls into everything
// else.
bool SLoopRepository::emptyLoopListSlot(const QVariant& rowId, const QVariant& loopListId, const QVariant& loopNumber)
{
    // The record is built from the table's live column list, so the slot is cleared even of
    // columns this code does not name.
    QSqlRecord empty = SDatabaseManager::database().record(kLoops);
    for (int i = 0; i < empty.count(); ++i)
        empty.setNull(i);
    empty.setValue(QStringLiteral("Loop #"), loopNumber);
    empty.setValue(QStringLiteral("looplistid"), loopListId);
    empty.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("isvalid"), QStringLiteral("false"));
    empty.setValue(QStringLiteral("Rating"), 0);
    // The id field is removed so that the update only keys on it and never writes it.
    empty.remove(empty.indexOf(QStringLiteral("id")));
    return update(rowId, empty);
}

// Inserts the records as new rows within one savepoint and, on success, writes each new id into
// the caller's record. With an empty list nothing is inserted and it returns true.
bool SLoopRepository::insert(QList<QSqlRecord>& records)
{
    SLOG_SCOPE();
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return false;
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return false;
    QSqlQuery query(db);
    // Only the columns that hold a value are written (the others, a null id
    // included, are left to SQLite). Records of one batch fill the same columns:
    // one statement is prepared for all of them and each binds its values.
    QList<int> bound;
    // Starts empty, so the first record with any field prepares a statement.
    QList<bool> preparedShape;
    QList<int> ids;
    ids.reserve(records.size());
    for (const QSqlRecord& given : records) {
        const QSqlRecord record = SLoopRecord::withTextBooleans(given);
        // The shape is the list of non-null flags of the record. For example, records with only
        // Name and Length set share the shape [false,…,true,true,…] and reuse one statement, while
        // a record that also sets Rating prepares a new one.
        QList<bool> shape(record.count());
        for (int i = 0; i < record.count(); ++i)
            shape[i] = !record.isNull(i);
        if (shape != preparedShape) {
            QSqlRecord columns;
            bound.clear();
            for (int i = 0; i < record.count(); ++i) {
                if (shape.at(i)) {
                    columns.append(record.field(i));
                    bound << i;
                }
            }
            // With the last argument true, the driver builds the INSERT with '?' placeholders, one
            // for each column in `columns`.
            const QString statement = db.driver()->sqlStatement(QSqlDriver::InsertStatement, kLoops, columns, true);
            SLOG_PLAIN("record(after generate): %s", qUtf8Printable(statement));
            if (!query.prepare(statement)) {
                SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
                return false;
            }
            preparedShape = shape;
        }
        // `bound` maps each placeholder, in order, back to its index in the record.
        for (int i = 0; i < bound.size(); ++i)
            query.bindValue(i, record.value(bound.at(i)));
        if (!run(query))
            return false;
        // Ids are gathered in record order, so ids.at(i) belongs to records[i] further down.
        ids << query.lastInsertId().toInt();
    }
    if (!savepoint.commit())
        return false;
    // One line for the batch: a large import would otherwise write a line per loop.
    if (!ids.isEmpty())
        SLOG_DEBUG("Inserted %d rows, ids %d to %d", int(ids.size()), ids.first(), ids.last());
    // This runs only after the commit succeeded, so on any failure the caller's records keep their
    // fields as they were.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records[i].contains(QStringLiteral("id")))
            records[i].insert(0, QSqlField(QStringLiteral("id"), QMetaType(QMetaType::Int), kLoops));
        records[i].setValue(QStringLiteral("id"), ids.at(i));
    }
    return true;
}

// Ids with no row are skipped, so the result can be shorter than `ids` and does not say which ones
// were missing.
QList<QSqlRecord> SLoopRepository::rows(const QList<int>& ids)
{
    QList<QSqlRecord> found;
    QSqlQuery query(SDatabaseManager::database());
    if (!query.prepare(QStringLiteral("SELECT * FROM loops WHERE id=?")))
        return found;
    for (int id : ids) {
        query.bindValue(0, id);
        if (run(query) && query.next())
            found << query.record();
        // finish() ends the active result, so the same prepared query can be bound and run for the
        // next id.
        query.finish();
    }
    return found;
}

// Runs `statement` once for each id, binding the id to its first placeholder, within one
// savepoint. It returns the total number of rows changed, or -1 when the database is closed or any
// step or the commit fails.
int SLoopRepository::changeEach(const QList<int>& ids, const QString& statement)
{
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return -1;
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return -1;
    QSqlQuery query(db);
    SLOG_DEBUG("query: %s", qUtf8Printable(statement));
    if (!query.prepare(statement)) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
        return -1;
    }
    int affected = 0;
    for (int id : ids) {
        query.bindValue(0, id);
        if (!run(query))
            return -1;
        // numRowsAffected() can be -1 when the count is unknown; that is counted as 0, so the
        // total never goes down.
        affected += std::max(0, query.numRowsAffected());
    }
    return savepoint.commit() ? affected : -1;
}

int SLoopRepository::deleteLibraryRows(const QList<int>& ids)
{
    SLOG_SCOPE();
    // The kind condition makes an id of a LoopList or pedal row match nothing, adding 0 instead of
    // deleting that row.
    return changeEach(ids, QStringLiteral("DELETE FROM loops WHERE id=? AND ") + kindCondition(E_KIND_LIBRARY));
}

int SLoopRepository::emptySlots(const QList<int>& ids, E_KIND kind)
{
    SLOG_SCOPE();
    // Library rows are refused with -1. Their content would not be an empty slot, only a loop
    // without data.
    if (kind == E_KIND_LIBRARY)
        return -1;
    // Keeps id, looplistid, deviceid, storagepath, inlibrary and "Loop #", so the slot stays where
    // it is. Everything about the loop becomes NULL, and Rating becomes '0'.
    return changeEach(ids, QStringLiteral(
                               "UPDATE loops SET isvalid='false', Name=NULL, Length=NULL, Rating='0', "
                               "Description=NULL, Artist=NULL, Genre=NULL, Tags=NULL, StopMode=NULL, "
                               "RhythmType=NULL, bpMeasure=NULL, bpMinute=NULL, isReversed=NULL, isLoop=NULL, "
                               "settingsVersion=NULL, audioVersion=NULL, guidoriginal=NULL, guidpatch=NULL, "
                               "guidphrase=NULL, filechecksum=NULL, propchecksum=NULL, temppath=NULL, "
                               "filepath=NULL WHERE id=? AND ")
                               + kindCondition(kind));
}

// Writes each record back over the row with its id, within one savepoint, and returns the number
// of rows changed or -1.
int SLoopRepository::writeBack(const QList<QSqlRecord>& records)
{
    SLOG_SCOPE();
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return -1;
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return -1;
    QSqlQuery query(db);
    int written = 0;
    for (const QSqlRecord& each : records) {
        QSqlRecord values = SLoopRecord::withTextBooleans(each);
        const QVariant id = values.value(QStringLiteral("id"));
        // The id is taken out of the SET list and bound last, to the WHERE placeholder.
        values.remove(values.indexOf(QStringLiteral("id")));
        // Prepared again for every record, because each record may hold a different set of
        // columns.
        const QString statement = db.driver()->sqlStatement(QSqlDriver::UpdateStatement, kLoops, values, true)
                                  + QStringLiteral(" WHERE id=?");
        SLOG_DEBUG("query: %s", qUtf8Printable(statement));
        if (!query.prepare(statement)) {
            SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
            return -1;
        }
        int i = 0;
        for (; i < values.count(); ++i)
            query.bindValue(i, values.value(i));
        query.bindValue(i, id);
        if (!run(query))
            return -1;
        written += std::max(0, query.numRowsAffected());
    }
    return savepoint.commit() ? written : -1;
}

// True when every field of `expected` is present in `row` with the same value. An empty `expected`
// always holds.
bool SLoopRepository::holds(const QSqlRecord& row, const QSqlRecord& expected)
{
    for (int i = 0; i < expected.count(); ++i) {
        const int at = row.indexOf(expected.fieldName(i));
        if (at < 0)
            return false;
        const QVariant have = row.value(at);
        const QVariant want = expected.value(i);
        // Null must match null. A null against a value, in either direction, fails at once.
        if (have.isNull() != want.isNull())
            return false;
        if (have.isNull() || have.toString() == want.toString())
            continue;
        // A numeric column keeps what SQLite made of the value: compare it by
        // number. Text columns keep their text as given, so they compare as text.
        if (!numericColumns().contains(expected.fieldName(i)))
            return false;
        // Only numeric columns get this far. Their values are compared as doubles: for example, a
        // stored 5 against an expected "05" or 5.0 holds, while against "5a" it does not, since
        // that text is not a number.
        bool haveNumber = false, wantNumber = false;
        const double a = have.toDouble(&haveNumber);
        // An expected bool counts as 1 or 0. For example, a numeric column that stored true as 1
        // holds against true.
        const double b = want.typeId() == QMetaType::Bool ? double(want.toBool()) : want.toDouble(&wantNumber);
        if (want.typeId() == QMetaType::Bool)
            wantNumber = true;
        if (!haveNumber || !wantNumber || a != b)
            return false;
    }
    return true;
}

// Replays recorded row changes within one savepoint: forward turns each `before` into its `after`,
// and backward the reverse. It returns E_APPLY_CONFLICT, with the change's index, as soon as a row
// no longer matches its starting state; on any error it returns E_APPLY_FAILED. The caller's list
// receives the new ids only after a successful commit.
SLoopRepository::E_APPLY SLoopRepository::applyChanges(QList<stRowChange>& changes, bool forward, int* conflictIndex)
{
    SLOG_SCOPE();
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return E_APPLY_FAILED;
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return E_APPLY_FAILED;
    QSqlQuery select(db);
    if (!select.prepare(QStringLiteral("SELECT * FROM loops WHERE id=?"))) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(select.lastError().text()));
        return E_APPLY_FAILED;
    }
    // Returns -1 on a failed query, 1 with `row` filled when the id exists, and 0 when it does
    // not. finish() frees the select so it can be bound again for the next change.
    const auto read = [&select](int id, QSqlRecord& row) -> int {
        select.bindValue(0, id);
        if (!run(select))
            return -1;
        const bool found = select.next();
        if (found)
            row = select.record();
        select.finish();
        return found ? 1 : 0;
    };

    // The changes take their new ids only once all went in.
    QList<stRowChange> applied = changes;
    QSqlQuery query(db);
    // Rows of one step mostly share their statement (an import's rows fill the
    // same columns): it is prepared once per shape, and only the values are
    // bound per row. The values are not read back: the comparisons that guard
    // the way back compare numeric columns by number, as SQLite stores them.
    enum E_SHAPE
    {
        E_SHAPE_NONE,
        E_SHAPE_DELETE,
        E_SHAPE_INSERT,
        E_SHAPE_INSERT_WITH_ID,
        E_SHAPE_UPDATE,
    };
    // E_SHAPE_NONE never equals a real shape, so the first change always prepares a statement.
    E_SHAPE preparedShape = E_SHAPE_NONE;
    QStringList preparedNames;
    // Used only for inserts, where binding many values per row costs the most. Other shapes go
    // through `query`.
    RawStatement raw(db);
    bool preparedRaw = false;
    QStringList names;
    QList<int> positions;
    const QString idName = QStringLiteral("id");
    for (qsizetype i = 0; i < applied.size(); ++i) {
        stRowChange& change = applied[i];
        const QSqlRecord& from = forward ? change.before : change.after;
        const QSqlRecord& to = forward ? change.after : change.before;
        QSqlRecord current;
        // A negative id stands for a row that has never had one, so it is not looked up and counts
        // as absent.
        const int found = change.id >= 0 ? read(change.id, current) : 0;
        if (found < 0)
            return E_APPLY_FAILED;
        // An empty `from` means the row must not exist yet, and a non-empty one means it must
        // exist and hold those values. For example, undoing a deletion (from is empty) fails if a
        // row with that id has reappeared.
        if ((found == 1) != !from.isEmpty() || (found == 1 && !holds(current, from))) {
            SLOG_WARN("Row %d no longer holds what the step expects; nothing was changed", change.id);
            if (conflictIndex)
                *conflictIndex = int(i);
            return E_APPLY_CONFLICT;
        }
        E_SHAPE shape = E_SHAPE_DELETE;
        names.clear();
        positions.clear();
        if (to.isEmpty()) {
            // The target is "no row" and no row exists, so there is nothing to change.
            if (found == 0)
                continue;
        } else {
            // An existing row is updated. A missing row is inserted under its old id when it had
            // one, so that later changes naming that id still find it; otherwise SQLite picks the
            // id.
            shape = found == 1 ? E_SHAPE_UPDATE : change.id >= 0 ? E_SHAPE_INSERT_WITH_ID : E_SHAPE_INSERT;
            for (int c = 0; c < to.count(); ++c) {
                const QSqlField field = to.field(c);
                // An insert leaves null columns to their defaults.
                if (found == 0 && field.isNull())
                    continue;
                QString name = field.name();
                // The id is never part of the column list. It is bound last: to WHERE for an
                // update or a delete, or as the extra column of an insert with an id.
                if (name == idName)
                    continue;
                names << std::move(name);
                positions << c;
            }
        }
        // A new statement is prepared only when the kind of statement or its column names change
        // from the previous change's.
        if (shape != preparedShape || names != preparedNames) {
            QSqlRecord values;
            for (int c : std::as_const(positions))
                values.append(to.field(c));
            QString statement;
            switch (shape) {
            case E_SHAPE_DELETE:
                statement = QStringLiteral("DELETE FROM loops WHERE id=?");
                break;
            case E_SHAPE_INSERT_WITH_ID:
                // The id field is added after the data columns, so its placeholder comes last,
                // matching the bind order below.
                values.append(SLoopRecord::idKey(change.id).field(0));
                Q_FALLTHROUGH();
            case E_SHAPE_INSERT:
                statement = db.driver()->sqlStatement(QSqlDriver::InsertStatement, kLoops, values, true);
                break;
            // Covers E_SHAPE_UPDATE: the SET list followed by the id placeholder.
            default:
                statement = db.driver()->sqlStatement(QSqlDriver::UpdateStatement, kLoops, values, true)
                            + QStringLiteral(" WHERE id=?");
                break;
            }
            SLOG_DEBUG("query: %s", qUtf8Printable(statement));
            preparedRaw = raw.isUsable() && (shape == E_SHAPE_INSERT || shape == E_SHAPE_INSERT_WITH_ID);
            if (preparedRaw ? !raw.prepare(statement) : !query.prepare(statement)) {
                // RawStatement::prepare already logs SQLite's error through fail().
                if (!preparedRaw)
                    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
                return E_APPLY_FAILED;
            }
            preparedShape = shape;
            preparedNames = names;
        }
        if (preparedRaw) {
            qint64 newId = change.id;
            for (qsizetype b = 0; b < positions.size(); ++b) {
                if (!raw.bind(int(b), to.value(positions.at(b))))
                    return E_APPLY_FAILED;
            }
            // For an insert with an id, the id goes to the placeholder after the data columns.
            // step() then leaves the inserted rowid in newId, which for that shape is the id
            // itself.
            if ((shape == E_SHAPE_INSERT_WITH_ID && !raw.bind(int(positions.size()), change.id))
                || !raw.step(&newId))
                return E_APPLY_FAILED;
            // Written into `applied`, not `changes`. The caller sees it only after the commit.
            change.id = int(newId);
            continue;
        }
        int bound = 0;
        for (; bound < positions.size(); ++bound)
            query.bindValue(bound, to.value(positions.at(bound)));
        // A delete has no data columns, so `bound` is 0 and the id fills its only placeholder. A
        // plain insert has no id placeholder.
        if (shape != E_SHAPE_INSERT)
            query.bindValue(bound, change.id);
        if (!run(query))
            return E_APPLY_FAILED;
        // finish() closes the executed statement so that it can be bound and run again for the
        // next change of the same shape.
        query.finish();
    }
    if (!savepoint.commit())
        return E_APPLY_FAILED;
    // Copied back only after a successful commit. After a conflict or a failure, the caller's ids
    // are left as they were.
    changes = applied;
    return E_APPLY_DONE;
}

namespace {
// Ids go into statements as numbers (never text from outside); long lists in
// chunks, so no statement outgrows SQLite's limits.
constexpr qsizetype kIdsPerStatement = 500;

// Comma-separated ids[from] to ids[from+count-1]. The callers step through the list by
// kIdsPerStatement: 1200 ids go out as chunks of 500, 500 and 200.
QString idList(const QList<int>& ids, qsizetype from, qsizetype count)
{
    QStringList numbers;
    numbers.reserve(count);
    for (qsizetype i = from; i < from + count; ++i)
        numbers << QString::number(ids.at(i));
    return numbers.join(QLatin1Char(','));
}

// A non-null bool becomes the library's text form through boolText. Every other value, null bools
// included, is returned as it is.
QVariant storedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool && !value.isNull())
        return SLoopRecord::boolText(value.toBool());
    return value;
}

// Equal when both are null, or when neither is and their stored text forms match. For example,
// true and "true" are the same value here.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || storedValue(a).toString() == storedValue(b).toString());
}

// Library rows and LoopList rows. Pedal rows are left out, so a batch that names one of them finds
// no current row and reports a conflict.
QString editableRows()
{
    return QStringLiteral("((") + kindCondition(SLoopRepository::E_KIND_LIBRARY) + QStringLiteral(") OR (")
           + kindCondition(SLoopRepository::E_KIND_LOOPLIST) + QStringLiteral("))");
}
} // namespace

// Adds to `found` (it is not cleared first) the id and the named columns of every editable row
// among `ids`, keyed by id. Ids of other rows, or ids without a row, get no entry. It returns
// false on a closed database or a failed chunk.
bool SLoopRepository::columnsOf(const QList<int>& ids, const QStringList& columns, QHash<int, QSqlRecord>& found)
{
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return false;
    QStringList names {QStringLiteral("id")};
    for (const QString& column : columns)
        names << db.driver()->escapeIdentifier(column, QSqlDriver::FieldName);
    const QString head = QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) + QStringLiteral(" FROM loops WHERE ")
                         + editableRows() + QStringLiteral(" AND id IN (");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerStatement) {
        const qsizetype count = std::min(kIdsPerStatement, ids.size() - from);
        if (!query.exec(head + idList(ids, from, count) + QLatin1Char(')'))) {
            SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
            return false;
        }
        while (query.next()) {
            const QSqlRecord record = query.record();
            found.insert(record.value(0).toInt(), record);
        }
    }
    return true;
}

// Applies changes that all touch the same columns: a checking pass over every row, then at most
// one SET statement per chunk of ids plus one bound per row. This works only for rows that already
// exist, and all changes are read by the first change's column names. An empty list is done
// without touching the database.
SLoopRepository::E_APPLY SLoopRepository::applyColumnBatch(const QList<stRowChange>& changes, bool forward,
                                                           int* conflictIndex)
{
    SLOG_SCOPE();
    if (changes.isEmpty())
        return E_APPLY_DONE;
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return E_APPLY_FAILED;
    // Column names come from the first change's target record. A column missing from a later
    // change reads as an invalid, null value.
    const QSqlRecord& shape = forward ? changes.first().after : changes.first().before;
    QStringList columns;
    for (int c = 0; c < shape.count(); ++c)
        columns << shape.fieldName(c);
    QList<int> ids;
    ids.reserve(changes.size());
    for (const stRowChange& change : changes)
        ids << change.id;

    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return E_APPLY_FAILED;
    // Read and written inside one savepoint: nothing can come between the check and the change.
    QHash<int, QSqlRecord> current;
    // The current values of all rows are read before any is written, so a conflict is found before
    // anything changes.
    if (!columnsOf(ids, columns, current))
        return E_APPLY_FAILED;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const QSqlRecord& from = forward ? changes.at(i).before : changes.at(i).after;
        const auto row = current.constFind(changes.at(i).id);
        // A row that is absent, not editable, or holding other values ends the batch, and its
        // index goes to the caller.
        if (row == current.cend() || !holds(*row, from)) {
            SLOG_WARN("Row %d no longer holds what the step expects; nothing was changed", changes.at(i).id);
            if (conflictIndex)
                *conflictIndex = int(i);
            return E_APPLY_CONFLICT;
        }
    }

    // Columns taking one value on every row go into one statement for all rows;
    // the others into one statement bound per row. Either way a row is updated
    // once, so the search index's trigger runs once per row, not once per column.
    QStringList uniform;
    QStringList varying;
    QVariantList shared;
    for (const QString& column : columns) {
        // The first change's value, in stored form, is the one each of the other changes is
        // compared against.
        const QVariant first = storedValue((forward ? changes.first().after : changes.first().before).value(column));
        // For example, setting Rating to 3 on ten loops makes Rating uniform, while renaming each
        // of them makes Name varying.
        const bool same = std::all_of(changes.cbegin(), changes.cend(), [&](const stRowChange& change) {
            return sameValue((forward ? change.after : change.before).value(column), first);
        });
        if (same) {
            uniform << column;
            shared << first;
        } else {
            varying << column;
        }
    }
    // Builds "col=?,col=?", with the names escaped, in the order of `names`. That order is the
    // order of the bound values.
    const auto assignments = [&db](const QStringList& names) {
        QStringList parts;
        for (const QString& column : names)
            parts << db.driver()->escapeIdentifier(column, QSqlDriver::FieldName) + QStringLiteral("=?");
        return parts.join(QLatin1Char(','));
    };
    QSqlQuery query(db);
    if (!uniform.isEmpty()) {
        // The ids go into the statement as numbers, and the shared values bind to its
        // placeholders. One statement per chunk of up to 500 ids.
        const QString head = QStringLiteral("UPDATE loops SET ") + assignments(uniform) + QStringLiteral(" WHERE id IN (");
        for (qsizetype from = 0; from < ids.size(); from += kIdsPerStatement) {
            const qsizetype count = std::min(kIdsPerStatement, ids.size() - from);
            if (!query.prepare(head + idList(ids, from, count) + QLatin1Char(')'))) {
                SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
                return E_APPLY_FAILED;
            }
            for (int i = 0; i < shared.size(); ++i)
                query.bindValue(i, shared.at(i));
            if (!run(query))
                return E_APPLY_FAILED;
        }
    }
    if (!varying.isEmpty()) {
        const QString statement = QStringLiteral("UPDATE loops SET ") + assignments(varying) + QStringLiteral(" WHERE id=?");
        RawStatement raw(db);
        // The id's placeholder comes after the varying columns, so its zero-based index is their
        // count.
        const int last = int(varying.size());
        if (raw.isUsable()) {
            if (!raw.prepare(statement))
                return E_APPLY_FAILED;
            for (const stRowChange& change : changes) {
                const QSqlRecord& to = forward ? change.after : change.before;
                for (int i = 0; i < last; ++i) {
                    if (!raw.bind(i, storedValue(to.value(varying.at(i)))))
                        return E_APPLY_FAILED;
                }
                // Bound as an integer id; step(nullptr) because an UPDATE has no new rowid to
                // read.
                if (!raw.bind(last, change.id) || !raw.step(nullptr))
                    return E_APPLY_FAILED;
            }
        } else {
            if (!query.prepare(statement)) {
                SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
                return E_APPLY_FAILED;
            }
            for (const stRowChange& change : changes) {
                const QSqlRecord& to = forward ? change.after : change.before;
                for (int i = 0; i < last; ++i)
                    query.bindValue(i, storedValue(to.value(varying.at(i))));
                query.bindValue(last, change.id);
                if (!run(query))
                    return E_APPLY_FAILED;
            }
        }
    }
    return savepoint.commit() ? E_APPLY_DONE : E_APPLY_FAILED;
}

// Counts rows, of any kind, whose filepath equals `filePath` and whose id is not in `exclude`.
// Returns -1 when the query fails.
int SLoopRepository::rowsUsingFile(const QString& filePath, const QSet<int>& exclude)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT id FROM loops WHERE filepath=?"));
    query.bindValue(0, filePath);
    if (!run(query))
        return -1;
    int count = 0;
    while (query.next()) {
        if (!exclude.contains(query.value(0).toInt()))
            ++count;
    }
    return count;
}

// The lowest id among library rows on that file, or -1 when there is none or the query fails.
int SLoopRepository::libraryRowForFile(const QString& filePath)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT id FROM loops WHERE filepath=? AND ") + kindCondition(E_KIND_LIBRARY)
                  + QStringLiteral(" ORDER BY id LIMIT 1"));
    query.bindValue(0, filePath);
    if (!run(query) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Replaces the caller's query with a forward-only, executed query of every library row in id
// order. The caller then reads it with next().
bool SLoopRepository::libraryRows(QSqlQuery& query)
{
    query = QSqlQuery(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE ") + kindCondition(E_KIND_LIBRARY)
                  + QStringLiteral(" ORDER BY id"));
    return run(query);
}

// Produces one match per identifier pair, in the same order. A library row with the same patch id
// means the same version. Failing that, the lowest library id with the same origin id is another
// version. On failure it returns false, with `matches` holding only the pairs done so far.
bool SLoopRepository::matchVersions(const QList<stIdentifiers>& ids, QList<stVersionMatch>& matches)
{
    matches.clear();
    matches.reserve(ids.size());
    // A synchronisation asks this for every slot of both memories: SQLite's own
    // API, statements prepared once, no more than the look-ups themselves.
    QSqlDatabase db = SDatabaseManager::database();
    // Keeps the whole run of look-ups in one read transaction until this object goes out of scope
    // at the end of the function.
    const ReadSnapshot snapshot(db);
    RawStatement byPatch(db);
    RawStatement byOrigin(db);
    if (!byPatch.isUsable() || !byOrigin.isUsable() ||
        !byPatch.prepare(QStringLiteral("SELECT 1 FROM loops WHERE guidpatch=? AND inlibrary='true' LIMIT 1")) ||
        !byOrigin.prepare(QStringLiteral("SELECT min(id) FROM loops WHERE guidoriginal=? AND inlibrary='true'")))
        return false;
    for (const stIdentifiers& pair : ids) {
        stVersionMatch match;
        if (!pair.patchId.isEmpty()) {
            if (!byPatch.bindText(0, pair.patchId))
                return false;
            // Any row at all means a match. The statement only selects 1 under LIMIT 1.
            match.sameVersion = byPatch.next();
            byPatch.reset();
            if (byPatch.failed())
                return false;
        }
        // The origin look-up is skipped when the patch already matched, or when there is no origin
        // id.
        if (!match.sameVersion && !pair.originId.isEmpty()) {
            if (!byOrigin.bindText(0, pair.originId))
                return false;
            // min(id) always returns one row, which is NULL when no library row has that origin.
            // Hence the isNull test.
            if (byOrigin.next() && !byOrigin.isNull(0))
                match.otherVersionId = int(byOrigin.integer(0));
            byOrigin.reset();
            if (byOrigin.failed())
                return false;
        }
        matches << match;
    }
    return true;
}

// *ok becomes false only when the query fails. An empty origin id and no matching row both give an
// empty record with *ok true.
QSqlRecord SLoopRepository::libraryRowByOrigin(const QString& originId, bool* ok)
{
    if (ok)
        *ok = true;
    if (originId.isEmpty())
        return {};
    QSqlQuery query(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE guidoriginal=? AND inlibrary='true' ORDER BY id LIMIT 1"));
    query.bindValue(0, originId);
    if (!run(query)) {
        if (ok)
            *ok = false;
        return {};
    }
    return query.next() ? query.record() : QSqlRecord();
}

// Gives the patch and origin ids to the row `sourceId` and to the rows on `filePath` that are not
// on a device, only where guidpatch is still empty. It returns false for empty ids or on any
// failure, and true otherwise, even when no row qualified. `changed` receives the ids touched.
bool SLoopRepository::giveIdentifiers(int sourceId, const QString& filePath, const QString& patchId,
                                      const QString& originId, QList<int>* changed)
{
    if (patchId.isEmpty() || originId.isEmpty())
        return false;
    QSqlDatabase db = SDatabaseManager::database();
    if (!db.isOpen())
        return false;
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return false;
    // NULL and '' both count as having no patch id.
    const QString without = QStringLiteral("(guidpatch IS NULL OR guidpatch='')");
    QSqlQuery select(db);
    select.setForwardOnly(true);
    select.prepare(QStringLiteral("SELECT id FROM loops WHERE ") + without
                   + QStringLiteral(" AND (id=? OR (filepath=? AND deviceid IS NULL))"));
    select.bindValue(0, sourceId);
    // An empty path binds NULL, and filepath=NULL matches nothing, so only the row `sourceId` can
    // qualify.
    select.bindValue(1, filePath.isEmpty() ? QVariant() : QVariant(filePath));
    if (!run(select))
        return false;
    QList<int> ids;
    while (select.next())
        ids << select.value(0).toInt();
    select.finish();
    QSqlQuery update(db);
    // The condition is tested again in the UPDATE. A guidphrase that is already set is kept, and
    // an empty or NULL one takes the patch id.
    const QString statement =
        QStringLiteral("UPDATE loops SET guidpatch=?, guidoriginal=?, guidphrase=coalesce(nullif(guidphrase,''),?) "
                       "WHERE id=? AND ")
        + without;
    SLOG_DEBUG("query: %s", qUtf8Printable(statement));
    if (!update.prepare(statement)) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(update.lastError().text()));
        return false;
    }
    for (int id : std::as_const(ids)) {
        update.bindValue(0, patchId);
        update.bindValue(1, originId);
        update.bindValue(2, patchId);
        update.bindValue(3, id);
        if (!run(update))
            return false;
    }
    if (!savepoint.commit())
        return false;
    // Filled only after the commit, with the ids the select found.
    if (changed)
        *changed = ids;
    return true;
}

// The lowest-id library row on that file that has both a patch and an origin id. `<>''` also
// excludes NULL, because a comparison with NULL is never true. Returns an empty record otherwise.
QSqlRecord SLoopRepository::identifiedLibraryRowForFile(const QString& filePath)
{
    if (filePath.isEmpty())
        return {};
    QSqlQuery query(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE filepath=? AND ") + kindCondition(E_KIND_LIBRARY)
                  + QStringLiteral(" AND guidpatch<>'' AND guidoriginal<>'' ORDER BY id LIMIT 1"));
    query.bindValue(0, filePath);
    if (!run(query) || !query.next())
        return {};
    return query.record();
}

// Wraps the batch look-up for one checksum. It returns -1 when the look-up fails; otherwise it
// returns the id the batch look-up put in its single match.
int SLoopRepository::libraryRowForChecksum(qint64 checksum)
{
    QList<stChecksumMatch> found;
    if (!libraryRowsForChecksums({checksum}, found) || found.isEmpty())
        return -1;
    return found.first().id;
}

// One match per checksum, in order, each for the lowest-id library row with that checksum. On
// failure it returns false with `found` partly filled.
bool SLoopRepository::libraryRowsForChecksums(const QList<qint64>& checksums, QList<stChecksumMatch>& found)
{
    found.clear();
    found.reserve(checksums.size());
    const QSqlDatabase db = SDatabaseManager::database();
    const ReadSnapshot snapshot(db);
    RawStatement query(db);
    if (!query.isUsable() || !query.prepare(QStringLiteral("SELECT id, Name FROM loops WHERE filechecksum=? AND ")
                                            + kindCondition(E_KIND_LIBRARY) + QStringLiteral(" ORDER BY id LIMIT 1")))
        return false;
    for (qint64 checksum : checksums) {
        // Bound through SQLite directly, so the parameter index is 1-based here, unlike
        // RawStatement::bind.
        if (sqlite3_bind_int64(query.statement(), 1, checksum) != SQLITE_OK)
            return false;
        stChecksumMatch match;
        if (query.next()) {
            match.id = int(query.integer(0));
            match.name = query.text(1);
        }
        query.reset();
        if (query.failed())
            return false;
        found << match;
    }
    return true;
}

// True when at least one library row has a checksum. A failed query also gives false.
bool SLoopRepository::anyChecksums()
{
    // Through the index of the checksums there are: SQLite would rather walk
    // every library loop by its (inlibrary, Name) index, which in a library
    // without checksums (one from before they were kept) reads every row.
    RawStatement query(SDatabaseManager::database());
    // The unary plus on the library condition keeps SQLite from using an index for that term, so
    // the filechecksum test chooses the index.
    return query.isUsable() &&
           query.prepare(QStringLiteral("SELECT 1 FROM loops WHERE filechecksum IS NOT NULL AND +(") +
                         kindCondition(E_KIND_LIBRARY) + QStringLiteral(") LIMIT 1")) &&
           query.next();
}

// Rows on the file that belong to no device: library rows and LoopList rows, in id order. A failed
// query gives an empty list with *ok false.
QList<QSqlRecord> SLoopRepository::rowsOnFile(const QString& filePath, bool* ok)
{
    QList<QSqlRecord> found;
    QSqlQuery query(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE filepath=? AND deviceid IS NULL ORDER BY id"));
    query.bindValue(0, filePath);
    const bool done = run(query);
    while (done && query.next())
        found << query.record();
    if (ok)
        *ok = done;
    return found;
}

// Sets the ids on the library row `libraryId`. It also sets them on the LoopList copies of its
// file whose patch id is empty or equal to the library row's current one, so those copies follow
// the library row.
bool SLoopRepository::linkIdentifiers(int libraryId, const QString& patchId, const QString& originId,
                                      const QString& phraseId)
{
    if (patchId.isEmpty() || originId.isEmpty())
        return false;
    // The row must exist and be a library row. Otherwise nothing is written and the result is
    // false.
    const QList<QSqlRecord> library = rows({libraryId});
    if (library.isEmpty() || !SLoopRecord::isTrueText(library.first().value(QStringLiteral("inlibrary"))))
        return false;
    const QString file = library.first().value(QStringLiteral("filepath")).toString();
    const QString oldPatch = library.first().value(QStringLiteral("guidpatch")).toString();
    QSqlDatabase db = SDatabaseManager::database();
    SDbTransaction savepoint(db);
    if (!savepoint.isActive())
        return false;
    QSqlQuery query(db);
    const QString statement = QStringLiteral(
        "UPDATE loops SET guidpatch=?, guidoriginal=?, guidphrase=? WHERE id=? OR (deviceid IS NULL AND "
        "inlibrary='false' AND filepath=? AND (guidpatch IS NULL OR guidpatch='' OR guidpatch=?))");
    SLOG_DEBUG("query: %s", qUtf8Printable(statement));
    if (!query.prepare(statement)) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
        return false;
    }
    query.bindValue(0, patchId);
    query.bindValue(1, originId);
    // The phrase id falls back to the patch id when it is not given.
    query.bindValue(2, phraseId.isEmpty() ? patchId : phraseId);
    query.bindValue(3, libraryId);
    query.bindValue(4, file);
    // Without an old patch id it binds NULL. guidpatch=NULL never holds, so only copies without a
    // patch id are linked.
    query.bindValue(5, oldPatch.isEmpty() ? QVariant() : QVariant(oldPatch));
    return run(query) && savepoint.commit();
}

// The lowest-id library row with that patch id. An empty patch id, a failed query or no match all
// give an empty record.
QSqlRecord SLoopRepository::libraryRowByPatch(const QString& patchId)
{
    if (patchId.isEmpty())
        return {};
    QSqlQuery query(SDatabaseManager::database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM loops WHERE guidpatch=? AND inlibrary='true' ORDER BY id LIMIT 1"));
    query.bindValue(0, patchId);
    if (!run(query))
        return {};
    return query.next() ? query.record() : QSqlRecord();
}
