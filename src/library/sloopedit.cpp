/*
 * Builds undoable edits of the loops table as a list of parts (insert, delete, empty slot, fill
 * slot, set columns) made by the static factories, which append() can merge into one step. The
 * first forward run calls resolve(), which reads every targeted row in one query, checks each part
 * against what the row holds, and turns the parts into row changes holding before and after
 * values. apply() hands those changes to SLoopRepository::applyChanges in either direction, so
 * later runs replay the same changes. An undo() before any successful redo() fails.
 */
#include "library/sloopedit.h"

#include "core/slog.h"
#include "library/slooprecord.h"

#include <QSqlField>

namespace {
// Name of the key column, stripped from every stored before/after record and put back in front by
// records().
const QString kId = QStringLiteral("id");

// The columns an emptied slot loses; it keeps its place (LoopList or device, slot number).
const char* const kLoopColumns[] = {"Name", "Length", "Description", "Artist", "Genre", "Tags", "StopMode",
                                    "RhythmType", "bpMeasure", "bpMinute", "isReversed", "isLoop",
                                    "settingsVersion", "audioVersion", "guidoriginal", "guidpatch", "guidphrase",
                                    "filechecksum", "propchecksum", "temppath", "filepath"};

// Takes the record by value, so the caller's copy keeps its id; a record without the column comes
// back unchanged.
QSqlRecord withoutId(QSqlRecord record)
{
    if (record.contains(kId))
        record.remove(record.indexOf(kId));
    return record;
}

// The row's values in the columns of shape.
QSqlRecord restricted(const QSqlRecord& row, const QSqlRecord& shape)
{
    // Fields come in shape's order, and columns the row lacks are skipped: shape {Name, Rating}
    // over a row with only Name gives {Name}.
    QSqlRecord out;
    for (int i = 0; i < shape.count(); ++i) {
        const int at = row.indexOf(shape.fieldName(i));
        if (at >= 0)
            out.append(row.field(at));
    }
    return out;
}

// Each listed column the row has is copied with its type and cleared to null; columns the row
// lacks are skipped.
QSqlRecord emptied(const QSqlRecord& row)
{
    QSqlRecord out;
    for (const char* column : kLoopColumns) {
        const int at = row.indexOf(QLatin1String(column));
        if (at < 0)
            continue;
        QSqlField field = row.field(at);
        field.clear();
        out.append(field);
    }
    // isvalid and Rating are appended whatever the row holds, as the text 'false' and 0, the same
    // values a newly created slot gets.
    QSqlField valid(QStringLiteral("isvalid"), QMetaType(QMetaType::QString), QStringLiteral("loops"));
    valid.setValue(QStringLiteral("false"));
    out.append(valid);
    QSqlField rating(QStringLiteral("Rating"), QMetaType(QMetaType::Int), QStringLiteral("loops"));
    rating.setValue(0);
    out.append(rating);
    return out;
}

bool isLibrary(const QSqlRecord& row)
{
    // Only the exact text "true" counts; null, "1" or "TRUE" read as false.
    return SLoopRecord::isTrueText(row.value(QStringLiteral("inlibrary")));
}

bool isLoopListSlot(const QSqlRecord& row)
{
    // A row outside the library whose looplistid is null, such as a device row, is not a slot.
    return !isLibrary(row) && !row.isNull(QStringLiteral("looplistid"));
}
} // namespace

SLoopEdit SLoopEdit::insertion(const QList<QSqlRecord>& records)
{
    SLoopEdit edit;
    for (const QSqlRecord& record : records)
        edit.m_parts.append({E_OPERATION_INSERT, -1, withoutId(record), {}, true});
    return edit;
}

SLoopEdit SLoopEdit::deletion(const QList<int>& ids)
{
    SLoopEdit edit;
    for (int id : ids)
        edit.m_parts.append({E_OPERATION_DELETE, id, {}, {}, false});
    return edit;
}

SLoopEdit SLoopEdit::emptying(const QList<int>& ids)
{
    SLoopEdit edit;
    for (int id : ids)
        edit.m_parts.append({E_OPERATION_EMPTY_SLOTS, id, {}, {}, false});
    return edit;
}

SLoopEdit SLoopEdit::deletionOf(const QList<QSqlRecord>& shown)
{
    SLoopEdit edit;
    for (const QSqlRecord& row : shown)
        edit.m_parts.append({E_OPERATION_DELETE, row.value(kId).toInt(), {}, withoutId(row), true});
    return edit;
}

SLoopEdit SLoopEdit::emptyingOf(const QList<QSqlRecord>& shown)
{
    SLoopEdit edit;
    for (const QSqlRecord& row : shown)
        edit.m_parts.append({E_OPERATION_EMPTY_SLOTS, row.value(kId).toInt(), {}, withoutId(row), true});
    return edit;
}

// Each record's own id picks its slot; expected is matched by position, and records past its end
// expect nothing, accepting whatever the slot holds.
SLoopEdit SLoopEdit::slotFilling(const QList<QSqlRecord>& records, const QList<QSqlRecord>& expected)
{
    SLoopEdit edit;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const int id = records.at(i).value(kId).toInt();
        edit.m_parts.append({E_OPERATION_FILL_SLOTS, id, withoutId(records.at(i)),
                             i < expected.size() ? withoutId(expected.at(i)) : QSqlRecord(), true});
    }
    return edit;
}

SLoopEdit SLoopEdit::columns(int rowId, const QSqlRecord& before, const QSqlRecord& after)
{
    SLoopEdit edit;
    // before becomes the expectation, so an empty before accepts any current values; the undo
    // values are always read from the row in resolve().
    edit.m_parts.append({E_OPERATION_COLUMNS, rowId, withoutId(after), withoutId(before), true});
    return edit;
}

void SLoopEdit::append(const SLoopEdit& other)
{
    // Parts appended after the first run are not resolved; later runs replay only the changes
    // built then.
    m_parts.append(other.m_parts);
}

int SLoopEdit::requested() const
{
    // Counts parts, including those resolve() later drops, so it can exceed affected().
    return int(m_parts.size());
}

QList<QSqlRecord> SLoopEdit::records() const
{
    QList<QSqlRecord> out;
    for (const stRowChange& change : m_changes) {
        // Before the first run there are no changes and the list is empty; inserted rows have no
        // before, so their after values stand in.
        QSqlRecord record = change.before.isEmpty() ? change.after : change.before;
        // idKey returns a one-field record; inserting its field at 0 puts id first.
        record.insert(0, SLoopRecord::idKey(change.id).field(0));
        out << record;
    }
    return out;
}

QList<int> SLoopEdit::ids() const
{
    QList<int> out;
    for (const stRowChange& change : m_changes)
        out << change.id;
    return out;
}

// The first run turns the parts into row changes: what each row holds now
// becomes what undo() puts back.
bool SLoopEdit::resolve()
{
    // Ids of all non-insert parts are fetched together; a repeated id gives one entry in rows.
    QList<int> ids;
    for (const stPart& part : m_parts) {
        if (part.operation != E_OPERATION_INSERT)
            ids << part.id;
    }
    QHash<int, QSqlRecord> rows;
    for (const QSqlRecord& row : SLoopRepository::rows(ids))
        rows.insert(row.value(kId).toInt(), withoutId(row));

    QList<stRowChange> changes;
    for (const stPart& part : m_parts) {
        if (part.operation == E_OPERATION_INSERT) {
            changes.append({-1, {}, part.record});
            continue;
        }
        const auto found = rows.constFind(part.id);
        bool fits = found != rows.constEnd();
        if (fits) {
            switch (part.operation) {
            case E_OPERATION_DELETE:
                fits = isLibrary(*found);
                break;
            case E_OPERATION_EMPTY_SLOTS:
            case E_OPERATION_FILL_SLOTS:
                fits = isLoopListSlot(*found);
                break;
            default:
                break;
            }
        }
        // The expectation is checked only after the row passed the type check for its operation.
        if (fits && !part.expected.isEmpty())
            fits = SLoopRepository::holds(*found, part.expected);
        if (!fits) {
            // A non-strict part that does not fit is dropped; a strict one fails resolve() before
            // anything is written, leaving m_changes untouched.
            if (!part.strict)
                continue;
            m_conflict = true;
            // The name comes from the current row when found, else from the expectation; it is
            // empty when neither has it.
            m_conflictName = (found != rows.constEnd() ? *found : part.expected).value(QStringLiteral("Name")).toString();
            SLOG_WARN("Row %d no longer holds what the step was made from", part.id);
            return false;
        }
        switch (part.operation) {
        case E_OPERATION_DELETE:
            changes.append({part.id, *found, {}});
            break;
        case E_OPERATION_EMPTY_SLOTS: {
            const QSqlRecord after = emptied(*found);
            // before keeps only the columns emptying clears, so undo restores them and leaves
            // looplistid and the slot number as they are.
            changes.append({part.id, restricted(*found, after), after});
            break;
        }
        case E_OPERATION_FILL_SLOTS:
        case E_OPERATION_COLUMNS:
            // Only the columns being written are saved as before.
            changes.append({part.id, restricted(*found, part.record), part.record});
            break;
        default:
            break;
        }
    }
    // When every part was dropped (three deletion ids, none a library row) the run fails instead
    // of recording an empty step.
    if (changes.isEmpty()) {
        SLOG_WARN("None of the %d rows to change was found", int(m_parts.size()));
        return false;
    }
    m_changes = changes;
    return true;
}

bool SLoopEdit::apply(bool forward)
{
    m_affected = 0;
    m_conflict = false;
    m_conflictName.clear();
    // An undo before the first redo has nothing to restore; a failed first redo stays unresolved,
    // so the next redo reads the rows again.
    if (!m_resolved) {
        if (!forward || !resolve())
            return false;
    }
    int at = -1;
    const SLoopRepository::E_APPLY result = SLoopRepository::applyChanges(m_changes, forward, &at);
    if (result == SLoopRepository::E_APPLY_CONFLICT) {
        m_conflict = true;
        // at can stay -1 when the repository reports no index, hence the range check.
        if (at >= 0 && at < m_changes.size()) {
            const stRowChange& change = m_changes.at(at);
            const QSqlRecord& known = change.before.isEmpty() ? change.after : change.before;
            m_conflictName = known.value(QStringLiteral("Name")).toString();
        }
    }
    if (result != SLoopRepository::E_APPLY_DONE)
        return false;
    // Only a completed run marks the edit resolved; from then on m_changes is reused as is in both
    // directions.
    m_resolved = true;
    m_affected = int(m_changes.size());
    return true;
}

bool SLoopEdit::redo()
{
    return apply(true);
}

bool SLoopEdit::undo()
{
    return apply(false);
}
