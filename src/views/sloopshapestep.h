#pragma once

#include "sync/sloopshaper.h"
#include "views/sundostep.h"

#include <memory>

// Loops levelled or fitted to a tempo, as one step on the window's undo stack.
// The shaper has done the work already (its questions and summary came
// first): the first run changes nothing; undo puts every file and row of the
// step back, redo the new versions. The versions kept for it go with the step.
class SLoopShapeStep : public SUndoStep
{
public:
    SLoopShapeStep(std::unique_ptr<SLoopShaper> shaper, const QString& text);
    ~SLoopShapeStep() override;

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    std::unique_ptr<SLoopShaper> m_shaper;
};
