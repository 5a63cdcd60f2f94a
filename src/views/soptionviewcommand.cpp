/*
 * An undo step for one option of a library or LoopList row. The constructor builds an after-record
 * holding only the edited column, plus GuidPatch when a new patch id is given, and hands it to
 * SLoopEdit, which does the row writes. run applies or reverts that edit and then lets the panel
 * show the row again. failureText explains a conflict when the row changed elsewhere in the
 * meantime.
 */
#include "views/soptionviewcommand.h"

#include "core/slog.h"
#include "library/slooprecord.h"
#include "views/soptionview.h"

#include <QSqlField>

namespace {
// Undo text for each option; any kind not listed, including repeat, reads "Repeat Mode".
QString stepText(int kind)
{
    switch (kind) {
    case SOptionView::E_OPTION_RHYTHM:
        return QObject::tr("Rhythm Type");
    case SOptionView::E_OPTION_REVERSE:
        return QObject::tr("Reverse");
    case SOptionView::E_OPTION_STOP_MODE:
        return QObject::tr("Stop Mode");
    case SOptionView::E_OPTION_TEMPO:
        return QObject::tr("Native Tempo");
    default:
        return QObject::tr("Repeat Mode");
    }
}
} // namespace

SOptionViewCommand::SOptionViewCommand(SOptionView* panel, int kind, int rowId, const QString& column,
                                       const QString& value, const QString& patchId)
    : SUndoStep(stepText(kind)), m_panel(panel), m_kind(kind), m_rowId(rowId)
{
    QSqlRecord after;
    const QSqlRecord blank = SLoopRecord::blank();
    after.append(blank.field(column));
    SLoopRecord::setText(after, column, value);
    if (!patchId.isEmpty()) {
        after.append(blank.field(LoopColumn::GuidPatch));
        SLoopRecord::setText(after, LoopColumn::GuidPatch, patchId);
    }
    // The first run keeps what the row holds, exactly, for undo.
    m_edit = SLoopEdit::columns(rowId, QSqlRecord(), after);
}

bool SOptionViewCommand::run(bool forward, bool first)
{
    Q_UNUSED(first)
    SLOG_SCOPE();
    const bool done = forward ? m_edit.redo() : m_edit.undo();
    // The panel reloads only when the step worked and a panel was given; reloadRow ignores rows it
    // is not showing.
    if (done && m_panel)
        m_panel->reloadRow(m_rowId);
    return done;
}

QString SOptionViewCommand::failureText(bool forward, bool first) const
{
    if (m_edit.conflict())
        return QObject::tr("'%1' could not be %2: the loop was changed elsewhere in the meantime.\nNothing was changed.")
            .arg(text(), forward ? (first ? QObject::tr("done") : QObject::tr("redone")) : QObject::tr("undone"));
    return SUndoStep::failureText(forward, first);
}
