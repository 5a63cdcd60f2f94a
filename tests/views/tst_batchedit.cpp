// Many loops edited at once: the dialog's mixed fields, one step for all rows,
// and undo giving each row its own values back.

#include "audiofixtures.h"
#include "dialogscript.h"
#include "modalwatch.h"
#include "testenv.h"
#include "tst_resourceviewfixture.h"

#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"
#include "views/sbatcheditdialog.h"
#include "views/scontentcommands.h"
#include "views/sbatcheditstep.h"
#include "views/scontentview.h"
#include "views/slooplist.h"
#include "views/soptionview.h"
#include "views/sresourceview.h"
#include "app/stoolbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QSqlField>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace ResourceFixture;

namespace {
// An empty genre or patch leaves that column unset when the loop is added.
struct stLoopValues
{
    QString name;
    QString genre;
    QString artist;
    int rating;
    QString reversed;
    QString patch;
};
} // namespace

class TestBatchEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dialogShowsMixedAndShared();
    void oneFieldChangedOthersUntouched_data();
    void oneFieldChangedOthersUntouched();
    void optionsOfLibraryLoops();
    void rowChangedBehindTheStep();
    void editMenuEntry_data();
    void editMenuEntry();
    void editLoopsShortcutIsFree();

private:
    QList<int> addLibraryLoops(const QList<stLoopValues>& loops);
    QSqlRecord row(int id);
    QUndoStack* stack() { return m_window->undoStack(); }
    // Shows the library with every row selected.
    STableView* selectWholeLibrary();

    // A short tone of that name in the test's folder (a table lets only loops whose file is there be selected).
    QString file(const QString& name);

    QPointer<SMainWindow> m_window;
    QTemporaryDir m_files;
};

namespace {
// Genre, rating, reverse and patch differ between the three while artist agrees, so the dialog
// shows both mixed and shared fields.
const QList<stLoopValues> kThree {{QStringLiteral("Kick"), QStringLiteral("Rock"), QStringLiteral("Ann"), 2,
                                   QStringLiteral("false"), QStringLiteral("patch-kick")},
                                  {QStringLiteral("Snare"), QStringLiteral("Funk"), QStringLiteral("Ann"), 4,
                                   QStringLiteral("true"), QString()},
                                  {QStringLiteral("Hat"), QString(), QStringLiteral("Ann"), 4, QStringLiteral("false"),
                                   QStringLiteral("patch-hat")}};

// Select-all and then typing replaces the whole text through real key input; a failed QVERIFY
// returns from this helper only, after recording the failure.
void typeInto(QWidget* dialog, const QString& name, const QString& text)
{
    auto* editor = dialog->findChild<QLineEdit*>(name);
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
}

// Every row of a table selected, as Ctrl+A leaves it.
void selectAllRows(STableView* view)
{
    // One range from the first to the last cell, replacing any earlier selection.
    QAbstractItemModel* model = view->model();
    view->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

void clickOk(QWidget* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("SBatchEditButtons"));
    QVERIFY(box);
    // Queued with a zero timer so the click runs from the event loop of the dialog that is
    // showing, not before it takes over.
    QTimer::singleShot(0, box->button(QDialogButtonBox::Ok), &QAbstractButton::click);
}
} // namespace

// The tempo is 120000 plus the record's index (120000, 120001, 120002), so tempos always differ
// and show as mixed. Ids are read from the same records after insert(); a failed insert gives an
// empty list.
QList<int> TestBatchEdit::addLibraryLoops(const QList<stLoopValues>& loops)
{
    QList<QSqlRecord> records;
    for (const stLoopValues& loop : loops) {
        QSqlRecord record = SLoopRecord::blank();
        SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("true"));
        SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("true"));
        SLoopRecord::setText(record, QStringLiteral("Name"), loop.name);
        SLoopRecord::setText(record, QStringLiteral("Length"), QStringLiteral("00:00.500"));
        if (!loop.genre.isEmpty())
            SLoopRecord::setText(record, QStringLiteral("Genre"), loop.genre);
        SLoopRecord::setText(record, QStringLiteral("Artist"), loop.artist);
        SLoopRecord::setNumber(record, QStringLiteral("Rating"), loop.rating);
        SLoopRecord::setText(record, QStringLiteral("isReversed"), loop.reversed);
        SLoopRecord::setText(record, QStringLiteral("isLoop"), QStringLiteral("true"));
        SLoopRecord::setText(record, QStringLiteral("StopMode"), QStringLiteral("FadeOut"));
        SLoopRecord::setNumber(record, QStringLiteral("bpMinute"), 120000 + records.size());
        if (!loop.patch.isEmpty())
            SLoopRecord::setText(record, QStringLiteral("guidpatch"), loop.patch);
        SLoopRecord::setText(record, QStringLiteral("filepath"), file(loop.name));
        records << record;
    }
    QList<int> ids;
    if (!SLoopRepository::insert(records))
        return ids;
    for (const QSqlRecord& record : records)
        ids << record.value(QStringLiteral("id")).toInt();
    return ids;
}

QString TestBatchEdit::file(const QString& name)
{
    using namespace AudioFixtures;
    const QString path = m_files.filePath(name + QStringLiteral(".wav"));
    // The tone is written once per name; later calls reuse the file.
    if (!QFileInfo::exists(path))
        writeFile(path, wavBytes(Channels {tone(4000, 200.0, 8000, 0.25)}, 8000, Encoding::Int16));
    return path;
}

QSqlRecord TestBatchEdit::row(int id)
{
    const QList<QSqlRecord> found = SLoopRepository::rows({id});
    // An empty record when no row has that id.
    return found.isEmpty() ? QSqlRecord() : found.first();
}

// Null when the library shows no table; the model is reselected so that rows inserted just before
// are there to be selected.
STableView* TestBatchEdit::selectWholeLibrary()
{
    SContentView* content = SContentView::instance();
    content->onSelectedLibrary();
    STableView* view = content->currentView();
    if (!view)
        return nullptr;
    content->currentModel()->select();
    selectAllRows(view);
    return view;
}

void TestBatchEdit::initTestCase()
{
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    // Background analysis is switched off before the window starts.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/BackgroundAnalysis"), false);
    m_window = startWindow();
    QVERIFY(m_window);
}

void TestBatchEdit::init()
{
    // Each test starts with an empty stack, no trigger left from rowChangedBehindTheStep, and no
    // library loops; dropping the trigger is not checked, as it usually does not exist.
    stack()->clear();
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops WHERE inlibrary='true'")));
}

void TestBatchEdit::cleanupTestCase()
{
    closeWindow(m_window);
}

void TestBatchEdit::dialogShowsMixedAndShared()
{
    const QList<int> ids = addLibraryLoops(kThree);
    QCOMPARE(ids.size(), 3);
    // true gives the library form of the dialog; false gives the reduced LoopList form checked at
    // the end.
    SBatchEditDialog dialog(SLoopRepository::rows(ids), true);
    auto* genre = dialog.findChild<QLineEdit*>(QStringLiteral("SBatchEditGenre"));
    auto* artist = dialog.findChild<QLineEdit*>(QStringLiteral("SBatchEditArtist"));
    auto* rating = dialog.findChild<QComboBox*>(QStringLiteral("SBatchEditRating"));
    auto* stop = dialog.findChild<QComboBox*>(QStringLiteral("SBatchEditStopMode"));
    auto* tempo = dialog.findChild<QLineEdit*>(QStringLiteral("SBatchEditTempo"));
    auto* reverse = dialog.findChild<QCheckBox*>(QStringLiteral("SBatchEditReverse"));
    auto* loop = dialog.findChild<QCheckBox*>(QStringLiteral("SBatchEditLoop"));
    QVERIFY(genre && artist && rating && stop && tempo && reverse && loop);
    // Disagreeing loops: "Mixed", and nothing to write unless changed.
    QVERIFY(genre->text().isEmpty());
    QCOMPARE(genre->placeholderText(), QStringLiteral("Mixed"));
    QCOMPARE(rating->currentText(), QStringLiteral("Mixed"));
    QVERIFY(tempo->text().isEmpty());
    QCOMPARE(tempo->placeholderText(), QStringLiteral("Mixed"));
    QCOMPARE(reverse->checkState(), Qt::PartiallyChecked);
    // Agreeing loops show their value.
    QCOMPARE(artist->text(), QStringLiteral("Ann"));
    QCOMPARE(stop->currentText(), QStringLiteral("Fade"));
    QCOMPARE(loop->checkState(), Qt::Checked);
    // values() holds only fields the user changed, so an untouched dialog writes nothing.
    QVERIFY(dialog.values().isEmpty());
    // Cycling a mixed box back to its own state, or picking "Mixed" again, changes nothing.
    reverse->click();
    reverse->click();
    reverse->click();
    QCOMPARE(reverse->checkState(), Qt::PartiallyChecked);
    rating->setCurrentIndex(2);
    rating->setCurrentIndex(0);
    QVERIFY(dialog.values().isEmpty());

    // A LoopList's loops offer only their descriptions.
    SBatchEditDialog slots(SLoopRepository::rows(ids), false);
    QVERIFY(slots.findChild<QComboBox*>(QStringLiteral("SBatchEditRating")));
    QVERIFY(!slots.findChild<QComboBox*>(QStringLiteral("SBatchEditRhythm")));
    QVERIFY(!slots.findChild<QCheckBox*>(QStringLiteral("SBatchEditReverse")));
}

void TestBatchEdit::oneFieldChangedOthersUntouched_data()
{
    QTest::addColumn<bool>("library");
    QTest::newRow("library loops") << true;
    QTest::newRow("LoopList slots") << false;
}

void TestBatchEdit::oneFieldChangedOthersUntouched()
{
    // Run once for library loops and once for three filled LoopList slots; both must change only
    // Genre in one step and restore every row on undo, twice over.
    QFETCH(bool, library);
    SContentView* content = SContentView::instance();
    STableView* view = nullptr;
    QList<int> ids;
    if (library) {
        ids = addLibraryLoops(kThree);
        view = selectWholeLibrary();
    } else {
        SLoopList* list = addLoopList(QStringLiteral("Gig"));
        QVERIFY(list);
        for (int slot = 1; slot <= 3; ++slot)
            QVERIFY(fillSlot(list->id(), slot, QStringLiteral("Slot %1").arg(slot),
                             file(QStringLiteral("slot%1").arg(slot))));
        // Their own genres and patches: the fixture gives all the same.
        QVERIFY(SDatabaseManager::execute(
            QStringLiteral("UPDATE loops SET Genre='G'||\"Loop #\", guidpatch='p'||\"Loop #\" WHERE looplistid=%1")
                .arg(list->id())));
        // Rows are read in slot order so that ids line up with the snapshots taken next.
        content->onSelectedLoopList(list);
        view = content->currentView();
        content->currentModel()->select();
        selectAllRows(view);
        for (const QSqlRecord& each : rows(QStringLiteral("SELECT id FROM loops WHERE looplistid=%1 AND "
                                                          "filepath IS NOT NULL ORDER BY \"Loop #\"")
                                               .arg(list->id())))
            ids << each.value(0).toInt();
    }
    QVERIFY(view);
    QCOMPARE(ids.size(), 3);
    // Empty slots of the LoopList are not part of the edit.
    QCOMPARE(content->editableSelection(view).size(), 3);
    QList<QSqlRecord> before;
    for (int id : ids)
        before << row(id);

    // Making the LoopList was a step of its own.
    const int steps = stack()->count();
    // The edit must add exactly one step to whatever the stack already holds.
    DialogScript script({[](QWidget* dialog) {
        typeInto(dialog, QStringLiteral("SBatchEditGenre"), QStringLiteral("Dub"));
        clickOk(dialog);
    }});
    // The dialog is modal; the script types Dub into Genre and presses OK while it is open.
    QVERIFY(content->editSelectedLoops(view));
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    QCOMPARE(stack()->count(), steps + 1);

    QStringList newPatches;
    // Columns the edit must leave alone, compared value by value with the snapshot.
    const QStringList untouched {QStringLiteral("Name"),      QStringLiteral("Artist"),   QStringLiteral("Rating"),
                                 QStringLiteral("Tags"),      QStringLiteral("StopMode"), QStringLiteral("bpMinute"),
                                 QStringLiteral("isReversed"), QStringLiteral("Description")};
    for (int i = 0; i < ids.size(); ++i) {
        const QSqlRecord now = row(ids.at(i));
        QCOMPARE(now.value(QStringLiteral("Genre")).toString(), QStringLiteral("Dub"));
        for (const QString& column : untouched)
            QCOMPARE(now.value(column), before.at(i).value(column));
        const QString oldPatch = before.at(i).value(QStringLiteral("guidpatch")).toString();
        const QString newPatch = now.value(QStringLiteral("guidpatch")).toString();
        // A library loop with an identity becomes a new version of it; a slot keeps its identity.
        if (library && !oldPatch.isEmpty())
            QVERIFY(newPatch != oldPatch && !newPatch.isEmpty());
        else
            QCOMPARE(newPatch, oldPatch);
        newPatches << newPatch;
    }

    // Two rounds show undo and redo can repeat; each redo must bring back the very patches of the
    // first run, not newer ones.
    for (int round = 0; round < 2; ++round) {
        stack()->undo();
        for (int i = 0; i < ids.size(); ++i)
            QVERIFY2(SLoopRepository::holds(row(ids.at(i)), before.at(i)), qPrintable(QString::number(i)));
        stack()->redo();
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(row(ids.at(i)).value(QStringLiteral("Genre")).toString(), QStringLiteral("Dub"));
            QCOMPARE(row(ids.at(i)).value(QStringLiteral("guidpatch")).toString(), newPatches.at(i));
        }
    }
    // The table shows what the library holds.
    QTRY_VERIFY_WITH_TIMEOUT(content->currentModel()->rowCount() > 0, TestEnv::settleTimeoutMs);
    const int genre = content->currentModel()->fieldIndex(QStringLiteral("Genre"));
    bool shown = false;
    for (int r = 0; r < content->currentModel()->rowCount(); ++r)
        shown = shown || content->currentModel()->index(r, genre).data().toString() == QLatin1String("Dub");
    QVERIFY(shown);
}

void TestBatchEdit::optionsOfLibraryLoops()
{
    // Rhythm, stop mode, loop and rating are set for all rows, while the mixed tempo and reverse
    // and the differing genre must stay as each row had them.
    const QList<int> ids = addLibraryLoops(kThree);
    STableView* view = selectWholeLibrary();
    QVERIFY(view);
    QList<QSqlRecord> before;
    for (int id : ids)
        before << row(id);
    DialogScript script({[](QWidget* dialog) {
        auto* rhythm = dialog->findChild<QComboBox*>(QStringLiteral("SBatchEditRhythm"));
        auto* stop = dialog->findChild<QComboBox*>(QStringLiteral("SBatchEditStopMode"));
        auto* loop = dialog->findChild<QCheckBox*>(QStringLiteral("SBatchEditLoop"));
        auto* rating = dialog->findChild<QComboBox*>(QStringLiteral("SBatchEditRating"));
        QVERIFY(rhythm && stop && loop && rating);
        rhythm->setCurrentIndex(3);
        stop->setCurrentIndex(2);
        loop->click();
        rating->setCurrentIndex(rating->findData(5));
        // The mixed tempo and reverse stay as each loop has them.
        clickOk(dialog);
    }});
    QVERIFY(SContentView::instance()->editSelectedLoops(view));
    QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    for (int i = 0; i < ids.size(); ++i) {
        const QSqlRecord now = row(ids.at(i));
        QCOMPARE(now.value(QStringLiteral("RhythmType")).toString(), SOptionView::rhythmNames().at(3));
        // Index 2 of the stop box must store StopInstantly; clicking the checked loop box stores
        // "false".
        QCOMPARE(now.value(QStringLiteral("StopMode")).toString(), QStringLiteral("StopInstantly"));
        QCOMPARE(now.value(QStringLiteral("isLoop")).toString(), QStringLiteral("false"));
        QCOMPARE(now.value(QStringLiteral("Rating")).toInt(), 5);
        QCOMPARE(now.value(QStringLiteral("bpMinute")), before.at(i).value(QStringLiteral("bpMinute")));
        QCOMPARE(now.value(QStringLiteral("isReversed")), before.at(i).value(QStringLiteral("isReversed")));
        QCOMPARE(now.value(QStringLiteral("Genre")), before.at(i).value(QStringLiteral("Genre")));
    }
    // init() emptied the stack, so the whole edit is the single step.
    QCOMPARE(stack()->count(), 1);
    stack()->undo();
    for (int i = 0; i < ids.size(); ++i)
        QVERIFY(SLoopRepository::holds(row(ids.at(i)), before.at(i)));
}

void TestBatchEdit::rowChangedBehindTheStep()
{
    const QList<int> ids = addLibraryLoops(kThree);
    QSqlRecord values;
    // A one-field record built from a blank loop record, so Tags is the only column the step
    // writes.
    values.append(SLoopRecord::blank().field(QStringLiteral("Tags")));
    values.setValue(QStringLiteral("Tags"), QStringLiteral("live"));
    // Pushed directly, without the dialog, to set Tags to "live" on all three rows.
    QVERIFY(SContentView::instance()->pushCommand(new SBatchEditStep(ids, values)));
    // Another way changes one of the rows: the undo must not overwrite it, nor undo the others.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Tags='studio' WHERE id=%1").arg(ids.at(1))));
    {
        // The refused undo shows a message naming the change and leaves the step on the stack.
        DialogScript script({DialogScript::answer(QMessageBox::Ok)});
        stack()->undo();
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
        QVERIFY(script.seen.first().contains(QStringLiteral("changed elsewhere")));
    }
    // Index 1 means the refused undo did not move down the stack.
    QCOMPARE(stack()->index(), 1);
    QCOMPARE(row(ids.at(0)).value(QStringLiteral("Tags")).toString(), QStringLiteral("live"));
    QCOMPARE(row(ids.at(1)).value(QStringLiteral("Tags")).toString(), QStringLiteral("studio"));
    QCOMPARE(row(ids.at(2)).value(QStringLiteral("Tags")).toString(), QStringLiteral("live"));

    // A failing statement halfway leaves every row as it was.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Tags='live' WHERE id=%1").arg(ids.at(1))));
    // Row 1 is set back so the undo passes its check, but the trigger aborts the update of the
    // third row.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Tags ON loops WHEN OLD.id=%1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(ids.at(2))));
    {
        DialogScript script({DialogScript::answer(QMessageBox::Ok)});
        stack()->undo();
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // All three still read "live", so the reverts of the first rows went back with the failed one.
    for (int id : ids)
        QCOMPARE(row(id).value(QStringLiteral("Tags")).toString(), QStringLiteral("live"));
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
    // Without the trigger the same step undoes fully, back to the unset Tags of freshly added
    // loops.
    stack()->undo();
    for (int id : ids)
        QVERIFY(row(id).value(QStringLiteral("Tags")).isNull());
}

void TestBatchEdit::editMenuEntry_data()
{
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("menu") << false;
    QTest::newRow("shortcut") << true;
}

void TestBatchEdit::editMenuEntry()
{
    // The dialog is opened once from the Edit menu and once by the shortcut; both must add one
    // step and set Artist on every row.
    QFETCH(bool, byShortcut);
    const QList<int> ids = addLibraryLoops(kThree);
    QCOMPARE(ids.size(), 3);
    SContentView* content = SContentView::instance();
    content->onSelectedLibrary();
    STableView* view = content->currentView();
    QVERIFY(view);
    content->currentModel()->select();
    QMenu* menu = m_window->toolbar()->editMenu();
    QAction* edit = m_window->toolbar()->actionById(SToolbar::E_ACTION_EDIT_LOOPS);
    QVERIFY(edit && menu->actions().contains(edit));

    // Nothing selected: nothing to edit.
    view->clearSelection();
    menu->popup(m_window->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), TestEnv::settleTimeoutMs);
    // The enabled state is read while the menu is visible.
    QVERIFY(!edit->isEnabled());
    menu->hide();

    selectAllRows(view);
    DialogScript script({[](QWidget* dialog) {
        typeInto(dialog, QStringLiteral("SBatchEditArtist"), QStringLiteral("Bo"));
        clickOk(dialog);
    }});
    if (byShortcut) {
        QVERIFY(edit->isEnabled());
        m_window->activateWindow();
        // The shortcut is sent only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTest::keySequence(m_window, edit->shortcut());
    } else {
        menu->popup(m_window->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), TestEnv::settleTimeoutMs);
        QVERIFY(edit->isEnabled());
        menu->setActiveAction(edit);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    // Poll up to the settle timeout, since the dialog and the step may come after the key press
    // returns.
    QTRY_VERIFY2_WITH_TIMEOUT(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))),
                              TestEnv::settleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 1, TestEnv::settleTimeoutMs);
    for (int id : ids)
        QCOMPARE(row(id).value(QStringLiteral("Artist")).toString(), QStringLiteral("Bo"));
}

void TestBatchEdit::editLoopsShortcutIsFree()
{
    // The action's key sequence must not be empty, nor shared with any other action of the window
    // or any standard key binding.
    QAction* edit = m_window->toolbar()->actionById(SToolbar::E_ACTION_EDIT_LOOPS);
    QVERIFY(edit);
    const QKeySequence keys = edit->shortcut();
    QVERIFY(!keys.isEmpty());
    // No other command of the window answers it...
    for (QAction* other : m_window->findChildren<QAction*>()) {
        if (other != edit)
            QVERIFY2(!other->shortcuts().contains(keys), qPrintable(other->text()));
    }
    // ...nor a text field or table of this desktop's key bindings.
    const QMetaEnum standard = QMetaEnum::fromType<QKeySequence::StandardKey>();
    // Every StandardKey value is checked against this platform's bindings; the failure message is
    // the enum key's name.
    for (int i = 0; i < standard.keyCount(); ++i) {
        const auto key = QKeySequence::StandardKey(standard.value(i));
        QVERIFY2(!QKeySequence::keyBindings(key).contains(keys), standard.key(i));
    }
}

QTEST_MAIN(TestBatchEdit)
#include "tst_batchedit.moc"
