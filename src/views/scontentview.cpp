// Longer than the views' other files: what the two panes show (populating a
// source, the source boxes, split view, sorting, search, history, selection and
// details) works on the panes' shared state and stays together here; the
// commands on the loops shown are SContentCommands'.

#include "views/scontentview.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "library/sdatabasemanager.h"
#include "library/sdeviceslotrepository.h"
#include "library/sloopclipboard.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"
#include "sync/slibraryanalysis.h"
#include "sync/sloopimporter.h"
#include "sync/sloopmapper.h"
#include "views/sactionregistry.h"
#include "views/scontentpane.h"
#include "views/scontentviewcommand.h"
#include "views/scontentcommands.h"
#include "views/scontentviewtitlebar.h"
#include "views/sduplicatesdialog.h"
#include "views/sbatcheditdialog.h"
#include "views/sbatcheditstep.h"
#include "views/seditmenurules.h"
#include "views/smissingfileprompt.h"
#include "views/slineedit.h"
#include "views/sloopeditactions.h"
#include "views/slooptransferactions.h"
#include "views/sloopfileactions.h"
#include "views/sresourceview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
// The QPointer turns null once the view is destroyed, so instance() would build a new one.
QPointer<SContentView>& singleton()
{
    static QPointer<SContentView> view;
    return view;
}

const QString kLibraryItem = QStringLiteral("Library");
const QString kLayoutGroup = QStringLiteral("Layout");
} // namespace

// setSeams with an empty Seams installs the default URL opener and length measure.
SContentView::SContentView(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setObjectName(QStringLiteral("SContentView"));
    setFocusPolicy(Qt::WheelFocus);
    setSeams({});
    SContentCommands::stHost host;
    // Null for a view that no built pane owns, such as one belonging to another window.
    host.modelOf = [this](const STableView* view) {
        const int pane = paneOf(view);
        return pane < 0 ? nullptr : m_panes[pane]->model();
    };
    host.currentView = [this] { return currentView(); };
    host.currentRow = [this] { return m_currentRow; };
    host.refresh = [this] { refreshViews(); };
    host.push = [this](SUndoStep* step, bool quiet) { return pushCommand(step, quiet); };
    host.selectionChanged = [this](STableView* view) { onSelectionChanged(view, true); };
    host.editStateChanged = [this] { onEditMenuAboutToShow(); };
    // Empty details, reported as not coming from a device.
    host.detailsCleared = [this] {
        m_loopDetails = stDeviceData();
        Q_EMIT loopDetails(&m_loopDetails, false);
    };
    host.showLoop = [this](STableView* view, int id) { showLoop(view, id); };
    // Must come before connectPane, which connects each pane's drop signals to m_commands.
    m_commands = new SContentCommands(std::move(host), this);
    m_fileActions = m_commands->fileActions();
    connect(m_commands, &SContentCommands::memoryInfo, this, &SContentView::memoryInfo);
    // Device transfers started from this view report through the device worker.
    connect(this, &SContentView::progress, SDeviceManagerThread::instance(), &SDeviceManagerThread::onProgress);

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("SContentViewMenuContext"));
    // The context menu's four own actions. initializeUIComponents checks for exactly four before
    // it appends the registry's actions, so they are appended once.
    m_showInExplorer = m_contextMenu->addAction(tr("Show in Explorer"));
    m_showInExplorer->setObjectName(QStringLiteral("SContentViewActionShowInExplorer"));
    // For a pedal slot a write left unfinished.
    m_clearIncomplete = m_contextMenu->addAction(tr("Clear the Incomplete Slot"));
    m_clearIncomplete->setObjectName(QStringLiteral("SContentViewActionClearIncomplete"));
    m_writeAgain = m_contextMenu->addAction(tr("Write Again from the Library"));
    m_writeAgain->setObjectName(QStringLiteral("SContentViewActionWriteAgain"));
    m_editLoops = m_contextMenu->addAction(tr("Edit Loops…"));
    m_editLoops->setObjectName(QStringLiteral("SContentViewActionEditLoops"));

    m_innerWindow = new QMainWindow(this);
    // QMainWindow always makes itself a window; this one is a plain child.
    m_innerWindow->setWindowFlags(Qt::Widget);
    m_innerWindow->setObjectName(QStringLiteral("SMainWindow"));
    // Lets the two pane docks be split and nested within one dock area.
    m_innerWindow->setDockNestingEnabled(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_innerWindow);

    // Cell edits and pedal writes re-read every pane through this view.
    m_modelSeams = std::make_shared<SSqlTableModel::Seams>();
    QPointer<SContentView> guard(this);
    // The guard makes the callback do nothing once the view is gone, since the shared Seams can
    // outlive it.
    m_modelSeams->refresh = [guard] {
        if (guard)
            guard->refreshViews();
    };
    // The lower pane shows only in the split view: it is built when first needed (pane()).
    m_panes[E_PANE_UPPER] = new SContentPane(m_innerWindow, true, this);
    m_panes[E_PANE_UPPER]->model()->setSeams(m_modelSeams);
    connectPane(E_PANE_UPPER);
    m_innerWindow->addDockWidget(Qt::TopDockWidgetArea, m_panes[E_PANE_UPPER]->dock());
    m_panes[E_PANE_UPPER]->showTitleBar(false);

    // How the library was sorted, where its selection was and whether two panes were shown: as last time.
    {
        QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
        settings.beginGroup(kLayoutGroup);
        m_librarySortColumn = settings.value(QStringLiteral("LibrarySortColumn"), -1).toInt();
        // A stored 1 means descending; any other value, including a missing key, means ascending.
        m_librarySortOrder = settings.value(QStringLiteral("LibrarySortOrder"), 0).toInt() == 1 ? Qt::DescendingOrder
                                                                                               : Qt::AscendingOrder;
        // A negative or oversized stored row is clamped; showSource still checks it against the
        // rows actually read.
        m_libraryRow = qBound(0, settings.value(QStringLiteral("LibraryRow"), 0).toInt(), 1 << 24);
        // Read by restoreViewMode, which acts on it once.
        m_splitAtStart = settings.value(QStringLiteral("SplitView"), false).toBool();
    }

}

// Writes the same four keys the constructor reads. The split flag records the mode at destruction.
SContentView::~SContentView()
{
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.beginGroup(kLayoutGroup);
    settings.setValue(QStringLiteral("LibrarySortColumn"), m_librarySortColumn);
    settings.setValue(QStringLiteral("LibrarySortOrder"), m_librarySortOrder == Qt::DescendingOrder ? 1 : 0);
    settings.setValue(QStringLiteral("LibraryRow"), m_libraryRow);
    settings.setValue(QStringLiteral("SplitView"), m_viewMode == E_VIEW_SPLIT);
}

// Clears the flag, so only the first call can switch to the split view.
void SContentView::restoreViewMode()
{
    if (m_splitAtStart && m_viewMode != E_VIEW_SPLIT)
        switchViewMode(E_VIEW_SPLIT);
    m_splitAtStart = false;
}

// Builds the lower pane on first request, even from const accessors. Indices other than the two
// panes give nullptr.
SContentPane* SContentView::pane(int index) const
{
    if (index != E_PANE_UPPER && index != E_PANE_LOWER)
        return nullptr;
    if (!m_panes[index])
        const_cast<SContentView*>(this)->buildLowerPane();
    return m_panes[index];
}

void SContentView::buildLowerPane()
{
    if (m_panes[E_PANE_LOWER])
        return;
    auto* lower = new SContentPane(m_innerWindow, false, this);
    m_panes[E_PANE_LOWER] = lower;
    lower->model()->setSeams(m_modelSeams);
    connectPane(E_PANE_LOWER);
    m_innerWindow->addDockWidget(Qt::BottomDockWidgetArea, lower->dock());
    // Hidden until the split view shows it.
    lower->dock()->hide();
    lower->showTitleBar(true);
    // Its box lists what the upper one lists, in the same order: the LoopLists and
    // pedals that came while it did not exist.
    QComboBox* from = m_panes[E_PANE_UPPER]->comboBox();
    QComboBox* to = lower->comboBox();
    const QSignalBlocker blocker(to);
    // Starts at 1 because the new box already holds the Library item from SContentPane's
    // constructor. Signals are blocked so copying fires no index change into
    // onComboBoxIndexChanged.
    for (int item = 1; item < from->count(); ++item)
        to->addItem(from->itemText(item), from->itemData(item));
    // Keyboard order as if built with the upper pane: right after it, before the rest of the window.
    QWidget::setTabOrder(m_panes[E_PANE_UPPER]->view(), to);
    QWidget::setTabOrder(to, lower->view());
}

// parent and flags matter only on the first call, which creates the view.
SContentView* SContentView::instance(QWidget* parent, Qt::WindowFlags flags)
{
    if (!singleton())
        singleton() = new SContentView(parent, flags);
    return singleton();
}

void SContentView::connectPane(int index)
{
    SContentPane* pane = m_panes[index];
    STableView* view = pane->view();
    QHeaderView* header = view->horizontalHeader();
    connect(pane->comboBox(), &QComboBox::currentIndexChanged, this,
            qOverload<int>(&SContentView::onComboBoxIndexChanged));
    // Drops on either table go straight to the commands object, which reaches the panes through
    // its host.
    connect(view, qOverload<QPoint, QList<QSqlRecord>, QWidget*, QWidget*>(&STableView::recordsDropped), m_commands,
            &SContentCommands::dropRecords);
    connect(view, qOverload<QList<QUrl>>(&STableView::recordsDropped), m_commands, &SContentCommands::dropUrls);
    connect(view, &STableView::contextMenu, this, &SContentView::onContextMenu);
    // Queued, so the slot runs from the event loop after the emitting call has returned.
    connect(view, &STableView::mousePressed, this, &SContentView::onTableViewMousePressed, Qt::QueuedConnection);
    // After the view's own sorting connection, so the model is sorted when we look.
    connect(header, &QHeaderView::sectionPressed, this, &SContentView::onSectionPressed);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &SContentView::onSortIndicatorChanged);
    connect(pane->dock(), &QDockWidget::dockLocationChanged, this, &SContentView::onDockLocationchanged);
    // The sender is the selection model, which owns() counts as the pane's, so paneOf finds it.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            qOverload<QItemSelection, QItemSelection>(&SContentView::onSelectionChanged));
}

// Logs an empty error text when there is no database manager.
void SContentView::setupDatabase()
{
    SDatabaseManager* db = SDatabaseManager::instance();
    if (!db || !db->createMissingTables())
        SLOG_WARN("Sql Error: %s", qUtf8Printable(db ? db->lastError().text() : QString()));
}

void SContentView::setActionRegistry(SActionRegistry* actions)
{
    m_actions = actions;
}

void SContentView::setUndoStack(QUndoStack* stack)
{
    m_undoStack = stack;
    QPointer<SContentView> self(this);
    // Imports and library deletes tell their own failures.
    m_fileActions->setEditRunner([self](SLoopEdit edit, const QString& text) {
        if (!self)
            return 0;
        const int kind = edit.operation() == SLoopEdit::E_OPERATION_INSERT ? SContentViewCommand::E_INSERT
                                                                           : SContentViewCommand::E_DELETE;
        SContentViewCommand* command = SContentViewCommand::fromEdit(kind, edit, text);
        // What the first run changed: the step may be gone when the push returns.
        auto affected = std::make_shared<int>(-1);
        // Only the first run is recorded (affected is still -1 then), so later redoes do not
        // overwrite it.
        command->setAfterRun([affected, command] {
            if (*affected < 0)
                *affected = command->affected();
        });
        // max turns -1, meaning the step never ran, into 0.
        return self->pushCommand(command, true) ? std::max(0, *affected) : 0;
    });
    // Each cell edit becomes a non-quiet undo step. False when the view no longer exists.
    m_modelSeams->cellEdit = [self](const stCellEdit& edit) {
        return self && self->pushCommand(SContentViewCommand::cellEdit(edit));
    };
}

void SContentView::setDeviceWriter(SSqlTableModel::DeviceWriter writer)
{
    m_modelSeams->deviceWriter = std::move(writer);
}

// Returns false on a null step; otherwise returns whatever SUndoStep::push reports.
bool SContentView::pushCommand(SUndoStep* step, bool quiet)
{
    if (!step)
        return false;
    step->setWindow(window());
    step->setQuietFirstRun(quiet);
    const std::function<void()> first = step->afterRun();
    QPointer<SContentView> self(this);
    // The step's own callback runs first, then every pane is re-read, so the panes show what the
    // step wrote.
    step->setAfterRun([self, first] {
        if (first)
            first();
        if (self)
            self->refreshViews();
    });
    return SUndoStep::push(m_undoStack, step);
}

void SContentView::setShapeActions(QAction* level, QAction* fit)
{
    // Handed once, by the window that builds the view.
    if (m_levelAction || m_fitAction)
        return;
    m_levelAction = level;
    m_fitAction = fit;
    if (level)
        connect(level, &QAction::triggered, this, [this] { m_commands->shapeSelection(true); });
    if (fit)
        connect(fit, &QAction::triggered, this, [this] { m_commands->shapeSelection(false); });
}

// UniqueConnection keeps a second call from connecting the same slots twice. The call ends by
// forcing the library into the upper pane.
void SContentView::initializeUIComponents()
{
    SLOG_SCOPE();
    if (SActionRegistry* actions = m_actions.data()) {
        connect(actions, &SActionRegistry::editMenuAboutToShow, this, &SContentView::onEditMenuAboutToShow,
                Qt::UniqueConnection);
        connect(actions, &SActionRegistry::actionTriggered, this, &SContentView::onToolBarActionTriggered,
                Qt::UniqueConnection);
        connect(actions, &SActionRegistry::searchTextEdited, this, &SContentView::onSearchTextEdited,
                Qt::UniqueConnection);
        // The context menu offers the tool bar's loop commands after its own.
        if (m_contextMenu->actions().size() == 4) {
            // With every action present, the menu ends up: Show in Explorer, the three slot and
            // edit actions, Convert, Level, Fit, Delete, Copy, Cut, Paste, Export.
            for (int id : {SActionRegistry::E_ACTION_CONVERT_FILE, SActionRegistry::E_ACTION_DELETE,
                           SActionRegistry::E_ACTION_COPY, SActionRegistry::E_ACTION_CUT,
                           SActionRegistry::E_ACTION_PASTE, SActionRegistry::E_ACTION_EXPORT_LOOP}) {
                if (QAction* action = actions->action(id))
                    m_contextMenu->addAction(action);
                // Levelling and fitting beside the Convert menu.
                if (id == SActionRegistry::E_ACTION_CONVERT_FILE) {
                    for (QAction* shape : {m_levelAction.data(), m_fitAction.data()})
                        if (shape)
                            m_contextMenu->addAction(shape);
                }
            }
        }
    }
    onSelectedLibrary();
}

void SContentView::connectResourceView(SResourceView* resourceView)
{
    // Connecting the same resource view again does nothing, so the replay below runs once per
    // view.
    if (!resourceView || m_resourceView == resourceView)
        return;
    m_resourceView = resourceView;
    connect(resourceView, &SResourceView::deviceNodeAdded, this, &SContentView::onDeviceNodeAdded,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::loopListSelected, this, &SContentView::onSelectedLoopList,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::librarySelected, this, &SContentView::onSelectedLibrary,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::loopListCreated, this, &SContentView::onCreatedLoopList,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::loopListDeleted, this, &SContentView::onDeletedLoopList,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::loopListRenamed, this, &SContentView::onRenamedLoopList,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::clickedMemoryInternal, this, &SContentView::onClickedMemoryInternal,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::clickedMemoryExternal, this, &SContentView::onClickedMemoryExternal,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::deviceRemoved, this, &SContentView::onDeviceRemoved,
            Qt::UniqueConnection);
    connect(resourceView, &SResourceView::loopListShapeRequested, this,
            [this](int loopListId, bool level) { m_commands->editLoopList(loopListId, level); });

    // LoopLists and devices shown before we listened, in the resource view's order.
    QList<SLoopList*> lists;
    const QList<SLoopList*> children = resourceView->findChildren<SLoopList*>();
    for (SLoopList* list : children) {
        if (!list->isLibrary() && !list->isHidden())
            lists << list;
    }
    // Ordered by position in the parent's layout. A list without a parent or layout counts as 0,
    // and stable_sort keeps findChildren's order among equal positions.
    std::stable_sort(lists.begin(), lists.end(), [](const SLoopList* a, const SLoopList* b) {
        const QLayout* la = a->parentWidget() ? a->parentWidget()->layout() : nullptr;
        const QLayout* lb = b->parentWidget() ? b->parentWidget()->layout() : nullptr;
        return (la ? la->indexOf(a) : 0) < (lb ? lb->indexOf(b) : 0);
    });
    for (SLoopList* list : std::as_const(lists))
        onCreatedLoopList(list);
    const QList<SDeviceNode*> nodes = resourceView->findChildren<SDeviceNode*>();
    for (SDeviceNode* node : nodes)
        onDeviceNodeAdded(node);
}

// ---- Accessors and filters ----------------------------------------------------

STableView::E_CONTENTTYPE SContentView::currentContentType() const
{
    const STableView* view = currentView();
    return view ? view->contentType() : STableView::E_CONTENT_NONE;
}

STableView* SContentView::currentView() const
{
    // -1 while no pane is current, for example while showSource changes the visible pane.
    return m_currentPane < 0 ? nullptr : m_panes[m_currentPane]->view();
}

SSqlTableModel* SContentView::currentModel() const
{
    return m_currentPane < 0 ? nullptr : m_panes[m_currentPane]->model();
}

// Asking for the lower pane builds it.
STableView* SContentView::view(int pane) const
{
    SContentPane* built = this->pane(pane);
    return built ? built->view() : nullptr;
}

SSqlTableModel* SContentView::model(int pane) const
{
    SContentPane* built = this->pane(pane);
    return built ? built->model() : nullptr;
}

QDockWidget* SContentView::dock(int pane) const
{
    SContentPane* built = this->pane(pane);
    return built ? built->dock() : nullptr;
}

SContentViewTitleBar* SContentView::titleBar(int pane) const
{
    SContentPane* built = this->pane(pane);
    return built ? built->titleBar() : nullptr;
}

QComboBox* SContentView::comboBox(int pane) const
{
    SContentViewTitleBar* bar = titleBar(pane);
    return bar ? bar->comboBox() : nullptr;
}

QString SContentView::viewFilter(int pane) const
{
    // A pane not built yet shows nothing.
    return (pane == E_PANE_UPPER || pane == E_PANE_LOWER) && m_panes[pane] ? m_panes[pane]->viewFilter() : QString();
}

// Callers may pass a partial Seams; any missing callback gets its default, so openUrl and
// measureLength are set after every call.
void SContentView::setSeams(Seams seams)
{
    if (!seams.openUrl)
        seams.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!seams.measureLength)
        seams.measureLength = &SMissingFilePrompt::headerLength;
    m_seams = std::move(seams);
}

// Upper pane first, then lower. A lower pane not built yet is skipped; null or foreign objects
// give -1.
int SContentView::paneOf(const QObject* object) const
{
    if (!object)
        return -1;
    for (int index : {E_PANE_UPPER, E_PANE_LOWER}) {
        if (m_panes[index] && m_panes[index]->owns(object))
            return index;
    }
    return -1;
}

QAction* SContentView::toolbarAction(int id) const
{
    return m_actions ? m_actions->action(id) : nullptr;
}

SLineEdit* SContentView::searchField()
{
    return m_actions ? m_actions->searchField() : nullptr;
}

// ---- Showing a source ---------------------------------------------------------

bool SContentView::populateLibrary(SSqlTableModel* model, STableView* view, bool force)
{
    SLOG_SCOPE();
    const int pane = paneOf(view);
    if (pane < 0 || paneOf(model) != pane) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    Source source;
    source.type = STableView::E_CONTENT_LIBRARY;
    source.sourceId = STableView::E_SOURCE_LIBRARY;
    source.filter = SLoopRepository::libraryFilter();
    source.defaultSortField = LoopColumn::Name;
    // Saved library sort; showSource falls back to the name column ascending when the column is
    // out of range.
    source.sortColumn = m_librarySortColumn;
    source.sortOrder = m_librarySortOrder;
    source.title = kLibraryItem;
    source.rememberedRow = m_libraryRow;
    source.force = force;
    return showSource(pane, source);
}

bool SContentView::populateLoopList(SLoopList* loopList, SSqlTableModel* model, STableView* view)
{
    SLOG_SCOPE();
    const int pane = paneOf(view);
    if (!loopList || pane < 0 || paneOf(model) != pane) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    Source source;
    source.type = STableView::E_CONTENT_LOOPLIST;
    source.sourceId = loopList->id();
    source.filter = SLoopRepository::loopListFilter(loopList->id());
    source.defaultSortField = LoopColumn::SlotNumber;
    source.sortColumn = loopList->sortColumn();
    source.sortOrder = loopList->sortOrder();
    source.title = loopList->name();
    source.object = loopList;
    source.rememberedRow = loopList->selectedRow();
    return showSource(pane, source);
}

bool SContentView::populateDeviceInternal(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view)
{
    SLOG_SCOPE();
    return populateDevice(deviceNode, model, view, true);
}

bool SContentView::populateDeviceExternal(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view)
{
    SLOG_SCOPE();
    return populateDevice(deviceNode, model, view, false);
}

bool SContentView::populateDevice(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view, bool internal)
{
    const int pane = paneOf(view);
    if (!deviceNode || pane < 0 || paneOf(model) != pane) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    Source source;
    source.type = internal ? STableView::E_CONTENT_DEVICE_INTERNAL : STableView::E_CONTENT_DEVICE_EXTERNAL;
    source.sourceId = internal ? STableView::E_SOURCE_DEVICE_INTERNAL : STableView::E_SOURCE_DEVICE_EXTERNAL;
    source.filter = SLoopRepository::deviceFilter(deviceNode->deviceId(), internal);
    source.defaultSortField = LoopColumn::SlotNumber;
    source.sortColumn = deviceNode->sortColumn(internal);
    source.sortOrder = deviceNode->sortOrder(internal);
    source.title = deviceNode->deviceName() + (internal ? QStringLiteral(" Internal") : QStringLiteral(" External"));
    // Pedals are told apart by name and node, not by sourceId, which only says internal or
    // external.
    source.key = deviceNode->deviceName();
    source.object = deviceNode;
    source.rememberedRow = deviceNode->selectedRow(internal);
    return showSource(pane, source);
}

// Returns false when the source is already shown (no query is run) or when the query fails; true
// once shown.
bool SContentView::showSource(int index, const Source& source)
{
    SContentPane* pane = m_panes[index];
    STableView* view = pane->view();
    SSqlTableModel* model = pane->model();

    // 1. Already shown: nothing to do (and no query).
    if (view->contentType() == source.type) {
        // Examples: library without force is skipped; the same LoopList id is skipped; a pedal
        // memory with the same name and node is skipped.
        if (source.type == STableView::E_CONTENT_LIBRARY && !source.force)
            return false;
        if (source.type == STableView::E_CONTENT_LOOPLIST && view->sourceId() == source.sourceId)
            return false;
        if ((source.type == STableView::E_CONTENT_DEVICE_INTERNAL ||
             source.type == STableView::E_CONTENT_DEVICE_EXTERNAL) &&
            view->sourceKey() == source.key && view->sourceObject() == source.object)
            return false;
    }

    // 2. A new source starts without a search.
    if (!m_searchFilter.isEmpty()) {
        // Every pane is re-read without the search, before this pane's own query runs.
        if (SLineEdit* field = searchField())
            field->resetField();
        m_searchFilter.clear();
        refreshViews();
    }

    // 3. The visible pane stops being current while it changes.
    const bool visible = view->isVisibleTo(this) || (source.type == STableView::E_CONTENT_LIBRARY && source.force);
    if (visible)
        setCurrentPane(-1);

    // 4 and 5. Filter and sort in one query.
    pane->useLoopsTable();
    int sortColumn = source.sortColumn;
    Qt::SortOrder sortOrder = source.sortOrder;
    // Example: a stored column of -1, the settings default, sorts by the source's default field
    // ascending.
    if (sortColumn < 0 || sortColumn >= model->columnCount()) {
        sortColumn = model->fieldIndex(source.defaultSortField);
        sortOrder = Qt::AscendingOrder;
    }
    // Ids waiting from the previous source must not be selected among the new source's rows as
    // they are fetched.
    pane->forgetPending();
    model->setSort(sortColumn, sortOrder);
    if (!pane->select(source.filter)) {
        SLOG_WARN("\nSql error: %s", qUtf8Printable(model->lastError().text()));
        return false;
    }
    // Recorded only after a successful query; refreshViews re-reads with this filter plus any
    // search.
    pane->setViewFilter(source.filter);
    {
        // The model is sorted already; the indicator must not sort it again.
        const QSignalBlocker blocker(view->horizontalHeader());
        view->horizontalHeader()->setSortIndicator(sortColumn, sortOrder);
    }

    // 6. What the view shows.
    view->setContentType(source.type);
    view->setSourceId(source.sourceId);
    view->setSourceName(source.title);
    view->setSourceObject(source.object);
    view->setSourceKey(source.key);
    pane->dock()->setWindowTitle(source.title);

    // 7. Columns and delegate.
    pane->prepareColumns(source.type == STableView::E_CONTENT_LIBRARY);

    // 8.
    if (visible)
        setCurrentPane(index);

    // 9. Selection, in single view only.
    QList<int> rows;
    if (m_viewMode == E_VIEW_SINGLE) {
        const int remembered = source.rememberedRow;
        if (remembered >= 0 && remembered < model->rowCount() && pane->isSelectableRow(remembered))
            rows << remembered;
        else if (model->rowCount() > 0 && pane->isSelectableRow(0))
            rows << 0;
    }
    pane->selectRows(rows);
    if (!rows.isEmpty())
        view->scrollTo(model->index(rows.first(), 0));
    // The current row is tracked only for the current pane.
    if (m_currentPane == index)
        m_currentRow = rows.isEmpty() ? -1 : rows.first();

    // 10. Loop details of the (single) selected row.
    if (m_currentPane == index) {
        m_loopDetails = stDeviceData();
        const QList<int> selected = view->selectedRowsSorted();
        if (selected.size() == 1) {
            fillLoopDetails(model->record(selected.first()));
            Q_EMIT loopDetails(&m_loopDetails, SSqlTableModel::isDeviceRow(model->record(selected.first())));
        } else {
            Q_EMIT loopDetails(&m_loopDetails, false);
        }
    }

    // 11.
    onEditMenuAboutToShow();
    return true;
}

void SContentView::setCurrentPane(int pane)
{
    m_currentPane = pane;
    if (pane < 0)
        m_currentRow = -1;
}

// ---- Selection and loop details -----------------------------------------------

void SContentView::fillLoopDetails(const QSqlRecord& row)
{
    m_loopDetails = SLoopMapper::deviceDataFromRecord(row);
}

// Stored where the next populate call reads it back as rememberedRow: the view's own member for
// the library, otherwise on the LoopList or device node. Other content types store nothing.
void SContentView::rememberSelectedRow(int index, int row)
{
    const STableView* view = m_panes[index]->view();
    switch (view->contentType()) {
    case STableView::E_CONTENT_LIBRARY:
        m_libraryRow = row;
        break;
    case STableView::E_CONTENT_LOOPLIST:
        if (auto* list = qobject_cast<SLoopList*>(view->sourceObject()))
            list->setSelectedRow(row);
        break;
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL:
        if (auto* node = qobject_cast<SDeviceNode*>(view->sourceObject()))
            node->setSelectedRow(view->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL, row);
        break;
    default:
        break;
    }
}

// Details and m_lastSelectedIndex are reset on every call. Only a single selected row fills them
// and becomes the source's remembered row; several rows leave the remembered row as it was.
void SContentView::onSelectionChanged(STableView* pView, bool bEmitSignal)
{
    const int index = paneOf(pView);
    if (index < 0) {
        SLOG_WARN("Found null pointer");
        return;
    }
    SSqlTableModel* model = m_panes[index]->model();
    m_loopDetails = stDeviceData();
    m_lastSelectedIndex = QPersistentModelIndex();
    const QList<int> rows = pView->selectedRowsSorted();
    bool inDevice = false;
    if (rows.size() == 1) {
        const QSqlRecord row = model->record(rows.first());
        fillLoopDetails(row);
        inDevice = SSqlTableModel::isDeviceRow(row);
        m_lastSelectedIndex = model->index(rows.first(), 0);
        rememberSelectedRow(index, rows.first());
    }
    if (bEmitSignal)
        Q_EMIT loopDetails(&m_loopDetails, inDevice);
}

void SContentView::onSelectionChanged(STableView* pView)
{
    onSelectionChanged(pView, true);
}

void SContentView::onSelectionChanged(bool bEmitSignal)
{
    if (STableView* view = currentView())
        onSelectionChanged(view, bEmitSignal);
}

void SContentView::onSelectionChanged()
{
    onSelectionChanged(true);
}

// selectRows and refreshViews block the selection model's signals, so this runs only for changes
// made in the view itself. The edit menu state follows any pane, while details follow the current
// pane only.
void SContentView::onSelectionChanged(QItemSelection deselected, QItemSelection selected)
{
    Q_UNUSED(deselected)
    Q_UNUSED(selected)
    onEditMenuAboutToShow();
    const int index = paneOf(sender());
    if (index < 0 || index != m_currentPane)
        return;
    // The user chose: loops waiting to be selected again are forgotten.
    m_panes[index]->forgetPending();
    onSelectionChanged(m_panes[index]->view(), true);
}

// ---- Sorting --------------------------------------------------------------------

void SContentView::onSectionPressed(int logicalIndex)
{
    Q_UNUSED(logicalIndex)
    m_reselectId = -1;
    int index = paneOf(sender());
    if (index < 0)
        index = m_currentPane;
    if (index < 0)
        return;
    const QSet<int> ids = m_panes[index]->selectedIds();
    if (ids.size() == 1)
        m_reselectId = *ids.begin();
}

void SContentView::onSortIndicatorChanged(int column, Qt::SortOrder order)
{
    // A pane that is not current neither stores its sort nor reselects.
    const int index = paneOf(sender());
    if (index < 0 || index != m_currentPane)
        return;
    SContentPane* pane = m_panes[index];
    switch (pane->view()->contentType()) {
    case STableView::E_CONTENT_LOOPLIST:
        if (auto* list = qobject_cast<SLoopList*>(pane->view()->sourceObject())) {
            list->setSortColumn(column);
            list->setSortOrder(order);
        }
        break;
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL:
        if (auto* node = qobject_cast<SDeviceNode*>(pane->view()->sourceObject())) {
            const bool internal = pane->view()->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL;
            node->setSortColumn(internal, column);
            node->setSortOrder(internal, order);
        }
        break;
    // Library sorts, and a pane showing nothing, go to the members saved in the settings.
    default:
        m_librarySortColumn = column;
        m_librarySortOrder = order;
        break;
    }
    // Used once: it is cleared before reselecting, so a later sort without a press does not
    // reselect.
    if (m_reselectId < 0)
        return;
    const int id = m_reselectId;
    m_reselectId = -1;
    const int row = pane->rowOfId(id);
    if (row < 0) {
        // Sorted beyond the rows fetched so far: selected when it is fetched.
        pane->selectIds(QSet<int> {id});
        return;
    }
    pane->selectRows(QList<int> {row});
    m_currentRow = row;
    pane->view()->scrollTo(pane->model()->index(row, 0));
    // selectRows blocked the signals, so details and the remembered row are updated here.
    onSelectionChanged(pane->view(), true);
}

// ---- Search and refresh -----------------------------------------------------------

void SContentView::onSearchTextEdited(QString strSearchText)
{
    SLOG_SCOPE();
    // Empty text removes the search; refreshViews applies it to every shown pane.
    m_searchFilter = strSearchText.isEmpty() ? QString() : SLoopRepository::searchFilter(strSearchText);
    refreshViews();
    // Details of the current pane, whose selection may have changed with the re-read.
    onSelectionChanged(true);
}

void SContentView::refreshFigures()
{
    for (int index : {E_PANE_UPPER, E_PANE_LOWER}) {
        if (SContentPane* pane = m_panes[index])
            pane->model()->refreshFigures();
    }
}

void SContentView::findDuplicates()
{
    SLOG_SCOPE();
    SDuplicatesDialog dialog(
        [] {
            QList<QList<QSqlRecord>> groups;
            for (const QList<int>& ids : SLibraryAnalysis::duplicateGroups(SDatabaseManager::database())) {
                const QList<QSqlRecord> rows = SLoopRepository::rows(ids);
                if (rows.size() > 1)
                    groups << rows;
            }
            return groups;
        },
        [this](const QList<QSqlRecord>& rows) {
            // The library's own delete: its question, and one undo step while the files stay.
            const bool deleted = m_fileActions->deleteLibraryLoops(rows);
            if (deleted)
                refreshViews();
            return deleted;
        },
        this);
    dialog.exec();
}

// The current row, every pane's selection and ids still pending all follow their loops by id
// across the re-read.
void SContentView::refreshViews()
{
    SLOG_SCOPE();
    // The current row follows its loop (or slot) too.
    int currentId = -1;
    // Read before the re-read renumbers the rows.
    if (SSqlTableModel* current = currentModel(); current && m_currentRow >= 0 && m_currentRow < current->rowCount())
        currentId = current->data(current->index(m_currentRow, current->fieldIndex(LoopColumn::Id))).toInt();
    for (SContentPane* pane : m_panes) {
        // Skips a pane not built yet, and one whose source has not been shown.
        if (!pane || pane->viewFilter().isEmpty())
            continue;
        // The same loops stay selected, wherever the refreshed rows put them.
        const QSet<int> ids = pane->selectedIds() + pane->pendingIds();
        // Blocked so the model reset does not reach the selection slot, which would forget the
        // pending ids.
        const QSignalBlocker blocker(pane->view()->selectionModel());
        // In a LoopList or on the pedal the search narrows the filled slots only: the empty ones
        // stay, the places loops are dropped onto.
        const bool searched = !m_searchFilter.isEmpty();
        // Example: a search on a LoopList keeps its empty slots along with the matching loops,
        // while in the library only the matches remain.
        const bool slotted = pane->view()->contentType() != STableView::E_CONTENT_LIBRARY;
        const QString filter =
            !searched ? pane->viewFilter()
                      : SLoopRepository::combinedFilter(pane->viewFilter(),
                                                        slotted ? SLoopRepository::withEmptySlots(m_searchFilter)
                                                                : m_searchFilter);
        if (!pane->select(filter))
            SLOG_WARN("Sql Error: %s", qUtf8Printable(pane->model()->lastError().text()));
        if (searched)
            SLOG_PLAIN("newFilter: %s", qUtf8Printable(filter));
        // Ids on rows not fetched yet stay pending for onRowsFetched.
        pane->selectIds(ids);
    }
    if (m_currentPane >= 0)
        m_currentRow = currentId < 0 ? -1 : m_panes[m_currentPane]->rowOfId(currentId);
    onEditMenuAboutToShow();
}

// ---- Forward and backward -----------------------------------------------------------

void SContentView::onForwardClicked()
{
    step(true);
}

void SContentView::onBackwardClicked()
{
    step(false);
}

// Works only with exactly one selected row and skips rows that cannot be selected. Forward fetches
// one more batch at the end before wrapping to 0. Example: three fetched rows with row 2 selected
// and nothing more to fetch move to row 0.
void SContentView::step(bool forward)
{
    STableView* view = currentView();
    SSqlTableModel* model = currentModel();
    if (!view || !model)
        return;
    const QList<int> rows = view->selectedRowsSorted();
    if (rows.size() != 1)
        return;
    const int start = rows.first();
    int row = start;
    for (;;) {
        if (forward) {
            ++row;
            if (row >= model->rowCount() && model->canFetchMore())
                model->fetchMore();
            if (row >= model->rowCount())
                row = 0;
        } else {
            --row;
            if (row < 0) {
                // Wrapping backwards needs the last row.
                while (model->canFetchMore())
                    model->fetchMore();
                row = model->rowCount() - 1;
            }
        }
        // Back at the start means no other row is selectable; row < 0 means the table is empty.
        if (row == start || row < 0)
            return;
        // Empty slots and loops whose file is missing cannot be selected.
        if (m_panes[m_currentPane]->isSelectableRow(row))
            break;
    }
    m_panes[m_currentPane]->selectRows(QList<int> {row});
    m_currentRow = row;
    view->scrollTo(model->index(row, 0));
    onSelectionChanged(view, true);
    onEditMenuAboutToShow();
}

// ---- Sources chosen elsewhere ---------------------------------------------------------

void SContentView::onSelectedLibrary()
{
    SLOG_SCOPE();
    // Always forced, so choosing the library re-reads it even when it is shown.
    populateLibrary(m_panes[E_PANE_UPPER]->model(), m_panes[E_PANE_UPPER]->view(), true);
}

void SContentView::onSelectedLoopList(SLoopList* pLoopList)
{
    SLOG_SCOPE();
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return;
    }
    // In the split view each pane's box chooses its source instead.
    if (m_viewMode == E_VIEW_SINGLE)
        populateLoopList(pLoopList, m_panes[E_PANE_UPPER]->model(), m_panes[E_PANE_UPPER]->view());
}

void SContentView::onClickedMemoryInternal(SDeviceNode* pDeviceNode)
{
    SLOG_SCOPE();
    showDeviceMemory(pDeviceNode, true);
}

void SContentView::onClickedMemoryExternal(SDeviceNode* pDeviceNode)
{
    SLOG_SCOPE();
    showDeviceMemory(pDeviceNode, false);
}

void SContentView::showDeviceMemory(SDeviceNode* deviceNode, bool internal)
{
    if (!deviceNode) {
        SLOG_WARN("Found null pointer");
        return;
    }
    showDeviceIcon(deviceNode);
    // Shown in the upper pane whatever the view mode.
    populateDevice(deviceNode, m_panes[E_PANE_UPPER]->model(), m_panes[E_PANE_UPPER]->view(), internal);
}

void SContentView::showDeviceIcon(SDeviceNode* deviceNode)
{
    QAction* details = toolbarAction(SActionRegistry::E_ACTION_DEVICE_DETAILS);
    if (!details)
        return;
    QString name = deviceNode->deviceName();
    // Example: a device named "Two Words" gives ":/images/ToolBar/two_words_toolbar.png".
    details->setIcon(QIcon(QStringLiteral(":/images/ToolBar/") + name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')) +
                           QStringLiteral("_toolbar.png")));
    for (QWidget* button : SActionRegistry::widgetsOf(details)) {
        // The tool bar's button, not the menus that list the action.
        if (!qobject_cast<QToolButton*>(button))
            continue;
        // replace changes name itself, keeping its case, so the object name ends in "Two_Words"
        // for that device.
        button->setObjectName(QStringLiteral("SDeviceNodePushButtonDeviceIcon") +
                              name.replace(QLatin1Char(' '), QLatin1Char('_')));
        // Only this button's rules change: polishing it again is enough.
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->update();
    }
}

// A source already in a box is skipped, so replays from connectResourceView add nothing twice. A
// device adds one or two items with the same data.
void SContentView::addSourceItems(QObject* source, const QStringList& texts)
{
    for (SContentPane* pane : m_panes) {
        // A pane built later copies the upper box.
        if (!pane)
            continue;
        QComboBox* combo = pane->comboBox();
        if (combo->findData(QVariant::fromValue(source)) >= 0)
            continue;
        const QSignalBlocker blocker(combo);
        for (const QString& text : texts)
            combo->addItem(text, QVariant::fromValue(source));
    }
}

// Removes every item whose data is this source, so a device's internal and external items go
// together. Returns the panes whose current item was among them. Signals are blocked so removal
// shows no new source on its own.
QList<int> SContentView::removeSourceItems(QObject* source)
{
    QList<int> wasCurrent;
    for (int index : {E_PANE_UPPER, E_PANE_LOWER}) {
        if (!m_panes[index])
            continue;
        QComboBox* combo = m_panes[index]->comboBox();
        const QSignalBlocker blocker(combo);
        const int current = combo->currentIndex();
        bool shown = false;
        for (int item = combo->findData(QVariant::fromValue(source)); item >= 0;
             item = combo->findData(QVariant::fromValue(source))) {
            shown = shown || item == current;
            combo->removeItem(item);
        }
        if (shown)
            wasCurrent << index;
    }
    return wasCurrent;
}

void SContentView::onCreatedLoopList(SLoopList* pLoopList)
{
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return;
    }
    addSourceItems(pLoopList, {pLoopList->name()});
}

void SContentView::onDeletedLoopList(SLoopList* pLoopList)
{
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return;
    }
    // A pane of the split view that showed it shows what its box selects now.
    for (int index : removeSourceItems(pLoopList)) {
        // In the single view nothing is re-shown here.
        if (m_viewMode == E_VIEW_SPLIT)
            showComboSelection(index);
    }
}

void SContentView::onRenamedLoopList(SLoopList* pLoopList)
{
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return;
    }
    QObject* object = pLoopList;
    for (SContentPane* pane : m_panes) {
        if (!pane)
            continue;
        QComboBox* combo = pane->comboBox();
        // Only the first matching item is renamed; a LoopList has a single item.
        const int item = combo->findData(QVariant::fromValue(object));
        if (item >= 0)
            combo->setItemText(item, pLoopList->name());
        if (pane->view()->sourceObject() == pLoopList) {
            pane->view()->setSourceName(pLoopList->name());
            pane->dock()->setWindowTitle(pLoopList->name());
        }
    }
}

void SContentView::onDeviceNodeAdded(SDeviceNode* pDeviceNode)
{
    if (!pDeviceNode) {
        SLOG_WARN("Found null pointer");
        return;
    }
    QStringList texts {pDeviceNode->deviceName() + QStringLiteral(" Internal")};
    if (pDeviceNode->hasExternalMemory())
        texts << pDeviceNode->deviceName() + QStringLiteral(" External");
    addSourceItems(pDeviceNode, texts);
}

void SContentView::onDeviceRemoved(SDeviceNode* pDeviceNode)
{
    SLOG_SCOPE();
    if (!pDeviceNode) {
        SLOG_WARN("Found null pointer");
        return;
    }
    removeSourceItems(pDeviceNode);
    for (int index : {E_PANE_UPPER, E_PANE_LOWER}) {
        if (!m_panes[index] || m_panes[index]->view()->sourceObject() != pDeviceNode)
            continue;
        // Its rows are gone with the device.
        if (m_viewMode == E_VIEW_SPLIT)
            showComboSelection(index);
        else if (index == E_PANE_UPPER)
            onSelectedLibrary();
    }
}

void SContentView::onComboBoxIndexChanged(int index)
{
    onComboBoxIndexChanged(index, qobject_cast<QComboBox*>(sender()));
}

void SContentView::onComboBoxIndexChanged(int index, QComboBox* pComboBox)
{
    if (!pComboBox) {
        SLOG_WARN("Found null pointer");
        return;
    }
    // Ignored in the single view, and at index -1 when a box has been emptied.
    if (m_viewMode != E_VIEW_SPLIT || index < 0)
        return;
    const int pane = paneOf(pComboBox);
    if (pane >= 0)
        showComboSelection(pane);
}

void SContentView::showComboSelection(int index)
{
    SContentPane* pane = m_panes[index];
    QComboBox* combo = pane->comboBox();
    const QVariant data = combo->currentData();
    QObject* object = data.value<QObject*>();
    if (auto* list = qobject_cast<SLoopList*>(object)) {
        populateLoopList(list, pane->model(), pane->view());
    } else if (auto* node = qobject_cast<SDeviceNode*>(object)) {
        // A device's two items share their data; only the text suffix tells the external memory
        // apart.
        if (combo->currentText().endsWith(QLatin1String("External")))
            populateDeviceExternal(node, pane->model(), pane->view());
        else
            populateDeviceInternal(node, pane->model(), pane->view());
    } else {
        // Forced only when the pane shows something else, so choosing the Library item again runs
        // no query.
        populateLibrary(pane->model(), pane->view(), pane->view()->contentType() != STableView::E_CONTENT_LIBRARY);
    }
}

// Example: with items Library, List, Pedal Internal, Pedal External, an external view matches item
// 2 and steps to item 3. A pane without a source object, or with one not found, selects item 0.
void SContentView::setComboToSource(int index)
{
    SContentPane* pane = m_panes[index];
    QComboBox* combo = pane->comboBox();
    int item = 0;
    QObject* object = pane->view()->sourceObject();
    if (object) {
        item = combo->findData(QVariant::fromValue(object));
        if (item >= 0 && pane->view()->contentType() == STableView::E_CONTENT_DEVICE_EXTERNAL &&
            item + 1 < combo->count() && combo->itemData(item + 1).value<QObject*>() == object)
            ++item;
    }
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(item < 0 ? 0 : item);
}

// ---- Split view -----------------------------------------------------------------------

void SContentView::onClickedSplitView(int splits)
{
    SLOG_SCOPE();
    switchViewMode(splits == E_VIEW_SPLIT ? E_VIEW_SPLIT : E_VIEW_SINGLE);
}

// Both tool bar toggles are set for either mode. The edit menu state is updated at the end.
void SContentView::switchViewMode(int mode)
{
    QDockWidget* resources = m_resourceView.data();
    SContentPane* upper = m_panes[E_PANE_UPPER];
    // The lower pane is built the first time the split view opens.
    SContentPane* lower = mode == E_VIEW_SPLIT ? pane(E_PANE_LOWER) : m_panes[E_PANE_LOWER];
    if (QAction* single = toolbarAction(SActionRegistry::E_ACTION_SINGLE_VIEW))
        single->setChecked(mode == E_VIEW_SINGLE);
    if (QAction* split = toolbarAction(SActionRegistry::E_ACTION_SPLIT_VIEW))
        split->setChecked(mode == E_VIEW_SPLIT);

    if (mode == E_VIEW_SINGLE) {
        if (resources)
            resources->show();
        m_viewMode = E_VIEW_SINGLE;
        upper->showTitleBar(false);
        if (lower)
            lower->dock()->hide();
        // Coming from another source, the library opens at row 0 rather than at its remembered
        // row.
        if (upper->view()->contentType() != STableView::E_CONTENT_LIBRARY)
            m_libraryRow = 0;
        populateLibrary(upper->model(), upper->view(), true);
        // The sidebar shows what the pane shows: the Library entry alone is chosen.
        if (m_resourceView)
            m_resourceView->onLoopListMousePressed(m_resourceView->libraryEntry());
    } else {
        m_viewMode = E_VIEW_SPLIT;
        upper->showTitleBar(true);
        lower->showTitleBar(true);
        // Hidden while both panes are set up; showSource still makes it current when its library
        // is forced.
        upper->dock()->hide();
        setComboToSource(E_PANE_UPPER);
        if (!upper->view()->sourceObject())
            populateLibrary(upper->model(), upper->view(), upper->view()->contentType() != STableView::E_CONTENT_LIBRARY);
        {
            // Blocked so choosing the Library item does not trigger a second populate.
            const QSignalBlocker blocker(lower->comboBox());
            lower->comboBox()->setCurrentIndex(0);
        }
        populateLibrary(lower->model(), lower->view(), false);
        lower->dock()->show();
        // Once the lower pane already shows the library, populateLibrary above runs no query, so
        // this re-reads the rows that changed while it was hidden.
        if (!lower->viewFilter().isEmpty())
            lower->model()->select();
        upper->dock()->show();
        // Set here because the lower view was hidden when it was populated, and the upper pane may
        // not have been populated at all.
        setCurrentPane(E_PANE_UPPER);
        const QList<int> rows = upper->view()->selectedRowsSorted();
        m_currentRow = rows.isEmpty() ? -1 : rows.first();
    }
    onEditMenuAboutToShow();
}

void SContentView::onDockLocationchanged(Qt::DockWidgetArea dockArea)
{
    Q_UNUSED(dockArea)
    SLOG_SCOPE();
}

// ---- Menu state -------------------------------------------------------------------------

void SContentView::onEditMenuAboutToShow()
{
    const STableView* view = currentView();
    const SSqlTableModel* model = currentModel();
    const QList<int> rows = view ? view->selectedRowsSorted() : QList<int>();
    const SLoopClipboard* clipboard = SLoopClipboard::instance();
    stEditMenuInput input;
    input.shown = currentContentType();
    input.singleView = m_viewMode == E_VIEW_SINGLE;
    input.selectedRows = int(rows.size());
    input.hasCurrentRow = m_currentRow != -1;
    input.clipboardEmpty = clipboard->isClipboardEmpty();
    input.clipboardSource = clipboard->contentType();
    if (rows.size() == 1 && model)
        input.selectedLength =
            model->data(model->index(rows.first(), model->fieldIndex(LoopColumn::Length))).toString();
    const stEditMenuState state = editMenuState(input);

    const auto visible = [this](int id, bool shown) {
        if (QAction* action = toolbarAction(id))
            action->setVisible(shown);
    };
    const auto enabled = [this](int id, bool usable) {
        if (QAction* action = toolbarAction(id))
            action->setEnabled(usable);
    };
    visible(SActionRegistry::E_ACTION_NEW_LOOPLIST, state.newLoopListVisible);
    visible(SActionRegistry::E_ACTION_DUPLICATE_LOOPLIST, state.duplicateLoopListVisible);
    enabled(SActionRegistry::E_ACTION_DELETE, state.deleteEnabled);
    enabled(SActionRegistry::E_ACTION_COPY, state.copyEnabled);
    enabled(SActionRegistry::E_ACTION_CUT, state.cutEnabled);
    visible(SActionRegistry::E_ACTION_ADD_TO_LIBRARY, state.addToLibraryVisible);
    visible(SActionRegistry::E_ACTION_EXPORT_LOOP, state.exportVisible);
    enabled(SActionRegistry::E_ACTION_EXPORT_LOOP, state.exportEnabled);
    enabled(SActionRegistry::E_ACTION_PASTE, state.pasteEnabled);
    visible(SActionRegistry::E_ACTION_SYNCHRONIZE, state.synchronizeVisible);
    visible(SActionRegistry::E_ACTION_DEVICE_DETAILS, state.deviceDetailsVisible);
    enabled(SActionRegistry::E_ACTION_CONVERT_FILE, state.convertEnabled);
    for (QAction* shape : {m_levelAction.data(), m_fitAction.data()})
        if (shape)
            shape->setEnabled(state.shapeEnabled);
    // Needs both the shape rule and at least one selected row that holds a loop.
    enabled(SActionRegistry::E_ACTION_EDIT_LOOPS, state.shapeEnabled && hasEditableSelection(view));
}

// ---- Context menu -------------------------------------------------------------------------

void SContentView::onContextMenu(QPoint relativePos, QPoint globalPos)
{
    auto* view = qobject_cast<STableView*>(sender());
    const int index = paneOf(view);
    if (index < 0) {
        SLOG_WARN("Found null pointer");
        return;
    }
    onEditMenuAboutToShow();
    SSqlTableModel* model = m_panes[index]->model();
    // The row under the pointer becomes the current row; below the last row it is -1, which hides
    // the slot actions.
    m_currentRow = view->rowAt(relativePos.y());
    QSqlRecord row;
    bool revealable = false;
    if (m_currentRow >= 0 && m_currentRow < model->rowCount()) {
        row = model->record(m_currentRow);
        // A device row never offers the folder. Other rows do when they are in the library or
        // valid.
        revealable = !SSqlTableModel::isDeviceRow(row) &&
                     (SLoopRecord::isTrueText(row.value(LoopColumn::InLibrary)) || SSqlTableModel::isValidRow(row));
    }
    m_showInExplorer->setVisible(revealable);
    const bool incomplete = !row.isEmpty() && SDeviceSlotRepository::isIncompleteRow(row);
    // The library loop is looked up by the slot's patch guid.
    const QSqlRecord library =
        incomplete ? SLoopRepository::libraryRowByPatch(row.value(LoopColumn::GuidPatch).toString()) : QSqlRecord();
    m_clearIncomplete->setVisible(incomplete);
    m_writeAgain->setVisible(incomplete);
    // Written again only when the program knows the loop and still has its file.
    m_writeAgain->setEnabled(!library.isEmpty() && SSqlTableModel::hasFile(library));
    m_editLoops->setVisible(!editableSelection(view).isEmpty());
    QAction* chosen = m_contextMenu->exec(globalPos);
    // Each action is checked again against what the menu was built for before anything runs.
    if (chosen == m_showInExplorer && revealable)
        showInExplorer(row);
    else if (chosen == m_clearIncomplete && incomplete)
        m_commands->clearIncomplete(view, row);
    else if (chosen == m_writeAgain && incomplete && !library.isEmpty())
        m_commands->writeAgain(view, row, library);
    else if (chosen == m_editLoops)
        editSelectedLoops(view);
}

// Only library and LoopList tables qualify. A row counts when it is in the library or has a file
// path.
QList<QSqlRecord> SContentView::editableSelection(const STableView* view) const
{
    QList<QSqlRecord> loops;
    if (!view
        || (view->contentType() != STableView::E_CONTENT_LIBRARY && view->contentType() != STableView::E_CONTENT_LOOPLIST))
        return loops;
    for (const QSqlRecord& record : m_commands->selectedRecords(view)) {
        // A LoopList slot without a loop has nothing to describe.
        if (SLoopRecord::isTrueText(record.value(QStringLiteral("inlibrary")))
            || !record.value(QStringLiteral("filepath")).toString().isEmpty())
            loops << record;
    }
    return loops;
}

bool SContentView::hasEditableSelection(const STableView* view) const
{
    // The first editable row decides; a large selection is not read whole on every selection change.
    if (!view
        || (view->contentType() != STableView::E_CONTENT_LIBRARY && view->contentType() != STableView::E_CONTENT_LOOPLIST))
        return false;
    const int pane = paneOf(view);
    if (pane < 0)
        return false;
    const SSqlTableModel* model = m_panes[pane]->model();
    for (int row : view->selectedRowsSorted()) {
        const QSqlRecord record = model->record(row);
        if (SLoopRecord::isTrueText(record.value(LoopColumn::InLibrary))
            || !record.value(LoopColumn::FilePath).toString().isEmpty())
            return true;
    }
    return false;
}

// False when nothing is editable, the dialog is cancelled or no values were given; otherwise the
// result of pushing one batch-edit step for all the loops' ids.
bool SContentView::editSelectedLoops(STableView* view)
{
    const QList<QSqlRecord> loops = editableSelection(view);
    if (loops.isEmpty())
        return false;
    SBatchEditDialog dialog(loops, view->contentType() == STableView::E_CONTENT_LIBRARY, window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QSqlRecord values = dialog.values();
    if (values.isEmpty())
        return false;
    QList<int> ids;
    ids.reserve(loops.size());
    for (const QSqlRecord& record : loops)
        ids << record.value(QStringLiteral("id")).toInt();
    return pushCommand(new SBatchEditStep(ids, values));
}

void SContentView::showInExplorer(const QSqlRecord& row)
{
    const QString path = row.value(LoopColumn::FilePath).toString();
    if (path.isEmpty())
        return;
    // Opens the folder holding the file, not the file itself.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    SLOG_DEBUG("Show in Explorer: %s", qUtf8Printable(folder.toString()));
    if (!m_seams.openUrl(folder))
        SLOG_WARN("Could not open %s in the file manager", qUtf8Printable(folder.toString()));
}

// ---- Mouse press and missing files -----------------------------------------------------------

void SContentView::onTableViewMousePressed(int button, const STableView* pView, int startRow)
{
    const int index = paneOf(pView);
    if (index < 0) {
        SLOG_WARN("Found null pointer");
        return;
    }
    SContentPane* pane = m_panes[index];
    // Any press on a table makes its pane current, even with a button other than the left.
    setCurrentPane(index);
    m_currentRow = startRow;

    if (startRow >= 0 && startRow < pane->model()->rowCount())
        promptMissingFile(index, startRow);

    if (button == Qt::LeftButton) {
        // Only one pane holds the selection that the commands act on.
        if (m_viewMode == E_VIEW_SPLIT) {
            // Re-reading the other pane resets its model, which clears its selection; its pending
            // ids are forgotten first so none come back.
            SContentPane* other = m_panes[1 - index];
            if (!other->viewFilter().isEmpty()) {
                other->forgetPending();
                other->model()->select();
            }
        }
        onSelectionChanged(pane->view(), true);
    }
    onEditMenuAboutToShow();
}

void SContentView::promptMissingFile(int index, int rowNumber)
{
    STableView* view = m_panes[index]->view();
    // For a row whose file was located, the views are re-read and a single selection's details are
    // read again. A deleted row only re-reads the views; any other answer does nothing.
    switch (SMissingFilePrompt::ask(m_panes[index]->model()->record(rowNumber), window(), m_seams.measureLength)) {
    case SMissingFilePrompt::E_LOCATED:
        refreshViews();
        if (view->selectedRowsSorted().size() == 1)
            onSelectionChanged(view, true);
        break;
    case SMissingFilePrompt::E_DELETED:
        refreshViews();
        break;
    default:
        break;
    }
}

// ---- Tool bar commands -------------------------------------------------------------------------

void SContentView::onToolBarActionTriggered(QObject* pObject)
{
    auto* action = qobject_cast<QAction*>(pObject);
    if (!action) {
        SLOG_WARN("Found null pointer");
        return;
    }
    SLOG_PLAIN("action name: %s", qUtf8Printable(action->text()));
    int id = 0;
    // The action's id is found by scanning the registry's range; an action outside it keeps id 0.
    for (int candidate = SActionRegistry::firstId; candidate <= SActionRegistry::lastId; ++candidate) {
        if (toolbarAction(candidate) == action) {
            id = candidate;
            break;
        }
    }
    // Loop commands go to m_commands first; only ids it does not take fall through to the view's
    // own commands.
    if (m_commands->run(id))
        return;
    switch (id) {
    case SActionRegistry::E_ACTION_SINGLE_VIEW:
        if (m_viewMode != E_VIEW_SINGLE)
            switchViewMode(E_VIEW_SINGLE);
        break;
    case SActionRegistry::E_ACTION_SPLIT_VIEW:
        if (m_viewMode != E_VIEW_SPLIT)
            switchViewMode(E_VIEW_SPLIT);
        break;
    case SActionRegistry::E_ACTION_RESTORE_LAYOUT:
        // Switches even when the view is already single, which re-shows the library with force.
        switchViewMode(E_VIEW_SINGLE);
        break;
    case SActionRegistry::E_ACTION_OPTIONS:
        onSelectionChanged(true);
        break;
    case SActionRegistry::E_ACTION_EDIT_LOOPS:
        if (STableView* view = currentView())
            editSelectedLoops(view);
        break;
    default:
        break;
    }
}

void SContentView::showLoop(STableView* view, int id)
{
    const int index = paneOf(view);
    if (index < 0)
        return;
    SContentPane* pane = m_panes[index];
    // Clearing the selection and the pending ids first keeps refreshViews from carrying the old
    // selection over.
    pane->selectIds({});
    refreshViews();
    pane->selectIds(QSet<int> {id});
    // -1 when the loop is not fetched yet; it then stays pending and is selected when scrolling
    // fetches it.
    m_currentRow = pane->rowOfId(id);
    if (m_currentRow >= 0)
        view->scrollTo(pane->model()->index(m_currentRow, 0));
    onSelectionChanged(view, true);
}
