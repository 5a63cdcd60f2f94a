// Undo and redo of library, LoopList and LoopList-list edits on the main window's stack.

#include "dialogscript.h"
#include "modalwatch.h"
#include "testenv.h"
#include "tst_resourceviewfixture.h"

#include "analysis/sfingerprint.h"
#include "app/stoolbar.h"
#include "library/sanalysisrepository.h"
#include "library/slooplistrepository.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/spedalloopfetcher.h"
#include "views/scontentcommands.h"
#include "views/scontentview.h"
#include "views/scontentviewcommand.h"
#include "views/slooplist.h"
#include "views/sduplicatesdialog.h"
#include "views/smessagebox.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTreeWidget>
#include <QUndoStack>

using namespace ResourceFixture;

namespace {
// The Name cell of a library row edited from old to new.
stCellEdit nameEdit(int id, const QString& oldName, const QString& newName, const QString& oldPatch = QString(),
                    const QString& newPatch = QString())
{
    // The two patch arguments default to null strings, so callers that only rename
    // (rowsChangedBehindTheStep, limitAndEditMenu) pass names alone; the step is built for the
    // library table whatever the row is.
    stCellEdit edit;
    edit.contentType = STableView::E_CONTENT_LIBRARY;
    edit.rowId = id;
    edit.column = QStringLiteral("Name");
    edit.oldValue = oldName;
    edit.newValue = newName;
    edit.oldGuidPatch = oldPatch;
    edit.newGuidPatch = newPatch;
    return edit;
}
} // namespace

// Every case shares one main window started in initTestCase. init() empties the undo stack, the
// loops table, any refuse trigger and the library folder before each case, so step counts, read
// counts and file listings start from nothing in every case.
class TestUndoCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void deleteAndTakeBack_data();
    void deleteAndTakeBack();
    void cellEditsUndoneTwice();
    void copyFromPedalKeepsOneFile();
    void copyFromPedalOfALoopTheLibraryHas();
    void pedalVanishingDuringMove();
    void moveWithinLoopList();
    void failingStatementChangesNothing();
    void rowsChangedBehindTheStep_data();
    void rowsChangedBehindTheStep();
    void limitAndEditMenu();
    void findDuplicatesDeletesAsOneStep();
    void loopListSteps();
    void messageBoxIgnoresEscape();

private:
    // Both helpers return the new row's id, or -1 when the insert fails.
    int addLibraryRow(const QString& name, const QString& guidPatch = QString());
    int addDeviceRow(const QString& name, int slot);
    QSqlRecord row(int id);
    // An empty record reads as a null QVariant for any column.
    QVariant cell(int id, const QString& column) { return row(id).value(column); }
    // Steps made here read the pedal through the stand-in, as the view's commands do.
    bool push(SUndoStep* step)
    {
        // Only SContentViewCommand steps take a pedal reader; any other SUndoStep is pushed as it
        // is.
        if (auto* command = dynamic_cast<SContentViewCommand*>(step))
            command->setPedalReader(m_readPedal);
        // The result is whatever the view's pushCommand returns; the cases treat false as "no step
        // was added" and check the stack count alongside it.
        return SContentView::instance()->pushCommand(step);
    }
    QUndoStack* stack() { return m_window->undoStack(); }

    // QPointer, so the member reads as null if the window is destroyed before cleanupTestCase.
    QPointer<SMainWindow> m_window;
    // Counts every call to m_readPedal, from steps pushed here or built by the view; init resets
    // it to zero.
    int m_reads = 0;
    // Device paths for which m_readPedal reports failure after it has already written its file;
    // init clears it.
    QSet<QString> m_unreadable;
    SContentViewCommand::PedalReader m_readPedal;
};

int TestUndoCommands::addLibraryRow(const QString& name, const QString& guidPatch)
{
    // isvalid false with inlibrary true is the library row shape these cases use; the filepath
    // under /loops/ names a file that no case creates.
    QSqlRecord record = SLoopRecord::blank();
    SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("false"));
    SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("true"));
    SLoopRecord::setText(record, QStringLiteral("Name"), name);
    SLoopRecord::setText(record, QStringLiteral("filepath"), QStringLiteral("/loops/") + name + QStringLiteral(".wav"));
    SLoopRecord::setText(record, QStringLiteral("bpMinute"), QString::number(SDatabaseManager::bpMinuteFromTempo(97.3f)));
    if (!guidPatch.isEmpty())
        SLoopRecord::setText(record, QStringLiteral("guidpatch"), guidPatch);
    QList<QSqlRecord> records {record};
    // The id is read back from the list after insert, so insert must write the new id into the
    // record it was given.
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

int TestUndoCommands::addDeviceRow(const QString& name, int slot)
{
    // A valid internal device row outside the library; its filepath is built from the slot, so
    // slot 3 gives "/3/PhraseA/phrase.wav", the device path that m_unreadable entries are matched
    // against.
    QSqlRecord record = SLoopRecord::blank();
    SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("true"));
    SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("false"));
    SLoopRecord::setText(record, QStringLiteral("deviceid"), QStringLiteral("/dev/pts/99"));
    SLoopRecord::setText(record, QStringLiteral("devicename"), QStringLiteral("Ostino Alto HD"));
    SLoopRecord::setText(record, QStringLiteral("storagepath"), QStringLiteral("internal"));
    SLoopRecord::setNumber(record, QStringLiteral("Loop #"), slot);
    SLoopRecord::setText(record, QStringLiteral("Name"), name);
    SLoopRecord::setText(record, QStringLiteral("filepath"), QStringLiteral("/%1/PhraseA/phrase.wav").arg(slot));
    QList<QSqlRecord> records {record};
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

QSqlRecord TestUndoCommands::row(int id)
{
    // An empty record means the id is gone; deleteAndTakeBack and findDuplicatesDeletesAsOneStep
    // test deletion with isEmpty() on it.
    const QList<QSqlRecord> found = SLoopRepository::rows({id});
    return found.isEmpty() ? QSqlRecord() : found.first();
}

void TestUndoCommands::initTestCase()
{
    // Parented to the test object, so it lives for the whole run.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    // Each case counts and takes back its own steps, and plants triggers that
    // refuse writes: no analysis may write or push steps in the background.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/BackgroundAnalysis"), false);
    m_window = startWindow();
    QVERIFY(m_window);
    // The pedal stand-in: writes a little audio, or fails for the names listed.
    m_readPedal = [this](const QString& devicePath, const QString& localPath, QWidget*) {
        ++m_reads;
        // The file is opened and written before the failure check, so a failed read still leaves
        // partial bytes at localPath; pedalVanishingDuringMove checks that none of them stay in
        // the library folder.
        QFile file(localPath);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("RIFF-partial");
        // Success or failure is decided only by the device path, never by the local file.
        return !m_unreadable.contains(devicePath);
    };
    // The view's own command factory gets the same reader, so steps it builds itself (such as the
    // duplicate deletion) are counted in m_reads too.
    SContentView::instance()->commands()->setPedalReader(m_readPedal);
}

void TestUndoCommands::init()
{
    // The stack is cleared before rows are deleted so that no step from the previous case can
    // later be undone over rows it never saw.
    stack()->clear();
    m_reads = 0;
    m_unreadable.clear();
    // The result is not checked: the trigger exists only if a case stopped between creating and
    // dropping it.
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
    // Removing the folder lets each copy start without existing files, so a name such as
    // Groove.wav is taken only when a case makes it.
    QDir(SPedalLoopFetcher::libraryFolder()).removeRecursively();
}

void TestUndoCommands::cleanupTestCase()
{
    closeWindow(m_window);
}

void TestUndoCommands::deleteAndTakeBack_data()
{
    QTest::addColumn<bool>("library");
    QTest::newRow("two library loops") << true;
    QTest::newRow("LoopList slot") << false;
}

void TestUndoCommands::deleteAndTakeBack()
{
    QFETCH(bool, library);
    QList<int> ids;
    if (library) {
        // Two rows with the same name, so the step must tell them apart by id.
        ids << addLibraryRow(QStringLiteral("Twin")) << addLibraryRow(QStringLiteral("Twin"));
    } else {
        int list = -1;
        QVERIFY(SLoopListRepository::add(0, QStringLiteral("Set"), list) && SLoopListRepository::createSlots(list));
        QVERIFY(fillSlot(list, 5, QStringLiteral("Five"), QStringLiteral("/loops/five.wav")));
        // The slot-5 row is the only row with that slot number, since init emptied the table.
        ids << rows(QStringLiteral("SELECT id FROM loops WHERE \"Loop #\"=5")).first().value(0).toInt();
    }
    QList<QSqlRecord> shown;
    for (int id : ids)
        shown << row(id);
    // In the library the rows go away; in a LoopList the slot row stays, emptied and marked
    // invalid, as the loop below checks.
    QVERIFY(push(SContentViewCommand::deletion(
        shown, library ? STableView::E_CONTENT_LIBRARY : STableView::E_CONTENT_LOOPLIST)));
    for (int id : ids) {
        if (library)
            QVERIFY(row(id).isEmpty());
        else
            QVERIFY(cell(id, QStringLiteral("Name")).isNull() && cell(id, QStringLiteral("isvalid")) == "false");
    }
    // Two rounds show that a step which was undone and redone can be undone again with the same
    // result.
    for (int round = 0; round < 2; ++round) {
        stack()->undo();
        for (const QSqlRecord& before : shown)
            QVERIFY(SLoopRepository::holds(row(before.value(QStringLiteral("id")).toInt()), before));
        stack()->redo();
        // After redo no row is valid or in the library: the library rows are gone and the slot is
        // invalid again.
        QCOMPARE(count(QStringLiteral("isvalid='true' OR inlibrary='true'")), 0);
    }
}

void TestUndoCommands::cellEditsUndoneTwice()
{
    const int id = addLibraryRow(QStringLiteral("First"), QStringLiteral("patch-0"));
    // Each edit reads its old name and patch from the row at push time, so the second edit goes
    // from Second/patch-Second to Third/patch-Third.
    for (const QString& name : {QStringLiteral("Second"), QStringLiteral("Third")}) {
        QVERIFY(push(SContentViewCommand::cellEdit(nameEdit(id, cell(id, QStringLiteral("Name")).toString(), name,
                                                            cell(id, QStringLiteral("guidpatch")).toString(),
                                                            QStringLiteral("patch-") + name))));
    }
    QCOMPARE(cell(id, QStringLiteral("guidpatch")).toString(), QStringLiteral("patch-Third"));
    // Two undos walk both edits back, ending at First/patch-0; the single redo then reapplies only
    // the first edit.
    stack()->undo();
    stack()->undo();
    QCOMPARE(cell(id, QStringLiteral("Name")).toString(), QStringLiteral("First"));
    QCOMPARE(cell(id, QStringLiteral("guidpatch")).toString(), QStringLiteral("patch-0"));
    stack()->redo();
    QCOMPARE(cell(id, QStringLiteral("Name")).toString(), QStringLiteral("Second"));
    QCOMPARE(cell(id, QStringLiteral("guidpatch")).toString(), QStringLiteral("patch-Second"));
}

void TestUndoCommands::copyFromPedalKeepsOneFile()
{
    const QDir folder(SPedalLoopFetcher::libraryFolder());
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // An empty Groove.wav already in the folder forces the copied loop onto another name.
    QFile taken(folder.filePath(QStringLiteral("Groove.wav")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const int device = addDeviceRow(QStringLiteral("Groove"), 3);

    // Answers every box with Ok and keeps the text it showed.
    BoxAnswerer boxes({}, QMessageBox::Ok);
    QVERIFY(push(SContentViewCommand::copy({row(device)}, STableView::E_CONTENT_DEVICE_INTERNAL,
                                           STableView::E_CONTENT_LIBRARY)));
    // The box may come from a queued call, so the check waits for it instead of testing at once.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, TestEnv::settleTimeoutMs);
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("renamed as 'Groove01'")), qPrintable(boxes.texts.first()));
    QCOMPARE(m_reads, 1);
    const QList<QSqlRecord> added = rows(QStringLiteral("SELECT * FROM loops WHERE inlibrary='true'"));
    QCOMPARE(added.size(), 1);
    const int id = added.first().value(QStringLiteral("id")).toInt();
    QCOMPARE(added.first().value(QStringLiteral("Name")).toString(), QStringLiteral("Groove01"));
    // The new name is also the file name: Groove01 lands at Groove01.wav beside the empty
    // Groove.wav.
    QCOMPARE(added.first().value(QStringLiteral("filepath")).toString(), folder.filePath(QStringLiteral("Groove01.wav")));

    // Undo keeps the file; redo gives the same row back without reading or asking again.
    stack()->undo();
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 0);
    stack()->redo();
    QVERIFY(SLoopRepository::holds(row(id), added.first()));
    QCOMPARE(m_reads, 1);
    // A box opened by mistake, even from a queued call, would have been answered by now.
    QVERIFY(TestEnv::handlePosted());
    QCOMPARE(boxes.texts.size(), 1);
    // Two files, Groove.wav and Groove01.wav: undo did not remove the copy and no hidden temporary
    // file is left.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestUndoCommands::copyFromPedalOfALoopTheLibraryHas()
{
    addLibraryRow(QStringLiteral("Groove"), QStringLiteral("patch-Groove"));
    const int known = addDeviceRow(QStringLiteral("Groove on the pedal"), 3);
    // The pedal row gets the library row's guidpatch, which is what marks it as a loop the library
    // already has.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET guidpatch='patch-Groove' WHERE id=%1").arg(known)));
    const int fresh = addDeviceRow(QStringLiteral("Fresh"), 4);

    // The version the library holds is not read nor copied again, and the user hears so once.
    BoxAnswerer boxes({}, QMessageBox::Ok);
    QVERIFY(push(SContentViewCommand::copy({row(known), row(fresh)}, STableView::E_CONTENT_DEVICE_INTERNAL,
                                           STableView::E_CONTENT_LIBRARY)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, TestEnv::settleTimeoutMs);
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("Already in the library: 1 loop")), qPrintable(boxes.texts.first()));
    // Only Fresh was read; the known loop cost no read.
    QCOMPARE(m_reads, 1);
    // Two library rows: the original Groove and the copied Fresh.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 2);
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND Name='Fresh'")), 1);

    // Only loops the library has: no step at all.
    const int steps = stack()->count();
    // The push returns false and adds no step, yet the user is still told once more (the second
    // box) and nothing is read.
    QVERIFY(!push(SContentViewCommand::copy({row(known)}, STableView::E_CONTENT_DEVICE_INTERNAL,
                                            STableView::E_CONTENT_LIBRARY)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, TestEnv::settleTimeoutMs);
    QCOMPARE(stack()->count(), steps);
    QCOMPARE(m_reads, 1);
}

void TestUndoCommands::pedalVanishingDuringMove()
{
    const QList<int> device {addDeviceRow(QStringLiteral("A"), 1), addDeviceRow(QStringLiteral("B"), 2),
                             addDeviceRow(QStringLiteral("C"), 3)};
    QList<QSqlRecord> shown;
    for (int id : device)
        shown << row(id);
    // B's device path, so the read of the middle loop fails after writing its partial file.
    m_unreadable << shown.at(1).value(QStringLiteral("filepath")).toString();

    BoxAnswerer boxes({}, QMessageBox::Ok);
    QVERIFY(push(SContentViewCommand::move(shown, STableView::E_CONTENT_DEVICE_INTERNAL,
                                           STableView::E_CONTENT_LIBRARY)));
    // Compared at once, with no wait: the box for the failed read has already been shown when push
    // returns.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("could not be read from the pedal")));
    QStringList names;
    for (const QSqlRecord& added : rows(QStringLiteral("SELECT * FROM loops WHERE inlibrary='true' ORDER BY Name"))) {
        names << added.value(QStringLiteral("Name")).toString();
        QVERIFY(QFileInfo(added.value(QStringLiteral("filepath")).toString()).isFile());
    }
    // A and C arrived with real files; B is missing from both the rows and the folder.
    QCOMPARE(names, QStringList({QStringLiteral("A"), QStringLiteral("C")}));
    // Nothing of the partial read stays behind.
    QCOMPARE(QDir(SPedalLoopFetcher::libraryFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("A.wav"), QStringLiteral("C.wav")}));

    // Nothing read at all: no step.
    m_unreadable << shown.at(0).value(QStringLiteral("filepath")).toString();
    const int steps = stack()->count();
    QVERIFY(!push(SContentViewCommand::move({shown.at(1)}, STableView::E_CONTENT_DEVICE_INTERNAL,
                                            STableView::E_CONTENT_LIBRARY)));
    QCOMPARE(stack()->count(), steps);
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 2);
}

void TestUndoCommands::moveWithinLoopList()
{
    int list = -1;
    QVERIFY(SLoopListRepository::add(0, QStringLiteral("Set"), list) && SLoopListRepository::createSlots(list));
    for (int slot : {1, 2, 3})
        QVERIFY(fillSlot(list, slot, QStringLiteral("L%1").arg(slot), QStringLiteral("/loops/%1.wav").arg(slot)));
    // The list is indexed by slot order, so index 0 is slot 1; before holds slots 1 to 4,
    // including slot 4, which is still empty.
    const QList<QSqlRecord> slots = SLoopListRepository::slotRows(list);
    const QList<QSqlRecord> before = slots.mid(0, 4);
    // Slots 1-3 one further down: 2-4 hold L1-L3 and slot 1 is empty.
    QVERIFY(push(SContentViewCommand::move(slots.mid(0, 3), STableView::E_CONTENT_LOOPLIST,
                                           STableView::E_CONTENT_LOOPLIST, slots.mid(1, 3))));
    const auto names = [list] {
        QStringList shown;
        for (const QSqlRecord& slot : SLoopListRepository::slotRows(list).mid(0, 4))
            shown << slot.value(QStringLiteral("Name")).toString();
        return shown;
    };
    QCOMPARE(names(), QStringList({QString(), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}));
    // One undo gives all four slots back as they were, slot 4 empty again and slot 1 holding L1.
    stack()->undo();
    for (const QSqlRecord& slot : before)
        QVERIFY(SLoopRepository::holds(row(slot.value(QStringLiteral("id")).toInt()), slot));
}

void TestUndoCommands::failingStatementChangesNothing()
{
    const QList<int> ids {addLibraryRow(QStringLiteral("X")), addLibraryRow(QStringLiteral("Y")),
                          addLibraryRow(QStringLiteral("Z"))};
    QList<QSqlRecord> shown;
    for (int id : ids)
        shown << row(id);
    // An earlier step that was undone: its redo must survive the failed step.
    const int other = addLibraryRow(QStringLiteral("Other"));
    QVERIFY(push(SContentViewCommand::deletion({row(other)}, STableView::E_CONTENT_LIBRARY)));
    stack()->undo();
    const int steps = stack()->count();

    // The trigger refuses only the delete of Y, so the step fails part way through its three rows.
    QVERIFY(SDatabaseManager::execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON loops WHEN old.Name='Y' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    {
        BoxAnswerer boxes({}, QMessageBox::Ok);
        QVERIFY(!push(SContentViewCommand::deletion(shown, STableView::E_CONTENT_LIBRARY)));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("could not be done")), qPrintable(boxes.texts.first()));
    }
    // X and Z are still there too: the failed step left none of its deletions behind.
    QCOMPARE(count(QStringLiteral("Name IN ('X','Y','Z')")), 3);
    QCOMPARE(stack()->count(), steps);
    QVERIFY(stack()->canRedo());
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TRIGGER refuse")));

    // A refused undo leaves the step where it was, ready to be tried again.
    QVERIFY(push(SContentViewCommand::deletion(shown, STableView::E_CONTENT_LIBRARY)));
    // The new trigger refuses the re-insert of Z only, so undoing the three-row deletion fails on
    // its last row.
    QVERIFY(SDatabaseManager::execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON loops WHEN new.Name='Z' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const int index = stack()->index();
    {
        BoxAnswerer boxes({}, QMessageBox::Ok);
        stack()->undo();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains(QStringLiteral("could not be undone")));
    }
    // The index did not move and X, Y and Z are all still absent: the failed undo put none of them
    // back.
    QCOMPARE(stack()->index(), index);
    QCOMPARE(count(QStringLiteral("Name IN ('X','Y','Z')")), 0);
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DROP TRIGGER refuse")));
    // With the trigger gone the same step undoes normally.
    stack()->undo();
    QCOMPARE(count(QStringLiteral("Name IN ('X','Y','Z')")), 3);
}

void TestUndoCommands::rowsChangedBehindTheStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("cell edited elsewhere") << "cell";
    QTest::newRow("deleted row's id taken") << "delete";
    QTest::newRow("emptied slot refilled") << "empty";
}

void TestUndoCommands::rowsChangedBehindTheStep()
{
    QFETCH(QString, step);
    int id = -1;
    QString change;
    if (step == QLatin1String("cell")) {
        id = addLibraryRow(QStringLiteral("Mine"));
        // A cell edit with no patches; the change below then writes another name into the same
        // cell.
        QVERIFY(push(SContentViewCommand::cellEdit(nameEdit(id, QStringLiteral("Mine"), QStringLiteral("Edited")))));
        change = QStringLiteral("UPDATE loops SET Name='Newer' WHERE id=%1").arg(id);
    } else if (step == QLatin1String("delete")) {
        id = addLibraryRow(QStringLiteral("Mine"));
        QVERIFY(push(SContentViewCommand::deletion({row(id)}, STableView::E_CONTENT_LIBRARY)));
        // The deleted row's id is taken by a new row, which undo must not overwrite.
        change = QStringLiteral("INSERT INTO loops (id, isvalid, inlibrary, Name) VALUES (%1, 'false', 'true', 'Newer')")
                     .arg(id);
    } else {
        int list = -1;
        QVERIFY(SLoopListRepository::add(0, QStringLiteral("Set"), list) && SLoopListRepository::createSlots(list));
        QVERIFY(fillSlot(list, 9, QStringLiteral("Mine"), QStringLiteral("/loops/mine.wav")));
        id = rows(QStringLiteral("SELECT id FROM loops WHERE \"Loop #\"=9")).first().value(0).toInt();
        QVERIFY(push(SContentViewCommand::deletion({row(id)}, STableView::E_CONTENT_LOOPLIST)));
        // The emptied slot is made valid and named again.
        change = QStringLiteral("UPDATE loops SET isvalid='true', Name='Newer' WHERE id=%1").arg(id);
    }
    QVERIFY(SDatabaseManager::execute(change));
    const QSqlRecord newer = row(id);
    const int index = stack()->index();
    BoxAnswerer boxes({}, QMessageBox::Ok);
    stack()->undo();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("changed elsewhere")), qPrintable(boxes.texts.first()));
    // The refused undo left the step where it was and the row exactly as the other change made it.
    QCOMPARE(stack()->index(), index);
    QVERIFY(SLoopRepository::holds(row(id), newer));
}

void TestUndoCommands::findDuplicatesDeletesAsOneStep()
{
    const int twin = addLibraryRow(QStringLiteral("Twin"));
    const int copy = addLibraryRow(QStringLiteral("Twin copy"));
    const int other = addLibraryRow(QStringLiteral("Other"));
    // Prints as the analysis stores them. The files are not there, and the
    // rows say so, so the background analysis leaves them alone.
    SSoundPrint print;
    // Twin and copy share this print; other gets the same values but twice the length, and the
    // dialog below finds only one group of two, so the length alone keeps other out.
    print.seconds = 4.0;
    for (quint32 i = 0; i < 40; ++i)
        print.chroma << i * 2654435761u;
    for (int i = 0; i < 200; ++i)
        print.rhythm.append(char(i % 25 == 0 ? 250 : (i % 5 == 0 ? 90 : 3)));
    SSoundPrint longer = print;
    longer.seconds = 8.0;
    for (const auto& [id, sound] : {std::pair {twin, print}, std::pair {copy, print}, std::pair {other, longer}}) {
        SAnalysisRow analysis;
        analysis.loopId = id;
        analysis.fingerprint = sound.toBytes();
        QVERIFY(SAnalysisRepository::store(analysis, SDatabaseManager::database()));
    }

    // Handlers run in the order the widgets appear: the duplicates dialog, then the library's
    // yes/no question, then the dialog again after the delete.
    DialogScript script({
        [](QWidget* widget) {
            auto* dialog = qobject_cast<SDuplicatesDialog*>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->tree()->topLevelItemCount(), 1);
            QTreeWidgetItem* group = dialog->tree()->topLevelItem(0);
            QCOMPARE(group->childCount(), 2);
            QCOMPARE(group->child(1)->text(0), QStringLiteral("Twin copy"));
            QCOMPARE(group->child(1)->text(1), QStringLiteral("/loops/Twin copy.wav"));
            // Checks only the second member of the group, the row named Twin copy.
            group->child(1)->setCheckState(0, Qt::Checked);
            // The click is queued so that this handler returns before the delete opens its own
            // question box.
            QTimer::singleShot(0, dialog->deleteButton(), &QAbstractButton::click);
        },
        DialogScript::click(QStringLiteral("Yes")), // the library's own question: from the library only
        [](QWidget* widget) {
            auto* dialog = qobject_cast<SDuplicatesDialog*>(widget);
            QVERIFY(dialog);
            // Found again: no group is left.
            QCOMPARE(dialog->tree()->topLevelItemCount(), 0);
            // Also queued, so the dialog closes after this handler has returned.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        },
    });
    QAction* find = m_window->toolbar()->findDuplicatesAction();
    QVERIFY(find && m_window->toolbar()->editMenu()->actions().contains(find));
    find->trigger();
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    QVERIFY(row(copy).isEmpty());
    QVERIFY(!row(twin).isEmpty() && !row(other).isEmpty());
    // The whole delete from the dialog is one step, and one undo brings the row back.
    QCOMPARE(stack()->count(), 1);
    stack()->undo();
    QCOMPARE(row(copy).value(QStringLiteral("Name")).toString(), QStringLiteral("Twin copy"));
}

void TestUndoCommands::limitAndEditMenu()
{
    const int id = addLibraryRow(QStringLiteral("v0"));
    for (int i = 1; i <= 12; ++i)
        QVERIFY(push(SContentViewCommand::cellEdit(nameEdit(id, QStringLiteral("v%1").arg(i - 1),
                                                            QStringLiteral("v%1").arg(i)))));
    // Twelve pushes, yet the stack keeps ten steps: the two oldest edits are dropped.
    QCOMPARE(stack()->count(), 10);
    QAction* undo = m_window->toolbar()->undoAction();
    QVERIFY(m_window->toolbar()->editMenu()->actions().contains(undo));
    // The step's text "Edit" is shown in the Edit menu's undo action.
    QCOMPARE(undo->text(), QStringLiteral("&Undo Edit"));
    // Only ten of the twelve triggers have a step to undo, so the name stops at v2, not v0.
    for (int i = 0; i < 12; ++i)
        undo->trigger();
    // Ten steps back, and no further.
    QCOMPARE(cell(id, QStringLiteral("Name")).toString(), QStringLiteral("v2"));
    m_window->toolbar()->redoAction()->trigger();
    QCOMPARE(cell(id, QStringLiteral("Name")).toString(), QStringLiteral("v3"));
}

void TestUndoCommands::loopListSteps()
{
    SResourceView* view = SResourceView::instance();
    SLoopList* list = addLoopList(QStringLiteral("Keep"));
    QVERIFY(list);
    SLoopList* other = addLoopList(QStringLiteral("After"));
    QVERIFY(other);
    const int id = list->id();
    QVERIFY(fillSlot(id, 5, QStringLiteral("Five"), QStringLiteral("/loops/five.wav")));
    // Kept so undo can be checked to put the LoopList back at its old index, not at the end.
    const int position = view->loopLists().indexOf(list);

    // Deleted by mistake and taken back: id, name, place and loops.
    list->onDeleteClicked();
    QVERIFY(!view->loopLists().contains(list));
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(id)), 0);
    QCOMPARE(stack()->undoText(), QStringLiteral("Delete LoopList"));
    stack()->undo();
    QCOMPARE(view->loopLists().indexOf(list), position);
    QCOMPARE(SLoopListRepository::name(id), QStringLiteral("Keep"));
    // All 200 slot rows of the LoopList come back, and slot 5 still holds its loop.
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(id)), 200);
    QCOMPARE(count(QStringLiteral("looplistid=%1 AND isvalid='true' AND Name='Five' AND \"Loop #\"=5").arg(id)), 1);
    stack()->redo();
    QVERIFY(!view->loopLists().contains(list));
    stack()->undo();

    // A rename is undone only while the LoopList has the name it gave.
    list->onClickedRename();
    list->lineEdit()->setText(QStringLiteral("Renamed"));
    list->onReturnPressed();
    QCOMPARE(SLoopListRepository::name(id), QStringLiteral("Renamed"));
    QCOMPARE(stack()->undoText(), QStringLiteral("Rename LoopList"));
    stack()->undo();
    QCOMPARE(list->name(), QStringLiteral("Keep"));
    stack()->redo();
    QCOMPARE(SLoopListRepository::name(id), QStringLiteral("Renamed"));
    // Renamed behind the step's back, so the rename step no longer matches the current name.
    QVERIFY(SLoopListRepository::rename(id, QStringLiteral("Elsewhere")));
    BoxAnswerer boxes({}, QMessageBox::Ok);
    const int index = stack()->index();
    // The undo is refused with one box, the index stays and the name other code gave is kept.
    stack()->undo();
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(stack()->index(), index);
    QCOMPARE(SLoopListRepository::name(id), QStringLiteral("Elsewhere"));
}

void TestUndoCommands::messageBoxIgnoresEscape()
{
    SMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Read me"), QMessageBox::Ok, m_window);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Escape is ignored by SMessageBox; only the button closes it.
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(box.isVisible());
    box.button(QMessageBox::Ok)->click();
    QVERIFY(!box.isVisible());
}

// The .moc include is needed because the test class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestUndoCommands)
#include "tst_undocommands.moc"
