#pragma once

#include "library/sloopedit.h"
#include "views/sundostep.h"

#include <QPointer>
#include <QString>

class SOptionView;

// One option of a library or LoopList loop changed in the options panel, as a
// step on the window's undo stack. Undo puts back what the row held before (the
// guidpatch too, when the change gave it a new one); the panel follows when it
// still shows the loop.
class SOptionViewCommand : public SUndoStep
{
public:
    // kind: SOptionView::E_OPTION; value: as the row keeps it; patchId: the loop's
    // new guidpatch, empty to leave it alone.
    SOptionViewCommand(SOptionView* panel, int kind, int rowId, const QString& column, const QString& value,
                       const QString& patchId);

    int kind() const { return m_kind; }
    int rowId() const { return m_rowId; }

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    QPointer<SOptionView> m_panel;
    int m_kind;
    int m_rowId;
    SLoopEdit m_edit;
};
