/*
 * Shows a SQLite table of loops in pages and decides how each row looks, which rows can be
 * selected and edited, and where edits go. select starts a read through m_rows (256 rows), and
 * each fetchMore adds 255 as a view scrolls. For the "loops" table, analysis figure columns follow
 * the table's own columns, and their values are read into m_figures only when first shown. Row
 * classes (device, LoopList, valid, file present) are read straight from the fetched cells and
 * drive colour, flags and tooltips. setData sends device rows to the pedal writer and then the
 * database, and sends library and LoopList rows through an stCellEdit to the undo seam or to
 * applyCellEdit.
 */
#include "library/ssqltablemodel.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QColor>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>

namespace {
// Rows read when a select runs, and at each fetchMore after it.
constexpr int kFirstPage = 256;
constexpr int kNextPage = 255;

// Builds a fresh guidpatch for an edited row that already had one, as a UUID without braces.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The whole row as stored, or an empty record when it cannot be read.
QSqlRecord readRow(int rowId)
{
    QSqlQuery query(SDatabaseManager::database());
    // A missing id also gives the empty record, because next() then fails. The id is formatted as
    // an integer, so the statement text carries only digits.
    if (!SDatabaseManager::execute(query, QStringLiteral("SELECT * FROM loops WHERE \"id\"=%1").arg(rowId)) ||
        !query.next())
        return QSqlRecord();
    return query.record();
}

// Updates the loops row whose id is rowId with row's fields, passed first through
// SLoopRecord::withTextBooleans. The key record holds the id field alone, so the row is matched by
// id only.
bool writeRow(const QSqlRecord& row, int rowId)
{
    QSqlRecord key;
    QSqlField id(QStringLiteral("id"), QMetaType(QMetaType::Int), QStringLiteral("loops"));
    id.setValue(rowId);
    key.append(id);
    SDatabaseManager manager;
    return manager.updateRecord(SLoopRecord::withTextBooleans(row), key, QStringLiteral("loops"));
}
} // namespace

// A default, invalid QSqlDatabase falls back to SDatabaseManager::database().
SSqlTableModel::SSqlTableModel(QObject* parent, const QSqlDatabase& db)
    : QSqlTableModel(parent, db.isValid() ? db : SDatabaseManager::database())
{
}

void SSqlTableModel::setTable(const QString& tableName)
{
    QSqlTableModel::setTable(tableName);
    // Must follow the base setTable, because the cached column positions come from the new table's
    // record.
    noteColumns();
}

// Caches each column position; fieldIndex gives -1 for a field the table lacks. m_ownColumns is
// where figure columns start, so with 20 own fields, figure f sits at column 20 + f. Figures are
// shown only for the "loops" table with at least one field.
void SSqlTableModel::noteColumns()
{
    m_nameColumn = fieldIndex(LoopColumn::Name);
    m_ratingColumn = fieldIndex(LoopColumn::Rating);
    m_genreColumn = fieldIndex(LoopColumn::Genre);
    m_loopNumberColumn = fieldIndex(LoopColumn::SlotNumber);
    m_lengthColumn = fieldIndex(LoopColumn::Length);
    m_idColumn = fieldIndex(LoopColumn::Id);
    m_deviceIdColumn = fieldIndex(QStringLiteral("deviceid"));
    m_loopListIdColumn = fieldIndex(QStringLiteral("looplistid"));
    m_isValidColumn = fieldIndex(QStringLiteral("isvalid"));
    m_filePathColumn = fieldIndex(QStringLiteral("filepath"));
    m_ownColumns = record().count();
    m_showsFigures = tableName() == QLatin1String("loops") && m_ownColumns > 0;
}

void SSqlTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_figures.clear();
    m_figureRows = 0;
    m_selected = false;
    // The base clear drops the table and its record, so noteColumns afterwards puts every cached
    // position back to -1 and turns figures off.
    QSqlTableModel::clear();
    noteColumns();
    endResetModel();
}

int SSqlTableModel::rowCount(const QModelIndex& parent) const
{
    // Counts only the rows fetched so far, not the whole result of the statement.
    return parent.isValid() ? 0 : m_rows.rows();
}

bool SSqlTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_rows.atEnd();
}

void SSqlTableModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || m_rows.atEnd())
        return;
    // The same pages as before: a view asks for more as it scrolls to the end.
    const int first = m_rows.rows();
    const int read = m_rows.fetch(kNextPage);
    // A read error is passed on even when some rows came back.
    if (m_rows.error().isValid())
        setLastError(m_rows.error());
    // Nothing read means no insert signal, since an empty range would be invalid.
    if (read <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + read - 1);
    endInsertRows();
}

// Reads only the rows fetched after the last read. With 256 rows and m_figureRows at 0, it reads
// the ids of rows 0 to 255; after a fetchMore to 511 rows, the next call reads rows 256 to 510. It
// is called from the const data(), which is why the figure members are mutable.
void SSqlTableModel::readFigures() const
{
    const int first = m_figureRows;
    const int count = m_rows.rows() - first;
    if (!showsFigures() || m_idColumn < 0 || count <= 0)
        return;
    // Advanced before the lookup, so rows whose figures are absent are not asked for again.
    m_figureRows = m_rows.rows();
    QList<int> ids;
    ids.reserve(count);
    for (int row = first; row < first + count; ++row) {
        // Rows with a null id are skipped; they simply find no figures in data().
        if (!m_rows.isNull(row, m_idColumn))
            ids.append(m_rows.value(row, m_idColumn).toInt());
    }
    SAnalysisRepository::figuresOf(ids, m_figures, m_figureReader, database());
}

bool SSqlTableModel::rowIsDevice(int row) const
{
    // A null or empty deviceid cell counts as not a device row.
    return !m_rows.isNull(row, m_deviceIdColumn) && !m_rows.value(row, m_deviceIdColumn).toString().isEmpty();
}

bool SSqlTableModel::rowIsLoopList(int row) const
{
    return !m_rows.isNull(row, m_loopListIdColumn) && !m_rows.value(row, m_loopListIdColumn).toString().isEmpty();
}

bool SSqlTableModel::rowIsValid(int row) const
{
    // QVariant::toBool on text is true for any non-empty string except "0" or "false". This
    // matters because isvalid can hold text: orderByClause compares it with 'true'.
    return m_rows.value(row, m_isValidColumn).toBool();
}

bool SSqlTableModel::rowHasFile(int row) const
{
    const QString path = m_rows.value(row, m_filePathColumn).toString();
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Device rows are never red, and an invalid LoopList slot is an empty slot that has no file to
// miss. Every other row is red when its path is empty or not on disk.
bool SSqlTableModel::rowIsMissingFile(int row) const
{
    if (rowIsDevice(row))
        return false;
    if (rowIsLoopList(row) && !rowIsValid(row))
        return false;
    return !rowHasFile(row);
}

// Record-based twins of the row* helpers, for callers that hold a QSqlRecord, such as the view's
// tooltip code. A field the record lacks reads as empty, so an empty record counts as a library
// row.
bool SSqlTableModel::isDeviceRow(const QSqlRecord& record)
{
    return !record.value(QStringLiteral("deviceid")).toString().isEmpty();
}

bool SSqlTableModel::isLoopListRow(const QSqlRecord& record)
{
    return !record.value(QStringLiteral("looplistid")).toString().isEmpty();
}

bool SSqlTableModel::isLibraryRow(const QSqlRecord& record)
{
    return !isDeviceRow(record) && !isLoopListRow(record);
}

bool SSqlTableModel::isValidRow(const QSqlRecord& record)
{
    return record.value(QStringLiteral("isvalid")).toBool();
}

bool SSqlTableModel::hasFile(const QSqlRecord& record)
{
    const QString path = record.value(QStringLiteral("filepath")).toString();
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool SSqlTableModel::isMissingFileRow(const QSqlRecord& record)
{
    if (isDeviceRow(record))
        return false;
    // Device rows have already returned here, so not-library means a LoopList row.
    if (!isLibraryRow(record) && !isValidRow(record))
        return false;
    return !hasFile(record);
}

int SSqlTableModel::columnCount(const QModelIndex& parent) const
{
    const int own = QSqlTableModel::columnCount(parent);
    // Figure columns are added only at the top level and only while figures are shown.
    return !parent.isValid() && showsFigures() ? own + SAnalysisRepository::E_FIGURE_COUNT : own;
}

int SSqlTableModel::figureColumn(SAnalysisRepository::E_FIGURE figure) const
{
    // The range check keeps out-of-range enum values from mapping onto a column past the figures.
    if (!showsFigures() || figure < 0 || figure >= SAnalysisRepository::E_FIGURE_COUNT)
        return -1;
    return m_ownColumns + int(figure);
}

// Inverse of figureColumn: with 20 own columns, column 21 gives figure 1, and columns below 20
// give -1.
int SSqlTableModel::figureOfColumn(int column) const
{
    const int own = m_ownColumns;
    if (!showsFigures() || column < own || column >= own + SAnalysisRepository::E_FIGURE_COUNT)
        return -1;
    return column - own;
}

// Untranslated names: headerData passes them through tr for display. STableView stores them as
// menu data and matches them back to columns, so they must stay stable. An unknown figure gives an
// empty string.
QString SSqlTableModel::figureField(SAnalysisRepository::E_FIGURE figure)
{
    switch (figure) {
    case SAnalysisRepository::E_FIGURE_TEMPO:
        return QStringLiteral("Detected tempo");
    case SAnalysisRepository::E_FIGURE_LOUDNESS:
        return QStringLiteral("Loudness (LUFS)");
    case SAnalysisRepository::E_FIGURE_TRUE_PEAK:
        return QStringLiteral("True peak");
    default:
        return QString();
    }
}

QVariant SSqlTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal figure sections are handled here; row headers and own columns go to the base
    // class.
    const int figure = orientation == Qt::Horizontal ? figureOfColumn(section) : -1;
    if (figure < 0)
        return QSqlTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return tr(qPrintable(figureField(SAnalysisRepository::E_FIGURE(figure))));
    return QVariant();
}

bool SSqlTableModel::select()
{
    const QString statement = selectStatement();
    // An empty statement, as with no table set, fails without resetting the model.
    if (statement.isEmpty())
        return false;
    beginResetModel();
    // Figures are dropped with the old rows, so the new rows' figures are read when first shown.
    m_figures.clear();
    m_figureRows = 0;
    m_selected = m_rows.start(database(), statement, kFirstPage);
    setLastError(m_rows.error());
    endResetModel();
    return m_selected;
}

// Clears the cache and then announces every fetched row's figure cells as changed. The view then
// asks data(), which finds row >= m_figureRows (now 0) and re-reads every fetched row in one
// batch.
void SSqlTableModel::refreshFigures()
{
    if (!showsFigures() || rowCount() == 0)
        return;
    // Read again when next shown.
    m_figures.clear();
    m_figureRows = 0;
    const int first = figureColumn(SAnalysisRepository::E_FIGURE_TEMPO);
    Q_EMIT dataChanged(index(0, first), index(rowCount() - 1, first + SAnalysisRepository::E_FIGURE_COUNT - 1));
}

QVariant SSqlTableModel::data(const QModelIndex& index, int role) const
{
    const int figure = index.isValid() ? figureOfColumn(index.column()) : -1;
    if (figure >= 0) {
        // Figure cells borrow column 0's foreground, so a missing-file row stays red across its
        // figures.
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole)
            return data(this->index(index.row(), 0), role);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        // One read covers every row fetched since the last read, not only the row asked for.
        if (index.row() >= m_figureRows)
            readFigures();
        const auto found = m_figures.constFind(m_rows.value(index.row(), m_idColumn).toInt());
        // Loops without figures, and NaN or infinite values, show blank.
        if (found == m_figures.cend() || !std::isfinite(found->values[figure]))
            return QVariant();
        const double value = found->values[figure];
        // EditRole gives the raw number; display rounds to one decimal, so 120.04 shows as
        // "120.0".
        return role == Qt::EditRole ? QVariant(value) : QVariant(QString::number(value, 'f', 1));
    }
    if (!index.isValid())
        return QVariant();
    // Red text marks rows whose file is missing (see rowIsMissingFile).
    if (role == Qt::ForegroundRole && rowIsMissingFile(index.row()))
        return QColor(Qt::red);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    // Own cells come straight from the fetched rows; the base class's query is never used.
    return m_rows.value(index.row(), index.column());
}

void SSqlTableModel::setSort(int column, Qt::SortOrder order)
{
    // Kept here because orderByClause must sort figure columns, which the base class does not
    // know.
    m_sortColumn = column;
    m_sortOrder = order;
    QSqlTableModel::setSort(column, order);
}

QString SSqlTableModel::orderByClause() const
{
    // Figure columns sort through SAnalysisRepository::orderTerm; own columns use the base clause.
    const QString prefix = QStringLiteral("ORDER BY ");
    const int figure = figureOfColumn(m_sortColumn);
    const QString clause = figure >= 0 ? prefix + SAnalysisRepository::orderTerm(SAnalysisRepository::E_FIGURE(figure),
                                                                               m_sortOrder == Qt::DescendingOrder)
                                       : QSqlTableModel::orderByClause();
    // A clause without the prefix (no sort set) is returned as it is.
    if (!clause.startsWith(prefix))
        return clause;
    const QSqlRecord fields = record();
    // Sorting by "Loop #" already gives slot order, and a column that is neither own nor figure
    // gets the plain clause.
    if (m_sortColumn < 0 || (figure < 0 && m_sortColumn >= fields.count()) ||
        fields.fieldName(m_sortColumn) == QLatin1String("Loop #"))
        return clause;
    // The library has no slots, and its name order comes straight from an index.
    const QString shown = filter();
    if (!shown.contains(QLatin1String("looplistid")) && !shown.contains(QLatin1String("deviceid")))
        return clause;
    // Equal values stay in slot order.
    return prefix +
           QStringLiteral("((looplistid IS NOT NULL OR deviceid IS NOT NULL) AND isvalid IS NOT 'true'), ") +
           clause.mid(prefix.size()) + QStringLiteral(", \"Loop #\"");
}

Qt::ItemFlags SSqlTableModel::flags(const QModelIndex& index) const
{
    // Figure cells follow column 0's flags (selectable, draggable) but are never editable.
    if (index.isValid() && figureOfColumn(index.column()) >= 0)
        return flags(this->index(index.row(), 0)) & ~Qt::ItemIsEditable;
    Qt::ItemFlags result = QSqlTableModel::flags(index);
    if (!index.isValid())
        return result;
    result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;

    const int row = index.row();
    bool blocked = false;
    // Device rows are blocked when invalid; LoopList rows when invalid or without a file; library
    // rows when the file is gone. Blocked rows can still be dragged and dropped on, but not
    // selected or edited.
    if (rowIsDevice(row))
        blocked = !rowIsValid(row);
    else if (rowIsLoopList(row))
        blocked = !rowIsValid(row) || !rowHasFile(row);
    else
        blocked = !rowHasFile(row);
    if (blocked)
        result &= ~(Qt::ItemIsSelectable | Qt::ItemIsEditable);

    // The length comes from the audio, slots are positions, and stars are clicked.
    const int column = index.column();
    if (column == m_lengthColumn || column == m_loopNumberColumn || column == m_ratingColumn)
        result &= ~Qt::ItemIsEditable;
    return result;
}

// Only moves the view's selection. Unlike the base selectRow, it does not re-read the row from the
// database, and it reports success even without a view.
bool SSqlTableModel::selectRow(int row)
{
    if (m_view)
        m_view->selectRow(row);
    return true;
}

void SSqlTableModel::focusMainWindow() const
{
    // The view's window: the main window that holds it.
    if (m_view)
        m_view->window()->setFocus();
}

bool SSqlTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Non-edit roles go to the base class, after handing focus back to the window.
    if (role != Qt::EditRole) {
        focusMainWindow();
        return QSqlTableModel::setData(index, value, role);
    }
    if (!index.isValid())
        return false;
    // Compared as display text, so typing "3" over a 3 is a success without any write.
    if (value.toString() == data(index, Qt::DisplayRole).toString()) {
        focusMainWindow();
        return true;
    }
    if (!m_view) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    // Any content type other than device, library or LoopList refuses the edit.
    switch (m_view->contentType()) {
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL:
        return setDeviceData(index, value.toString());
    case STableView::E_CONTENT_LIBRARY:
    case STableView::E_CONTENT_LOOPLIST:
        return setLibraryData(index, value);
    default:
        return false;
    }
}

// Reads the stored row afresh by id, so the pedal gets the stored values with one column changed.
// A column the stored row lacks, or an unreadable row, refuses the edit.
bool SSqlTableModel::setDeviceData(const QModelIndex& index, const QString& newText)
{
    const QSqlRecord current = record(index.row());
    const int rowId = current.value(QStringLiteral("id")).toInt();
    const QString column = current.fieldName(index.column());
    const QString guidPatch = current.value(QStringLiteral("guidpatch")).toString();

    QSqlRecord edited = readRow(rowId);
    if (edited.isEmpty() || edited.indexOf(column) < 0) {
        SLOG_WARN("Sql Error: %s", qUtf8Printable(SDatabaseManager::database().lastError().text()));
        focusMainWindow();
        return false;
    }
    edited.setValue(column, newText);
    // A row that had a guidpatch gets a new one along with the edit.
    if (!guidPatch.isEmpty())
        edited.setValue(QStringLiteral("guidpatch"), newGuid());

    // The pedal is the master copy of its loops: the database mirrors it only after
    // the pedal took the change, so a failed write leaves both as they were.
    if (!m_seams || !m_seams->deviceWriter || !m_seams->deviceWriter(edited)) {
        SLOG_WARN("Could not write %s of loop %d to the device", qUtf8Printable(column), rowId);
        // Opened without blocking and deleted when closed, so the edit returns false at once.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Operation failed."),
                                    tr("The change could not be written to the device.\n"
                                       "The loop keeps its previous value."),
                                    QMessageBox::Ok, m_view ? m_view->window() : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("SSqlTableModelMessageBoxDeviceWrite"));
        box->open();
        focusMainWindow();
        return false;
    }

    // Once the pedal has taken the change, a failed database write is only logged and the edit
    // still counts as done.
    if (!writeRow(edited, rowId))
        SLOG_WARN("Sql Error: %s", qUtf8Printable(SDatabaseManager::database().lastError().text()));
    if (m_seams && m_seams->refresh)
        m_seams->refresh();
    else
        reselect();
    focusMainWindow();
    return true;
}

bool SSqlTableModel::setLibraryData(const QModelIndex& index, const QVariant& value)
{
    // m_view is non-null here, because setData refuses edits without a view before routing.
    const QSqlRecord current = record(index.row());
    stCellEdit edit;
    edit.contentType = m_view->contentType();
    edit.rowId = current.value(QStringLiteral("id")).toInt();
    edit.column = current.fieldName(index.column());
    edit.oldValue = current.value(index.column());
    edit.newValue = value;
    edit.oldGuidPatch = current.value(QStringLiteral("guidpatch")).toString();
    if (!edit.oldGuidPatch.isEmpty())
        edit.newGuidPatch = newGuid();

    const bool done = m_seams && m_seams->cellEdit ? m_seams->cellEdit(edit)
                                                   : applyCellEdit(edit, m_seams ? m_seams->refresh : RefreshHandler());
    // The refresh seam, when present, re-reads the views through the edit path; without one this
    // model re-reads itself.
    if (!m_seams || !m_seams->refresh)
        reselect();
    SLOG_PLAIN("Old value: %s, New value: %s", qUtf8Printable(edit.oldValue.toString()),
               qUtf8Printable(edit.newValue.toString()));
    focusMainWindow();
    return done;
}

// Each side is a one-field record typed from its value's metaType. guidpatch is added for library
// edits only, and not when the edited column is guidpatch itself, which would put the field in
// twice. Without checkOld, the "before" record is empty.
SLoopEdit SSqlTableModel::cellChange(const stCellEdit& edit, bool checkOld)
{
    QSqlRecord before;
    QSqlRecord after;
    const auto add = [](QSqlRecord& record, const QString& column, const QVariant& value) {
        QSqlField field(column, value.metaType(), QStringLiteral("loops"));
        field.setValue(value);
        record.append(field);
    };
    add(before, edit.column, edit.oldValue);
    add(after, edit.column, edit.newValue);
    // A LoopList slot keeps the library's settings identity.
    if (edit.contentType == STableView::E_CONTENT_LIBRARY && !edit.newGuidPatch.isEmpty()
        && edit.column != QLatin1String("guidpatch")) {
        add(before, QStringLiteral("guidpatch"), edit.oldGuidPatch);
        add(after, QStringLiteral("guidpatch"), edit.newGuidPatch);
    }
    return SLoopEdit::columns(edit.rowId, checkOld ? before : QSqlRecord(), after);
}

bool SSqlTableModel::applyCellEdit(const stCellEdit& edit, const RefreshHandler& refresh)
{
    // checkOld is false, so the write goes ahead even if the row changed after the edit was built.
    SLoopEdit change = cellChange(edit, false);
    const bool written = change.redo();
    if (!written)
        SLOG_WARN("Could not write %s of loop %d", qUtf8Printable(edit.column), edit.rowId);
    // Refreshes even after a failed write, so the views show what is stored.
    if (refresh)
        refresh();
    return written;
}

void SSqlTableModel::reselect()
{
    // Taken before select, because the model reset clears the view's selection.
    QList<int> rows;
    if (m_view)
        rows = m_view->selectedRowsSorted();
    select();
    if (!m_view || !m_view->selectionModel())
        return;
    QItemSelection selection;
    for (int row : rows) {
        // select fetches only the first page, so a selected row such as 300 with 256 rows fetched
        // is dropped.
        if (row < rowCount())
            selection.select(index(row, 0), index(row, columnCount() - 1));
    }
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

