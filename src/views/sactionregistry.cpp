/*
 * Keeps the window's actions by id behind guarded pointers. A disabled group without exclusion
 * holds the commands marked unavailable, and membership in that group is what isUnavailable()
 * checks.
 */
#include "views/sactionregistry.h"

#include "views/slineedit.h"

#include <QAction>
#include <QActionGroup>
#include <QWidget>

SActionRegistry::SActionRegistry(QObject* parent) : QObject(parent)
{
    // An action in a disabled group cannot be enabled on its own: the views may
    // enable such a command by their rules, and it still stays off.
    m_unavailable = new QActionGroup(this);
    m_unavailable->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    m_unavailable->setEnabled(false);
}

void SActionRegistry::setUnavailable(int id, bool unavailable)
{
    QAction* command = action(id);
    // Asking for the state already set does nothing, so the saved tool tip is never overwritten by
    // the unavailable one.
    if (!command || unavailable == isUnavailable(id))
        return;
    if (unavailable) {
        m_toolTips.insert(id, command->toolTip());
        m_unavailable->addAction(command);
        command->setToolTip(tr("%1 is not available yet").arg(command->iconText()));
        return;
    }
    m_unavailable->removeAction(command);
    // take() both restores the saved tool tip and drops it from the hash.
    command->setToolTip(m_toolTips.take(id));
    // Leaving the group does not enable it again by itself.
    command->setEnabled(false);
    command->setEnabled(true);
}

bool SActionRegistry::isUnavailable(int id) const
{
    QAction* command = action(id);
    return command && command->actionGroup() == m_unavailable;
}

void SActionRegistry::registerAction(int id, QAction* action)
{
    m_actions.insert(id, action);
}

QAction* SActionRegistry::action(int id) const
{
    // An unknown id and an action that was already destroyed both give nullptr through the guarded
    // pointer.
    return m_actions.value(id).data();
}

int SActionRegistry::idOf(const QObject* action) const
{
    if (!action)
        return 0;
    // Searches every registered id in turn; 0 works as "not found" because the ids start at 1.
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (it.value() == action)
            return it.key();
    }
    return 0;
}

QList<QWidget*> SActionRegistry::widgetsOf(const QAction* action)
{
    QList<QWidget*> widgets;
    if (!action)
        return widgets;
    // Only widgets are kept; other associated objects are skipped.
    for (QObject* object : action->associatedObjects()) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            widgets << widget;
    }
    return widgets;
}

void SActionRegistry::setSearchField(SLineEdit* field)
{
    m_searchField = field;
}

SLineEdit* SActionRegistry::searchField() const
{
    return m_searchField.data();
}
