/*
 * Tests the resource view's node for a connected pedal against a simulated pedal from
 * PedalFixture. Each test builds a pedal with a model name, an external-memory flag and an
 * internal capacity, and may put loops into its slots before starting it. It then sends one poll
 * event to the device manager thread, so detection finishes before the test goes on. The tests
 * then check the node's widgets, the device rows in the loops table, the message boxes answered by
 * BoxAnswerer, and the slots the pedal really holds. init opens a fresh main window. cleanup
 * removes the test trigger, empties the loops and looplists tables, closes the window, destroys
 * the device handler and releases the pedal, so every test starts with no device and empty tables.
 */
#include "app/stoolbar.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "library/sloopdrag.h"
#include "views/sdevicememorynode.h"
#include "views/sdevicenode.h"
#include "views/slooplist.h"
#include "views/smemorygraph.h"
#include "pedalfixture.h"
#include "tst_resourceviewfixture.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include "views/scontentview.h"
#include "library/stableview.h"

using namespace ResourceFixture;

// The connected pedal in the resource view, over the virtual pedal: detection
// mirrors its loops, removal forgets them, and LoopLists are copied onto it.
class TestDeviceNode : public QObject
{
    Q_OBJECT
private:
    using Pedal = PedalFixture;
    // The default internal capacity is 8 * 1024 KiB; copyLeavesPedalAndLibraryAgreeing passes 2048
    // to make a memory that the third large loop overflows.
    static std::unique_ptr<Pedal> makePedal(const QString& model, bool external, quint32 internalKiB = 8 * 1024)
    {
        return std::make_unique<Pedal>(model, external, internalKiB);
    }
    // Starts the pedal and lets the worker find it; the node the resource view shows.
    SDeviceNode* detect(Pedal& pedal);
    // Returns one "slot|name|patch id" string per valid mirrored loop in the chosen memory, in
    // slot order, so a test can compare a whole memory with one list.
    static QStringList deviceRows(bool internal);
    // Drives one detection pass by hand rather than waiting for the worker, so the view's state
    // can be checked right after the call.
    static void poll();
    // Creates a LoopList named "To pedal" and fills the given slots from one audio file; returns
    // null on the first failure so the caller's QVERIFY stops the test.
    SLoopList* loopListWith(const QList<int>& slots, const QString& file);

    // Holds the WAV files written once in initTestCase and shared by every test.
    QTemporaryDir m_files;
    // QPointer so the pointer reads as null once the window is deleted, instead of dangling.
    QPointer<SMainWindow> m_window;
    // Owned here so a test can reset the simulator to unplug the pedal; cleanup releases it only
    // after the device handler is destroyed.
    std::unique_ptr<Pedal> m_pedal;
    SResourceView* view() const { return SResourceView::instance(); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void memoryGraph_data();
    void memoryGraph();
    void detectionMirrorsBothMemories();
    void sidebarHighlightsOneEntry();
    void modelWithoutExternalMemory();
    void copyToSmallerModelAsks_data();
    void copyToSmallerModelAsks();
    void copyLeavesPedalAndLibraryAgreeing_data();
    void copyLeavesPedalAndLibraryAgreeing();
    void copyQuestionSaysWhatIsLost_data();
    void copyQuestionSaysWhatIsLost();
    void noticesAndRefresh();
    void crowdedSidebarKeepsEntriesWhole();
    void sendActionsAndDrop();
    void quotesInPedalNames();
    void refusedMirrorIsReported();
};

void TestDeviceNode::initTestCase()
{
    // Parented to the test object, so it lives for the whole run rather than for one test.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    // The two tiny files differ only in the second argument; tinymono.wav feeds the 200-slot copy
    // and tiny.wav the small copies.
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("tiny.wav")), 2, 64));
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("tinymono.wav")), 1, 64));
    // About 700 KB: two fit into a 2 MiB memory, a third does not.
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("loop.wav")), 2, 175000));
}

void TestDeviceNode::init()
{
    m_window = startWindow();
    QVERIFY(m_window);
    // Set on every test, because cleanup destroys the handler and the next instance() call creates
    // a new one with its own client.
    SDeviceHandler::instance()->client().setTimeout(TestEnv::pedalTimeoutMs);
}

void TestDeviceNode::cleanup()
{
    // The refuse trigger from refusedMirrorIsReported would otherwise still block updates to loops
    // in the tests that run after it.
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    // The tables persist between tests, so rows from one test are deleted before the next test
    // counts or compares rows.
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists"));
    // The window is closed before the handler is destroyed, and the pedal simulator is released
    // last.
    closeWindow(m_window);
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
}

// The valid device rows of one memory: "slot|name|patch id".
QStringList TestDeviceNode::deviceRows(bool internal)
{
    QStringList result;
    // Only rows with a deviceid, the chosen storagepath and isvalid='true' count. For example, a
    // pedal with Kick in internal slot 1 gives "1|Kick|patch-Kick".
    for (const QSqlRecord& r :
         rows(QStringLiteral("SELECT \"Loop #\", Name, guidpatch FROM loops WHERE deviceid IS NOT NULL AND "
                             "storagepath='%1' AND isvalid='true' ORDER BY \"Loop #\"")
                  .arg(internal ? QStringLiteral("internal") : QStringLiteral("external"))))
        result << QStringLiteral("%1|%2|%3").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString());
    return result;
}

SDeviceNode* TestDeviceNode::detect(Pedal& pedal)
{
    // A pedal that fails to start yields null, which the caller's QVERIFY reports.
    if (!pedal.start())
        return nullptr;
    // poll returns only after detection has run, so the node, if any, already exists here.
    poll();
    return view()->deviceNode();
}

void TestDeviceNode::poll()
{
    // QCoreApplication::sendEvent calls the receiver's event handler directly on this thread
    // instead of queuing the event, which makes the poll synchronous.
    SEvent event(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &event);
}

SLoopList* TestDeviceNode::loopListWith(const QList<int>& slots, const QString& file)
{
    // Every list built here has the same name, which copyQuestionSaysWhatIsLost expects to find
    // quoted in the question text.
    SLoopList* list = addLoopList(QStringLiteral("To pedal"));
    if (!list)
        return nullptr;
    for (int slot : slots) {
        // Loop names follow the slot number, so slot 4 holds "New4"; the expected error texts and
        // mirrored rows in the copy tests depend on this.
        if (!fillSlot(list->id(), slot, QStringLiteral("New%1").arg(slot), file))
            return nullptr;
    }
    return list;
}

void TestDeviceNode::memoryGraph_data()
{
    // The ratio in each row is used / (used + free): 30 / (30 + 90) = 0.25, 64 / 64 = 1.0. The row
    // with both figures at zero expects 0 rather than a division by zero.
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("free");
    QTest::addColumn<double>("ratio");
    QTest::newRow("nothing known: empty bar") << 0 << 0 << 0.0;
    QTest::newRow("empty memory") << 0 << 120 << 0.0;
    QTest::newRow("a quarter") << 30 << 90 << 0.25;
    QTest::newRow("full") << 64 << 0 << 1.0;
}

void TestDeviceNode::memoryGraph()
{
    QFETCH(int, used);
    QFETCH(int, free);
    QFETCH(double, ratio);
    // The true argument gives the internal memory node, as the name label and icon name checked
    // below show.
    SDeviceMemoryNode node(true);
    node.setFigures(used, free);
    QCOMPARE(node.usedLabel()->text(), QString::number(used) + QStringLiteral(" MB used"));
    QCOMPARE(node.freeLabel()->text(), QString::number(free) + QStringLiteral(" MB free"));
    QCOMPARE(node.graph()->ratio(), ratio);
    // The bar keeps a fixed 105 x 8 size whatever the figures are.
    QCOMPARE(node.graph()->size(), QSize(105, 8));
    QCOMPARE(node.nameLabel()->text(), QStringLiteral("Internal"));
    QCOMPARE(node.iconLabel()->objectName(), QStringLiteral("SDeviceMemoryNodeLabelMemoryIconInternal"));
    // Painting a bar with these figures must not go wrong.
    node.graph()->grab();
}

// Builds an HD model with external memory, loops in internal slots 1 and 3 and external slot 2,
// and 3 MiB of filler in internal memory.
void TestDeviceNode::detectionMirrorsBothMemories()
{
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->makeSlot(true, 1, QStringLiteral("Kick")));
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Snare")));
    QVERIFY(m_pedal->makeSlot(false, 2, QStringLiteral("Pad")));
    // 3 MiB of the 8 MiB internal memory are taken.
    QFile ballast(m_pedal->config.internalDir + QStringLiteral("/ballast.bin"));
    QVERIFY(ballast.open(QIODevice::WriteOnly));
    ballast.write(QByteArray(3 * 1024 * 1024, 'x'));
    ballast.close();
    QVERIFY(m_pedal->start());

    // The spies are created after the pedal starts but before the poll, so they count only this
    // detection and the later unplug.
    QSignalSpy added(view(), &SResourceView::deviceNodeAdded);
    QSignalSpy removed(view(), &SResourceView::deviceRemoved);
    poll();
    QCOMPARE(added.count(), 1);
    SDeviceNode* node = view()->deviceNode();
    QVERIFY(node);
    QVERIFY(view()->isDevicePresent());
    QCOMPARE(node->deviceName(), QStringLiteral("Ostino Alto HD"));
    QCOMPARE(node->nameLabel()->text(), QStringLiteral("Ostino Alto HD"));
    // The icon's object name carries the model name with its spaces replaced by underscores.
    QCOMPARE(node->iconButton()->objectName(), QStringLiteral("SDeviceNodePushButtonDeviceIconOstino_Alto_HD"));
    // The device id the node keeps is the simulator's port path, and the SQL checks below quote
    // that same value.
    QCOMPARE(node->deviceId(), m_pedal->sim->portPath());
    QVERIFY(node->hasExternalMemory());
    QVERIFY(!node->externalNode()->isHidden());
    QVERIFY(node->isEnabled());
    QCOMPARE(node->internalNode()->usedLabel()->text(), QStringLiteral("3 MB used"));
    QCOMPARE(node->internalNode()->freeLabel()->text(), QStringLiteral("4 MB free"));
    QCOMPARE(node->externalNode()->usedLabel()->text(), QStringLiteral("0 MB used"));
    QCOMPARE(node->externalNode()->freeLabel()->text(), QStringLiteral("15 MB free"));
    // The two figures never run into each other, even large ones on a big card.
    node->externalNode()->setFigures(31250, 122000);
    for (SDeviceMemoryNode* memory : {node->internalNode(), node->externalNode()}) {
        QLabel* used = memory->usedLabel();
        QLabel* free = memory->freeLabel();
        QVERIFY(used->isVisible() && free->isVisible());
        // QTRY_VERIFY2 retries until the layout has settled, and the message prints the widths
        // when the check fails.
        QTRY_VERIFY2(!used->geometry().intersects(free->geometry()) && used->width() >= used->sizeHint().width() &&
                         free->width() >= free->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 %2 hint %3 %4 button %5")
                                    .arg(used->width())
                                    .arg(free->width())
                                    .arg(used->sizeHint().width())
                                    .arg(free->sizeHint().width())
                                    .arg(memory->width())));
    }

    // Both memories are mirrored: every slot a row, the loops at their slot numbers.
    const QString port = SDatabaseManager::quote(m_pedal->sim->portPath());
    // This model has a row for each of its 200 slots in each memory, empty slots included;
    // deviceRows keeps only the valid ones.
    QCOMPARE(count(QStringLiteral("deviceid=%1 AND storagepath='internal'").arg(port)), 200);
    QCOMPARE(count(QStringLiteral("deviceid=%1 AND storagepath='external'").arg(port)), 200);
    QCOMPARE(deviceRows(true),
             (QStringList {QStringLiteral("1|Kick|patch-Kick"), QStringLiteral("3|Snare|patch-Snare")}));
    QCOMPARE(deviceRows(false), QStringList {QStringLiteral("2|Pad|patch-Pad")});
    // A mirrored loop is not in the library and not on a LoopList, and it gets the defaults
    // checked below.
    const QSqlRecord kick = rows(QStringLiteral("SELECT * FROM loops WHERE Name='Kick'")).value(0);
    QCOMPARE(kick.value(QStringLiteral("devicename")).toString(), QStringLiteral("Ostino Alto HD"));
    QCOMPARE(kick.value(QStringLiteral("inlibrary")).toString(), QStringLiteral("false"));
    QVERIFY(kick.isNull(QStringLiteral("looplistid")));
    QCOMPARE(kick.value(QStringLiteral("Genre")).toString(), QStringLiteral("unspecified"));
    QCOMPARE(kick.value(QStringLiteral("Rating")).toInt(), 4);
    QCOMPARE(kick.value(QStringLiteral("isLoop")).toString(), QStringLiteral("true"));
    QCOMPARE(kick.value(QStringLiteral("Length")).toString(), QStringLiteral("00:00.001"));
    // The tempo is stored as an integer bpMinute value and converted back here for comparison with
    // 96.5.
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(kick.value(QStringLiteral("bpMinute")).toLongLong()), 96.5f);
    // Slot 1 maps to the Patch01 folder; the copy tests' fault patterns use the same
    // PatchNN/PhraseA/phrase.wav form to pick a slot.
    QVERIFY(kick.value(QStringLiteral("filepath")).toString().endsWith(QStringLiteral("Patch01/PhraseA/phrase.wav")));

    // A right click on the dock offers Refresh Device while the pedal is there.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), view()->mapToGlobal(QPoint(5, 5)));
    // The event is delivered synchronously, so the menu is built when contextMenu() is read.
    QCoreApplication::sendEvent(view(), &menuEvent);
    QMenu* menu = view()->contextMenu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    QCOMPARE(texts.first(), QStringLiteral("Refresh Device"));
    QVERIFY(texts.contains(m_window->toolbar()->actionById(SToolbar::E_ACTION_SYNCHRONIZE)->text()));
    QVERIFY(texts.contains(QStringLiteral("Add New LoopList")));
    QVERIFY(view()->refreshAction()->isVisible());
    menu->close();

    // The pedal goes away: its node and its rows go too.
    m_pedal->sim.reset();
    poll();
    QCOMPARE(removed.count(), 1);
    QVERIFY(!view()->deviceNode());
    QVERIFY(!view()->isDevicePresent());
    // Removal deletes every device row, not only the valid ones.
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL")), 0);
    QVERIFY(!view()->refreshAction()->isVisible());
}

void TestDeviceNode::sidebarHighlightsOneEntry()
{
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->start());
    poll();
    SDeviceNode* node = view()->deviceNode();
    QVERIFY(node);
    SLoopList* library = view()->libraryEntry();
    SLoopList* list = addLoopList(QStringLiteral("Set"));
    QVERIFY(list);
    // Collects the entries that look chosen; after each click the list must contain exactly one
    // entry.
    const auto highlighted = [&] {
        QStringList shown;
        if (library->isSelected())
            shown << QStringLiteral("library");
        if (list->isSelected())
            shown << QStringLiteral("looplist");
        if (node->internalNode()->isChecked())
            shown << QStringLiteral("internal");
        if (node->externalNode()->isChecked())
            shown << QStringLiteral("external");
        return shown;
    };
    QTest::mouseClick(library, Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList{"library"});
    QTest::mouseClick(node->externalNode(), Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList{"external"});
    QTest::mouseClick(list, Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList{"looplist"});
    QTest::mouseClick(node->internalNode(), Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList{"internal"});
    // Choosing a memory marks the device node as selected, and choosing the library clears it
    // again.
    QVERIFY(node->isSelected());
    QTest::mouseClick(library, Qt::LeftButton);
    QCOMPARE(highlighted(), QStringList{"library"});
    QVERIFY(!node->isSelected());
}

void TestDeviceNode::modelWithoutExternalMemory()
{
    // This model has no external memory and 99 internal slots, compared with 200 for the HD model.
    m_pedal = makePedal(QStringLiteral("Ostino Alto"), false);
    SDeviceNode* node = detect(*m_pedal);
    QVERIFY(node);
    QVERIFY(!node->hasExternalMemory());
    QVERIFY(node->externalNode()->isHidden());
    QVERIFY(!node->internalNode()->isHidden());
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL AND storagepath='internal'")), 99);
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL AND storagepath='external'")), 0);

    SLoopList* list = addLoopList(QStringLiteral("Mono"));
    QVERIFY(list);
    QTest::mouseClick(list, Qt::LeftButton);
    SToolbar* toolbar = m_window->toolbar();
    QVERIFY(toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)->isVisible());
    QVERIFY(!toolbar->actionById(SToolbar::E_ACTION_SEND_TO_EXTERNAL)->isVisible());
    // Choosing the pedal's memory takes the LoopList selection away, and the send actions with it.
    QSignalSpy internal(view(), &SResourceView::clickedMemoryInternal);
    QTest::mouseClick(node->internalNode(), Qt::LeftButton);
    QCOMPARE(internal.count(), 1);
    QVERIFY(node->isSelected());
    QVERIFY(!view()->currentLoopList());
    QVERIFY(!list->isSelected());
    QVERIFY(!toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)->isVisible());
    // The external send does nothing for this model.
    QVERIFY(!view()->sendLoopListToDevice(list->id(), false));
}

void TestDeviceNode::copyToSmallerModelAsks_data()
{
    // The answers are given to the boxes in the order they appear; questions is the number of
    // questions expected before any summary.
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("written");
    // 200 filled slots against a 99-slot pedal: after the general question, a second one asks
    // about truncation. Two Yes answers write slots 1 to 99.
    QTest::newRow("yes, yes: the first 99") << QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::Yes}
                                           << 2 << 99;
    // A No to either question writes nothing, and no summary box follows.
    QTest::newRow("yes, no: nothing") << QList<QMessageBox::StandardButton> {QMessageBox::Yes, QMessageBox::No} << 2
                                      << 0;
    QTest::newRow("no: nothing") << QList<QMessageBox::StandardButton> {QMessageBox::No} << 1 << 0;
}

void TestDeviceNode::copyToSmallerModelAsks()
{
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(int, questions);
    QFETCH(int, written);
    m_pedal = makePedal(QStringLiteral("Ostino Alto"), false);
    QVERIFY(detect(*m_pedal));
    QList<int> all;
    for (int slot = 1; slot <= 200; ++slot)
        all << slot;
    // All 200 slots are filled, which is more than this model's 99.
    SLoopList* list = loopListWith(all, m_files.filePath(QStringLiteral("tinymono.wav")));
    QVERIFY(list);

    BoxAnswerer boxes(answers, QMessageBox::Ok);
    // The send reports success only when something was written.
    QCOMPARE(view()->sendLoopListToDevice(list->id(), true), written > 0);
    // A copy that ran ends with its summary.
    QCOMPARE(boxes.texts.size(), written > 0 ? questions + 1 : questions);
    QVERIFY(boxes.texts.at(0).endsWith(QStringLiteral("This operation can not be undone. Are you sure you want to "
                                                      "replace the existing items in the device?")));
    // The first question counts only the loops that fit: 99, not 200.
    QVERIFY2(boxes.texts.at(0).contains(QStringLiteral("99 loops will go into empty slots.")),
             qPrintable(boxes.texts.at(0)));
    if (questions > 1) {
        QCOMPARE(boxes.texts.at(1),
                 QStringLiteral("Only first 99 loops will be copied to the device. Do you want to proceed?"));
        // The truncation question defaults to No, so pressing Return there copies nothing.
        QCOMPARE(boxes.defaults.at(1), QMessageBox::No);
    }
    if (written > 0)
        QVERIFY2(boxes.texts.last().contains(QStringLiteral("99 loops written, none deleted, none failed.")),
                 qPrintable(boxes.texts.last()));
    // The pedal's own slots are checked directly, and the library's mirror must report the same
    // count.
    const QList<int> slots = m_pedal->slots(true);
    QCOMPARE(slots.size(), written);
    QCOMPARE(deviceRows(true).size(), written);
    if (written) {
        QCOMPARE(slots.first(), 1);
        QCOMPARE(slots.last(), 99);
        QVERIFY(deviceRows(true).last().startsWith(QStringLiteral("99|New99|")));
        QVERIFY(view()->lastCopyError().isEmpty());
    }
}

void TestDeviceNode::copyLeavesPedalAndLibraryAgreeing_data()
{
    // Columns: slots filled in the list, loops on the pedal before the copy, internal capacity,
    // source file, a path pattern whose writes the simulator fails, slots the pedal holds
    // afterwards, slots that got a New loop, the expected last copy error, and part of the
    // summary.
    QTest::addColumn<QList<int>>("listSlots");
    QTest::addColumn<QList<int>>("oldSlots");
    QTest::addColumn<quint32>("capacityKiB");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("failPattern");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("summary");
    // List slot 2 over pedal slots 1 to 3: slot 2 is replaced, and slots 1 and 3 are deleted
    // because they are empty in the list, giving "1 loop written, 2 deleted".
    QTest::newRow("empty slots empty the pedal's") << QList<int> {2} << QList<int> {1, 2, 3} << 8192u << "tiny.wav"
                                                   << "" << QList<int> {2} << QList<int> {2} << ""
                                                   << "1 loop written, 2 deleted, none failed.";
    // About 700 KB per file in 2 MiB: slots 1 and 2 are written and slot 3 fails. The %1 in the
    // summary is filled with the error text wrapped in <p> tags.
    QTest::newRow("out of space") << QList<int> {1, 2, 3} << QList<int> {} << 2048u << "loop.wav" << ""
                                  << QList<int> {1, 2} << QList<int> {1, 2}
                                  << "There is not enough space on internal storage to copy the file "
                                     "'<b>loop.wav</b>'. Please free some space and try again."
                                  << "stopped at slot 3.</p>%1<p>Before that, 2 loops written and 0 deleted. Slot 3 "
                                     "failed; the slots after it were left as they were.";
    // The source file is never created, so slot 1 fails at once. The copy stops there, and Old2
    // stays in slot 2.
    QTest::newRow("unreadable audio") << QList<int> {1, 2} << QList<int> {2} << 8192u << "missing.wav" << ""
                                      << QList<int> {2} << QList<int> {}
                                      << "The file '<b>missing.wav</b>' for slot 1 could not be converted to the "
                                         "device format."
                                      << "stopped at slot 1.</p>%1<p>Before that, 0 loops written and 0 deleted.";
    // The slot was empty: it is empty again, and the user hears so.
    QTest::newRow("pedal refuses a write") << QList<int> {1, 2, 3, 4} << QList<int> {3, 6} << 8192u << "tiny.wav"
                                           << "Patch04/PhraseA/phrase.wav" << QList<int> {1, 2, 3, 6}
                                           << QList<int> {1, 2, 3}
                                           << "The loop '<b>New4</b>' could not be written to slot 4 of the device. "
                                              "Slot 4 of the internal memory keeps what it held before."
                                           << "Before that, 3 loops written and 0 deleted. Slot 4 failed";
    // The old loop could not be read aside: it is left as it was.
    QTest::newRow("old loop unreadable") << QList<int> {1, 2, 3, 4} << QList<int> {3, 6} << 8192u << "tiny.wav"
                                         << "Patch03/PhraseA/phrase.wav" << QList<int> {1, 2, 3, 6}
                                         << QList<int> {1, 2}
                                         << "The loop '<b>New3</b>' could not be written to slot 3 of the device. "
                                            "The loop already in the slot could not be read, so it was left as it was."
                                         << "Before that, 2 loops written and 0 deleted. Slot 3 failed";
}

void TestDeviceNode::copyLeavesPedalAndLibraryAgreeing()
{
    QFETCH(QList<int>, listSlots);
    QFETCH(QList<int>, oldSlots);
    QFETCH(quint32, capacityKiB);
    QFETCH(QString, file);
    QFETCH(QString, failPattern);
    QFETCH(QList<int>, expected);
    QFETCH(QList<int>, written);
    QFETCH(QString, error);
    QFETCH(QString, summary);
    // Internal memory only, with the capacity from the row.
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), false, capacityKiB);
    for (int slot : oldSlots)
        QVERIFY(m_pedal->makeSlot(true, slot, QStringLiteral("Old%1").arg(slot)));
    QVERIFY(detect(*m_pedal));
    SLoopList* list = loopListWith(listSlots, m_files.filePath(file));
    QVERIFY(list);
    // An empty pattern means the simulator fails nothing.
    if (!failPattern.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = failPattern;
        m_pedal->sim->setFault(fault);
    }

    QSignalSpy memory(view(), &SResourceView::memoryInfo);
    // Yes answers the single confirmation, and Ok closes the summary.
    BoxAnswerer boxes({QMessageBox::Yes}, QMessageBox::Ok);
    // Success is expected exactly when the row expects no error.
    QCOMPARE(view()->sendLoopListToDevice(list->id(), true), error.isEmpty());
    QCOMPARE(view()->lastCopyError(), error);
    // One summary after the question says what was written, deleted and what failed, and why.
    QCOMPARE(boxes.texts.size(), 2);
    // Summaries with %1 embed the error paragraph. The others are matched as a plain fragment.
    QVERIFY2(boxes.texts.last().contains(summary.contains(QLatin1String("%1")) ? summary.arg(QStringLiteral("<p>") + error + QStringLiteral("</p>")) : summary),
             qPrintable(boxes.texts.last()));
    QCOMPARE(boxes.titles.last(), QStringLiteral("Spoolbox HD"));
    // The memory just written is shown, and chosen in the sidebar alone.
    QCOMPARE(SContentView::instance()->currentContentType(), STableView::E_CONTENT_DEVICE_INTERNAL);
    QVERIFY(view()->deviceNode()->isSelected());
    QVERIFY(!view()->currentLoopList());
    QVERIFY(memory.count() > 0);
    // The fault is cleared before the pedal is read again below, so the refresh is not hit by it.
    m_pedal->sim->setFault(SPedalFault());

    // The pedal holds what the library says it holds ...
    QCOMPARE(m_pedal->slots(true), expected);
    const QStringList mirrored = deviceRows(true);
    QCOMPARE(mirrored.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // A slot that got a written loop carries a New name, and any other slot keeps its Old
        // name. For example, in the "old loop unreadable" row slot 3 is not in written, so its row
        // must start "3|Old3|".
        const QString name = written.contains(expected.at(i)) ? QStringLiteral("New%1") : QStringLiteral("Old%1");
        QVERIFY2(mirrored.at(i).startsWith(QStringLiteral("%1|%2|").arg(expected.at(i)).arg(name.arg(expected.at(i)))),
                 qPrintable(mirrored.at(i)));
    }
    // ... and reading it afresh ("Refresh Device") finds exactly that.
    QSignalSpy removed(view(), &SResourceView::deviceRemoved);
    // The right click builds the view's menu, as a user's would, before its Refresh Device action
    // is triggered.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), view()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view(), &menuEvent);
    view()->contextMenu()->close();
    view()->refreshAction()->trigger();
    // A refresh drops the node and all device rows at once, and the next poll reads the pedal
    // again.
    QCOMPARE(removed.count(), 1);
    QVERIFY(!view()->deviceNode());
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL")), 0);
    poll();
    QVERIFY(view()->deviceNode());
    // Reading the pedal afresh gives exactly the rows the copy left, so the mirror and the pedal
    // agree.
    QCOMPARE(deviceRows(true), mirrored);
}

void TestDeviceNode::copyQuestionSaysWhatIsLost_data()
{
    QTest::addColumn<QList<int>>("listSlots");
    QTest::addColumn<QList<int>>("pedalSlots");
    QTest::addColumn<QString>("lost");
    QTest::addColumn<int>("icon");
    // The pedal's loops were lost to a Return on a bare question: now Return answers No.
    QTest::newRow("empty LoopList") << QList<int> {} << QList<int> {1, 2, 5}
                                    << "The LoopList is empty: all 3 loops in the internal memory will be deleted."
                                    << int(QMessageBox::Warning);
    // List slots 1 and 3 over pedal slots 1 and 2: slot 1 is replaced, slot 2 is deleted, and slot
    // 3 is new.
    QTest::newRow("partly filled") << QList<int> {1, 3} << QList<int> {1, 2}
                                   << "1 loop on the pedal will be replaced.\n"
                                      "1 loop on the pedal will be deleted, because its slot is empty in the "
                                      "LoopList.\n1 loop will go into an empty slot."
                                   << int(QMessageBox::Warning);
    QList<int> all;
    for (int slot = 1; slot <= 200; ++slot)
        all << slot;
    // All 200 list slots over pedal slot 4: one replaced and 199 new.
    QTest::newRow("full") << all << QList<int> {4} << "1 loop on the pedal will be replaced.\n"
                                                      "199 loops will go into empty slots."
                          << int(QMessageBox::Warning);
    // Nothing on the pedal is touched, so the box uses the Question icon instead of Warning.
    QTest::newRow("nothing lost") << QList<int> {7} << QList<int> {}
                                  << "1 loop will go into an empty slot.\n"
                                     "No loop on the pedal will be replaced or deleted."
                                  << int(QMessageBox::Question);
}

void TestDeviceNode::copyQuestionSaysWhatIsLost()
{
    QFETCH(QList<int>, listSlots);
    QFETCH(QList<int>, pedalSlots);
    QFETCH(QString, lost);
    QFETCH(int, icon);
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), false);
    for (int slot : pedalSlots)
        QVERIFY(m_pedal->makeSlot(true, slot, QStringLiteral("Old%1").arg(slot)));
    QVERIFY(detect(*m_pedal));
    SLoopList* list = loopListWith(listSlots, m_files.filePath(QStringLiteral("tiny.wav")));
    QVERIFY(list);

    // Return, as a hurried user presses it.
    int shownIcon = -1;
    QTimer iconWatch;
    connect(&iconWatch, &QTimer::timeout, this, [&shownIcon] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            shownIcon = box->icon();
    });
    iconWatch.start(1);
    BoxAnswerer boxes({QMessageBox::NoButton}, QMessageBox::No);
    // The question is answered with its default, No, so the send reports failure.
    QVERIFY(!view()->sendLoopListToDevice(list->id(), true));
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.titles.first(), QStringLiteral("Spoolbox HD"));
    QCOMPARE(boxes.defaults.first(), QMessageBox::No);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(boxes.texts.first(),
             QStringLiteral("Copy the LoopList \"To pedal\" onto the internal memory of the Ostino Alto HD?\n\n") +
                 lost +
                 QStringLiteral("\n\nThis operation can not be undone. Are you sure you want to replace the "
                                "existing items in the device?"));
    // Nothing happened on the pedal.
    QCOMPARE(m_pedal->slots(true), pedalSlots);
    // The mirrored rows match the untouched pedal slot count.
    QCOMPARE(deviceRows(true).size(), pedalSlots.size());
}

void TestDeviceNode::crowdedSidebarKeepsEntriesWhole()
{
    // More LoopLists than the dock is high: the scroll bar comes up and the
    // entries are laid out at their smallest.
    for (int i = 1; i <= 40; ++i)
        QVERIFY(addLoopList(QStringLiteral("Set %1").arg(i)));
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), true);
    SDeviceNode* node = detect(*m_pedal);
    QVERIFY(node);
    // Pending layout events are processed first, so sizes and scroll bar visibility are final
    // before they are measured.
    QCoreApplication::processEvents();
    auto* scrollArea = view()->findChild<QScrollArea*>(QStringLiteral("SResourceViewScrollAreaMain"));
    QVERIFY(scrollArea);
    QVERIFY(scrollArea->verticalScrollBar()->isVisible());

    // A memory node keeps the height its figures need, a line each.
    for (SDeviceMemoryNode* memory : {node->internalNode(), node->externalNode()}) {
        // The node must not be squeezed below what its layout asks for.
        QVERIFY2(memory->height() >= memory->layout()->sizeHint().height(),
                 qPrintable(QStringLiteral("%1 px high, %2 needed")
                                .arg(memory->height())
                                .arg(memory->layout()->sizeHint().height())));
    }

    // The entries, up to the add button, stay clear of the scroll bar.
    auto* add = view()->findChild<QPushButton*>(QStringLiteral("SResourceViewPushButtonLooplistAdd"));
    QVERIFY(add);
    // Right edges are mapped into viewport coordinates, so a value above the viewport width means
    // the entry runs under the scroll bar.
    const int addRight = add->mapTo(scrollArea->viewport(), QPoint(add->width(), 0)).x();
    const int externalRight =
        node->externalNode()->mapTo(scrollArea->viewport(), QPoint(node->externalNode()->width(), 0)).x();
    QVERIFY2(addRight <= scrollArea->viewport()->width() && externalRight <= scrollArea->viewport()->width(),
             qPrintable(QStringLiteral("add ends at %1, external at %2, viewport %3 wide")
                            .arg(addRight)
                            .arg(externalRight)
                            .arg(scrollArea->viewport()->width())));
}

void TestDeviceNode::noticesAndRefresh()
{
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->makeSlot(true, 1, QStringLiteral("Kick")));
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Snare")));
    QVERIFY(m_pedal->makeSlot(false, 2, QStringLiteral("Pad")));
    QSignalSpy notices(view(), &SResourceView::notice);
    QStatusBar* status = m_window->statusBar();
    QAction* toolbarRefresh = m_window->toolbar()->refreshDeviceAction();
    // Before any pedal is detected, the tool bar's refresh action is disabled.
    QVERIFY(!toolbarRefresh->isEnabled());

    // Detection is told in the status bar, without a box to close.
    SDeviceNode* node = detect(*m_pedal);
    QVERIFY(node);
    const QString connected =
        QStringLiteral("Ostino Alto HD connected: 2 loops in the internal memory, 1 loop in the external memory.");
    // Detection sends exactly one notice, and the status bar shows the same text.
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.last().at(0).toString(), connected);
    QCOMPARE(status->currentMessage(), connected);
    // Counts go stale once loops are sent or removed: the line goes by itself.
    QVERIFY(notices.last().at(1).toInt() > 0);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(toolbarRefresh->isEnabled());
    QVERIFY(m_window->toolbar()->deviceMenu()->actions().contains(toolbarRefresh));

    // Refresh Device from the node's own menu (a right click on a memory reaches it) ...
    QTest::mouseClick(node->externalNode(), Qt::LeftButton);
    QCOMPARE(SContentView::instance()->currentContentType(), STableView::E_CONTENT_DEVICE_EXTERNAL);
    const QPoint at = node->externalNode()->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, node->externalNode()->mapToGlobal(at));
    // The event goes to the memory node, but the menu that opens belongs to the device node.
    QCoreApplication::sendEvent(node->externalNode(), &menuEvent);
    // The event is accepted here, and the check below confirms the view's own menu did not open as
    // well.
    QVERIFY(menuEvent.isAccepted());
    QMenu* menu = node->contextMenu();
    QVERIFY(menu);
    QVERIFY(!view()->contextMenu() || !view()->contextMenu()->isVisible());
    // Refresh first, then the window's backup and restore of the whole pedal.
    QCOMPARE(menu->actions().size(), 3);
    QAction* refresh = menu->actions().first();
    QCOMPARE(refresh->text(), QStringLiteral("Refresh Device"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Back Up Pedal…"));
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Restore Pedal…"));
    QVERIFY(refresh->isEnabled());
    menu->close();
    // Triggering drops the node at once and announces the new read before any poll happens.
    refresh->trigger();
    QVERIFY(!view()->deviceNode());
    QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Reading the Ostino Alto HD again..."));
    // ... reads the pedal again and comes back to the memory that was shown.
    poll();
    node = view()->deviceNode();
    QVERIFY(node);
    QCOMPARE(notices.last().at(0).toString(),
             QStringLiteral("Ostino Alto HD read again: 2 loops in the internal memory, 1 loop in the external "
                            "memory."));
    QCOMPARE(SContentView::instance()->currentContentType(), STableView::E_CONTENT_DEVICE_EXTERNAL);
    QVERIFY(node->externalNode()->isChecked());
    QVERIFY(node->isSelected());

    // The tool bar's Device menu refreshes too.
    toolbarRefresh->trigger();
    QVERIFY(!view()->deviceNode());
    poll();
    QVERIFY(view()->deviceNode());

    // The pedal stops answering mid-session: the status bar says so.
    m_pedal->sim.reset();
    poll();
    QVERIFY(!view()->deviceNode());
    const QString gone = QStringLiteral("The Ostino Alto HD was unplugged or is not answering.");
    QCOMPARE(notices.last().at(0).toString(), gone);
    // This notice's second value is 0, unlike the positive value sent with the connection notice.
    QCOMPARE(notices.last().at(1).toInt(), 0);
    QCOMPARE(status->currentMessage(), gone);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!toolbarRefresh->isEnabled());
    QCOMPARE(SContentView::instance()->currentContentType(), STableView::E_CONTENT_LIBRARY);
}

void TestDeviceNode::sendActionsAndDrop()
{
    // This model has both memories, so both send actions show for a selected LoopList.
    m_pedal = makePedal(QStringLiteral("Ostino Alto XT"), true);
    SDeviceNode* node = detect(*m_pedal);
    QVERIFY(node);
    SLoopList* list = loopListWith({1}, m_files.filePath(QStringLiteral("tiny.wav")));
    QVERIFY(list);
    QTest::mouseClick(list, Qt::LeftButton);
    SToolbar* toolbar = m_window->toolbar();
    QAction* toExternal = toolbar->actionById(SToolbar::E_ACTION_SEND_TO_EXTERNAL);
    QVERIFY(toolbar->actionById(SToolbar::E_ACTION_SEND_TO_INTERNAL)->isVisible());
    QVERIFY(toExternal->isVisible());
    {
        // One answer for the confirmation and one for the summary; the braces close this answerer
        // before the next one is created.
        BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
        toExternal->trigger();
        QCOMPARE(boxes.texts.size(), 2);
    }
    QCOMPARE(m_pedal->slots(false), QList<int> {1});
    // The external node remembers the LoopList last copied to it.
    QCOMPARE(node->externalNode()->lastCopiedLoopList(), list);

    // Dropping the LoopList onto the Internal node copies it there.
    std::unique_ptr<QMimeData> payload(SLoopDrag::createLoopListData(list->id()));
    const QPoint centre = node->internalNode()->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(node->internalNode(), &enter);
    // The enter event must be accepted, or the drop that follows would not be a valid drop.
    QVERIFY(enter.isAccepted());
    {
        BoxAnswerer boxes({QMessageBox::Yes});
        QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction, payload.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(node->internalNode(), &drop);
        // The drop asks the same confirmation as a send and ends with a summary.
        QCOMPARE(boxes.texts.size(), 2);
    }
    QCOMPARE(m_pedal->slots(true), QList<int> {1});
    QCOMPARE(deviceRows(true).size(), 1);

    // Other data is refused.
    QMimeData text;
    text.setText(QStringLiteral("1"));
    // Plain text is not LoopList drag data, so the memory node refuses it.
    QDragEnterEvent other(centre, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(node->internalNode(), &other);
    QVERIFY(!other.isAccepted());

    // A deleted LoopList is forgotten by the node it was sent to.
    QVERIFY(view()->onClickedRemoveLoopList(list) >= 0);
    QVERIFY(!node->externalNode()->lastCopiedLoopList());
}

void TestDeviceNode::quotesInPedalNames()
{
    // Names the pedal reports go into SQL as values, never as statement text.
    m_pedal = makePedal(QStringLiteral("O'Hara \"Special\""), true);
    QVERIFY(m_pedal->makeSlot(true, 4, QStringLiteral("Rock'n'Roll")));
    SDeviceNode* node = detect(*m_pedal);
    QVERIFY(node);
    QCOMPARE(node->deviceName(), QStringLiteral("O'Hara \"Special\""));
    // Here the test's own SQL literal doubles the single quote; the rows must hold the name
    // unchanged.
    QCOMPARE(count(QStringLiteral("devicename='O''Hara \"Special\"' AND storagepath='internal'")), 99);
    QCOMPARE(deviceRows(true), QStringList {QStringLiteral("4|Rock'n'Roll|patch-Rock'n'Roll")});

    SLoopList* list = addLoopList(QStringLiteral("Quotes"));
    QVERIFY(list);
    QVERIFY(fillSlot(list->id(), 1, QStringLiteral("It's \"live\""), m_files.filePath(QStringLiteral("tiny.wav"))));
    // Two Yes answers: one for the confirmation and one for any later box.
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Yes});
    QVERIFY(view()->sendLoopListToDevice(list->id(), true));
    QCOMPARE(m_pedal->slots(true), QList<int> {1});
    QCOMPARE(deviceRows(true).size(), 1);
    QVERIFY(deviceRows(true).first().startsWith(QStringLiteral("1|It's \"live\"|")));

    m_pedal->sim.reset();
    poll();
    // The unplug still removes every row, quoted names included.
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL")), 0);
}

void TestDeviceNode::refusedMirrorIsReported()
{
    // The library refuses the pedal's second loop: its memory is not shown half, and the user hears which loop.
    m_pedal = makePedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->makeSlot(true, 1, QStringLiteral("Kick")));
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Snare")));
    QVERIFY(m_pedal->makeSlot(false, 2, QStringLiteral("Pad")));
    // The trigger aborts any UPDATE that sets a loops row's Name to Snare. The error reported
    // below shows that storing internal slot 3 goes through such an update.
    QVERIFY(SDatabaseManager::execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON loops WHEN NEW.Name='Snare' BEGIN SELECT RAISE(ABORT, 'no'); END")));
    // No answers are queued; Ok closes the single error box.
    BoxAnswerer boxes({}, QMessageBox::Ok);
    QVERIFY(detect(*m_pedal));
    QCOMPARE(boxes.texts,
             QStringList {QStringLiteral("The loop 'Snare' in slot 3 of the device could not be stored in the library.")});
    QCOMPARE(view()->lastMirrorError(), boxes.texts.value(0));
    // The whole internal memory stays unmirrored, not just Snare, while the external memory with
    // Pad is mirrored as usual.
    QCOMPARE(deviceRows(true), QStringList());
    QCOMPARE(deviceRows(false), QStringList {QStringLiteral("2|Pad|patch-Pad")});
}

// Creates the application object and runs every private slot as a test, with the _data functions
// supplying rows.
QTEST_MAIN(TestDeviceNode)
#include "tst_devicenode.moc"
