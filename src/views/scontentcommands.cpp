/*
 * Runs the content views' commands (copy, cut, paste, delete, import, export, audio edits and
 * shaping) over the current table view. All access to models, the current view and row, the undo
 * stack and refreshes goes through the host callbacks in m_host. Copy and cut hand the clipboard a
 * collector; paste asks the clipboard to call back paste(), which picks copyToDevice or
 * copyIntoTable by the target's content type. A cut is completed by the paste: the moved rows are
 * removed or moved by the pushed command and the clipboard is cleared. File, edit and transfer
 * work is delegated to three action objects owned by the owner widget.
 */
#include "views/scontentcommands.h"
#include "library/slooprecord.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "library/sloopclipboard.h"
#include "library/slooplistrepository.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"
#include "views/sactionregistry.h"
#include "views/scontentviewcommand.h"
#include "views/sdevicenode.h"
#include "views/sloopeditactions.h"
#include "views/sloopfileactions.h"
#include "views/sloopshapestep.h"
#include "views/slooptransferactions.h"

#include <QWidget>

SContentCommands::SContentCommands(stHost host, QWidget* owner) : QObject(owner), m_host(std::move(host))
{
    // The action objects take the owner widget as Qt parent, so they live as long as it does, not
    // as this object.
    m_fileActions = new SLoopFileActions(owner);
    m_editActions = new SLoopEditActions(owner);
    m_transferActions = new SLoopTransferActions(owner);
}

SContentCommands::~SContentCommands() = default;

// Returns true when the id was handled here; ids in the range from NORMALIZE to MULTIPLY_8X all go
// to editLoops, so that range must stay contiguous in the enum.
bool SContentCommands::run(int actionId)
{
    switch (actionId) {
    case SActionRegistry::E_ACTION_COPY:
        copySelection();
        return true;
    case SActionRegistry::E_ACTION_CUT:
        cutSelection();
        return true;
    case SActionRegistry::E_ACTION_PASTE:
        pasteHere();
        return true;
    case SActionRegistry::E_ACTION_DELETE:
        deleteSelection();
        return true;
    case SActionRegistry::E_ACTION_ADD_TO_LIBRARY:
        importWithDialog();
        return true;
    case SActionRegistry::E_ACTION_EXPORT_LOOP:
        exportSelection();
        return true;
    default:
        if (actionId >= SActionRegistry::E_ACTION_NORMALIZE && actionId <= SActionRegistry::E_ACTION_MULTIPLY_8X) {
            editLoops(actionId);
            return true;
        }
        return false;
    }
}

// Records come in the view's sorted row order; a null view or one without a model gives an empty
// list.
QList<QSqlRecord> SContentCommands::selectedRecords(const STableView* view) const
{
    QList<QSqlRecord> records;
    SSqlTableModel* model = view ? m_host.modelOf(view) : nullptr;
    if (!model)
        return records;
    for (int row : view->selectedRowsSorted())
        records << model->record(row);
    return records;
}

QList<QSqlRecord> SContentCommands::rowsFrom(const STableView* view, int startRow) const
{
    QList<QSqlRecord> rows;
    SSqlTableModel* model = m_host.modelOf(view);
    if (!model)
        return rows;
    // Every row is fetched first, so slots beyond the rows loaded so far are included; a start row
    // past the end gives an empty list.
    while (model->canFetchMore())
        model->fetchMore();
    for (int row = startRow; row < model->rowCount(); ++row)
        rows << model->record(row);
    return rows;
}

// Fails only for a missing view or model; an empty selection still succeeds with no records.
bool SContentCommands::collectSelection(QList<QSqlRecord>& records, STableView* view) const
{
    if (!view || !m_host.modelOf(view)) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    records = selectedRecords(view);
    return true;
}

void SContentCommands::copySelection()
{
    SLoopClipboard::instance()->copy(
        [this](QList<QSqlRecord>& records, STableView* view) { return collectSelection(records, view); },
        m_host.currentView());
    m_host.editStateChanged();
}

void SContentCommands::cutSelection()
{
    // Cut collects like Copy; the paste that completes it moves the loops.
    SLoopClipboard::instance()->cut(
        [this](QList<QSqlRecord>& records, STableView* view) { return collectSelection(records, view); },
        m_host.currentView());
    m_host.editStateChanged();
}

void SContentCommands::pasteHere()
{
    SLoopClipboard::instance()->paste(
        [this](QList<QSqlRecord> records, STableView::E_CONTENTTYPE type, STableView* target, int startRow) {
            return paste(records, type, target, startRow);
        },
        m_host.currentView(), m_host.currentRow());
}

void SContentCommands::deleteSelection()
{
    deleteRows(m_host.currentView());
}

// Returns true for any pedal, library or LoopList target even when nothing was written; false only
// when the target or its model is missing or the type is another.
bool SContentCommands::paste(QList<QSqlRecord> records, STableView::E_CONTENTTYPE sourceType, STableView* target,
                             int startRow)
{
    if (!target || !m_host.modelOf(target)) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    SLoopClipboard* clipboard = SLoopClipboard::instance();
    const bool cut = clipboard->clipMode() == SLoopClipboard::E_CLIP_CUT;
    switch (target->contentType()) {
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL: {
        // A negative start row (no current row) is raised to 0, the first slot. written holds the
        // ids of the loops that reached the pedal.
        const QList<int> written = copyToDevice(records, target, qMax(startRow, 0));
        const bool fromTable =
            sourceType == STableView::E_CONTENT_LIBRARY || sourceType == STableView::E_CONTENT_LOOPLIST;
        // Only a cut from the library or a LoopList removes source rows; a cut from a pedal leaves
        // it, and the clipboard then stays as it was.
        if (cut && fromTable && !written.isEmpty()) {
            // The loops that reached the pedal leave the rows they were cut from; the others stay.
            // Read again: a loop's first copy to a pedal gave its row identifiers.
            QList<int> ids;
            for (const QSqlRecord& record : std::as_const(records)) {
                const int id = record.value(LoopColumn::Id).toInt();
                if (written.contains(id))
                    ids << id;
            }
            m_host.push(SContentViewCommand::deletion(SLoopRepository::rows(ids), sourceType), false);
            clipboard->clear();
            m_host.editStateChanged();
        }
        return true;
    }
    case STableView::E_CONTENT_LIBRARY:
    case STableView::E_CONTENT_LOOPLIST:
        // The clipboard is cleared only when the cut's command was pushed; a declined or failed
        // paste keeps the cut pending.
        if (copyIntoTable(records, sourceType, target, qMax(startRow, 0), cut) && cut) {
            clipboard->clear();
            m_host.editStateChanged();
        }
        return true;
    default:
        return false;
    }
}

// Library targets take every record as they are; LoopList targets pair records with slots from
// startRow on, up to the count confirmSlots allows. Five records with a confirmed count of 3 take
// the first three records into the first three slots.
bool SContentCommands::copyIntoTable(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType,
                                     STableView* target, int startRow, bool move)
{
    if (!m_host.modelOf(target) || records.isEmpty())
        return false;
    const STableView::E_CONTENTTYPE targetType = target->contentType();
    // Every command pushed here gets the pedal reader before it goes on the undo stack.
    const auto reading = [this](SContentViewCommand* command) {
        command->setPedalReader(m_readPedal);
        return command;
    };
    if (targetType == STableView::E_CONTENT_LIBRARY)
        return m_host.push(reading(move ? SContentViewCommand::move(records, sourceType, targetType)
                                        : SContentViewCommand::copy(records, sourceType, targetType)),
                           false);
    // A LoopList: its slots from the start row on.
    const QList<QSqlRecord> slotRows = rowsFrom(target, startRow);
    const int count = m_transferActions->confirmSlots(int(records.size()), slotRows);
    // A count of zero or less ends the paste with nothing pushed.
    if (count <= 0)
        return false;
    return m_host.push(reading(move ? SContentViewCommand::move(records.mid(0, count), sourceType, targetType,
                                                                slotRows.mid(0, count))
                                    : SContentViewCommand::copy(records.mid(0, count), sourceType, targetType,
                                                                slotRows.mid(0, count))),
                       false);
}

// Returns the ids written, as the request reports them; showWritten is the callback that reports
// memory and refreshes when the write is done.
QList<int> SContentCommands::copyToDevice(const QList<QSqlRecord>& records, STableView* target, int startRow)
{
    auto* node = qobject_cast<SDeviceNode*>(target->sourceObject());
    if (!m_host.modelOf(target) || !node || startRow < 0) {
        SLOG_WARN("Found null pointer");
        return {};
    }
    const QList<QSqlRecord> slotRows = rowsFrom(target, startRow);
    const bool internal = target->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL;
    const stLoopsWriteRequest request = m_transferActions->copyToDevice(
        records, slotRows, {node->deviceId(), node->deviceName(), internal},
        [this](const stLoopsWriteRequest& done) { showWritten(done); });
    return request.written;
}

bool SContentCommands::deleteRows(STableView* view)
{
    if (!view || !m_host.modelOf(view)) {
        SLOG_WARN("Found null pointer");
        return false;
    }
    const QList<QSqlRecord> selected = selectedRecords(view);
    if (selected.isEmpty())
        return false;

    // Library and LoopList deletes leave result true; only a pedal delete can make it false, when
    // the delete or any slot of its outcome fails.
    bool result = true;
    switch (view->contentType()) {
    case STableView::E_CONTENT_LIBRARY:
        if (m_fileActions->deleteLibraryLoops(selected))
            m_host.detailsCleared();
        break;
    case STableView::E_CONTENT_LOOPLIST:
        m_fileActions->deleteLoopListLoops(selected);
        break;
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL: {
        SDeviceSlotEraser::stOutcome outcome;
        const bool internal = view->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL;
        result = m_fileActions->deleteDeviceLoops(selected, internal, SDeviceHandler::instance(), &outcome)
                 && outcome.ok();
        // Memory figures are emitted when any slot was emptied or failed, so the shown memory
        // follows even a partial delete.
        if (!outcome.emptiedSlots.isEmpty() || !outcome.failedSlots.isEmpty())
            Q_EMIT memoryInfo(outcome.freeInternal, outcome.usedInternal, outcome.freeExternal, outcome.usedExternal);
        break;
    }
    default:
        return false;
    }
    // The refresh and notifications run for every handled type, including a failed pedal delete.
    m_host.refresh();
    m_host.selectionChanged(view);
    m_host.editStateChanged();
    return result;
}

void SContentCommands::dropRecords(QPoint droppedAt, QList<QSqlRecord> records, QWidget* source,
                                   QWidget* destination)
{
    auto* from = qobject_cast<STableView*>(source);
    auto* onto = qobject_cast<STableView*>(destination);
    if (!from || !onto || !m_host.modelOf(onto)) {
        SLOG_WARN("Found null pointer");
        return;
    }
    // A drop below the last row gives -1, so pedal and LoopList drops there are ignored; library
    // drops ignore the position. A drop always copies, never moves.
    const int startRow = onto->indexAt(droppedAt).row();
    switch (onto->contentType()) {
    case STableView::E_CONTENT_DEVICE_INTERNAL:
    case STableView::E_CONTENT_DEVICE_EXTERNAL:
        if (startRow >= 0)
            copyToDevice(records, onto, startRow);
        break;
    case STableView::E_CONTENT_LIBRARY:
        copyIntoTable(records, from->contentType(), onto, 0, false);
        break;
    case STableView::E_CONTENT_LOOPLIST:
        if (startRow >= 0)
            copyIntoTable(records, from->contentType(), onto, startRow, false);
        break;
    default:
        break;
    }
}

void SContentCommands::dropUrls(QList<QUrl> urls)
{
    if (m_fileActions->addDropped(urls) > 0)
        m_host.refresh();
}

void SContentCommands::importWithDialog()
{
    if (m_fileActions->addWithDialog() > 0)
        m_host.refresh();
}

void SContentCommands::exportSelection()
{
    STableView* view = m_host.currentView();
    if (!view || !m_host.modelOf(view)) {
        SLOG_WARN("Found null pointer");
        return;
    }
    m_fileActions->exportLoop(selectedRecords(view));
}

void SContentCommands::editLoops(int actionId)
{
    STableView* view = m_host.currentView();
    if (!view || !m_host.modelOf(view)) {
        SLOG_WARN("Found null pointer");
        return;
    }
    const QList<QSqlRecord> selected = selectedRecords(view);
    int shown = -1;
    switch (actionId) {
    case SActionRegistry::E_ACTION_NORMALIZE:
        shown = m_editActions->attenuate(0, -0.3f, selected);
        break;
    case SActionRegistry::E_ACTION_ATTENUATE_3DB:
        shown = m_editActions->attenuate(1, -3.0f, selected);
        break;
    case SActionRegistry::E_ACTION_ATTENUATE_6DB:
        shown = m_editActions->attenuate(1, -6.0f, selected);
        break;
    default:
        // The multiply factor is the action's offset from MULTIPLY_2X plus one: MULTIPLY_2X passes
        // 1, the next action 2.
        shown = m_editActions->multiply(actionId - SActionRegistry::E_ACTION_MULTIPLY_2X + 1, selected);
        break;
    }
    // A negative result means the edit produced no loop to show, and nothing else is done.
    if (shown < 0)
        return;
    // The details pane is cleared only for a single loop.
    if (selected.size() == 1)
        m_host.detailsCleared();
    // The changed loop (or the one saved beside it) is the one selected afterwards.
    m_host.showLoop(view, shown);
}

void SContentCommands::shapeSelection(bool level)
{
    STableView* view = m_host.currentView();
    if (!view || !m_host.modelOf(view)) {
        SLOG_WARN("Found null pointer");
        return;
    }
    const STableView::E_CONTENTTYPE shown = view->contentType();
    // Library loops and a LoopList's; the pedal's are changed through the library.
    if (shown != STableView::E_CONTENT_LIBRARY && shown != STableView::E_CONTENT_LOOPLIST)
        return;
    QList<QSqlRecord> loops;
    // Only rows with a file path are shaped; rows without one are skipped silently.
    for (const QSqlRecord& row : selectedRecords(view))
        if (!row.value(QStringLiteral("filepath")).toString().isEmpty())
            loops << row;
    if (!loops.isEmpty())
        shapeLoops(view, level, loops);
}

void SContentCommands::shapeLoops(STableView* view, bool level, const QList<QSqlRecord>& records)
{
    SLOG_SCOPE();
    SLoopEditActions::stShapeOutcome outcome =
        level ? m_editActions->levelToLoudness(records) : m_editActions->fitToTempo(records);
    // Without a shaper nothing goes on the undo stack, but the summary is still told.
    if (outcome.shaper) {
        int shown = -1;
        // The first report that changed and has a row id is the loop selected afterwards.
        for (const SLoopShaper::stReport& report : outcome.shaper->reports()) {
            if (report.changed && report.rowId >= 0) {
                shown = report.rowId;
                break;
            }
        }
        auto* step =
            new SLoopShapeStep(std::move(outcome.shaper), level ? tr("Level to Loudness") : tr("Fit to Tempo"));
        // The work is done already: the step only keeps it for undo (its push refreshes the tables).
        if (m_host.push(step, true) && view && shown >= 0 && view->contentType() == STableView::E_CONTENT_LIBRARY)
            m_host.showLoop(view, shown);
    }
    m_editActions->tellSummary(outcome);
}

// Shapes every loop with a file in the given LoopList, with no view to select a result in.
void SContentCommands::editLoopList(int loopListId, bool level)
{
    SLOG_SCOPE();
    QList<QSqlRecord> loops;
    for (const QSqlRecord& row : SLoopListRepository::loops(loopListId))
        if (!row.value(QStringLiteral("filepath")).toString().isEmpty())
            loops << row;
    if (loops.isEmpty())
        return;
    shapeLoops(nullptr, level, loops);
}

// Empties one pedal slot; the delete's result is not used, and view must not be null since its
// content type is read.
void SContentCommands::clearIncomplete(STableView* view, const QSqlRecord& row)
{
    SLOG_SCOPE();
    SDeviceSlotEraser::stOutcome outcome;
    const bool internal = view->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL;
    m_fileActions->deleteDeviceLoops({row}, internal, SDeviceHandler::instance(), &outcome);
    if (!outcome.emptiedSlots.isEmpty() || !outcome.failedSlots.isEmpty())
        Q_EMIT memoryInfo(outcome.freeInternal, outcome.usedInternal, outcome.freeExternal, outcome.usedExternal);
    m_host.refresh();
}

// Writes the given library record into this row's pedal slot; the view must be a pedal view whose
// source is a device node.
void SContentCommands::writeAgain(STableView* view, const QSqlRecord& row, const QSqlRecord& library)
{
    SLOG_SCOPE();
    auto* node = qobject_cast<SDeviceNode*>(view->sourceObject());
    if (!node) {
        SLOG_WARN("Found null pointer");
        return;
    }
    const bool internal = view->contentType() == STableView::E_CONTENT_DEVICE_INTERNAL;
    m_transferActions->copyToDevice({library}, {row}, {node->deviceId(), node->deviceName(), internal},
                                    [this](const stLoopsWriteRequest& done) { showWritten(done); });
}

void SContentCommands::showWritten(const stLoopsWriteRequest& request)
{
    // Memory is emitted only when the write read it; the tables are refreshed either way.
    if (request.memoryRead)
        Q_EMIT memoryInfo(request.memory.freeInternal, request.memory.usedInternal, request.memory.freeExternal,
                          request.memory.usedExternal);
    m_host.refresh();
}
