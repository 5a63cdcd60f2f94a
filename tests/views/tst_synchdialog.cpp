/*
 * Tests the library synchronize dialog and the device details dialog against a virtual pedal and a
 * real main window. Each test starts a fresh window in init, then usually calls connectPedal,
 * which writes pedal slots and matching library rows and polls the device so the handler's caches
 * exist. The dialog is reached either through the tool bar, by way of runFromToolbar inside the
 * modal loop, or through openDialog, which builds it without a modal loop and records service
 * calls in m_calls. Results are checked through compact strings from choices and headers, through
 * m_calls, and through database queries. cleanup deletes the dialog, rows, window, handler, pedal
 * and library folder in that order.
 */
#include "app/stoolbar.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "device/sloopdocuments.h"
#include "library/slooprepository.h"
#include "sync/sloopimporter.h"
#include "sync/spedalloopfetcher.h"
#include "views/scheckedheaderview.h"
#include "views/sdevicedetailswidget.h"
#include "views/slooplist.h"
#include "views/ssynchdialoglineedit.h"
#include "views/ssynchmaindialogwidget.h"
#include "views/stablewidgetcheckbox.h"
#include "modalwatch.h"
#include "pedalfixture.h"
#include "tst_resourceviewfixture.h"
#include "testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QTableWidget>

using namespace ResourceFixture;

// The "Synchronize Library" dialog over the virtual pedal and the real main
// window: what it shows, how its boxes follow each other, renames from the
// table, OK with the LoopList options, and the "Device Details" dialog.
class TestSynchDialog : public QObject
{
    Q_OBJECT
private:
    // Internal: New1 (new), Old2 (another version in the library); external:
    // Old7 (another version), New8 (new).
    bool connectPedal(bool external = true);
    // A dialog like the tool bar's, shown without a modal loop; its services record their calls.
    SSynchMainDialogWidget* openDialog();
    // Clicks the centre of a header section through its viewport, so the header's own mouse
    // handling runs, not a direct state change.
    static void clickHeader(SSynchDialogWidget* table, int column);
    // Returns one three-letter group per row, space-separated; the letter rules are in the
    // function.
    static QString choices(SSynchDialogWidget* table);
    // Reads the checked state of header sections 2, 3 and 4, in that order.
    static QList<bool> headers(SSynchDialogWidget* table);
    // Runs the tool bar's command and hands the dialog that opens to act (which ends it).
    void runFromToolbar(QAction* action, const std::function<void(QDialog*)>& act);

    // A QPointer, so closeWindow does nothing once the window is already gone.
    QPointer<SMainWindow> m_window;
    // Reset in cleanup only after the device handler is destroyed.
    std::unique_ptr<PedalFixture> m_pedal;
    // Owns the dialog from openDialog even though its parent is the main window; cleanup resets it
    // before closing the window, so the window never deletes it while this pointer still holds it.
    std::unique_ptr<QDialog> m_dialog;
    // Filled by the services from openDialog and by runFromToolbar callbacks; cleared in init, so
    // each test compares only its own calls.
    QStringList m_calls;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void showsBothMemories();
    void headerAndRowBoxesFollowEachOther();
    void nameEditors();
    void memoryBoxSwitchesTableOff();
    void okAppliesAndMakesLoopList_data();
    void okAppliesAndMakesLoopList();
    void everythingInLibrary();
    void noLoopsNoDialog();
    void pedalRemovedCancels();
    void deviceDetails();
};

namespace {
bool makeSlot(const PedalFixture& pedal, bool internal, int slot, const QString& name, const QString& origin)
{
    if (!pedal.makeSlot(internal, slot, name))
        return false;
    // Same loop as the library's when origin is given: rewrite the patch with it.
    if (origin.isEmpty())
        return true;
    const QString folder = pedal.dir(internal) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot));
    stDeviceData device;
    device.name = pedal.config.model;
    stLoop loop;
    SLoopDocuments::readPatchDocument(folder + QStringLiteral("/patch.xml"), loop);
    loop.loopNumber = quint32(slot);
    loop.originId = origin;
    return SLoopDocuments::writePatchDocument(device, loop, folder);
}

bool addLibraryLoop(const QString& name, const QString& patch, const QString& origin, const QString& file)
{
    stLoop loop;
    loop.name = name;
    loop.patchId = patch;
    loop.originId = origin;
    loop.filePath = file;
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    return SLoopRepository::insert(records);
}
} // namespace

void TestSynchDialog::initTestCase()
{
    // Parented to the test object, so it lives for the whole run.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
}

void TestSynchDialog::init()
{
    // Every test gets a new, shown main window.
    m_window = startWindow();
    QVERIFY(m_window);
    SDeviceHandler::instance()->client().setTimeout(TestEnv::pedalTimeoutMs);
    m_calls.clear();
}

void TestSynchDialog::cleanup()
{
    // Must come before closeWindow, because the window is the dialog's parent and would delete it
    // as a child.
    m_dialog.reset();
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists"));
    closeWindow(m_window);
    // The handler goes before the pedal fixture it talks to.
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
    // Removing the folder means the next connectPedal creates it and Old.wav again.
    QDir(SPedalLoopFetcher::libraryFolder()).removeRecursively();
}

bool TestSynchDialog::connectPedal(bool external)
{
    // The four slots set up below give each table one new loop and one loop with another version
    // in the library: New1 (slot 1) and Old2 (slot 2) internally, Old7 (slot 7) and New8 (slot 8)
    // externally. Any failed step returns false, so the calling QVERIFY fails.
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), external);
    // The library's file holds other samples than the pedal's new loops, which are not its audio.
    const QString libraryFile = SPedalLoopFetcher::libraryFolder() + QStringLiteral("/Old.wav");
    if (!QDir().mkpath(SPedalLoopFetcher::libraryFolder()) || !writeWav(libraryFile, 2, 65) ||
        !makeSlot(*m_pedal, true, 1, QStringLiteral("New1"), QString()) ||
        !makeSlot(*m_pedal, true, 2, QStringLiteral("Old2"), QStringLiteral("origin-2")) ||
        !addLibraryLoop(QStringLiteral("Old2"), QStringLiteral("lib-2"), QStringLiteral("origin-2"), libraryFile))
        return false;
    if (external &&
        (!makeSlot(*m_pedal, false, 7, QStringLiteral("Old7"), QStringLiteral("origin-7")) ||
         !makeSlot(*m_pedal, false, 8, QStringLiteral("New8"), QString()) ||
         !addLibraryLoop(QStringLiteral("Old7"), QStringLiteral("lib-7"), QStringLiteral("origin-7"), libraryFile)))
        return false;
    if (!m_pedal->start())
        return false;
    // sendEvent delivers the poll synchronously, so the caches can be checked right after it.
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
    // The connection counts as made only when an internal cache exists.
    return SDeviceHandler::instance()->internalCache() != nullptr;
}

SSynchMainDialogWidget* TestSynchDialog::openDialog()
{
    const SDeviceHandler* handler = SDeviceHandler::instance();
    SSynchDialogWidget::stServices services;
    services.handler = SDeviceHandler::instance();
    // Records each call as "LoopList <name> kept|packed: <name>@<slot> …", for example "LoopList X
    // kept: New8@8", then forwards it to the resource view when SResourceView::existing() returns
    // one.
    services.createLoopList = [this](const QList<stLoop>& loops, const QString& name, bool preserve) {
        QStringList slots;
        for (const stLoop& loop : loops)
            slots << QStringLiteral("%1@%2").arg(loop.name).arg(loop.loopNumber);
        m_calls << QStringLiteral("LoopList %1 %2: %3").arg(name, preserve ? "kept" : "packed", slots.join(' '));
        if (SResourceView* view = SResourceView::existing())
            view->createNewLoopList(loops, name, preserve);
    };
    // Only records the call, so tests can count how often views would be refreshed.
    services.refreshViews = [this] { m_calls << QStringLiteral("refresh"); };
    m_dialog = std::make_unique<QDialog>(m_window);
    auto* layout = new QVBoxLayout(m_dialog.get());
    // Built from the caches the poll in connectPedal filled; a null cache here means the pedal was
    // not polled.
    auto* widget = new SSynchMainDialogWidget(handler->internalCache(), handler->externalCache(), services,
                                              m_dialog.get());
    layout->addWidget(widget);
    m_dialog->resize(700, 650);
    // show instead of exec, so the test keeps control and drives the widget directly.
    m_dialog->show();
    return widget;
}

void TestSynchDialog::clickHeader(SSynchDialogWidget* table, int column)
{
    SCheckedHeaderView* header = table->header();
    // x is the section's left edge plus half its width; for example, a section at 200 with width
    // 80 gives x = 240, at half the header's height.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

QString TestSynchDialog::choices(SSynchDialogWidget* table)
{
    // Per row: A/O/L when checked, a/o/l when unchecked, '.' when the box is disabled.
    QStringList rows;
    // Columns 2, 3 and 4 hold the add, replace-on-Ostino and replace-in-library boxes, and map to
    // the letters a, o and l.
    for (int row = 0; row < table->tableWidget()->rowCount(); ++row) {
        QString text;
        const char* letters = "aol";
        for (int column = 2; column <= 4; ++column) {
            STableWidgetCheckBox* box = table->checkBox(row, column);
            const QChar letter = QLatin1Char(letters[column - 2]);
            // The disabled check comes first, so a disabled box shows '.' whatever its checked
            // state; for example, "aoL" means only the library-replace box is checked.
            text += !box->isEnabled() ? QChar('.') : box->isChecked() ? letter.toUpper() : letter;
        }
        rows << text;
    }
    return rows.join(QLatin1Char(' '));
}

QList<bool> TestSynchDialog::headers(SSynchDialogWidget* table)
{
    return {table->header()->isChecked(2), table->header()->isChecked(3), table->header()->isChecked(4)};
}

// trigger blocks in the dialog's modal loop, and the timer fires inside that loop every 10 ms. The
// first time it finds a visible modal QDialog, it runs act once; the acted flag stops further
// calls while the dialog is still closing. If no dialog ever appears, trigger returns and acted
// stays false.
void TestSynchDialog::runFromToolbar(QAction* action, const std::function<void(QDialog*)>& act)
{
    bool acted = false;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Waits until the dialog is visible, so act never runs on a half-built dialog.
        if (acted || !dialog || !dialog->isVisible())
            return;
        acted = true;
        act(dialog);
    });
    timer.start();
    action->trigger();
    QVERIFY(acted);
}

void TestSynchDialog::showsBothMemories()
{
    QVERIFY(connectPedal());
    SToolbar* bar = m_window->toolbar();
    runFromToolbar(bar->actionById(SToolbar::E_ACTION_SYNCHRONIZE), [this](QDialog* dialog) {
        auto* widget = dialog->findChild<SSynchMainDialogWidget*>();
        // Entries 0–2 of m_calls: the title, the minimum width and whether the main widget was
        // found ("1").
        m_calls << dialog->windowTitle() << QString::number(dialog->minimumWidth()) << QString::number(bool(widget));
        if (widget) {
            SSynchDialogWidget* internal = widget->internalTable();
            SSynchDialogWidget* external = widget->externalTable();
            // Entries 3–9: both choice strings, the internal editor in row 1, the external row 0
            // label, the LoopList name, whether both memory boxes are enabled ("1"), and the OK
            // button's object name.
            m_calls << choices(internal) << choices(external)
                    << static_cast<QLineEdit*>(internal->tableWidget()->cellWidget(1, 1))->text()
                    << static_cast<QLabel*>(external->tableWidget()->cellWidget(0, 0))->text()
                    << internal->loopListNameEditor()->text()
                    << QString::number(widget->internalCheckBox()->isEnabled() && widget->externalCheckBox()->isEnabled())
                    << widget->okButton()->objectName();
            widget->onClickCancel();
        } else {
            // Fallback so the modal loop still ends when the widget is missing.
            dialog->reject();
        }
    });
    QCOMPARE(m_calls.mid(0, 3), (QStringList {"Synchronize Library", "700", "1"}));
    // New1 adds, Old2 replaces in the library; externally Old7 replaces, New8 adds.
    QCOMPARE(m_calls.at(3), QStringLiteral("A.. aoL"));
    // The external rows come in slot order: Old7 first, then New8.
    QCOMPARE(m_calls.at(4), QStringLiteral("aoL A.."));
    QCOMPARE(m_calls.at(5), QStringLiteral("Old2"));
    // The row 0 label in column 0 holds the slot number, 7 for Old7.
    QCOMPARE(m_calls.at(6), QStringLiteral("7"));
    QCOMPARE(m_calls.at(7), SSynchDialogWidget::defaultLoopListName());
    QCOMPARE(m_calls.at(8), QStringLiteral("1"));
    QCOMPARE(m_calls.at(9), QStringLiteral("SSynchDialogWidgetPushButtonOk"));
    // The default LoopList name has the form "Weekday, Month D, 20YY".
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]+day, [A-Z][a-z]+ [1-9][0-9]?, 20[0-9][0-9]$"))
                .match(SSynchDialogWidget::defaultLoopListName())
                .hasMatch());
}

void TestSynchDialog::headerAndRowBoxesFollowEachOther()
{
    QVERIFY(connectPedal());
    SSynchMainDialogWidget* widget = openDialog();
    SSynchDialogWidget* internal = widget->internalTable();
    // Section 4 starts checked because the only enabled library-replace box, Old2's, is checked;
    // New1's replace boxes are disabled and do not count.
    QCOMPARE(headers(internal), (QList<bool> {false, false, true}));

    // Section 3: every enabled Replace on Ostino box, and section 4 cleared.
    clickHeader(internal, 3);
    QCOMPARE(choices(internal), QStringLiteral("A.. aOl"));
    // A header is checked when every enabled box in its column is checked: after the click only
    // Old2's O is on in column 3, so section 3 is on and section 4 is off.
    QCOMPARE(headers(internal), (QList<bool> {false, true, false}));
    // Section 2 on: every row adds.
    clickHeader(internal, 2);
    QCOMPARE(choices(internal), QStringLiteral("A.. AOl"));
    // Both rows' add boxes are now checked, so section 2 turns on.
    QCOMPARE(headers(internal), (QList<bool> {true, true, false}));
    // A row's Replace in Library clears the row's other two, and the headers follow.
    BoxAnswerer answers;
    internal->checkBox(1, 4)->click();
    QCOMPARE(choices(internal), QStringLiteral("A.. aoL"));
    QCOMPARE(headers(internal), (QList<bool> {false, false, true}));
    // An empty list shows that the row click raised no message box.
    QCOMPARE(answers.texts, QStringList());

    // A table whose rows offer no replace: its section-4 box does not stay on.
    SSynchDialogWidget* onlyNew = widget->externalTable();
    onlyNew->checkBox(0, 2)->click();
    // Checking add on Old7 clears its library-replace box: "aoL" becomes "Aol".
    QCOMPARE(choices(onlyNew), QStringLiteral("Aol A.."));
    clickHeader(onlyNew, 4);
    // Section 4 checks the only enabled box in its column and clears that row's add box.
    QCOMPARE(choices(onlyNew), QStringLiteral("aoL A.."));
    QCOMPARE(headers(onlyNew), (QList<bool> {false, false, true}));
    onlyNew->checkBox(0, 4)->click();
    clickHeader(onlyNew, 3);
    // Clicking section 3 twice turns it on and then off again, which leaves no box or header
    // checked.
    clickHeader(onlyNew, 3);
    QCOMPARE(choices(onlyNew), QStringLiteral("aol A.."));
    QCOMPARE(headers(onlyNew), (QList<bool> {false, false, false}));
}

void TestSynchDialog::nameEditors()
{
    QVERIFY(connectPedal());
    SSynchMainDialogWidget* widget = openDialog();
    SSynchDialogWidget* internal = widget->internalTable();
    QLineEdit* editor = internal->nameEditor(0);
    QCOMPARE(editor->text(), QStringLiteral("New1"));

    // Characters outside the set are refused as they are typed.
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Bad:Name/"));
    // selectAll makes the typing replace the text; ':' and '/' are dropped as they are typed.
    QCOMPARE(editor->text(), QStringLiteral("BadName"));
    // Emptied, or changed in letter case only, the accepted name comes back.
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), QStringLiteral("New1"));
    editor->setText(QStringLiteral("NEW1"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(editor->text(), QStringLiteral("New1"));
    // Refused or restored names call no service, so m_calls stays empty.
    QCOMPARE(m_calls, QStringList());

    // A new name goes to the pedal and the library's mirror at once.
    editor->setText(QStringLiteral("Fresh Start"));
    QTest::keyClick(editor, Qt::Key_Return);
    // An accepted rename calls refreshViews exactly once.
    QCOMPARE(m_calls, QStringList {QStringLiteral("refresh")});
    stLoop onPedal;
    // Slot 1's folder is "Patch01", as makeSlot builds it from slotNumberText.
    SLoopDocuments::readPatchDocument(m_pedal->dir(true) + QStringLiteral("/Patch01/patch.xml"), onPedal);
    QCOMPARE(onPedal.name, QStringLiteral("Fresh Start"));
    // The library's mirror row for the device loop is recognised by a non-null deviceid.
    QCOMPARE(count(QStringLiteral("deviceid IS NOT NULL AND Name='Fresh Start'")), 1);
    QCOMPARE(internal->table().row(0).loop.name, QStringLiteral("Fresh Start"));

    // The LoopList name: emptied, today's default returns; preserving implies a LoopList.
    QLineEdit* listName = internal->loopListNameEditor();
    listName->clear();
    listName->setFocus();
    QTest::keyClick(listName, Qt::Key_Return);
    QCOMPARE(listName->text(), SSynchDialogWidget::defaultLoopListName());
    internal->loopListCheckBox()->setChecked(false);
    internal->preserveCheckBox()->click();
    // Clicking preserve turns the LoopList box back on.
    QVERIFY(internal->loopListCheckBox()->isChecked());
}

void TestSynchDialog::memoryBoxSwitchesTableOff()
{
    QVERIFY(connectPedal());
    SSynchMainDialogWidget* widget = openDialog();
    widget->internalCheckBox()->click();
    QVERIFY(!widget->internalTable()->tableWidget()->isEnabled());
    // The widget's own table flag goes off together with the QTableWidget.
    QVERIFY(!widget->internalTable()->isTableEnabled());
    widget->internalCheckBox()->click();
    QVERIFY(widget->internalTable()->tableWidget()->isEnabled());
}

void TestSynchDialog::okAppliesAndMakesLoopList_data()
{
    QTest::addColumn<bool>("internalOn");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("libraryNames");

    const QString today = SSynchDialogWidget::defaultLoopListName();
    // With both memories on, each table makes its own LoopList of its one new loop, and Old2 and
    // Old7 take the pedal's patch ids.
    QTest::newRow("both memories, loops packed")
        << true << false
        << QStringList {QStringLiteral("LoopList %1 packed: New1@1").arg(today), "refresh",
                        QStringLiteral("LoopList %1 packed: New8@8").arg(today), "refresh"}
        << QStringList {"New1|patch-New1", "New8|patch-New8", "Old2|patch-Old2", "Old7|patch-Old7"};
    // With the internal memory off, New1 is not imported and Old2 keeps its library patch id
    // lib-2.
    QTest::newRow("external only, locations kept")
        << false << true << QStringList {"refresh", QStringLiteral("LoopList %1 kept: New8@8").arg(today), "refresh"}
        << QStringList {"New8|patch-New8", "Old2|lib-2", "Old7|patch-Old7"};
}

void TestSynchDialog::okAppliesAndMakesLoopList()
{
    QFETCH(bool, internalOn);
    QFETCH(bool, preserve);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, libraryNames);

    QVERIFY(connectPedal());
    SSynchMainDialogWidget* widget = openDialog();
    if (!internalOn)
        widget->internalCheckBox()->click();
    if (preserve)
        widget->externalTable()->preserveCheckBox()->click();
    const int listsBefore = SResourceView::instance()->loopLists().size();

    // Answers the summary box with OK; its text is checked below.
    BoxAnswerer answers({QMessageBox::Ok});
    widget->okButton()->click();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_calls, calls);
    // Four loops are the two new and two replaced ones of both memories; two are those of the
    // external memory alone.
    QCOMPARE(answers.texts, QStringList {internalOn ? QStringLiteral("4 loops synchronized.")
                                                    : QStringLiteral("2 loops synchronized.")});
    // Each LoopList holds its table's added loops, in their slots or from slot 1.
    QCOMPARE(SResourceView::instance()->loopLists().size(), listsBefore + (internalOn ? 2 : 1));
    // New8 was in pedal slot 8: kept locations leave it at Loop # 8, packing moves it to Loop # 1.
    QCOMPARE(count(QStringLiteral("looplistid IS NOT NULL AND isvalid='true' AND Name='New8' AND \"Loop #\"=%1")
                       .arg(preserve ? 8 : 1)),
             1);
    // The library took the added loops and the replaced versions; Old2 stays as it was when switched off.
    QStringList names;
    // Sorted by name, so the comparison does not depend on insertion order.
    for (const QSqlRecord& row :
         rows(QStringLiteral("SELECT Name, guidpatch FROM loops WHERE inlibrary='true' ORDER BY Name")))
        names << row.value(0).toString() + QLatin1Char('|') + row.value(1).toString();
    QCOMPARE(names, libraryNames);
}

void TestSynchDialog::everythingInLibrary()
{
    // Set up by hand instead of connectPedal, so the pedal holds only one loop that the library
    // already has.
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Known")));
    QVERIFY(addLibraryLoop(QStringLiteral("Known"), QStringLiteral("patch-Known"), QStringLiteral("patch-Known"),
                           QString()));
    QVERIFY(m_pedal->start());
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
    SSynchMainDialogWidget* widget = openDialog();
    // A loop already in the library gives no row, so the table is empty and disabled.
    QCOMPARE(widget->internalTable()->tableWidget()->rowCount(), 0);
    QVERIFY(!widget->internalTable()->tableWidget()->isEnabled());
    QVERIFY(!widget->internalCheckBox()->isEnabled());
    QVERIFY(!widget->externalCheckBox()->isEnabled());
    BoxAnswerer answers;
    widget->okButton()->click();
    // OK with nothing to do shows no message box, and the library still holds only the one loop.
    QCOMPARE(answers.texts, QStringList());
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
}

void TestSynchDialog::noLoopsNoDialog()
{
    // No pedal at all: the tool bar's command says why nothing can be done.
    BoxAnswerer answers({QMessageBox::Ok});
    // connectPedal is never called here, so no pedal is connected.
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SYNCHRONIZE)->trigger();
    QCOMPARE(answers.texts, QStringList {"Either the device is not connected or the loops are not available in the "
                                         "device for Synchronization with the Library."});
}

void TestSynchDialog::pedalRemovedCancels()
{
    // Internal memory only, so the library holds just Old2 before the dialog opens.
    QVERIFY(connectPedal(false));
    bool closed = false;
    runFromToolbar(m_window->toolbar()->actionById(SToolbar::E_ACTION_SYNCHRONIZE), [&](QDialog* dialog) {
        // A result of 0 is QDialog::Rejected, so closed records that the dialog was cancelled, not
        // accepted.
        connect(dialog, &QDialog::finished, this, [&closed](int result) { closed = result == 0; });
        Q_EMIT m_window->deviceRemoved();
    });
    QVERIFY(closed);
    // Only Old2 remains in the library: nothing was imported when the device went away.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
}

void TestSynchDialog::deviceDetails()
{
    QVERIFY(connectPedal(false));
    QStringList shown;
    runFromToolbar(m_window->toolbar()->actionById(SToolbar::E_ACTION_DEVICE_DETAILS), [&](QDialog* dialog) {
        shown << dialog->windowTitle();
        if (auto* widget = dialog->findChild<SDeviceDetailsWidget*>()) {
            // Each form row pairs a label with a value label; both are joined into one "Label
            // value" string.
            if (auto* form = widget->findChild<QFormLayout*>()) {
                for (int row = 0; row < form->rowCount(); ++row) {
                    auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
                    auto* value = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
                    shown << label->text() + QLatin1Char(' ') + value->text();
                }
            }
            widget->onClickOk();
        }
        // Rejects as well, so the modal loop ends even if the details widget is not found.
        dialog->reject();
    });
    const SPedalConfig& config = m_pedal->config;
    stDeviceInfo info;
    // Asks the pedal directly for its GUID; whoAmI returns 0 when it succeeds.
    QCOMPARE(SDeviceHandler::instance()->client().whoAmI(info), 0);
    QVERIFY(!info.guid.isEmpty());
    QCOMPARE(shown, (QStringList {"Device Details", "Device Name: " + config.model,
                                  "Device ID: " + QString::number(config.effectiveDeviceId()),
                                  "Family ID: " + QString::number(config.familyId),
                                  "Firmware Version: " + SDeviceDetailsWidget::firmwareText(config.firmwareVersion),
                                  "Protocol Version: " + QString::number(config.protocolVersion),
                                  "Device GUID: " + info.guid}));
    // firmwareText gives four hex digits, then the decimal value: 0x0102 is 1·256 + 2 = 258.
    QCOMPARE(SDeviceDetailsWidget::firmwareText(0x0102), QStringLiteral("0102 (258)"));
}

// QTEST_MAIN creates the application object the widgets need, and the moc include is required
// because this .cpp file declares a Q_OBJECT class.
QTEST_MAIN(TestSynchDialog)
#include "tst_synchdialog.moc"
