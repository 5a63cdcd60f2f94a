// The options panel: library loops changed through undo steps, pedal loops on the pedal first.

#include "modalwatch.h"
#include "pedalfixture.h"
#include "testenv.h"
#include "tst_resourceviewfixture.h"

#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopmapper.h"
#include "views/soptionview.h"
#include "views/sundostep.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>

using namespace ResourceFixture;

// Qt Test runs the private slots in order: initTestCase and cleanupTestCase wrap the whole run,
// init and cleanup wrap each test function, and each row of a _data slot runs the test of the same
// name once. One database, one window with its panel and one undo stack are shared by every test,
// so init empties the stack and the loops table before each one.
class TestOptionView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void showsTheLoop();
    void detectedTempoMark();
    void libraryOptionIsUndoable_data();
    void libraryOptionIsUndoable();
    void emptyGuidPatchLeftAlone();
    void tempoOutsideTheRange();
    void pedalLoopWrittenFirst_data();
    void pedalLoopWrittenFirst();
    void pedalRefusesTheChange();

private:
    // Inserts one loop row and returns its id, or -1 when the insert fails. A library loop gets
    // inlibrary "true"; any other loop gets device columns that point at slot 3 of the pedal's
    // internal storage.
    int addRow(bool library, const QString& guidPatch);
    // Puts the stored row into the panel the way a selection would.
    void show(int id);
    void act(const QString& option);
    // Reads the database again on each call, so it sees whatever the panel or an undo step wrote
    // since.
    QString stored(int id, const QString& column) { return row(id).value(column).toString(); }
    // An id with no row gives an empty record, because value(0) of an empty list is
    // default-constructed.
    QSqlRecord row(int id) { return SLoopRepository::rows({id}).value(0); }

    // Registered as the shared database instance in initTestCase and unregistered in
    // cleanupTestCase.
    SDatabaseManager m_db;
    QWidget m_window;
    // Owned by m_window through its parent and created once for all tests.
    SOptionView* m_panel = nullptr;
    // Receives the undo steps the panel hands to its step runner; its count is how the tests see
    // whether an edit was undoable.
    QUndoStack m_stack;
    // Set only by the pedal tests; cleanup tears the device handler down only when it is set.
    std::unique_ptr<PedalFixture> m_pedal;
};

int TestOptionView::addRow(bool library, const QString& guidPatch)
{
    QSqlRecord record = SLoopRecord::blank();
    const auto text = [&record](const char* column, const QString& value) {
        SLoopRecord::setText(record, QLatin1String(column), value);
    };
    // The two flags are always set opposite to each other.
    text("isvalid", library ? QStringLiteral("false") : QStringLiteral("true"));
    text("inlibrary", library ? QStringLiteral("true") : QStringLiteral("false"));
    text("Name", QStringLiteral("Groove"));
    text("Length", QStringLiteral("00:02.000"));
    text("RhythmType", QStringLiteral("Silence"));
    text("StopMode", QStringLiteral("StopInstantly"));
    text("bpMeasure", QStringLiteral("4"));
    text("bpMinute", QStringLiteral("120"));
    text("isReversed", QStringLiteral("false"));
    text("isLoop", QStringLiteral("false"));
    // An empty guidPatch leaves the column as the blank record has it, which
    // emptyGuidPatchLeftAlone checks is NULL.
    if (!guidPatch.isEmpty())
        text("guidpatch", guidPatch);
    if (!library) {
        // When a pedal was detected, the row carries the handler's port name; otherwise it carries
        // the literal text.
        text("deviceid", SDeviceHandler::instance()->port() ? SDeviceHandler::instance()->port()->portName()
                                                            : QStringLiteral("pedal"));
        text("devicename", QStringLiteral("Ostino Alto HD"));
        text("storagepath", QStringLiteral("internal"));
        // Loop 3 matches the slot the pedal tests create with makeSlot(true, 3, "Groove"), and the
        // Name above matches that slot's loop name.
        SLoopRecord::setNumber(record, QStringLiteral("Loop #"), 3);
        text("filepath", QStringLiteral("/mnt/nandfs/loops/Patch003/PhraseA/phrase.wav"));
    }
    QList<QSqlRecord> records {record};
    // The id is read from the list after the insert, not from the record built above.
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

void TestOptionView::show(int id)
{
    // Converts the stored row into the device structure the panel displays.
    stDeviceData shown = SLoopMapper::deviceDataFromRecord(row(id));
    // The second argument is true for a row that is not in the library, so a pedal loop is shown
    // as one.
    m_panel->updateUIComponents(&shown, !SLoopRecord::isTrueText(row(id).value(QStringLiteral("inlibrary"))));
}

// What a musician does for each option.
void TestOptionView::act(const QString& option)
{
    if (option == QLatin1String("rhythm")) {
        // In Qt, setCurrentIndex alone does not emit activated, which is sent only for user picks,
        // so the signal is emitted by hand with the same index. Index 2 is the entry the data rows
        // expect to be stored as "2-Sticks".
        m_panel->rhythmComboBox()->setCurrentIndex(2);
        Q_EMIT m_panel->rhythmComboBox()->activated(2);
    } else if (option == QLatin1String("reverse")) {
        // Each click flips the button, so two clicks restore it, as emptyGuidPatchLeftAlone shows.
        m_panel->reverseButton()->click();
    } else if (option == QLatin1String("stop")) {
        m_panel->stopModeGroup()->button(SOptionView::E_BUTTON_FADE)->click();
    } else if (option == QLatin1String("repeat")) {
        m_panel->repeatGroup()->button(SOptionView::E_BUTTON_LOOP)->click();
    } else {
        // Any option not named above falls through to the tempo edit. The editor takes the value
        // on Return, not on setText.
        m_panel->tempoEditor()->setText(QStringLiteral("97.5"));
        QTest::keyClick(m_panel->tempoEditor(), Qt::Key_Return);
    }
}

void TestOptionView::initTestCase()
{
    // Parented to the test object, so it lasts the whole run.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
    // Set before createTable and before the panel exists; cleanupTestCase clears it again.
    SDatabaseManager::setInstance(&m_db);
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    m_window.resize(400, 400);
    m_panel = new SOptionView(QStringLiteral("Options"), &m_window);
    // Each step the panel makes undoable goes onto m_stack, and push's result is returned to the
    // panel. The pedal tests expect the stack to stay empty after an edit.
    m_panel->setStepRunner([this](SUndoStep* step) { return SUndoStep::push(&m_stack, step); });
    m_window.show();
}

void TestOptionView::init()
{
    // Each test starts with no undo steps and no loop rows, so stack counts and stored values come
    // only from that test.
    m_stack.clear();
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
}

void TestOptionView::cleanup()
{
    if (m_pedal) {
        // Runs only after a pedal test; the handler is destroyed before the fixture is reset.
        SDeviceHandler::destroyInstance();
        m_pedal.reset();
    }
}

void TestOptionView::cleanupTestCase()
{
    // Clears the shared instance before m_db is destroyed with the test object.
    SDatabaseManager::setInstance(nullptr);
}

void TestOptionView::showsTheLoop()
{
    const int id = addRow(true, QString());
    // Nothing has been shown yet, so the panel is disabled.
    QVERIFY(!m_panel->widget()->isEnabled());
    show(id);
    QVERIFY(m_panel->widget()->isEnabled());
    // The stored "Silence" appears under its display text.
    QCOMPARE(m_panel->rhythmComboBox()->currentText(), QStringLiteral("OFF-Silent"));
    QCOMPARE(m_panel->stopModeGroup()->checkedId(), int(SOptionView::E_BUTTON_INSTANT));
    QCOMPARE(m_panel->repeatGroup()->checkedId(), int(SOptionView::E_BUTTON_SINGLE));
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("120"));
    QCOMPARE(m_panel->timeSignatureDisplay()->text(), QStringLiteral("4"));
    // The checked stop mode clicked again changes nothing.
    m_panel->stopModeGroup()->button(SOptionView::E_BUTTON_INSTANT)->click();
    // Clicking the mode that is already checked made no step.
    QCOMPARE(m_stack.count(), 0);
    // A loop without a length cannot be edited.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Length=NULL")));
    show(id);
    // With Length set to NULL, the same row now disables the panel.
    QVERIFY(!m_panel->widget()->isEnabled());
}

// "detected" beside a tempo the analysis wrote, gone once a tempo is typed.
void TestOptionView::detectedTempoMark()
{
    const int id = addRow(true, QString());
    const int other = addRow(true, QString());
    QSqlDatabase db = SDatabaseManager::database();
    // bpMinuteFromTempo turns a tempo into the stored bpMinute. Every expected tempo in these
    // tests goes through it, so no check depends on its scale.
    const qint64 detected = SDatabaseManager::bpMinuteFromTempo(93.0f);
    // Both loops get the same analysis with tempo 93, so both count as analysed.
    for (int loop : {id, other}) {
        SAnalysisRow analysis;
        analysis.loopId = loop;
        analysis.fileSize = 1;
        analysis.fileModifiedMs = 1;
        analysis.tempo = 93.0;
        QVERIFY(SAnalysisRepository::store(analysis, db));
    }
    // Only id gets the detected tempo written. The other loop keeps 120, which differs from its
    // analysis, and so it shows no mark.
    QVERIFY(SAnalysisRepository::writeDetectedTempo(id, 120, detected, db));
    show(id);
    // The detected 93 is shown, not the 120 that addRow stored.
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("93"));
    QVERIFY(m_panel->tempoDetectedMark()->isVisibleTo(m_panel));
    QCOMPARE(m_panel->tempoDetectedMark()->text(), QStringLiteral("detected"));
    // Analysed, but its tempo is not the analysis's: no mark.
    show(other);
    QVERIFY(!m_panel->tempoDetectedMark()->isVisibleTo(m_panel));

    show(id);
    act(QStringLiteral("tempo"));
    // Typing a tempo on a library loop makes one undoable step.
    QCOMPARE(m_stack.count(), 1);
    show(id);
    // The fractional 97.5 comes back unchanged through bpMinute, and a typed tempo drops the mark.
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("97.5"));
    QVERIFY(!m_panel->tempoDetectedMark()->isVisibleTo(m_panel));
    // Undone, the detected tempo is back, and so is its mark.
    m_stack.undo();
    show(id);
    // Undo brings back the detected tempo, so the mark shows again.
    QVERIFY(m_panel->tempoDetectedMark()->isVisibleTo(m_panel));
}

void TestOptionView::libraryOptionIsUndoable_data()
{
    // Each row names the act to perform, the column it changes, and that column's stored text
    // before and after.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("rhythm") << "rhythm" << "RhythmType" << "Silence" << "2-Sticks";
    QTest::newRow("reverse") << "reverse" << "isReversed" << "false" << "true";
    QTest::newRow("stop mode") << "stop" << "StopMode" << "StopInstantly" << "FadeOut";
    // The expected tempo goes through the same conversion the panel stores with.
    QTest::newRow("tempo") << "tempo" << "bpMinute" << "120"
                           << QString::number(SDatabaseManager::bpMinuteFromTempo(97.5f));
    QTest::newRow("repeat") << "repeat" << "isLoop" << "false" << "true";
}

void TestOptionView::libraryOptionIsUndoable()
{
    QFETCH(QString, option);
    QFETCH(QString, column);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // A known patch id lets the test see it replaced and then restored.
    const int id = addRow(true, QStringLiteral("patch-0"));
    show(id);
    act(option);
    QCOMPARE(m_stack.count(), 1);
    QCOMPARE(stored(id, column), after);
    const QString patch = stored(id, QStringLiteral("guidpatch"));
    // The edit gives the loop a new, non-empty patch id.
    QVERIFY(patch != QLatin1String("patch-0") && !patch.isEmpty());
    // The panel's shown record follows the new id.
    QCOMPARE(m_panel->shownRecord().loops.first().patchId, patch);

    m_stack.undo();
    QCOMPARE(stored(id, column), before);
    QCOMPARE(stored(id, QStringLiteral("guidpatch")), QStringLiteral("patch-0"));
    // The panel shows the old value again.
    QCOMPARE(m_panel->rhythmComboBox()->currentIndex(), 0);
    QCOMPARE(m_panel->reverseButton()->isChecked(), false);
    QCOMPARE(m_panel->stopModeGroup()->checkedId(), int(SOptionView::E_BUTTON_INSTANT));
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("120"));
    QCOMPARE(m_panel->repeatGroup()->checkedId(), int(SOptionView::E_BUTTON_SINGLE));
    m_stack.redo();
    QCOMPARE(stored(id, column), after);
    // Redo brings back the same new patch id, not a third one.
    QCOMPARE(stored(id, QStringLiteral("guidpatch")), patch);
}

void TestOptionView::emptyGuidPatchLeftAlone()
{
    const int id = addRow(true, QString());
    show(id);
    act(QStringLiteral("reverse"));
    act(QStringLiteral("reverse"));
    // Two flips make two steps and end back at "false".
    QCOMPARE(m_stack.count(), 2);
    QCOMPARE(stored(id, QStringLiteral("isReversed")), QStringLiteral("false"));
    // With no patch id stored, the edits leave it NULL instead of creating one.
    QVERIFY(row(id).isNull(QStringLiteral("guidpatch")));
    m_stack.undo();
    QCOMPARE(stored(id, QStringLiteral("isReversed")), QStringLiteral("true"));
    // Each undo removes one flip: "true" after the first undo, "false" after the second.
    m_stack.undo();
    QCOMPARE(stored(id, QStringLiteral("isReversed")), QStringLiteral("false"));
}

void TestOptionView::tempoOutsideTheRange()
{
    const int id = addRow(true, QString());
    show(id);
    // Letters never get in.
    QTest::keyClicks(m_panel->tempoEditor(), QStringLiteral("x"));
    // The editor refused the letter and kept 120.
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("120"));
    // Answers each message box with Ok and keeps its text.
    BoxAnswerer boxes({}, QMessageBox::Ok);
    m_panel->tempoEditor()->setText(QStringLiteral("300"));
    QTest::keyClick(m_panel->tempoEditor(), Qt::Key_Return);
    QCOMPARE(boxes.texts, QStringList({QStringLiteral("The value must be between 40 & 240.")}));
    // 300 is above 240, so after the warning the value is clamped to 240 and stored as such.
    QCOMPARE(m_panel->tempoEditor()->text(), QStringLiteral("240"));
    QCOMPARE(stored(id, QStringLiteral("bpMinute")), QString::number(SDatabaseManager::bpMinuteFromTempo(240.0f)));
}

void TestOptionView::pedalLoopWrittenFirst_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("after");
    // The row names say which pedal document holds each value. The test reads both documents, so
    // either location passes.
    QTest::newRow("rhythm, in the patch") << "rhythm" << "RhythmType" << "2-Sticks";
    QTest::newRow("tempo, in the phrase") << "tempo" << "bpMinute"
                                          << QString::number(SDatabaseManager::bpMinuteFromTempo(97.5f));
    QTest::newRow("reverse, in the phrase") << "reverse" << "isReversed" << "true";
}

void TestOptionView::pedalLoopWrittenFirst()
{
    QFETCH(QString, option);
    QFETCH(QString, column);
    QFETCH(QString, after);
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(m_pedal->start());
    SDeviceHandler::instance()->client().setTimeout(5000);
    stDeviceData detected;
    // Detection must succeed so that the handler has a port; addRow then writes that port's name
    // as deviceid.
    QVERIFY(SDeviceHandler::instance()->detectDevice(false, &detected));
    // Slot 3 with the loop "Groove" is the slot that addRow's pedal row points to.
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Groove")));
    const int id = addRow(false, QStringLiteral("patch-Groove"));
    show(id);
    act(option);
    // A pedal edit makes no undo step, yet the database is still updated.
    QCOMPARE(m_stack.count(), 0);
    QCOMPARE(stored(id, column), after);
    // slotNumberText(3) builds the slot folder name the same way the pedal's folders are named.
    const QString folder = m_pedal->dir(true) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(3);
    stLoop onPedal;
    // Both documents are read into one stLoop, so patch and phrase fields can be checked together.
    SLoopDocuments::readPatchDocument(folder + QStringLiteral("/patch.xml"), onPedal);
    SLoopDocuments::readPhraseDocument(folder + QStringLiteral("/PhraseA/phrase.xml"), onPedal);
    // The new patch id is the same on the pedal and in the database, and it differs from the old
    // one.
    QCOMPARE(onPedal.patchId, stored(id, QStringLiteral("guidpatch")));
    QVERIFY(onPedal.patchId != QLatin1String("patch-Groove"));
    if (option == QLatin1String("rhythm"))
        QCOMPARE(onPedal.rhythmType, QStringLiteral("2-Sticks"));
    else if (option == QLatin1String("tempo"))
        QCOMPARE(onPedal.beatsPerMinute, 97.5f);
    else
        QVERIFY(onPedal.reversed);
}

void TestOptionView::pedalRefusesTheChange()
{
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(m_pedal->start());
    SDeviceHandler::instance()->client().setTimeout(5000);
    stDeviceData detected;
    QVERIFY(SDeviceHandler::instance()->detectDevice(false, &detected));
    QVERIFY(m_pedal->makeSlot(true, 3, QStringLiteral("Groove")));
    const int id = addRow(false, QStringLiteral("patch-Groove"));
    // Kept so the whole row can be compared after the refused write.
    const QSqlRecord before = row(id);
    show(id);
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    // The fault makes the pedal fail any path that matches the pattern, so the patch document
    // cannot be written.
    fault.pattern = QStringLiteral("*patch.xml*");
    m_pedal->sim->setFault(fault);
    BoxAnswerer boxes({}, QMessageBox::Ok);
    act(QStringLiteral("stop"));
    // A single message reports the failure.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("could not be written")));
    // The row is unchanged, the panel shows the old stop mode again, and the shown patch id is
    // still the old one.
    QVERIFY(SLoopRepository::holds(row(id), before));
    QCOMPARE(m_panel->stopModeGroup()->checkedId(), int(SOptionView::E_BUTTON_INSTANT));
    QCOMPARE(m_panel->shownRecord().loops.first().patchId, QStringLiteral("patch-Groove"));
}

QTEST_MAIN(TestOptionView)
#include "tst_optionview.moc"
