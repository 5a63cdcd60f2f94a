/*
 * Runs Qt Test cases against the real main window, a simulated pedal and the loop library. Each
 * case builds library loops from WAV tones written into one temporary folder, shows a pedal, a
 * LoopList or the library in the upper pane, and starts a paste, drop, context-menu action or edit
 * command. A DialogScript answers the message boxes one by one and records what they said. The
 * case then compares pedal slots, file checksums, library rows and the undo stack with what it
 * expects. init starts a fresh window before each case, and cleanup empties the loops table,
 * closes the window, drops the device handler and pedal, and deletes the folder's files.
 */
#include "audiofixtures.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "library/sloopclipboard.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"
#include "sync/slibraryanalysis.h"
#include "sync/sloopimporter.h"
#include "library/slooplistrepository.h"
#include "views/scontentcommands.h"
#include "views/scontentview.h"
#include "views/sdevicenode.h"
#include "views/sloopeditactions.h"
#include "views/sprogressdialog.h"
#include "core/sglobals.h"
#include "device/sloopdocuments.h"
#include "library/sdeviceslotrepository.h"
#include "app/stoolbar.h"
#include "dialogscript.h"
#include "modalwatch.h"
#include "pedalfixture.h"
#include "tst_resourceviewfixture.h"

#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QUndoStack>
#include <QTemporaryDir>

using namespace ResourceFixture;

// Loops pasted and dropped onto the pedal from the real main window, and the
// Convert menu's edits of library loops: the questions with their defaults,
// the one message that names what failed, and what pedal, files and library
// hold afterwards.
class TestLoopTransfers : public QObject
{
    Q_OBJECT
private:
    // Starts the pedal, lets the worker find it and shows its internal memory in the upper pane.
    SDeviceNode* showPedal(PedalFixture& pedal);
    // A LoopList in the upper pane whose given slots hold "Old<slot>".
    SLoopList* showLoopList(const QList<int>& filled);
    // The LoopList's filled slots: "slot|name".
    static QStringList loopListSlots(int loopListId);
    // A library loop for a file (8 kHz mono tone of the given length) in the test's folder.
    QSqlRecord libraryLoop(const QString& name, double seconds, const QString& fileName = QString());
    // Shows the library in the upper pane with the loop of this id selected.
    void selectInLibrary(int id);
    // Runs a toolbar action by its id through the content view's own handler, the same path a
    // click takes; a missing id fails the test and skips the call.
    void trigger(int actionId);
    // SHA-1 of the whole file. A file that cannot be opened gives an empty array, so two
    // unreadable paths compare equal.
    static QByteArray digest(const QString& path);
    // Where the upper pane's rows differ from the library's (files, lengths, checksums, tempos).
    QStringList tableAgainstLibrary();

    // One folder for the whole run: cleanup removes its files after each case but keeps the
    // folder, so the fixed names used below (old.wav, loop.wav, other.wav) start out absent in
    // every case.
    QTemporaryDir m_files;
    // Guarded pointer, so it reads null once the window object is deleted, as closeWindowMidCopy
    // does before starting a new one.
    QPointer<SMainWindow> m_window;
    // Set by the pedal cases only, and reset in cleanup after the device handler is destroyed.
    std::unique_ptr<PedalFixture> m_pedal;
    // Every helper works through this singleton view and its upper pane, so whatever a helper last
    // populated there is what the next call acts on.
    SContentView* content() const { return SContentView::instance(); }

private Q_SLOTS:
    // Qt Test calls initTestCase once, then init and cleanup around every case, and runs each case
    // once per row of its _data function.
    void initTestCase();
    void init();
    void cleanup();
    void pasteOntoPedal_data();
    void pasteOntoPedal();
    void dropOntoPedal();
    void cancelCopyMidLoop();
    void closeWindowMidCopy();
    void incompleteSlotCleared();
    void incompleteSlotWrittenAgain();
    void ontoLoopList_data();
    void ontoLoopList();
    void cutFromLoopListOntoPedal();
    void convertMenu_data();
    void convertMenu();
    void shapeSelection_data();
    void shapeSelection();
    void shapeLoopList();
    void countingTexts_data();
    void countingTexts();
};

SDeviceNode* TestLoopTransfers::showPedal(PedalFixture& pedal)
{
    // Returns null when the simulated pedal does not start or no device node shows up, so callers
    // only need to check the result.
    if (!pedal.start())
        return nullptr;
    // sendEvent hands the poll to the worker object right away instead of queueing it, so the
    // device node is read next without first spinning the event loop.
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
    SDeviceNode* node = SResourceView::instance()->deviceNode();
    if (!node)
        return nullptr;
    // Fills the upper pane with the pedal's internal memory; pastes and drops below target this
    // pane's view, so this must run first.
    content()->populateDeviceInternal(node, content()->model(SContentView::E_PANE_UPPER),
                                      content()->view(SContentView::E_PANE_UPPER));
    return node;
}

QSqlRecord TestLoopTransfers::libraryLoop(const QString& name, double seconds, const QString& fileName)
{
    using namespace AudioFixtures;
    // Without a file name the file is "<name>.wav"; convertMenu passes "loop.wav" so the messages
    // it checks can name the file.
    const QString path = m_files.filePath(fileName.isEmpty() ? name + QStringLiteral(".wav") : fileName);
    // An existing file is reused, not rewritten. The sample count is seconds times 8000, so 0.2 s
    // gives 1600 samples and 1.5 s gives 12000.
    if (!QFileInfo::exists(path) &&
        !writeFile(path, wavBytes(Channels {tone(int(seconds * 8000), 200.0, 8000, 0.25)}, 8000, Encoding::Int16)))
        return {};
    stLoop loop;
    loop.name = name;
    loop.filePath = path;
    loop.length = float(seconds);
    // The patch id is "patch-" plus the name; incompleteSlotWrittenAgain writes that same id into
    // an unfinished slot so the program can match it back to this loop.
    loop.patchId = QStringLiteral("patch-") + name;
    loop.originId = loop.patchId;
    // insert takes the list by reference, so the id read from records.first() below is the one the
    // insert stored.
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    if (!SLoopRepository::insert(records))
        return {};
    // Reads the row back by id so callers see the stored values; value(0) gives an empty record if
    // nothing comes back.
    return SLoopRepository::rows({records.first().value(QStringLiteral("id")).toInt()}).value(0);
}

SLoopList* TestLoopTransfers::showLoopList(const QList<int>& filled)
{
    // Each call adds a new LoopList named "Set"; cleanup's delete of all loops removes the slot
    // rows between cases.
    SLoopList* list = addLoopList(QStringLiteral("Set"));
    if (!list)
        return nullptr;
    for (int slot : filled) {
        // Every filled slot is named "Old<slot>" and points at old.wav in the test folder, which
        // cutFromLoopListOntoPedal writes beforehand. Any failure makes the whole helper return
        // null.
        if (!fillSlot(list->id(), slot, QStringLiteral("Old%1").arg(slot), m_files.filePath(QStringLiteral("old.wav"))))
            return nullptr;
    }
    content()->populateLoopList(list, content()->model(SContentView::E_PANE_UPPER),
                                content()->view(SContentView::E_PANE_UPPER));
    // Refreshes after populating so the pane shows the slots just added.
    content()->refreshViews();
    return list;
}

QStringList TestLoopTransfers::loopListSlots(int loopListId)
{
    QStringList slots;
    // "Loop #" needs quotes because of its space and '#'. Only valid rows count, in slot order,
    // giving strings such as "2|Old2".
    for (const QSqlRecord& row : rows(QStringLiteral("SELECT \"Loop #\", Name FROM loops WHERE looplistid=%1 AND "
                                                     "isvalid='true' ORDER BY \"Loop #\"")
                                          .arg(loopListId)))
        slots << row.value(0).toString() + QLatin1Char('|') + row.value(1).toString();
    return slots;
}

void TestLoopTransfers::selectInLibrary(int id)
{
    // Switches the upper pane to the library before searching it, so the model scanned below is
    // the library's.
    content()->onSelectedLibrary();
    content()->refreshViews();
    STableView* view = content()->view(SContentView::E_PANE_UPPER);
    SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    // Scans only the rows the model has loaded so far and selects the first row whose id matches.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).value(QStringLiteral("id")).toInt() == id) {
            view->selectRow(row);
            return;
        }
    }
    // Reached only when no shown row has the id; QFAIL fails the case and returns from this
    // helper.
    QFAIL("loop not shown");
}

void TestLoopTransfers::trigger(int actionId)
{
    QAction* action = m_window->toolbar()->actionById(actionId);
    QVERIFY(action);
    content()->onToolBarActionTriggered(action);
}

QByteArray TestLoopTransfers::digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                          : QByteArray();
}

void TestLoopTransfers::initTestCase()
{
    // Parented to the test object, so the watch lives through every case of the run.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    // Every library file goes into this folder, so nothing can run without it.
    QVERIFY(m_files.isValid());
}

void TestLoopTransfers::init()
{
    // Each case counts the undo steps its transfer makes: no tempo detected in
    // the background may add one of its own.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/BackgroundAnalysis"), false);
    // A fresh main window for each case; m_window tracks it until cleanup closes it.
    m_window = startWindow();
    QVERIFY(m_window);
    // Pedal requests use the test environment's timeout for every case.
    SDeviceHandler::instance()->client().setTimeout(TestEnv::pedalTimeoutMs);
}

void TestLoopTransfers::cleanup()
{
    // Emptied while the window is still open; closeWindowMidCopy relies on this order and starts a
    // new window for it.
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    closeWindow(m_window);
    // The handler goes before the pedal fixture, so it no longer holds the simulated device when
    // that is torn down.
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
    for (const QString& file : QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden)) {
        // Permissions are restored first so the read-only file made by convertMenu can be removed
        // too.
        QFile::setPermissions(m_files.filePath(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(m_files.filePath(file));
    }
}

void TestLoopTransfers::pasteOntoPedal_data()
{
    // "model" picks the simulated pedal. Each "seen" entry is "<class>: <text>|<detail>", as
    // DialogScript records them.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<int>>("oldSlots"); // "Old<n>" already on the pedal
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("failPattern");
    QTest::addColumn<QStringList>("answers"); // Yes/No to each question, OK to a message
    QTest::addColumn<QList<int>>("expected");  // the pedal's slots afterwards
    QTest::addColumn<QStringList>("seen");

    // Every paste onto the pedal asks this first; the detail either says the memory's empty slots
    // are used or lists the slots replaced.
    const QString irreversible = QStringLiteral("QMessageBox: This operation can not be undone. Do you want to proceed?|");
    const QString intoEmpty = QStringLiteral("The loops are written into empty slots of the device's internal memory.");
    QTest::newRow("five onto an empty memory")
        << "Ostino Alto HD" << QList<int> {} << 0 << 5 << "" << QStringList {"Yes"} << QList<int> {1, 2, 3, 4, 5}
        << QStringList {irreversible + intoEmpty};
    // The fault refuses the write of slot 3's audio; the other four loops still land, and one
    // message names the failed loop and slot.
    QTest::newRow("third refused by the pedal")
        << "Ostino Alto HD" << QList<int> {} << 0 << 5 << "Patch03/PhraseA/phrase.wav" << QStringList {"Yes", "OK"}
        << QList<int> {1, 2, 4, 5}
        << QStringList {irreversible + intoEmpty,
                        "QMessageBox: 1 of 5 loops were not copied to the device:<br><br>The loop '<b>L3</b>' could "
                        "not be written to slot 3 of the device. Slot 3 of the internal memory keeps what it held "
                        "before.|"};
    // No to the first question stops the paste, so no slot is written.
    QTest::newRow("not undoable, answered No")
        << "Ostino Alto HD" << QList<int> {} << 0 << 2 << "" << QStringList {"No"} << QList<int> {}
        << QStringList {irreversible + intoEmpty};
    // Row 97 is slot 98. With three loops this pedal keeps 98 and 99 and asks before dropping the
    // third, so its last slot here is 99.
    QTest::newRow("past the last slot, only those that fit")
        << "Ostino Alto" << QList<int> {} << 97 << 3 << "" << QStringList {"Yes", "Yes"} << QList<int> {98, 99}
        << QStringList {irreversible + intoEmpty,
                        "QMessageBox: Only the loops that do not exceed the last slot will be copied. Do you want to "
                        "proceed?|"};
    // Pasting two loops at row 0 covers slots 1 and 2. Slot 2 holds Old2, so the first question
    // lists it and the overwrite question follows; No leaves only Old2.
    QTest::newRow("overwrite answered No")
        << "Ostino Alto HD" << QList<int> {2} << 0 << 2 << "" << QStringList {"Yes", "No"} << QList<int> {2}
        << QStringList {irreversible + "These loops on the device's internal memory are replaced for good: 2 (Old2)",
                        "QMessageBox: Do you want to overwrite the current contents?|1 filled slot is replaced: 2 "
                        "(Old2)."};
}

void TestLoopTransfers::pasteOntoPedal()
{
    QFETCH(QString, model);
    QFETCH(QList<int>, oldSlots);
    QFETCH(int, startRow);
    QFETCH(int, count);
    QFETCH(QString, failPattern);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, seen);

    // A new fixture per row, so slots made earlier never carry over.
    m_pedal = std::make_unique<PedalFixture>(model, false);
    for (int slot : oldSlots)
        QVERIFY(m_pedal->makeSlot(true, slot, QStringLiteral("Old%1").arg(slot)));
    SDeviceNode* node = showPedal(*m_pedal);
    QVERIFY(node);
    QList<QSqlRecord> records;
    // Loops are named L1…Ln; the failure message in the data expects L3 in slot 3.
    for (int i = 1; i <= count; ++i)
        records << libraryLoop(QStringLiteral("L%1").arg(i), 0.2);
    // The fault is set after the pedal is shown, so only the paste's own writes can hit it.
    if (!failPattern.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = failPattern;
        m_pedal->sim->setFault(fault);
    }

    QList<DialogScript::Step> steps;
    // "OK" answers a plain message; Yes and No answer a question, in the order the dialogs appear.
    for (const QString& answer : answers) {
        if (answer == QLatin1String("OK"))
            steps << DialogScript::answer(QMessageBox::Ok);
        else
            steps << DialogScript::answer(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No,
                                          QMessageBox::No);
    }
    DialogScript script(steps);
    QVERIFY(content()->commands()->paste(records, STableView::E_CONTENT_LIBRARY,
                                         content()->view(SContentView::E_PANE_UPPER), startRow));
    // The texts are compared first, so a mismatch shows which dialog differed before done()
    // reports a step left over.
    QCOMPARE(script.seen, seen);
    QVERIFY(script.done());
    // Clears the fault before the slots are read back from the pedal.
    m_pedal->sim->setFault(SPedalFault());

    QCOMPARE(m_pedal->slots(true), expected);
    // The pane shows what the pedal holds.
    QStringList shown;
    SSqlTableModel* pane = content()->model(SContentView::E_PANE_UPPER);
    // Loads every row, since the pane's model may fetch lazily and slots past the first batch
    // would otherwise be missed.
    while (pane->canFetchMore())
        pane->fetchMore();
    for (int row = 0; row < pane->rowCount(); ++row) {
        const QSqlRecord record = pane->record(row);
        // Only valid rows count, so empty slots shown in the pane are left out.
        if (SLoopRecord::isTrueText(record.value(QStringLiteral("isvalid"))))
            shown << record.value(QStringLiteral("Loop #")).toString();
    }
    QStringList wanted;
    for (int slot : expected)
        wanted << QString::number(slot);
    QCOMPARE(shown, wanted);
}

void TestLoopTransfers::dropOntoPedal()
{
    // Two library loops dropped onto the third row; a pedal row dropped onto itself does nothing.
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    SDeviceNode* node = showPedal(*m_pedal);
    QVERIFY(node);
    STableView* pedalView = content()->view(SContentView::E_PANE_UPPER);
    STableView* other = content()->view(SContentView::E_PANE_LOWER);
    const QList<QSqlRecord> records {libraryLoop(QStringLiteral("Kick"), 0.2), libraryLoop(QStringLiteral("Snare"), 0.2)};
    SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    // Row 2 of the pedal pane is slot 3. The point is the centre of its Name cell, as a drop would
    // hit it.
    const QPoint third = pedalView->visualRect(model->index(2, model->fieldIndex(QStringLiteral("Name")))).center();
    {
        // One Yes for the irreversible question; the scoped script must be used up before the next
        // drop starts.
        DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No)});
        content()->commands()->dropRecords(third, records, other, pedalView);
        QVERIFY(script.done());
    }
    // The two loops go into slots 3 and 4, in the order given.
    QCOMPARE(m_pedal->slots(true), (QList<int> {3, 4}));
    const QSqlRecord slot3 = model->record(2);
    QCOMPARE(slot3.value(QStringLiteral("Name")).toString(), QStringLiteral("Kick"));

    // Requests to the simulator so far; the self-drop below must add none.
    const quint64 requests = m_pedal->sim->stats().requests;
    DialogScript none({});
    // The source view is the pedal pane itself, and a script with no steps records any dialog that
    // appears, so the empty "seen" shows none did.
    content()->commands()->dropRecords(third, {slot3}, pedalView, pedalView);
    QCOMPARE(none.seen, QStringList());
    QCOMPARE(m_pedal->sim->stats().requests, requests);
}

// Escape in the middle of the second of three loops: the dialog shows which
// loop of how many, the second slot keeps what it held, the first stays
// written, and the message says what was copied and what was not, over a
// table that already shows the loop it counts as copied.
void TestLoopTransfers::cancelCopyMidLoop()
{
    // Slot 2 is filled so the second loop hits an overwrite question and the cancel lands on a
    // slot that already had audio.
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(m_pedal->makeSlot(true, 2, QStringLiteral("Old2")));
    QVERIFY(showPedal(*m_pedal));
    QList<QSqlRecord> records;
    for (int i = 1; i <= 3; ++i)
        records << libraryLoop(QStringLiteral("L%1").arg(i), 1.5);
    // Checksum of slot 2's audio before the copy; it must be the same afterwards.
    const QByteArray oldAudio = digest(m_pedal->dir(true) + QStringLiteral("/Patch02/PhraseA/phrase.wav"));

    QStringList texts;
    // The lambda captures locals by reference, so it is disconnected right after the paste
    // returns.
    auto connection = connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, this,
                              [&texts](int total, const QString& text) {
                                  texts << text;
                                  auto* dialog = SProgressDialog::running();
                                  // Past half of the second loop's audio: the whole is past a half.
                                  if (dialog && text.startsWith(QStringLiteral("Loop 2 of 3")) && total > 50 &&
                                      !dialog->cancelRequested())
                                      QTest::keyClick(dialog, Qt::Key_Escape);
                              });
    QString summary;
    QStringList shownUnderSummary;
    SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    // Yes to the irreversible question, Yes to overwriting slot 2, then the summary. While the
    // summary is up, its text and the first two rows' names are read, and the box is accepted from
    // the event loop.
    DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No),
                         DialogScript::answer(QMessageBox::Yes, QMessageBox::No),
                         [&](QWidget* widget) {
                             auto* box = qobject_cast<QMessageBox*>(widget);
                             QVERIFY(box);
                             summary = box->text();
                             const int name = model->fieldIndex(QStringLiteral("Name"));
                             for (int row = 0; row < 2; ++row)
                                 shownUnderSummary << model->index(row, name).data().toString();
                             // A zero-delay timer accepts the box once its own exec loop is
                             // running, so the handler returns before the dialog closes.
                             QTimer::singleShot(0, box, &QDialog::accept);
                         }});
    content()->commands()->paste(records, STableView::E_CONTENT_LIBRARY,
                                 content()->view(SContentView::E_PANE_UPPER), 0);
    disconnect(connection);
    // At summary time row 0 already shows L1 and row 1 still shows Old2.
    QCOMPARE(shownUnderSummary, (QStringList {QStringLiteral("L1"), QStringLiteral("Old2")}));
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    // After the copy the shared cancel state must read as continue again.
    QVERIFY(SGlobals::continueOperation());
    QVERIFY(texts.contains(QStringLiteral("Loop 1 of 3: <b>L1</b>")));
    // Cancelling during loop 2 means no progress was ever reported for loop 3.
    QVERIFY(texts.filter(QStringLiteral("Loop 3 of 3")).isEmpty());
    // Slot 1 holds the written L1 and slot 2 its old loop; slot 3 stays empty.
    QCOMPARE(m_pedal->slots(true), (QList<int> {1, 2}));
    QCOMPARE(digest(m_pedal->dir(true) + QStringLiteral("/Patch02/PhraseA/phrase.wav")), oldAudio);
    QVERIFY2(summary.contains(QStringLiteral("The copy was cancelled: 1 of 3 loops were copied to the device.")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("The loop '<b>L2</b>' was not copied to slot 2: the copy was cancelled.")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("The loop '<b>L3</b>' was not copied to slot 3")), qPrintable(summary));
}

// The main window's close button in the middle of the second of three loops:
// the window is not blocked by the transfer, asks first (No by default), then
// stops the copy after the block in flight, shows what was done and closes.
void TestLoopTransfers::closeWindowMidCopy()
{
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(m_pedal->makeSlot(true, 2, QStringLiteral("Old2")));
    QVERIFY(showPedal(*m_pedal));
    QList<QSqlRecord> records;
    for (int i = 1; i <= 3; ++i)
        records << libraryLoop(QStringLiteral("L%1").arg(i), 1.5);
    const QByteArray oldAudio = digest(m_pedal->dir(true) + QStringLiteral("/Patch02/PhraseA/phrase.wav"));

    // Set on the first close attempt so later progress reports do not close again.
    bool closed = false;
    bool blocked = false;
    auto connection = connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, this,
                              [this, &closed, &blocked](int total, const QString& text) {
                                  // Acts only past half of the second loop's audio, the same point
                                  // cancelCopyMidLoop uses.
                                  if (closed || !text.startsWith(QStringLiteral("Loop 2 of 3")) || total <= 50)
                                      return;
                                  closed = true;
                                  // A modal dialog would keep the window manager's close from the window.
                                  blocked = QGuiApplication::modalWindow() != nullptr;
                                  m_window->close();
                              });
    QString question;
    QString summary;
    // Yes to the irreversible and overwrite questions, then the quit question and the summary.
    DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No),
                         DialogScript::answer(QMessageBox::Yes, QMessageBox::No),
                         [&question](QWidget* widget) {
                             auto* box = qobject_cast<QMessageBox*>(widget);
                             QVERIFY(box);
                             question = box->text();
                             // The quit question must default to No; Yes is clicked from the event
                             // loop, once the box is running.
                             QCOMPARE(box->standardButton(box->defaultButton()), QMessageBox::No);
                             QTimer::singleShot(0, box->button(QMessageBox::Yes), &QAbstractButton::click);
                         },
                         [&summary](QWidget* widget) {
                             auto* box = qobject_cast<QMessageBox*>(widget);
                             QVERIFY(box);
                             summary = box->text();
                             QTimer::singleShot(0, box, &QDialog::accept);
                         }});
    content()->commands()->paste(records, STableView::E_CONTENT_LIBRARY,
                                 content()->view(SContentView::E_PANE_UPPER), 0);
    // Disconnected before the lambda's references to these locals go out of scope.
    disconnect(connection);
    QVERIFY(closed);
    QVERIFY(!blocked);
    // The window hides only after the summary is accepted, so this waits up to the settle timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), TestEnv::settleTimeoutMs);
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    QVERIFY2(question.contains(QStringLiteral("Stop it and quit?")), qPrintable(question));
    QVERIFY2(summary.contains(QStringLiteral("The copy was cancelled: 1 of 3 loops were copied to the device.")),
             qPrintable(summary));
    // As with Escape, slot 1 holds L1 and slot 2 keeps its earlier audio.
    QCOMPARE(m_pedal->slots(true), (QList<int> {1, 2}));
    QCOMPARE(digest(m_pedal->dir(true) + QStringLiteral("/Patch02/PhraseA/phrase.wav")), oldAudio);

    // cleanup() empties the library through an open window.
    delete m_window.data();
    // Like cleanup, the device handler is dropped before another window is started.
    SDeviceHandler::destroyInstance();
    m_window = startWindow();
    QVERIFY(m_window);
}

namespace {
// What a write cut off before its patch document leaves: audio, and the phrase
// document naming the loop (or not even that).
bool makeUnfinishedSlot(const PedalFixture& pedal, int slot, const QString& patchId)
{
    // The slot's PhraseA folder; for slot 4 this is the folder under Patch04, which
    // incompleteSlotWrittenAgain later checks.
    const QString folder =
        pedal.dir(true) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot)) + QStringLiteral("/PhraseA");
    // Audio alone is written first, with no patch document ever, so the slot looks cut off
    // mid-write.
    if (!QDir().mkpath(folder) || !writeWav(folder + QStringLiteral("/phrase.wav"), 2, 64))
        return false;
    // An empty patch id leaves only the audio, so no phrase document names a loop.
    if (patchId.isEmpty())
        return true;
    stLoop loop;
    loop.patchId = patchId;
    // Fixed tempo and metre for the phrase document; only the patch id ties it to a library loop.
    loop.beatsPerMinute = 120.0f;
    loop.beatsPerMeasure = 4;
    return SLoopDocuments::writePhraseDocument(stDeviceData(), loop, folder);
}

// Opens the pane's context menu on a row and picks an action there.
void pickFromMenu(SContentView* content, int row, std::function<QAction*()> action, bool* enabled)
{
    STableView* view = content->view(SContentView::E_PANE_UPPER);
    SSqlTableModel* model = content->model(SContentView::E_PANE_UPPER);
    // Centre of the row's Name cell, in viewport coordinates, where the context menu event is
    // aimed.
    const QPoint at = view->visualRect(model->index(row, model->fieldIndex(QStringLiteral("Name")))).center();
    // The timer is armed before the event is sent because the menu opens inside the send. The
    // checks and the Return key must run while it is open.
    QTimer::singleShot(50, content, [content, action, enabled] {
        QMenu* menu = content->contextMenu();
        // The action is looked up only once the menu is showing, and whether it is visible and
        // enabled is reported back through the pointer.
        QAction* chosen = action();
        *enabled = menu->isVisible() && chosen->isVisible() && chosen->isEnabled();
        if (!*enabled) {
            // A hidden or disabled action closes the menu unpicked, so the send below can return.
            menu->close();
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    // Returns once the menu is closed, so enabled is set by the time the caller reads it.
    QApplication::sendEvent(view->viewport(), &event);
}

QSqlRecord slotRecord(SContentView* content, int slot)
{
    SSqlTableModel* model = content->model(SContentView::E_PANE_UPPER);
    // Loads every row first so slots past the first batch are found; an empty record means no row
    // has that slot.
    while (model->canFetchMore())
        model->fetchMore();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).value(QStringLiteral("Loop #")).toInt() == slot)
            return model->record(row);
    }
    return {};
}

int rowOfSlot(SContentView* content, int slot)
{
    SSqlTableModel* model = content->model(SContentView::E_PANE_UPPER);
    // Does not fetch more rows; the callers first call slotRecord for the same slot, which loads
    // them all. Returns -1 when the slot is not shown.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).value(QStringLiteral("Loop #")).toInt() == slot)
            return row;
    }
    return -1;
}
} // namespace

// A slot a write left unfinished shows as "Incomplete" with its reason; with no
// loop of the library to write, Clear removes its files from the pedal.
void TestLoopTransfers::incompleteSlotCleared()
{
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    // Slot 6 gets audio only, with no phrase document, so nothing ties it to a library loop.
    QVERIFY(makeUnfinishedSlot(*m_pedal, 6, QString()));
    QVERIFY(showPedal(*m_pedal));
    const QSqlRecord row = slotRecord(content(), 6);
    QCOMPARE(row.value(QStringLiteral("Name")).toString(), QStringLiteral("Incomplete"));
    // The row names its reason in Description.
    QVERIFY(row.value(QStringLiteral("Description")).toString().startsWith(QStringLiteral("unfinished write")));
    QVERIFY(SDeviceSlotRepository::isIncompleteRow(row));

    bool enabled = false;
    pickFromMenu(content(), rowOfSlot(content(), 6), [this] { return content()->writeAgainAction(); }, &enabled);
    QVERIFY(!enabled); // the program does not know the loop
    // One Yes answers the question Clear asks before removing files.
    DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No)});
    pickFromMenu(content(), rowOfSlot(content(), 6), [this] { return content()->clearIncompleteAction(); },
                 &enabled);
    QVERIFY(enabled);
    QVERIFY(script.done());
    // The pedal holds no slots, so the unfinished slot's files are gone.
    QCOMPARE(m_pedal->slots(true), QList<int>());
    QVERIFY(!SDeviceSlotRepository::isIncompleteRow(slotRecord(content(), 6)));
}

// The loop that was being written is the library's: Write Again puts it in whole.
void TestLoopTransfers::incompleteSlotWrittenAgain()
{
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    const QSqlRecord library = libraryLoop(QStringLiteral("Groove"), 0.3);
    // The patch id matches the one libraryLoop gave "Groove", so Write Again can find the loop.
    QVERIFY(makeUnfinishedSlot(*m_pedal, 4, QStringLiteral("patch-Groove")));
    QVERIFY(showPedal(*m_pedal));
    QVERIFY(SDeviceSlotRepository::isIncompleteRow(slotRecord(content(), 4)));
    bool enabled = false;
    DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No)});
    pickFromMenu(content(), rowOfSlot(content(), 4), [this] { return content()->writeAgainAction(); }, &enabled);
    QVERIFY(enabled);
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    // The patch document, missing from an unfinished slot, exists once the slot is written again.
    QVERIFY(QFileInfo::exists(m_pedal->dir(true) + QStringLiteral("/Patch04/patch.xml")));
    const QSqlRecord row = slotRecord(content(), 4);
    QCOMPARE(row.value(QStringLiteral("Name")).toString(), QStringLiteral("Groove"));
    QVERIFY(SLoopRecord::isTrueText(row.value(QStringLiteral("isvalid"))));
}

void TestLoopTransfers::ontoLoopList_data()
{
    // "drop" picks drag and drop onto the row, else paste at the row.
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("seen");

    // An empty LoopList with nothing replaced asks no question.
    QTest::newRow("three onto row 0 of an empty LoopList")
        << QList<int> {} << 0 << true << QStringList {} << QStringList {"1|A", "2|B", "3|C"} << QStringList {};
    // Row 198 is slot 199; three loops fit in 199 and 200 only, so this LoopList's last slot is
    // 200 and the third loop is left out after one question.
    QTest::newRow("three onto row 198: the last slots only")
        << QList<int> {} << 198 << false << QStringList {"Yes"} << QStringList {"199|A", "200|B"}
        << QStringList {"QMessageBox: Only the loops that do not exceed the last slot will be copied. Do you want to "
                        "proceed?|"};
    // Three loops at row 0 cover slots 1 to 3, so Old2 is named; No keeps the LoopList as it was.
    QTest::newRow("onto a filled slot, overwrite answered No")
        << QList<int> {2} << 0 << true << QStringList {"No"} << QStringList {"2|Old2"}
        << QStringList {"QMessageBox: Do you want to overwrite the current contents?|1 filled slot is replaced: 2 "
                        "(Old2)."};
    // Row 1 is slot 2, so A, B and C fill 2 to 4, replacing Old2.
    QTest::newRow("onto a filled slot, overwrite answered Yes")
        << QList<int> {2} << 1 << false << QStringList {"Yes"} << QStringList {"2|A", "3|B", "4|C"}
        << QStringList {"QMessageBox: Do you want to overwrite the current contents?|1 filled slot is replaced: 2 "
                        "(Old2)."};
    // Slots 1 and 3 are filled; the question lists both in slot order.
    QTest::newRow("onto two filled slots, answered No")
        << QList<int> {1, 3} << 0 << true << QStringList {"No"} << QStringList {"1|Old1", "3|Old3"}
        << QStringList {"QMessageBox: Do you want to overwrite the current contents?|2 filled slots are replaced: "
                        "1 (Old1), 3 (Old3)."};
}

void TestLoopTransfers::ontoLoopList()
{
    QFETCH(QList<int>, filled);
    QFETCH(int, startRow);
    QFETCH(bool, drop);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, seen);

    const QList<QSqlRecord> records {libraryLoop(QStringLiteral("A"), 0.2), libraryLoop(QStringLiteral("B"), 0.2),
                                     libraryLoop(QStringLiteral("C"), 0.2)};
    SLoopList* list = showLoopList(filled);
    QVERIFY(list);
    STableView* view = content()->view(SContentView::E_PANE_UPPER);
    QList<DialogScript::Step> steps;
    for (const QString& answer : answers)
        steps << DialogScript::answer(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No,
                                      QMessageBox::No);
    DialogScript script(steps);
    // Undo steps before the transfer; -1 when there is no stack, which then fails below.
    const int stepsBefore = content()->undoStack() ? content()->undoStack()->count() : -1;
    if (drop) {
        SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
        // Scrolls so the target row is inside the viewport and its visual rectangle gives a real
        // drop point.
        view->scrollTo(model->index(startRow, 0));
        const QPoint at = view->visualRect(model->index(startRow, model->fieldIndex(QStringLiteral("Name")))).center();
        // Dropped from the lower pane's view, as if dragged there.
        content()->commands()->dropRecords(at, records, content()->view(SContentView::E_PANE_LOWER), view);
    } else {
        QVERIFY(content()->commands()->paste(records, STableView::E_CONTENT_LIBRARY, view, startRow));
    }
    QCOMPARE(script.seen, seen);
    QVERIFY(script.done());
    QCOMPARE(loopListSlots(list->id()), expected);

    // One step, and undo puts the slots back as they were.
    QUndoStack* stack = content()->undoStack();
    QVERIFY(stack);
    QStringList before;
    // The LoopList as it was, in loopListSlots' format, e.g. "2|Old2".
    for (int slot : filled)
        before << QStringLiteral("%1|Old%1").arg(slot);
    // A refused overwrite leaves the list as before and must add no undo step. Any change adds
    // exactly one, and undoing it restores the earlier slots.
    const bool changed = expected != before;
    QCOMPARE(stack->count(), stepsBefore + (changed ? 1 : 0));
    if (changed) {
        stack->undo();
        QCOMPARE(loopListSlots(list->id()), before);
    }
}

void TestLoopTransfers::cutFromLoopListOntoPedal()
{
    // Three loops cut from a LoopList, pasted onto the pedal whose second slot the pedal refuses:
    // the two written leave the LoopList (one step, undone together), the refused one stays.
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    // The file showLoopList points every filled slot at: 1600 samples, 0.2 s at 8 kHz.
    QVERIFY(AudioFixtures::writeFile(m_files.filePath(QStringLiteral("old.wav")),
                                     AudioFixtures::wavBytes({AudioFixtures::tone(1600, 200.0, 8000, 0.25)}, 8000,
                                                             AudioFixtures::Encoding::Int16)));
    SLoopList* list = showLoopList({1, 2, 3});
    QVERIFY(list);
    STableView* listView = content()->view(SContentView::E_PANE_UPPER);
    // Selects every row, empty slots included; invalid records are filtered out of the clipboard
    // below.
    listView->selectAll();
    SLoopClipboard::instance()->cut(
        [](QList<QSqlRecord>& records, STableView* view) {
            records.clear();
            auto* model = qobject_cast<SSqlTableModel*>(view->model());
            for (int row : view->selectedRowsSorted())
                records << model->record(row);
            return true;
        },
        listView);
    QList<QSqlRecord> cut = SLoopClipboard::instance()->records();
    cut.erase(std::remove_if(cut.begin(), cut.end(),
                             [](const QSqlRecord& r) { return !SLoopRecord::isTrueText(r.value(QStringLiteral("isvalid"))); }),
              cut.end());
    QCOMPARE(cut.size(), 3);

    QVERIFY(showPedal(*m_pedal));
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    // The pedal refuses slot 2's audio; the loop meant for it is the one that stays in the
    // LoopList.
    fault.pattern = QStringLiteral("Patch02/PhraseA/phrase.wav");
    m_pedal->sim->setFault(fault);
    // Yes to the irreversible question, OK to the message naming the failed loop.
    DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No), DialogScript::answer(QMessageBox::Ok)});
    QVERIFY(content()->commands()->paste(cut, STableView::E_CONTENT_LOOPLIST,
                                         content()->view(SContentView::E_PANE_UPPER), 0));
    QVERIFY(script.done());
    m_pedal->sim->setFault(SPedalFault());
    QCOMPARE(m_pedal->slots(true), (QList<int> {1, 3}));
    // The cut removes only the loops written to the pedal; Old2 was refused, so it stays in slot
    // 2.
    QCOMPARE(loopListSlots(list->id()), QStringList {QStringLiteral("2|Old2")});
    // The clipboard is emptied after a cut is pasted.
    QVERIFY(SLoopClipboard::instance()->isClipboardEmpty());
    // One undo step puts both removed slots back.
    content()->undoStack()->undo();
    QCOMPARE(loopListSlots(list->id()), (QStringList {"1|Old1", "2|Old2", "3|Old3"}));
}

void TestLoopTransfers::convertMenu_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("readOnly");
    // Also the second name the save chooser returns when existingFirst is set.
    QTest::addColumn<QString>("saveAs");   // empty: answer Yes (replace)
    QTest::addColumn<bool>("existingFirst"); // the first name chosen exists and is refused
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("length");  // of the selected row afterwards
    QTest::addColumn<bool>("changed");    // the source file changed
    QTest::addColumn<int>("rowsAdded");

    // The question the Replace / Save as New box shows; the detail spells out that Replace
    // rewrites the audio.
    const QString replace = QStringLiteral("QMessageBox: Do you want to replace the file 'loop.wav'|Replace changes the "
                                           "file's audio; this can not be undone. Save as New keeps the file and "
                                           "saves the result as a new one.");
    QTest::newRow("normalize, replaced")
        << int(SActionRegistry::E_ACTION_NORMALIZE) << 1.0 << false << "" << false << QStringList {replace}
        << "00:01.000" << true << 0;
    // The chooser first returns other.wav, which exists; No to replacing it brings the chooser
    // back, which then returns quiet.wav.
    QTest::newRow("attenuate, saved as")
        << int(SActionRegistry::E_ACTION_ATTENUATE_6DB) << 1.0 << false << "quiet.wav" << true
        << QStringList {replace, "SPromptDialog: other.wav already exists.\nDo you want to replace it?"}
        << "00:01.000" << false << 1;
    // The action after 2x is 3x: 120 s three times is 360 s, shown as 06:00.000.
    QTest::newRow("3x of 2:00, replaced") << int(SActionRegistry::E_ACTION_MULTIPLY_2X + 1) << 120.0 << false << ""
                                          << false << QStringList {replace} << "06:00.000" << true << 0;
    // 299 s three times is 897 s, past 10 minutes, so only the refusal shows and nothing changes.
    QTest::newRow("3x of 4:59 refused")
        << int(SActionRegistry::E_ACTION_MULTIPLY_2X + 1) << 299.0 << false << "" << false
        << QStringList {"QMessageBox: The file can not be multiplied as the resulting file length would exceed 10 "
                        "minutes.|"}
        << "04:59.000" << false << 0;
    // Replace is chosen, but the file cannot be written; a message names it and the audio stays.
    QTest::newRow("normalize a read-only file")
        << int(SActionRegistry::E_ACTION_NORMALIZE) << 1.0 << true << "" << false
        << QStringList {replace, "QMessageBox: The file '<b>loop.wav</b>' is read-only, so it was left as it was.|"}
        << "00:01.000" << false << 0;
}

void TestLoopTransfers::convertMenu()
{
    QFETCH(int, action);
    QFETCH(double, seconds);
    QFETCH(bool, readOnly);
    QFETCH(QString, saveAs);
    QFETCH(bool, existingFirst);
    QFETCH(QStringList, seen);
    QFETCH(QString, length);
    QFETCH(bool, changed);
    QFETCH(int, rowsAdded);

    const QSqlRecord row = libraryLoop(QStringLiteral("Groove"), seconds, QStringLiteral("loop.wav"));
    const QString source = row.value(QStringLiteral("filepath")).toString();
    // Owner read only; cleanup restores the permission so the file can be deleted.
    if (readOnly)
        QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner));
    // The bytes need not be audio; the file only has to exist when the chooser returns its name.
    if (existingFirst)
        QVERIFY(AudioFixtures::writeFile(m_files.filePath(QStringLiteral("other.wav")), "taken"));
    const QByteArray before = digest(source);
    const int rowsBefore = count(QStringLiteral("inlibrary='true'"));
    QStringList proposals;
    QStringList choices;
    if (existingFirst)
        choices << m_files.filePath(QStringLiteral("other.wav"));
    if (!saveAs.isEmpty())
        choices << m_files.filePath(saveAs);
    // The chooser records each proposed name and returns the prepared choices in order, then an
    // empty string.
    content()->commands()->editActions()->setSaveFileChooser([&](QWidget*, const QString&, const QString& proposed,
                                                                 const QString&) {
        proposals << QFileInfo(proposed).fileName();
        return choices.isEmpty() ? QString() : choices.takeFirst();
    });
    selectInLibrary(row.value(QStringLiteral("id")).toInt());

    QList<DialogScript::Step> steps;
    // The refusal case shows one message instead of the three-button box.
    const bool refused = seen.first().contains(QLatin1String("10 minutes"));
    if (refused) {
        steps << DialogScript::answer(QMessageBox::Ok);
    } else {
        // Three buttons named by what they do, Save as New the default.
        steps << [saveAs](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            QVERIFY(box);
            QStringList buttons;
            // Mnemonic '&' marks are removed and the labels sorted, so the check holds whatever
            // order the platform lays them out in.
            for (QAbstractButton* each : box->buttons())
                buttons << each->text().remove(QLatin1Char('&'));
            buttons.sort();
            QCOMPARE(buttons, (QStringList {"Cancel", "Replace", "Save as New"}));
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("Save as New"));
            QCOMPARE(box->windowTitle(), QStringLiteral("Spoolbox HD"));
            // An empty saveAs means Replace, else Save as New.
            DialogScript::click(saveAs.isEmpty() ? QStringLiteral("Replace") : QStringLiteral("Save as New"))(dialog);
        };
        if (existingFirst)
            steps << DialogScript::click(QStringLiteral("No"));
        if (readOnly)
            steps << DialogScript::answer(QMessageBox::Ok);
    }
    DialogScript script(steps);
    trigger(action);
    QCOMPARE(script.seen, seen);
    QVERIFY(script.done());

    // Replace changes the source's checksum; Save as New, a refusal or a read-only file leave it.
    QCOMPARE(digest(source) != before, changed);
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), rowsBefore + rowsAdded);
    if (!saveAs.isEmpty())
        QCOMPARE(proposals.first(), QStringLiteral("loop-converted.wav"));
    // The loop that shows the result is the one selected.
    STableView* view = content()->view(SContentView::E_PANE_UPPER);
    const QList<int> selected = view->selectedRowsSorted();
    // Exactly one row is selected after the edit, the one holding the result.
    QCOMPARE(selected.size(), 1);
    const QSqlRecord shown = content()->model(SContentView::E_PANE_UPPER)->record(selected.first());
    QCOMPARE(shown.value(QStringLiteral("Length")).toString(), length);
    QCOMPARE(QFileInfo(shown.value(QStringLiteral("filepath")).toString()).fileName(),
             saveAs.isEmpty() ? QStringLiteral("loop.wav") : saveAs);
}

namespace {
// Sets a figure of the level or fit dialog and accepts it.
DialogScript::Step figures(const QString& spinName, double value)
{
    return [spinName, value](QWidget* dialog) {
        // Looked up by object name, so renaming the spin box breaks these steps.
        auto* spin = dialog->findChild<QDoubleSpinBox*>(spinName);
        QVERIFY(spin);
        spin->setValue(value);
        // Accepted through a queued call so it runs inside the dialog's own exec loop, after this
        // step returns.
        QMetaObject::invokeMethod(qobject_cast<QDialog*>(dialog), "accept", Qt::QueuedConnection);
    };
}

// The summary: what it says, then OK.
DialogScript::Step summary(QStringList* said)
{
    return [said](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        // The object name marks the summary box from other message boxes.
        QCOMPARE(box->objectName(), QStringLiteral("SLoopEditActionsMessageBoxSummary"));
        *said << box->text();
        DialogScript::answer(QMessageBox::Ok)(dialog);
    };
}
} // namespace

QStringList TestLoopTransfers::tableAgainstLibrary()
{
    QStringList differences;
    const SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    // A row count that differs from the library's in-library rows is reported first.
    const int inLibrary = count(QStringLiteral("inlibrary='true'"));
    if (model->rowCount() != inLibrary)
        differences << QStringLiteral("%1 rows shown, %2 in the library").arg(model->rowCount()).arg(inLibrary);
    for (int r = 0; r < model->rowCount(); ++r) {
        const QSqlRecord shown = model->record(r);
        // Each shown row is looked up again by id; the four columns are compared as text.
        const QList<QSqlRecord> held = SLoopRepository::rows({shown.value(QStringLiteral("id")).toInt()});
        if (held.isEmpty()) {
            differences << QStringLiteral("row %1 is no longer in the library").arg(r);
            continue;
        }
        // filepath, Length, filechecksum and bpMinute are what Replace and Save as New change.
        for (const QString& column : {QStringLiteral("filepath"), QStringLiteral("Length"),
                                      QStringLiteral("filechecksum"), QStringLiteral("bpMinute")}) {
            if (shown.value(column).toString() != held.first().value(column).toString())
                differences << QStringLiteral("row %1 %2: shown %3, held %4")
                                   .arg(r)
                                   .arg(column, shown.value(column).toString(), held.first().value(column).toString());
        }
    }
    // Empty when the pane matches the library.
    return differences;
}

void TestLoopTransfers::shapeSelection_data()
{
    QTest::addColumn<bool>("level"); // else fit
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("rowsAdded");
    QTest::addColumn<QString>("length"); // of the rows that show the results
    QTest::newRow("level, replaced") << true << true << 0 << "00:02.000";
    QTest::newRow("level, saved as new") << true << false << 2 << "00:02.000";
    // Four beats at 120 BPM are 2.4 s at 100 BPM.
    QTest::newRow("fit, saved as new") << false << false << 2 << "00:02.400";
    QTest::newRow("fit, replaced") << false << true << 0 << "00:02.400";
}

void TestLoopTransfers::shapeSelection()
{
    QFETCH(bool, level);
    QFETCH(bool, replace);
    QFETCH(int, rowsAdded);
    QFETCH(QString, length);
    QList<int> ids;
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two")}) {
        const QSqlRecord row = libraryLoop(name, 2.0);
        QVERIFY(!row.isEmpty());
        ids << row.value(QStringLiteral("id")).toInt();
    }
    // Every row of the loops table gets the stored form of 120 BPM; after cleanup's delete only
    // these two exist.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET bpMinute=%1")
                                          .arg(SLibraryAnalysis::storedTempo(120.0))));
    const QList<QSqlRecord> before = SLoopRepository::rows(ids);
    // Checksums per path before the edit, used after both undo and redo.
    QHash<QString, QByteArray> originals;
    for (const QSqlRecord& row : before)
        originals.insert(row.value(QStringLiteral("filepath")).toString(),
                         digest(row.value(QStringLiteral("filepath")).toString()));
    const int rowsBefore = count(QStringLiteral("inlibrary='true'"));
    selectInLibrary(ids.first());
    content()->view(SContentView::E_PANE_UPPER)->selectAll();
    QUndoStack* stack = content()->undoStack();
    const int steps = stack->count();

    QStringList said;
    // The table as the summary appears: it must show the results, not the loops as they were.
    QStringList shownAtSummary;
    const auto tableThenSummary = [this, &said, &shownAtSummary](QWidget* dialog) {
        shownAtSummary = tableAgainstLibrary();
        summary(&said)(dialog);
    };
    // Figures, then the Replace / Save as New box, then the summary. The second list names the two
    // progress dialog classes the run shows along the way.
    DialogScript script({level ? figures(QStringLiteral("SLoopEditActionsSpinLoudness"), -23.0)
                               : figures(QStringLiteral("SLoopEditActionsSpinTempo"), 100.0),
                         [replace](QWidget* dialog) {
                             auto* box = qobject_cast<QMessageBox*>(dialog);
                             QVERIFY(box);
                             // Save as New is the default here too, as in the Convert menu.
                             QCOMPARE(box->defaultButton()->text(), QStringLiteral("Save as New"));
                             DialogScript::click(replace ? QStringLiteral("Replace")
                                                         : QStringLiteral("Save as New"))(dialog);
                         },
                         tableThenSummary},
                        {QStringLiteral("SProgressDialog"), QStringLiteral("QProgressDialog")});
    // The Edit menu's command, usable with two loops selected.
    QAction* command = level ? m_window->toolbar()->levelLoudnessAction() : m_window->toolbar()->fitTempoAction();
    QVERIFY(command);
    // Lets the window update the Edit menu's actions for the selection before the command is
    // checked.
    content()->onEditMenuAboutToShow();
    QVERIFY(command->isEnabled());
    command->trigger();
    QVERIFY(script.done());
    // One summary for both loops.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(level ? QStringLiteral("-23.0 LUFS") : QStringLiteral("120.0 → 100.0 BPM")),
             qPrintable(said.first()));
    QVERIFY2(shownAtSummary.isEmpty(), qPrintable(shownAtSummary.join(QLatin1Char('\n'))));
    // One step for the whole selection.
    QCOMPARE(stack->count(), steps + 1);
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), rowsBefore + rowsAdded);
    const QList<QSqlRecord> changed =
        rows(QStringLiteral("SELECT * FROM loops WHERE inlibrary='true' AND %1 ORDER BY id")
                 .arg(replace ? QStringLiteral("1") : QStringLiteral("id>%1").arg(ids.last())));
    QCOMPARE(changed.size(), 2);
    QHash<QString, QByteArray> results;
    for (const QSqlRecord& row : changed) {
        QCOMPARE(row.value(QStringLiteral("Length")).toString(), length);
        const QString path = row.value(QStringLiteral("filepath")).toString();
        results.insert(path, digest(path));
        // Each result file's checksum differs from that path's checksum before the edit.
        QVERIFY(results.value(path) != originals.value(path));
    }
    // Levelling stores the chosen target in the settings.
    if (level)
        QCOMPARE(QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
                     .value(QStringLiteral("Settings/LoudnessTarget"))
                     .toDouble(),
                 -23.0);

    // Undo removes added rows, restores both rows' values and the original audio; redo brings the
    // results back.
    stack->undo();
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), rowsBefore);
    QCOMPARE(SLoopRepository::rows(ids), before);
    for (auto it = originals.constBegin(); it != originals.constEnd(); ++it)
        QCOMPARE(digest(it.key()), it.value());
    stack->redo();
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), rowsBefore + rowsAdded);
    for (auto it = results.constBegin(); it != results.constEnd(); ++it)
        QCOMPARE(digest(it.key()), it.value());
}

void TestLoopTransfers::shapeLoopList()
{
    // A LoopList fitted from its own menu: its slots play the fitted loops.
    QList<QSqlRecord> filled;
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two")}) {
        QSqlRecord row = libraryLoop(name, 2.0);
        QVERIFY(!row.isEmpty());
        // The id is dropped so the copies become new slot rows, not the library rows they came
        // from.
        row.remove(row.indexOf(QStringLiteral("id")));
        SLoopRecord::setText(row, QStringLiteral("inlibrary"), QStringLiteral("false"));
        SLoopRecord::setText(row, QStringLiteral("isvalid"), QStringLiteral("true"));
        SLoopRecord::setNumber(row, QStringLiteral("Loop #"), int(filled.size()) + 1);
        // 120 BPM, the tempo fitting starts from.
        SLoopRecord::setNumber(row, QStringLiteral("bpMinute"), SLibraryAnalysis::storedTempo(120.0));
        filled << row;
    }
    int list = -1;
    // Creates the LoopList; its id comes back through the last argument.
    QVERIFY(SLoopListRepository::create(0, QStringLiteral("Gig"), filled, list));
    const int steps = content()->undoStack()->count();
    QStringList said;
    DialogScript script({figures(QStringLiteral("SLoopEditActionsSpinTempo"), 100.0),
                         DialogScript::click(QStringLiteral("Save as New")), summary(&said)},
                        {QStringLiteral("SProgressDialog"), QStringLiteral("QProgressDialog")});
    // Goes through the LoopList's own menu command, not the library selection.
    content()->commands()->editLoopList(list, false);
    QVERIFY(script.done());
    // One undo step for the whole LoopList.
    QCOMPARE(content()->undoStack()->count(), steps + 1);
    QStringList lengths;
    for (const QSqlRecord& slot : SLoopListRepository::loops(list))
        lengths << QFileInfo(slot.value(QStringLiteral("filepath")).toString()).fileName() + QLatin1Char('|')
                       + slot.value(QStringLiteral("Length")).toString();
    // Saved as new, the files get "-100bpm" appended; four beats at 120 BPM become 2.4 s at 100
    // BPM.
    QCOMPARE(lengths, (QStringList {"One-100bpm.wav|00:02.400", "Two-100bpm.wav|00:02.400"}));
    content()->undoStack()->undo();
    lengths.clear();
    for (const QSqlRecord& slot : SLoopListRepository::loops(list))
        lengths << QFileInfo(slot.value(QStringLiteral("filepath")).toString()).fileName();
    // Undo points the slots back at the original files.
    QCOMPARE(lengths, (QStringList {"One.wav", "Two.wav"}));
}

void TestLoopTransfers::countingTexts_data()
{
    QTest::addColumn<int>("loops");
    QTest::addColumn<QString>("intro");
    QTest::newRow("one") << 1 << "Brings 1 loop to one integrated loudness.";
    QTest::newRow("two") << 2 << "Brings 2 loops to one integrated loudness.";
}

void TestLoopTransfers::countingTexts()
{
    // The window's texts that count say "1 loop" and "2 loops", never "loop(s)".
    QFETCH(int, loops);
    QFETCH(QString, intro);
    QList<int> ids;
    // Loops Count0, Count1… as many as the row asks for.
    for (int i = 0; i < loops; ++i) {
        const QSqlRecord row = libraryLoop(QStringLiteral("Count%1").arg(i), 1.0);
        QVERIFY(!row.isEmpty());
        ids << row.value(QStringLiteral("id")).toInt();
    }
    selectInLibrary(ids.first());
    STableView* view = content()->view(SContentView::E_PANE_UPPER);
    // Only the rows with these ids are selected, so the dialog counts exactly that many loops.
    QItemSelection chosen;
    const SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (ids.contains(model->record(row).value(QStringLiteral("id")).toInt()))
            chosen.select(view->model()->index(row, 0), view->model()->index(row, 0));
    }
    view->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(view->selectedRowsSorted().size(), loops);
    QString said;
    // Gathers every label's text in the dialog, then rejects it from the event loop so nothing is
    // edited.
    DialogScript script({[&said](QWidget* dialog) {
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        said = labels.join(QLatin1Char('|'));
        QMetaObject::invokeMethod(qobject_cast<QDialog*>(dialog), "reject", Qt::QueuedConnection);
    }});
    content()->onEditMenuAboutToShow();
    m_window->toolbar()->levelLoudnessAction()->trigger();
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    QVERIFY2(said.contains(intro), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("(s)")), qPrintable(said));
}

// QTEST_MAIN provides main for the class; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestLoopTransfers)
#include "tst_looptransfers.moc"
