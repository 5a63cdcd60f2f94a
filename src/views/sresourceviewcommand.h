#pragma once

#include "views/sresourceview.h"
#include "views/sundostep.h"

#include <QList>
#include <QPointer>
#include <QSqlRecord>

class QUndoStack;
class SLoopList;

// Creating, deleting, duplicating and renaming LoopLists as steps on the
// window's undo stack. A deleted LoopList comes back with its id, name, place
// and loops; a rename is undone only while the LoopList still has the name it gave.
class SResourceViewCommand : public SUndoStep
{
public:
    SResourceViewCommand(SResourceView* view, const stLoopListEdit& edit);
    ~SResourceViewCommand() override;

    // Sends the resource view's LoopList edits through steps on stack.
    static void install(QUndoStack* stack, SResourceView* view);

    // The LoopList the step made or brought back (the duplicate for a duplicate).
    SLoopList* loopList() const;

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    bool create(bool first);
    bool remove(SLoopList* list);
    bool rename(const QString& from, const QString& to);

    QPointer<SResourceView> m_view;
    stLoopListEdit m_edit;
    QPointer<SLoopList> m_list;
    QPointer<SLoopList> m_duplicate;
    int m_index = -1;
    QString m_failure;
};
