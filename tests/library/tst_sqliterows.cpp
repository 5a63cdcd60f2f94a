/*
 * Checks SSqliteRows, which reads query answers through the SQLite C API, against QSqlQuery on the
 * same connection held by SDatabaseManager. Before each test, init rebuilds a `cells` table with
 * an integer key `n` and an untyped `v`, and fillNumbers fills it. The tests cover how values come
 * back, paging through start, fetch and atEnd, lookup with rowOf, error reporting, and what
 * happens after closeDatabase. A last test compares SAnalysisRepository::find on the library
 * connection with a second Qt connection. Two tests close the shared connection, so init reopens
 * it when needed.
 */
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/ssqliterows.h"
#include "library/ssqlitestatement.h"
#include "testenv.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>

// Lets SAnalysisRow be a column type in a QTest data table, so QFETCH can read it.
Q_DECLARE_METATYPE(SAnalysisRow)

// Rows read through the C API: every value as a QSqlQuery shows it (type, null,
// content), pages that add up to the whole answer in order, rows found by key as
// the pages come, failures reported, and an unfinished read or a kept statement
// that never keeps the library file open or locked once the connection closes.
class TestSqliteRows : public QObject
{
    Q_OBJECT
private:
    // Owns the shared connection that the tests close and reopen.
    SDatabaseManager m_db;
    static void fillNumbers(int count);

private Q_SLOTS:
    void initTestCase();
    void init();
    void valuesAsQueryShowsThem_data();
    void valuesAsQueryShowsThem();
    void pagesAddUpInOrder_data();
    void pagesAddUpInOrder();
    void rowsFoundByKey_data();
    void rowsFoundByKey();
    void failureIsReported();
    void closingReleasesUnfinishedRead();
    void keptAnalysisReadAsQueryReadsIt_data();
    void keptAnalysisReadAsQueryReadsIt();
};

void TestSqliteRows::initTestCase()
{
    // Checked before the first open, because the tests drop tables and write to the database the
    // manager opens.
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
}

void TestSqliteRows::init()
{
    // Two tests close the connection; reopening here keeps the tests after them working.
    if (!SDatabaseManager::database().isOpen())
        QVERIFY(m_db.openDatabase());
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TABLE IF EXISTS cells")));
    // `v` has no declared type, so each inserted literal keeps its own storage class rather than
    // being converted.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("CREATE TABLE cells (n INTEGER PRIMARY KEY, v)")));
}

// Inserts rows n = 1..count with v = 'row n' in one statement built from a recursive CTE; for
// example, count 3 gives (1,'row 1'), (2,'row 2'), (3,'row 3').
void TestSqliteRows::fillNumbers(int count)
{
    // The CTE's seed is SELECT 1, so without this return a count of zero would still insert row 1.
    if (count <= 0)
        return;
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO cells (n, v) WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                       "WHERE i < %1) SELECT i, 'row ' || i FROM k")
            .arg(count)));
}

// Each literal is spliced into SQL as it stands, to cover every storage class plus null and empty
// values.
void TestSqliteRows::valuesAsQueryShowsThem_data()
{
    QTest::addColumn<QString>("literal");
    QTest::newRow("integer") << QStringLiteral("42");
    // This is 2^53+1, which a double cannot hold exactly, so the value must arrive as a 64-bit
    // integer.
    QTest::newRow("large integer") << QStringLiteral("9007199254740993");
    QTest::newRow("negative") << QStringLiteral("-7");
    QTest::newRow("float") << QStringLiteral("3.25");
    QTest::newRow("text") << QStringLiteral("'Dark Groove 17'");
    QTest::newRow("text beyond ASCII") << QStringLiteral("'Señor Büro – 音'");
    QTest::newRow("empty text") << QStringLiteral("''");
    // Stays text and must not turn into a boolean.
    QTest::newRow("boolean text") << QStringLiteral("'true'");
    QTest::newRow("null") << QStringLiteral("NULL");
    QTest::newRow("blob") << QStringLiteral("x'00ff10'");
    QTest::newRow("empty blob") << QStringLiteral("x''");
}

void TestSqliteRows::valuesAsQueryShowsThem()
{
    QFETCH(QString, literal);
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO cells (n, v) VALUES (1, %1)").arg(literal)));
    const QString statement = QStringLiteral("SELECT n, v FROM cells");
    QSqlQuery query(SDatabaseManager::database());
    // QSqlQuery reads the same row to give the reference value and type.
    QVERIFY(query.exec(statement) && query.next());

    SSqliteRows rows;
    // With a first page of 10, the single row is read and the end is reached at once, so atEnd
    // already holds.
    QVERIFY(rows.start(SDatabaseManager::database(), statement, 10));
    QCOMPARE(rows.rows(), 1);
    QCOMPARE(rows.columns(), 2);
    QVERIFY(rows.atEnd());
    for (int column = 0; column < 2; ++column) {
        const QVariant expected = query.value(column);
        const QVariant actual = rows.value(0, column);
        // The type must match as well, not only the value after conversion.
        QCOMPARE(actual.metaType(), expected.metaType());
        QCOMPARE(actual.isNull(), expected.isNull());
        QCOMPARE(actual, expected);
        QCOMPARE(rows.isNull(0, column), expected.isNull());
        QCOMPARE(actual.toString(), expected.toString());
    }
    // Beyond the rows: nothing.
    QVERIFY(!rows.value(1, 0).isValid());
    // An out-of-range row, column or negative index gives an invalid QVariant rather than failing.
    QVERIFY(!rows.value(0, 2).isValid());
    QVERIFY(!rows.value(-1, 0).isValid());
}

void TestSqliteRows::pagesAddUpInOrder_data()
{
    // The row count to insert, the size of the first page read by start, and the size of each
    // later fetch.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("page");
    QTest::newRow("none") << 0 << 256 << 255;
    QTest::newRow("fewer than a page") << 7 << 256 << 255;
    // Start may read every row yet not know it is at the end; the loop below covers both cases.
    QTest::newRow("exactly the first page") << 256 << 256 << 255;
    QTest::newRow("several pages") << 1000 << 256 << 255;
    // Pages of one row each exercise every step between rows.
    QTest::newRow("row by row") << 5 << 1 << 1;
}

void TestSqliteRows::pagesAddUpInOrder()
{
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, page);
    fillNumbers(count);
    SSqliteRows rows;
    QVERIFY(rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n, v FROM cells ORDER BY n DESC"), first));
    // The first page holds min(count, first) rows; for example, 1000 rows with a first page of 256
    // give 256.
    QCOMPARE(rows.rows(), qMin(count, first));
    // The guard bounds the loop so that a read that never ends fails instead of hanging. count+2
    // covers one fetch per row plus a final empty fetch.
    int guard = count + 2;
    while (!rows.atEnd() && guard-- > 0) {
        const int before = rows.rows();
        const int read = rows.fetch(page);
        // fetch returns how many rows it added, and never more than asked.
        QCOMPARE(rows.rows(), before + read);
        QVERIFY(read <= page);
    }
    QVERIFY(rows.atEnd());
    QVERIFY(!rows.error().isValid());
    QCOMPARE(rows.rows(), count);
    for (int row = 0; row < count; ++row) {
        // With descending order, row r holds n = count − r; for example, with count 7, row 2 holds
        // 5.
        QCOMPARE(rows.value(row, 0).toInt(), count - row);
        QCOMPARE(rows.text(row, 1), QByteArray("row " + QByteArray::number(count - row)));
    }
    // Read again from the start.
    QVERIFY(rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n FROM cells WHERE n <= 3"), first));
    QCOMPARE(rows.columns(), 1);
    QCOMPARE(rows.rows(), qMin(qMin(count, 3), first));
}

void TestSqliteRows::rowsFoundByKey_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("page");
    QTest::newRow("none") << 0 << 256 << 255;
    QTest::newRow("one page") << 7 << 256 << 255;
    QTest::newRow("several pages") << 1000 << 256 << 255;
    QTest::newRow("row by row") << 5 << 1 << 1;
}

// rowOf(column, key) gives the row holding that integer key, or −1 if no row read so far holds it.
void TestSqliteRows::rowsFoundByKey()
{
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, page);
    fillNumbers(count);
    SSqliteRows rows;
    // Keys in the second column, NULL on every fifth row; the first column a text.
    QVERIFY(rows.start(SDatabaseManager::database(),
                       QStringLiteral("SELECT v, CASE WHEN n % 5 = 0 THEN NULL ELSE n END FROM cells ORDER BY n DESC"),
                       first));
    // Asked before the pages come, and again after each.
    QCOMPARE(rows.rowOf(1, count), count > 0 && count % 5 != 0 ? 0 : -1);
    int guard = count + 2;
    while (!rows.atEnd() && guard-- > 0) {
        // The last row read holds key count − last, and the next key down is still unread. For
        // example, with 1000 rows after the first 256, row 255 holds 745 and 744 gives −1.
        const int last = rows.rows() - 1;
        QCOMPARE(rows.rowOf(1, count - last), (count - last) % 5 != 0 ? last : -1);
        QCOMPARE(rows.rowOf(1, count - last - 1), -1); // not read yet
        rows.fetch(page);
    }
    QCOMPARE(rows.rows(), count);
    for (int row = 0; row < count; ++row) {
        const int key = count - row;
        QCOMPARE(rows.rowOf(1, key), key % 5 != 0 ? row : -1);
    }
    // Key 0 and key count+1 were never stored.
    QCOMPARE(rows.rowOf(1, 0), -1);
    QCOMPARE(rows.rowOf(1, count + 1), -1);
    QCOMPARE(rows.rowOf(0, 1), -1);  // a text column holds no keys
    QCOMPARE(rows.rowOf(7, 1), -1);  // no such column
    // Read again: only the new answer's keys.
    QVERIFY(rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n + 5000 FROM cells ORDER BY n"), first));
    QCOMPARE(rows.rowOf(0, 1), -1);
    QCOMPARE(rows.rowOf(0, 5001), count > 0 ? 0 : -1);
}

void TestSqliteRows::failureIsReported()
{
    SSqliteRows rows;
    // The missing table makes start fail, and the driver's text names that table.
    QVERIFY(!rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n FROM nowhere"), 10));
    QVERIFY(rows.error().isValid());
    QVERIFY(rows.error().databaseText().contains(QLatin1String("nowhere")));
    QCOMPARE(rows.rows(), 0);
    // A failed start leaves no rows and counts as finished.
    QVERIFY(rows.atEnd());
    // A good statement after a bad one starts clean.
    fillNumbers(3);
    // Reusing the same object after a failure clears the earlier error.
    QVERIFY(rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n FROM cells"), 10));
    QVERIFY(!rows.error().isValid());
    QCOMPARE(rows.rows(), 3);
}

void TestSqliteRows::closingReleasesUnfinishedRead()
{
    fillNumbers(50);
    SSqliteRows rows;
    // 50 rows with a first page of 5 leaves the statement unfinished.
    QVERIFY(rows.start(SDatabaseManager::database(), QStringLiteral("SELECT n, v FROM cells ORDER BY n"), 5));
    QVERIFY(!rows.atEnd());
    // Closes the connection while the read is still open.
    m_db.closeDatabase();
    // The rows read stay; the rest are not read from a closed connection.
    QVERIFY(rows.atEnd());
    QCOMPARE(rows.rows(), 5);
    QCOMPARE(rows.value(4, 0).toInt(), 5);
    // After the close, fetch reads nothing more.
    QCOMPARE(rows.fetch(10), 0);

    // No statement keeps a read lock on the file: another connection writes at once.
    {
        // A separate named connection to the same file.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(SDatabaseManager::databasePath());
        // A busy timeout of 0 makes a lock held elsewhere fail at once instead of waiting, so the
        // insert passes only if no lock remains.
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(other.open());
        QSqlQuery write(other);
        QVERIFY2(write.exec(QStringLiteral("INSERT INTO cells (n, v) VALUES (1000, 'late')")),
                 qPrintable(write.lastError().text()));
        // The handle goes out of scope at the end of the block, before removeDatabase, so no
        // connection is still in use when it is removed.
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

void TestSqliteRows::keptAnalysisReadAsQueryReadsIt_data()
{
    QTest::addColumn<SAnalysisRow>("stored");
    SAnalysisRow full;
    full.loopId = 7;
    full.fileSize = 123456789012;
    full.fileModifiedMs = 1700000000123;
    full.tempo = 121.5;
    full.tempoConfidence = 0.75;
    full.loudnessLufs = -14.25;
    full.loudnessRangeLu = 5.5;
    full.samplePeakDb = -1.5;
    full.truePeakDb = -0.75;
    // The explicit length keeps the bytes after the leading zero byte.
    full.fingerprint = QByteArray("\x00\x01print\xff", 9);
    full.tempoWritten = 1215;
    full.seconds = 8.25;
    QTest::newRow("every figure") << full;
    SAnalysisRow silent;
    silent.loopId = 8;
    silent.fileSize = 10;
    silent.fileModifiedMs = 20;
    // An empty but non-null print, which both readers give back as null.
    silent.fingerprint = QByteArray("", 0);
    QTest::newRow("no figures, an empty print") << silent;
    SAnalysisRow unreadable;
    unreadable.loopId = 9;
    unreadable.fileSize = 0;
    unreadable.fileModifiedMs = 1;
    // Only the status is set; every other figure keeps its default.
    unreadable.status = SAnalysisRow::E_UNREADABLE;
    QTest::newRow("unreadable") << unreadable;
}

void TestSqliteRows::keptAnalysisReadAsQueryReadsIt()
{
    QFETCH(SAnalysisRow, stored);
    // Creates the table on a fresh database before the delete, which leaves only the stored row.
    QVERIFY(SAnalysisRepository::ensureTable(SDatabaseManager::database()));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis")));
    QVERIFY(SAnalysisRepository::store(stored, SDatabaseManager::database()));
    // The window's connection keeps its statement; another connection reads through Qt.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    other.setDatabaseName(SDatabaseManager::databasePath());
    // Closes the connection and drops the handle before removeDatabase, even when a QVERIFY
    // returns early.
    const auto closeOther = qScopeGuard([&other] {
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    });
    QVERIFY(other.open());
    // An empty print is read back as none, by either reader.
    const auto same = [](const SAnalysisRow& a, const SAnalysisRow& b, bool nullPrint = true) {
        // NaN on both sides counts as equal, which plain == would reject.
        const auto eq = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
        return a.loopId == b.loopId && a.fileSize == b.fileSize && a.fileModifiedMs == b.fileModifiedMs &&
               a.status == b.status && eq(a.tempo, b.tempo) && eq(a.tempoConfidence, b.tempoConfidence) &&
               eq(a.loudnessLufs, b.loudnessLufs) && eq(a.loudnessRangeLu, b.loudnessRangeLu) &&
               eq(a.samplePeakDb, b.samplePeakDb) && eq(a.truePeakDb, b.truePeakDb) &&
               a.fingerprint == b.fingerprint && (!nullPrint || a.fingerprint.isNull() == b.fingerprint.isNull()) &&
               a.tempoWritten == b.tempoWritten && eq(a.seconds, b.seconds);
    };
    // Twice on each connection (the kept statement runs again), around a
    // close of the library, which lets go of it.
    for (int open = 0; open < 2; ++open) {
        // The second pass runs the statement the library connection kept.
        for (int again = 0; again < 2; ++again) {
            SAnalysisRow kept, queried;
            QVERIFY(SAnalysisRepository::find(stored.loopId, kept, SDatabaseManager::database()));
            QVERIFY(SAnalysisRepository::find(stored.loopId, queried, other));
            QVERIFY(same(kept, queried));
            QVERIFY(same(kept, stored, false));
            // An id that is not stored makes find return false.
            QVERIFY(!SAnalysisRepository::find(stored.loopId + 100, kept, SDatabaseManager::database()));
        }
        // A statement prepared on the library connection, whose handle the close must clear.
        SSqliteStatement held;
        QVERIFY(held.prepare(SDatabaseManager::database(), QStringLiteral("SELECT n FROM cells")));
        m_db.closeDatabase();
        QVERIFY(!held.handle());
        // Reopens the connection for the next pass and for the tests that follow.
        QVERIFY(m_db.openDatabase());
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestSqliteRows)
#include "tst_sqliterows.moc"
