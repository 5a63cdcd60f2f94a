/*
 * Tests the library's loop rows against a real SQLite file. SLoopRepository handles inserts,
 * reads, updates and deletes by id; SLoopEdit wraps insertion, deletion and slot emptying as
 * redo/undo; SLibraryEraser deletes rows together with their audio files. initTestCase opens the
 * connection and creates the loops table once, and init empties loops before every test function
 * and data row, so ids and counts are local to each case. Rows are built from SLoopRecord::blank
 * through libraryRecord and written with SLoopRepository::insert, which writes each new id back
 * into its record.
 */
#include "library/sdatabasemanager.h"
#include "library/slibraryeraser.h"
#include "library/sloopedit.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlField>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>


// Library rows by id: imports taken back and done again, deletes that touch
// exactly the rows asked for (also identical ones, and rows with NULL or float
// columns), LoopList slots emptied and filled again, deleting with the files, and
// the search index kept in step with the rows.
class TestLoopRows : public QObject
{
    Q_OBJECT
private:
    SDatabaseManager m_db;
    // One temporary folder for every test's loop files, kept for the whole run; opening with
    // WriteOnly truncates, so makeFile can reuse a name.
    QTemporaryDir m_files;

    QSqlRecord libraryRecord(const QString& name, const QString& path) const;
    int addLibraryRow(const QString& name, const QString& path);
    int addLoopListSlot(int loopListId, int slot, const QString& name);
    static int count(const QString& where);
    static QVariant cell(int id, const QString& column);
    QString makeFile(const QString& name) const;

private Q_SLOTS:
    void initTestCase();
    void init();
    void insertUndoRedoKeepsIds();
    void undoTellsStoredFormsFromChanges_data();
    void undoTellsStoredFormsFromChanges();
    void deleteTakesOnlyTheRowAskedFor();
    void deleteTouchesOnlyLibraryRows();
    void emptySlotAndTakeItBack();
    void eraseWithFiles();
    void eraseKeepsSharedFile();
    void eraseKeepsRowWhenFileStays();
    void eraseRemovesLinkNotTarget();
    void booleansKeepOneStoredForm_data();
    void booleansKeepOneStoredForm();
    void searchFindsWhatLikeFinds_data();
    void searchFindsWhatLikeFinds();
    void searchIndexMadeForOlderLibraries();
};

// A library row has inlibrary 'true', isvalid 'false', a fixed Length and Rating 0, with
// everything else as SLoopRecord::blank leaves it. Flags are the text 'true' or 'false', the form
// that booleansKeepOneStoredForm checks.
QSqlRecord TestLoopRows::libraryRecord(const QString& name, const QString& path) const
{
    QSqlRecord record = SLoopRecord::blank();
    record.setValue(QStringLiteral("isvalid"), QStringLiteral("false"));
    record.setValue(QStringLiteral("inlibrary"), QStringLiteral("true"));
    record.setValue(QStringLiteral("Name"), name);
    record.setValue(QStringLiteral("Length"), QStringLiteral("00:04.000"));
    record.setValue(QStringLiteral("Rating"), QStringLiteral("0"));
    record.setValue(QStringLiteral("filepath"), path);
    return record;
}

// insert takes the list by reference and writes each new id into its record, which is read back
// here; -1 marks a failed insert.
int TestLoopRows::addLibraryRow(const QString& name, const QString& path)
{
    QList<QSqlRecord> records {libraryRecord(name, path)};
    if (!SLoopRepository::insert(records))
        return -1;
    return records.first().value(QStringLiteral("id")).toInt();
}

// A LoopList slot has inlibrary 'false', isvalid 'true', a looplistid and a "Loop #" slot number.
// Its guidpatch "p-" plus the name lets a restored slot be recognised, and it gets its own file.
int TestLoopRows::addLoopListSlot(int loopListId, int slot, const QString& name)
{
    QSqlRecord record = libraryRecord(name, makeFile(name));
    record.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    record.setValue(QStringLiteral("isvalid"), QStringLiteral("true"));
    record.setValue(QStringLiteral("looplistid"), loopListId);
    record.setValue(QStringLiteral("Loop #"), slot);
    record.setValue(QStringLiteral("guidpatch"), QStringLiteral("p-") + name);
    QList<QSqlRecord> records {record};
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

// where is pasted after WHERE as SQL, so "1" counts all rows; -1 means the statement failed.
int TestLoopRows::count(const QString& where)
{
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM loops WHERE ") + where) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Reads through SLoopRepository::rows, so values come back in the repository's types. A missing
// row gives the text "<no row>", which fails name comparisons and is not null, so isNull checks
// fail too.
QVariant TestLoopRows::cell(int id, const QString& column)
{
    const QList<QSqlRecord> rows = SLoopRepository::rows({id});
    return rows.isEmpty() ? QVariant(QStringLiteral("<no row>")) : rows.first().value(column);
}

// Writes the four bytes "RIFF" so the file exists and is not empty. The path is returned even when
// creation failed, so such a test fails later, at its file checks.
QString TestLoopRows::makeFile(const QString& name) const
{
    const QString path = m_files.filePath(name + QStringLiteral(".wav"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("RIFF");
    return path;
}

void TestLoopRows::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    QVERIFY(m_files.isValid());
}

void TestLoopRows::init()
{
    // Every test assumes an empty loops table when it starts.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
}

void TestLoopRows::insertUndoRedoKeepsIds()
{
    QList<QSqlRecord> records {libraryRecord(QStringLiteral("A"), makeFile(QStringLiteral("A"))),
                               libraryRecord(QStringLiteral("B"), makeFile(QStringLiteral("B")))};
    // insertion only builds the edit: redo does the insert, and undo then removes those rows.
    SLoopEdit edit = SLoopEdit::insertion(records);
    QVERIFY(edit.redo());
    QCOMPARE(edit.affected(), 2);
    const QList<int> ids = edit.ids();
    QCOMPARE(ids.size(), 2);
    QCOMPARE(cell(ids.at(1), QStringLiteral("Name")).toString(), QStringLiteral("B"));

    QVERIFY(edit.undo());
    QCOMPARE(count(QStringLiteral("1")), 0);
    QVERIFY(edit.redo());
    // After undo and redo the rows come back with the ids they had at first, so ids held elsewhere
    // stay valid.
    QCOMPARE(edit.ids(), ids);
    QCOMPARE(cell(ids.at(0), QStringLiteral("Name")).toString(), QStringLiteral("A"));
    QVERIFY(cell(ids.at(0), QStringLiteral("Artist")).isNull());
}

// SQLite keeps "05" in an INTEGER column as 5: taking an import back must not
// take that for a change made elsewhere, while a real change still stops it.
void TestLoopRows::undoTellsStoredFormsFromChanges_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("inserted");
    QTest::addColumn<QString>("changedTo"); // SQL literal set after the import; empty: untouched
    QTest::addColumn<bool>("undone");

    // In these three rows the stored form differs from the inserted variant (text, float, bool),
    // yet undo must still recognise its own insert.
    QTest::newRow("integer column given text") << "Rating" << QVariant(QStringLiteral("05")) << QString() << true;
    QTest::newRow("integer column given a float") << "bpMinute" << QVariant(120.0) << QString() << true;
    QTest::newRow("integer column given a bool") << "Rating" << QVariant(true) << QString() << true;
    // Inserting 5 and then setting 6 is a change made elsewhere: undo refuses, conflict() is true
    // and the row stays.
    QTest::newRow("integer column changed") << "Rating" << QVariant(5) << "6" << false;
    QTest::newRow("text column changed") << "Name" << QVariant(QStringLiteral("A")) << "'B'" << false;
    // In a text column '1' is different text from "1.0", though it is the same number, so it
    // counts as a change.
    QTest::newRow("text column: same number, other text")
        << "Name" << QVariant(QStringLiteral("1.0")) << "'1'" << false;
    QTest::newRow("column emptied") << "Artist" << QVariant(QStringLiteral("X")) << "NULL" << false;
}

void TestLoopRows::undoTellsStoredFormsFromChanges()
{
    QFETCH(QString, column);
    QFETCH(QVariant, inserted);
    QFETCH(QString, changedTo);
    QFETCH(bool, undone);

    QSqlRecord record = libraryRecord(QStringLiteral("A"), makeFile(QStringLiteral("A")));
    record.setValue(column, inserted);
    SLoopEdit edit = SLoopEdit::insertion({record});
    QVERIFY(edit.redo());
    // value(0, -1) gives -1 when redo recorded no id, and the next check rejects that.
    const int id = edit.ids().value(0, -1);
    QVERIFY(id >= 0);
    if (!changedTo.isEmpty()) {
        // changedTo is an SQL literal pasted as it is, with the column name in double quotes; an
        // empty changedTo leaves the row as inserted.
        QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET \"%1\"=%2 WHERE id=%3")
                                              .arg(column, changedTo)
                                              .arg(id)));
    }
    QCOMPARE(edit.undo(), undone);
    // The result of undo and conflict() must be opposites, and the row is gone only when undo
    // succeeded.
    QCOMPARE(edit.conflict(), !undone);
    QCOMPARE(count(QStringLiteral("1")), undone ? 0 : 1);
}

void TestLoopRows::deleteTakesOnlyTheRowAskedFor()
{
    // Two identical imports of one file, with NULL columns and a float tempo.
    const QString path = makeFile(QStringLiteral("Twin"));
    const int first = addLibraryRow(QStringLiteral("Twin"), path);
    const int second = addLibraryRow(QStringLiteral("Twin"), path);
    // Both rows get the encoded tempo for 97.3 and stay identical apart from id; then only the
    // second gets Length 0.5, a float that the restore must keep.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET bpMinute=%1")
                                          .arg(SDatabaseManager::bpMinuteFromTempo(97.3f))));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Length=0.5 WHERE id=%1").arg(second)));

    // Deletion is by id, so the first row, otherwise equal, must stay.
    SLoopEdit edit = SLoopEdit::deletion({second});
    QVERIFY(edit.redo());
    QCOMPARE(edit.affected(), 1);
    QCOMPARE(count(QStringLiteral("1")), 1);
    QCOMPARE(cell(first, QStringLiteral("Name")).toString(), QStringLiteral("Twin"));

    // Taken back: the same id with the same values, the float untouched.
    QVERIFY(edit.undo());
    QCOMPARE(count(QStringLiteral("1")), 2);
    // Undo puts the row back under the same id, with its 0.5 and its NULL Artist as they were.
    QCOMPARE(cell(second, QStringLiteral("Length")).toDouble(), 0.5);
    QVERIFY(cell(second, QStringLiteral("Artist")).isNull());
    QVERIFY(edit.redo());
    QCOMPARE(count(QStringLiteral("1")), 1);

    // A row that is gone already: nothing to delete is a failure, not a success.
    SLoopEdit again = SLoopEdit::deletion({second});
    // Deleting nothing counts as a failure: redo returns false and affected() is 0.
    QVERIFY(!again.redo());
    QCOMPARE(again.affected(), 0);
}

void TestLoopRows::deleteTouchesOnlyLibraryRows()
{
    const int slot = addLoopListSlot(7, 3, QStringLiteral("Slot"));
    const int library = addLibraryRow(QStringLiteral("Lib"), makeFile(QStringLiteral("Lib")));
    // deleteLibraryRows returns the number of rows removed and skips the LoopList slot: the slot
    // alone gives 0, and the slot plus the library row gives 1.
    QCOMPARE(SLoopRepository::deleteLibraryRows({slot}), 0);
    QCOMPARE(SLoopRepository::deleteLibraryRows({slot, library}), 1);
    QCOMPARE(cell(slot, QStringLiteral("Name")).toString(), QStringLiteral("Slot"));
    // Nor does emptying a LoopList slot reach a library row.
    const int other = addLibraryRow(QStringLiteral("Other"), makeFile(QStringLiteral("Other")));
    // With E_KIND_LOOPLIST a library row is left alone (0 emptied); E_KIND_LIBRARY is refused with
    // -1. Either way the row's Name survives.
    QCOMPARE(SLoopRepository::emptySlots({other}, SLoopRepository::E_KIND_LOOPLIST), 0);
    QCOMPARE(SLoopRepository::emptySlots({other}, SLoopRepository::E_KIND_LIBRARY), -1);
    QCOMPARE(cell(other, QStringLiteral("Name")).toString(), QStringLiteral("Other"));
}

void TestLoopRows::emptySlotAndTakeItBack()
{
    const int slot = addLoopListSlot(7, 3, QStringLiteral("Groove"));
    // Emptying keeps the row and its place (looplistid 7, slot 3) but marks it invalid, resets
    // Rating to 0 and clears the loop's own columns.
    SLoopEdit edit = SLoopEdit::emptying({slot});
    QVERIFY(edit.redo());
    QCOMPARE(cell(slot, QStringLiteral("isvalid")).toString(), QStringLiteral("false"));
    QCOMPARE(cell(slot, QStringLiteral("Loop #")).toInt(), 3);
    QCOMPARE(cell(slot, QStringLiteral("looplistid")).toInt(), 7);
    QCOMPARE(cell(slot, QStringLiteral("Rating")).toInt(), 0);
    for (const char* column : {"Name", "Length", "filepath", "guidpatch", "StopMode"})
        QVERIFY2(cell(slot, QLatin1String(column)).isNull(), column);

    QVERIFY(edit.undo());
    QCOMPARE(cell(slot, QStringLiteral("Name")).toString(), QStringLiteral("Groove"));
    QCOMPARE(cell(slot, QStringLiteral("isvalid")).toString(), QStringLiteral("true"));
    QCOMPARE(cell(slot, QStringLiteral("guidpatch")).toString(), QStringLiteral("p-Groove"));
    // After undo there is still one row: the emptied row is restored in place, not added again.
    QCOMPARE(count(QStringLiteral("1")), 1);
}

void TestLoopRows::eraseWithFiles()
{
    const QString a = makeFile(QStringLiteral("EraseA"));
    const QString b = makeFile(QStringLiteral("EraseB"));
    const int ia = addLibraryRow(QStringLiteral("EraseA"), a);
    const int ib = addLibraryRow(QStringLiteral("EraseB"), b);
    // A file that is missing already: the row still goes.
    const int missing = addLibraryRow(QStringLiteral("Gone"), m_files.filePath(QStringLiteral("gone.wav")));
    // erase takes row ids and returns a stOutcome holding deletedRows, deletedFiles, keptFiles and
    // failures, with ok() as the overall result.
    const SLibraryEraser::stOutcome outcome = SLibraryEraser::erase({ia, ib, missing});
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.deletedRows.size(), 3);
    // deletedFiles lists only the files actually removed, in the order asked; gone.wav is absent
    // even though its row was deleted.
    QCOMPARE(outcome.deletedFiles, (QStringList {a, b}));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    QCOMPARE(count(QStringLiteral("1")), 0);
}

void TestLoopRows::eraseKeepsSharedFile()
{
    // The same file imported twice: deleting one row leaves the file to the other.
    const QString path = makeFile(QStringLiteral("Shared"));
    const int first = addLibraryRow(QStringLiteral("Shared"), path);
    const int second = addLibraryRow(QStringLiteral("Shared"), path);
    // A file still named by a row outside the erase goes to keptFiles and stays on disk.
    SLibraryEraser::stOutcome outcome = SLibraryEraser::erase({first});
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.keptFiles, QStringList {path});
    QVERIFY(QFile::exists(path));
    QCOMPARE(count(QStringLiteral("1")), 1);
    // Deleting both at once takes the file too.
    const int third = addLibraryRow(QStringLiteral("Shared"), path);
    // Once no remaining row names the file, it is removed along with the last rows.
    outcome = SLibraryEraser::erase({second, third});
    QVERIFY(outcome.ok());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(count(QStringLiteral("1")), 0);
}

void TestLoopRows::eraseKeepsRowWhenFileStays()
{
    // Something under the loop's name that cannot be deleted as a file (even by root):
    // a folder of that name with something in it.
    const QString path = m_files.filePath(QStringLiteral("Locked.wav"));
    // A folder that holds a file, sitting at the .wav path, cannot be removed as a file, so the
    // erase fails for this row only.
    QVERIFY(QDir().mkpath(path));
    QFile inside(path + QStringLiteral("/keep"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    const int id = addLibraryRow(QStringLiteral("Locked"), path);
    const int other = addLibraryRow(QStringLiteral("Other"), makeFile(QStringLiteral("Other")));
    const SLibraryEraser::stOutcome outcome = SLibraryEraser::erase({id, other});
    // There is exactly one failure, naming the path. The other row and its file are still erased,
    // while the failed row stays so that it still matches a file on disk.
    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(outcome.failures.first().contains(QStringLiteral("Locked.wav")));
    QCOMPARE(outcome.deletedRows, QList<int> {other});
    QVERIFY(QFileInfo::exists(path + QStringLiteral("/keep")));
    QCOMPARE(cell(id, QStringLiteral("Name")).toString(), QStringLiteral("Locked"));
}

void TestLoopRows::eraseRemovesLinkNotTarget()
{
    const QString target = makeFile(QStringLiteral("Target"));
    const QString link = m_files.filePath(QStringLiteral("Link.wav"));
    // QFile::link makes Link.wav point at Target.wav, and the row names the link.
    QVERIFY(QFile::link(target, link));
    const int id = addLibraryRow(QStringLiteral("Link"), link);
    QVERIFY(SLibraryEraser::erase({id}).ok());
    // The link is gone and the target still exists: erasing removes the path the row names,
    // without following it.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(target));
}

// However a path fills a flag column (a loop read from the pedal, a cell edit, a row
// read back and written again), it is stored as the text 'true' or 'false'.
void TestLoopRows::booleansKeepOneStoredForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("bool true") << QVariant(true) << QStringLiteral("true");
    QTest::newRow("bool false") << QVariant(false) << QStringLiteral("false");
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << QStringLiteral("true");
    QTest::newRow("text false") << QVariant(QStringLiteral("false")) << QStringLiteral("false");
    QTest::newRow("number 1") << QVariant(1) << QStringLiteral("true");
    QTest::newRow("number 0") << QVariant(0) << QStringLiteral("false");
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << QStringLiteral("true");
}

void TestLoopRows::booleansKeepOneStoredForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    // Reads the SQLite storage class and the value of both flag columns, e.g. "text:true
    // text:true"; a value stored as the integer 1 would read "integer:1".
    const auto storedForm = [](int id) {
        QSqlQuery query(SDatabaseManager::database());
        query.prepare(QStringLiteral("SELECT typeof(isReversed) || ':' || isReversed || ' ' || typeof(isLoop) || ':' "
                                     "|| isLoop FROM loops WHERE id = ?"));
        query.addBindValue(id);
        return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    };
    const QString expected = QStringLiteral("text:%1 text:%1").arg(stored);

    QSqlRecord record = libraryRecord(QStringLiteral("Flags"), makeFile(QStringLiteral("Flags")));
    record.setValue(QStringLiteral("isReversed"), value);
    record.setValue(QStringLiteral("isLoop"), value);
    QList<QSqlRecord> records {record};
    // First path: a plain insert with the given variant.
    QVERIFY(SLoopRepository::insert(records));
    const int id = records.first().value(QStringLiteral("id")).toInt();
    QCOMPARE(storedForm(id), expected);

    // Second path: the row is read back, its id removed, the flags set again, and it is written
    // with update.
    QSqlRecord edit = SLoopRepository::rows({id}).first();
    edit.remove(edit.indexOf(QStringLiteral("id")));
    edit.setValue(QStringLiteral("isReversed"), value);
    edit.setValue(QStringLiteral("isLoop"), value);
    QVERIFY(SLoopRepository::update(id, edit));
    QCOMPARE(storedForm(id), expected);

    // A row read back and written unchanged keeps its form.
    QSqlRecord again = SLoopRepository::rows({id}).first();
    again.remove(again.indexOf(QStringLiteral("id")));
    QVERIFY(SLoopRepository::update(id, again));
    QCOMPARE(storedForm(id), expected);
}

// The ids the search finds, and the ids a plain LIKE over every row finds.
static QList<int> searchIds(const QString& where)
{
    QList<int> ids;
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("SELECT id FROM loops WHERE ") + where + QStringLiteral(" ORDER BY id")))
        return {-1};
    while (query.next())
        ids << query.value(0).toInt();
    return ids;
}

// The reference result: LIKE over each search column, joined with OR. likeContains turns the text
// into a pattern, with backslash as the escape character. within limits the rows, and "1" means
// all of them.
static QList<int> likeIds(const QString& text, const QString& within = QStringLiteral("1"))
{
    QStringList terms;
    for (const QString& column : SDatabaseManager::searchColumns())
        terms << column + QStringLiteral(" LIKE ") + SDatabaseManager::likeContains(text) + QStringLiteral(" ESCAPE '\\'");
    return searchIds(within + QStringLiteral(" AND (") + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
}

void TestLoopRows::searchFindsWhatLikeFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("matches");

    // Six rows are left once the test has renamed, deleted and cleared: Funky Groove 7, Slow
    // groove 17, Soft Swell, the Slot Loop slot, Élan Straße and the solo row. That is why a lone
    // space matches 6.
    QTest::newRow("name, any case") << "GROOVE" << 2;
    // "ve 7" spans the space in "Groove 7"; "7 " is found nowhere, since both names end in 7.
    QTest::newRow("across a space") << "ve 7" << 1;
    QTest::newRow("two characters") << "7 " << 0;
    // "7" matches "Groove 7" and "groove 17".
    QTest::newRow("one character") << "7" << 2;
    QTest::newRow("artist") << "O'Brien" << 1;
    QTest::newRow("percent and underscore") << "100%_x" << 1;
    QTest::newRow("double quotes") << "\"Live\"" << 1;
    QTest::newRow("query syntax is text") << "Dry OR Wet" << 0;
    QTest::newRow("renamed row, new name") << "Swell" << 1;
    QTest::newRow("renamed row, old name") << "Old Pad" << 0;
    QTest::newRow("deleted row") << "Gone Riff" << 0;
    QTest::newRow("emptied column") << "session9" << 0;
    QTest::newRow("slot of a LoopList") << "Slot Loop" << 1;
    // Odd text, short and long: what LIKE finds, no more and no less.
    QTest::newRow("percent alone") << "%" << 2;
    QTest::newRow("underscore alone") << "_" << 1;
    QTest::newRow("two wildcards") << "%_" << 1;
    QTest::newRow("single quote alone") << "'" << 1;
    QTest::newRow("two single quotes") << "''" << 0;
    QTest::newRow("double quote alone") << "\"" << 1;
    QTest::newRow("backslash") << "\\" << 1;
    QTest::newRow("backslash and percent") << "a\\%b" << 1;
    QTest::newRow("space alone") << " " << 6;
    // "Ro" matches the two groove names and the Genre "Prog Rock".
    QTest::newRow("two letters, any case") << "Ro" << 3;
    QTest::newRow("accented, as stored") << QString::fromUtf8("Élan") << 1;
    // SQLite's built-in LIKE folds case only for ASCII letters, so é does not match É and STRASSE
    // does not match straße; the search must give the same answer.
    QTest::newRow("accented, other case") << QString::fromUtf8("élan") << 0;
    QTest::newRow("accented, one letter") << QString::fromUtf8("É") << 1;
    QTest::newRow("accented, one letter, other case") << QString::fromUtf8("é") << 0;
    QTest::newRow("sharp s") << QString::fromUtf8("straße") << 1;
    QTest::newRow("sharp s, other case") << QString::fromUtf8("STRASSE") << 0;
    // ASCII letters match in the other case even beside an É written as stored.
    QTest::newRow("ASCII letters in other case") << QString::fromUtf8("ÉLAN STRA") << 1;
    QTest::newRow("accented and ASCII both in other case") << QString::fromUtf8("éLAN") << 0;
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xF0\x9F\x8E\xB8 solo") << 1;
    QTest::newRow("one character beyond the basic plane") << QString::fromUtf8("\xF0\x9F\x8E\xB8") << 1;
}

void TestLoopRows::searchFindsWhatLikeFinds()
{
    QFETCH(QString, text);
    QFETCH(int, matches);

    // hasSearchIndex confirms that the search table made by openDatabase is there before any rows
    // are added.
    QVERIFY(SDatabaseManager::hasSearchIndex());
    const int groove = addLibraryRow(QStringLiteral("Funky Groove 7"), makeFile(QStringLiteral("g")));
    addLibraryRow(QStringLiteral("Slow groove 17"), makeFile(QStringLiteral("h")));
    const int pad = addLibraryRow(QStringLiteral("Old Pad"), makeFile(QStringLiteral("p")));
    const int gone = addLibraryRow(QStringLiteral("Gone Riff"), makeFile(QStringLiteral("r")));
    addLoopListSlot(3, 1, QStringLiteral("Slot Loop"));
    // These raw SQL updates bypass the repository, and the search must still see Artist,
    // Description and Tags, so the index has to follow direct writes too.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("UPDATE loops SET Artist='Mara O''Brien', Description='100%_x \"Live\"', Tags='session9' "
                       "WHERE id=%1")
            .arg(groove)));
    // A rename through the repository, a delete, a column emptied.
    QSqlRecord renamed;
    // A record holding only the Name field, so update changes just that column.
    renamed.append(QSqlField(QStringLiteral("Name"), QMetaType(QMetaType::QString)));
    renamed.setValue(0, QStringLiteral("Soft Swell"));
    QVERIFY(SLoopRepository::update(pad, renamed));
    QVERIFY(SLoopRepository::remove(gone));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Tags=NULL WHERE id=%1").arg(groove)));
    addLibraryRow(QString::fromUtf8("Élan Straße"), makeFile(QStringLiteral("e")));
    const int odd = addLibraryRow(QString::fromUtf8("\xF0\x9F\x8E\xB8 solo"), makeFile(QStringLiteral("o")));
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("UPDATE loops SET Genre='Prog Rock', Tags='a\\%b' WHERE id=%1").arg(odd)));

    // searchFilter returns a WHERE expression, and its ids must equal the LIKE reference exactly.
    const QList<int> found = searchIds(SLoopRepository::searchFilter(text));
    QCOMPARE(found, likeIds(text));
    QCOMPARE(found.size(), matches);
    // Within the library view the slot stays out.
    const QList<int> inLibrary =
        searchIds(SLoopRepository::combinedFilter(SLoopRepository::libraryFilter(), SLoopRepository::searchFilter(text)));
    QCOMPARE(inLibrary, likeIds(text, SLoopRepository::libraryFilter()));
    QCOMPARE(inLibrary.size(), matches - int(QStringLiteral("Slot Loop").contains(text, Qt::CaseInsensitive)));
}

// Qt Test runs the slots in declaration order, so this test's schema changes come after every
// other test.
void TestLoopRows::searchIndexMadeForOlderLibraries()
{
    // A library from before the index: rows but no index or triggers.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TABLE loops_search")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TRIGGER loops_search_insert")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TRIGGER loops_search_delete")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TRIGGER loops_search_update")));
    QVERIFY(!SDatabaseManager::hasSearchIndex());
    const int old = addLibraryRow(QStringLiteral("Vintage Drone"), makeFile(QStringLiteral("v")));
    // Without the index the filter still finds the row, ignoring case ("drone" in "Vintage
    // Drone").
    QCOMPARE(searchIds(SLoopRepository::searchFilter(QStringLiteral("drone"))), QList<int> {old});

    // Opened again, as at the next start: the index is made and filled with the
    // rows already there.
    SDatabaseManager::database().close();
    QSqlDatabase::removeDatabase(SDatabaseManager::connectionName);
    QVERIFY(m_db.openDatabase());
    QVERIFY(SDatabaseManager::hasSearchIndex());
    // The index made on opening holds the row that was already there, and once the row is removed
    // it gives no hit.
    QCOMPARE(searchIds(SLoopRepository::searchFilter(QStringLiteral("drone"))), QList<int> {old});
    QVERIFY(SLoopRepository::remove(old));
    QCOMPARE(searchIds(SLoopRepository::searchFilter(QStringLiteral("drone"))), QList<int> {});

    // The loops table made anew takes its triggers with it: the index is made again.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TABLE loops")));
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    const int fresh = addLibraryRow(QStringLiteral("Fresh Drone"), makeFile(QStringLiteral("f")));
    QCOMPARE(searchIds(SLoopRepository::searchFilter(QStringLiteral("drone"))), QList<int> {fresh});
}

QTEST_GUILESS_MAIN(TestLoopRows)
#include "tst_looprows.moc"
