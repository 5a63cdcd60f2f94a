/*
 * Qt Test cases that drive the real main window by keyboard and actions, then check focus, undo
 * and redo, the layout kept between starts, the palette and what accessibility clients see. `init`
 * starts a fresh window for each test function, and `cleanup` empties the loops table and closes
 * it, so every test begins with an empty library. `libraryLoop` writes a short WAV into the run's
 * temporary folder and inserts a library record for it. `showLibrary` puts the library in the
 * upper pane with its first row selected and focused. `DialogScript` objects answer the modal
 * dialogs a key or command opens, and the test waits until they have run and no modal is left.
 */
#include "app/stoolbar.h"
#include "audiofixtures.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "sync/sloopimporter.h"
#include "views/sactionregistry.h"
#include "views/scontentview.h"
#include "views/slineedit.h"
#include "views/slooplist.h"
#include "dialogscript.h"
#include "modalwatch.h"
#include "tst_resourceviewfixture.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QHeaderView>
#include <QPalette>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace ResourceFixture;

// The real main window driven by the keyboard: where the keys go after a dialog,
// and what Ctrl+Z and Ctrl+Y act on.
class TestWindowHabits : public QObject
{
    Q_OBJECT
private:
    // Returns an empty record when the WAV cannot be written or the insert fails, so callers check
    // the result with isEmpty.
    QSqlRecord libraryLoop(const QString& name);
    STableView* showLibrary();
    SContentView* content() const { return SContentView::instance(); }

    // Holds the WAV files for the whole run; files are named after their loop, so two loops of one
    // name share a file.
    QTemporaryDir m_files;
    // A QPointer turns null if the window is destroyed, so checks on it stay valid after
    // closeWindow.
    QPointer<SMainWindow> m_window;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void focusAfterDialog_data();
    void focusAfterDialog();
    void undoKeysAfterDelete();
    void layoutRememberedAcrossStarts();
    void darkDesktopPaletteStaysReadable();
    void assistiveTechnologyHears();
};

QSqlRecord TestWindowHabits::libraryLoop(const QString& name)
{
    using namespace AudioFixtures;
    const QString path = m_files.filePath(name + QStringLiteral(".wav"));
    // One element in Channels gives a single-channel file; any write failure ends here with an
    // empty record.
    if (!writeFile(path, wavBytes(Channels {tone(1600, 200.0, 8000, 0.25)}, 8000, Encoding::Int16)))
        return {};
    stLoop loop;
    loop.name = name;
    loop.filePath = path;
    loop.length = 0.2f;
    // Patch and origin ids come from the name, so loops of different names get different ids, e.g.
    // "Kick" gives "patch-Kick".
    loop.patchId = QStringLiteral("patch-") + name;
    loop.originId = loop.patchId;
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    // The record returned is the first of the list as it stands after the insert.
    if (!SLoopRepository::insert(records))
        return {};
    return records.first();
}

STableView* TestWindowHabits::showLibrary()
{
    // Switches the upper pane to the library before refreshing, so the view and model fetched next
    // show library loops.
    content()->onSelectedLibrary();
    content()->refreshViews();
    STableView* view = content()->view(SContentView::E_PANE_UPPER);
    view->selectRow(0);
    // The focus reason is that of a click. Callers still wait for the focus, because it can settle
    // later.
    view->setFocus(Qt::MouseFocusReason);
    return view;
}

void TestWindowHabits::initTestCase()
{
    // Parented to the test object, so it lives for the whole run rather than for one test.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
}

void TestWindowHabits::init()
{
    // Each test function gets a window of its own, and it must be active before any key click can
    // reach it.
    m_window = startWindow();
    QVERIFY(m_window);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestWindowHabits::cleanup()
{
    // Emptying the table before closing makes the next test's row counts start from zero.
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    closeWindow(m_window);
}

void TestWindowHabits::focusAfterDialog_data()
{
    // Trace of the rows: two loops always exist. Delete answered Yes leaves 1 and answered No
    // leaves 2. In a LoopList of two filled slots, Delete removes one and leaves 1. Key 0 triggers
    // Preferences instead, and Cancel there leaves 2.
    QTest::addColumn<QString>("where");  // "library", "looplist"
    QTest::addColumn<int>("key");        // pressed in the view; 0: the Preferences command
    QTest::addColumn<QString>("answer"); // the dialog's button
    QTest::addColumn<int>("loopsAfter"); // library loops, or filled slots of the LoopList

    QTest::newRow("delete from the library, Yes") << "library" << int(Qt::Key_Delete) << "Yes" << 1;
    QTest::newRow("delete from the library, No") << "library" << int(Qt::Key_Delete) << "No" << 2;
    QTest::newRow("remove from a LoopList") << "looplist" << int(Qt::Key_Delete) << "Yes" << 1;
    QTest::newRow("preferences, Cancel") << "library" << 0 << "Cancel" << 2;
}

void TestWindowHabits::focusAfterDialog()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(QString, answer);
    QFETCH(int, loopsAfter);

    // Both loops exist in every row; the LoopList row also uses their WAV files for its slots.
    QVERIFY(!libraryLoop(QStringLiteral("Kick")).isEmpty());
    QVERIFY(!libraryLoop(QStringLiteral("Snare")).isEmpty());
    STableView* view = nullptr;
    int loopListId = -1;
    // The LoopList branch fills slots 1 and 2, shows that list in the upper pane and focuses its
    // first row the way showLibrary does for the library.
    if (where == QLatin1String("looplist")) {
        SLoopList* list = addLoopList(QStringLiteral("Set"));
        QVERIFY(list);
        loopListId = list->id();
        QVERIFY(fillSlot(loopListId, 1, QStringLiteral("One"), m_files.filePath(QStringLiteral("Kick.wav"))));
        QVERIFY(fillSlot(loopListId, 2, QStringLiteral("Two"), m_files.filePath(QStringLiteral("Snare.wav"))));
        view = content()->view(SContentView::E_PANE_UPPER);
        content()->populateLoopList(list, content()->model(SContentView::E_PANE_UPPER), view);
        content()->refreshViews();
        view->selectRow(0);
        view->setFocus(Qt::MouseFocusReason);
    } else {
        view = showLibrary();
    }
    // Focus moves through the event loop, so the test waits for it before any key is pressed.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(view), TestEnv::settleTimeoutMs);

    // Cancel is sent as a queued reject, so it is handled by the dialog's own event loop; any
    // other answer clicks the button with that text.
    DialogScript script({[answer](QWidget* dialog) {
        if (answer == QLatin1String("Cancel"))
            QMetaObject::invokeMethod(qobject_cast<QDialog*>(dialog), "reject", Qt::QueuedConnection);
        else
            DialogScript::click(answer)(dialog);
    }});
    // A key of 0 means no key: the Preferences action from the toolbar opens the dialog instead.
    if (key)
        QTest::keyClick(view, Qt::Key(key));
    else
        m_window->toolbar()->actionById(SActionRegistry::E_ACTION_PREFERENCES)->trigger();
    // Both conditions are needed: the script must have answered, and the dialog must be gone
    // before the focus check can mean anything.
    QTRY_VERIFY_WITH_TIMEOUT(script.done() && !QApplication::activeModalWidget(), TestEnv::settleTimeoutMs);

    // The keyboard is back in the view the command came from, not in the search field.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(view), TestEnv::settleTimeoutMs);
    QVERIFY(!m_window->toolbar()->searchField()->hasFocus());
    // loopListId keeps -1 outside the LoopList branch, which selects the library count over the
    // slot count.
    if (loopListId < 0)
        QCOMPARE(count(QStringLiteral("inlibrary='true'")), loopsAfter);
    else
        QCOMPARE(count(QStringLiteral("looplistid=%1 AND isvalid='true'").arg(loopListId)), loopsAfter);
}

// Deletes one of two library loops, then checks that Ctrl+Z restores it and Ctrl+Y deletes it
// again, while the search field's text stays unchanged.
void TestWindowHabits::undoKeysAfterDelete()
{
    QVERIFY(!libraryLoop(QStringLiteral("Kick")).isEmpty());
    QVERIFY(!libraryLoop(QStringLiteral("Snare")).isEmpty());
    STableView* view = showLibrary();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(view), TestEnv::settleTimeoutMs);
    {
        DialogScript script({DialogScript::click(QStringLiteral("Yes"))});
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(script.done() && !QApplication::activeModalWidget(), TestEnv::settleTimeoutMs);
    }
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
    SLineEdit* search = m_window->toolbar()->searchField();
    // Remembered so each shortcut can be checked not to have typed into the search field.
    const QString searchText = search->text();

    // Ctrl+Z brings the loop back; the search field is left as it was.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && QApplication::focusWidget() != search,
                             TestEnv::settleTimeoutMs);
    // The keys go to whatever widget holds the focus, as a user's keystroke would, so the test
    // covers where the shortcut reaches.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("inlibrary='true'")), 2, TestEnv::settleTimeoutMs);
    QCOMPARE(search->text(), searchText);
    // Ctrl+Y takes it away again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("inlibrary='true'")), 1, TestEnv::settleTimeoutMs);
    QCOMPARE(search->text(), searchText);
}

// Three loops sorted by Name descending give Charlie, Bravo, Alpha; row 1 (Bravo) is selected and
// the split view chosen. After a restart, the view mode, the sort column and order, the top row
// and the selected row must all be as they were left.
void TestWindowHabits::layoutRememberedAcrossStarts()
{
    for (const char* name : {"Alpha", "Bravo", "Charlie"})
        QVERIFY(!libraryLoop(QString::fromLatin1(name)).isEmpty());
    STableView* view = showLibrary();
    SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);
    const int nameColumn = model->fieldIndex(QStringLiteral("Name"));
    view->horizontalHeader()->setSortIndicator(nameColumn, Qt::DescendingOrder);
    // Descending by name puts Charlie above Bravo and Alpha, which confirms that the sort reached
    // the model.
    QCOMPARE(model->record(0).value(QStringLiteral("Name")).toString(), QStringLiteral("Charlie"));
    view->selectRow(1);
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SPLIT_VIEW)->trigger();
    QCOMPARE(content()->viewMode(), int(SContentView::E_VIEW_SPLIT));

    // A second start shows what the first one left.
    closeWindow(m_window);
    // The restart happens inside one test, and cleanup later closes this second window.
    m_window = startWindow();
    QVERIFY(m_window);
    QCOMPARE(content()->viewMode(), int(SContentView::E_VIEW_SPLIT));
    QVERIFY(m_window->resourceDock()->isVisible());
    // The single view is chosen again, and the view and model are fetched anew, because the
    // earlier pointers belonged to the closed window.
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SINGLE_VIEW)->trigger();
    view = content()->view(SContentView::E_PANE_UPPER);
    model = content()->model(SContentView::E_PANE_UPPER);
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), nameColumn);
    QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(model->record(0).value(QStringLiteral("Name")).toString(), QStringLiteral("Charlie"));
    QCOMPARE(view->selectedRowsSorted(), QList<int> {1});
}

void TestWindowHabits::darkDesktopPaletteStaysReadable()
{
    // A dark desktop palette: light text that the light panes of the style sheet would swallow.
    QPalette dark;
    // Dark Window and Base colours with white text, so a readable result can only come from the
    // application replacing the palette.
    dark.setColor(QPalette::Window, QColor(35, 35, 38));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(25, 25, 28));
    dark.setColor(QPalette::Text, Qt::white);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark);
    // The test waits because the application's reaction to a palette change can arrive through the
    // event loop. It expects dark text (lightness under 100) on a light window (lightness of 128
    // or more).
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::palette().color(QPalette::WindowText).lightness() < 100,
                             TestEnv::settleTimeoutMs);
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() >= 128);
    // The desktop palette from before the test is put back, so the later tests are not run under
    // the dark one.
    QApplication::setPalette(before);
}

// What a screen reader gets: a name for every control on screen, and of a table
// of loops the columns shown, never the database columns the view hides.
void TestWindowHabits::assistiveTechnologyHears()
{
    QVERIFY(!libraryLoop(QStringLiteral("Alpha")).isEmpty());
    STableView* view = showLibrary();
    SSqlTableModel* model = content()->model(SContentView::E_PANE_UPPER);

    QStringList unnamed;
    // Only buttons, sliders, line edits and combo boxes visible within the window count as
    // controls. Widgets whose parent is a combo box are skipped, because the combo box carries the
    // name.
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget);
        if (!control || !widget->isVisibleTo(m_window) || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
    // The failure message lists the class and object name of each unnamed control.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    // Walks the header in visual order, so moved columns appear where the user sees them, and
    // skips hidden logical columns; the texts come from the model.
    auto shownHeaders = [view, model] {
        QStringList headers;
        for (int visual = 0; visual < view->horizontalHeader()->count(); ++visual) {
            const int logical = view->horizontalHeader()->logicalIndex(visual);
            if (!view->isColumnHidden(logical))
                headers << model->headerData(logical, Qt::Horizontal).toString();
        }
        return headers;
    };
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    QVERIFY(face);
    QAccessibleTableInterface* table = face->tableInterface();
    QVERIFY(table);
    // What a screen reader is given as column names, read from the table's accessible interface.
    auto heard = [table] {
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->columnDescription(column);
        return headers;
    };
    const QStringList shown = shownHeaders();
    QCOMPARE(heard(), shown);
    // Database-only columns must not appear among the shown headers, so an empty list of hidden
    // columns cannot pass here.
    for (const char* hidden : {"id", "filepath", "guidpatch", "guidoriginal", "guidphrase", "filechecksum", "isvalid"})
        QVERIFY2(!shown.contains(QLatin1String(hidden)), hidden);
    // One loop was inserted, so the table must report exactly one row.
    QCOMPARE(table->rowCount(), 1);
    // The Name column is located by its header text among the shown columns, which makes it a
    // visual index into the accessible table.
    const int nameColumn = int(shown.indexOf(model->headerData(model->fieldIndex(QStringLiteral("Name")), Qt::Horizontal).toString()));
    QVERIFY(nameColumn >= 0);
    QAccessibleInterface* cell = table->cellAt(0, nameColumn);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Alpha"));
    QCOMPARE(cell->tableCellInterface()->columnIndex(), nameColumn);
    view->selectRow(0);
    QVERIFY(cell->tableCellInterface()->isSelected());
    // The test expects the accessible children to begin with one row of column headers, so a
    // cell's index is (1 + row) * columns + column; e.g. with 5 shown columns and Name at 1, row 0
    // gives 6.
    QCOMPARE(face->indexOfChild(cell), (1 + 0) * int(shown.size()) + nameColumn);
    QCOMPARE(face->child(face->indexOfChild(cell)), cell);
    QCOMPARE(table->selectedRows(), QList<int> {0});

    // A column the user hides through the header's menu goes quiet too.
    QAction* rating = nullptr;
    // The Rating action is found by its visible text in the view's column menu.
    for (QAction* action : view->columnMenu()->actions()) {
        if (action->text() == QLatin1String("Rating"))
            rating = action;
    }
    QVERIFY(rating);
    // Unchecking the action hides the column, and the accessible columns must then match the shown
    // ones again.
    rating->setChecked(false);
    QVERIFY(!heard().contains(QStringLiteral("Rating")));
    QCOMPARE(heard(), shownHeaders());
    // The column is shown again before cleanup closes the window, since this window carries its
    // sort and view mode over to its next start.
    rating->setChecked(true);
}

// QTEST_MAIN supplies main and runs the private slots in order; the moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestWindowHabits)
#include "tst_windowhabits.moc"
