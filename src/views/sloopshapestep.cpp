/*
 * Holds a shaper whose work is already done as one undo step, and hands undo and redo to it.
 */
#include "views/sloopshapestep.h"

#include <QWidget>

SLoopShapeStep::SLoopShapeStep(std::unique_ptr<SLoopShaper> shaper, const QString& text)
    : SUndoStep(text), m_shaper(std::move(shaper))
{
}

SLoopShapeStep::~SLoopShapeStep()
{
    if (m_shaper)
        m_shaper->discard();
}

bool SLoopShapeStep::run(bool forward, bool first)
{
    // The shaper's changes are in place when the step is first pushed, so that run only reports
    // success.
    if (first)
        return true;
    return m_shaper && m_shaper->apply(forward);
}

QString SLoopShapeStep::failureText(bool, bool) const
{
    return m_shaper ? m_shaper->lastError() : QString();
}
