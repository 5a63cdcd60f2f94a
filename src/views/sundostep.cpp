/*
 * Runs an undo step's first run inside push, and only a step whose first run succeeds reaches the
 * QUndoStack. Because QUndoStack::push calls redo() at once, m_skipNext turns that call into a
 * no-op. The same flag swallows the reverse move that perform queues after a later run fails.
 * perform greys the window during run, calls the after-run hook on success, and otherwise shows
 * failureText unless it is empty or belongs to a quiet first run.
 */
#include "views/sundostep.h"

#include "core/slog.h"

#include <QMessageBox>
#include <QUndoStack>
#include <QWidget>

SUndoStep::SUndoStep(const QString& text) : QUndoCommand(text) {}

SUndoStep::~SUndoStep()
{
    SLOG_DEBUG("Destroyed Undo Object");
}

bool SUndoStep::push(QUndoStack* stack, SUndoStep* step)
{
    if (!step)
        return false;
    // The first run happens here: a step that fails leaves the stack (its redo
    // history included) as it was.
    step->m_stack = stack;
    step->perform(true);
    const bool done = step->m_succeeded;
    // Without a stack, even a successful step is deleted after its one run; the return value is
    // that run's outcome.
    if (!done || !stack) {
        delete step;
        return done;
    }
    // QUndoStack::push calls redo() straight away; this flag makes that call return at once so the
    // step does not run twice.
    step->m_skipNext = true;
    stack->push(step);
    return true;
}

void SUndoStep::redo()
{
    perform(true);
}

void SUndoStep::undo()
{
    perform(false);
}

void SUndoStep::perform(bool forward)
{
    if (m_skipNext) {
        m_skipNext = false;
        return;
    }
    const bool first = m_first;
    m_first = false;
    // Copied into a local QPointer so a window destroyed during run is neither re-enabled nor used
    // as a message parent.
    QPointer<QWidget> window = m_window;
    if (m_disablesWindow && window)
        window->setEnabled(false);
    m_succeeded = run(forward, first);
    if (window)
        window->setEnabled(true);
    if (m_succeeded) {
        if (m_afterRun)
            m_afterRun();
        return;
    }
    const QString why = failureText(forward, first);
    if (!why.isEmpty() && !(first && m_quietFirstRun))
        tell(window, QMessageBox::Warning, why);
    // A failed first run needs no rollback, because push deletes the step and the stack never
    // moved.
    if (first || !m_stack)
        return;
    // The stack moves its position once this returns; a failed step moves it
    // straight back without running again.
    QUndoStack* stack = m_stack;
    // Example: redo fails at index 3, and the stack then sets its index to 4. indexChanged fires,
    // and undo() takes the index back to 3; that undo's perform returns at once on m_skipNext.
    m_skipNext = true;
    QObject::connect(
        stack, &QUndoStack::indexChanged, stack,
        [stack, forward] {
            if (forward)
                stack->undo();
            else
                stack->redo();
        },
        Qt::SingleShotConnection);
}

QString SUndoStep::failureText(bool forward, bool first) const
{
    // The first run says "done"; later runs say "redone" or "undone" depending on forward.
    if (first)
        return QObject::tr("'%1' could not be done. Nothing was changed.").arg(text());
    return forward ? QObject::tr("'%1' could not be redone. Nothing was changed.").arg(text())
                   : QObject::tr("'%1' could not be undone. Nothing was changed.").arg(text());
}

void SUndoStep::tell(QWidget* parent, int icon, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Icon(icon), QStringLiteral("Spoolbox HD"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("SUndoStepMessageBox"));
    // Plain text, so the step's text is shown as written even if it contains markup characters.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(details);
    box.exec();
}
