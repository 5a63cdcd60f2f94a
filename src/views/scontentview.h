#pragma once

#include "library/ssqltablemodel.h"

#include "device/stdevicedata.h"
#include "library/stableview.h"
#include "views/sactionregistry.h"
#include "views/sdevicenode.h"
#include "views/slooplist.h"
#include "views/smissingfileprompt.h"

#include <QItemSelection>
#include <QList>
#include <QPointer>
#include <QSqlRecord>
#include <QString>
#include <QUndoStack>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include <functional>

class QAction;
class QComboBox;
class QDockWidget;
class QMainWindow;
class QMenu;
class QUndoStack;
class SContentCommands;
class SContentPane;
class SContentViewTitleBar;
class SLineEdit;
class SLoopFileActions;
class SResourceView;
class SSqlTableModel;
class SUndoStep;

// The central view: the loops of the library, a LoopList or a device memory in
// one pane, or two sources side by side in the split view. Decides what each pane
// shows through filters on the loops table, keeps selection, sorting and search in
// step, reports the selected loop and enables the edit commands.
class SContentView : public QWidget
{
    Q_OBJECT
public:
    enum E_PANE : int
    {
        E_PANE_UPPER = 0,
        E_PANE_LOWER = 1,
    };
    enum E_VIEWMODE : int
    {
        E_VIEW_SINGLE = 1,
        E_VIEW_SPLIT = 2,
    };

    // The one content view, created on first call with the given parent and flags.
    static SContentView* instance(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SContentView() override;

    // Creates the loops table when missing.
    void setupDatabase();
    // The window's commands and search field (not owned); set before initializeUIComponents.
    void setActionRegistry(SActionRegistry* actions);
    // Connects the commands and shows the library.
    void initializeUIComponents();
    // Follows the resource view's selections and its LoopList and device changes.
    // Also picks up the LoopLists and devices it already shows.
    void connectResourceView(SResourceView* resourceView);
    // Two panes at start when the last run ended with two (once the window's docks exist).
    void restoreViewMode();

    // What the current pane shows (E_CONTENT_NONE when there is no current pane).
    STableView::E_CONTENTTYPE currentContentType() const;
    // The current pane's table and model, or nullptr.
    STableView* currentView() const;
    SSqlTableModel* currentModel() const;
    int currentRow() const { return m_currentRow; }
    int viewMode() const { return m_viewMode; }

    // A pane's parts; the lower pane is built on the first ask.
    STableView* view(int pane) const;
    SSqlTableModel* model(int pane) const;
    QDockWidget* dock(int pane) const;
    SContentViewTitleBar* titleBar(int pane) const;
    QComboBox* comboBox(int pane) const;
    // The filter of the source the pane shows, without the search.
    QString viewFilter(int pane) const;
    // Empty while no search is active.
    QString searchFilter() const { return m_searchFilter; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* showInExplorerAction() const { return m_showInExplorer; }
    QAction* clearIncompleteAction() const { return m_clearIncomplete; }
    QAction* writeAgainAction() const { return m_writeAgain; }
    QAction* editLoopsAction() const { return m_editLoops; }
    // The loops selected in a library or LoopList table (empty slots left out).
    QList<QSqlRecord> editableSelection(const STableView* view) const;
    // Whether editableSelection would hold a loop.
    bool hasEditableSelection(const STableView* view) const;
    // Asks for the descriptions (and a library's playback options) of the loops
    // selected in view and sets them on all of them as one step; false when
    // nothing was changed.
    bool editSelectedLoops(STableView* view);
    // The record last sent with loopDetails.
    const stDeviceData& loopDetailRecord() const { return m_loopDetails; }
    // The commands on the loops shown: clipboard, pastes and drops, deletes,
    // imports, exports and loop edits.
    SContentCommands* commands() const { return m_commands; }
    // Import, export and delete: their dialogs, questions and undo steps.
    SLoopFileActions* fileActions() const { return m_fileActions; }

    // The window's undo stack (not owned): imports, deletes, cell edits, copies and
    // moves become steps on it. Without one they run once.
    void setUndoStack(QUndoStack* stack);
    // Level to Loudness and Fit to Tempo: run on the selection, offered in the
    // context menu, usable as the selection allows.
    void setShapeActions(QAction* level, QAction* fit);
    QUndoStack* undoStack() const { return m_undoStack.data(); }
    // Performs a step of this view (SContentViewCommand, SOptionViewCommand) and pushes it
    // onto the undo stack; the views are refreshed after each of its runs. True when it
    // was done; a step that failed is not kept, and the user was told why unless quiet.
    bool pushCommand(SUndoStep* step, bool quiet = false);

    // Show a source in the pane of model and view; false when it is already shown
    // or the query failed.
    bool populateLibrary(SSqlTableModel* model, STableView* view, bool force);
    bool populateLoopList(SLoopList* loopList, SSqlTableModel* model, STableView* view);
    bool populateDeviceInternal(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view);
    bool populateDeviceExternal(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view);

    // --- Seams ---
    // Opens a folder in the desktop's file manager ("Show in Explorer").
    using UrlOpener = std::function<bool(const QUrl& url)>;
    // What the view reaches outside the program through; an empty member takes
    // the program's own (the desktop's file manager, the file's header).
    struct Seams
    {
        UrlOpener openUrl;
        SMissingFilePrompt::LengthMeasurer measureLength;
    };
    void setSeams(Seams seams);

Q_SIGNALS:
    void loopDetails(stDeviceData* pLoopDetails, bool bInDevice);
    void progress(int percentage, QString text);
    void memoryInfo(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt, int iMemoryUsedExt);

public Q_SLOTS:
    void onSelectedLibrary();
    void onSelectedLoopList(SLoopList* pLoopList);
    void onCreatedLoopList(SLoopList* pLoopList);
    void onDeletedLoopList(SLoopList* pLoopList);
    void onRenamedLoopList(SLoopList* pLoopList);
    void onComboBoxIndexChanged(int index);
    void onComboBoxIndexChanged(int index, QComboBox* pComboBox);
    void onSelectionChanged(bool bEmitSignal);
    void onSelectionChanged();
    void onSelectionChanged(STableView* pView, bool bEmitSignal);
    void onSelectionChanged(STableView* pView);
    void onSelectionChanged(QItemSelection deselected, QItemSelection selected);
    void onTableViewMousePressed(int button, const STableView* pView, int startRow);
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
    void onSectionPressed(int logicalIndex);
    void onDockLocationchanged(Qt::DockWidgetArea dockArea);
    void onEditMenuAboutToShow();
    void onToolBarActionTriggered(QObject* pObject);
    void onClickedSplitView(int splits);
    void onSearchTextEdited(QString strSearchText);
    void onForwardClicked();
    void onBackwardClicked();
    void onContextMenu(QPoint relativePos, QPoint globalPos);
    void onClickedMemoryInternal(SDeviceNode* pDeviceNode);
    void onClickedMemoryExternal(SDeviceNode* pDeviceNode);
    void onDeviceNodeAdded(SDeviceNode* pDeviceNode);
    void onDeviceRemoved(SDeviceNode* pDeviceNode);
    void refreshViews();
    // Shows the analysis's figures found since (the rows stay as they are).
    void refreshFigures();
    // "Find Duplicates": the library's loops that sound the same, to delete.
    void findDuplicates();

public:
    // Rewrites a pedal loop from its edited row (a cell edit of a device row); the
    // main window hands in the device link's writer.
    void setDeviceWriter(SSqlTableModel::DeviceWriter writer);

private:
    // What the panes' models need of the program: this view's refresh, its undo
    // stack and the pedal writer. Shared by both panes' models.
    std::shared_ptr<SSqlTableModel::Seams> m_modelSeams;
    Seams m_seams;

    // What a populate call shows.
    struct Source
    {
        STableView::E_CONTENTTYPE type = STableView::E_CONTENT_NONE;
        int sourceId = STableView::E_SOURCE_LIBRARY;
        QString filter;
        QString defaultSortField;
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        QString title;
        QString key;
        QObject* object = nullptr;
        int rememberedRow = -1;
        bool force = false;
    };

    SContentView(QWidget* parent, Qt::WindowFlags flags);
    void connectPane(int pane);
    int paneOf(const QObject* viewOrModel) const;
    // The pane, the lower one built on first need; nullptr for no pane.
    SContentPane* pane(int index) const;
    void buildLowerPane();
    bool showSource(int pane, const Source& source);
    bool populateDevice(SDeviceNode* deviceNode, SSqlTableModel* model, STableView* view, bool internal);
    void setCurrentPane(int pane);
    void setSearchEmpty();
    void rememberSelectedRow(int pane, int row);
    void fillLoopDetails(const QSqlRecord& row);
    void step(bool forward);
    void switchViewMode(int mode);
    void setComboToSource(int pane);
    void showComboSelection(int pane);
    // A LoopList's or pedal's entries (one for each text) in both panes' source
    // boxes, unless they are there; and taken out again, naming the panes whose
    // box had one of them selected.
    void addSourceItems(QObject* source, const QStringList& texts);
    QList<int> removeSourceItems(QObject* source);
    QAction* toolbarAction(int id) const;
    SLineEdit* searchField();
    // A click on a loop whose file went away asks what to do with it.
    void promptMissingFile(int pane, int row);
    void showDeviceMemory(SDeviceNode* deviceNode, bool internal);
    void showDeviceIcon(SDeviceNode* deviceNode);
    void showInExplorer(const QSqlRecord& row);
    // After a loop edit: the loop with this id selected, scrolled to and detailed.
    void showLoop(STableView* view, int id);

    SContentPane* m_panes[2] = {nullptr, nullptr};
    QMainWindow* m_innerWindow = nullptr;
    int m_currentPane = -1;
    int m_viewMode = E_VIEW_SINGLE;
    int m_currentRow = -1;
    int m_libraryRow = 0;
    bool m_splitAtStart = false;
    int m_librarySortColumn = -1;
    Qt::SortOrder m_librarySortOrder = Qt::AscendingOrder;
    int m_reselectId = -1;
    QPersistentModelIndex m_lastSelectedIndex;
    stDeviceData m_loopDetails;
    QString m_searchFilter;
    QPointer<SActionRegistry> m_actions;
    QPointer<QAction> m_levelAction;
    QPointer<QAction> m_fitAction;
    SContentCommands* m_commands = nullptr;
    SLoopFileActions* m_fileActions = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_showInExplorer = nullptr;
    QAction* m_clearIncomplete = nullptr;
    QAction* m_writeAgain = nullptr;
    QAction* m_editLoops = nullptr;
    QPointer<SResourceView> m_resourceView;
    QPointer<QUndoStack> m_undoStack;
};
