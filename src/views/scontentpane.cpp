/*
 * Builds one pane of the content view: a dock holding an STableView over a caching SPaneModel,
 * plus two title bars that showTitleBar swaps between. Showing a source takes three calls in
 * order: useLoopsTable, select(filter), then prepareColumns. The selection is kept by loop id.
 * selectIds stores the wanted ids in m_pendingIds and selects those already fetched.
 * onRowsFetched, run on each rowsInserted, selects the rest as fetching brings them in, until
 * forgetPending or another selectIds replaces the list. SPaneModel's per-row cache is dropped or
 * trimmed whenever the model resets, reorders, removes, inserts or changes rows.
 */
#include "views/scontentpane.h"
#include "library/slooprecord.h"

#include "library/sdatabasemanager.h"
#include "library/sloopdelegate.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "library/styleditemdelegate.h"
#include "views/scontentviewtitlebar.h"

#include <QComboBox>
#include <QDockWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSqlQuery>

#include <utility>

namespace {
// Both the text and the data of each box's first item. The data is a string, not an object, so the
// view's combo handling reads no LoopList or device from it and shows the library.
const QString kLibraryItem = QStringLiteral("Library");
// Compared in useLoopsTable, so the model's table is set only the first time.
const QString kLoops = QStringLiteral("loops");

// Columns no view shows (hidden by the view as they appear); "Loop #" is hidden
// in the library only.
const char* const kHiddenColumns[] = {
    "id",          "looplistid", "deviceid",  "devicename", "storagepath",     "inlibrary",    "isvalid",
    "filepath",    "StopMode",   "RhythmType", "bpMeasure", "bpMinute",        "isReversed",   "isLoop",
    "settingsVersion", "audioVersion", "guidoriginal", "guidpatch", "guidphrase", "filechecksum", "propchecksum",
    "temppath",
};

// Starting widths of the shown columns ("Name" takes the rest); a LoopList fits
// beside the resource view in the smallest window.
const std::pair<const char*, int> kColumnWidths[] = {
    {"Loop #", 70}, {"Name", 130}, {"Length", 75}, {"Description", 100}, {"Artist", 85}, {"Genre", 75},
};

// A pane's model: the loop table model with its per-row answers (missing file,
// empty slot, what may be selected and edited) kept until the rows are read again.
// Painting asks for them for every cell, and each answer reads the whole row and
// looks for its file on disk.
class SPaneModel : public SSqlTableModel
{
public:
    // Each connection below keeps m_rows keyed by row numbers that still point at the same rows.
    // Any signal that can renumber every row clears the whole cache.
    SPaneModel(QObject* parent, const QSqlDatabase& db) : SSqlTableModel(parent, db)
    {
        auto forgetAll = [this] { m_rows.clear(); };
        QObject::connect(this, &QAbstractItemModel::modelReset, this, forgetAll);
        QObject::connect(this, &QAbstractItemModel::layoutChanged, this, forgetAll);
        QObject::connect(this, &QAbstractItemModel::rowsRemoved, this, forgetAll);
        QObject::connect(this, &QAbstractItemModel::rowsMoved, this, forgetAll);
        // Insertion at first shifts first and every later row down. Only their entries are
        // dropped. Example: rows inserted at 5 drop the entries for rows 5, 6, 7 and on, while
        // rows 0 to 4 keep their answers.
        QObject::connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
            m_rows.removeIf([first](const auto& entry) { return entry.key() >= first; });
        });
        // Answers are per row, so a change in any column of a row drops that row's whole entry;
        // the columns of the range are not looked at.
        QObject::connect(this, &QAbstractItemModel::dataChanged, this,
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                                 m_rows.remove(row);
                         });
    }

    // Only the foreground colour is cached; every other role, and an invalid index, goes straight
    // to the base model.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::ForegroundRole || !index.isValid())
            return SSqlTableModel::data(index, role);
        // The colour is the row's: worked out once.
        Row& row = m_rows[index.row()];
        if (!row.hasForeground) {
            row.foreground = SSqlTableModel::data(index, role);
            row.hasForeground = true;
        }
        return row.foreground;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return SSqlTableModel::flags(index);
        // Every column answers like the others but the three the model sets apart.
        const int column = index.column();
        // Key -1 is shared by every ordinary column, so a row holds at most four cached flag sets.
        // Example: the name column and the artist column both use -1, while the rating column is
        // cached under its own index.
        const int key = column == lengthColumn() || column == loopNumberColumn() || column == ratingColumn() ? column : -1;
        Row& row = m_rows[index.row()];
        auto found = row.flags.constFind(key);
        if (found != row.flags.constEnd())
            return *found;
        const Qt::ItemFlags flags = SSqlTableModel::flags(index);
        row.flags.insert(key, flags);
        return flags;
    }

private:
    // Cached answers of one row, filled lazily by data and flags.
    struct Row
    {
        bool hasForeground = false;
        QVariant foreground;
        QHash<int, Qt::ItemFlags> flags;
    };
    // Mutable because data and flags are const, yet fill the cache on first use.
    mutable QHash<int, Row> m_rows;
};
} // namespace

SContentPane::SContentPane(QMainWindow* window, bool upper, QObject* parent) : QObject(parent)
{
    m_dock = new QDockWidget(window);
    // Each dock needs its own object name, so that QMainWindow's saved state can tell the upper
    // dock from the lower one.
    m_dock->setObjectName(upper ? QStringLiteral("SContentViewDockWidgetUpper")
                                : QStringLiteral("SContentViewDockWidgetLower"));
    // Docks can be moved but not closed or floated.
    m_dock->setFeatures(QDockWidget::DockWidgetMovable);
    m_dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_titleBar = new SContentViewTitleBar(m_dock);
    // Neither title bar shows until showTitleBar installs one.
    m_titleBar->hide();
    m_emptyTitleBar = new QWidget(m_dock);
    m_emptyTitleBar->setObjectName(QStringLiteral("SContentViewWidgetEmptyTitle"));
    m_emptyTitleBar->hide();
    // Every pane's box starts with the library; LoopLists and devices are added after it.
    m_titleBar->comboBox()->addItem(kLibraryItem, kLibraryItem);

    m_view = new STableView(m_dock);
    m_view->setObjectName(QStringLiteral("SContentViewTableView"));
    m_view->horizontalHeader()->setObjectName(QStringLiteral("SContentViewHeaderView"));
    QStringList hidden;
    for (const char* name : kHiddenColumns)
        hidden << QLatin1String(name);
    // The view hides these columns itself as the model reports them.
    m_view->setHiddenFields(hidden);
    // The model is parented to the view, so it is destroyed with it.
    m_model = new SPaneModel(m_view, SDatabaseManager::database());
    // Each cell edit is written as soon as the field changes; useLoopsTable sets this again after
    // setTable.
    m_model->setEditStrategy(QSqlTableModel::OnFieldChange);
    m_model->setView(m_view);
    m_view->setModel(m_model);
    // A plain delegate until prepareColumns installs m_delegate, the first time a source is shown.
    m_view->setItemDelegate(new StyledItemDelegate(m_view));
    // Parented to the view, which owns it even before it is installed.
    m_delegate = new SLoopDelegate(m_view);
    m_view->setSortingEnabled(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Both panes take drops: moving loops between them is what the split view is for.
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setDropIndicatorShown(true);
    m_view->setDragDropMode(QAbstractItemView::DragDrop);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(20);
    m_view->setAlternatingRowColors(true);
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::AlternateBase, Qt::white);
    m_view->setPalette(palette);
    m_view->setShowGrid(false);
    QHeaderView* header = m_view->horizontalHeader();
    // Together with the widths in kColumnWidths, no column starts narrower than 70 pixels.
    header->setMinimumSectionSize(70);
    header->setDefaultSectionSize(70);
    // The spare width goes to the names (prepareColumns), not to whichever column is last.
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_dock->setWidget(m_view);

    // SPaneModel's own rowsInserted connection was made in its constructor, before this one. Qt
    // runs slots in connection order, so the flag cache is trimmed before onRowsFetched asks
    // isSelectableRow.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onRowsFetched(first, last); });
}

QComboBox* SContentPane::comboBox() const
{
    return m_titleBar->comboBox();
}

// paneOf uses this to find the pane of a signal's sender. The selection model and header count
// because their signals are connected in the view, and the combo box and dock because theirs are
// too.
bool SContentPane::owns(const QObject* object) const
{
    return object && (object == m_view || object == m_model || object == m_view->horizontalHeader() ||
                      object == m_view->selectionModel() || object == m_titleBar->comboBox() || object == m_dock);
}

// The dock's title widget is replaced only when it differs. The other bar is hidden, because
// setTitleBarWidget only swaps the widget and leaves the bar that was removed as it was.
void SContentPane::showTitleBar(bool withComboBox)
{
    QWidget* wanted = withComboBox ? static_cast<QWidget*>(m_titleBar) : m_emptyTitleBar;
    QWidget* other = withComboBox ? m_emptyTitleBar : static_cast<QWidget*>(m_titleBar);
    if (m_dock->titleBarWidget() != wanted)
        m_dock->setTitleBarWidget(wanted);
    other->hide();
    wanted->show();
}

void SContentPane::useLoopsTable()
{
    // setTable runs only when the table differs, so re-showing sources keeps the model's table and
    // field information. The edit strategy is set with it each time.
    if (m_model->tableName() != kLoops) {
        m_model->setTable(kLoops);
        m_model->setEditStrategy(QSqlTableModel::OnFieldChange);
    }
}

bool SContentPane::select(const QString& filter)
{
    // The model reads its rows itself: setting the filter does not select.
    m_model->setFilter(filter);
    return m_model->select();
}

// Runs after each successful select, because fieldIndex and the model's column helpers return -1
// until the table's fields are known.
void SContentPane::prepareColumns(bool hideLoopNumber)
{
    // Names and descriptions get room the first time.
    if (!m_widthsSet) {
        m_widthsSet = true;
        for (const auto& [name, width] : kColumnWidths) {
            // A column named in kColumnWidths that the table lacks gives -1 and is skipped.
            const int column = m_model->fieldIndex(QLatin1String(name));
            if (column >= 0)
                m_view->setColumnWidth(column, width);
        }
    }
    if (m_view->itemDelegate() != m_delegate)
        m_view->setItemDelegate(m_delegate);
    if (m_model->nameColumn() >= 0)
        m_view->horizontalHeader()->setSectionResizeMode(m_model->nameColumn(), QHeaderView::Stretch);
    if (m_model->ratingColumn() >= 0) {
        m_view->setColumnWidth(m_model->ratingColumn(), 70);
        m_view->horizontalHeader()->setSectionResizeMode(m_model->ratingColumn(), QHeaderView::Fixed);
    }
    // Shown or hidden on every call, because the same pane switches between the library (hidden)
    // and LoopLists or pedals (shown).
    const int loopNumber = m_model->fieldIndex(LoopColumn::SlotNumber);
    if (loopNumber >= 0)
        m_view->setColumnHidden(loopNumber, hideLoopNumber);
}

bool SContentPane::isSelectableRow(int row) const
{
    // Uses column 0's flags; rows outside the fetched range are never selectable.
    return row >= 0 && row < m_model->rowCount() && (m_model->flags(m_model->index(row, 0)) & Qt::ItemIsSelectable);
}

void SContentPane::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    // With the selection model's signals blocked, the view's selection slots do not run. Callers
    // update details and menus themselves.
    const QSignalBlocker blocker(selection);
    const int lastColumn = m_model->columnCount() - 1;
    QItemSelection wanted;
    for (int row : rows)
        wanted.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    // ClearAndSelect replaces the whole selection, so an empty list clears it.
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty())
        selection->setCurrentIndex(m_model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    // The view is not told while the model's signals are blocked.
    m_view->viewport()->update();
}

int SContentPane::idOfRow(int row) const
{
    const int idColumn = m_model->fieldIndex(LoopColumn::Id);
    // -1 when the table has no id column.
    return idColumn < 0 ? -1 : m_model->data(m_model->index(row, idColumn)).toInt();
}

int SContentPane::rowOfId(int id) const
{
    return m_model->rowOfId(id);
}

QSet<int> SContentPane::selectedIds() const
{
    QSet<int> ids;
    const int idColumn = m_model->fieldIndex(LoopColumn::Id);
    if (idColumn < 0)
        return ids;
    for (int row : m_view->selectedRowsSorted())
        ids.insert(m_model->data(m_model->index(row, idColumn)).toInt());
    return ids;
}

// An empty set clears both the pending ids and the selection.
void SContentPane::selectIds(const QSet<int>& ids)
{
    m_pendingIds = ids;
    QList<int> rows;
    const int idColumn = m_model->fieldIndex(LoopColumn::Id);
    if (idColumn >= 0 && !ids.isEmpty()) {
        for (int row = 0; row < m_model->rowCount() && !m_pendingIds.isEmpty(); ++row) {
            const int id = m_model->data(m_model->index(row, idColumn)).toInt();
            // A found id leaves the pending set even when its row cannot be selected, so an
            // unselectable loop is dropped rather than waited for. Example: ids {4, 9} with 4 on
            // fetched row 2 and 9 not fetched yet selects row 2 and leaves 9 pending.
            if (m_pendingIds.remove(id) && isSelectableRow(row))
                rows << row;
        }
    }
    selectRows(rows);
}

// Only the rows just inserted are scanned, and the scan stops once every pending id is found.
void SContentPane::onRowsFetched(int first, int last)
{
    // A selected loop that sorted or filtered beyond the rows fetched so far is
    // selected again when scrolling brings it in.
    if (m_pendingIds.isEmpty())
        return;
    const int idColumn = m_model->fieldIndex(LoopColumn::Id);
    if (idColumn < 0)
        return;
    QItemSelection found;
    const int lastColumn = m_model->columnCount() - 1;
    for (int row = first; row <= last && !m_pendingIds.isEmpty(); ++row) {
        const int id = m_model->data(m_model->index(row, idColumn)).toInt();
        if (m_pendingIds.remove(id) && isSelectableRow(row))
            found.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    }
    if (found.isEmpty())
        return;
    const QSignalBlocker blocker(m_view->selectionModel());
    // Select adds to the selection already made, instead of replacing it as selectRows does.
    m_view->selectionModel()->select(found, QItemSelectionModel::Select);
    m_view->viewport()->update();
}
