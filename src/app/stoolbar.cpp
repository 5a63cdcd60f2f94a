/*
 * Builds the application's main toolbar: menu buttons for File, Edit, View, Device and Help, a row
 * of icon buttons, a search field, and a painted background strip. A static table of action
 * definitions gives each command its text, shortcut and checkability, and createAction turns rows
 * into QActions kept by id and registered with an SActionRegistry that forwards toolbar signals to
 * the views. initializeUIComponents must run once, after construction: it creates every action
 * first, then reads them back by id to fill the menus, place the buttons and set their icons, then
 * wires triggering so that commands marked unavailable in the registry are not reported. A few
 * commands (help, manual, preferences, synchronize, device details) are handled here through
 * stored handlers or fixed URLs.
 */
#include "app/stoolbar.h"

#include "views/slineedit.h"
#include "app/smainwindow.h"
#include "core/slog.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QUndoStack>

namespace {
// Resource folder prefix that toolbar image file names are appended to, for both the button icons
// and the background pieces.
const QString kImages = QStringLiteral(":/images/ToolBar/");
// Default for the Help command, used only when the settings hold no "Help" entry under the Urls
// group.
const QString kDefaultHelpUrl = QStringLiteral("https://www.vantorra.example/products/ostino-alto-hd/");
const QString kDefaultManualUrl =
    QStringLiteral("https://www.vantorra.example/support/manuals/Ostino_Alto_HD_User_Manual.pdf");

// One row of kActionDefs; createAction looks rows up by id.
struct ActionDef
{
    int id;
    // Source text, marked for translation but stored untranslated; tr() is applied when the action
    // is made, so the current language is used at that moment.
    const char* text;
    // A standard key takes precedence: keys is only read when this is UnknownKey.
    QKeySequence::StandardKey standardKey;
    // Portable shortcut text such as "Ctrl+Shift+R", or null for none.
    const char* keys;
    // Checkable rows become toggles; the Options and the two view-mode rows are the ones set true.
    bool checkable;
};

// Texts and shortcuts of the actions that carry an id.
const ActionDef kActionDefs[] = {
    {SToolbar::E_ACTION_NEW_LOOPLIST, "Add New LoopList", QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_DELETE, QT_TRANSLATE_NOOP("SToolbar", "&Delete"), QKeySequence::Delete, nullptr, false},
    {SToolbar::E_ACTION_COPY, QT_TRANSLATE_NOOP("SToolbar", "&Copy"), QKeySequence::Copy, nullptr, false},
    {SToolbar::E_ACTION_CUT, QT_TRANSLATE_NOOP("SToolbar", "C&ut"), QKeySequence::Cut, nullptr, false},
    {SToolbar::E_ACTION_PASTE, QT_TRANSLATE_NOOP("SToolbar", "&Paste"), QKeySequence::Paste, nullptr, false},
    {SToolbar::E_ACTION_PREFERENCES, QT_TRANSLATE_NOOP("SToolbar", "Pre&ferences"), QKeySequence::Preferences,
     nullptr, false},
    {SToolbar::E_ACTION_DUPLICATE_LOOPLIST, QT_TRANSLATE_NOOP("SToolbar", "Duplicate LoopList"),
     QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_SEND_TO_INTERNAL, QT_TRANSLATE_NOOP("SToolbar", "Send to device internal memory"),
     QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_SEND_TO_EXTERNAL, QT_TRANSLATE_NOOP("SToolbar", "Send to device external memory"),
     QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_ADD_TO_LIBRARY, QT_TRANSLATE_NOOP("SToolbar", "&Add To Library..."),
     QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_EXPORT_LOOP, QT_TRANSLATE_NOOP("SToolbar", "&Export Loop..."), QKeySequence::UnknownKey,
     nullptr, false},
    {SToolbar::E_ACTION_CONVERT_FILE, QT_TRANSLATE_NOOP("SToolbar", "&Convert File..."), QKeySequence::UnknownKey,
     nullptr, false},
    {SToolbar::E_ACTION_NORMALIZE, QT_TRANSLATE_NOOP("SToolbar", "Norma&lize"), QKeySequence::UnknownKey, nullptr,
     false},
    {SToolbar::E_ACTION_ATTENUATE_3DB, QT_TRANSLATE_NOOP("SToolbar", "Attenuate by &3dB"),
     QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_ATTENUATE_6DB, QT_TRANSLATE_NOOP("SToolbar", "Attenuate by &6dB"),
     QKeySequence::UnknownKey, nullptr, false},
    {16, QT_TRANSLATE_NOOP("SToolbar", "&2x"), QKeySequence::UnknownKey, nullptr, false},
    {17, QT_TRANSLATE_NOOP("SToolbar", "&3x"), QKeySequence::UnknownKey, nullptr, false},
    {18, QT_TRANSLATE_NOOP("SToolbar", "&4x"), QKeySequence::UnknownKey, nullptr, false},
    {19, QT_TRANSLATE_NOOP("SToolbar", "&5x"), QKeySequence::UnknownKey, nullptr, false},
    {20, QT_TRANSLATE_NOOP("SToolbar", "&6x"), QKeySequence::UnknownKey, nullptr, false},
    {21, QT_TRANSLATE_NOOP("SToolbar", "&7x"), QKeySequence::UnknownKey, nullptr, false},
    {22, QT_TRANSLATE_NOOP("SToolbar", "&8x"), QKeySequence::UnknownKey, nullptr, false},
    {SToolbar::E_ACTION_RESTORE_LAYOUT, QT_TRANSLATE_NOOP("SToolbar", "&Restore Default Layout"),
     QKeySequence::UnknownKey, "Ctrl+Shift+R", false},
    {SToolbar::E_ACTION_OPTIONS, QT_TRANSLATE_NOOP("SToolbar", "&Options"), QKeySequence::UnknownKey,
     "Ctrl+Shift+O", true},
    {SToolbar::E_ACTION_ABOUT, QT_TRANSLATE_NOOP("SToolbar", "&About Spoolbox HD"), QKeySequence::UnknownKey,
     nullptr, false},
    {SToolbar::E_ACTION_SYNCHRONIZE, QT_TRANSLATE_NOOP("SToolbar", "Synchronize"), QKeySequence::UnknownKey,
     nullptr, false},
    {SToolbar::E_ACTION_DEVICE_DETAILS, QT_TRANSLATE_NOOP("SToolbar", "Device Details"), QKeySequence::UnknownKey,
     nullptr, false},
    {SToolbar::E_ACTION_SINGLE_VIEW, QT_TRANSLATE_NOOP("SToolbar", "Single View"), QKeySequence::UnknownKey,
     nullptr, true},
    {SToolbar::E_ACTION_SPLIT_VIEW, QT_TRANSLATE_NOOP("SToolbar", "Split View"), QKeySequence::UnknownKey, nullptr,
     true},
    // Ctrl+E alone moves a line edit's cursor to the end on some desktops.
    {SToolbar::E_ACTION_EDIT_LOOPS, QT_TRANSLATE_NOOP("SToolbar", "&Edit Loops…"), QKeySequence::UnknownKey,
     "Ctrl+Shift+E", false},
};

// Object names of the command buttons, by action id (Undo, Redo and Help are named apart).
const QHash<int, QString>& buttonNames()
{
    // Built on first call and then shared; ids without an entry give an empty name, which
    // addNamedAction treats as "leave the button unnamed".
    static const QHash<int, QString> names {
        {SToolbar::E_ACTION_NEW_LOOPLIST, QStringLiteral("SToolbarWidgetNewAction")},
        {SToolbar::E_ACTION_DELETE, QStringLiteral("SToolbarWidgetDeleteAction")},
        {SToolbar::E_ACTION_COPY, QStringLiteral("SToolbarWidgetCopyAction")},
        {SToolbar::E_ACTION_CUT, QStringLiteral("SToolbarWidgetCutAction")},
        {SToolbar::E_ACTION_PASTE, QStringLiteral("SToolbarWidgetPasteAction")},
        {SToolbar::E_ACTION_PREFERENCES, QStringLiteral("SToolbarWidgetPrefAction")},
        {SToolbar::E_ACTION_DUPLICATE_LOOPLIST, QStringLiteral("SToolbarWidgetDuplicateAction")},
        {SToolbar::E_ACTION_SEND_TO_INTERNAL, QStringLiteral("SToolbarWidgetCopyToInternalAction")},
        {SToolbar::E_ACTION_SEND_TO_EXTERNAL, QStringLiteral("SToolbarWidgetCopyToExternalAction")},
        {SToolbar::E_ACTION_ADD_TO_LIBRARY, QStringLiteral("SToolbarWidgetAddToLibAction")},
        {SToolbar::E_ACTION_EXPORT_LOOP, QStringLiteral("SToolbarWidgetExportAction")},
        {SToolbar::E_ACTION_OPTIONS, QStringLiteral("SToolbarWidgetDetailsPaneAction")},
        {SToolbar::E_ACTION_SYNCHRONIZE, QStringLiteral("SToolbarWidgetSyncAction")},
        {SToolbar::E_ACTION_SINGLE_VIEW, QStringLiteral("SToolbarWidgetSingleViewAction")},
        {SToolbar::E_ACTION_SPLIT_VIEW, QStringLiteral("SToolbarWidgetSplitViewAction")},
    };
    return names;
}

// "copy.png" -> "copy_mo.png"; "copy_to_internal_nm.png" -> "copy_to_internal_mo.png".
QString hoverFile(const QString& file)
{
    // Drops the last four characters, the ".png" extension, so the rule assumes that extension.
    QString stem = file.chopped(4);
    if (stem.endsWith(QLatin1String("_nm")))
        stem.chop(3);
    return stem + QStringLiteral("_mo.png");
}

// Returns a copy of the pixmap at 35% opacity, used as the disabled look.
QPixmap faded(const QPixmap& source)
{
    QPixmap result(source.size());
    // The new pixmap starts with undefined pixels; filling with transparent first means the
    // result's alpha comes from the source alone.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, source);
    return result;
}

// The normal image, the hover image while the pointer is over the button, and a
// checked image for toggles; the same files the style sheet uses, so the button's
// icon and its border image always agree. Menus get the glyph alone at their
// small size, without the hover plate behind it.
QIcon toolIcon(const QString& file, const QString& checkedFile = QString())
{
    // Each file read once, through the pixmap cache the style sheet's border
    // images are read through as well.
    QIcon icon;
    // The full-size button image, also the source the small menu glyph is cut from.
    const QPixmap image(kImages + file);
    icon.addPixmap(image, QIcon::Normal, QIcon::Off);
    // Active is the mode a tool button uses while hovered, so this is what swaps the image under
    // the pointer.
    icon.addPixmap(QPixmap(kImages + hoverFile(file)), QIcon::Active, QIcon::Off);
    if (!checkedFile.isEmpty()) {
        // The same checked image serves both hover and rest, so a checked toggle does not change
        // when the pointer crosses it.
        const QPixmap checked(kImages + checkedFile);
        icon.addPixmap(checked, QIcon::Normal, QIcon::On);
        icon.addPixmap(checked, QIcon::Active, QIcon::On);
    }
    // Without the main image there is no glyph or faded variant; the icon then holds only whatever
    // hover and checked images loaded.
    if (!image.isNull()) {
        // Cuts the 21x21 area starting 2 px in and 4 px down from the 25x28 image and scales it to
        // 16x16; QIcon picks this smaller pixmap when a menu asks for its small size.
        const QPixmap glyph = image.copy(QRect(2, 4, 21, 21)).scaled(16, 16, Qt::KeepAspectRatio,
                                                                     Qt::SmoothTransformation);
        // Added for all four mode and state pairs so a checked action shows the same glyph in a
        // menu as an unchecked one.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active})
            for (QIcon::State state : {QIcon::Off, QIcon::On})
                icon.addPixmap(glyph, mode, state);
        // Disabled commands fade into the dark strip rather than turning grey.
        for (const QPixmap& source : {image, glyph})
            icon.addPixmap(faded(source), QIcon::Disabled);
    }
    return icon;
}

// Reads an overridable URL from the settings' Urls group; fromUserInput turns a bare host such as
// "example.com" into an http URL and a local path into a file URL.
QUrl urlSetting(const QString& key, const QString& fallback)
{
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.beginGroup(QStringLiteral("Urls"));
    return QUrl::fromUserInput(settings.value(key, fallback).toString());
}
} // namespace

// Both constructors call connectRegistry, so m_registry exists before createAction or
// initializeUIComponents dereference it.
SToolbar::SToolbar(const QString& title, QWidget* parent) : QToolBar(title, parent)
{
    connectRegistry();
}

SToolbar::SToolbar(QWidget* parent) : QToolBar(parent)
{
    connectRegistry();
}

void SToolbar::connectRegistry()
{
    // Routes every reported action to onActionTriggered, which handles the few commands the
    // toolbar serves itself.
    connect(this, &SToolbar::actionTriggered, this, &SToolbar::onActionTriggered, Qt::UniqueConnection);
    // The views hear of the commands through the registry.
    m_registry = new SActionRegistry(this);
    // Each signal here is forwarded to the registry under the same name, so listeners connect to
    // the registry rather than to the toolbar.
    connect(this, &SToolbar::actionTriggered, m_registry, &SActionRegistry::actionTriggered);
    connect(this, &SToolbar::editMenuAboutToShow, m_registry, &SActionRegistry::editMenuAboutToShow);
    connect(this, &SToolbar::searchTextEdited, m_registry, &SActionRegistry::searchTextEdited);
}

QWidget* SToolbar::mainWindow() const
{
    // Always the application's single main window, whatever parentWidget() is.
    return SMainWindow::instance();
}

QAction* SToolbar::createAction(int id)
{
    // Linear search: the first row whose id matches wins; an id with no row gives nullptr and
    // nothing is registered.
    for (const ActionDef& def : kActionDefs) {
        if (def.id != id)
            continue;
        // Only the LoopList command keeps its English text in every language.
        const QString text = id == E_ACTION_NEW_LOOPLIST ? QString::fromLatin1(def.text) : tr(def.text);
        // Owned by the toolbar, so it lives as long as the toolbar whether or not it is ever
        // placed on it.
        auto* action = new QAction(text, this);
        // setShortcuts with a standard key takes the platform's whole binding list, which may hold
        // several sequences.
        if (def.standardKey != QKeySequence::UnknownKey)
            action->setShortcuts(def.standardKey);
        else if (def.keys)
            action->setShortcut(QKeySequence(QString::fromLatin1(def.keys)));
        action->setCheckable(def.checkable);
        // The id-to-action map is what actionById, setIcons and addNamedAction read back later.
        m_actions.insert(id, action);
        m_registry->registerAction(id, action);
        return action;
    }
    return nullptr;
}

// Adds the action as a tool button and names that button; returns the action so callers can chain
// calls such as setVisible(false).
QAction* SToolbar::addNamedAction(QAction* action)
{
    if (!action)
        return nullptr;
    addAction(action);
    // Reverse lookup by value; actions not made by createAction (undo, redo, help) come back as 0,
    // and get their names from the checks below.
    const int id = m_actions.key(action, 0);
    QString name = buttonNames().value(id);
    if (action == m_undoAction)
        name = QStringLiteral("SToolbarWidgetUndoAction");
    else if (action == m_redoAction)
        name = QStringLiteral("SToolbarWidgetRedoAction");
    else if (action == m_helpAction)
        name = QStringLiteral("SToolbarWidgetHelpAction");
    // widgetForAction only has a button once addAction has run, which is why the name is set after
    // adding.
    if (QWidget* button = widgetForAction(action); button && !name.isEmpty())
        button->setObjectName(name);
    return action;
}

// A push button carrying a menu; NoFocus keeps a click on it from taking keyboard focus away from
// the views.
QPushButton* SToolbar::addMenuButton(const QString& text, QMenu* menu, int maximumWidth, const QString& objectName)
{
    auto* button = new QPushButton(text, this);
    button->setMaximumWidth(maximumWidth);
    button->setObjectName(objectName);
    button->setMenu(menu);
    button->setFocusPolicy(Qt::NoFocus);
    addWidget(button);
    return button;
}

// When horizontal, the layout may not squeeze the toolbar narrower than its preferred width.
QSize SToolbar::minimumSizeHint() const
{
    QSize size = QToolBar::minimumSizeHint();
    if (orientation() == Qt::Horizontal)
        size.setWidth(qMax(size.width(), sizeHint().width()));
    return size;
}

// A font change alters the text width the search field is sized from, so the size is worked out
// again.
void SToolbar::changeEvent(QEvent* event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitSearchField();
}

void SToolbar::fitSearchField()
{
    // Returns early when called before initializeUIComponents has made the field, as a font change
    // can arrive first.
    if (!m_searchField)
        return;
    // "Search" and a few letters typed, inside the rounded border's padding.
    const int text = m_searchField->fontMetrics().horizontalAdvance(QStringLiteral("Search loops"));
    // Adds 8 px padding and 2 px border on each side, as set in the field's style sheet, plus 6
    // px; for a text width of 80 this gives 80 + 20 + 6 = 106.
    const int width = text + 2 * (8 + 2) + 6;
    m_searchField->setMinimumWidth(width);
    // The maximum is at least 120: with 106 the field may grow from 106 to 120, while with a text
    // width of 130 it is fixed at 156.
    m_searchField->setMaximumWidth(qMax(120, width));
}

void SToolbar::initializeUIComponents()
{
    // Background pieces are loaded once here; paintEvent draws them on every repaint.
    SLOG_SCOPE();
    m_backgroundLeft.load(kImages + QStringLiteral("tool_bg_01.png"));
    m_backgroundMiddle.load(kImages + QStringLiteral("tool_bg_02.png"));
    m_backgroundRight.load(kImages + QStringLiteral("tool_bg_03.png"));

    // Every action is created before any lookups below, since the menus and buttons read them back
    // by id.
    for (const ActionDef& def : kActionDefs)
        createAction(def.id);
    // Lookup helper; an id with no action yields nullptr.
    auto action = [this](int id) { return m_actions.value(id); };

    // 1. Undo and Redo come from the main window's undo stack.
    auto* window = qobject_cast<SMainWindow*>(mainWindow());
    // Undo and Redo stay null when there is no window or undo stack; later steps check for that
    // before using them.
    if (window && window->undoStack()) {
        // The stack-made actions update their own text and enabled state from the stack.
        m_undoAction = window->undoStack()->createUndoAction(this, tr("&Undo"));
        m_undoAction->setShortcuts(QKeySequence::Undo);
        m_redoAction = window->undoStack()->createRedoAction(this, tr("&Redo"));
        // Ctrl+Y as well, the redo key most people's hands know.
        QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
        // Added only if missing, so platforms that already bind Ctrl+Y do not get a duplicate
        // entry.
        if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
            redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
        m_redoAction->setShortcuts(redoKeys);
    } else {
        SLOG_CRITICAL("pMainWindow is NULL");
    }

    // 2-3. Icon-only buttons; the logo at the far left.
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Icons at the size of their images, so each sits exactly on its button.
    setIconSize(QSize(25, 28));
    // Fixed-width spacer that keeps the logo off the left edge.
    auto* leftMargin = new QWidget(this);
    leftMargin->setMaximumWidth(10);
    addWidget(leftMargin);
    auto* logo = new QPushButton(this);
    logo->setObjectName(QStringLiteral("SToolbarPushButtonLogo"));
    logo->setAccessibleName(QStringLiteral("Spoolbox HD"));
    logo->setFocusPolicy(Qt::NoFocus);
    addWidget(logo);

    // 4. File menu.
    m_fileMenu = new QMenu(this);
    m_fileMenu->setObjectName(QStringLiteral("SToolbarMenuFile"));
    m_fileMenu->addAction(action(E_ACTION_ADD_TO_LIBRARY));
    m_fileMenu->addAction(action(E_ACTION_EXPORT_LOOP));
    m_fileMenu->addAction(action(E_ACTION_CONVERT_FILE));
    // Exit is menu-only; the parent widget receives it at the end so its shortcut works with the
    // menu closed.
    m_exitAction = new QAction(tr("E&xit"), this);
    m_exitAction->setShortcuts({QKeySequence(QKeySequence::Quit), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    m_fileMenu->addAction(m_exitAction);
    m_convertMenu = new QMenu(this);
    m_convertMenu->addAction(action(E_ACTION_NORMALIZE));
    m_attenuateAction = m_convertMenu->addAction(tr("&Attenuate"));
    m_multiplyAction = m_convertMenu->addAction(tr("&Multiply"));
    // Giving an action a menu makes it open a submenu inside the File menu.
    action(E_ACTION_CONVERT_FILE)->setMenu(m_convertMenu);
    m_attenuateMenu = new QMenu(this);
    m_attenuateMenu->addAction(action(E_ACTION_ATTENUATE_3DB));
    m_attenuateMenu->addAction(action(E_ACTION_ATTENUATE_6DB));
    m_attenuateAction->setMenu(m_attenuateMenu);
    m_multiplyMenu = new QMenu(this);
    // Iterates over the multiply ids by numeric range, so those ids must be consecutive.
    for (int id = E_ACTION_MULTIPLY_2X; id <= E_ACTION_MULTIPLY_8X; ++id)
        m_multiplyMenu->addAction(action(id));
    m_multiplyAction->setMenu(m_multiplyMenu);
    // Widths are caps only; each button may still be narrower.
    addMenuButton(tr("&File"), m_fileMenu, 40, QStringLiteral("SToolbarPushButtonFile"));

    // 5. Edit menu.
    m_editMenu = new QMenu(this);
    m_editMenu->setObjectName(QStringLiteral("SToolbarMenuEdit"));
    // Undo and Redo are skipped when the main window supplied none.
    if (m_undoAction)
        m_editMenu->addAction(m_undoAction);
    if (m_redoAction)
        m_editMenu->addAction(m_redoAction);
    m_editMenu->addSeparator();
    m_editMenu->addAction(action(E_ACTION_CUT));
    m_editMenu->addAction(action(E_ACTION_COPY));
    m_editMenu->addAction(action(E_ACTION_PASTE));
    m_editMenu->addAction(action(E_ACTION_DELETE));
    m_editMenu->addSeparator();
    // Edit Loops is menu-only; its Ctrl+Shift+E shortcut is made live by adding it to the parent
    // widget below.
    m_editMenu->addAction(action(E_ACTION_EDIT_LOOPS));
    // Commands of their own beside the numbered ones, whose ids are fixed.
    m_levelLoudnessAction = m_editMenu->addAction(tr("Level to Loudness…"));
    m_levelLoudnessAction->setObjectName(QStringLiteral("SToolbarActionLevelLoudness"));
    m_fitTempoAction = m_editMenu->addAction(tr("Fit to Tempo…"));
    m_fitTempoAction->setObjectName(QStringLiteral("SToolbarActionFitTempo"));
    m_editMenu->addSeparator();
    m_findDuplicatesAction = m_editMenu->addAction(tr("Fi&nd Duplicates..."));
    m_findDuplicatesAction->setObjectName(QStringLiteral("SToolbarActionFindDuplicates"));
    m_editMenu->addSeparator();
    m_editMenu->addAction(action(E_ACTION_PREFERENCES));
    addMenuButton(tr("&Edit"), m_editMenu, 40, QStringLiteral("SToolbarPushButtonEdit"));

    // 6. View menu.
    m_viewMenu = new QMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("SToolbarMenuView"));
    m_viewMenu->addAction(action(E_ACTION_OPTIONS));
    m_viewMenu->addAction(action(E_ACTION_RESTORE_LAYOUT));
    addMenuButton(tr("&View"), m_viewMenu, 52, QStringLiteral("SToolbarPushButtonView"));

    // The pedal's commands together, also while its node is out of sight.
    m_deviceMenu = new QMenu(this);
    m_deviceMenu->setObjectName(QStringLiteral("SToolbarMenuDevice"));
    // From its primed pixmap: a QIcon made from the file name reads the PNG
    // through the image reader at once (SImageCache).
    m_refreshDeviceAction = new QAction(QIcon(QPixmap(QStringLiteral(":/images/Resource/refresh.png"))),
                                        tr("Refresh Device"), this);
    m_refreshDeviceAction->setObjectName(QStringLiteral("SToolbarActionRefreshDevice"));
    m_refreshDeviceAction->setEnabled(false);
    m_deviceMenu->addAction(m_refreshDeviceAction);
    m_deviceMenu->addSeparator();
    m_deviceMenu->addAction(action(E_ACTION_SEND_TO_INTERNAL));
    m_deviceMenu->addAction(action(E_ACTION_SEND_TO_EXTERNAL));
    m_deviceMenu->addAction(action(E_ACTION_SYNCHRONIZE));
    m_deviceMenu->addAction(action(E_ACTION_DEVICE_DETAILS));
    m_deviceMenu->addSeparator();
    m_backUpPedalAction = new QAction(tr("Back Up Pedal…"), this);
    m_backUpPedalAction->setObjectName(QStringLiteral("SToolbarActionBackUpPedal"));
    m_backUpPedalAction->setEnabled(false);
    m_deviceMenu->addAction(m_backUpPedalAction);
    m_restorePedalAction = new QAction(tr("Restore Pedal…"), this);
    m_restorePedalAction->setObjectName(QStringLiteral("SToolbarActionRestorePedal"));
    m_restorePedalAction->setEnabled(false);
    m_deviceMenu->addAction(m_restorePedalAction);
    addMenuButton(tr("&Device"), m_deviceMenu, 60, QStringLiteral("SToolbarPushButtonDevice"));

    // 7. Help menu.
    m_helpMenu = new QMenu(this);
    m_helpMenu->setObjectName(QStringLiteral("SToolbarMenuHelp"));
    m_helpAction = new QAction(tr("Spoolbox HD &Help"), this);
    m_helpAction->setShortcuts(QKeySequence::HelpContents);
    m_userManualAction = new QAction(tr("&Ostino User Manuals"), this);
    m_helpMenu->addAction(m_helpAction);
    m_helpMenu->addAction(m_userManualAction);
    m_helpMenu->addAction(action(E_ACTION_ABOUT));
    // Kept so paintEvent can place the background joint at this button's right edge.
    m_helpButton = addMenuButton(tr("&Help"), m_helpMenu, 50, QStringLiteral("SToolbarPushButtonHelp"));

    // 8. Command buttons.
    addNamedAction(action(E_ACTION_NEW_LOOPLIST));
    addNamedAction(action(E_ACTION_DUPLICATE_LOOPLIST));
    // Internal and external send stay in the Device menu while their buttons start hidden.
    addNamedAction(action(E_ACTION_SEND_TO_INTERNAL))->setVisible(false);
    addNamedAction(action(E_ACTION_SEND_TO_EXTERNAL))->setVisible(false);
    addNamedAction(action(E_ACTION_ADD_TO_LIBRARY));
    addNamedAction(action(E_ACTION_EXPORT_LOOP));
    addNamedAction(action(E_ACTION_SYNCHRONIZE));
    addSeparator();
    // A null action makes addNamedAction return at once, so a missing undo stack leaves no button.
    addNamedAction(m_undoAction);
    addNamedAction(m_redoAction);
    addSeparator();
    addNamedAction(action(E_ACTION_CUT));
    addNamedAction(action(E_ACTION_COPY));
    addNamedAction(action(E_ACTION_PASTE));
    addNamedAction(action(E_ACTION_DELETE));
    addSeparator();
    addNamedAction(action(E_ACTION_OPTIONS));
    addSeparator();
    addNamedAction(action(E_ACTION_PREFERENCES));
    addNamedAction(m_helpAction);
    addSeparator();
    addNamedAction(action(E_ACTION_SINGLE_VIEW));
    addNamedAction(action(E_ACTION_SPLIT_VIEW));
    addSeparator();
    auto* spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("SToolbarWidgetSpacer"));
    // Takes up all spare width so the search field is pushed to the right end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // 9. Search field.
    m_searchField = new SLineEdit(tr("Search"), this);
    m_searchField->setObjectName(QStringLiteral("SToolbarLineEditSearch"));
    m_searchField->setStyleSheet(
        QStringLiteral("QLineEdit {border: 2px solid gray;border-radius: 10px;padding: 0 8px;background: "
                       "darkgray;selection-background-color: black;}"));
    // Sized now, after the style sheet, so the first width uses the field's final font.
    fitSearchField();
    // Reached by a click or Ctrl+F only: focus passed on by a closing dialog or a
    // hidden view never lands here, where Ctrl+Z would edit the search text.
    m_searchField->setFocusPolicy(Qt::ClickFocus);
    m_searchField->setAccessibleName(tr("Search"));
    addWidget(m_searchField);
    // The registry also gets the search field itself.
    m_registry->setSearchField(m_searchField);
    // Added after the search field, so it sits to its right, and hidden from the start.
    addNamedAction(action(E_ACTION_DEVICE_DETAILS))->setVisible(false);
    auto* rightMargin = new QWidget(this);
    rightMargin->setMaximumWidth(5);
    addWidget(rightMargin);

    // The two view modes exclude each other; Single View is the starting mode.
    auto* viewModes = new QActionGroup(this);
    // A new QActionGroup is exclusive by default, so checking one view mode unchecks the other.
    viewModes->addAction(action(E_ACTION_SINGLE_VIEW));
    viewModes->addAction(action(E_ACTION_SPLIT_VIEW));
    action(E_ACTION_SINGLE_VIEW)->setChecked(true);

    // 10. Icons.
    setIcons();

    // 11. Every command action reports itself through actionTriggered, in this order.
    QList<QAction*> reported;
    for (int id : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 4, 3, 5, 2, 6, 24, 23})
        reported << action(id);
    // These two are not in the id map, so they are added by pointer.
    reported << m_helpAction << m_userManualAction;
    for (int id : {28, 1, 7, 8, 9, 29, 31, 32, 33})
        reported << action(id);
    // Each lambda captures its own action so the registry can map it back to an id; an action
    // marked unavailable is dropped here before any listener or onActionTriggered sees it.
    for (QAction* each : std::as_const(reported))
        connect(each, &QAction::triggered, this, [this, each] {
            if (!m_registry->isUnavailable(m_registry->idOf(each)))
                Q_EMIT actionTriggered(each);
        });

    // 12. The rest; Synchronize runs its own slot after the listeners heard of it.
    connect(m_editMenu, &QMenu::aboutToShow, this, &SToolbar::editMenuAboutToShow);
    // Qt calls slots in the order they were connected, so connecting this after the reporting loop
    // is what makes it run after the listeners.
    connect(action(E_ACTION_SYNCHRONIZE), &QAction::triggered, this, &SToolbar::onClickSynchronize);
    connect(m_searchField, &QLineEdit::textEdited, this, &SToolbar::searchTextEdited);
    // Only a request signal; closing the application is left to whoever connects to closeApp.
    connect(m_exitAction, &QAction::triggered, this, &SToolbar::closeApp);
    connect(action(E_ACTION_DEVICE_DETAILS), &QAction::triggered, this, &SToolbar::onClickDeviceDetails);

    // 13. Visible from the start.
    for (QAction* each : {m_undoAction, m_redoAction, action(E_ACTION_OPTIONS), m_helpAction,
                          action(E_ACTION_ADD_TO_LIBRARY), action(E_ACTION_EXPORT_LOOP), action(E_ACTION_COPY),
                          action(E_ACTION_CUT), action(E_ACTION_PASTE), action(E_ACTION_DELETE),
                          action(E_ACTION_SYNCHRONIZE)}) {
        // Undo and Redo may be null when the main window had no undo stack.
        if (each)
            each->setVisible(true);
    }

    // Commands whose work is still to come: disabled, never enabled and silent.
    for (int id : notAvailableYet())
        m_registry->setUnavailable(id);

    // Menu-only commands with a shortcut must still answer it while their menu is closed.
    m_findAction = new QAction(tr("&Find"), this);
    m_findAction->setObjectName(QStringLiteral("SToolbarActionFind"));
    m_findAction->setShortcuts(QKeySequence::Find);
    // setFocus is not bound by the ClickFocus policy, so the shortcut still reaches the field;
    // selecting all lets the next keystrokes replace the old search.
    connect(m_findAction, &QAction::triggered, this, [this] {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    });
    // Without a parent widget these four shortcuts are never made live outside their open menus.
    if (QWidget* parent = parentWidget())
        parent->addActions({action(E_ACTION_RESTORE_LAYOUT), action(E_ACTION_EDIT_LOOPS), m_exitAction, m_findAction});
}

void SToolbar::setIcons()
{
    // Icon table by action id; a null checkedFile means the action gets no separate checked image.
    const struct
    {
        int id;
        const char* file;
        const char* checkedFile;
    } icons[] = {
        {E_ACTION_NEW_LOOPLIST, "new.png", nullptr},
        {E_ACTION_DELETE, "delete.png", nullptr},
        {E_ACTION_COPY, "copy.png", nullptr},
        {E_ACTION_CUT, "cut.png", nullptr},
        {E_ACTION_PASTE, "paste.png", nullptr},
        {E_ACTION_PREFERENCES, "setting.png", nullptr},
        {E_ACTION_DUPLICATE_LOOPLIST, "duplicate.png", nullptr},
        {E_ACTION_SEND_TO_INTERNAL, "copy_to_internal_nm.png", nullptr},
        {E_ACTION_SEND_TO_EXTERNAL, "copy_to_external_nm.png", nullptr},
        {E_ACTION_ADD_TO_LIBRARY, "import.png", nullptr},
        {E_ACTION_EXPORT_LOOP, "export.png", nullptr},
        {E_ACTION_OPTIONS, "multiply.png", "multiply_mo.png"},
        {E_ACTION_SYNCHRONIZE, "sync.png", nullptr},
        {E_ACTION_SINGLE_VIEW, "single_view.png", "single_view_checked.png"},
        {E_ACTION_SPLIT_VIEW, "split_view.png", "split_view_checked.png"},
    };
    for (const auto& icon : icons) {
        // Ids with no action are skipped.
        if (QAction* action = m_actions.value(icon.id))
            action->setIcon(toolIcon(QString::fromLatin1(icon.file),
                                     icon.checkedFile ? QString::fromLatin1(icon.checkedFile) : QString()));
    }
    // Undo and Redo get plain icons with no checked image.
    if (m_undoAction)
        m_undoAction->setIcon(toolIcon(QStringLiteral("undo.png")));
    if (m_redoAction)
        m_redoAction->setIcon(toolIcon(QStringLiteral("redo.png")));
    m_helpAction->setIcon(toolIcon(QStringLiteral("help.png")));
}

// Ids returned here are marked unavailable at the end of initializeUIComponents.
QList<int> SToolbar::notAvailableYet()
{
    // Every command is built now; a command whose work is still to come goes here.
    return {};
}

QAction* SToolbar::actionById(int id) const
{
    // Null for any id that createAction did not make.
    return m_actions.value(id, nullptr);
}

QUrl SToolbar::helpUrl()
{
    // The key is looked up in the Urls group of the settings; the constant is the fallback.
    return urlSetting(QStringLiteral("Help"), kDefaultHelpUrl);
}

QUrl SToolbar::userManualUrl()
{
    return urlSetting(QStringLiteral("UserManual"), kDefaultManualUrl);
}

// Called for every reported action; anything not handled below is ignored here and left to the
// registry's listeners.
void SToolbar::onActionTriggered(QObject* pObject)
{
    SLOG_SCOPE();
    // The signal carries a QObject, so anything that is not an action is ignored.
    auto* action = qobject_cast<QAction*>(pObject);
    if (!action)
        return;
    if (action == m_helpAction) {
        QDesktopServices::openUrl(helpUrl());
    } else if (action == m_userManualAction) {
        QDesktopServices::openUrl(userManualUrl());
    } else if (action == actionById(E_ACTION_PREFERENCES)) {
        // A new preferences dialog each time, parented to the main window.
        if (const PreferencesHandler& open = m_preferencesHandler)
            open(mainWindow());
        else
            SLOG_WARN("No preferences dialog available");
    }
}

void SToolbar::onClickSynchronize()
{
    // Checked again here because this slot is connected to triggered directly, not through the
    // guarded reporting lambda.
    if (m_registry->isUnavailable(E_ACTION_SYNCHRONIZE))
        return;
    SLOG_PLAIN("Synchronize Clicked");
    QList<stLoop> internalLoops;
    QList<stLoop> externalLoops;
    // Without a provider both lists stay empty, and the main window is still asked to synchronize
    // with them.
    if (const DeviceLoopsProvider& provider = m_deviceLoopsProvider)
        provider(internalLoops, externalLoops);
    // Nothing happens when there is no main window instance.
    if (SMainWindow* window = SMainWindow::instance())
        window->synchronizeLibrary(internalLoops, externalLoops);
}

void SToolbar::onClickDeviceDetails()
{
    // Same direct-connection guard as Synchronize.
    if (m_registry->isUnavailable(E_ACTION_DEVICE_DETAILS))
        return;
    SLOG_PLAIN("DeviceDetails Clicked");
    // When no handler has been set, the click only writes the log line.
    if (const DeviceDetailsHandler& open = m_deviceDetailsHandler)
        open(mainWindow());
}

// Draws the background only; the buttons and field paint themselves on top as child widgets.
void SToolbar::paintEvent(QPaintEvent*)
{
    // Menu buttons on black, a joint behind the Help button, then the command strip.
    QPainter painter(this);
    const int w1 = m_backgroundLeft.width();
    const int w3 = m_backgroundRight.width();
    // The boundary b lies half a left-piece width past the Help button's right edge; with the
    // button at x 200, width 50 and a 20 px left piece, b = 260.
    const int b = m_helpButton ? m_helpButton->x() + m_helpButton->width() + w1 / 2 : 0;
    painter.fillRect(QRect(0, 0, b, height()), QBrush(Qt::black));
    // The left piece ends exactly at b, here spanning 240 to 260, so it is centred on the Help
    // button's right edge and covers the end of the black area.
    painter.drawPixmap(QRect(b - w1, 0, w1, height()), m_backgroundLeft);
    // The middle piece is stretched over everything between the boundary and the right piece.
    painter.drawPixmap(QRect(b, 0, width() - b - w3, height()), m_backgroundMiddle);
    // The right piece is pinned to the toolbar's right edge at its own width.
    painter.drawPixmap(QRect(width() - w3, 0, w3, height()), m_backgroundRight);
}
