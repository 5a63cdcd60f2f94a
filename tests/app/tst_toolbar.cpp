/*
 * Tests the tool bar's actions, signals, search field and painting against one SToolbar that
 * initTestCase creates and cleanupTestCase deletes. Because every test shares that bar, tests that
 * change its state (unavailable marks, handlers, URL handlers, focus) put it back before they
 * return. Data-driven rows are keyed by action id and check text, shortcuts, visibility, check
 * state and the name of the tool bar button. UrlCatcher takes over QDesktopServices so help
 * actions record addresses instead of opening them, and UsableCommand clears a command's
 * unavailable mark for its lifetime. Two tests build their own windows: one under a larger
 * application font, and one full SMainWindow for Undo, Redo and dock layout.
 */
#include "views/slineedit.h"
#include "app/smainwindow.h"
#include "app/stoolbar.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QMainWindow>
#include <QAction>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <memory>

// Receives the addresses the tool bar asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Appended in call order, so a test can check both how many addresses were asked for and which
    // came first.
    QList<QUrl> urls;
public Q_SLOTS:
    // The name must match the "open" string given to QDesktopServices::setUrlHandler, which
    // invokes the slot by name.
    void open(const QUrl& url) { urls << url; }
};

// Lets a command whose work is not built yet be used while it lives, as it will be once built.
class UsableCommand
{
public:
    // m_registry is declared before m_was, so it is already set when m_was reads the old mark; the
    // destructor can then restore exactly that state, so an available command stays available.
    UsableCommand(SToolbar* bar, int id) : m_registry(bar->registry()), m_id(id), m_was(m_registry->isUnavailable(id))
    {
        m_registry->setUnavailable(id, false);
    }
    // Runs on scope exit even when a failed QVERIFY returns early, so the shared registry is not
    // left changed for later tests.
    ~UsableCommand() { m_registry->setUnavailable(m_id, m_was); }

private:
    // Not owned; the tool bar that owns the registry must outlive this object.
    SActionRegistry* m_registry;
    int m_id;
    bool m_was;
};

class TestToolbar : public QObject
{
    Q_OBJECT
private:
    // Shared by every test function, so state one test changes is seen by the next unless
    // restored.
    SToolbar* m_bar = nullptr;
    // Delivers a synthetic focus event straight to the widget, so the field reacts without the
    // window having to gain real focus.
    static void sendFocus(QWidget* widget, QEvent::Type type);

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void actions_data();
    void actions();
    void unknownIdsHaveNoAction_data();
    void unknownIdsHaveNoAction();
    void reportingActions_data();
    void reportingActions();
    void silentActions();
    void unbuiltCommandsStayDisabled_data();
    void unbuiltCommandsStayDisabled();
    void synchronizeReportsBeforeItRuns();
    void searchFieldFocus();
    void searchFieldReset();
    void helpAddressesFromSettings();
    void preferencesAndDeviceDetailsSeams();
    void editMenuAnnouncesItself();
    void paintedBackground();
    void mainWindowLayoutActions();
    void searchFieldStaysWithLargerFonts_data();
    void searchFieldStaysWithLargerFonts();
};

void TestToolbar::initTestCase()
{
    // Parented to the test object so it lives for the whole run and is deleted with it.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    // Created without a parent, which is why cleanupTestCase deletes it.
    m_bar = new SToolbar(QStringLiteral("Toolbar"));
    m_bar->initializeUIComponents();
    // paintedBackground samples pixels relative to this size, such as 20 pixels in from the right
    // edge.
    m_bar->resize(960, 32);
    m_bar->show();
    // grab() and the focus tests need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_bar));
}

void TestToolbar::cleanupTestCase()
{
    delete m_bar;
}

void TestToolbar::sendFocus(QWidget* widget, QEvent::Type type)
{
    QFocusEvent event(type, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

void TestToolbar::actions_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QKeySequence>>("shortcuts");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("checked");

    using K = QKeySequence;
    const QList<K> none;
    // Expected shortcuts come from the platform's standard bindings, so the rows hold on any
    // platform.
    auto std = [](K::StandardKey key) { return K::keyBindings(key); };
    // An empty button name marks a menu-only command with no tool bar widget; visible is false
    // only for the three device rows (8, 9 and 30), and only Single View (31) starts checked.
    QTest::newRow("1") << 1 << "Add New LoopList" << none << "SToolbarWidgetNewAction" << true << false;
    QTest::newRow("2") << 2 << "&Delete" << std(K::Delete) << "SToolbarWidgetDeleteAction" << true << false;
    QTest::newRow("3") << 3 << "&Copy" << std(K::Copy) << "SToolbarWidgetCopyAction" << true << false;
    QTest::newRow("4") << 4 << "C&ut" << std(K::Cut) << "SToolbarWidgetCutAction" << true << false;
    QTest::newRow("5") << 5 << "&Paste" << std(K::Paste) << "SToolbarWidgetPasteAction" << true << false;
    QTest::newRow("6") << 6 << "Pre&ferences" << std(K::Preferences) << "SToolbarWidgetPrefAction" << true << false;
    QTest::newRow("7") << 7 << "Duplicate LoopList" << none << "SToolbarWidgetDuplicateAction" << true << false;
    QTest::newRow("8") << 8 << "Send to device internal memory" << none << "SToolbarWidgetCopyToInternalAction"
                       << false << false;
    QTest::newRow("9") << 9 << "Send to device external memory" << none << "SToolbarWidgetCopyToExternalAction"
                       << false << false;
    QTest::newRow("10") << 10 << "&Add To Library..." << none << "SToolbarWidgetAddToLibAction" << true << false;
    QTest::newRow("11") << 11 << "&Export Loop..." << none << "SToolbarWidgetExportAction" << true << false;
    QTest::newRow("12") << 12 << "&Convert File..." << none << "" << true << false;
    QTest::newRow("13") << 13 << "Norma&lize" << none << "" << true << false;
    QTest::newRow("14") << 14 << "Attenuate by &3dB" << none << "" << true << false;
    QTest::newRow("15") << 15 << "Attenuate by &6dB" << none << "" << true << false;
    QTest::newRow("16") << 16 << "&2x" << none << "" << true << false;
    QTest::newRow("22") << 22 << "&8x" << none << "" << true << false;
    QTest::newRow("23") << 23 << "&Restore Default Layout" << QList<K> {K(QStringLiteral("Ctrl+Shift+R"))} << "" << true
                        << false;
    QTest::newRow("24") << 24 << "&Options" << QList<K> {K(QStringLiteral("Ctrl+Shift+O"))}
                        << "SToolbarWidgetDetailsPaneAction" << true << false;
    QTest::newRow("28") << 28 << "&About Spoolbox HD" << none << "" << true << false;
    QTest::newRow("29") << 29 << "Synchronize" << none << "SToolbarWidgetSyncAction" << true << false;
    QTest::newRow("30") << 30 << "Device Details" << none << "" << false << false;
    QTest::newRow("31") << 31 << "Single View" << none << "SToolbarWidgetSingleViewAction" << true << true;
    QTest::newRow("32") << 32 << "Split View" << none << "SToolbarWidgetSplitViewAction" << true << false;
    QTest::newRow("33") << 33 << "&Edit Loops…" << QList<K> {K(QStringLiteral("Ctrl+Shift+E"))} << "" << true
                        << false;
}

void TestToolbar::actions()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QList<QKeySequence>, shortcuts);
    QFETCH(QString, button);
    QFETCH(bool, visible);
    QFETCH(bool, checked);

    QAction* action = m_bar->actionById(id);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcuts(), shortcuts);
    QCOMPARE(action->isVisible(), visible);
    QCOMPARE(action->isChecked(), checked);
    // Only rows that name a button check the widget and its icon.
    if (!button.isEmpty()) {
        QWidget* widget = m_bar->widgetForAction(action);
        QVERIFY(widget);
        QCOMPARE(widget->objectName(), button);
        QVERIFY(!action->icon().isNull());
    }
}

void TestToolbar::unknownIdsHaveNoAction_data()
{
    QTest::addColumn<int>("id");
    // Ids in the gaps of the table (25 to 27), past its end (34), and 0 and -1 must all give a
    // null action.
    for (int id : {0, 25, 26, 27, 34, -1})
        QTest::addRow("%d", id) << id;
}

void TestToolbar::unknownIdsHaveNoAction()
{
    QFETCH(int, id);
    QVERIFY(!m_bar->actionById(id));
}

void TestToolbar::reportingActions_data()
{
    QTest::addColumn<int>("id");
    // Ids 17 to 21 appear only here, not in the actions table.
    for (int id : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 4, 3, 5, 2, 6, 24, 23, 28, 1, 7, 8, 9, 31, 32, 33})
        QTest::addRow("%d", id) << id;
    // Help (-1) and the user manuals (-2) carry no id.
    QTest::newRow("help") << -1;
    // -2 selects userManualAction in the test body, as -1 selects helpAction.
    QTest::newRow("manuals") << -2;
}

void TestToolbar::reportingActions()
{
    QFETCH(int, id);
    // Help and the manuals open addresses; keep them away from a real browser.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    // Negative ids pick the help and manual actions, which actionById does not return.
    QAction* action = id == -1 ? m_bar->helpAction() : id == -2 ? m_bar->userManualAction() : m_bar->actionById(id);
    QVERIFY(action);
    // Comes after the QVERIFY, so an id with no action fails before the registry is touched;
    // clearing the mark lets even a not-yet-built command report.
    const UsableCommand usable(m_bar, id);
    QSignalSpy spy(m_bar, &SToolbar::actionTriggered);
    action->trigger();
    QCOMPARE(spy.count(), 1);
    // The signal carries the triggered action as a QObject*, so the comparison is by pointer.
    QCOMPARE(spy.at(0).at(0).value<QObject*>(), action);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestToolbar::silentActions()
{
    // Submenu holders, Exit and Device Details are not command reports.
    QSignalSpy reported(m_bar, &SToolbar::actionTriggered);
    // Exit is told apart from command reports by its own closeApp signal.
    QSignalSpy closing(m_bar, &SToolbar::closeApp);
    m_bar->attenuateAction()->trigger();
    m_bar->multiplyAction()->trigger();
    m_bar->actionById(SToolbar::E_ACTION_DEVICE_DETAILS)->trigger();
    // Checked before Exit is triggered, so the closeApp emission counted below can only come from
    // Exit.
    QCOMPARE(closing.count(), 0);
    m_bar->exitAction()->trigger();
    QCOMPARE(reported.count(), 0);
    QCOMPARE(closing.count(), 1);
    // Without a main window there is no undo stack to make Undo and Redo from.
    QVERIFY(!m_bar->undoAction());
    QVERIFY(!m_bar->redoAction());
}

void TestToolbar::unbuiltCommandsStayDisabled_data()
{
    QTest::addColumn<int>("id");
    // A tool bar button, a menu command, and the two whose handlers check for themselves.
    for (int id : {int(SToolbar::E_ACTION_ADD_TO_LIBRARY), int(SToolbar::E_ACTION_NEW_LOOPLIST),
                   int(SToolbar::E_ACTION_SYNCHRONIZE), int(SToolbar::E_ACTION_DEVICE_DETAILS)})
        QTest::addRow("%d", id) << id;
}

void TestToolbar::unbuiltCommandsStayDisabled()
{
    QFETCH(int, id);
    SActionRegistry* registry = m_bar->registry();
    // The commands the tool bar lists as still to come are marked so.
    for (int each : SToolbar::notAvailableYet())
        QVERIFY(registry->isUnavailable(each));
    QAction* action = m_bar->actionById(id);
    QVERIFY(action);
    const bool was = registry->isUnavailable(id);
    // Puts the original mark back when the test ends or a check fails early.
    const auto restore = qScopeGuard([registry, id, was] { registry->setUnavailable(id, was); });
    // Cleared first so the tool tip saved below is the command's own, without the "not available
    // yet" suffix.
    registry->setUnavailable(id, false);
    const QString toolTip = action->toolTip();

    // Marked as the tool bar marks a command whose work is still to come.
    registry->setUnavailable(id);
    QVERIFY(registry->isUnavailable(id));
    QVERIFY(!action->isEnabled());
    // The views' rules may enable it: it stays off, says why, and does nothing.
    action->setEnabled(true);
    QVERIFY(!action->isEnabled());
    QVERIFY2(action->toolTip().endsWith(QLatin1String("is not available yet")), qPrintable(action->toolTip()));
    QSignalSpy reported(m_bar, &SToolbar::actionTriggered);
    action->trigger();
    QCOMPARE(reported.count(), 0);
    // Only commands with a tool bar button have a widget to check.
    if (QWidget* button = m_bar->widgetForAction(action))
        QVERIFY(!button->isEnabled());

    // Once built, it works like any command, with its own tool tip back.
    registry->setUnavailable(id, false);
    // Device Details shows only with a pedal's memory, and a hidden action is not enabled.
    QCOMPARE(action->isEnabled(), action->isVisible());
    QCOMPARE(action->toolTip(), toolTip);
}

void TestToolbar::synchronizeReportsBeforeItRuns()
{
    QStringList order;
    const UsableCommand usable(m_bar, SToolbar::E_ACTION_SYNCHRONIZE);
    QAction* sync = m_bar->actionById(SToolbar::E_ACTION_SYNCHRONIZE);
    // Filters on the sync action, since the report signal is shared by all commands.
    auto connection = connect(m_bar, &SToolbar::actionTriggered, this, [&order, sync](QObject* object) {
        if (object == sync)
            order << QStringLiteral("actionTriggered");
    });
    // Records when the synchronize work actually asks for device loops, so the order of report and
    // work is visible.
    m_bar->setDeviceLoopsProvider([&order](QList<stLoop>&, QList<stLoop>&) { order << QStringLiteral("sync"); });
    sync->trigger();
    // Both lambdas capture the local list by reference, so they are detached and reset before it
    // goes out of scope.
    disconnect(connection);
    m_bar->setDeviceLoopsProvider(nullptr);
    QCOMPARE(order, (QStringList {QStringLiteral("actionTriggered"), QStringLiteral("sync")}));
}

void TestToolbar::searchFieldFocus()
{
    SLineEdit* field = m_bar->searchField();
    QVERIFY(field);
    // Alone on screen the tool bar hands its first focus to the field; take it back.
    field->clearFocus();
    QCOMPARE(field->text(), QStringLiteral("Search"));
    QSignalSpy edited(m_bar, &SToolbar::searchTextEdited);

    // Clicking in while the hint shows empties the field and reports an empty search once.
    sendFocus(field, QEvent::FocusIn);
    QCOMPARE(field->text(), QString());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toString(), QString());

    // Leaving it empty puts the hint back without reporting a search.
    sendFocus(field, QEvent::FocusOut);
    QCOMPARE(field->text(), QStringLiteral("Search"));
    // The hint is restored with the cursor at its start.
    QCOMPARE(field->cursorPosition(), 0);
    QCOMPARE(edited.count(), 1);

    // Typed text stays; the word Search typed by the user counts as the hint.
    field->setText(QStringLiteral("groove"));
    sendFocus(field, QEvent::FocusIn);
    sendFocus(field, QEvent::FocusOut);
    QCOMPARE(field->text(), QStringLiteral("groove"));
    QCOMPARE(edited.count(), 1);
    // Text equal to the hint is treated as the hint and cleared on focus, giving the second edit.
    field->setText(QStringLiteral("Search"));
    sendFocus(field, QEvent::FocusIn);
    QCOMPARE(field->text(), QString());
    QCOMPARE(edited.count(), 2);
    sendFocus(field, QEvent::FocusOut);

    // Real typing is reported.
    QTest::keyClicks(field, QStringLiteral("ab"));
    QCOMPARE(edited.last().at(0).toString(), field->text());
}

void TestToolbar::searchFieldReset()
{
    SLineEdit field(QStringLiteral("Search"));
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    field.setText(QStringLiteral("jazz"));
    field.setCursorPosition(3);
    // Puts the hint back and moves the cursor to 0 without emitting textEdited.
    field.resetField();
    QCOMPARE(field.text(), QStringLiteral("Search"));
    QCOMPARE(field.cursorPosition(), 0);
    QCOMPARE(edited.count(), 0);
}

void TestToolbar::helpAddressesFromSettings()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    m_bar->helpAction()->trigger();
    m_bar->userManualAction()->trigger();
    QCOMPARE(catcher.urls.size(), 2);
    // With no override in the settings, the help address is the built-in default.
    QCOMPARE(catcher.urls.at(0), SToolbar::helpUrl());
    QVERIFY(catcher.urls.at(1).path().endsWith(QLatin1String(".pdf")));

    // Writes to the settings scope that the help action reads its address from.
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.setValue(QStringLiteral("Urls/Help"), QStringLiteral("www.example.org/help"));
    settings.sync();
    catcher.urls.clear();
    // The scheme-less setting is opened as an http address, so an http handler is needed as well.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    m_bar->helpAction()->trigger();
    QCOMPARE(catcher.urls, (QList<QUrl> {QUrl(QStringLiteral("http://www.example.org/help"))}));
    // Removes the override so later tests see the default addresses.
    settings.remove(QStringLiteral("Urls"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestToolbar::preferencesAndDeviceDetailsSeams()
{
    int preferences = 0;
    int details = 0;
    const UsableCommand usable(m_bar, SToolbar::E_ACTION_DEVICE_DETAILS);
    // The handlers stand in for the dialogs and are reset to null before the counters go out of
    // scope.
    m_bar->setPreferencesHandler([&preferences](QWidget*) { ++preferences; });
    m_bar->setDeviceDetailsHandler([&details](QWidget*) { ++details; });
    m_bar->actionById(SToolbar::E_ACTION_PREFERENCES)->trigger();
    m_bar->actionById(SToolbar::E_ACTION_PREFERENCES)->trigger();
    m_bar->actionById(SToolbar::E_ACTION_DEVICE_DETAILS)->trigger();
    m_bar->setPreferencesHandler(nullptr);
    m_bar->setDeviceDetailsHandler(nullptr);
    QCOMPARE(preferences, 2);
    QCOMPARE(details, 1);
}

void TestToolbar::editMenuAnnouncesItself()
{
    QSignalSpy spy(m_bar, &SToolbar::editMenuAboutToShow);
    // Opening the menu emits aboutToShow synchronously, so the count can be checked at once.
    m_bar->editMenu()->popup(m_bar->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(spy.count(), 1);
    // Hidden so the open menu does not linger into later tests.
    m_bar->editMenu()->hide();
}

void TestToolbar::paintedBackground()
{
    // Menu buttons stand on black, the commands on the strip image.
    const QImage image = m_bar->grab().toImage();
    auto* help = m_bar->findChild<QPushButton*>(QStringLiteral("SToolbarPushButtonHelp"));
    QVERIFY(help);
    const int y = image.height() / 2;
    // Two pixels from the left edge lies in the black area behind the menu buttons.
    QCOMPARE(image.pixelColor(2, y), QColor(Qt::black));
    const QImage strip(QStringLiteral(":/images/ToolBar/tool_bg_02.png"));
    QVERIFY(!strip.isNull());
    // Twenty pixels in from the right edge falls on the strip image.
    const QColor inStrip = image.pixelColor(image.width() - 20, y);
    QVERIFY2(inStrip != QColor(Qt::black), qPrintable(inStrip.name()));
    // Samples the top row just past the help button, where the strip begins.
    QVERIFY(image.pixelColor(help->geometry().right() + 40, 1) != QColor(Qt::black));
}

void TestToolbar::searchFieldStaysWithLargerFonts_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("normal") << 1.0;
    QTest::newRow("larger") << 1.6;
    QTest::newRow("largest") << 2.2;
}

void TestToolbar::searchFieldStaysWithLargerFonts()
{
    QFETCH(qreal, scale);
    const QFont original = QApplication::font();
    QFont larger = original;
    // For example, a 10-point font becomes 16 points at scale 1.6 and 22 at 2.2.
    larger.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(larger);
    {
        QMainWindow window;
        // Parented to the window, so the window's destruction deletes it.
        auto* bar = new SToolbar(QStringLiteral("Tools"), &window);
        bar->initializeUIComponents();
        bar->setMovable(false);
        window.addToolBar(bar);
        window.setCentralWidget(new QWidget(&window));
        // Asked to be narrower than the tool bar's items: the window keeps them all.
        window.resize(200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(TestEnv::handlePosted());
        QVERIFY(bar->searchField()->isVisible());
        QVERIFY(bar->rect().contains(bar->searchField()->geometry()));
        // Its word is whole, not cut to "earch".
        QVERIFY(bar->searchField()->width()
                >= bar->searchField()->fontMetrics().horizontalAdvance(QStringLiteral("Search")) + 20);
    }
    QApplication::setFont(original);
}

void TestToolbar::mainWindowLayoutActions()
{
    // A full main window, whose initialize() may show it later, hence the QTRY wait.
    auto* window = new SMainWindow;
    window->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), TestEnv::settleTimeoutMs);
    SToolbar* bar = window->toolbar();
    QVERIFY(bar);

    // With a main window, Undo and Redo come from its undo stack.
    QVERIFY(bar->undoAction() && bar->redoAction());
    QCOMPARE(bar->undoAction()->text(), QStringLiteral("&Undo"));
    QCOMPARE(bar->undoAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
    QCOMPARE(bar->widgetForAction(bar->undoAction())->objectName(), QStringLiteral("SToolbarWidgetUndoAction"));

    // Held in a unique_ptr so it can be reset while the bar and its registry still exist, before
    // the window is deleted.
    auto usable = std::make_unique<UsableCommand>(bar, SToolbar::E_ACTION_OPTIONS);
    QAction* options = bar->actionById(SToolbar::E_ACTION_OPTIONS);
    // Options is checkable: triggering it checks it and shows the options dock.
    options->trigger();
    QVERIFY(options->isChecked());
    QVERIFY(!window->optionsDock()->isHidden());

    window->resourceDock()->setFloating(true);
    // Restoring the layout docks the floating resource dock on the left, hides the options dock
    // and unchecks Options.
    bar->actionById(SToolbar::E_ACTION_RESTORE_LAYOUT)->trigger();
    QVERIFY(!window->resourceDock()->isFloating());
    QCOMPARE(window->dockWidgetArea(window->resourceDock()), Qt::LeftDockWidgetArea);
    QVERIFY(!options->isChecked());
    QVERIFY(window->optionsDock()->isHidden());

    // Restore Default Layout, Exit and Find answer their keys while the menus are closed.
    QVERIFY(window->actions().contains(bar->actionById(SToolbar::E_ACTION_RESTORE_LAYOUT)));
    QVERIFY(window->actions().contains(bar->exitAction()));
    QVERIFY(bar->exitAction()->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Q"))));
    QVERIFY(bar->redoAction()->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))));
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    // Focus moves asynchronously, so the check retries until the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(bar->searchField()),
                              TestEnv::settleTimeoutMs);

    // Restores the Options mark before the window, which owns the bar and its registry, is
    // deleted.
    usable.reset();
    QVERIFY(window->close());
    delete window;
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
