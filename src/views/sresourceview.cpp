// Longer than the views' other files: the LoopList entries (adding, duplicating,
// renaming, deleting and their undoable edits) and the pedal's node share the
// one list of entries kept here; the pedal's work is SDeviceSection's and src/sync's.

#include "views/sresourceview.h"

#include "core/sglobals.h"
#include "core/spedalmodels.h"
#include "core/slog.h"
#include "device/sdevicemanagerthread.h"
#include "library/sdatabasemanager.h"
#include "library/slooplistrepository.h"
#include "library/slooprecord.h"
#include "sync/slooplistuploader.h"
#include "sync/sloopmapper.h"
#include "sync/ssyncoperations.h"
#include "views/sactionregistry.h"
#include "views/scontentview.h"
#include "views/sdevicememorynode.h"
#include "views/sdevicenode.h"
#include "views/sdevicesection.h"
#include "views/sdockwindowtitlebar.h"
#include "views/slooplist.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace {
// How long the loop counts of a pedal just read stay in the status bar.
constexpr int kCountsNoticeMs = 15000;

// The function-local static holds the one view. The QPointer turns null when the view is
// destroyed, which lets instance() build a fresh one.
QPointer<SResourceView>& singleton()
{
    static QPointer<SResourceView> view;
    return view;
}

} // namespace

SResourceView::SResourceView(const QString& title, QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags)
{
    setFocusPolicy(Qt::StrongFocus);
}

SResourceView::~SResourceView()
{
    // The worker keeps a raw pointer to m_operations, which is freed with this view. It is cleared
    // only while it still points at this view's operations.
    if (m_worker && m_worker->operations() == m_operations.get())
        m_worker->setOperations(nullptr);
}

SResourceView* SResourceView::instance(const QString& title, QWidget* parent, Qt::WindowFlags flags)
{
    // title, parent and flags matter only when a view is created. Later calls return the existing
    // view unchanged.
    if (!singleton())
        singleton() = new SResourceView(title, parent, flags);
    return singleton();
}

SResourceView* SResourceView::existing()
{
    // Unlike instance(), this never creates a view. It returns null if none exists.
    return singleton().data();
}

int SResourceView::slotsForModel(const QString& modelName)
{
    return SPedalModels::slotsForModel(modelName);
}

void SResourceView::setActionRegistry(SActionRegistry* actions)
{
    m_actions = actions;
}

QAction* SResourceView::toolbarAction(int id) const
{
    // Yields null until a registry is set with setActionRegistry. Every caller checks for null.
    return m_actions ? m_actions->action(id) : nullptr;
}

QWidget* SResourceView::dialogParent() const
{
    // The main window, also while the dock floats.
    return parentWidget() ? parentWidget()->window() : const_cast<SResourceView*>(this);
}

void SResourceView::setupDatabase()
{
    SDatabaseManager* db = SDatabaseManager::instance();
    // A missing manager is logged with empty error text. Table creation is skipped.
    if (!db || !db->createMissingTables())
        SLOG_WARN("Sql Error: %s", qUtf8Printable(db ? db->lastError().text() : QString()));
}

void SResourceView::initializeUIComponents()
{
    // setActionRegistry must come first: both the toolbar connection below and the send actions
    // put into LoopList menus read the registry.
    SLOG_ENTER();
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("SResourceViewScrollAreaMain"));
    m_scrollArea->verticalScrollBar()->setObjectName(QStringLiteral("SResourceViewScrollBarVertical"));
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The entries follow the dock's width; a sideways scroll bar would only take room.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    auto* main = new QWidget(m_scrollArea);
    main->setObjectName(QStringLiteral("SResourceViewWidgetMain"));
    auto* layout = new QVBoxLayout(main);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->setSpacing(0);
    m_scrollArea->setWidget(main);
    setWidget(m_scrollArea);
    setTitleBarWidget(new SDockWindowTitlebar(tr("Resource"), this));

    // The library entry heads the column. Selections fall back to it whenever no LoopList is
    // chosen.
    m_library = new SLoopList(main, Qt::WindowFlags(), true);
    layout->addWidget(m_library);
    layout->addSpacing(10);
    auto* devicesLabel = new QLabel(main);
    devicesLabel->setObjectName(QStringLiteral("SResourceViewLabelDevices"));
    devicesLabel->setStyleSheet(QStringLiteral("QLabel{border: none}"));
    layout->addWidget(devicesLabel);
    auto* devicesLayout = new QVBoxLayout;
    devicesLayout->setContentsMargins(5, 0, 0, 0);
    devicesLayout->setSpacing(5);
    layout->addLayout(devicesLayout);
    // The section gets a callback rather than a widget, so its dialogs use the main window even
    // while the dock floats.
    m_device = new SDeviceSection(devicesLayout, [this] { return dialogParent(); }, this);
    connect(m_device, &SDeviceSection::nodeAdded, this, &SResourceView::onDeviceNodeAdded);
    connect(m_device, &SDeviceSection::nodeRemoved, this, &SResourceView::onDeviceNodeRemoved);
    connect(m_device, &SDeviceSection::copyEnded, this, &SResourceView::refreshContent);
    connect(m_device, &SDeviceSection::refreshRequested, this, &SResourceView::refreshDevice);
    layout->addSpacing(15);
    auto* loopListsRow = new QHBoxLayout;
    auto* loopListsLabel = new QLabel(main);
    loopListsLabel->setObjectName(QStringLiteral("SResourceViewLabelLoopLists"));
    loopListsLabel->setStyleSheet(QStringLiteral("QLabel{border: none}"));
    m_addButton = new QPushButton(main);
    m_addButton->setObjectName(QStringLiteral("SResourceViewPushButtonLooplistAdd"));
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setToolTip(tr("Add New Looplist"));
    m_addButton->setAccessibleName(tr("Add New LoopList"));
    loopListsRow->addWidget(loopListsLabel, 1);
    loopListsRow->addWidget(m_addButton, 2);
    layout->addLayout(loopListsRow);
    layout->addSpacing(5);
    m_loopListsLayout = new QVBoxLayout;
    m_loopListsLayout->setContentsMargins(5, 0, 0, 0);
    m_loopListsLayout->setSpacing(2);
    layout->addLayout(m_loopListsLayout);
    layout->addStretch();

    // With m_loopListsLater set, the stored LoopLists are loaded on first use by showLoopLists.
    // Every add, create and duplicate path calls it first.
    if (!m_loopListsLater)
        showLoopLists();

    connect(this, &SResourceView::deviceSelectionChanged, this, &SResourceView::onDeviceSelectionChanged,
            Qt::UniqueConnection);
    connect(this, &SResourceView::loopListMousePressed, m_library, &SLoopList::onMousePressed, Qt::UniqueConnection);
    connect(m_library, &SLoopList::librarySelected, this, &SResourceView::librarySelected, Qt::UniqueConnection);
    connect(m_library, &SLoopList::mousePressed, this, &SResourceView::onLoopListMousePressed, Qt::UniqueConnection);
    connect(m_addButton, &QPushButton::clicked, this, &SResourceView::onClickedAddLoopList, Qt::UniqueConnection);
    if (SActionRegistry* actions = m_actions.data())
        connect(actions, &SActionRegistry::actionTriggered, this, &SResourceView::onToolBarActionTriggered,
                Qt::UniqueConnection);

    // The device worker carries out the device operations; src/sync does the work
    // and tells this view, the progress dialog and the worker through these.
    m_worker = SDeviceManagerThread::instance();
    // Each worker hook captures the worker pointer as it is now and checks it before every call.
    SSyncOperations::stHooks hooks;
    hooks.present = [this] { return m_device && m_device->isPresent(); };
    hooks.progress = [worker = m_worker](int percent) {
        if (worker)
            worker->onProgress(percent, QString());
    };
    // The global flag reads true while the work may go on, so cancelled is its negation.
    hooks.cancelled = [] { return !SGlobals::continueOperation().load(); };
    hooks.beginBatch = [worker = m_worker](int count) {
        if (worker)
            worker->beginBatch(count);
    };
    hooks.nextInBatch = [worker = m_worker](const QString& name) {
        if (worker)
            worker->nextInBatch(name);
    };
    hooks.memory = [this](const stDeviceData& status) {
        Q_EMIT memoryInfo(status.freeInternal, status.usedInternal, status.freeExternal, status.usedExternal);
    };
    hooks.mirrorFailed = [this](const QString& error) {
        if (m_device)
            m_device->noteMirrorError(error);
    };
    // Sync code hands in a LoopList and records to fill. created stays null on failure, and the
    // hook returns false.
    hooks.createLoopList = [this](stLoopListCreateRequest& request) {
        request.created = createLoopListWithRecords(request.loopList, request.records);
        return request.created != nullptr;
    };
    // The view owns the operations. The worker only borrows them, and the destructor unhooks them.
    m_operations = std::make_unique<SSyncOperations>(std::move(hooks));
    m_worker->setOperations(m_operations.get());
    // Send actions start hidden. updateSendActions shows them once a LoopList is selected with a
    // pedal present.
    hideSendActions();
    main->show();
    SLOG_EXIT();
}

void SResourceView::showLoopLists()
{
    // The flag makes loading happen once. If the UI is not built yet, the flag stays unset, so a
    // later call can still load.
    if (m_loopListsShown || !m_loopListsLayout)
        return;
    m_loopListsShown = true;
    loadLoopLists();
}

void SResourceView::loadLoopLists()
{
    QList<SLoopListRepository::Entry> entries;
    if (!SLoopListRepository::all(entries))
        return;
    int lastColor = -1;
    QList<SLoopList*> loaded;
    for (const SLoopListRepository::Entry& entry : std::as_const(entries)) {
        SLoopList* list = newLoopList(false);
        loaded << list;
        list->setId(entry.id);
        // lastColor ends as the last stored entry's colour. It seeds the colour counter below when
        // none was stored.
        lastColor = entry.color;
        list->setColorIndex(lastColor);
        list->setName(entry.name);
        m_loopListsLayout->addWidget(list);
        // In a window already shown the keyboard stays where it is.
        if (!m_loopListsLater)
            list->setFocus();
        list->setFocusPolicy(Qt::StrongFocus);
        Q_EMIT loopListCreated(list);
        connectLoopList(list);
    }
    // Once for all: none is selected (per LoopList, every earlier one would be
    // restyled again each time). In a window already shown only the new entries
    // are told: the library keeps its highlight.
    if (m_loopListsLater) {
        // Each entry is told individually with null, so only the new entries drop a highlight. A
        // broadcast would also clear the library's.
        for (SLoopList* list : std::as_const(loaded))
            list->onMousePressed(nullptr);
    } else {
        Q_EMIT loopListMousePressed(nullptr);
    }
    m_currentLoopList.clear();
    // Go on with the colours where the last run stopped.
    const int stored = SLoopList::storedNextColorIndex();
    if (stored >= 0)
        SLoopList::setNextColorIndex(stored);
    else if (lastColor >= 0)
        SLoopList::setNextColorIndex(lastColor + 1);
}

SLoopList* SResourceView::newLoopList(bool renaming)
{
    auto* list = new SLoopList(m_scrollArea->widget(), Qt::WindowFlags(), false, renaming);
    // A LoopList's menu offers the tool bar's send actions after its own.
    QList<QAction*> send;
    for (int id : {int(SActionRegistry::E_ACTION_SEND_TO_INTERNAL), int(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL)}) {
        if (QAction* action = toolbarAction(id))
            send << action;
    }
    // The level and fit actions are made once and shared by every LoopList's menu. They act on
    // whichever LoopList is current when triggered.
    if (!m_levelLoopListAction) {
        m_levelLoopListAction = new QAction(tr("Level to Loudness…"), this);
        m_levelLoopListAction->setObjectName(QStringLiteral("SResourceViewActionLevelLoopList"));
        m_fitLoopListAction = new QAction(tr("Fit to Tempo…"), this);
        m_fitLoopListAction->setObjectName(QStringLiteral("SResourceViewActionFitLoopList"));
        const auto request = [this](bool level) {
            if (SLoopList* current = m_currentLoopList.data())
                Q_EMIT loopListShapeRequested(current->id(), level);
        };
        connect(m_levelLoopListAction, &QAction::triggered, this, [request] { request(true); });
        connect(m_fitLoopListAction, &QAction::triggered, this, [request] { request(false); });
    }
    send << m_levelLoopListAction << m_fitLoopListAction;
    list->addMenuActions(send);
    return list;
}

void SResourceView::connectLoopList(SLoopList* pLoopList)
{
    // UniqueConnection keeps a widget re-adopted after being shown again from getting duplicate
    // connections.
    connect(this, &SResourceView::loopListMousePressed, pLoopList, &SLoopList::onMousePressed, Qt::UniqueConnection);
    connect(pLoopList, &SLoopList::mousePressed, this, &SResourceView::onLoopListMousePressed, Qt::UniqueConnection);
    connect(pLoopList, &SLoopList::deleteClicked, this, &SResourceView::onClickedRemoveLoopList,
            Qt::UniqueConnection);
    connect(pLoopList, &SLoopList::renamed, this, &SResourceView::onRenamedLoopList, Qt::UniqueConnection);
    connect(pLoopList, &SLoopList::colorChanged, this, &SResourceView::onChangedLoopListColor, Qt::UniqueConnection);
    connect(pLoopList, &SLoopList::copied, this, &SResourceView::looplistCopied, Qt::UniqueConnection);
}

// The colour counter only advances after the repository accepted the row. A failed add therefore
// leaves the colour free for the next try.
void SResourceView::adoptLoopList(SLoopList* pLoopList, int id, bool created)
{
    // A new LoopList took the next colour; one shown again kept its own.
    if (created)
        SLoopList::takeNextColorIndex();
    pLoopList->setId(id);
    connectLoopList(pLoopList);
}

// A widget passed in by the caller (created false) is only hidden and stays with its owner. A
// widget made here is deleted later.
void SResourceView::discardLoopList(SLoopList* pLoopList, bool created)
{
    m_loopListsLayout->removeWidget(pLoopList);
    pLoopList->hide();
    if (created)
        pLoopList->deleteLater();
}

// Pending events run between selecting the entry and announcing it as created and selected, so the
// new widget is processed before listeners react.
void SResourceView::announceLoopList(SLoopList* pLoopList)
{
    Q_EMIT loopListMousePressed(pLoopList);
    m_currentLoopList = pLoopList;
    QCoreApplication::processEvents();
    Q_EMIT loopListCreated(pLoopList);
    Q_EMIT loopListSelected(pLoopList);
    updateSendActions(true);
}

QString SResourceView::duplicateName(const QString& name) const
{
    // "Drums" gives "Drums 2", "Drums 2" gives "Drums 3": the first number no LoopList has.
    static const QRegularExpression numbered(QStringLiteral("^(.*\\S) (\\d{1,4})$"));
    QString base = name;
    int number = 2;
    if (const QRegularExpressionMatch match = numbered.match(name); match.hasMatch()) {
        base = match.captured(1);
        number = match.captured(2).toInt() + 1;
    }
    QSet<QString> taken;
    for (const SLoopList* list : loopLists())
        taken.insert(list->name());
    for (;; ++number) {
        const QString suffix = QStringLiteral(" %1").arg(number);
        // The base is cut so base plus suffix fits maxNameLength, and trimmed drops a space the
        // cut leaves at the end. The loop always ends, because only finitely many names are taken.
        const QString candidate = base.left(SLoopList::maxNameLength - int(suffix.size())).trimmed() + suffix;
        if (!taken.contains(candidate))
            return candidate;
    }
}

QList<SLoopList*> SResourceView::loopLists() const
{
    QList<SLoopList*> lists;
    if (!m_loopListsLayout)
        return lists;
    for (int i = 0; i < m_loopListsLayout->count(); ++i) {
        // The layout can hold items that are not LoopLists, which are skipped. The result follows
        // layout order, top to bottom.
        if (auto* list = qobject_cast<SLoopList*>(m_loopListsLayout->itemAt(i)->widget()))
            lists.append(list);
    }
    return lists;
}

SLoopList* SResourceView::loopListById(int id) const
{
    for (SLoopList* list : loopLists()) {
        if (list->id() == id)
            return list;
    }
    return nullptr;
}

void SResourceView::reportFailure(const QString& text, const QString& title)
{
    SLOG_WARN("%s", qUtf8Printable(text));
    // An empty title falls back to "LoopList". exec blocks until the box is dismissed.
    QMessageBox box(QMessageBox::Warning, title.isEmpty() ? tr("LoopList") : title, text, QMessageBox::Ok,
                    dialogParent());
    box.exec();
}

void SResourceView::refreshContent()
{
    SContentView::instance()->refreshViews();
}

bool SResourceView::contentShowsLoopList() const
{
    return SContentView::instance()->currentContentType() == STableView::E_CONTENT_LOOPLIST;
}

void SResourceView::hideSendActions()
{
    for (int id : {int(SActionRegistry::E_ACTION_SEND_TO_INTERNAL), int(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL)}) {
        if (QAction* action = toolbarAction(id))
            action->setVisible(false);
    }
}

void SResourceView::updateSendActions(bool loopListShown)
{
    SDeviceNode* node = deviceNode();
    // Both send actions need a shown LoopList, a node, a present pedal and a visible dock. Send to
    // external also needs external memory, so it is never visible without send to internal.
    const bool toInternal = loopListShown && node && isDevicePresent() && isVisible();
    const bool toExternal = toInternal && node->hasExternalMemory();
    if (QAction* action = toolbarAction(SActionRegistry::E_ACTION_SEND_TO_INTERNAL))
        action->setVisible(toInternal);
    if (QAction* action = toolbarAction(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL))
        action->setVisible(toExternal);
}

// ---- Selection --------------------------------------------------------------

void SResourceView::onLoopListMousePressed(SLoopList* pWidget)
{
    // Both null and the library entry count as choosing the library.
    if (!pWidget || pWidget == m_library) {
        m_currentLoopList.clear();
        Q_EMIT librarySelected();
        hideSendActions();
    } else {
        m_currentLoopList = pWidget;
        Q_EMIT loopListSelected(pWidget);
        updateSendActions(true);
    }
    // The broadcast lets every LoopList and the library restyle. Null is replaced by the library,
    // so the library shows as highlighted.
    Q_EMIT loopListMousePressed(pWidget ? pWidget : m_library);
    // Null clears the pedal's selection. onDeviceSelectionChanged ignores null, so this does not
    // undo the selection just made.
    Q_EMIT deviceSelectionChanged(nullptr);
}

void SResourceView::onDeviceSelectionChanged(SDeviceNode* pDeviceNode)
{
    // Null is the broadcast sent by LoopList presses. It is ignored so the LoopList just chosen
    // stays current.
    if (!pDeviceNode)
        return;
    hideSendActions();
    Q_EMIT loopListMousePressed(nullptr);
    m_currentLoopList.clear();
}

// ---- LoopList edits ------------------------------------------------------------

void SResourceView::submitEdit(const stLoopListEdit& edit)
{
    // A handler set from outside takes the edit instead and runs it when it chooses. Without one
    // the edit runs at once.
    if (m_editHandler)
        m_editHandler(edit);
    else
        performEdit(edit);
}

void SResourceView::performEdit(const stLoopListEdit& edit)
{
    switch (edit.kind) {
    case stLoopListEdit::E_ADD: {
        // The counter is read before createEmptyLoopList advances it through adoptLoopList. If the
        // slots fail, it is put back so the colour is used again.
        const int nextColor = SLoopList::nextColorIndex();
        SLoopList* list = createEmptyLoopList(edit.loopList, -1, edit.name, edit.id);
        if (!list)
            return;
        if (!createLoopListWithRecords(list, edit.records)) {
            // Take the half-made LoopList away again; its colour stays free.
            onClickedRemoveLoopList(list);
            // A widget from the edit belongs to its caller and is only hidden. A widget made here
            // is deleted.
            if (!edit.loopList)
                list->deleteLater();
            SLoopList::setNextColorIndex(nextColor);
            reportFailure(tr("The LoopList '%1' could not be created.").arg(edit.name));
            return;
        }
        // The new LoopList is selected and opened for renaming, replacing the default name.
        postCreateLooplist(list);
        break;
    }
    case stLoopListEdit::E_DELETE:
        onClickedRemoveLoopList(edit.loopList);
        break;
    case stLoopListEdit::E_DUPLICATE:
        onClickedDuplicateLoopList(edit.loopList, nullptr);
        break;
    case stLoopListEdit::E_RENAME:
        renameLoopList(edit.loopList, edit.name);
        break;
    default:
        break;
    }
}

void SResourceView::onClickedAddLoopList()
{
    // A new LoopList comes after the stored ones, in the colour that follows theirs.
    showLoopLists();
    stLoopListEdit edit;
    edit.kind = stLoopListEdit::E_ADD;
    edit.id = -1;
    edit.name = QStringLiteral("NewLoopList");
    submitEdit(edit);
}

SLoopList* SResourceView::createEmptyLoopList(SLoopList* pLoopList, int iWidgetIndex, QString strName,
                                              int iPrimaryKey)
{
    // A new LoopList comes after the stored ones, in the colour that follows theirs.
    showLoopLists();
    SLOG_SCOPE();
    const bool created = !pLoopList;
    SLoopList* list = created ? newLoopList() : pLoopList;
    if (!created)
        list->show();
    // An index out of range appends. With three entries, index 5 becomes -1 and the widget goes
    // last.
    const int index = iWidgetIndex >= 0 && iWidgetIndex < m_loopListsLayout->count() ? iWidgetIndex : -1;
    m_loopListsLayout->insertWidget(index, list);
    list->setFocus();
    list->setFocusPolicy(Qt::StrongFocus);
    list->setName(strName);

    // A LoopList shown again keeps its own colour.
    const int color = created ? SLoopList::nextColorIndex() : list->colorIndex();
    // iPrimaryKey goes to the repository, which writes the id it used back into id. That id
    // becomes the widget's.
    int id = iPrimaryKey;
    if (!SLoopListRepository::add(color, strName, id)) {
        discardLoopList(list, created);
        reportFailure(tr("The LoopList '%1' could not be created.").arg(strName));
        return nullptr;
    }
    adoptLoopList(list, id, created);
    Q_EMIT loopListCreated(list);
    m_currentLoopList = list;
    // Pending events run before the caller goes on to fill the new LoopList.
    QCoreApplication::processEvents();
    return list;
}

void SResourceView::postCreateLooplist(SLoopList* pLoopList)
{
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return;
    }
    Q_EMIT deviceSelectionChanged(nullptr);
    Q_EMIT loopListMousePressed(pLoopList);
    m_currentLoopList = pLoopList;
    Q_EMIT loopListSelected(pLoopList);
    updateSendActions(true);
    // Renaming starts right away, so the default name can be replaced straight after creation.
    pLoopList->onClickedRename();
    refreshContent();
}

SLoopList* SResourceView::createLoopListWithRecords(SLoopList* pLoopList, QList<QSqlRecord> lstRecords)
{
    // A new LoopList comes after the stored ones, in the colour that follows theirs.
    showLoopLists();
    SLOG_SCOPE();
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return nullptr;
    }
    // The slots are written under the LoopList's id, which must already be set by
    // createEmptyLoopList.
    if (!SLoopListRepository::createSlotsWith(pLoopList->id(), lstRecords))
        return nullptr;
    return pLoopList;
}

SLoopList* SResourceView::onClickedDuplicateLoopList(SLoopList* pLoopListToDuplicate,
                                                     SLoopList* pLoopListToCreateIfAlreadyCreated)
{
    // A new LoopList comes after the stored ones, in the colour that follows theirs.
    showLoopLists();
    SLOG_SCOPE();
    SLoopList* source = pLoopListToDuplicate;
    if (!source) {
        SLOG_WARN("Found null pointer");
        return nullptr;
    }
    // A non-null second argument means the widget is reused. It keeps its name and colour and is
    // only shown again.
    const bool created = !pLoopListToCreateIfAlreadyCreated;
    SLoopList* list = created ? newLoopList() : pLoopListToCreateIfAlreadyCreated;
    if (!created)
        list->show();
    // A copy is told apart from its original by its name; taken again, it keeps the one it had.
    list->setName(created ? duplicateName(source->name()) : list->name());
    // A copy is always appended at the end, unlike createEmptyLoopList, which takes an index.
    m_loopListsLayout->addWidget(list);
    list->setFocus();
    list->setFocusPolicy(Qt::StrongFocus);

    const auto fail = [&]() -> SLoopList* {
        discardLoopList(list, created);
        reportFailure(tr("The LoopList '%1' could not be duplicated.").arg(source->name()));
        return nullptr;
    };

    // A new copy reads the next colour, and adoptLoopList takes it only after the repository has
    // duplicated the row.
    const int color = created ? SLoopList::nextColorIndex() : list->colorIndex();
    int id = -1;
    if (!SLoopListRepository::duplicate(source->id(), color, list->name(), id))
        return fail();

    adoptLoopList(list, id, created);
    announceLoopList(list);
    return list;
}

int SResourceView::onClickedRemoveLoopList(SLoopList* pSender)
{
    SLOG_SCOPE();
    if (!pSender) {
        SLOG_WARN("Found null pointer");
        return -1;
    }
    // The position is taken before removal, for putting the widget back and for choosing a
    // neighbour. It is -1 if the widget is not in the layout.
    const int position = m_loopListsLayout->indexOf(pSender);
    m_loopListsLayout->removeWidget(pSender);
    pSender->hide();

    // The LoopList and its slots go together or not at all.
    if (!SLoopListRepository::remove(pSender->id())) {
        // Put the widget back where it was.
        if (position >= 0) {
            m_loopListsLayout->insertWidget(position, pSender);
            pSender->show();
        }
        reportFailure(tr("The LoopList '%1' could not be deleted.").arg(pSender->name()));
        return -1;
    }
    m_lastRemovedPosition = position;
    Q_EMIT loopListDeleted(pSender);

    // After a delete, selection moves to the entry now at the same position, else the one before,
    // else the last, else the library. Remove B from A,B,C: C at index 1 is chosen. Remove C at 2:
    // index 2 is out of range, so B at 1 is chosen.
    const QList<SLoopList*> lists = loopLists();
    SLoopList* neighbour = nullptr;
    if (position >= 0 && position < lists.size())
        neighbour = lists.at(position);
    else if (!lists.isEmpty() && position - 1 >= 0 && position - 1 < lists.size())
        neighbour = lists.at(position - 1);
    else if (!lists.isEmpty())
        neighbour = lists.last();
    onLoopListMousePressed(neighbour ? neighbour : m_library);
    return position;
}

void SResourceView::onRenamedLoopList()
{
    auto* list = qobject_cast<SLoopList*>(sender());
    if (!list) {
        SLOG_WARN("Found null pointer");
        return;
    }
    // A renamed signal with the stored name unchanged makes no edit. The old name travels in the
    // edit so it can be restored.
    const QString oldName = SLoopListRepository::name(list->id());
    if (oldName == list->name())
        return;
    stLoopListEdit edit;
    edit.kind = stLoopListEdit::E_RENAME;
    edit.loopList = list;
    edit.id = list->id();
    edit.name = list->name();
    edit.oldName = oldName;
    submitEdit(edit);
}

bool SResourceView::renameLoopList(SLoopList* pLoopList, const QString& name)
{
    if (!pLoopList) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    if (!SLoopListRepository::rename(pLoopList->id(), name)) {
        // Show the name the library still has.
        const QString stored = SLoopListRepository::name(pLoopList->id());
        // If the stored name cannot be read (empty), the widget keeps showing the refused name.
        if (!stored.isEmpty())
            pLoopList->setName(stored);
        reportFailure(tr("The LoopList could not be renamed to '%1'.").arg(name));
        return false;
    }
    pLoopList->setName(name);
    emitLooplistRenamed(pLoopList);
    return true;
}

void SResourceView::emitLooplistRenamed(SLoopList* pLoopList)
{
    Q_EMIT loopListRenamed(pLoopList);
}

void SResourceView::onChangedLoopListColor(int index)
{
    auto* list = qobject_cast<SLoopList*>(sender());
    if (!list)
        return;
    // Keep showing the colour the library has.
    if (!SLoopListRepository::setColor(list->id(), index))
        list->setColorIndex(index - 1);
}

SLoopList* SResourceView::createNewLoopList(const QList<stLoop>& loops, const QString& name, bool preserve)
{
    // A new LoopList comes after the stored ones, in the colour that follows theirs.
    showLoopLists();
    SLOG_SCOPE();
    auto* list = newLoopList();
    m_loopListsLayout->addWidget(list);
    list->setFocus();
    list->setName(name);

    QList<QSqlRecord> filled;
    // With preserve, each loop keeps its own number. Otherwise loops are numbered 1, 2, 3 in list
    // order: loops numbered 5 and 9 become 1 and 2.
    int next = 1;
    for (const stLoop& loop : loops) {
        QSqlRecord record = SLoopMapper::toRecord(loop);
        SLoopRecord::setNumber(record, LoopColumn::SlotNumber, preserve ? int(loop.loopNumber) : next++);
        filled << record;
    }
    int id = -1;
    // The row and its slots are written in one call. The colour is read here and taken in
    // adoptLoopList only on success.
    if (!SLoopListRepository::create(SLoopList::nextColorIndex(), name, filled, id)) {
        discardLoopList(list, true);
        reportFailure(tr("The LoopList '%1' could not be created.").arg(name));
        return nullptr;
    }
    adoptLoopList(list, id, true);
    list->onReturnPressed();
    announceLoopList(list);
    refreshContent();
    return list;
}

// ---- Device ---------------------------------------------------------------------

void SResourceView::updateMemoryStatus(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt,
                                       int iMemoryUsedExt)
{
    Q_EMIT memoryInfo(iMemoryFreeInt, iMemoryUsedInt, iMemoryFreeExt, iMemoryUsedExt);
}

void SResourceView::onDeviceDetected(const stDeviceData& device)
{
    SLOG_SCOPE();
    // At most one pedal: a node left from an earlier detection goes first.
    if (m_device->node())
        removeDevice();
    if (m_refreshAction)
        m_refreshAction->setVisible(true);
    // The refresh state is copied and reset before show, so a failed show still leaves it cleared.
    const bool refreshed = m_refreshing;
    const int shownMemory = m_memoryShownBeforeRefresh;
    m_refreshing = false;
    m_memoryShownBeforeRefresh = E_SHOWN_NONE;
    if (!m_device->show(device))
        return;
    updateSendActions(contentShowsLoopList());
    SDeviceNode* node = m_device->node();
    // A refresh returns to the memory that was shown before it.
    if (node && shownMemory != E_SHOWN_NONE && (shownMemory == E_SHOWN_INTERNAL || node->hasExternalMemory())) {
        const bool internal = shownMemory == E_SHOWN_INTERNAL;
        node->memoryNode(internal)->setChecked(true);
        if (internal)
            node->onClickedMemoryInternal();
        else
            node->onClickedMemoryExternal();
    }
    fitWidthToEntries();
    Q_EMIT notice(refreshed ? tr("%1 read again: %2.").arg(device.name, m_device->loopsSummary())
                            : tr("%1 connected: %2.").arg(device.name, m_device->loopsSummary()),
                  kCountsNoticeMs);
    if (!m_device->lastMirrorError().isEmpty())
        reportFailure(m_device->lastMirrorError(), tr("Device"));
}

void SResourceView::fitWidthToEntries()
{
    // A dock laid out before the pedal was found is as wide as the Library
    // entries needed then; the pedal's memories side by side need more. It gets
    // the width it would have had with the pedal there from the start.
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    // Only a visible dock docked in a main window is widened. A floating dock sizes itself.
    if (!window || !isVisible() || isFloating() || !m_scrollArea || !m_scrollArea->widget())
        return;
    const QSize content = m_scrollArea->widget()->sizeHint();
    // Entries taller than the dock bring up the scroll bar, which takes its width
    // from theirs.
    const int scrollBar = content.height() > m_scrollArea->viewport()->height()
                              ? m_scrollArea->verticalScrollBar()->sizeHint().width()
                              : 0;
    // Worked example: content 300, scroll bar 12, frame 1 and a 320 dock whose scroll area is 310
    // give 300+12+2+10 = 324. Since 324 > 320, the dock is widened. It never shrinks.
    const int wanted = content.width() + scrollBar + 2 * m_scrollArea->frameWidth() + (width() - m_scrollArea->width());
    if (wanted > width())
        window->resizeDocks({this}, {wanted}, Qt::Horizontal);
}

void SResourceView::onDeviceNodeAdded(SDeviceNode* node)
{
    connect(node, &SDeviceNode::clickedDeviceEject, this, &SResourceView::clickedDeviceEject, Qt::UniqueConnection);
    connect(node, &SDeviceNode::clickedMemoryInternal, this, &SResourceView::clickedMemoryInternal,
            Qt::UniqueConnection);
    connect(node, &SDeviceNode::clickedMemoryExternal, this, &SResourceView::clickedMemoryExternal,
            Qt::UniqueConnection);
    // Memory clicks are forwarded as device selection changes. These reach the node and clear
    // LoopList selection through onDeviceSelectionChanged.
    connect(node, &SDeviceNode::clickedMemoryInternal, this, &SResourceView::deviceSelectionChanged,
            Qt::UniqueConnection);
    connect(node, &SDeviceNode::clickedMemoryExternal, this, &SResourceView::deviceSelectionChanged,
            Qt::UniqueConnection);
    connect(this, &SResourceView::deviceSelectionChanged, node, &SDeviceNode::onSelectionChanged,
            Qt::UniqueConnection);
    Q_EMIT deviceNodeAdded(node);
}

void SResourceView::onDeviceNodeRemoved(SDeviceNode* node)
{
    Q_EMIT deviceRemoved(node);
    // If the removed node was selected, selection falls back to the library.
    if (node->isSelected())
        onLoopListMousePressed(m_library);
}

void SResourceView::onDeviceRemoved()
{
    SLOG_SCOPE();
    // The name is read first, because the node is gone after removeDevice.
    const QString name = m_device->node() ? m_device->node()->deviceName() : QString();
    removeDevice();
    if (!name.isEmpty())
        Q_EMIT notice(m_refreshing ? tr("Reading the %1 again...").arg(name)
                                   : tr("The %1 was unplugged or is not answering.").arg(name));
}

void SResourceView::removeDevice()
{
    hideSendActions();
    if (m_refreshAction)
        m_refreshAction->setVisible(false);
    m_device->remove();
}

void SResourceView::refreshDevice()
{
    SDeviceNode* node = m_device->node();
    // This records which memory was shown: none with no node or no selection, otherwise internal
    // or external by the internal node's check. onDeviceDetected restores it and resets it.
    m_memoryShownBeforeRefresh = !node || !node->isSelected()           ? E_SHOWN_NONE
                                 : node->internalNode()->isChecked() ? E_SHOWN_INTERNAL
                                                                     : E_SHOWN_EXTERNAL;
    // Without a node, no refresh is flagged, so the next detection reports a connection rather
    // than a re-read.
    m_refreshing = node != nullptr;
    onDeviceRemoved();
    if (SDeviceManagerThread* worker = SDeviceManagerThread::instance())
        worker->forgetDevice();
}

void SResourceView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is built on the first right click and reused. It shares the toolbar's actions.
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("SResourceViewMenuContext"));
        m_refreshAction = m_contextMenu->addAction(QIcon(QStringLiteral(":/images/Resource/refresh.png")),
                                                   tr("Refresh Device"));
        m_refreshAction->setObjectName(QStringLiteral("SResourceViewActionRefresh"));
        connect(m_refreshAction, &QAction::triggered, this, &SResourceView::refreshDevice);
        for (int id : {int(SActionRegistry::E_ACTION_SYNCHRONIZE), int(SActionRegistry::E_ACTION_NEW_LOOPLIST),
                       int(SActionRegistry::E_ACTION_PREFERENCES)}) {
            if (QAction* action = toolbarAction(id))
                m_contextMenu->addAction(action);
        }
    }
    // Visibility is set on each popup, as the pedal may have come or gone since the last one.
    m_refreshAction->setVisible(isDevicePresent());
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

void SResourceView::onToolBarActionTriggered(QObject* pObject)
{
    if (!pObject)
        return;
    if (pObject == toolbarAction(SActionRegistry::E_ACTION_NEW_LOOPLIST)) {
        onClickedAddLoopList();
        return;
    }
    // Every action after new LoopList needs a current LoopList. Without one they do nothing.
    SLoopList* current = m_currentLoopList.data();
    if (!current)
        return;
    if (pObject == toolbarAction(SActionRegistry::E_ACTION_DUPLICATE_LOOPLIST)) {
        stLoopListEdit edit;
        edit.kind = stLoopListEdit::E_DUPLICATE;
        edit.loopList = current;
        edit.id = -1;
        edit.name = current->name();
        submitEdit(edit);
    } else if (pObject == toolbarAction(SActionRegistry::E_ACTION_SEND_TO_INTERNAL) ||
               pObject == toolbarAction(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL)) {
        const bool internal = pObject == toolbarAction(SActionRegistry::E_ACTION_SEND_TO_INTERNAL);
        SDeviceNode* node = deviceNode();
        // Send to external is ignored if the pedal has no external memory.
        if (!node || (!internal && !node->hasExternalMemory()))
            return;
        // Sending is done as copy then paste: the LoopList is emitted as copied before the chosen
        // memory node's paste runs.
        Q_EMIT looplistCopied(current);
        node->memoryNode(internal)->onPasteClicked();
    }
}

// ---- The pedal ------------------------------------------------------------------------

bool SResourceView::sendLoopListToDevice(int loopListId, bool internal)
{
    // Returns false if the device section does not exist yet.
    return m_device && m_device->sendLoopList(loopListId, internal);
}

SDeviceNode* SResourceView::deviceNode() const
{
    return m_device ? m_device->node() : nullptr;
}

bool SResourceView::isDevicePresent() const
{
    return m_device && m_device->isPresent();
}

QString SResourceView::lastCopyError() const
{
    return m_device ? m_device->lastCopyError() : QString();
}

QString SResourceView::lastMirrorError() const
{
    return m_device ? m_device->lastMirrorError() : QString();
}
