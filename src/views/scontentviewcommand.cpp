/*
 * Undo steps for the content view's loop edits: deletes, library inserts, pastes, moves, cell
 * edits and edits built elsewhere. Each factory sets the kind, the target type and either a ready
 * SLoopEdit or the source rows and target slots. A copy or move builds its edit only on its first
 * run, in prepareTransfer, where pedal loops are first read into the library folder. run then
 * redoes or undoes the edit and removes the files fetched by a failed first run. failureText
 * explains conflicts and stays silent when the user was already told.
 */
#include "views/scontentviewcommand.h"

#include "core/slog.h"
#include "device/sdeviceoperations.h"
#include "device/sevent.h"
#include "library/slooprecord.h"
#include "sync/spedalloopfetcher.h"
#include "views/smessagebox.h"
#include "views/sprogressdialog.h"

#include <QFile>
#include <QSet>
#include <QStringList>

namespace {
// Reads one loop file from the pedal to localPath under a modal progress dialog; a dialog result
// of 0 counts as success.
bool readUnderProgressDialog(const QString& devicePath, const QString& localPath, QWidget* parent)
{
    stFileTransfer transfer {devicePath, localPath};
    SProgressDialog dialog(SEvent::E_READ_LOOP, &transfer, parent);
    dialog.execProgress();
    return dialog.intResult() == 0;
}

bool isDevice(STableView::E_CONTENTTYPE type)
{
    return type == STableView::E_CONTENT_DEVICE_INTERNAL || type == STableView::E_CONTENT_DEVICE_EXTERNAL;
}

// A loop as a library row: not in a LoopList, not on a pedal.
QSqlRecord forLibrary(QSqlRecord record, bool fromDevice)
{
    // Clearing the id and every LoopList and pedal link makes the insertion create a fresh library
    // row instead of pointing back at the source row.
    SLoopRecord::setNull(record, {LoopColumn::Id, LoopColumn::LoopListId, LoopColumn::DeviceId,
                                  LoopColumn::DeviceName, LoopColumn::StoragePath, LoopColumn::SlotNumber});
    // The pedal's staged copy lives in the working folder, which goes at close.
    if (fromDevice)
        SLoopRecord::setNull(record, {LoopColumn::TempPath});
    SLoopRecord::setText(record, LoopColumn::IsValid, QStringLiteral("false"));
    SLoopRecord::setText(record, LoopColumn::InLibrary, QStringLiteral("true"));
    return record;
}

// A loop over a LoopList slot: the slot's row, place and number.
QSqlRecord forSlot(QSqlRecord record, const QSqlRecord& slot, bool fromDevice)
{
    // Taking the slot's id, LoopList and slot number makes slotFilling write the loop over that
    // very slot row.
    for (const QString& column : {LoopColumn::Id, LoopColumn::LoopListId, LoopColumn::SlotNumber})
        record.setValue(column, slot.value(column));
    SLoopRecord::setNull(record, {LoopColumn::DeviceId, LoopColumn::DeviceName, LoopColumn::StoragePath});
    if (fromDevice)
        SLoopRecord::setNull(record, {LoopColumn::TempPath});
    SLoopRecord::setText(record, LoopColumn::IsValid, QStringLiteral("true"));
    SLoopRecord::setText(record, LoopColumn::InLibrary, QStringLiteral("false"));
    return record;
}

QString stepText(int kind)
{
    switch (kind) {
    case SContentViewCommand::E_DELETE:
        return QObject::tr("Delete");
    case SContentViewCommand::E_INSERT:
        return QObject::tr("Add To Library");
    case SContentViewCommand::E_COPY:
        return QObject::tr("Paste");
    case SContentViewCommand::E_MOVE:
        return QObject::tr("Move");
    default:
        return QObject::tr("Edit");
    }
}
} // namespace

// The pedal reader starts as the progress-dialog read; tests or callers may swap it with
// setPedalReader.
SContentViewCommand::SContentViewCommand(int kind, const QString& text)
    : SUndoStep(text), m_readPedal(&readUnderProgressDialog), m_kind(kind)
{
    setDisablesWindow(true);
}

void SContentViewCommand::setPedalReader(PedalReader reader)
{
    // An empty reader restores the default, so m_readPedal is never empty when prepareTransfer
    // calls it.
    m_readPedal = reader ? std::move(reader) : PedalReader(&readUnderProgressDialog);
}

SContentViewCommand* SContentViewCommand::deletion(const QList<QSqlRecord>& shown, STableView::E_CONTENTTYPE target)
{
    auto* command = new SContentViewCommand(E_DELETE, stepText(E_DELETE));
    command->m_targetType = target;
    // Library rows are deleted outright; rows of any other target are emptied, so their slots
    // stay.
    command->m_edit = target == STableView::E_CONTENT_LIBRARY ? SLoopEdit::deletionOf(shown)
                                                              : SLoopEdit::emptyingOf(shown);
    return command;
}

SContentViewCommand* SContentViewCommand::insertion(const QList<QSqlRecord>& records)
{
    auto* command = new SContentViewCommand(E_INSERT, stepText(E_INSERT));
    command->m_targetType = STableView::E_CONTENT_LIBRARY;
    command->m_edit = SLoopEdit::insertion(records);
    return command;
}

SContentViewCommand* SContentViewCommand::copy(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType,
                                               STableView::E_CONTENTTYPE target, const QList<QSqlRecord>& targetSlots)
{
    auto* command = new SContentViewCommand(E_COPY, stepText(E_COPY));
    command->m_sourceType = sourceType;
    command->m_targetType = target;
    command->m_sources = records;
    command->m_targetSlots = targetSlots;
    return command;
}

SContentViewCommand* SContentViewCommand::move(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType,
                                               STableView::E_CONTENTTYPE target, const QList<QSqlRecord>& targetSlots)
{
    // The edit is still built by prepareTransfer; the move kind only makes it also take away the
    // sources that leave.
    SContentViewCommand* command = copy(records, sourceType, target, targetSlots);
    command->m_kind = E_MOVE;
    command->setText(stepText(E_MOVE));
    return command;
}

SContentViewCommand* SContentViewCommand::cellEdit(const stCellEdit& edit)
{
    auto* command = new SContentViewCommand(E_CELL_EDIT, stepText(E_CELL_EDIT));
    command->m_targetType = edit.contentType;
    command->m_edit = SSqlTableModel::cellChange(edit);
    return command;
}

SContentViewCommand* SContentViewCommand::fromEdit(int kind, const SLoopEdit& edit, const QString& text)
{
    auto* command = new SContentViewCommand(kind, text.isEmpty() ? stepText(kind) : text);
    command->m_edit = edit;
    // Only an edit that empties slots targets a LoopList; every other operation is treated as a
    // library edit.
    command->m_targetType = edit.operation() == SLoopEdit::E_OPERATION_EMPTY_SLOTS ? STableView::E_CONTENT_LOOPLIST
                                                                                   : STableView::E_CONTENT_LIBRARY;
    return command;
}

// The first run of a copy or a move: pedal loops get their files, the records
// their place, and the edit is made.
bool SContentViewCommand::prepareTransfer()
{
    const bool toLoopList = m_targetType == STableView::E_CONTENT_LOOPLIST;
    if (!toLoopList && m_targetType != STableView::E_CONTENT_LIBRARY) {
        SLOG_WARN("Loops can be copied only into the library or a LoopList");
        return false;
    }
    QList<QSqlRecord> records = m_sources;
    // Into a LoopList only as many loops as there are target slots are taken: 5 sources over 3
    // slots keep the first 3.
    if (toLoopList)
        records = records.mid(0, m_targetSlots.size());
    // kept holds each remaining record's index in m_sources, which is also its index in
    // m_targetSlots; it starts as 0, 1, 2, ….
    QList<int> kept;
    for (int i = 0; i < records.size(); ++i)
        kept << i;

    const bool fromDevice = isDevice(m_sourceType);
    if (fromDevice) {
        QWidget* parent = window();
        // Loops the library holds already are not copied into it again: those
        // it knows by their version are not even read from the pedal.
        QStringList known;
        QList<int> candidates;
        if (!toLoopList) {
            // One flag per record; a loop already in the library is only named for the message,
            // and candidates keeps the original index of each loop still to read.
            const QList<bool> inLibrary = SPedalLoopFetcher::versionsInLibrary(records);
            QList<QSqlRecord> left;
            for (int i = 0; i < records.size(); ++i) {
                if (inLibrary.value(i)) {
                    known << records.at(i).value(LoopColumn::Name).toString();
                } else {
                    left << records.at(i);
                    candidates << i;
                }
            }
            records = left;
        }
        SPedalLoopFetcher::stOutcome outcome = SPedalLoopFetcher::fetch(
            records, SPedalLoopFetcher::libraryFolder(),
            [this, parent](const QString& devicePath, const QString& localPath) {
                return m_readPedal(devicePath, localPath, parent);
            });
        for (const QString& name : outcome.renamed) {
            auto* box = new SMessageBox(QMessageBox::Information, QString(),
                                        QObject::tr("There is already a loop with same name in your Library.\n"
                                                    "The copied loop will be renamed as '%1' and added to your Library.")
                                            .arg(name),
                                        QMessageBox::Ok, parent);
            box->setObjectName(QStringLiteral("SContentViewCommandMessageBoxRenamed"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        if (!toLoopList) {
            SPedalLoopFetcher::dropKnownAudio(outcome, known);
            // fetchedFrom counts positions in the shortened list, so candidates maps them back:
            // with records 0, 1, 2 and record 1 known, candidates is {0, 2} and fetchedFrom {0, 1}
            // becomes {0, 2}.
            for (int& index : outcome.fetchedFrom)
                index = candidates.value(index, index);
        }
        if (!known.isEmpty())
            tell(parent, QMessageBox::Information,
                 known.size() == 1 ? QObject::tr("Already in the library: 1 loop")
                                   : QObject::tr("Already in the library: %1 loops").arg(known.size()),
                 known.join(QLatin1Char('\n')));
        m_unread = outcome.failed;
        if (!m_unread.isEmpty())
            tell(parent, QMessageBox::Warning,
                 QObject::tr("These loops could not be read from the pedal and were not added:"),
                 m_unread.join(QLatin1Char('\n')));
        records = outcome.records;
        kept = outcome.fetchedFrom;
        for (const QSqlRecord& record : records)
            m_fetchedFiles << record.value(LoopColumn::FilePath).toString();
        if (records.isEmpty()) {
            // Every loop was skipped or failed and the user has already seen why, so failureText
            // returns nothing for this run.
            m_toldAlready = true;
            return false;
        }
    }

    QList<QSqlRecord> prepared;
    QList<QSqlRecord> slotsUsed;
    for (int i = 0; i < records.size(); ++i) {
        if (toLoopList) {
            // kept.at(i) picks the slot of the loop's original position, so a skipped or unread
            // loop does not shift the later loops onto the wrong slots.
            const QSqlRecord& slot = m_targetSlots.at(kept.at(i));
            prepared << forSlot(records.at(i), slot, fromDevice);
            slotsUsed << slot;
        } else {
            prepared << forLibrary(records.at(i), fromDevice);
        }
    }
    // Into a LoopList the prepared rows fill the used slots; into the library they become new
    // rows.
    m_edit = toLoopList ? SLoopEdit::slotFilling(prepared, slotsUsed) : SLoopEdit::insertion(prepared);

    // A move from a pedal leaves the pedal's loops in place; only library and LoopList sources are
    // taken away.
    if (m_kind == E_MOVE && !fromDevice) {
        // A source slot that is also a target slot is simply written over.
        QSet<int> targets;
        for (const QSqlRecord& slot : slotsUsed)
            targets.insert(slot.value(LoopColumn::Id).toInt());
        QList<QSqlRecord> leaving;
        for (int index : kept) {
            const QSqlRecord& source = m_sources.at(index);
            // A source slot that is also a target keeps its row, since the fill already writes
            // over it; taking it away would undo the fill.
            if (!targets.contains(source.value(LoopColumn::Id).toInt()))
                leaving << source;
        }
        if (!leaving.isEmpty())
            m_edit.append(m_sourceType == STableView::E_CONTENT_LIBRARY ? SLoopEdit::deletionOf(leaving)
                                                                        : SLoopEdit::emptyingOf(leaving));
    }
    return true;
}

bool SContentViewCommand::run(bool forward, bool first)
{
    SLOG_SCOPE();
    // Reset on every run, so only an early return of this run silences failureText.
    m_toldAlready = false;
    // Only the first run prepares a copy or move; every later run replays the stored m_edit in
    // either direction.
    if (first && (m_kind == E_COPY || m_kind == E_MOVE) && !prepareTransfer()) {
        for (const QString& file : std::as_const(m_fetchedFiles))
            QFile::remove(file);
        return false;
    }
    const bool done = forward ? m_edit.redo() : m_edit.undo();
    // Only a failed first run removes the fetched files; after a later failure they stay, since
    // the step had already been done once.
    if (!done && first) {
        // No row points at the files this run brought in.
        for (const QString& file : std::as_const(m_fetchedFiles))
            QFile::remove(file);
    }
    return done;
}

QString SContentViewCommand::failureText(bool forward, bool first) const
{
    if (m_toldAlready)
        return QString();
    // The conflict text depends on direction: an undo, a first run ("done") or a later forward run
    // ("redone").
    if (m_edit.conflict()) {
        const QString loop = m_edit.conflictName().isEmpty()
                                 ? QObject::tr("A loop")
                                 : QObject::tr("The loop '%1'").arg(m_edit.conflictName());
        return (!forward ? QObject::tr("'%1' could not be undone: %2 was changed elsewhere in the meantime.")
                : first  ? QObject::tr("'%1' could not be done: %2 was changed elsewhere in the meantime.")
                         : QObject::tr("'%1' could not be redone: %2 was changed elsewhere in the meantime."))
                   .arg(text(), loop)
               + QLatin1Char('\n') + QObject::tr("Nothing was changed.");
    }
    // Any failure that is not a conflict gets the base step's text.
    return SUndoStep::failureText(forward, first);
}
