#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QWidget;
class SLineEdit;

// What the views need of the window's commands: the actions by id (to enable,
// show or compare them), the search field, and the moments the user triggers an
// action, opens the Edit menu or types a search. The application shell fills it
// (the tool bar registers its actions) and hands it to the views it builds.
class SActionRegistry : public QObject
{
    Q_OBJECT
public:
    // Command ids by which the views reach the commands (25 to 27 are not used).
    enum E_ACTION : int
    {
        E_ACTION_NEW_LOOPLIST = 1,
        E_ACTION_DELETE = 2,
        E_ACTION_COPY = 3,
        E_ACTION_CUT = 4,
        E_ACTION_PASTE = 5,
        E_ACTION_PREFERENCES = 6,
        E_ACTION_DUPLICATE_LOOPLIST = 7,
        E_ACTION_SEND_TO_INTERNAL = 8,
        E_ACTION_SEND_TO_EXTERNAL = 9,
        E_ACTION_ADD_TO_LIBRARY = 10,
        E_ACTION_EXPORT_LOOP = 11,
        E_ACTION_CONVERT_FILE = 12,
        E_ACTION_NORMALIZE = 13,
        E_ACTION_ATTENUATE_3DB = 14,
        E_ACTION_ATTENUATE_6DB = 15,
        E_ACTION_MULTIPLY_2X = 16,
        E_ACTION_MULTIPLY_8X = 22,
        E_ACTION_RESTORE_LAYOUT = 23,
        E_ACTION_OPTIONS = 24,
        E_ACTION_ABOUT = 28,
        E_ACTION_SYNCHRONIZE = 29,
        E_ACTION_DEVICE_DETAILS = 30,
        E_ACTION_SINGLE_VIEW = 31,
        E_ACTION_SPLIT_VIEW = 32,
        E_ACTION_EDIT_LOOPS = 33,
    };
    static constexpr int firstId = E_ACTION_NEW_LOOPLIST;
    static constexpr int lastId = E_ACTION_EDIT_LOOPS;

    explicit SActionRegistry(QObject* parent = nullptr);

    void registerAction(int id, QAction* action);
    // The action of an id, or nullptr.
    QAction* action(int id) const;
    // The id of a registered action, or 0.
    int idOf(const QObject* action) const;
    // The buttons and menu entries showing an action.
    static QList<QWidget*> widgetsOf(const QAction* action);

    // A command whose work is not in the program yet stays disabled, whoever
    // enables it, and says so in its tool tip; false gives it back its use.
    void setUnavailable(int id, bool unavailable = true);
    bool isUnavailable(int id) const;

    void setSearchField(SLineEdit* field);
    SLineEdit* searchField() const;

Q_SIGNALS:
    // An action with an id (or another command action) was triggered.
    void actionTriggered(QObject* action);
    void editMenuAboutToShow();
    void searchTextEdited(QString text);

private:
    QHash<int, QPointer<QAction>> m_actions;
    QActionGroup* m_unavailable = nullptr;
    QHash<int, QString> m_toolTips;
    QPointer<SLineEdit> m_searchField;
};
