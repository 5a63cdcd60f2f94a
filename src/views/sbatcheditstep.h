#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QWidget> // the step keeps its window in a QPointer

#include "library/slooprepository.h"
#include "views/sundostep.h"

// Columns of many library and LoopList loops set to one value each, as one step
// on the window's undo stack. The first run keeps each row's own values, so undo
// gives every row back what it held. A library loop whose settings change gets a
// new guidpatch (a new version of it), as a single edit gives it; LoopList slots
// keep theirs. Rows that already hold every value are left as they are.
class SBatchEditStep : public SUndoStep
{
public:
    // values: the columns to set (as the loops table names them) and their one value.
    SBatchEditStep(const QList<int>& ids, const QSqlRecord& values);

    // Rows the step changes (known after the first run).
    int changedRows() const { return int(m_changes.size()); }
    const QList<int>& ids() const { return m_ids; }

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    bool prepare();

    QList<int> m_ids;
    QSqlRecord m_values;
    QList<stRowChange> m_changes;
    SLoopRepository::E_APPLY m_outcome = SLoopRepository::E_APPLY_DONE;
    bool m_missing = false;
};
