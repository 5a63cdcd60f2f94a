/*
 * Presents a table view of loops to assistive technology as a table of only its visible columns,
 * in visual order, with a header row above the data rows. LoopCell objects stand for one data cell
 * or one column header. SAccessibleLoopTable makes them only when asked, registers them with
 * QAccessible and caches their ids in m_cells under a key built from row and model column. Child
 * indices, cellAt and the selection calls convert between visual and model columns through
 * visibleColumns, which is recomputed on every call. A model change drops every cached cell, and
 * install registers the factory that gives STableView widgets this interface.
 */
#include "library/saccessiblelooptable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

namespace {
// Puts row + 1 in the high 32 bits and the model column in the low 32 bits, so the header row -1
// becomes 0. For example, row 2 and column 5 give (3 << 32) | 5. indexOfChild decodes this same
// layout.
quint64 cellKey(int row, int logical)
{
    return (quint64(quint32(row + 1)) << 32) | quint32(logical);
}

// One cell, or one column's header (row -1), of a table of loops.
class LoopCell : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // The view is held through a QPointer, so a cell that outlives its table reads a null view and
    // reports itself invalid.
    LoopCell(QTableView* view, int row, int logical) : m_view(view), m_row(row), m_logical(logical) {}

    bool isValid() const override
    {
        // Row and column are checked against the current model because a cached cell may name a
        // row the model no longer has. Header cells pass the check with row -1.
        return m_view && m_view->model() && m_logical < m_view->model()->columnCount() &&
               m_row < m_view->model()->rowCount() && table();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    // Only Name and Description are answered. A header gives its header text. A data cell is
    // described by its tooltip and named by its accessible text, falling back to the display text.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return QString();
        if (m_row < 0)
            return m_view->model()->headerData(m_logical, Qt::Horizontal).toString();
        const QModelIndex index = modelIndex();
        if (t == QAccessible::Description)
            return index.data(Qt::ToolTipRole).toString();
        const QVariant spoken = index.data(Qt::AccessibleTextRole);
        return spoken.isValid() ? spoken.toString() : index.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Returns screen coordinates. A header section is placed from its position and size in the
    // horizontal header; a data cell is placed from the view's visual rect. Each is mapped through
    // its own viewport.
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        if (m_row < 0) {
            QHeaderView* header = m_view->horizontalHeader();
            const QRect local(header->sectionViewportPosition(m_logical), 0, header->sectionSize(m_logical),
                              header->height());
            return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
        }
        const QRect local = m_view->visualRect(modelIndex());
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    // Header cells are neither selectable nor focusable. A data cell counts as focused only while
    // the view has focus and its current index is this cell.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (m_row < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        state.focused = m_view->hasFocus() && m_view->currentIndex() == modelIndex();
        return state;
    }
    // Only data cells offer the table cell interface; headers return null for it.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface && m_row >= 0 ? static_cast<QAccessibleTableCellInterface*>(this)
                                                                     : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && m_row >= 0 && m_view->selectionModel() &&
               m_view->selectionModel()->isSelected(modelIndex());
    }
    // Finds the header through the owning table by visual column, so a column that is now hidden
    // has no header cell.
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        auto* owner = static_cast<SAccessibleLoopTable*>(table());
        const int column = owner ? owner->visualColumn(m_logical) : -1;
        QAccessibleInterface* header = column >= 0 ? owner->child(column) : nullptr;
        return header ? QList<QAccessibleInterface*> {header} : QList<QAccessibleInterface*> {};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // Gives the visual position rather than the model column, or -1 when the column is hidden.
    int columnIndex() const override
    {
        auto* owner = static_cast<SAccessibleLoopTable*>(table());
        return owner ? owner->visualColumn(m_logical) : -1;
    }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // The factory makes QAccessible answer for an STableView with an SAccessibleLoopTable.
    QAccessibleInterface* table() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }

private:
    QModelIndex modelIndex() const { return m_view->model()->index(m_row, m_logical, m_view->rootIndex()); }

    QPointer<QTableView> m_view;
    int m_row;
    int m_logical;
};

// Answers only for widgets of class STableView. For any other class it returns null, so
// QAccessible uses another interface.
QAccessibleInterface* loopTableFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("STableView") && object && object->isWidgetType())
        return new SAccessibleLoopTable(static_cast<QTableView*>(object));
    return nullptr;
}
} // namespace

SAccessibleLoopTable::SAccessibleLoopTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}

// Unregisters every cell this table registered, so none stay in QAccessible's registry after it is
// gone.
SAccessibleLoopTable::~SAccessibleLoopTable()
{
    forgetCells();
}

// The static flag keeps repeated calls from installing the factory a second time.
void SAccessibleLoopTable::install()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(loopTableFactory);
    installed = true;
}

QTableView* SAccessibleLoopTable::view() const
{
    return static_cast<QTableView*>(object());
}

// Walks the header in visual order and keeps the model columns that are not hidden. For example, a
// visual order of model columns 2, 0, 1 with 0 hidden gives [2, 1]. The list is empty when there
// is no model.
QList<int> SAccessibleLoopTable::visibleColumns() const
{
    QList<int> columns;
    const QTableView* table = view();
    if (!table->model())
        return columns;
    const QHeaderView* header = table->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !table->isColumnHidden(logical))
            columns << logical;
    }
    return columns;
}

// QList::value yields -1 for a visual column outside the list.
int SAccessibleLoopTable::logicalColumn(int column) const
{
    return visibleColumns().value(column, -1);
}

int SAccessibleLoopTable::visualColumn(int logical) const
{
    return visibleColumns().indexOf(logical);
}

int SAccessibleLoopTable::columnCount() const
{
    return int(visibleColumns().size());
}

int SAccessibleLoopTable::rowCount() const
{
    const QTableView* table = view();
    return table->model() ? table->model()->rowCount(table->rootIndex()) : 0;
}

QString SAccessibleLoopTable::columnDescription(int column) const
{
    const int logical = logicalColumn(column);
    return logical < 0 ? QString() : view()->model()->headerData(logical, Qt::Horizontal).toString();
}

// Reuses a cached cell while QAccessible still knows its id. Otherwise it makes and registers a
// new cell and replaces the stale id in the cache.
QAccessibleInterface* SAccessibleLoopTable::cellFor(int row, int logical) const
{
    const quint64 key = cellKey(row, logical);
    if (const auto found = m_cells.constFind(key); found != m_cells.constEnd()) {
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found.value()))
            return cell;
    }
    auto* cell = new LoopCell(view(), row, logical);
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void SAccessibleLoopTable::forgetCells()
{
    for (QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

// column is a visual column and is converted to the model column. Header cells cannot be reached
// here, only through child.
QAccessibleInterface* SAccessibleLoopTable::cellAt(int row, int column) const
{
    const int logical = logicalColumn(column);
    if (logical < 0 || row < 0 || row >= rowCount())
        return nullptr;
    return cellFor(row, logical);
}

// Children: the visible columns' headers first, then the cells row by row.
int SAccessibleLoopTable::childCount() const
{
    // One header row plus every data row, each with one child per visible column. For example, 3
    // visible columns and 4 rows give 15 children.
    return columnCount() * (rowCount() + 1);
}

QAccessibleInterface* SAccessibleLoopTable::child(int index) const
{
    const QList<int> columns = visibleColumns();
    if (columns.isEmpty() || index < 0 || index >= int(columns.size()) * (rowCount() + 1))
        return nullptr;
    // Indices 0 up to columns - 1 fall in row -1, the headers. With 3 columns, index 7 gives row 7
    // / 3 - 1 = 1 and visual column 7 % 3 = 1.
    const int row = index / int(columns.size()) - 1;
    return cellFor(row, columns.at(index % int(columns.size())));
}

// Only cells already cached can be found, by a linear scan of m_cells. The key is decoded as
// cellKey built it. A cell whose column is now hidden has no index.
int SAccessibleLoopTable::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->parent() != this)
        return -1;
    const int columns = columnCount();
    for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
        if (QAccessible::accessibleInterface(it.value()) != child)
            continue;
        const int row = int(it.key() >> 32) - 1;
        const int column = visualColumn(int(it.key() & 0xffffffffu));
        return column < 0 ? -1 : (row + 1) * columns + column;
    }
    return -1;
}

QAccessibleInterface* SAccessibleLoopTable::childAt(int x, int y) const
{
    const QTableView* table = view();
    // x and y are global coordinates. index.column() is a model column, so the cell shares its
    // cache entry with the one child() returns.
    const QPoint local = table->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = table->indexAt(local);
    if (index.isValid() && !table->isColumnHidden(index.column()))
        return cellFor(index.row(), index.column());
    return nullptr;
}

void* SAccessibleLoopTable::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int SAccessibleLoopTable::selectedCellCount() const
{
    // Builds the full list of selected cells just to count it.
    return int(selectedCells().size());
}

QList<QAccessibleInterface*> SAccessibleLoopTable::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    const QTableView* table = view();
    if (!table->selectionModel())
        return cells;
    // The selection may include cells of hidden columns. These are dropped so the selected cells
    // match the visible children.
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
        if (!table->isColumnHidden(index.column()))
            cells << cellFor(index.row(), index.column());
    }
    return cells;
}

int SAccessibleLoopTable::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<int> SAccessibleLoopTable::selectedRows() const
{
    QList<int> rows;
    const QTableView* table = view();
    if (!table->selectionModel())
        return rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    // Sorted ascending so the rows come in table order, whatever order the selection model lists
    // them in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool SAccessibleLoopTable::isRowSelected(int row) const
{
    const QTableView* table = view();
    return table->selectionModel() && table->selectionModel()->isRowSelected(row, table->rootIndex());
}

bool SAccessibleLoopTable::selectRow(int row)
{
    QTableView* table = view();
    if (!table->model() || row < 0 || row >= rowCount())
        return false;
    // The view selects the whole row itself. Rows outside the model were rejected above with
    // false.
    table->selectRow(row);
    return true;
}

bool SAccessibleLoopTable::unselectRow(int row)
{
    QTableView* table = view();
    if (!table->selectionModel() || row < 0 || row >= rowCount())
        return false;
    const QModelIndex index = table->model()->index(row, 0, table->rootIndex());
    // Deselects the whole row through its column 0 index; the Rows flag widens the deselection to
    // the row.
    table->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void SAccessibleLoopTable::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // The event's details are not used. Dropping every cell means new cells are made on the next
    // request.
    Q_UNUSED(event);
    // Rows and columns moved: a cell kept for (row, column) may now show another loop.
    forgetCells();
}
