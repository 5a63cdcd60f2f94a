#pragma once

#include "library/sanalysisrepository.h"
#include "views/sundostep.h"

#include <QList>

// The tempos the background analysis wrote into rows still at the import's
// default, as one step on the window's undo stack. The analysis has written
// them already: the first run changes nothing. Undo puts the default back,
// redo the detected tempos, each only over rows that still hold what the step
// starts from.
class SDetectedTempoStep : public SUndoStep
{
public:
    explicit SDetectedTempoStep(const QList<SAnalysisRepository::stTempoChange>& changes);

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    QList<SAnalysisRepository::stTempoChange> m_changes;
};
