#pragma once

#include "device/stloop.h"
#include "views/sactionregistry.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QToolBar>
#include <QUrl>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class SLineEdit;

// The program's one tool bar: menu buttons, command buttons and the search field.
// Every command action emits actionTriggered(QObject*); listeners compare the action
// with actionById(id).
class SToolbar : public QToolBar
{
    Q_OBJECT
public:
    // The command ids live with the views that use them.
    using E_ACTION = SActionRegistry::E_ACTION;
    using enum SActionRegistry::E_ACTION;

    SToolbar(const QString& title, QWidget* parent = nullptr);
    explicit SToolbar(QWidget* parent = nullptr);

    // Builds the menus, actions and search field; called once by the main window.
    void initializeUIComponents();
    // The action of a tool bar id (1-24, 28-33), or nullptr.
    QAction* actionById(int id) const;
    // Ids of the commands that are disabled because their work is not built yet.
    static QList<int> notAvailableYet();
    // The actions, the search field and the command signals, for the views.
    SActionRegistry* registry() const { return m_registry; }

    // Actions without an id.
    QAction* helpAction() const { return m_helpAction; }
    QAction* userManualAction() const { return m_userManualAction; }
    QAction* exitAction() const { return m_exitAction; }
    QAction* findDuplicatesAction() const { return m_findDuplicatesAction; }
    // Level to Loudness and Fit to Tempo of the selected loops.
    QAction* levelLoudnessAction() const { return m_levelLoudnessAction; }
    QAction* fitTempoAction() const { return m_fitTempoAction; }
    // Ctrl+F: the keyboard goes to the search field.
    QAction* findAction() const { return m_findAction; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    QAction* attenuateAction() const { return m_attenuateAction; }
    QAction* multiplyAction() const { return m_multiplyAction; }
    // "Refresh Device" in the Device menu; the shell connects it and enables it while a pedal is there.
    QAction* refreshDeviceAction() const { return m_refreshDeviceAction; }
    // "Back Up Pedal…" and "Restore Pedal…": enabled while a pedal is shown.
    QAction* backUpPedalAction() const { return m_backUpPedalAction; }
    QAction* restorePedalAction() const { return m_restorePedalAction; }

    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* deviceMenu() const { return m_deviceMenu; }
    SLineEdit* searchField() const { return m_searchField; }

    // Web addresses of the product page and the user manual; settings "Urls/Help" and
    // "Urls/UserManual" of the program's settings, with built-in defaults.
    static QUrl helpUrl();
    static QUrl userManualUrl();

    // --- Handed in by the main window, which owns these commands ---
    // Opens the preferences dialog with the given parent.
    using PreferencesHandler = std::function<void(QWidget* parent)>;
    void setPreferencesHandler(PreferencesHandler handler) { m_preferencesHandler = std::move(handler); }
    // The device link's current loops of the internal and external memory.
    using DeviceLoopsProvider = std::function<void(QList<stLoop>& internalLoops, QList<stLoop>& externalLoops)>;
    void setDeviceLoopsProvider(DeviceLoopsProvider provider) { m_deviceLoopsProvider = std::move(provider); }
    // Runs the modal device details dialog with the given parent.
    using DeviceDetailsHandler = std::function<void(QWidget* parent)>;
    void setDeviceDetailsHandler(DeviceDetailsHandler handler) { m_deviceDetailsHandler = std::move(handler); }

Q_SIGNALS:
    void actionTriggered(QObject* pObject);
    void closeApp();
    void editMenuAboutToShow();
    void searchTextEdited(QString text);

public Q_SLOTS:
    void onActionTriggered(QObject* pObject);
    void onClickSynchronize();
    void onClickDeviceDetails();

protected:
    void paintEvent(QPaintEvent* event) override;
    // As wide as all its items: with larger fonts the window grows rather than
    // the last items (the search field) moving into the overflow menu.
    QSize minimumSizeHint() const override;
    void changeEvent(QEvent* event) override;

private:
    PreferencesHandler m_preferencesHandler;
    DeviceLoopsProvider m_deviceLoopsProvider;
    DeviceDetailsHandler m_deviceDetailsHandler;
    // The search field wide enough for its word in the current font.
    void fitSearchField();
    QAction* createAction(int id);
    QAction* addNamedAction(QAction* action);
    QPushButton* addMenuButton(const QString& text, QMenu* menu, int maximumWidth, const QString& objectName);
    void setIcons();
    void connectRegistry();
    QWidget* mainWindow() const;

    QHash<int, QAction*> m_actions;
    SActionRegistry* m_registry = nullptr;
    QAction* m_helpAction = nullptr;
    QAction* m_userManualAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_findDuplicatesAction = nullptr;
    QAction* m_levelLoudnessAction = nullptr;
    QAction* m_fitTempoAction = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_attenuateAction = nullptr;
    QAction* m_multiplyAction = nullptr;
    QAction* m_refreshDeviceAction = nullptr;
    QAction* m_backUpPedalAction = nullptr;
    QAction* m_restorePedalAction = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_deviceMenu = nullptr;
    QMenu* m_convertMenu = nullptr;
    QMenu* m_attenuateMenu = nullptr;
    QMenu* m_multiplyMenu = nullptr;
    QPushButton* m_helpButton = nullptr;
    SLineEdit* m_searchField = nullptr;

    QPixmap m_backgroundLeft;
    QPixmap m_backgroundMiddle;
    QPixmap m_backgroundRight;
};
