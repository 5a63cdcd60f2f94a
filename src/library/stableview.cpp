/*
 * A loop table view with a header menu that hides and shows columns by field name, analysis figure
 * columns included, and keeps those choices through model resets and newly added columns. A left
 * press records the selected rows; moving past the drag distance from a selected row starts a
 * copy-only drag. The drag's records are kept in SLoopDrag under a token. Drops are accepted by
 * content type: record drops are handed over with recordsDropped along with their source view, and
 * file URLs dropped on the library are handed on too. Hover tooltips show a loop's file path, and
 * an accepted drag outlines the row under it.
 */
#include "library/stableview.h"

#include "library/saccessiblelooptable.h"

#include "core/slog.h"
#include "library/sloopdrag.h"
#include "library/ssqltablemodel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {
// Column menu entries: the shown text is translated, the field name is not.
const char* const kMenuColumns[] = {
    QT_TRANSLATE_NOOP("STableView", "Length"),      QT_TRANSLATE_NOOP("STableView", "Rating"),
    QT_TRANSLATE_NOOP("STableView", "Description"), QT_TRANSLATE_NOOP("STableView", "Artist"),
    QT_TRANSLATE_NOOP("STableView", "Genre"),       QT_TRANSLATE_NOOP("STableView", "Tags"),
};

// Tries the table model first, because its record(int) hides the query model's. Any other model
// gives an empty record, which the static row tests read as a library row.
QSqlRecord recordAt(const QAbstractItemModel* model, int row)
{
    if (auto* table = qobject_cast<const QSqlTableModel*>(model))
        return table->record(row);
    if (auto* query = qobject_cast<const QSqlQueryModel*>(model))
        return query->record(row);
    return QSqlRecord();
}

// Figure field names are not in the table's record, so for the loops model they map to figure
// columns. Other names are looked up in the model's record, giving -1 when absent or when the
// model is not a query model.
int fieldColumn(const QAbstractItemModel* model, const QString& field)
{
    if (auto* loops = qobject_cast<const SSqlTableModel*>(model)) {
        for (int f = 0; f < SAnalysisRepository::E_FIGURE_COUNT; ++f) {
            if (field == SSqlTableModel::figureField(SAnalysisRepository::E_FIGURE(f)))
                return loops->figureColumn(SAnalysisRepository::E_FIGURE(f));
        }
    }
    if (auto* query = qobject_cast<const QSqlQueryModel*>(model))
        return query->record().indexOf(field);
    return -1;
}
} // namespace

STableView::STableView(QWidget* parent) : QTableView(parent)
{
    SAccessibleLoopTable::install();
    setAcceptDrops(true);
    setAttribute(Qt::WA_MouseTracking);
    viewport()->setAttribute(Qt::WA_MouseTracking);
    viewport()->setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setFocusPolicy(Qt::StrongFocus);

    m_columnMenu = new QMenu(this);
    m_columnMenu->setObjectName(QStringLiteral("STableViewMenuColumns"));
    for (const char* column : kMenuColumns) {
        QAction* action = m_columnMenu->addAction(tr(column));
        // The untranslated name is stored as data, so fieldColumn can match it in any language.
        action->setData(QString::fromLatin1(column));
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::toggled, this, &STableView::onTableHeaderMenuItemToggled);
        m_columnActions << action;
    }
    // What the analysis found: shown when asked for.
    for (int f = 0; f < SAnalysisRepository::E_FIGURE_COUNT; ++f) {
        const QString field = SSqlTableModel::figureField(SAnalysisRepository::E_FIGURE(f));
        QAction* action = m_columnMenu->addAction(tr(qPrintable(field)));
        action->setData(field);
        action->setCheckable(true);
        // Unticked at start, so applyColumnChoices hides the figure columns until they are asked
        // for.
        action->setChecked(false);
        connect(action, &QAction::toggled, this, &STableView::onTableHeaderMenuItemToggled);
        m_columnActions << action;
    }
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &STableView::onCustomContextMenuRequested);

    // Columns that appear are hidden before the table hears of them: it measures
    // every shown section for the header's height at once. Qt's table connects
    // to the header first; its handler is moved behind ours.
    QHeaderView* header = horizontalHeader();
    // Tries the string-based connection, then the pointer one. If either existed, the base handler
    // is connected again after hideColumns; Qt calls slots in connection order, so hideColumns
    // then runs first.
    const bool moved =
        disconnect(header, SIGNAL(sectionCountChanged(int,int)), this, SLOT(columnCountChanged(int,int))) ||
        disconnect(header, &QHeaderView::sectionCountChanged, this, &STableView::columnCountChanged);
    connect(header, &QHeaderView::sectionCountChanged, this, &STableView::hideColumns);
    if (moved)
        connect(header, &QHeaderView::sectionCountChanged, this, &STableView::columnCountChanged);
}

void STableView::setHiddenFields(const QStringList& fields)
{
    m_hiddenFields = fields;
    // An old count of 0 passes hideColumns' growth check. Fields dropped from the list are not
    // shown again here.
    hideColumns(0, horizontalHeader()->count());
}

void STableView::hideColumns(int oldCount, int newCount)
{
    // The header may hear of a new model before the view does.
    const QAbstractItemModel* columns = horizontalHeader()->model();
    // Runs only when columns were added; a shrinking or emptied header has nothing new to hide.
    if (newCount <= oldCount || !columns)
        return;
    for (const QString& field : std::as_const(m_hiddenFields)) {
        const int column = fieldColumn(columns, field);
        if (column >= 0)
            setColumnHidden(column, true);
    }
    // Menu choices are applied after the hidden fields, so unticked columns stay hidden too.
    applyColumnChoices();
}

STableView::~STableView() = default;

void STableView::setModel(QAbstractItemModel* model)
{
    // The reset connection moves with the model, so each select() re-hides the unticked columns.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, &QAbstractItemModel::modelReset, this, &STableView::applyColumnChoices);
    QTableView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, &STableView::applyColumnChoices);
    applyColumnChoices();
}

QList<int> STableView::selectedRowsSorted() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows(0) counts a row only when all its columns are selected.
    const QModelIndexList selected = selectionModel()->selectedRows(0);
    for (const QModelIndex& index : selected)
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int STableView::rowAtPosition(const QPoint& pos) const
{
    // -1 below the last row or outside the table.
    return indexAt(pos).row();
}

void STableView::onCustomContextMenuRequested(QPoint pos)
{
    m_columnMenu->popup(horizontalHeader()->mapToGlobal(pos));
}

void STableView::onTableHeaderMenuItemToggled(bool checked)
{
    // The action's data holds the field name given in the constructor.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int column = fieldColumn(model(), action->data().toString());
    if (column >= 0)
        setColumnHidden(column, !checked);
}

// Only hides: a column comes back only when its entry is ticked, in onTableHeaderMenuItemToggled.
void STableView::applyColumnChoices()
{
    // A model reset brings every column back; the user's choices stand until changed.
    for (QAction* action : std::as_const(m_columnActions)) {
        if (action->isChecked())
            continue;
        const int column = fieldColumn(horizontalHeader()->model(), action->data().toString());
        if (column >= 0)
            setColumnHidden(column, true);
    }
}

void STableView::mousePressEvent(QMouseEvent* event)
{
    // The press row is taken before the base handler changes the selection.
    m_pressRow = rowAtPosition(event->position().toPoint());
    Q_EMIT mousePressed(int(event->button()), this, m_pressRow);
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = event->position().toPoint();
        // Taken after the base handler, so a click on an unselected row makes that row the one
        // dragged.
        m_pressedRows = selectedRowsSorted();
    }
}

void STableView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        if ((pos - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = rowAtPosition(m_pressPoint);
            // A drag starts only from a row that was selected when pressed.
            if (row != -1 && m_pressedRows.contains(row))
                startRecordDrag();
        }
    } else if (event->buttons() == Qt::NoButton) {
        const int row = rowAtPosition(pos);
        const QSqlRecord record = row >= 0 ? recordAt(model(), row) : QSqlRecord();
        // The path is shown for library rows and valid LoopList slots; device rows and empty slots
        // hide any tooltip.
        if (row >= 0 && !SSqlTableModel::isDeviceRow(record) &&
            (SSqlTableModel::isLibraryRow(record) || SSqlTableModel::isValidRow(record)))
            QToolTip::showText(event->globalPosition().toPoint(), record.value(QStringLiteral("filepath")).toString(),
                               this);
        else
            QToolTip::hideText();
    }
    QTableView::mouseMoveEvent(event);
}

void STableView::startRecordDrag()
{
    QList<QSqlRecord> records;
    for (int row : std::as_const(m_pressedRows))
        records.append(recordAt(model(), row));
    for (int row : std::as_const(m_pressedRows))
        SLOG_PLAIN("Current Row=%d", row);

    // The token names this drag's records in SLoopDrag until it is taken or discarded.
    quint64 token = 0;
    QMimeData* data = SLoopDrag::createRecordsData(std::move(records), this, m_pressRow, &token);
    auto* drag = new QDrag(this);
    m_currentDrag = drag;
    drag->setMimeData(data);
    m_accepted = false;
    m_dropRow = -1;
    // Copy only: a file manager offered a move would take the library's own files away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);

    // A drop that took the list owns it; otherwise it goes with the drag.
    SLoopDrag::discard(token);
    m_dragOver = false;
    m_accepted = false;
    m_dropRow = -1;
    // One drag per press: a cancelled drag with the button still down starts no other.
    m_pressedRows.clear();
    // m_currentDrag is a QPointer, so if the drag object is already gone its data() is null and
    // the delete does nothing.
    delete m_currentDrag.data();
    viewport()->update();
}

void STableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
}

void STableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
}

void STableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The outline is drawn over the base paint, and only while an accepted drag is over a row.
    if (!m_dragOver || !m_accepted || m_dropRow == -1)
        return;
    QPainter painter(viewport());
    painter.setPen(QColor(Qt::darkBlue));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(columnViewportPosition(0), rowViewportPosition(m_dropRow), viewport()->width() - 1,
                     rowHeight(m_dropRow));
}

void STableView::contextMenuEvent(QContextMenuEvent* event)
{
    // No menu is built here: the local and global positions go to whoever listens to contextMenu.
    event->accept();
    Q_EMIT contextMenu(event->pos(), event->globalPos());
}

bool STableView::acceptsRecordsFrom(const STableView* source) const
{
    if (!source)
        return false;
    // LoopList records go to LoopList views (this one too, to reorder) and to device views. Any
    // other source needs a different view of another content type, so library to library is
    // refused, while library to LoopList is accepted.
    if (source->contentType() == E_CONTENT_LOOPLIST)
        return m_contentType == E_CONTENT_LOOPLIST || isDeviceView();
    return source != this && source->contentType() != m_contentType;
}

bool STableView::acceptsOtherData(const QMimeData* data) const
{
    // Only library views take file URLs.
    return m_contentType == E_CONTENT_LIBRARY && data && data->hasUrls() && !data->urls().isEmpty();
}

// The view that started a record drag, from the handle in its payload; a handle this
// process did not hand out, or one whose drag has ended, names no view.
static STableView* recordSource(const QDropEvent* event)
{
    quint64 token = 0;
    qint32 pressRow = -1;
    // Data whose payload cannot be read names no source.
    if (!SLoopDrag::readRecordsData(event->mimeData(), token, pressRow))
        return nullptr;
    auto* source = qobject_cast<STableView*>(SLoopDrag::sourceOf(token));
    // When the system knows the drag's source it must be the registered one.
    if (source && event->source() && event->source() != source)
        return nullptr;
    return source;
}

void STableView::dragEnterEvent(QDragEnterEvent* event)
{
    m_dragOver = true;
    m_dropRow = rowAtPosition(event->position().toPoint());
    bool accept = false;
    // Record payloads are judged by their source view; anything else by the URL rule.
    if (event->mimeData()->hasFormat(SLoopDrag::recordsFormat))
        accept = acceptsRecordsFrom(recordSource(event));
    else
        accept = acceptsOtherData(event->mimeData());
    m_accepted = accept;
    if (accept) {
        // The proposed action is taken; record drags propose only copying.
        event->setDropAction(event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

void STableView::dragMoveEvent(QDragMoveEvent* event)
{
    m_dropRow = rowAtPosition(event->position().toPoint());
    // Record acceptance is decided once on entering and kept; other data is checked at each move.
    if (!event->mimeData()->hasFormat(SLoopDrag::recordsFormat))
        m_accepted = acceptsOtherData(event->mimeData());
    if (m_accepted) {
        event->setDropAction(event->proposedAction());
        event->accept();
        // Scrolls while the drag is near an edge, so rows out of sight can be reached.
        startAutoScroll();
    } else {
        event->ignore();
    }
    viewport()->update();
}

void STableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTableView::dragLeaveEvent(event);
    m_dragOver = false;
    m_accepted = false;
    m_dropRow = -1;
    // The repaint clears the drop outline.
    viewport()->update();
}

void STableView::dropEvent(QDropEvent* event)
{
    m_dragOver = false;
    const QPoint pos = event->position().toPoint();
    if (event->mimeData()->hasFormat(SLoopDrag::recordsFormat)) {
        quint64 token = 0;
        qint32 pressRow = -1;
        STableView* source = recordSource(event);
        // The token and press row are read again here to check the drop against the press.
        if (!source || !SLoopDrag::readRecordsData(event->mimeData(), token, pressRow)) {
            SLOG_WARN("Refused a loop drop with an unknown handle");
            event->ignore();
            viewport()->update();
            return;
        }
        // Dropped back where it started, or somewhere this view would not take it.
        if ((source == this && rowAtPosition(pos) == pressRow) || !acceptsRecordsFrom(source)) {
            // The records are discarded on a refused drop, so nothing is left under the token.
            SLoopDrag::discard(token);
            event->ignore();
            viewport()->update();
            return;
        }
        QList<QSqlRecord> records;
        // Takes the records out of SLoopDrag, so startRecordDrag's later discard finds nothing.
        SLoopDrag::take(token, records);
        event->setDropAction(event->proposedAction());
        event->accept();
        viewport()->update();
        Q_EMIT recordsDropped(pos, records, source, this);
        return;
    }
    event->ignore();
    viewport()->update();
    // File URLs are handed on through the URL form of recordsDropped, and only for library views.
    if (acceptsOtherData(event->mimeData()))
        Q_EMIT recordsDropped(event->mimeData()->urls());
}
