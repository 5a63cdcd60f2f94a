/*
 * Tests the resource view's LoopList entries against the database and a main window made by the
 * ResourceFixture helpers. init starts a window for each case. cleanup clears the edit handler,
 * drops the refusing trigger, empties loops and looplists, closes the window and resets the
 * next-colour index both in memory and in settings, so every case starts with no LoopLists and
 * colour 0. Drawn state is checked by grabbing widgets into images and comparing pixels with
 * expected colours. Refused changes are simulated with a database trigger that aborts the
 * statement.
 */
#include "app/stoolbar.h"
#include "audio/saudiofileoperations.h"
#include "device/sevent.h"
#include "views/sprogressdialog.h"
#include "views/scontentview.h"
#include "library/stableview.h"
#include "views/slooplist.h"
#include "spedalconfig.h"
#include "tst_resourceviewfixture.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalSpy>

using namespace ResourceFixture;

// LoopLists in the resource view: colours, names, add, duplicate, remove, and
// what happens when the library refuses a change.
class TestResourceView : public QObject
{
    Q_OBJECT
private:
    // Held as a QPointer, so it reads null once the window is deleted; closeWindow and restart
    // take it by reference.
    QPointer<SMainWindow> m_window;
    // Looked up on every call, so after a restart it gives the new window's view, not the closed
    // one's.
    SResourceView* view() const { return SResourceView::instance(); }
    static QStringList names(const QList<SLoopList*>& lists);
    static void restart(QPointer<SMainWindow>& window);
    // The entries drawn as chosen ("Library" or a LoopList's name).
    QStringList highlighted() const;
    // The colour a LoopList's colour button is drawn in.
    static QColor drawnColor(const SLoopList* list);
    // "rgb(r,g,b)" from the LoopList colour table.
    static QColor tableColor(int index);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void slotsForModel_data();
    void slotsForModel();
    void colorsCycleAfterSeven();
    void nextColorSurvivesRestart();
    void loadsLoopListsAtStart();
    void rename_data();
    void rename();
    void nameValidator_data();
    void nameValidator();
    void duplicateCopiesEverySlot();
    void removeSelectsNeighbour_data();
    void removeSelectsNeighbour();
    void refusedChangesPutWidgetsBack_data();
    void refusedChangesPutWidgetsBack();
    void colourChangeIsStored();
    void editsGoThroughHandler();
    void createWithRecordsFillsSlots();
    void createFromDeviceLoops_data();
    void createFromDeviceLoops();
    void toolbarCommands();
    void oneEntryHighlighted();
};

QStringList TestResourceView::names(const QList<SLoopList*>& lists)
{
    QStringList result;
    for (SLoopList* list : lists)
        result << list->name();
    return result;
}

// Closing and starting a new window makes the view load its LoopLists from the database again.
void TestResourceView::restart(QPointer<SMainWindow>& window)
{
    closeWindow(window);
    window = startWindow();
}

// The Library entry is checked first, then each LoopList in view order.
QStringList TestResourceView::highlighted() const
{
    QStringList shown;
    QList<SLoopList*> entries = view()->loopLists();
    entries.prepend(view()->libraryEntry());
    for (SLoopList* entry : entries) {
        // Right of the name, where only the entry's own background is drawn.
        const QImage image = entry->grab().toImage();
        // A pixel two from the right edge at mid-height is compared with the highlight colour
        // (140, 190, 255).
        const bool drawn = image.pixelColor(image.width() - 2, image.height() / 2) == QColor(140, 190, 255);
        // A drawn highlight that disagrees with isSelected adds an "inconsistent" entry naming the
        // widget, so a comparison with an expected list fails and shows which entry it is.
        if (drawn != entry->isSelected())
            shown << QStringLiteral("inconsistent ") + entry->objectName();
        if (drawn)
            shown << (entry->isLibrary() ? QStringLiteral("Library") : entry->name());
    }
    return shown;
}

QColor TestResourceView::drawnColor(const SLoopList* list)
{
    const QImage image = list->colorButton()->grab().toImage();
    // The centre pixel of the colour button.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor TestResourceView::tableColor(int index)
{
    // The pattern allows no spaces: "rgb(10,20,30)" gives QColor(10, 20, 30). Any other form gives
    // an invalid QColor, which no drawn colour equals.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("rgb\\((\\d+),(\\d+),(\\d+)\\)")).match(SLoopList::colors().at(index));
    return match.hasMatch() ? QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                            : QColor();
}

void TestResourceView::initTestCase()
{
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
}

void TestResourceView::init()
{
    // Every case starts with a fresh window over an empty database, which cleanup leaves behind.
    m_window = startWindow();
    QVERIFY(m_window);
}

void TestResourceView::cleanup()
{
    // A case's handler holds its locals: it may not outlive the case.
    if (SResourceView* resources = SResourceView::existing())
        resources->setEditHandler({});
    // Dropped before the deletes below, since a trigger left by refusedChangesPutWidgetsBack would
    // abort DELETE FROM loops.
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists"));
    closeWindow(m_window);
    // Both the in-memory index and its stored setting are reset; otherwise a restart in the next
    // case would read this case's value back.
    SLoopList::setNextColorIndex(0);
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD")).remove(QStringLiteral("Settings/NextLoopListColor"));
}

void TestResourceView::slotsForModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("slots");
    QTest::addColumn<bool>("mono");
    // Rows show that matching ignores letter case, that only one model is mono, and that an
    // unknown or empty model gets 99 slots in two channels.
    QTest::newRow("alto") << "Ostino Alto" << 99 << true;
    QTest::newRow("alto in small letters") << "ostino alto" << 99 << true;
    QTest::newRow("xt in capitals") << "OSTINO ALTO XT" << 200 << false;
    QTest::newRow("hd") << "Ostino Alto HD" << 200 << false;
    QTest::newRow("unknown") << "Ostino Grande" << 99 << false;
    QTest::newRow("empty") << "" << 99 << false;
}

void TestResourceView::slotsForModel()
{
    QFETCH(QString, model);
    QFETCH(int, slots);
    QFETCH(bool, mono);
    // One table answers the views, the audio conversion and the virtual pedal alike.
    QCOMPARE(SResourceView::slotsForModel(model), slots);
    QCOMPARE(SAudioFileOperations::isMonoModel(model), mono);
    SPedalConfig pedal;
    pedal.model = model;
    // The simulator's channel count follows the same table: 1 for a mono model, 2 otherwise.
    QCOMPARE(pedal.channelCount(), mono ? 1u : 2u);
}

void TestResourceView::colorsCycleAfterSeven()
{
    QList<SLoopList*> lists;
    // Eight LoopLists are added, one more than the seven colours.
    for (int i = 0; i < 8; ++i) {
        lists << addLoopList(QStringLiteral("List %1").arg(i));
        QVERIFY(lists.last());
    }
    for (int i = 0; i < 8; ++i) {
        // List i gets colour i % 7, so the eighth (i = 7) gets 0 again. The index is the same in
        // the widget, in the looplists row and in the drawn button.
        QCOMPARE(lists.at(i)->colorIndex(), i % 7);
        QCOMPARE(scalar(QStringLiteral("SELECT color FROM looplists WHERE id=%1").arg(lists.at(i)->id())).toInt(),
                 i % 7);
        QCOMPARE(drawnColor(lists.at(i)), tableColor(i % 7));
    }
    QCOMPARE(lists.at(7)->colorIndex(), lists.at(0)->colorIndex());
    // After eight additions the next index is 8 % 7 = 1.
    QCOMPARE(SLoopList::nextColorIndex(), 1);
}

void TestResourceView::nextColorSurvivesRestart()
{
    // Colours 0, 1, 2; removing the last two leaves colour 0 as the last one loaded,
    // so only the remembered index can say that 3 comes next.
    SLoopList* first = addLoopList(QStringLiteral("First"));
    SLoopList* second = addLoopList(QStringLiteral("Second"));
    SLoopList* third = addLoopList(QStringLiteral("Third"));
    QVERIFY(first && second && third);
    // A successful removal returns the index it removed, which is never negative.
    QVERIFY(view()->onClickedRemoveLoopList(third) >= 0);
    QVERIFY(view()->onClickedRemoveLoopList(second) >= 0);
    // Removal does not take colours back, so the next index stays 3.
    QCOMPARE(SLoopList::nextColorIndex(), 3);

    // Loading sets the index afresh: from the settings, not from the last LoopList.
    restart(m_window);
    QCOMPARE(names(view()->loopLists()), QStringList {QStringLiteral("First")});
    // The stored value is read back as 3 after the restart.
    QCOMPARE(SLoopList::storedNextColorIndex(), 3);
    SLoopList* fourth = addLoopList(QStringLiteral("Fourth"));
    QVERIFY(fourth);
    QCOMPARE(fourth->colorIndex(), 3);
}

void TestResourceView::loadsLoopListsAtStart()
{
    // Values are id, colour index, name: "Drums" has id 4 and colour 2.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO looplists VALUES(4,2,'Drums')")));
    // The doubled quotes in SQL store the name as "Bass 'n' Keys".
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO looplists VALUES(9,5,'Bass ''n'' Keys')")));
    restart(m_window);
    const QList<SLoopList*> lists = view()->loopLists();
    QCOMPARE(names(lists), (QStringList {QStringLiteral("Drums"), QStringLiteral("Bass 'n' Keys")}));
    QCOMPARE(lists.at(0)->id(), 4);
    QCOMPARE(lists.at(1)->colorIndex(), 5);
    // Loaded LoopLists are neither selected nor being renamed.
    for (SLoopList* list : lists) {
        QVERIFY(!list->isRenaming());
        QVERIFY(!list->isSelected());
    }
    QVERIFY(!view()->currentLoopList());
    // Without a remembered index the colour after the last loaded one comes next.
    QCOMPARE(SLoopList::nextColorIndex(), 6);
}

void TestResourceView::rename_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("startKey"); // 0: the menu's Rename
    QTest::addColumn<int>("endKey");
    const int menu = 0;
    const int ret = Qt::Key_Return;
    // edit says whether a rename reaches the edit handler and the renamed signal.
    QTest::newRow("new name") << "Grooves" << "Grooves" << true << menu << ret;
    // An empty name, or the name it already had, keeps "Mine" and sends no edit.
    QTest::newRow("empty keeps the name") << "" << "Mine" << false << menu << ret;
    QTest::newRow("same name is no edit") << "Mine" << "Mine" << false << menu << ret;
    QTest::newRow("quote-free punctuation") << "A&B (live); 2" << "A&B (live); 2" << true << menu << ret;
    QTest::newRow("F2 renames") << "Grooves" << "Grooves" << true << int(Qt::Key_F2) << ret;
    QTest::newRow("Escape keeps the name") << "Grooves" << "Mine" << false << int(Qt::Key_F2)
                                           << int(Qt::Key_Escape);
    // Typing 31 characters keeps the first 30, so the last letter is lost.
    QTest::newRow("typing stops at 30") << "Thirty-one characters long name" << "Thirty-one characters long nam"
                                        << true << menu << ret;
}

void TestResourceView::rename()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, edit);
    QFETCH(int, startKey);
    QFETCH(int, endKey);
    SLoopList* list = addLoopList(QStringLiteral("Mine"));
    QVERIFY(list);
    QList<stLoopListEdit> edits;
    // The handler records each edit and then performs it, so the rename reaches the widget and the
    // database as it would through the undo stack.
    view()->setEditHandler([&edits](const stLoopListEdit& e) {
        edits << e;
        SResourceView::instance()->performEdit(e);
    });
    QSignalSpy renamed(view(), &SResourceView::loopListRenamed);

    // A key starts renaming from the entry itself; 0 starts it from the menu's Rename command.
    if (startKey) {
        QTest::keyClick(list, Qt::Key(startKey));
    } else {
        list->onClickedRename();
    }
    QVERIFY(list->isRenaming());
    QVERIFY(list->limitLabel()->isVisibleTo(list));
    // The field starts with the current name, so it is cleared before typing.
    list->lineEdit()->clear();
    QTest::keyClicks(list->lineEdit(), typed);
    // The label counts at most 30: typing 31 characters shows "30/30".
    QCOMPARE(list->limitLabel()->text(), QStringLiteral("%1/30").arg(qMin(typed.size(), 30)));
    // Return commits the text and Escape drops it; either ends renaming and hides the label.
    QTest::keyClick(list->lineEdit(), Qt::Key(endKey));
    QVERIFY(!list->isRenaming());
    QVERIFY(!list->limitLabel()->isVisibleTo(list));
    QCOMPARE(list->name(), expected);
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM looplists WHERE id=%1").arg(list->id())).toString(), expected);
    QCOMPARE(edits.size(), edit ? 1 : 0);
    QCOMPARE(renamed.count(), edit ? 1 : 0);
    if (edit) {
        QCOMPARE(edits.first().kind, int(stLoopListEdit::E_RENAME));
        QCOMPARE(edits.first().oldName, QStringLiteral("Mine"));
        QCOMPARE(edits.first().name, expected);
    }
}

void TestResourceView::nameValidator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("30 characters") << QString(30, QLatin1Char('a')) << true;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('a')) << false;
    QTest::newRow("single quote") << "Rock'n" << false;
    QTest::newRow("double quote") << "The \"best\"" << false;
    QTest::newRow("symbols") << "~`!@#$%^&()[]{}-_,.;" << true;
}

void TestResourceView::nameValidator()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    SLoopList* list = addLoopList(QStringLiteral("Valid"));
    QVERIFY(list);
    int position = 0;
    QString text = name;
    // The validator is called directly, so rejected text is seen even where typing would stop it.
    // Over 30 characters, or any quote mark, is not Acceptable.
    const QValidator::State state = list->lineEdit()->validator()->validate(text, position);
    QCOMPARE(state == QValidator::Acceptable, accepted);
}

void TestResourceView::duplicateCopiesEverySlot()
{
    SLoopList* source = addLoopList(QStringLiteral("Source"));
    QVERIFY(source);
    // A new LoopList starts with 200 slot rows in loops.
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(source->id())), 200);
    // The first and last slots are filled, so the comparison below covers both ends of the list.
    QVERIFY(fillSlot(source->id(), 1, QStringLiteral("One"), QStringLiteral("/tmp/one.wav")));
    QVERIFY(fillSlot(source->id(), 200, QStringLiteral("Last"), QStringLiteral("/tmp/last.wav")));

    QSignalSpy created(view(), &SResourceView::loopListCreated);
    SLoopList* copy = view()->onClickedDuplicateLoopList(source, nullptr);
    QVERIFY(copy);
    QVERIFY(copy->id() != source->id());
    // The copy takes the next free number after the name, and colour 1 as the second LoopList
    // made.
    QCOMPARE(copy->name(), QStringLiteral("Source 2"));
    QCOMPARE(copy->colorIndex(), 1);
    // Copies of copies count on; a long name is cut to leave room for the number.
    QCOMPARE(view()->duplicateName(QStringLiteral("Source")), QStringLiteral("Source 3"));
    QCOMPARE(view()->duplicateName(QStringLiteral("Source 2")), QStringLiteral("Source 3"));
    QCOMPARE(view()->duplicateName(QStringLiteral("Thirty characters long name 1")),
             QStringLiteral("Thirty characters long name 2"));
    // A 30-character name is cut to 28 characters, so " 2" brings it back to 30: "Exactly thirty
    // characters lo 2".
    QCOMPARE(view()->duplicateName(QStringLiteral("Exactly thirty characters long")),
             QStringLiteral("Exactly thirty characters lo 2"));
    QCOMPARE(view()->currentLoopList(), copy);
    QCOMPARE(created.count(), 1);
    const QString columns = QStringLiteral("isvalid, inlibrary, \"Loop #\", Name, filepath, Rating, isLoop");
    // Each slot row becomes one string, its columns joined with '|', in slot order.
    const auto slots = [&](int id) {
        QStringList result;
        for (const QSqlRecord& r : rows(QStringLiteral("SELECT %1 FROM loops WHERE looplistid=%2 ORDER BY \"Loop #\"")
                                            .arg(columns)
                                            .arg(id))) {
            QStringList values;
            for (int i = 0; i < r.count(); ++i)
                values << r.value(i).toString();
            result << values.join(QLatin1Char('|'));
        }
        return result;
    };
    const QStringList original = slots(source->id());
    QCOMPARE(original.size(), 200);
    // The copy's 200 rows equal the source's, empty slots included.
    QCOMPARE(slots(copy->id()), original);
}

void TestResourceView::removeSelectsNeighbour_data()
{
    QTest::addColumn<int>("lists");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("selected");
    // The expected selection is the neighbour's name; empty means the Library.
    QTest::newRow("only one: the Library") << 1 << 0 << "";
    QTest::newRow("first of three: the new first") << 3 << 0 << "L1";
    QTest::newRow("middle: the one after it") << 3 << 1 << "L2";
    QTest::newRow("last: the one before it") << 3 << 2 << "L1";
}

void TestResourceView::removeSelectsNeighbour()
{
    QFETCH(int, lists);
    QFETCH(int, removed);
    QFETCH(QString, selected);
    QList<SLoopList*> made;
    for (int i = 0; i < lists; ++i)
        made << addLoopList(QStringLiteral("L%1").arg(i));
    SLoopList* victim = made.at(removed);
    const int id = victim->id();
    QSignalSpy library(view(), &SResourceView::librarySelected);
    QSignalSpy deleted(view(), &SResourceView::loopListDeleted);
    // The call returns the index of the removed entry.
    QCOMPARE(view()->onClickedRemoveLoopList(victim), removed);
    QCOMPARE(deleted.count(), 1);
    // The removed entry's widget is hidden, and its slot rows and looplists row are gone.
    QVERIFY(victim->isHidden());
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(id)), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM looplists WHERE id=%1").arg(id)).toInt(), 0);
    // With no LoopList left, the Library is chosen and librarySelected is emitted once.
    if (selected.isEmpty()) {
        QVERIFY(!view()->currentLoopList());
        QCOMPARE(library.count(), 1);
    } else {
        QVERIFY(view()->currentLoopList());
        QCOMPARE(view()->currentLoopList()->name(), selected);
        QVERIFY(view()->currentLoopList()->isSelected());
    }
}

void TestResourceView::refusedChangesPutWidgetsBack_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("remove") << "remove" << "BEFORE DELETE ON loops";
    QTest::newRow("duplicate") << "duplicate" << "BEFORE INSERT ON loops";
    QTest::newRow("add") << "add" << "BEFORE INSERT ON loops";
}

void TestResourceView::refusedChangesPutWidgetsBack()
{
    QFETCH(QString, operation);
    QFETCH(QString, trigger);
    SLoopList* list = addLoopList(QStringLiteral("Keep"));
    QVERIFY(list);
    QVERIFY(fillSlot(list->id(), 5, QStringLiteral("Five"), QStringLiteral("/tmp/five.wav")));
    // Counts taken before the refusal; afterwards every one must be as it was.
    const int lists = view()->loopLists().size();
    const int listRows = scalar(QStringLiteral("SELECT count(*) FROM looplists")).toInt();
    const int loopRows = count(QStringLiteral("1"));
    const int nextColor = SLoopList::nextColorIndex();
    // The library refuses the change half-way: after the LoopList row, at the slots.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger)));

    // Answers each message box with Ok and keeps its text, so the one error box is counted and
    // read below.
    BoxAnswerer boxes({}, QMessageBox::Ok);
    if (operation == QLatin1String("remove")) {
        // A refused removal returns -1 and puts the entry back, visible, at its old place at the
        // end.
        QCOMPARE(view()->onClickedRemoveLoopList(list), -1);
        QVERIFY(list->isVisible());
        QCOMPARE(view()->loopLists().indexOf(list), lists - 1);
    } else if (operation == QLatin1String("duplicate")) {
        QVERIFY(!view()->onClickedDuplicateLoopList(list, nullptr));
    } else {
        // Adding creates the LoopList row and is then refused at its slots.
        view()->onClickedAddLoopList();
    }
    QCOMPARE(view()->loopLists().size(), lists);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM looplists")).toInt(), listRows);
    QCOMPARE(count(QStringLiteral("1")), loopRows);
    // A refused change does not move the colour index on.
    QCOMPARE(SLoopList::nextColorIndex(), nextColor);
    QCOMPARE(boxes.texts.size(), 1);
    // Only one box is expected, and its text contains "could not be".
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("could not be")), qPrintable(boxes.texts.first()));
}

void TestResourceView::colourChangeIsStored()
{
    SLoopList* list = addLoopList(QStringLiteral("Hue"));
    QVERIFY(list);
    const int before = list->colorIndex();
    QSignalSpy changed(list, &SLoopList::colorChanged);
    // A click advances the colour by one, wrapping after seven: from 6 it goes to 0.
    QTest::mouseClick(list->colorButton(), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list->colorIndex(), (before + 1) % 7);
    QCOMPARE(drawnColor(list), tableColor((before + 1) % 7));
    QCOMPARE(scalar(QStringLiteral("SELECT color FROM looplists WHERE id=%1").arg(list->id())).toInt(),
             (before + 1) % 7);
}

void TestResourceView::editsGoThroughHandler()
{
    SLoopList* list = addLoopList(QStringLiteral("Held"));
    QVERIFY(list);
    QVERIFY(fillSlot(list->id(), 7, QStringLiteral("Seven"), QStringLiteral("/tmp/seven.wav")));
    QList<stLoopListEdit> edits;
    // This handler only records, so the view itself changes nothing.
    view()->setEditHandler([&edits](const stLoopListEdit& e) { edits << e; });
    const int lists = view()->loopLists().size();

    view()->onClickedAddLoopList();
    // The Delete key on the entry asks for deletion; the toolbar action duplicates the chosen
    // LoopList.
    QTest::keyClick(list, Qt::Key_Delete);
    m_window->toolbar()->actionById(SToolbar::E_ACTION_DUPLICATE_LOOPLIST)->trigger();

    // Nothing is performed here: the handler (the undo stack) does it.
    QCOMPARE(view()->loopLists().size(), lists);
    QCOMPARE(edits.size(), 3);
    QCOMPARE(edits.at(0).kind, int(stLoopListEdit::E_ADD));
    // A LoopList still to be added has no id, shown as -1.
    QCOMPARE(edits.at(0).id, -1);
    QCOMPARE(edits.at(0).name, QStringLiteral("NewLoopList"));
    QCOMPARE(edits.at(1).kind, int(stLoopListEdit::E_DELETE));
    QCOMPARE(edits.at(1).id, list->id());
    QCOMPARE(edits.at(1).name, QStringLiteral("Held"));
    // A deleted LoopList carries its loops (only the slots holding one).
    QCOMPARE(edits.at(1).records.size(), 1);
    QCOMPARE(edits.at(1).records.first().value(QStringLiteral("Name")).toString(), QStringLiteral("Seven"));
    QCOMPARE(edits.at(2).kind, int(stLoopListEdit::E_DUPLICATE));
    QCOMPARE(edits.at(2).loopList.data(), list);

    // Performing the delete and then re-creating it from the edit restores the loops.
    view()->performEdit(edits.at(1));
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(list->id())), 0);
    // Re-created with the same widget, id and name at position 0, so it comes back first in the
    // view.
    SLoopList* again = view()->createEmptyLoopList(list, 0, edits.at(1).name, edits.at(1).id);
    QCOMPARE(again, list);
    // The stored record refills slot 7, and the other 199 slots are created empty.
    QVERIFY(view()->createLoopListWithRecords(again, edits.at(1).records));
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(list->id())), 200);
    QCOMPARE(count(QStringLiteral("looplistid=%1 AND isvalid='true' AND \"Loop #\"=7 AND Name='Seven'")
                       .arg(list->id())),
             1);
    QCOMPARE(view()->loopLists().first(), list);
}

void TestResourceView::createWithRecordsFillsSlots()
{
    // A LoopList is made first; the request then fills its slots.
    SLoopList* list = view()->createEmptyLoopList(nullptr, -1, QStringLiteral("Filled"), -1);
    QVERIFY(list);
    // Two library loops become slots 3 and 4; they stop being library or device rows.
    QVERIFY(SDatabaseManager::execute(QStringLiteral(
        "INSERT INTO loops (isvalid, inlibrary, deviceid, storagepath, \"Loop #\", Name, filepath) VALUES "
        "('true','true',NULL,NULL,3,'O''Brien','/tmp/a.wav'), ('true','false','/dev/x','internal',4,'B','/tmp/b.wav')")));
    const QList<QSqlRecord> records = rows(QStringLiteral("SELECT * FROM loops ORDER BY \"Loop #\""));
    QCOMPARE(records.size(), 2);
    // As the undo commands do it: through the device worker, under a progress dialog.
    stLoopListCreateRequest request {list, records};
    // The request is the payload the worker fills in; the dialog returns once the worker has
    // reported.
    SProgressDialog dialog(SEvent::E_CREATE_LOOPLIST, &request, m_window);
    dialog.execProgress();
    QVERIFY(dialog.boolResult());
    // The worker stores the list it filled in the request.
    QCOMPARE(request.created, list);
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(list->id())), 200);
    // Both slots are now neither library nor device rows: no device id and no storage path.
    QCOMPARE(count(QStringLiteral("looplistid=%1 AND isvalid='true' AND inlibrary='false' AND deviceid IS NULL AND "
                                  "storagepath IS NULL")
                       .arg(list->id())),
             2);
    QCOMPARE(scalar(QStringLiteral("SELECT Name FROM loops WHERE looplistid=%1 AND \"Loop #\"=3").arg(list->id()))
                 .toString(),
             QStringLiteral("O'Brien"));
    // A null list is refused.
    QVERIFY(!view()->createLoopListWithRecords(nullptr, records));
}

void TestResourceView::createFromDeviceLoops_data()
{
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QList<int>>("slots");
    // Preserving locations keeps loop numbers 12 and 40; otherwise the loops take slots 1 and 2 in
    // order.
    QTest::newRow("preserve locations") << true << QList<int> {12, 40};
    QTest::newRow("consecutive") << false << QList<int> {1, 2};
}

void TestResourceView::createFromDeviceLoops()
{
    QFETCH(bool, preserve);
    QFETCH(QList<int>, slots);
    stLoop first;
    first.name = QStringLiteral("Intro");
    first.loopNumber = 12;
    first.length = 75.25f;
    first.beatsPerMinute = 92.5f;
    first.loop = true;
    stLoop second;
    second.name = QStringLiteral("Outro");
    second.loopNumber = 40;
    second.genre = QStringLiteral("Funk");
    SLoopList* list = view()->createNewLoopList({first, second}, QStringLiteral("From pedal"), preserve);
    QVERIFY(list);
    QCOMPARE(list->name(), QStringLiteral("From pedal"));
    QCOMPARE(count(QStringLiteral("looplistid=%1").arg(list->id())), 200);
    const QList<QSqlRecord> filled = rows(
        QStringLiteral("SELECT * FROM loops WHERE looplistid=%1 AND isvalid='true' ORDER BY \"Loop #\"").arg(list->id()));
    QCOMPARE(filled.size(), 2);
    QCOMPARE(filled.at(0).value(QStringLiteral("Loop #")).toInt(), slots.at(0));
    QCOMPARE(filled.at(1).value(QStringLiteral("Loop #")).toInt(), slots.at(1));
    // A length of 75.25 s is stored as minutes, seconds and milliseconds: "01:15.250".
    QCOMPARE(filled.at(0).value(QStringLiteral("Length")).toString(), QStringLiteral("01:15.250"));
    QCOMPARE(filled.at(0).value(QStringLiteral("isLoop")).toString(), QStringLiteral("true"));
    QCOMPARE(filled.at(0).value(QStringLiteral("inlibrary")).toString(), QStringLiteral("false"));
    // The tempo is stored as an integer, and converting it back gives 92.5 again.
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(filled.at(0).value(QStringLiteral("bpMinute")).toLongLong()), 92.5f);
    // A loop with no genre gets "unspecified".
    QCOMPARE(filled.at(0).value(QStringLiteral("Genre")).toString(), QStringLiteral("unspecified"));
    QCOMPARE(filled.at(1).value(QStringLiteral("Genre")).toString(), QStringLiteral("Funk"));
}

void TestResourceView::toolbarCommands()
{
    SToolbar* toolbar = m_window->toolbar();
    // A new LoopList from the toolbar is chosen and starts renaming with its default name.
    toolbar->actionById(SToolbar::E_ACTION_NEW_LOOPLIST)->trigger();
    QCOMPARE(view()->loopLists().size(), 1);
    SLoopList* list = view()->currentLoopList();
    QVERIFY(list);
    QVERIFY(list->isRenaming());
    QCOMPARE(list->name(), QStringLiteral("NewLoopList"));
    // Return ends the renaming before duplicating, which acts on the chosen LoopList.
    list->onReturnPressed();
    toolbar->actionById(SToolbar::E_ACTION_DUPLICATE_LOOPLIST)->trigger();
    QCOMPARE(view()->loopLists().size(), 2);
    // The copy is added at the end and becomes the chosen LoopList.
    QCOMPARE(view()->currentLoopList(), view()->loopLists().last());

    // Selecting the Library: no current LoopList, and the send actions go away.
    QSignalSpy library(view(), &SResourceView::librarySelected);
    QTest::mouseClick(view()->libraryEntry(), Qt::LeftButton);
    QCOMPARE(library.count(), 1);
    QVERIFY(!view()->currentLoopList());
    QVERIFY(!toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)->isVisible());
    QVERIFY(!list->isSelected());
    // Without a pedal the send actions stay hidden for a LoopList too.
    QTest::mouseClick(list, Qt::LeftButton);
    QCOMPARE(view()->currentLoopList(), list);
    QVERIFY(list->isSelected());
    QVERIFY(!toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)->isVisible());
    QVERIFY(!toolbar->actionById(SToolbar::E_ACTION_SEND_TO_EXTERNAL)->isVisible());
    // In the LoopList's menu Delete comes last, set apart from the commands that send it to the pedal.
    const QList<QAction*> entries = list->contextMenu()->actions();
    QCOMPARE(entries.first()->objectName(), QStringLiteral("SLoopListActionRename"));
    QCOMPARE(entries.last()->objectName(), QStringLiteral("SLoopListActionDelete"));
    QVERIFY(entries.at(entries.size() - 2)->isSeparator());
    QVERIFY(entries.contains(toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)));
}

void TestResourceView::oneEntryHighlighted()
{
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO looplists VALUES(4,2,'Drums')")));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO looplists VALUES(9,5,'Bass')")));
    restart(m_window);
    SContentView* content = SContentView::instance();
    // True when the content view shows the given kind of source under the given title.
    const auto shows = [content](STableView::E_CONTENTTYPE type, const QString& title) {
        return content->currentContentType() == type && content->currentView()->sourceName() == title;
    };
    // At start the library is shown, and only the Library entry looks chosen.
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Library")});
    QVERIFY(shows(STableView::E_CONTENT_LIBRARY, QStringLiteral("Library")));

    // A new LoopList is shown and chosen, alone.
    SLoopList* added = addLoopList(QStringLiteral("Fresh"));
    QVERIFY(added);
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Fresh")});
    QVERIFY(shows(STableView::E_CONTENT_LOOPLIST, QStringLiteral("Fresh")));

    // The first loaded entry is "Drums", so clicking it moves the highlight there alone.
    QTest::mouseClick(view()->loopLists().first(), Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Drums")});

    // Leaving split view shows the library again, and the sidebar says so.
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SPLIT_VIEW)->trigger();
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SINGLE_VIEW)->trigger();
    QVERIFY(view()->isVisible());
    QVERIFY(shows(STableView::E_CONTENT_LIBRARY, QStringLiteral("Library")));
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Library")});
    QVERIFY(!view()->currentLoopList());

    // Deleting the shown LoopList chooses a neighbour, shown and highlighted.
    QTest::mouseClick(added, Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Fresh")});
    // "Fresh" is last of the three, so the one before it, "Bass", is chosen and shown.
    view()->onClickedRemoveLoopList(added);
    QCOMPARE(highlighted(), QStringList {QStringLiteral("Bass")});
    QVERIFY(shows(STableView::E_CONTENT_LOOPLIST, QStringLiteral("Bass")));
}

QTEST_MAIN(TestResourceView)
#include "tst_resourceview.moc"
