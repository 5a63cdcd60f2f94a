#pragma once

#include <QPointer>
#include <QString>
#include <QUndoCommand>

#include <functional>

class QUndoStack;
class QWidget;

// What the window's undo commands share. A step is all or nothing: its first
// run happens before it is pushed, and a step whose first run fails never
// reaches the stack. When a later undo or redo fails (a row changed by other
// means since, a statement refused), nothing was changed, the user is told, and
// the stack's position goes back to where it was, so the step can be tried again.
class SUndoStep : public QUndoCommand
{
public:
    ~SUndoStep() override;

    // Runs step once and pushes it onto stack; without a stack it runs once and
    // is deleted. True when the first run succeeded; a failed step is deleted.
    static bool push(QUndoStack* stack, SUndoStep* step);

    void redo() final;
    void undo() final;

    // The window disabled while a run goes on (with setDisablesWindow) and parent of the messages.
    void setWindow(QWidget* window) { m_window = window; }
    QWidget* window() const { return m_window.data(); }
    void setDisablesWindow(bool disables) { m_disablesWindow = disables; }
    // A first run that fails is told by the caller, not by the step.
    void setQuietFirstRun(bool quiet) { m_quietFirstRun = quiet; }
    // Runs after every successful run (the content view's refresh).
    void setAfterRun(std::function<void()> after) { m_afterRun = std::move(after); }
    std::function<void()> afterRun() const { return m_afterRun; }
    // Whether the last run succeeded.
    bool succeeded() const { return m_succeeded; }

    // Tells the user something (a modal box with OK).
    static void tell(QWidget* parent, int icon, const QString& text, const QString& details = QString());

protected:
    SUndoStep(const QString& text);
    // Performs the step forward (redo) or back (undo); false when nothing was changed.
    virtual bool run(bool forward, bool first) = 0;
    // Why the last run failed, for the user; empty when the step told it already.
    virtual QString failureText(bool forward, bool first) const;

private:
    void perform(bool forward);

    QPointer<QUndoStack> m_stack;
    QPointer<QWidget> m_window;
    std::function<void()> m_afterRun;
    bool m_first = true;
    bool m_skipNext = false;
    bool m_succeeded = false;
    bool m_disablesWindow = false;
    bool m_quietFirstRun = false;
};
