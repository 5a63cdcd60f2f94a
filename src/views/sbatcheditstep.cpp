/*
 * Applies one set of column values to many loops as an undoable step and reports why a run failed.
 * The first run reads each row's current values and builds a before/after pair for every row that
 * would change. Later runs replay those pairs forward or back without reading again. A conflict is
 * reported as a deleted loop only when the first run finds a row missing; any other conflict is
 * reported as the loop having been changed elsewhere.
 */
#include "views/sbatcheditstep.h"

#include "core/slog.h"
#include "library/slooprecord.h"

#include <QHash>
#include <QSqlField>
#include <QUuid>

namespace {
const QString kGuidPatch = QStringLiteral("guidpatch");
const QString kInLibrary = QStringLiteral("inlibrary");

// Settings and descriptions both make a new version of a library loop.
bool differs(const QVariant& have, const QVariant& want)
{
    if (have.isNull() != want.isNull())
        return true;
    if (have.isNull())
        return false;
    if (want.typeId() == QMetaType::Bool)
        return have.toString() != SLoopRecord::boolText(want.toBool());
    if (have.toString() == want.toString())
        return false;
    // Numbers as SQLite keeps them (a rating of 3 reads back as "3" or 3.0).
    const bool number = want.typeId() == QMetaType::Int || want.typeId() == QMetaType::LongLong
                        || want.typeId() == QMetaType::Double;
    bool a = false;
    const double x = have.toDouble(&a);
    return !(number && a && x == want.toDouble());
}
} // namespace

// The undo text counts the loops: one id gives "Edit Loop", three give "Edit 3 Loops".
SBatchEditStep::SBatchEditStep(const QList<int>& ids, const QSqlRecord& values)
    : SUndoStep(ids.size() == 1 ? QObject::tr("Edit Loop") : QObject::tr("Edit %1 Loops").arg(ids.size())),
      m_ids(ids), m_values(values)
{
}

bool SBatchEditStep::prepare()
{
    QStringList columns;
    for (int c = 0; c < m_values.count(); ++c)
        columns << m_values.fieldName(c);
    QHash<int, QSqlRecord> current;
    // guidpatch and inlibrary are read along with the edited columns because they decide whether a
    // library loop gets a new version.
    if (!SLoopRepository::columnsOf(m_ids, columns + QStringList {kGuidPatch, kInLibrary}, current)) {
        m_outcome = SLoopRepository::E_APPLY_FAILED;
        return false;
    }
    const QSqlRecord blank = SLoopRecord::blank();
    // Each before/after record has the edited columns plus guidpatch, typed as a blank loop record
    // types them.
    QSqlRecord shape;
    for (const QString& column : columns)
        shape.append(blank.field(column));
    shape.append(blank.field(kGuidPatch));
    m_changes.clear();
    for (int id : m_ids) {
        const auto row = current.constFind(id);
        if (row == current.cend()) {
            // A loop deleted, or a slot emptied, since the selection was made.
            m_missing = true;
            m_outcome = SLoopRepository::E_APPLY_CONFLICT;
            return false;
        }
        stRowChange change;
        change.id = id;
        change.before = shape;
        change.after = shape;
        bool changed = false;
        for (const QString& column : columns) {
            change.before.setValue(column, row->value(column));
            change.after.setValue(column, m_values.value(column));
            changed = changed || differs(row->value(column), m_values.value(column));
        }
        // Rows that already hold every value get no change, so undo and redo leave them alone.
        if (!changed)
            continue;
        const QVariant patch = row->value(kGuidPatch);
        // Before always keeps the old guidpatch, so undo restores the version a new one replaced.
        change.before.setValue(kGuidPatch, patch);
        const bool newVersion =
            SLoopRecord::isTrueText(row->value(kInLibrary)) && !patch.isNull() && !patch.toString().isEmpty();
        change.after.setValue(kGuidPatch,
                              newVersion ? QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces)) : patch);
        m_changes << change;
    }
    return true;
}

bool SBatchEditStep::run(bool forward, bool first)
{
    SLOG_SCOPE();
    // m_missing is set only by prepare, so it is cleared on each run and a later undo or redo
    // conflict reads as "changed elsewhere".
    m_missing = false;
    // Only the first run reads the rows; undo and redo apply the pairs it recorded.
    if (first && !prepare())
        return false;
    m_outcome = SLoopRepository::applyColumnBatch(m_changes, forward);
    SLOG_DEBUG("Batch edit of %lld rows %s: %d", qlonglong(m_changes.size()), forward ? "forward" : "back",
               int(m_outcome));
    return m_outcome == SLoopRepository::E_APPLY_DONE;
}

QString SBatchEditStep::failureText(bool forward, bool first) const
{
    if (m_outcome == SLoopRepository::E_APPLY_CONFLICT) {
        const QString what = forward ? (first ? QObject::tr("done") : QObject::tr("redone")) : QObject::tr("undone");
        if (m_missing)
            return QObject::tr("'%1' could not be %2: a loop was deleted in the meantime.\nNothing was changed.")
                .arg(text(), what);
        return QObject::tr("'%1' could not be %2: a loop was changed elsewhere in the meantime.\nNothing was changed.")
            .arg(text(), what);
    }
    return SUndoStep::failureText(forward, first);
}
