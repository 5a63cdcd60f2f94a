/*
 * An undo step over detected tempos: the first run changes nothing, and each later run hands the
 * stored changes and the direction to the repository.
 */
#include "views/sdetectedtempostep.h"

#include "library/sdatabasemanager.h"

#include <QCoreApplication>
#include <QWidget>

SDetectedTempoStep::SDetectedTempoStep(const QList<SAnalysisRepository::stTempoChange>& changes)
    : SUndoStep(QCoreApplication::translate("SDetectedTempoStep", "Detected Tempo")), m_changes(changes)
{
}

bool SDetectedTempoStep::run(bool forward, bool first)
{
    if (first)
        return true;
    // forward true writes the detected tempos again and false restores the defaults, both on the
    // shared database connection.
    return SAnalysisRepository::applyTempoChanges(m_changes, forward, SDatabaseManager::database());
}

QString SDetectedTempoStep::failureText(bool, bool) const
{
    return QCoreApplication::translate("SDetectedTempoStep",
                                       "The tempo of a loop was changed since it was detected; nothing was changed.");
}
