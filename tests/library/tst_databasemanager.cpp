/*
 * Checks SDatabaseManager against a real SQLite library file through Qt Test. initTestCase opens
 * the connection once and creates both tables, and init empties them before every test function
 * and data row. Tests either call the manager's row methods or run raw SQL through execute, then
 * read the tables back with selectOne, so each check is on what actually landed in the file.
 * Data-driven slots pair a _data method that adds named rows with a body that QFETCHes them, and
 * the body runs once per row. The index test closes and removes the shared connection, then
 * reopens the file the way a new start would.
 */
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "testenv.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QSqlField>
#include <QtTest>

class TestDatabaseManager : public QObject
{
    Q_OBJECT
private:
    // The one manager every test uses; its openDatabase call in initTestCase sets up the
    // connection that the static helpers reach through SDatabaseManager::database().
    SDatabaseManager m_db;
    static QString loopsValues(const QString& name, const QString& artist);
    static QString selectOne(const QString& sql);

private Q_SLOTS:
    void initTestCase();
    void init();
    void quotedTextsRoundTrip_data();
    void quotedTextsRoundTrip();
    void loopListIds();
    void failedInsertReturnsNoId();
    void invalidSelectorTouchesNothing();
    void updateRowPairsOnly();
    void deleteRecordWithNull();
    void fillRecordByType();
    void transactionRollsBack();
    void bpMinuteEncoding_data();
    void bpMinuteEncoding();
    void sparseColumnsIndexedWhereFilled_data();
    void sparseColumnsIndexedWhereFilled();
};

void TestDatabaseManager::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
    // The test expects the file to exist once openDatabase has succeeded.
    QVERIFY(QFile::exists(SDatabaseManager::databasePath()));
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPLISTS));
    // A second creation fails because the table exists; nothing else changes.
    QVERIFY(!m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
}

void TestDatabaseManager::init()
{
    // Runs before each test function and each data row, so checks such as count(*) = 1 hold per
    // case.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists")));
}

// Builds the values for a loops insert as SQL literals: texts go through quote, flags are the
// quoted 'true', and the rest are NULL, padded with NULL to 29 entries. The list is joined on the
// 0x1F control character so callers can split it back without cutting texts that hold commas or
// semicolons.
QString TestDatabaseManager::loopsValues(const QString& name, const QString& artist)
{
    // One value per column after id, in table order.
    QStringList v;
    v << QStringLiteral("NULL") << QStringLiteral("'true'") << QStringLiteral("NULL") << QStringLiteral("NULL")
      << QStringLiteral("NULL") << QStringLiteral("'true'") << QStringLiteral("NULL")
      << SDatabaseManager::quote(name) << QStringLiteral("'00:04.000'") << QStringLiteral("3")
      << QStringLiteral("NULL") << SDatabaseManager::quote(artist);
    while (v.size() < 29)
        v << QStringLiteral("NULL");
    return v.join(QLatin1Char('\x1f'));
}

QString TestDatabaseManager::selectOne(const QString& sql)
{
    QSqlQuery q(SDatabaseManager::database());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).toString();
}

void TestDatabaseManager::quotedTextsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << QStringLiteral("Don't Stop");
    // If the apostrophe were not doubled, this text would end the literal early; the row counts at
    // the end of the test catch a dropped or altered table.
    QTest::newRow("injection") << QStringLiteral("a'; DROP TABLE loops; --");
    QTest::newRow("percent and double quotes") << QStringLiteral("50% \"live\"");
    // The two apostrophes must come back as two characters, not as an empty string.
    QTest::newRow("only quotes") << QStringLiteral("''");
    QTest::newRow("unicode") << QStringLiteral("Grüße – ループ");
}

void TestDatabaseManager::quotedTextsRoundTrip()
{
    QFETCH(QString, text);
    // loops: insert, select, update, select
    int id = 0;
    // insertRow takes the values as a list of SQL literals and writes the new row's id into id.
    // The same text is used for Name and Artist so both columns are checked.
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPS, loopsValues(text, text).split(QLatin1Char('\x1f')), id));
    QVERIFY(id > 0);
    QCOMPARE(selectOne(QStringLiteral("SELECT Name FROM loops WHERE id=%1").arg(id)), text);
    QCOMPARE(selectOne(QStringLiteral("SELECT Artist FROM loops WHERE id=%1").arg(id)), text);
    // Looking the row up by the quoted text shows that the stored value compares equal inside SQL,
    // not only when read back through Qt.
    QCOMPARE(selectOne(QStringLiteral("SELECT id FROM loops WHERE Name=%1").arg(SDatabaseManager::quote(text))),
             QString::number(id));
    const QString renamed = text + QStringLiteral(" (2)");
    // updateRow takes parallel lists of column names and literal values, so the caller quotes the
    // new text here.
    QVERIFY(m_db.updateRow(SDatabaseManager::E_TABLE_LOOPS, id, {QStringLiteral("Name")},
                           {SDatabaseManager::quote(renamed)}));
    QCOMPARE(selectOne(QStringLiteral("SELECT Name FROM loops WHERE id=%1").arg(id)), renamed);

    // looplists: the name goes through the quoting function
    int listId = 0;
    // Values are colour, then name, with the name given as plain unquoted text; the read-back must
    // equal it exactly.
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("2"), text}, listId));
    QVERIFY(listId > 0);
    QCOMPARE(selectOne(QStringLiteral("SELECT name FROM looplists WHERE id=%1").arg(listId)), text);
    QVERIFY(m_db.updateRow(SDatabaseManager::E_TABLE_LOOPLISTS, listId, {QStringLiteral("name")},
                           {SDatabaseManager::quote(renamed)}));
    QCOMPARE(selectOne(QStringLiteral("SELECT name FROM looplists WHERE id=%1").arg(listId)), renamed);

    // Nothing else changed: both tables still there with exactly one row each.
    QCOMPARE(selectOne(QStringLiteral("SELECT count(*) FROM loops")), QStringLiteral("1"));
    QCOMPARE(selectOne(QStringLiteral("SELECT count(*) FROM looplists")), QStringLiteral("1"));
    QSqlQuery all;
    // readAll hands back a query over the whole table; index 2 is read as the name, after id and
    // colour.
    QVERIFY(m_db.readAll(SDatabaseManager::E_TABLE_LOOPLISTS, all));
    QVERIFY(all.next());
    QCOMPARE(all.value(2).toString(), renamed);
}

void TestDatabaseManager::loopListIds()
{
    // id is both input and output: a positive value on entry becomes the new row's id, and zero
    // asks for the next one, here 8 after 7.
    int id = 7;
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("Seven")}, id));
    QCOMPARE(id, 7);
    id = 0;
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("Next")}, id));
    QCOMPARE(id, 8);
    // A colour that is not a number never reaches the statement.
    id = 0;
    QVERIFY(!m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1) --"), QStringLiteral("x")}, id));
}

void TestDatabaseManager::failedInsertReturnsNoId()
{
    int id = 0;
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("A")}, id));
    QVERIFY(id > 0);
    // Same id again violates the primary key: false, and no stale id handed back.
    int again = id;
    QVERIFY(!m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("B")}, again));
    // A failed insert must not leave the requested id behind: again started as an existing id and
    // must end at zero or below.
    QVERIFY(again <= 0);
    int loopId = 0;
    // A loops insert given only two values, one of them 'maybe', must fail and leave loopId not
    // positive.
    QVERIFY(!m_db.insertRow(SDatabaseManager::E_TABLE_LOOPS, {QStringLiteral("NULL"), QStringLiteral("'maybe'")},
                            loopId));
    QVERIFY(loopId <= 0);
}

void TestDatabaseManager::invalidSelectorTouchesNothing()
{
    int id = 0;
    // Selector values outside the known tables (3, -1 and 9), and E_TABLE_QUERY for readAll, must
    // all return false. The final count shows that the rejected insert wrote nothing.
    QVERIFY(!m_db.insertRow(3, {QStringLiteral("1"), QStringLiteral("x")}, id));
    QVERIFY(!m_db.deleteRow(-1, 1));
    QVERIFY(!m_db.updateRow(9, 1, {QStringLiteral("name")}, {QStringLiteral("'x'")}));
    QSqlQuery q;
    QVERIFY(!m_db.readAll(SDatabaseManager::E_TABLE_QUERY, q));
    QCOMPARE(selectOne(QStringLiteral("SELECT count(*) FROM looplists")), QStringLiteral("0"));
}

void TestDatabaseManager::updateRowPairsOnly()
{
    int id = 0;
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("A")}, id));
    // There are two column names but only one value, so only the first pair is applied: color
    // becomes 5, name stays A, and the query gives "5/A".
    QVERIFY(m_db.updateRow(SDatabaseManager::E_TABLE_LOOPLISTS, id, {QStringLiteral("color"), QStringLiteral("name")},
                           {QStringLiteral("5")}));
    QCOMPARE(selectOne(QStringLiteral("SELECT color || '/' || name FROM looplists")), QStringLiteral("5/A"));
}

void TestDatabaseManager::deleteRecordWithNull()
{
    int a = 0, b = 0;
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPS, loopsValues(QStringLiteral("x"), QString()).split(QLatin1Char('\x1f')), a));
    QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPS, loopsValues(QStringLiteral("x"), QStringLiteral("y")).split(QLatin1Char('\x1f')), b));
    // Row a's Artist is set to NULL in SQL so that the key's NULL field has a real NULL to match;
    // row b differs only by Artist 'y'.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Artist=NULL WHERE id=%1").arg(a)));
    QSqlRecord record;
    QVERIFY(m_db.tableRecord(QStringLiteral("loops"), record));
    QSqlRecord key;
    key.append(record.field(QStringLiteral("Name")));
    key.append(record.field(QStringLiteral("Artist")));
    key.setValue(0, QStringLiteral("x"));
    key.setNull(1);
    // In SQL "Artist = NULL" never matches, so this passes only if a NULL key field matches a NULL
    // column, leaving row b alone.
    QVERIFY(m_db.deleteRecord(key, QStringLiteral("loops")));
    QCOMPARE(selectOne(QStringLiteral("SELECT id FROM loops")), QString::number(b));
}

void TestDatabaseManager::fillRecordByType()
{
    QSqlRecord record;
    QVERIFY(m_db.tableRecord(QStringLiteral("loops"), record));
    // One name with no values: lists of unequal length make fillRecord return false.
    QVERIFY(!SDatabaseManager::fillRecord({QStringLiteral("Name")}, {}, record));
    // The values arrive as text and are read back in the field's type: Rating "4" comes back as
    // int 4.
    QVERIFY(SDatabaseManager::fillRecord({QStringLiteral("Name"), QStringLiteral("Rating"), QStringLiteral("bpMinute")},
                                         {QStringLiteral("It's"), QStringLiteral("4"), QStringLiteral("120")}, record));
    QCOMPARE(record.value(QStringLiteral("Name")).toString(), QStringLiteral("It's"));
    QCOMPARE(record.value(QStringLiteral("Rating")).toInt(), 4);
    // The driver's generated statement quotes the text itself.
    record.remove(record.indexOf(QStringLiteral("id")));
    QSqlRecord only;
    only.append(record.field(QStringLiteral("Name")));
    // WhereStatement with prepared set to false has the driver put the values inline, so the
    // apostrophe must appear doubled, as 'It''s'.
    const QString sql = SDatabaseManager::database().driver()->sqlStatement(QSqlDriver::WhereStatement,
                                                                             QStringLiteral("loops"), only, false);
    QVERIFY2(sql.contains(QStringLiteral("'It''s'")), qPrintable(sql));
}

void TestDatabaseManager::transactionRollsBack()
{
    {
        // isActive confirms that the transaction started before the insert runs inside it.
        SDbTransaction transaction(&m_db);
        QVERIFY(transaction.isActive());
        int id = 0;
        QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("A")}, id));
        // no commit: the destructor rolls back
    }
    // The rolled-back insert leaves looplists empty; the committed insert in the next block leaves
    // exactly one row.
    QCOMPARE(selectOne(QStringLiteral("SELECT count(*) FROM looplists")), QStringLiteral("0"));
    {
        SDbTransaction transaction(&m_db);
        int id = 0;
        QVERIFY(m_db.insertRow(SDatabaseManager::E_TABLE_LOOPLISTS, {QStringLiteral("1"), QStringLiteral("A")}, id));
        QVERIFY(transaction.commit());
    }
    QCOMPARE(selectOne(QStringLiteral("SELECT count(*) FROM looplists")), QStringLiteral("1"));
}

void TestDatabaseManager::bpMinuteEncoding_data()
{
    QTest::addColumn<float>("tempo");
    QTest::newRow("slow") << 40.0f;
    QTest::newRow("fractional") << 120.5f;
    QTest::newRow("fast") << 250.0f;
    QTest::newRow("smallest") << 0.5f;
}

void TestDatabaseManager::bpMinuteEncoding()
{
    QFETCH(float, tempo);
    // Each tempo must survive bpMinuteFromTempo followed by tempoFromBpMinute, including the
    // fractions in 120.5 and 0.5.
    const qint64 stored = SDatabaseManager::bpMinuteFromTempo(tempo);
    // Encoded values lie above 240, even for 0.5, so a stored number up to 240 is read as a plain
    // tempo: 120 stays 120 and 240 stays 240.
    QVERIFY(stored > 240);
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(stored), tempo);
    // Plain library tempos stay as they are.
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(120), 120.0f);
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(240), 240.0f);
}

// Columns a library loop leaves empty are indexed only where they hold a value,
// in a new library and in one made before (its whole-column index is made again),
// and every lookup by value still goes through the index.
void TestDatabaseManager::sparseColumnsIndexedWhereFilled_data()
{
    // index is the index name in sqlite_master, columns the column list for the older whole-column
    // index, and lookup a query that must use the index.
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("lookup");

    QTest::newRow("LoopList slots") << "loops_looplist_slot" << "looplistid, \"Loop #\""
                                    << "SELECT * FROM loops WHERE looplistid=3 ORDER BY \"Loop #\"";
    QTest::newRow("pedal slots") << "loops_device_slot" << "deviceid, storagepath, \"Loop #\""
                                 << "SELECT * FROM loops WHERE deviceid='/dev/x' AND storagepath='internal' "
                                    "ORDER BY \"Loop #\"";
    QTest::newRow("version") << "loops_guidpatch" << "guidpatch"
                             << "SELECT * FROM loops WHERE guidpatch='p' AND inlibrary='true' ORDER BY id LIMIT 1";
    QTest::newRow("origin") << "loops_guidoriginal" << "guidoriginal"
                            << "SELECT min(id) FROM loops WHERE guidoriginal='o' AND inlibrary='true'";
    QTest::newRow("checksum") << "loops_filechecksum" << "filechecksum"
                              << "SELECT id FROM loops WHERE filechecksum=7 AND inlibrary='true'";
}

void TestDatabaseManager::sparseColumnsIndexedWhereFilled()
{
    QFETCH(QString, index);
    QFETCH(QString, columns);
    QFETCH(QString, lookup);
    // The partial condition is on the first listed column. Section 0 of "looplistid, \"Loop #\""
    // is "looplistid"; "guidpatch" has no comma and is returned whole.
    const QString column = columns.section(QLatin1Char(','), 0, 0);
    const QString sql = QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND name='%1'").arg(index);
    const QString partial = QStringLiteral(" WHERE %1 IS NOT NULL").arg(column);
    // sqlite_master keeps the CREATE INDEX text, so for the first row it must end with " WHERE
    // looplistid IS NOT NULL".
    QVERIFY2(selectOne(sql).endsWith(partial), qPrintable(selectOne(sql)));

    // A library from before: the index over the whole column, rows already there.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP INDEX %1").arg(index)));
    // The rows added next give every lookup a match (looplistid 3, deviceid '/dev/x', guidpatch
    // 'p', guidoriginal 'o', filechecksum 7), plus an 'Imported' row that leaves those columns
    // NULL.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("CREATE INDEX %1 ON loops (%2)").arg(index, columns)));
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name) VALUES ('true', 'true', 'Imported')")));
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO loops (isvalid, inlibrary, looplistid, \"Loop #\") VALUES ('true', 'false', 3, 1)")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, deviceid, storagepath, "
                                                     "\"Loop #\") VALUES ('true', 'false', '/dev/x', 'internal', 1)")));
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, guidpatch, guidoriginal, filechecksum) VALUES "
                       "('true', 'true', 'Synchronised', 'p', 'o', 7)")));
    // Closing and removing the named connection lets openDatabase set up a new connection under
    // the same name, as at the next start.
    SDatabaseManager::database().close();
    QSqlDatabase::removeDatabase(SDatabaseManager::connectionName);
    QVERIFY(m_db.openDatabase());
    QVERIFY2(selectOne(sql).endsWith(partial), qPrintable(selectOne(sql)));
    // integrity_check returns the single row "ok" when the file, with its remade index, is
    // consistent.
    QCOMPARE(selectOne(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // Opened once more, the index is left as it is.
    const QString made = selectOne(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='%1'").arg(index));
    SDatabaseManager::database().close();
    QSqlDatabase::removeDatabase(SDatabaseManager::connectionName);
    QVERIFY(m_db.openDatabase());
    QCOMPARE(selectOne(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='%1'").arg(index)), made);

    QSqlQuery query(SDatabaseManager::database());
    // EXPLAIN QUERY PLAN puts its plan text in column 3. A search through the index reads "...
    // USING INDEX name ..." or "USING COVERING INDEX name", and "INDEX " plus the name matches
    // both.
    QVERIFY(query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + lookup));
    QStringList plan;
    while (query.next())
        plan << query.value(3).toString();
    QVERIFY2(plan.join(QLatin1Char(';')).contains(QStringLiteral("INDEX ") + index), qPrintable(plan.join(QLatin1Char(';'))));
    QVERIFY(query.exec(lookup));
    QVERIFY(query.next());
    // The lookup is also run for real; min(id) would be NULL if no row matched.
    QVERIFY(!query.value(0).isNull());
}

QTEST_GUILESS_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
