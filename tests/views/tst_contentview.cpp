/*
 * Drives the content view inside a real main window through QtTest, one case per behaviour, with
 * every case sharing that one window. init() resets the view and refills the loops table in one
 * transaction: five library loops, LoopList 7 with ten slots (loops in 2, 5 and 9), and a pedal
 * with five internal and three external slots. Helpers read what a pane shows through its
 * SSqlTableModel, query the SQLite rows directly, and drive panes the way the sidebar and mouse
 * would. Modal dialogs are answered by answerNext, which must be armed before the call that opens
 * them. Cases that change shared state (split view, sort order, seams, window size) put it back at
 * their end or through scope guards.
 */
#include "views/slineedit.h"
#include "app/smainwindow.h"
#include "app/stoolbar.h"
#include "library/sdatabasemanager.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooplistrepository.h"
#include "library/slooprepository.h"
#include "library/sloopclipboard.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "views/scontentview.h"
#include "views/swaveformview.h"
#include "views/scontentviewtitlebar.h"
#include "views/sdevicenode.h"
#include "views/smissingfileprompt.h"
#include "views/slooplist.h"
#include "views/spromptdialog.h"
#include "views/sresourceview.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// The content view inside the real main window: what each pane shows, search,
// split view, stepping through loops, missing files and the edit commands.
class TestContentView : public QObject
{
    Q_OBJECT
private:
    // Built once in initTestCase and deleted in cleanupTestCase, so window state such as a
    // remembered sort order carries from one case to the next.
    SMainWindow* m_window = nullptr;
    // The content view singleton, which initTestCase checks is the window's central widget; it is
    // not deleted here.
    SContentView* m_content = nullptr;
    // Holds the empty .wav files made by addLibraryLoop; loop rows store these paths as filepath,
    // and missingFilePrompt deletes one of them.
    QTemporaryDir m_files;
    SLoopList* m_loopList = nullptr;  // LoopList 7
    SDeviceNode* m_device = nullptr;  // a pedal on a port whose name holds a quote

    // Used both as m_loopList's id and as the looplistid of its slot rows;
    // lowerBoxListsWhatUpperLists takes the next two ids for its own LoopLists.
    static constexpr int kLoopListId = 7;
    // Holds a single quote, so any SQL built from it must quote it; fillSlot passes it through
    // SDatabaseManager::quote.
    static const QString kDeviceId;
    static const QString kDeviceName;

    // Maps a loop name to its file in the temporary folder, e.g. "Zeta" to <tmp>/Zeta.wav, so slot
    // rows can point at the same file as a library loop.
    QString file(const QString& name) const { return m_files.filePath(name + QStringLiteral(".wav")); }
    // Returns the new row id, or -1 when the audio file cannot be created or the insert fails;
    // callers check for a value above zero.
    int addLibraryLoop(const QString& name, const QString& description, const QString& artist, bool fileExists,
                       const QString& length = QStringLiteral("00:04.000"));
    // Turns one existing empty slot into a loop; it only updates and fails the case unless exactly
    // one row changes.
    void fillSlot(const QString& where, int slot, const QString& name, const QString& filePath);
    // Returns "<no row>" when the id matches no row, which missingFilePrompt uses to see that a
    // library loop was deleted.
    static QString cell(int id, const QString& column);
    // Gives -1 when no row has the name, and the first row the query returns when several do.
    static int idOf(const QString& name);
    // Names shown by a pane, fetching every row.
    QStringList shownNames(int pane) const;
    // Maps the view's selected rows, already in ascending order, to their Name values, so the list
    // follows display order.
    QStringList selectedNames(int pane) const;
    // Gives -1 when the name is not shown; because it goes through shownNames, every row is
    // fetched first.
    int rowOf(int pane, const QString& name) const;
    // Any source other than "library", "looplist" or "internal" shows the pedal's external memory.
    void show(const QString& source, int pane = SContentView::E_PANE_UPPER);
    // Selects a whole row directly in the selection model, so none of the mouse handling that
    // click() goes through runs.
    void selectRow(int pane, int row);
    // A left click on a row, and the view's handling of it (queued) done.
    void click(int pane, int row);
    // Centre of a row's Name cell in the pane's viewport.
    QPoint rowCenter(int pane, int row) const;
    QAction* action(int id) const { return m_window->toolbar()->actionById(id); }
    // Answers the next modal dialog of type T with answer (polling until it shows).
    template<typename T>
    static void answerNext(std::function<void(T*)> answer);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sourceFilters_data();
    void sourceFilters();
    void sameSourceIsNotQueriedAgain();
    void searchWithinSource_data();
    void searchWithinSource();
    void searchClearedOnSourceChange();
    void searchTextIsData_data();
    void searchTextIsData();
    void lowerBoxListsWhatUpperLists();
    void splitViewShowsTwoSources();
    void removedDeviceLeavesSplitPane();
    void forwardAndBackSkipEmptySlots_data();
    void forwardAndBackSkipEmptySlots();
    void sortKeepsSelectedLoop();
    void sortPutsEmptySlotsLast_data();
    void sortPutsEmptySlotsLast();
    void ratingEditKeepsLoopSelected();
    void nameColumnTakesSpareWidth();
    void refreshKeepsSelectedLoop();
    void missingFilePrompt_data();
    void missingFilePrompt();
    void emptySlotIsNeverMissing();
    void editMenuEnabling_data();
    void editMenuEnabling();
    void deviceMemoryShowsDeviceCommands();
    void showInExplorerOpensFolder();
    void slotRowsQuoteDeviceValues();
    void filtersUseIndexes_data();
    void filtersUseIndexes();
    void resourceViewChoosesWhatIsShown();
    void promptDialog();
};

// The quote in this port name is what slot filters and fillSlot's target must survive.
const QString TestContentView::kDeviceId = QStringLiteral("/dev/tty'A");
const QString TestContentView::kDeviceName = QStringLiteral("Ostino Alto HD");

template<typename T>
void TestContentView::answerNext(std::function<void(T*)> answer)
{
    // Re-arms itself every 10 ms until the active modal widget is a T. It has to be scheduled
    // before exec() or a click that blocks in a dialog, because only the event loop inside that
    // dialog runs the timer.
    QTimer::singleShot(10, [answer] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerNext<T>(answer);
            return;
        }
        answer(dialog);
    });
}

int TestContentView::addLibraryLoop(const QString& name, const QString& description, const QString& artist,
                                    bool fileExists, const QString& length)
{
    // The file is created empty and closed when audio goes out of scope; with fileExists false the
    // row points at a path that does not exist.
    if (fileExists) {
        QFile audio(file(name));
        if (!audio.open(QIODevice::WriteOnly))
            return -1;
    }
    QSqlQuery query(SDatabaseManager::database());
    // Every library row gets Rating 3 and Genre Rock; the six bound values follow the placeholders
    // in order: name, length, description, artist, file path, guidpatch.
    query.prepare(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, Length, Rating, Description, Artist, "
                                 "Genre, filepath, guidpatch) VALUES ('true', 'true', ?, ?, 3, ?, ?, 'Rock', ?, ?)"));
    query.addBindValue(name);
    query.addBindValue(length);
    query.addBindValue(description);
    query.addBindValue(artist);
    query.addBindValue(file(name));
    query.addBindValue(QStringLiteral("patch-") + name);
    return query.exec() ? query.lastInsertId().toInt() : -1;
}

void TestContentView::fillSlot(const QString& where, int slot, const QString& name, const QString& filePath)
{
    QSqlQuery query(SDatabaseManager::database());
    // Picks which slot rows to touch: "looplist" gives looplistid=7, and any other value is used
    // as the storage path, e.g. "internal" gives deviceid=<quoted port> AND
    // storagepath='internal'.
    const QString target = where == QLatin1String("looplist")
                               ? QStringLiteral("looplistid=%1").arg(kLoopListId)
                               : QStringLiteral("deviceid=%1 AND storagepath='%2'")
                                     .arg(SDatabaseManager::quote(kDeviceId), where);
    // "Loop #" needs double quotes because the column name holds a space and a '#'; every filled
    // slot gets length 00:02.000.
    query.prepare(QStringLiteral("UPDATE loops SET isvalid='true', Name=?, Length='00:02.000', filepath=? WHERE ") +
                  target + QStringLiteral(" AND \"Loop #\"=?"));
    query.addBindValue(name);
    query.addBindValue(filePath);
    query.addBindValue(slot);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    // A count other than one means the slot number is outside the created range or the slot rows
    // are missing.
    QCOMPARE(query.numRowsAffected(), 1);
}

QString TestContentView::cell(int id, const QString& column)
{
    QSqlQuery query(SDatabaseManager::database());
    // The column is wrapped in double quotes so names such as "Loop #" work too.
    query.exec(QStringLiteral("SELECT \"%1\" FROM loops WHERE id=%2").arg(column).arg(id));
    return query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
}

int TestContentView::idOf(const QString& name)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT id FROM loops WHERE Name=?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

QStringList TestContentView::shownNames(int pane) const
{
    SSqlTableModel* model = m_content->model(pane);
    // The model may load rows in batches; without fetching the rest, rowCount would cover only the
    // first batch and later rows would be missed.
    while (model->canFetchMore())
        model->fetchMore();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->record(row).value(QStringLiteral("Name")).toString();
    return names;
}

QStringList TestContentView::selectedNames(int pane) const
{
    QStringList names;
    for (int row : m_content->view(pane)->selectedRowsSorted())
        names << m_content->model(pane)->record(row).value(QStringLiteral("Name")).toString();
    return names;
}

int TestContentView::rowOf(int pane, const QString& name) const
{
    return int(shownNames(pane).indexOf(name));
}

void TestContentView::show(const QString& source, int pane)
{
    SSqlTableModel* model = m_content->model(pane);
    STableView* view = m_content->view(pane);
    if (source == QLatin1String("library"))
        m_content->populateLibrary(model, view, true);
    else if (source == QLatin1String("looplist"))
        m_content->populateLoopList(m_loopList, model, view);
    else if (source == QLatin1String("internal"))
        m_content->populateDeviceInternal(m_device, model, view);
    else
        m_content->populateDeviceExternal(m_device, model, view);
}

void TestContentView::selectRow(int pane, int row)
{
    STableView* view = m_content->view(pane);
    // ClearAndSelect replaces any earlier selection, and the range covers column 0 to the last
    // column so the whole row is selected.
    view->selectionModel()->select(
        QItemSelection(view->model()->index(row, 0), view->model()->index(row, view->model()->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

QPoint TestContentView::rowCenter(int pane, int row) const
{
    SSqlTableModel* model = m_content->model(pane);
    // Uses the Name cell, which sourceFilters checks is never hidden, so the point lies inside a
    // visible cell of that row.
    return m_content->view(pane)->visualRect(model->index(row, model->fieldIndex(QStringLiteral("Name")))).center();
}

void TestContentView::click(int pane, int row)
{
    QTest::mouseClick(m_content->view(pane)->viewport(), Qt::LeftButton, {}, rowCenter(pane, row));
    // The view handles a press through a queued call; flushing posted events here means currentRow
    // and the detail record are updated when click() returns.
    QCoreApplication::sendPostedEvents();
}

void TestContentView::initTestCase()
{
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    // The file dialog must be one the test can answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // A library made by an earlier version: the tables without any index.
    {
        // The database folder must exist before SQLite can create the file that the window will
        // open later.
        QDir().mkpath(SDatabaseManager::databaseFolder());
        // A separate connection name keeps this setup apart from the connection SDatabaseManager
        // uses.
        QSqlDatabase legacy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        legacy.setDatabaseName(SDatabaseManager::databasePath());
        QVERIFY(legacy.open());
        QSqlQuery create(legacy);
        // Only the loops and looplists tables are created, with no index; filtersUseIndexes later
        // finds three indexes, so they must be added when the window opens this file.
        QVERIFY(create.exec(SDatabaseManager::createLoopsStatement));
        QVERIFY(create.exec(SDatabaseManager::createLoopListsStatement));
        // The query is released and the connection closed before removeDatabase, which otherwise
        // warns that the connection is still in use.
        create = QSqlQuery();
        legacy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
    m_window = new SMainWindow;
    m_window->initialize();
    // The waveform pane follows every selection: here it opens no message boxes
    // (a pedal loop it reads in the background, without a dialog).
    m_window->waveformView()->setNotifier([](QWidget*, const QString&) {});
    // The window is shown asynchronously, so the check waits up to the settle timeout.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), TestEnv::settleTimeoutMs);
    m_content = SContentView::instance();
    QCOMPARE(m_window->innerWindow()->centralWidget(), m_content);
    // The split view's lower pane is not built for a window that starts with one pane.
    QVERIFY(!m_content->findChild<QDockWidget*>(QStringLiteral("SContentViewDockWidgetLower")));
    // Only the upper pane's table exists until split view is first opened.
    QCOMPARE(m_content->findChildren<STableView*>().size(), 1);

    m_loopList = new SLoopList(nullptr, Qt::WindowFlags(), false);
    m_loopList->setId(kLoopListId);
    m_loopList->setName(QStringLiteral("Seven"));
    // Registering the LoopList puts "Seven" into the source boxes, second after Library.
    m_content->onCreatedLoopList(m_loopList);
    m_device = new SDeviceNode;
    m_device->setDeviceName(kDeviceName);
    m_device->setDeviceId(kDeviceId);
    // With external memory the pedal gets both an Internal and an External entry;
    // removedDeviceLeavesSplitPane shows that without it there is only Internal.
    m_device->setHasExternalMemory(true);
    m_content->onDeviceNodeAdded(m_device);
}

void TestContentView::cleanupTestCase()
{
    // Each object is unregistered from the content view before it is deleted, in the reverse order
    // of initTestCase.
    m_content->onDeviceRemoved(m_device);
    delete m_device;
    m_content->onDeletedLoopList(m_loopList);
    delete m_loopList;
    m_window->close();
    delete m_window;
}

void TestContentView::init()
{
    // Cases that open split view leave it open, so each case starts in single view; the slot is
    // only called when the mode differs.
    if (m_content->viewMode() != SContentView::E_VIEW_SINGLE)
        m_content->onClickedSplitView(SContentView::E_VIEW_SINGLE);
    m_content->onSearchTextEdited(QString());
    // Resetting the tool bar field puts its hint back, which searchClearedOnSourceChange compares
    // against.
    m_window->toolbar()->searchField()->resetField();
    // An empty clipboard is what the "empty clipboard" row of editMenuEnabling relies on.
    SLoopClipboard::instance()->clear();
    // One transaction: a file database syncs after every statement otherwise.
    QVERIFY(SDatabaseManager::database().transaction());
    // Deletes the slot rows as well as the library loops; they are all recreated below for every
    // case.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));

    // Library: names that the search cases tell apart.
    QVERIFY(addLibraryLoop(QStringLiteral("Alpha Groove"), QStringLiteral("don't stop"), QStringLiteral("Mara"), true) > 0);
    QVERIFY(addLibraryLoop(QStringLiteral("Beta 100% Loop"), QStringLiteral("full"), QStringLiteral("Ike"), true) > 0);
    QVERIFY(addLibraryLoop(QStringLiteral("Gamma_Delta"), QStringLiteral("under"), QStringLiteral("O'Brien"), true) > 0);
    QVERIFY(addLibraryLoop(QStringLiteral("Gamma Delta"), QStringLiteral("plain"), QStringLiteral("Ike"), true) > 0);
    // Zeta's description "100 bars" would match "100%" if '%' acted as a wildcard, and "Gamma
    // Delta" would match "a_d" if '_' did; searchTextIsData expects neither.
    QVERIFY(addLibraryLoop(QStringLiteral("Zeta"), QStringLiteral("100 bars"), QStringLiteral("Ike"), true,
                           QStringLiteral("00:00.000")) > 0);

    // LoopList 7: ten slots, loops in 2, 5 and 9.
    QVERIFY(SLoopListRepository::createSlots(kLoopListId, 10));
    // Slot 9 uses the Gamma Delta file, so deleting that file in missingFilePrompt leaves both the
    // library loop and the slot without audio.
    fillSlot(QStringLiteral("looplist"), 2, QStringLiteral("Alpha Slot"), file(QStringLiteral("Alpha Groove")));
    fillSlot(QStringLiteral("looplist"), 5, QStringLiteral("Beta Slot"), file(QStringLiteral("Zeta")));
    fillSlot(QStringLiteral("looplist"), 9, QStringLiteral("Gamma Slot"), file(QStringLiteral("Gamma Delta")));

    // The pedal: five internal and three external slots.
    QVERIFY(SDeviceSlotRepository::createSlots(kDeviceId, QStringLiteral("internal"), kDeviceName, 5));
    QVERIFY(SDeviceSlotRepository::createSlots(kDeviceId, QStringLiteral("external"), kDeviceName, 3));
    // Pedal slots get an empty file path.
    fillSlot(QStringLiteral("internal"), 1, QStringLiteral("Alpha Internal"), QString());
    fillSlot(QStringLiteral("internal"), 4, QStringLiteral("Delta Internal"), QString());
    fillSlot(QStringLiteral("external"), 2, QStringLiteral("Alpha External"), QString());
    QVERIFY(SDatabaseManager::database().commit());

    m_content->onSelectedLibrary();
    // Every case starts with the library in the upper pane.
    QCOMPARE(m_content->currentContentType(), STableView::E_CONTENT_LIBRARY);
}

void TestContentView::sourceFilters_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("sourceId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("loopNumberShown");
    QTest::addColumn<QStringList>("selected");

    // `empty` is the Name of an empty slot. Library rows come in Name order: "Gamma Delta"
    // precedes "Gamma_Delta" because a space (0x20) sorts before an underscore (0x5F).
    const QString empty;
    QTest::newRow("library") << "library" << int(STableView::E_CONTENT_LIBRARY) << -1 << "Library"
                             << QStringList {"Alpha Groove", "Beta 100% Loop", "Gamma Delta", "Gamma_Delta", "Zeta"}
                             << false << QStringList {"Alpha Groove"};
    QTest::newRow("looplist") << "looplist" << int(STableView::E_CONTENT_LOOPLIST) << kLoopListId << "Seven"
                              << QStringList {empty, "Alpha Slot", empty, empty, "Beta Slot",
                                              empty, empty, empty, "Gamma Slot", empty}
                              << true << QStringList();
    QTest::newRow("internal") << "internal" << int(STableView::E_CONTENT_DEVICE_INTERNAL) << -2
                              << "Ostino Alto HD Internal"
                              << QStringList {"Alpha Internal", empty, empty, "Delta Internal", empty} << true
                              << QStringList {"Alpha Internal"};
    QTest::newRow("external") << "external" << int(STableView::E_CONTENT_DEVICE_EXTERNAL) << -3
                              << "Ostino Alto HD External" << QStringList {empty, "Alpha External", empty} << true
                              << QStringList();
}

void TestContentView::sourceFilters()
{
    QFETCH(QString, source);
    QFETCH(int, type);
    QFETCH(int, sourceId);
    QFETCH(QString, title);
    QFETCH(QStringList, names);
    QFETCH(bool, loopNumberShown);
    QFETCH(QStringList, selected);

    // init() already shows the library, so only the other sources are populated here.
    if (source != QLatin1String("library"))
        show(source);
    STableView* view = m_content->view(SContentView::E_PANE_UPPER);
    SSqlTableModel* model = m_content->model(SContentView::E_PANE_UPPER);
    QCOMPARE(int(m_content->currentContentType()), type);
    QCOMPARE(view->sourceId(), sourceId);
    QCOMPARE(view->sourceName(), title);
    QCOMPARE(shownNames(SContentView::E_PANE_UPPER), names);
    // With no search active, the model filter is exactly the pane's view filter.
    QCOMPARE(model->filter(), m_content->viewFilter(SContentView::E_PANE_UPPER));
    // Row 0 is selected when it holds a loop; an empty slot leaves nothing selected.
    QCOMPARE(selectedNames(SContentView::E_PANE_UPPER), selected);
    QCOMPARE(m_content->currentRow(), selected.isEmpty() ? -1 : 0);

    // The slot number column is shown for LoopLists and pedal memories, never for the library.
    QCOMPARE(!view->isColumnHidden(model->fieldIndex(QStringLiteral("Loop #"))), loopNumberShown);
    for (const char* hidden : {"id", "deviceid", "filepath", "guidpatch", "bpMinute", "temppath"})
        QVERIFY2(view->isColumnHidden(model->fieldIndex(QLatin1String(hidden))), hidden);
    for (const char* shown : {"Name", "Length", "Rating", "Description", "Artist", "Genre", "Tags"})
        QVERIFY2(!view->isColumnHidden(model->fieldIndex(QLatin1String(shown))), shown);
    // Every source is expected to give the Rating column a width of 70.
    QCOMPARE(view->columnWidth(model->fieldIndex(QStringLiteral("Rating"))), 70);
}

void TestContentView::sameSourceIsNotQueriedAgain()
{
    SSqlTableModel* model = m_content->model(0);
    STableView* view = m_content->view(0);
    // Each populate call that changes the source resets the model once; repeating the same source
    // returns false without a reset, so six calls give 3 resets.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QVERIFY(m_content->populateDeviceInternal(m_device, model, view));
    QVERIFY(!m_content->populateDeviceInternal(m_device, model, view));
    QVERIFY(m_content->populateLoopList(m_loopList, model, view));
    QVERIFY(!m_content->populateLoopList(m_loopList, model, view));
    QVERIFY(m_content->populateLibrary(model, view, false));
    QVERIFY(!m_content->populateLibrary(model, view, false));
    QCOMPARE(resets.count(), 3);
}

void TestContentView::searchWithinSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("library name") << "library" << "alpha" << QStringList {"Alpha Groove"};
    // "ike" matches the artist Ike case-insensitively, giving three loops but not Mara's or
    // O'Brien's.
    QTest::newRow("library artist") << "library" << "ike"
                                    << QStringList {"Beta 100% Loop", "Gamma Delta", "Zeta"};
    QTest::newRow("looplist") << "looplist" << "slot" << QStringList {"Alpha Slot", "Beta Slot", "Gamma Slot"};
    QTest::newRow("looplist only its own") << "looplist" << "alpha" << QStringList {"Alpha Slot"};
    QTest::newRow("internal") << "internal" << "alpha" << QStringList {"Alpha Internal"};
    // Even a single letter leaves only Alpha External among the external slot's loops; the empty
    // slots are still counted apart.
    QTest::newRow("external") << "external" << "a" << QStringList {"Alpha External"};
    QTest::newRow("no match") << "library" << "nothing like it" << QStringList();
}

void TestContentView::searchWithinSource()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QStringList, names);

    show(source);
    const QString viewFilter = m_content->viewFilter(SContentView::E_PANE_UPPER);
    const QStringList before = shownNames(SContentView::E_PANE_UPPER);
    // Typed into the tool bar's field, one keystroke at a time.
    SLineEdit* field = m_window->toolbar()->searchField();
    // The field is cleared first, then each key press edits the search, so the filter checked
    // below comes from the whole text.
    field->clear();
    QTest::keyClicks(field, text);
    // A LoopList or the pedal keeps its empty slots, where loops are dropped.
    const bool slotted = source != QLatin1String("library");
    QStringList shown = shownNames(SContentView::E_PANE_UPPER);
    // Slotted sources keep every empty slot during a search: the LoopList searched for "slot"
    // still shows its seven empty rows. The library has no rows with an empty name.
    QCOMPARE(shown.count(QString()), slotted ? before.count(QString()) : 0);
    shown.removeAll(QString());
    QCOMPARE(shown, names);
    const QString searched = SLoopRepository::searchFilter(text);
    // The model filter is the view filter combined with the search filter, the latter widened by
    // withEmptySlots for slotted sources.
    QCOMPARE(m_content->model(0)->filter(),
             SLoopRepository::combinedFilter(viewFilter,
                                             slotted ? SLoopRepository::withEmptySlots(searched) : searched));
    QCOMPARE(m_content->viewFilter(SContentView::E_PANE_UPPER), viewFilter);

    // Emptying the field restores the source's rows.
    field->selectAll();
    // Select-all followed by Backspace empties the field with one key press, which must clear the
    // search completely.
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(m_content->searchFilter(), QString());
    QCOMPARE(m_content->model(0)->filter(), viewFilter);
    QCOMPARE(shownNames(SContentView::E_PANE_UPPER), before);
}

void TestContentView::searchClearedOnSourceChange()
{
    SLineEdit* field = m_window->toolbar()->searchField();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("alpha"));
    QCOMPARE(shownNames(0), QStringList {QStringLiteral("Alpha Groove")});

    m_content->onSelectedLoopList(m_loopList);
    QCOMPARE(m_content->searchFilter(), QString());
    // Once the search is reset, the field holds its hint text again.
    QCOMPARE(field->text(), field->hint());
    QCOMPARE(m_content->model(0)->filter(), SLoopRepository::loopListFilter(kLoopListId));
    // All ten slots are back, with no search part left in the filter.
    QCOMPARE(shownNames(0).size(), 10);
}

void TestContentView::searchTextIsData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("quote") << "don't" << QStringList {"Alpha Groove"};
    QTest::newRow("quote in artist") << "O'Brien" << QStringList {"Gamma_Delta"};
    QTest::newRow("percent") << "100%" << QStringList {"Beta 100% Loop"};
    // A lone '%' is matched literally, so only the name holding a percent sign is found.
    QTest::newRow("lone percent") << "%" << QStringList {"Beta 100% Loop"};
    QTest::newRow("underscore") << "a_d" << QStringList {"Gamma_Delta"};
    QTest::newRow("backslash") << "\\" << QStringList();
    // Each text that would change the meaning of the statement if pasted into SQL must match
    // nothing.
    QTest::newRow("widening") << "x' OR '1'='1" << QStringList();
    QTest::newRow("closing bracket") << "a%') OR (1=1" << QStringList();
}

void TestContentView::searchTextIsData()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);

    // Called on the content view directly, bypassing the tool bar field.
    m_content->onSearchTextEdited(text);
    QCOMPARE(shownNames(0), names);
    // The same text on a LoopList never reaches library rows.
    m_content->populateLoopList(m_loopList, m_content->model(0), m_content->view(0));
    m_content->onSearchTextEdited(text);
    for (const QString& name : shownNames(0))
        QVERIFY2(name.isEmpty() || name.endsWith(QLatin1String("Slot")), qPrintable(name));
}

// The lower pane is built when the split view first opens (this is the first test to
// open it): its box lists what the upper one lists, in the same order, with the
// LoopLists and pedals that came, went or were renamed before it existed.
void TestContentView::lowerBoxListsWhatUpperLists()
{
    // The LoopLists and pedal live on the stack; the scope guard is declared after them, so it
    // unregisters them before they are destroyed.
    SLoopList eight(nullptr, Qt::WindowFlags(), false);
    eight.setId(kLoopListId + 1);
    eight.setName(QStringLiteral("Eight"));
    SLoopList nine(nullptr, Qt::WindowFlags(), false);
    nine.setId(kLoopListId + 2);
    nine.setName(QStringLiteral("Nine"));
    SDeviceNode pedal;
    pedal.setDeviceName(QStringLiteral("Ostino Vela"));
    pedal.setDeviceId(QStringLiteral("/dev/ttyC"));
    pedal.setHasExternalMemory(true);
    auto forget = qScopeGuard([&] {
        m_content->onClickedSplitView(SContentView::E_VIEW_SINGLE);
        m_content->onDeletedLoopList(&eight);
        m_content->onDeletedLoopList(&nine);
        m_content->onDeviceRemoved(&pedal);
    });
    m_content->onCreatedLoopList(&eight);
    m_content->onCreatedLoopList(&nine);
    m_content->onDeviceNodeAdded(&pedal);
    eight.setName(QStringLiteral("Eighth"));
    // After the rename the boxes must list "Eighth", not "Eight".
    m_content->onRenamedLoopList(&eight);
    // Nine is removed before the lower pane exists, so neither box may list it.
    m_content->onDeletedLoopList(&nine);

    m_content->onClickedSplitView(SContentView::E_VIEW_SPLIT);
    // Pairs each item's text with the object stored as its data; the Library item carries a null
    // object.
    const auto items = [](const QComboBox* box) {
        QList<QPair<QString, QObject*>> listed;
        for (int item = 0; item < box->count(); ++item)
            listed.append({box->itemText(item), box->itemData(item).value<QObject*>()});
        return listed;
    };
    QComboBox* upper = m_content->comboBox(SContentView::E_PANE_UPPER);
    QComboBox* lower = m_content->comboBox(SContentView::E_PANE_LOWER);
    // Library first, then sources in the order they were registered; a pedal with external memory
    // gives two items pointing at the same node.
    const QList<QPair<QString, QObject*>> expected {
        {QStringLiteral("Library"), nullptr},
        {QStringLiteral("Seven"), m_loopList},
        {kDeviceName + QStringLiteral(" Internal"), m_device},
        {kDeviceName + QStringLiteral(" External"), m_device},
        {QStringLiteral("Eighth"), &eight},
        {QStringLiteral("Ostino Vela Internal"), &pedal},
        {QStringLiteral("Ostino Vela External"), &pedal},
    };
    QCOMPARE(items(upper), expected);
    QCOMPARE(items(lower), expected);
    QCOMPARE(lower->currentIndex(), 0);

    // The new box chooses what its pane shows, and its pane takes part like the upper one.
    lower->setCurrentIndex(lower->findText(QStringLiteral("Seven")));
    QCOMPARE(m_content->view(SContentView::E_PANE_LOWER)->sourceObject(), m_loopList);
    QCOMPARE(shownNames(SContentView::E_PANE_LOWER).size(), 10);
    // A click in the lower pane makes it the current view, and the detail record then describes
    // the clicked slot.
    click(SContentView::E_PANE_LOWER, rowOf(SContentView::E_PANE_LOWER, QStringLiteral("Beta Slot")));
    QCOMPARE(m_content->currentView(), m_content->view(SContentView::E_PANE_LOWER));
    QCOMPARE(m_content->loopDetailRecord().loops.value(0).name, QStringLiteral("Beta Slot"));
}

void TestContentView::splitViewShowsTwoSources()
{
    // Goes through the tool bar action rather than calling the slot, so the action's connection is
    // covered too.
    m_window->toolbar()->actionById(SToolbar::E_ACTION_SPLIT_VIEW)->trigger();
    QCOMPARE(m_content->viewMode(), int(SContentView::E_VIEW_SPLIT));
    QVERIFY(m_content->dock(SContentView::E_PANE_LOWER)->isVisible());
    // The sidebar stays: LoopLists are still made, chosen and dropped onto there.
    QVERIFY(m_window->resourceDock()->isVisible());
    QCOMPARE(m_content->dock(0)->titleBarWidget(), m_content->titleBar(0));
    QCOMPARE(m_content->currentView(), m_content->view(SContentView::E_PANE_UPPER));

    // The lower box chooses the LoopList; the upper one a device memory.
    QComboBox* lower = m_content->comboBox(SContentView::E_PANE_LOWER);
    QComboBox* upper = m_content->comboBox(SContentView::E_PANE_UPPER);
    QCOMPARE(lower->currentText(), QStringLiteral("Library"));
    lower->setCurrentIndex(lower->findText(QStringLiteral("Seven")));
    // The lower pane shows the LoopList's ten slots and the upper the pedal's three external
    // slots.
    upper->setCurrentIndex(upper->findText(kDeviceName + QStringLiteral(" External")));
    QCOMPARE(shownNames(SContentView::E_PANE_LOWER).size(), 10);
    QCOMPARE(m_content->view(1)->contentType(), STableView::E_CONTENT_LOOPLIST);
    QCOMPARE(m_content->view(0)->contentType(), STableView::E_CONTENT_DEVICE_EXTERNAL);
    QCOMPARE(shownNames(SContentView::E_PANE_UPPER).size(), 3);

    // A search filters both panes, each within its own source.
    m_content->onSearchTextEdited(QStringLiteral("alpha"));
    const auto filled = [this](int pane) {
        QStringList names = shownNames(pane);
        names.removeAll(QString());
        return names;
    };
    QCOMPARE(filled(SContentView::E_PANE_LOWER), QStringList {QStringLiteral("Alpha Slot")});
    QCOMPARE(filled(SContentView::E_PANE_UPPER), QStringList {QStringLiteral("Alpha External")});

    m_window->toolbar()->actionById(SToolbar::E_ACTION_SINGLE_VIEW)->trigger();
    QCOMPARE(m_content->viewMode(), int(SContentView::E_VIEW_SINGLE));
    QVERIFY(!m_content->dock(SContentView::E_PANE_LOWER)->isVisible());
    QVERIFY(m_window->resourceDock()->isVisible());
    // Returning to single view puts the upper pane back on the library and clears the search.
    QCOMPARE(m_content->currentContentType(), STableView::E_CONTENT_LIBRARY);
    QCOMPARE(m_content->searchFilter(), QString());
}

void TestContentView::removedDeviceLeavesSplitPane()
{
    // No external memory is set, so the pedal gets only an Internal item; its slot rows are
    // created after it is registered and are read when it is chosen.
    auto* pedal = new SDeviceNode;
    pedal->setDeviceName(QStringLiteral("Ostino Vela"));
    pedal->setDeviceId(QStringLiteral("/dev/ttyB"));
    m_content->onDeviceNodeAdded(pedal);
    QVERIFY(SDeviceSlotRepository::createSlots(QStringLiteral("/dev/ttyB"), QStringLiteral("internal"),
                                         QStringLiteral("Ostino Vela"), 4));
    m_content->onClickedSplitView(SContentView::E_VIEW_SPLIT);
    QComboBox* upper = m_content->comboBox(SContentView::E_PANE_UPPER);
    // No external memory: one item for the pedal.
    QCOMPARE(upper->findText(QStringLiteral("Ostino Vela External")), -1);
    upper->setCurrentIndex(upper->findText(QStringLiteral("Ostino Vela Internal")));
    QCOMPARE(shownNames(0).size(), 4);

    // The pedal is unregistered before it is deleted; the case does not assume which item the box
    // falls back to, only that the pane matches it.
    m_content->onDeviceRemoved(pedal);
    delete pedal;
    QCOMPARE(upper->findText(QStringLiteral("Ostino Vela Internal")), -1);
    // The pane shows what its box selects now.
    QVERIFY(m_content->view(0)->sourceObject() == upper->currentData().value<QObject*>());
    QCOMPARE(m_content->view(0)->sourceName(), upper->currentText());
}

void TestContentView::forwardAndBackSkipEmptySlots_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("expected");

    // LoopList loops sit in slots 2, 5 and 9: forward from slot 2 skips 3 and 4, and forward from
    // slot 9 wraps past 10 and 1 back to slot 2.
    QTest::newRow("looplist forward") << "looplist" << "Alpha Slot" << true << "Beta Slot";
    QTest::newRow("looplist wraps forward") << "looplist" << "Gamma Slot" << true << "Alpha Slot";
    QTest::newRow("looplist wraps back") << "looplist" << "Alpha Slot" << false << "Gamma Slot";
    // Internal loops sit in slots 1 and 4, so forward from 1 skips two empty slots and forward
    // from 4 wraps.
    QTest::newRow("device forward") << "internal" << "Alpha Internal" << true << "Delta Internal";
    QTest::newRow("device wraps forward") << "internal" << "Delta Internal" << true << "Alpha Internal";
    // In Name order, back from the first library loop wraps to the last, Zeta; forward from "Beta
    // 100% Loop" reaches "Gamma Delta" before "Gamma_Delta".
    QTest::newRow("library wraps back") << "library" << "Alpha Groove" << false << "Zeta";
    QTest::newRow("library forward") << "library" << "Beta 100% Loop" << true << "Gamma Delta";
}

void TestContentView::forwardAndBackSkipEmptySlots()
{
    QFETCH(QString, source);
    QFETCH(QString, start);
    QFETCH(bool, forward);
    QFETCH(QString, expected);

    show(source);
    selectRow(0, rowOf(0, start));
    // The spy checks that stepping emits loopDetails at least once, besides moving the selection.
    QSignalSpy details(m_content, &SContentView::loopDetails);
    if (forward)
        m_content->onForwardClicked();
    else
        m_content->onBackwardClicked();
    QCOMPARE(selectedNames(0), QStringList {expected});
    QVERIFY(!details.isEmpty());
    QCOMPARE(m_content->loopDetailRecord().loops.value(0).name, expected);
}

void TestContentView::sortKeepsSelectedLoop()
{
    STableView* view = m_content->view(0);
    selectRow(0, rowOf(0, QStringLiteral("Beta 100% Loop")));
    const int nameColumn = m_content->model(0)->fieldIndex(QStringLiteral("Name"));
    // The library starts sorted by Name, which the header indicator shows.
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), nameColumn);
    // A click on the Name header turns the order round.
    const QPoint header(view->horizontalHeader()->sectionViewportPosition(nameColumn) + 5, 5);
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, header);
    QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(shownNames(0).first(), QStringLiteral("Zeta"));
    QCOMPARE(selectedNames(0), QStringList {QStringLiteral("Beta 100% Loop")});
    QCOMPARE(m_content->loopDetailRecord().loops.value(0).name, QStringLiteral("Beta 100% Loop"));

    // The library remembers its order when it is shown again.
    m_content->onSelectedLoopList(m_loopList);
    m_content->onSelectedLibrary();
    QCOMPARE(shownNames(0).first(), QStringLiteral("Zeta"));
    // A second click restores ascending Name order, since the sort is remembered for later cases.
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, header);
}

void TestContentView::sortPutsEmptySlotsLast_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("ascending");

    QTest::newRow("looplist") << "looplist" << "Beta Slot"
                              << QStringList {"Alpha Slot", "Beta Slot", "Gamma Slot"};
    QTest::newRow("device") << "internal" << "Delta Internal" << QStringList {"Alpha Internal", "Delta Internal"};
}

void TestContentView::sortPutsEmptySlotsLast()
{
    QFETCH(QString, source);
    QFETCH(QString, selected);
    QFETCH(QStringList, ascending);

    show(source);
    STableView* view = m_content->view(0);
    SSqlTableModel* model = m_content->model(0);
    // A real click, so the view's own selection handling runs before sorting.
    click(0, rowOf(0, selected));
    const int nameColumn = model->fieldIndex(QStringLiteral("Name"));
    const QPoint header(view->horizontalHeader()->sectionViewportPosition(nameColumn) + 5, 5);
    QStringList loops = ascending;
    // Each pass clicks the Name header once, first ascending then descending, and the loops list
    // is reversed after each pass to match the next order.
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, header);
        QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), order);
        // The loops first, in order; every empty slot after them.
        const QStringList names = shownNames(0);
        QCOMPARE(names.mid(0, loops.size()), loops);
        for (const QString& name : names.mid(loops.size()))
            QVERIFY2(name.isEmpty(), qPrintable(names.join(QLatin1Char('|'))));
        // The chosen loop stays selected, in sight.
        QCOMPARE(selectedNames(0), QStringList {selected});
        const QModelIndex index = model->index(view->selectedRowsSorted().value(0), nameColumn);
        // The selected row's Name cell must overlap the viewport, i.e. the view keeps it scrolled
        // into sight.
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(index)));
        std::reverse(loops.begin(), loops.end());
    }
    // A remembered sort still shows the loops first when the source comes back.
    m_content->onSelectedLibrary();
    show(source);
    QCOMPARE(shownNames(0).mid(0, loops.size()), QStringList(loops.crbegin(), loops.crend()));
    // Back to slot order for the other cases.
    view->horizontalHeader()->setSortIndicator(model->fieldIndex(QStringLiteral("Loop #")), Qt::AscendingOrder);
}

void TestContentView::ratingEditKeepsLoopSelected()
{
    STableView* view = m_content->view(0);
    SSqlTableModel* model = m_content->model(0);
    const int ratingColumn = model->fieldIndex(QStringLiteral("Rating"));
    // All library loops start at Rating 3, so sorting by rating alone does not settle Beta's
    // place.
    view->horizontalHeader()->setSortIndicator(ratingColumn, Qt::AscendingOrder);
    click(0, rowOf(0, QStringLiteral("Beta 100% Loop")));
    const int row = view->selectedRowsSorted().value(0, -1);
    QVERIFY(row >= 0);
    // Five stars move it to the end of the rating order; it stays the selected loop.
    QVERIFY(model->setData(model->index(row, ratingColumn), 5, Qt::EditRole));
    QCOMPARE(cell(idOf(QStringLiteral("Beta 100% Loop")), QStringLiteral("Rating")), QStringLiteral("5"));
    QCOMPARE(shownNames(0).last(), QStringLiteral("Beta 100% Loop"));
    QCOMPARE(selectedNames(0), QStringList {QStringLiteral("Beta 100% Loop")});
    QCOMPARE(m_content->loopDetailRecord().loops.value(0).name, QStringLiteral("Beta 100% Loop"));
    // Restores Name order for the cases that follow.
    view->horizontalHeader()->setSortIndicator(model->fieldIndex(QStringLiteral("Name")), Qt::AscendingOrder);
}

void TestContentView::nameColumnTakesSpareWidth()
{
    show(QStringLiteral("looplist"));
    STableView* view = m_content->view(0);
    QHeaderView* header = view->horizontalHeader();
    SSqlTableModel* model = m_content->model(0);
    const int name = model->fieldIndex(QStringLiteral("Name"));
    const int tags = model->fieldIndex(QStringLiteral("Tags"));
    // The columns fill the table, and what is left over goes to the names.
    QTRY_COMPARE(header->length(), view->viewport()->width());
    QVERIFY2(header->sectionSize(name) > header->sectionSize(tags),
             qPrintable(QStringLiteral("%1 %2").arg(header->sectionSize(name)).arg(header->sectionSize(tags))));
    const int before = header->sectionSize(name);
    // Widening the window by 200 pixels must widen only the Name column, Tags staying at the
    // default section size; the size is restored afterwards.
    m_window->resize(m_window->width() + 200, m_window->height());
    QTRY_VERIFY(header->sectionSize(name) > before);
    QCOMPARE(header->sectionSize(tags), header->defaultSectionSize());
    m_window->resize(m_window->width() - 200, m_window->height());
}

void TestContentView::refreshKeepsSelectedLoop()
{
    click(0, rowOf(0, QStringLiteral("Gamma Delta")));
    // In Name order Gamma Delta is the third library loop, row 2.
    QCOMPARE(m_content->currentRow(), 2);
    // A rename moves the loop in the Name order; it stays selected.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Name='Aardvark' WHERE Name='Gamma Delta'")));
    m_content->refreshViews();
    QCOMPARE(selectedNames(0), QStringList {QStringLiteral("Aardvark")});
    QCOMPARE(m_content->currentRow(), 0);
}

void TestContentView::missingFilePrompt_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<QString>("validAfter");

    // Deleting a library loop removes its row, so cell() reports "<no row>" for both columns.
    QTest::newRow("library delete") << "library" << "Gamma Delta" << "Delete" << "<no row>" << "<no row>";
    QTest::newRow("library locate") << "library" << "Gamma Delta" << "Locate" << "found again" << "true";
    QTest::newRow("library cancel") << "library" << "Gamma Delta" << "Cancel" << "Gamma Delta" << "true";
    // Deleting a LoopList slot keeps the row as an empty, invalid slot 9 of LoopList 7 with no
    // file path.
    QTest::newRow("looplist delete") << "looplist" << "Gamma Slot" << "Delete" << "" << "false";
    // Locating renames the loop after the chosen file's base name, "found again", and marks it
    // valid.
    QTest::newRow("looplist locate") << "looplist" << "Gamma Slot" << "Locate" << "found again" << "true";
}

void TestContentView::missingFilePrompt()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(QString, nameAfter);
    QFETCH(QString, validAfter);

    // The file of "Gamma Delta" (also LoopList slot 9) goes away behind the program's back.
    QVERIFY(QFile::remove(file(QStringLiteral("Gamma Delta"))));
    const QString located = m_files.filePath(QStringLiteral("found again.wav"));
    QFile replacement(located);
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    replacement.close();
    // The length seam returns 75.25 seconds, which must be stored as "01:15.250", i.e. 1 minute
    // and 15.25 seconds.
    SContentView::Seams seams;
    seams.measureLength = [](const QString&) { return 75.25; };
    m_content->setSeams(seams);
    // The guard resets the seams even when a check ends the case early.
    const auto programSeams = qScopeGuard([this] { m_content->setSeams({}); });

    show(source);
    const int id = idOf(name);
    const int row = rowOf(0, name);
    QVERIFY(row >= 0);
    QString shownText;
    // Armed before the click, since the message box is modal and the click only returns after it
    // closes; the button whose text equals the answer is clicked.
    answerNext<QMessageBox>([&shownText, answer](QMessageBox* box) {
        shownText = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer)
                button->click();
        }
    });
    if (answer == QLatin1String("Locate")) {
        // Native dialogs are off, so this is a QFileDialog widget; fileNameEdit is looked up by
        // name and skipped when absent, then the dialog is accepted.
        answerNext<QFileDialog>([located](QFileDialog* dialog) {
            // Typed into the name field, as a user would.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(located);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
    click(0, row);
    QTRY_VERIFY(!shownText.isEmpty());
    // The prompt must show the missing file's full path in bold.
    QVERIFY2(shownText.contains(QStringLiteral("<b>") + file(QStringLiteral("Gamma Delta"))), qPrintable(shownText));
    // Retried, since the row can change after the dialogs close.
    QTRY_COMPARE(cell(id, QStringLiteral("Name")), nameAfter);
    QCOMPARE(cell(id, QStringLiteral("isvalid")), validAfter);
    if (answer == QLatin1String("Locate")) {
        QCOMPARE(cell(id, QStringLiteral("filepath")), located);
        QCOMPARE(cell(id, QStringLiteral("Description")), QStringLiteral("Imported from ") + located);
        QCOMPARE(cell(id, QStringLiteral("Length")), QStringLiteral("01:15.250"));
        QVERIFY(shownNames(0).contains(QStringLiteral("found again")));
    }
    if (source == QLatin1String("looplist") && answer == QLatin1String("Delete")) {
        QCOMPARE(cell(id, QStringLiteral("looplistid")), QString::number(kLoopListId));
        QCOMPARE(cell(id, QStringLiteral("Loop #")), QStringLiteral("9"));
        QCOMPARE(cell(id, QStringLiteral("filepath")), QString());
    }
}

void TestContentView::emptySlotIsNeverMissing()
{
    show(QStringLiteral("looplist"));
    bool prompted = false;
    // Every 5 ms the timer rejects any message box that has opened and records that one did.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&prompted] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            prompted = true;
            box->reject();
        }
    });
    watch.start(5);
    click(0, 0);
    // The press reaches the view through a queued call; a prompt would open there.
    QVERIFY(TestEnv::handlePosted());
    QVERIFY(!prompted);
    // Row 0 is empty slot 1, yet it is still made the current row.
    QCOMPARE(m_content->currentRow(), 0);
}

void TestContentView::editMenuEnabling_data()
{
    QTest::addColumn<QString>("copiedFrom");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("convert");

    // Pasting is enabled only when the clipboard and the target differ in kind, e.g. device to
    // library or library to a LoopList, never library or LoopList into the library.
    QTest::newRow("library to library") << "library" << "library" << true << false << true << true;
    QTest::newRow("looplist to library") << "looplist" << "library" << true << false << true << true;
    QTest::newRow("device to library") << "internal" << "library" << true << true << true << true;
    QTest::newRow("library to looplist") << "library" << "looplist" << true << true << true << false;
    // Cut and convert are off in pedal memories, while copy, delete and paste stay on.
    QTest::newRow("library to device") << "library" << "internal" << true << true << false << false;
    QTest::newRow("external device") << "library" << "external" << true << true << false << false;
    QTest::newRow("empty clipboard") << "" << "looplist" << true << false << true << false;
    // Without a selection every checked command is off, even with a loop on the clipboard.
    QTest::newRow("no selection") << "library" << "library" << false << false << false << false;
}

void TestContentView::editMenuEnabling()
{
    QFETCH(QString, copiedFrom);
    QFETCH(QString, source);
    QFETCH(bool, select);
    QFETCH(bool, paste);
    QFETCH(bool, cut);
    QFETCH(bool, convert);

    if (!copiedFrom.isEmpty()) {
        show(copiedFrom);
        // The "." pattern drops empty names, so the first real loop of a slotted source is copied
        // rather than an empty slot.
        selectRow(0, rowOf(0, shownNames(0).filter(QRegularExpression(QStringLiteral("."))).first()));
        action(SToolbar::E_ACTION_COPY)->trigger();
        QVERIFY(!SLoopClipboard::instance()->isClipboardEmpty());
    }
    show(source);
    STableView* view = m_content->view(0);
    const int row = rowOf(0, shownNames(0).filter(QRegularExpression(QStringLiteral("."))).first());
    if (select) {
        click(0, row);
        QCOMPARE(m_content->currentRow(), row);
    } else {
        view->clearSelection();
    }
    // Called directly to recompute enabling the way it is done before the Edit menu is shown.
    m_window->toolbar()->editMenuAboutToShow();
    QCOMPARE(action(SToolbar::E_ACTION_COPY)->isEnabled(), select);
    QCOMPARE(action(SToolbar::E_ACTION_DELETE)->isEnabled(), select);
    QCOMPARE(action(SToolbar::E_ACTION_CUT)->isEnabled(), cut);
    QCOMPARE(action(SToolbar::E_ACTION_PASTE)->isEnabled(), paste);
    QCOMPARE(action(SToolbar::E_ACTION_CONVERT_FILE)->isEnabled(), convert);
    const bool library = source == QLatin1String("library");
    QCOMPARE(action(SToolbar::E_ACTION_ADD_TO_LIBRARY)->isVisible(), library);
    QCOMPARE(action(SToolbar::E_ACTION_EXPORT_LOOP)->isVisible(), library);
    QCOMPARE(action(SToolbar::E_ACTION_EXPORT_LOOP)->isEnabled(), library && select);
    QCOMPARE(action(SToolbar::E_ACTION_DUPLICATE_LOOPLIST)->isVisible(), source == QLatin1String("looplist"));
}

void TestContentView::deviceMemoryShowsDeviceCommands()
{
    QAction* sync = action(SToolbar::E_ACTION_SYNCHRONIZE);
    QAction* details = action(SToolbar::E_ACTION_DEVICE_DETAILS);
    QVERIFY(!sync->isVisible());
    QVERIFY(!details->isVisible());
    m_content->onClickedMemoryInternal(m_device);
    QCOMPARE(m_content->currentContentType(), STableView::E_CONTENT_DEVICE_INTERNAL);
    QVERIFY(sync->isVisible());
    QVERIFY(details->isVisible());
    QVERIFY(!details->icon().isNull());
    // The button's object name is built from the device name with spaces turned into underscores:
    // "Ostino Alto HD" becomes Ostino_Alto_HD.
    QCOMPARE(m_window->toolbar()->widgetForAction(details)->objectName(),
             QStringLiteral("SDeviceNodePushButtonDeviceIconOstino_Alto_HD"));
    m_content->onSelectedLibrary();
    QVERIFY(!sync->isVisible());
    QVERIFY(!details->isVisible());
}

void TestContentView::showInExplorerOpensFolder()
{
    QList<QUrl> opened;
    SContentView::Seams seams;
    // The seam records the URL and reports success instead of opening a file browser.
    seams.openUrl = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    m_content->setSeams(seams);
    STableView* view = m_content->view(0);
    const QPoint zeta = rowCenter(0, rowOf(0, QStringLiteral("Zeta")));
    // The timer is armed first because the context menu is expected to stay open inside sendEvent
    // until this lambda chooses the action with Return.
    QTimer::singleShot(50, [this] {
        QMenu* menu = m_content->contextMenu();
        QVERIFY(menu->isVisible());
        QVERIFY(m_content->showInExplorerAction()->isVisible());
        menu->setActiveAction(m_content->showInExplorerAction());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, zeta, view->viewport()->mapToGlobal(zeta));
    QApplication::sendEvent(view->viewport(), &event);
    m_content->setSeams({});
    // The opened folder is the temporary directory that holds Zeta.wav, and the right-click also
    // made Zeta the current row.
    QCOMPARE(opened, QList<QUrl> {QUrl::fromLocalFile(m_files.path())});
    QCOMPARE(m_content->currentRow(), rowOf(0, QStringLiteral("Zeta")));

    // An empty slot offers nothing to show.
    show(QStringLiteral("looplist"));
    const QPoint emptySlot = rowCenter(0, 0);
    // For an empty slot the action must be hidden; the lambda closes the menu so sendEvent can
    // return.
    QTimer::singleShot(50, [this] {
        QVERIFY(!m_content->showInExplorerAction()->isVisible());
        m_content->contextMenu()->close();
    });
    QContextMenuEvent second(QContextMenuEvent::Mouse, emptySlot, view->viewport()->mapToGlobal(emptySlot));
    QApplication::sendEvent(view->viewport(), &second);
}

void TestContentView::slotRowsQuoteDeviceValues()
{
    // Names with quotes are stored as they are, not spliced into the statement.
    const QString port = QStringLiteral("COM'); DROP TABLE loops; --");
    const QString model = QStringLiteral("Ostino 'Quoted'");
    // The port and model strings hold quotes and statement text, and must be stored as given.
    QVERIFY(SDeviceSlotRepository::createSlots(port, QStringLiteral("internal"), model, 3));
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT \"Loop #\", devicename, isvalid, inlibrary, Rating FROM loops WHERE "
                                 "deviceid=? ORDER BY \"Loop #\""));
    query.addBindValue(port);
    QVERIFY(query.exec());
    QStringList rows;
    while (query.next())
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(), query.value(4).toString());
    // Each created slot is numbered from 1, carries the model name, is invalid, not in the
    // library, and rated 0.
    QCOMPARE(rows, (QStringList {"1 Ostino 'Quoted' false false 0", "2 Ostino 'Quoted' false false 0",
                                 "3 Ostino 'Quoted' false false 0"}));
    // The filter doubles each single quote, so "COM');" appears as "COM'');" inside one SQL string
    // literal.
    QCOMPARE(SLoopRepository::deviceFilter(port, true),
             QStringLiteral("deviceid='COM''); DROP TABLE loops; --' AND storagepath='internal'"));
}

void TestContentView::filtersUseIndexes_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("library") << "library";
    QTest::newRow("looplist") << "looplist";
    QTest::newRow("internal") << "internal";
    QTest::newRow("external") << "external";
}

void TestContentView::filtersUseIndexes()
{
    QFETCH(QString, source);
    // The library opened without indexes has gained them.
    QSqlQuery query(SDatabaseManager::database());
    // The three named indexes must exist even though initTestCase created the file without any.
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                                      "('loops_library_name', 'loops_looplist_slot', 'loops_device_slot')")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 3);

    // Each source's rows come from an index, already in the default order.
    show(source);
    // In SQLite's EXPLAIN QUERY PLAN output, column 3 holds the text of each plan step.
    QVERIFY(query.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + m_content->model(0)->lastStatement()));
    QStringList plan;
    while (query.next())
        plan << query.value(3).toString();
    const QString steps = plan.join(QStringLiteral("; "));
    QVERIFY2(steps.contains(QLatin1String("USING INDEX")), qPrintable(steps));
    // An index in use and no temporary B-tree means the rows come out already in order, with no
    // separate sort step.
    QVERIFY2(!steps.contains(QLatin1String("TEMP B-TREE")), qPrintable(steps));
}

void TestContentView::resourceViewChoosesWhatIsShown()
{
    auto* resources = qobject_cast<SResourceView*>(m_window->resourceDock());
    QVERIFY(resources);
    // Adding a LoopList from the sidebar must also show it in the content view and list it in the
    // upper box.
    resources->onClickedAddLoopList();
    auto* created = qobject_cast<SLoopList*>(m_content->currentView()->sourceObject());
    QVERIFY(created);
    QCOMPARE(m_content->currentContentType(), STableView::E_CONTENT_LOOPLIST);
    QCOMPARE(m_content->currentView()->sourceId(), created->id());
    QVERIFY(m_content->comboBox(0)->findData(QVariant::fromValue<QObject*>(created)) >= 0);

    // The sidebar's library signal alone must switch the view back to the library.
    Q_EMIT resources->librarySelected();
    QCOMPARE(m_content->currentContentType(), STableView::E_CONTENT_LIBRARY);

    resources->onClickedRemoveLoopList(created);
    QCOMPARE(m_content->comboBox(0)->findData(QVariant::fromValue<QObject*>(created)), -1);
    // comboBox(1) exists only because an earlier case built the lower pane; removal must clear the
    // LoopList from both boxes.
    QCOMPARE(m_content->comboBox(1)->findData(QVariant::fromValue<QObject*>(created)), -1);
}

void TestContentView::promptDialog()
{
    // Given a widget of the window, the prompt belongs to the window itself.
    SPromptDialog prompt(QStringLiteral("Replace the loop?"), m_content);
    // Although m_content is passed as parent, the dialog is parented to the main window.
    QCOMPARE(prompt.parentWidget(), m_window);
    QPushButton* yes = prompt.addButton(QStringLiteral("Yes"));
    prompt.addButton(QStringLiteral("No"));
    QRadioButton* first = prompt.addRadioButton(QStringLiteral("Keep both"));
    QRadioButton* second = prompt.addRadioButton(QStringLiteral("Replace"));
    // The first radio button added starts selected.
    QCOMPARE(prompt.selectedRadioButton(), first);
    // Armed before exec(), which blocks; the second option is picked and then Yes is clicked.
    answerNext<SPromptDialog>([second, yes](SPromptDialog*) {
        second->click();
        yes->click();
    });
    prompt.exec();
    QCOMPARE(prompt.clickedButton(), yes);
    QCOMPARE(prompt.selectedRadioButton(), second);

    SPromptDialog closed(QStringLiteral("Closed?"));
    closed.addButton(QStringLiteral("Yes"));
    answerNext<SPromptDialog>([](SPromptDialog* dialog) { dialog->close(); });
    closed.exec();
    // Closing without pressing a button leaves no clicked button.
    QCOMPARE(closed.clickedButton(), nullptr);
}

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestContentView)
#include "tst_contentview.moc"
