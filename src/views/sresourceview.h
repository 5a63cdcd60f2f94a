#pragma once

#include "device/sdevicemanagerthread.h"
#include "device/stdevicedata.h"
#include "views/sdevicenode.h"
#include "views/slooplist.h"

#include <QDockWidget>
#include <QList>
#include <QPointer>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class QPushButton;
class QLabel;
class SActionRegistry;
class SDeviceNode;
class SDeviceSection;
class SLoopList;
class SSyncOperations;

// Payload of E_CREATE_LOOPLIST: the LoopList to fill and the loop records for its
// slots; created is the LoopList once filled (nullptr when it could not be).
struct stLoopListCreateRequest
{
    SLoopList* loopList = nullptr;
    QList<QSqlRecord> records;
    SLoopList* created = nullptr;
};

// An undoable LoopList edit: what the undo command carries.
struct stLoopListEdit
{
    enum E_KIND : int
    {
        E_RENAME = 0,
        E_ADD = 1,
        E_DELETE = 2,
        E_DUPLICATE = 3,
    };
    int kind = E_ADD;
    QPointer<SLoopList> loopList; // the LoopList concerned (the source for a duplicate)
    int id = -1;                  // -1 when not stored yet
    QString name;                 // new name for a rename
    QString oldName;
    QList<QSqlRecord> records;    // the valid rows of a deleted LoopList
};

// The left dock: the Library entry, the connected pedal's node and the LoopLists.
class SResourceView : public QDockWidget
{
    Q_OBJECT
public:
    // The one resource view, created on first call with the given title, parent and flags.
    static SResourceView* instance(const QString& title = QString(), QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~SResourceView() override;
    // The resource view if it exists; never creates one.
    static SResourceView* existing();

    // Slots per memory of a pedal model (99 for names not in the model table).
    static int slotsForModel(const QString& modelName);

    // Creates the looplists table when missing.
    void setupDatabase();
    // The window's commands (not owned); set before initializeUIComponents.
    void setActionRegistry(SActionRegistry* actions);
    // With later set (before initializeUIComponents), the LoopLists' entries are
    // not built there but by showLoopLists: a window paints first, then builds them.
    void setLoopListsLater(bool later) { m_loopListsLater = later; }
    void initializeUIComponents();
    // Builds the stored LoopLists' entries, once.
    void showLoopLists();

    // Undoable LoopList edits go through the handler (the undo stack's commands);
    // without one they are performed at once.
    using EditHandler = std::function<void(const stLoopListEdit& edit)>;
    void setEditHandler(EditHandler handler) { m_editHandler = std::move(handler); }
    void submitEdit(const stLoopListEdit& edit);
    // Performs an edit directly (what a command's first run does).
    void performEdit(const stLoopListEdit& edit);
    // Stores and shows a new name; false (and the old name kept) when the database refuses it.
    bool renameLoopList(SLoopList* pLoopList, const QString& name);

    SLoopList* libraryEntry() const { return m_library; }
    SLoopList* currentLoopList() const { return m_currentLoopList.data(); }
    // The LoopLists shown, top to bottom.
    QList<SLoopList*> loopLists() const;
    // The name of a copy of the LoopList called name: a number added or counted up, one nobody has.
    QString duplicateName(const QString& name) const;
    SLoopList* loopListById(int id) const;
    SDeviceNode* deviceNode() const;
    bool isDevicePresent() const;
    // Built on the first right click.
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* refreshAction() const { return m_refreshAction; }
    // The error text of the last LoopList copy to the pedal (empty when it all went well).
    QString lastCopyError() const;
    // The error of mirroring the pedal's memories at its last detection (empty when it all went well).
    QString lastMirrorError() const;

    // The connected pedal's part of the view (its node, mirror and copies).
    SDeviceSection* deviceSection() const { return m_device; }
    // A new LoopList holding device loops (synchronisation).
    SLoopList* createNewLoopList(const QList<stLoop>& loops, const QString& name, bool preserve);
    // Asks the questions and copies a LoopList onto a memory of the connected pedal.
    bool sendLoopListToDevice(int loopListId, bool internal);
    // "Refresh Device": forgets the pedal so that the next poll reads it afresh.
    void refreshDevice();

Q_SIGNALS:
    // Level to Loudness (level) or Fit to Tempo for every loop of a LoopList.
    void loopListShapeRequested(int loopListId, bool level);
    void loopListMousePressed(SLoopList*);
    void loopListSelected(SLoopList*);
    void loopListCreated(SLoopList*);
    void loopListDeleted(SLoopList*);
    void loopListRenamed(SLoopList*);
    void librarySelected();
    void deviceNodeAdded(SDeviceNode*);
    void clickedDeviceEject(SDeviceNode*);
    void clickedMemoryInternal(SDeviceNode*);
    void clickedMemoryExternal(SDeviceNode*);
    void deviceSelectionChanged(SDeviceNode*);
    void deviceRemoved(SDeviceNode*);
    void memoryInfo(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt, int iMemoryUsedExt);
    void looplistCopied(SLoopList*);
    void operationFinished(bool, QString, bool);
    // A line for the window's status bar: the pedal came, went or was read again.
    // A line with a time-out (ms) goes away by itself: loop counts go stale as
    // soon as loops are sent or removed.
    void notice(QString text, int timeoutMs = 0);

public Q_SLOTS:
    void onClickedAddLoopList();
    SLoopList* onClickedDuplicateLoopList(SLoopList* pLoopListToDuplicate, SLoopList* pLoopListToCreateIfAlreadyCreated);
    SLoopList* createEmptyLoopList(SLoopList* pLoopList, int iWidgetIndex, QString strName, int iPrimaryKey);
    SLoopList* createLoopListWithRecords(SLoopList* pLoopList, QList<QSqlRecord> lstRecords);
    void postCreateLooplist(SLoopList* pLoopList);
    int onClickedRemoveLoopList(SLoopList* pSender);
    void onRenamedLoopList();
    void emitLooplistRenamed(SLoopList* pLoopList);
    void onChangedLoopListColor(int);
    void onLoopListMousePressed(SLoopList*);
    void onDeviceSelectionChanged(SDeviceNode* pDeviceNode);
    void onDeviceDetected(const stDeviceData& device);
    void updateMemoryStatus(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt, int iMemoryUsedExt);
    void onDeviceRemoved();
    void onToolBarActionTriggered(QObject* pObject);
    void onDeviceNodeAdded(SDeviceNode* node);
    void onDeviceNodeRemoved(SDeviceNode* node);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SResourceView(const QString& title, QWidget* parent, Qt::WindowFlags flags);
    QAction* toolbarAction(int id) const;
    // Parent of this view's dialogs: the window it is docked in.
    QWidget* dialogParent() const;
    // A LoopList widget in the LoopLists area, its menu filled; its name is being
    // edited unless it was loaded from the library.
    SLoopList* newLoopList(bool renaming = true);
    void loadLoopLists();
    void connectLoopList(SLoopList* pLoopList);
    // A LoopList whose row is stored takes its id (and a new one its colour) and is connected.
    void adoptLoopList(SLoopList* pLoopList, int id, bool created);
    // Selects a LoopList just made with its rows and tells the content view about it.
    void announceLoopList(SLoopList* pLoopList);
    // A LoopList whose row could not be stored leaves the list again.
    void discardLoopList(SLoopList* pLoopList, bool created);
    // Shows or hides the two send actions for a selected LoopList.
    void updateSendActions(bool loopListShown);
    void hideSendActions();
    void selectLibrary();
    void selectLoopList(SLoopList* pLoopList);
    void refreshContent();
    // Whether the content view's current pane shows a LoopList.
    bool contentShowsLoopList() const;
    // Tells the user that an operation failed (a LoopList's, unless another title says otherwise).
    void reportFailure(const QString& text, const QString& title = QString());

    SLoopList* m_library = nullptr;
    QVBoxLayout* m_loopListsLayout = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QPushButton* m_addButton = nullptr;
    QPointer<SLoopList> m_currentLoopList;
    SDeviceSection* m_device = nullptr;
    // Takes the pedal's node away without telling the user (a refresh or a new detection).
    void removeDevice();
    // Widens a dock already shown to the width its entries ask for.
    void fitWidthToEntries();
    enum E_SHOWN : int
    {
        E_SHOWN_NONE,
        E_SHOWN_INTERNAL,
        E_SHOWN_EXTERNAL,
    };
    bool m_refreshing = false;
    int m_memoryShownBeforeRefresh = E_SHOWN_NONE;
    QMenu* m_contextMenu = nullptr;
    QAction* m_refreshAction = nullptr;
    // A LoopList's own Level to Loudness and Fit to Tempo, for all of its loops.
    QAction* m_levelLoopListAction = nullptr;
    QAction* m_fitLoopListAction = nullptr;
    int m_lastRemovedPosition = -1;
    std::unique_ptr<SSyncOperations> m_operations;
    QPointer<SDeviceManagerThread> m_worker;
    QPointer<SActionRegistry> m_actions;
    EditHandler m_editHandler;
    bool m_loopListsLater = false;
    bool m_loopListsShown = false;
};
