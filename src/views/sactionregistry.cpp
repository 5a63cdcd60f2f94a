#include "views/sactionregistry.h"

#include "views/slineedit.h"

#include <QAction>
#include <QWidget>

SActionRegistry::SActionRegistry(QObject* parent) : QObject(parent) {}

void SActionRegistry::registerAction(int id, QAction* action)
{
    m_actions.insert(id, action);
}

QAction* SActionRegistry::action(int id) const
{
    return m_actions.value(id).data();
}

int SActionRegistry::idOf(const QObject* action) const
{
    if (!action)
        return 0;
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
