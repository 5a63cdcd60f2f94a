/*
 * One entry of the resource sidebar: either the fixed Library entry or a LoopList entry with a
 * colour strip, a name label, an in-place name editor and a context menu. Each entry paints its
 * own highlight from a selected, hovered or none state. mousePressed and mouseDoubleClicked carry
 * the sender, and onMousePressed and onMouseDoubleClicked select the entry that sent them while
 * deselecting and closing the editor of any other. Renaming swaps the label for a QLineEdit made
 * on first use, and a committed change emits renamed(). Colours come from a fixed cycle whose next
 * index is shared by the process and kept in QSettings.
 */
#include "views/slooplist.h"

#include "core/slog.h"
#include "library/slooplistrepository.h"
#include "library/sloopdrag.h"
#include "views/sresourceview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QStyle>

namespace {
// One style sheet for every entry, set before its children exist and never
// changed: restyling a widget re-polishes it and all its children, which for a
// sidebar of many LoopLists costs more than the rest of the window. The entry
// paints its own highlight; its children stay transparent over it.
const QString kEntryStyle = QStringLiteral(
    "SLoopList QWidget{border: none; background: transparent;}"
    "QPushButton#SLoopListButtonColor{border: none; border-radius: 0px;}"
    "QPushButton#SLoopListButtonColor:pressed{border: none;}"
    "QLabel#SLoopListLabelName{color: black;}");
// Fill colours for the selected and hovered states, painted in paintEvent.
const QColor kSelectedColor(140, 190, 255);
const QColor kHoveredColor(190, 230, 255);
// The colour button's colour, chosen by its "colorIndex" property.
const char kColorProperty[] = "colorIndex";
// The default name of a new LoopList, shown in the label and set as its accessible name.
const QString kNewName = QStringLiteral("NewLoopList");

// The next colour is remembered with the preferences so that a restart goes on
// where the last run stopped.
const QString kSettingsGroup = QStringLiteral("Settings");
// The settings key read by storedNextColorIndex and written by setNextColorIndex.
const QString kNextColorKey = QStringLiteral("NextLoopListColor");

// Indexes into menuIcon's array; the enum order must match the array order.
enum E_MENUICON { E_ICON_RENAME, E_ICON_DELETE, E_ICON_COPY };

// The menu's icons, made once and shared by every LoopList: an icon made from a
// file name reads the file, which at start-up would happen three times for each
// LoopList. Kept until the process ends, never destroyed after the application.
const QIcon& menuIcon(E_MENUICON which)
{
    // The array order follows E_MENUICON: rename, delete, copy.
    static const QIcon* const icons[] = {new QIcon(QStringLiteral(":/images/Resource/rename.png")),
                                         new QIcon(QStringLiteral(":/images/ToolBar/delete.png")),
                                         new QIcon(QStringLiteral(":/images/ToolBar/copy.png"))};
    return *icons[which];
}

int& nextColor()
{
    // One index shared by every entry in the process. It starts at 0, and only setNextColorIndex
    // changes it.
    static int index = 0;
    return index;
}

} // namespace

const QStringList& SLoopList::colors()
{
    // The colour cycle, in index order, used by the style sheet rules and by every colorIndex
    // value.
    static const QStringList list {QStringLiteral("rgb(102,0,255)"), QStringLiteral("rgb(153,51,255)"),
                                   QStringLiteral("rgb(0,102,255)"), QStringLiteral("rgb(0,153,204)"),
                                   QStringLiteral("rgb(255,204,0)"), QStringLiteral("rgb(255,153,0)"),
                                   QStringLiteral("rgb(204,0,0)")};
    return list;
}

int SLoopList::nextColorIndex()
{
    return nextColor();
}

void SLoopList::setNextColorIndex(int index)
{
    // Wraps any int into 0 … colorCount()-1, negatives included. With seven colours, -1 gives ((-1
    // % 7) + 7) % 7 = 6, and 9 gives 2.
    nextColor() = ((index % colorCount()) + colorCount()) % colorCount();
    // Written on every call, so each colour taken or set is stored at once.
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kNextColorKey, nextColor());
}

int SLoopList::takeNextColorIndex()
{
    // Returns the current index and moves the shared one on by one, wrapping after the last
    // colour.
    const int index = nextColor();
    setNextColorIndex(index + 1);
    return index;
}

int SLoopList::storedNextColorIndex()
{
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.beginGroup(kSettingsGroup);
    bool ok = false;
    const int index = settings.value(kNextColorKey).toInt(&ok);
    // Returns -1 when the key is missing, not a number, or out of range, so "nothing stored" is
    // told apart from index 0.
    return ok && index >= 0 && index < colorCount() ? index : -1;
}

const QString& SLoopList::namePattern()
{
    // Allows up to 30 characters drawn from ASCII letters, digits, space and the listed
    // punctuation. The pattern accepts an empty name, but leaveRenameMode refuses to commit one.
    static const QString pattern = QStringLiteral("^[A-Za-z0-9 ~`!@#\\$%\\^&()\\[\\]\\{\\}\\-_,.;]{0,30}$");
    return pattern;
}

// The entry takes the shared next colour without moving it on; only takeNextColorIndex or
// setNextColorIndex advance it. The menu's parent is the window the parent belongs to at
// construction.
SLoopList::SLoopList(QWidget* parent, Qt::WindowFlags flags, bool isLibrary, bool renaming)
    : QWidget(parent, flags), m_colorIndex(nextColor()), m_isLibrary(isLibrary),
      m_menuParent(parent ? parent->window() : nullptr)
{
    setObjectName(QStringLiteral("SLoopList"));
    setStyleSheet(entryStyleSheet());
    setAttribute(Qt::WA_Hover);
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("SLoopListHBoxLayoutMain"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_layout->setAlignment(Qt::AlignLeft);
    m_label = new QLabel(this);
    // StrongFocus lets Tab or a click give the entry the keyboard, for Delete, F2 and Enter.
    setFocusPolicy(Qt::StrongFocus);

    if (m_isLibrary) {
        setAccessibleName(tr("Library"));
        m_label->setPixmap(QPixmap(QStringLiteral(":/images/Resource/Library.png")));
        m_label->setMinimumHeight(20);
        m_label->setObjectName(QStringLiteral("SResourceViewLabelLibrary"));
        m_layout->addWidget(m_label);
    } else {
        m_colorButton = new QPushButton(this);
        m_colorButton->setObjectName(QStringLiteral("SLoopListButtonColor"));
        m_colorButton->setFixedSize(8, 24);
        m_colorButton->setFlat(true);
        m_colorButton->setAutoExclusive(true);
        m_colorButton->setFocusPolicy(Qt::NoFocus);
        m_colorButton->setAccessibleName(tr("LoopList colour"));
        // Sets the colorIndex property before the button is first polished, so no repolish is
        // needed here.
        styleColorButton();

        m_label->setObjectName(QStringLiteral("SLoopListLabelName"));
        m_label->setText(kNewName);
        setAccessibleName(kNewName);

        // The actions belong to the entry; the menu that shows them is built only when contextMenu
        // is first called.
        m_renameAction = new QAction(menuIcon(E_ICON_RENAME), tr("Rename"), this);
        m_renameAction->setObjectName(QStringLiteral("SLoopListActionRename"));
        m_deleteAction = new QAction(menuIcon(E_ICON_DELETE), tr("Delete"), this);
        m_deleteAction->setObjectName(QStringLiteral("SLoopListActionDelete"));
        m_copyAction = new QAction(menuIcon(E_ICON_COPY), tr("Copy"), this);
        m_copyAction->setObjectName(QStringLiteral("SLoopListActionCopy"));

        m_layout->addWidget(m_colorButton);
        m_layout->addWidget(m_label);

        connect(m_colorButton, &QPushButton::pressed, this, &SLoopList::onColorButtonPressed);
        connect(m_renameAction, &QAction::triggered, this, &SLoopList::onClickedRename);
        connect(m_deleteAction, &QAction::triggered, this, &SLoopList::onDeleteClicked);
        connect(m_copyAction, &QAction::triggered, this, &SLoopList::onCopyClicked);

        // A new LoopList starts with its name being edited.
        if (renaming) {
            // Created visible, so only the label has to be hidden and the counter shown.
            makeLineEdit();
            m_label->hide();
            m_limitLabel->show();
            m_lineEdit->selectAll();
            setFocusProxy(m_lineEdit);
            m_lineEdit->setFocus();
        }
    }
}

void SLoopList::makeLineEdit()
{
    // Made once per entry; the Library entry never gets an editor.
    if (m_lineEdit || m_isLibrary)
        return;
    // Starts with the translated default name; enterRenameMode replaces it with the label's text.
    m_lineEdit = new QLineEdit(tr("NewLoopList"), this);
    m_lineEdit->setObjectName(QStringLiteral("SLoopListLineEditName"));
    // The validator holds typed and pasted text to namePattern; the editor owns it.
    m_lineEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(namePattern()), m_lineEdit));
    m_lineEdit->setMinimumHeight(24);
    // Longer names are not cut silently: the editor stops at the limit and shows it.
    m_lineEdit->setMaxLength(maxNameLength);
    // The filter catches Escape in eventFilter.
    m_lineEdit->installEventFilter(this);
    m_limitLabel = new QLabel(this);
    m_limitLabel->setObjectName(QStringLiteral("SLoopListLabelLimit"));
    m_limitLabel->setToolTip(tr("A LoopList's name has at most %1 characters").arg(maxNameLength));
    m_limitLabel->hide();
    // A counter such as "12/" followed by maxNameLength, updated on every text change.
    auto showCount = [this] {
        m_limitLabel->setText(QStringLiteral("%1/%2").arg(m_lineEdit->text().size()).arg(maxNameLength));
    };
    showCount();
    // Between the colour and the name, where the name is edited.
    m_layout->insertWidget(m_layout->indexOf(m_label), m_lineEdit);
    // The counter goes right after the editor, giving the order colour, editor, counter, label.
    m_layout->insertWidget(m_layout->indexOf(m_lineEdit) + 1, m_limitLabel);
    connect(m_lineEdit, &QLineEdit::textChanged, this, showCount);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &SLoopList::onReturnPressed);
}

QMenu* SLoopList::contextMenu()
{
    // The Library entry has no menu, so null is returned. Once built, the same menu is returned on
    // later calls.
    if (m_isLibrary || m_contextMenu)
        return m_contextMenu.data();
    // Not a child of this widget, whose style sheet would reach the menu.
    m_contextMenu = new QMenu(m_menuParent.data());
    m_contextMenu->setObjectName(QStringLiteral("SLoopListMenuContext"));
    // Delete comes last, apart from the commands that send the LoopList away.
    m_contextMenu->addAction(m_renameAction);
    m_contextMenu->addActions(m_menuActions);
    // The separator is kept so that addMenuActions can insert above it, keeping Delete last.
    m_deleteSeparator = m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_deleteAction);
    return m_contextMenu.data();
}

// The menu is parented to the window, not to this entry, so the entry deletes it. If the window
// has already deleted it, the QPointer is null and deleting null does nothing.
SLoopList::~SLoopList()
{
    // The menu belongs to the main window; it goes with its LoopList.
    delete m_contextMenu.data();
}

QString SLoopList::name() const
{
    return m_label->text();
}

void SLoopList::setName(const QString& name)
{
    // The Library entry's name cannot change.
    if (m_isLibrary)
        return;
    m_label->setText(name);
    setAccessibleName(name);
    // Keeps the editor in step, so a later rename starts from the new name.
    if (m_lineEdit)
        m_lineEdit->setText(name);
}

void SLoopList::setColorIndex(int index)
{
    // The same wrap as setNextColorIndex. It does not emit colorChanged; only the button press
    // does.
    m_colorIndex = ((index % colorCount()) + colorCount()) % colorCount();
    styleColorButton();
}

bool SLoopList::isRenaming() const
{
    // Renaming is judged by the hidden label, whether or not the editor exists.
    return !m_isLibrary && m_label->isHidden();
}

const QString& SLoopList::entryStyleSheet()
{
    // Built once: kEntryStyle plus one rule per colour that selects the button by its colorIndex
    // property. For example, index 2 gets the third colour as its background.
    static const QString sheet = [] {
        QString text = kEntryStyle;
        for (int i = 0; i < colorCount(); ++i)
            text += QStringLiteral("QPushButton#SLoopListButtonColor[%1=\"%2\"]{background: %3;}")
                        .arg(QLatin1String(kColorProperty))
                        .arg(i)
                        .arg(colors().at(i));
        return text;
    }();
    return sheet;
}

QColor SLoopList::highlightColor() const
{
    switch (m_highlight) {
    case E_HIGHLIGHT_SELECTED:
        return kSelectedColor;
    case E_HIGHLIGHT_HOVERED:
        return kHoveredColor;
    case E_HIGHLIGHT_NONE:
        break;
    }
    // No highlight gives an invalid QColor, which paintEvent takes as "fill nothing".
    return QColor();
}

void SLoopList::setHighlight(E_HIGHLIGHT highlight)
{
    // Setting the same state again skips the repaint.
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    update();
}

void SLoopList::styleColorButton()
{
    // Returns at once on the Library entry or when the property already matches, saving a
    // repolish.
    if (!m_colorButton || m_colorButton->property(kColorProperty) == QVariant(m_colorIndex))
        return;
    m_colorButton->setProperty(kColorProperty, m_colorIndex);
    // A button already styled picks its new colour up only when polished again.
    if (m_colorButton->testAttribute(Qt::WA_WState_Polished)) {
        // A property change alone does not restyle a polished widget; unpolishing and polishing
        // again reapplies the property selectors.
        m_colorButton->style()->unpolish(m_colorButton);
        m_colorButton->style()->polish(m_colorButton);
        m_colorButton->update();
    }
}

void SLoopList::enterRenameMode()
{
    if (m_isLibrary)
        return;
    makeLineEdit();
    m_label->hide();
    // The editor is reloaded from the label each time, dropping any text left over from an earlier
    // cancelled edit.
    m_lineEdit->setText(m_label->text());
    m_lineEdit->setReadOnly(false);
    m_lineEdit->show();
    m_limitLabel->show();
    m_lineEdit->selectAll();
    // While renaming, the focus proxy sends the entry's focus to the editor.
    setFocusProxy(m_lineEdit);
    m_lineEdit->setFocus();
}

void SLoopList::leaveRenameMode(bool commit)
{
    if (m_isLibrary)
        return;
    const bool wasRenaming = isRenaming();
    // Read before hiding the editor. Without an editor the text equals the label, so nothing can
    // commit.
    const QString text = m_lineEdit ? m_lineEdit->text() : m_label->text();
    if (m_lineEdit) {
        m_lineEdit->hide();
        m_limitLabel->hide();
    }
    m_label->show();
    setFocusProxy(nullptr);
    // Commits only a real change: the entry was renaming, the text is not empty and differs from
    // the label. Escape passes commit as false.
    if (commit && wasRenaming && !text.isEmpty() && text != m_label->text()) {
        m_label->setText(text);
        setAccessibleName(text);
        Q_EMIT renamed();
    }
}

void SLoopList::onMousePressed(SLoopList* pSender)
{
    // The sender takes focus and selection. The focus proxy follows the rename state, so a rename
    // in progress keeps typing in the editor.
    if (pSender == this) {
        if (!m_isLibrary)
            setFocusProxy(isRenaming() ? m_lineEdit : nullptr);
        setFocus();
        setHighlight(E_HIGHLIGHT_SELECTED);
        m_selected = true;
        return;
    }
    // Every other entry commits any open rename and loses its selection.
    if (isRenaming())
        leaveRenameMode(true);
    setHighlight(E_HIGHLIGHT_NONE);
    m_selected = false;
}

void SLoopList::onMouseDoubleClicked(SLoopList* pSender)
{
    if (pSender == this) {
        // The sender has just entered rename mode in mouseDoubleClickEvent; it stays selected but
        // shows the hovered colour.
        setHighlight(E_HIGHLIGHT_HOVERED);
        m_selected = true;
        return;
    }
    // Another entry keeps a non-empty typed name in its label, then closes its editor.
    if (isRenaming() && !m_lineEdit->text().isEmpty())
        m_label->setText(m_lineEdit->text());
    if (m_lineEdit) {
        m_lineEdit->hide();
        m_limitLabel->hide();
        m_label->show();
        setFocusProxy(nullptr);
    }
    setHighlight(E_HIGHLIGHT_NONE);
    m_selected = false;
}

void SLoopList::onReturnPressed()
{
    if (m_isLibrary)
        return;
    leaveRenameMode(true);
    // Focus moves to the window, so the entry no longer holds the keyboard.
    window()->setFocus();
}

void SLoopList::onColorButtonPressed()
{
    // Each press moves to the next colour, wrapping after the last, and announces the new index.
    setColorIndex(m_colorIndex + 1);
    Q_EMIT colorChanged(m_colorIndex);
}

void SLoopList::onClickedRename()
{
    enterRenameMode();
}

void SLoopList::onDeleteClicked()
{
    if (m_isLibrary)
        return;
    // The edit carries this entry, its id and name, and its loops as the repository lists them at
    // this moment.
    stLoopListEdit edit;
    edit.kind = stLoopListEdit::E_DELETE;
    edit.loopList = this;
    edit.id = m_id;
    edit.name = name();
    edit.records = SLoopListRepository::loops(m_id);
    // When no SResourceView exists, the delete does nothing.
    if (SResourceView* view = SResourceView::existing())
        view->submitEdit(edit);
}

void SLoopList::addMenuActions(const QList<QAction*>& actions)
{
    // The actions are kept so a menu built later includes them; a menu that already exists gets
    // them inserted above the separator, before Delete.
    m_menuActions += actions;
    if (m_contextMenu)
        m_contextMenu->insertActions(m_deleteSeparator, actions);
}

void SLoopList::onCopyClicked()
{
    Q_EMIT copied(this);
}

bool SLoopList::event(QEvent* event)
{
    // Delete on a focused LoopList deletes the LoopList, not the loops the tool bar's
    // Delete shortcut would take.
    if (event->type() == QEvent::ShortcutOverride && !m_isLibrary && !isRenaming() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Accepting the override lets Delete reach keyPressEvent as a key press instead of
        // triggering the shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SLoopList::mousePressEvent(QMouseEvent* event)
{
    // Any button selects the entry and emits mousePressed, so a right-click selects it before its
    // menu opens.
    setHighlight(E_HIGHLIGHT_SELECTED);
    Q_EMIT mousePressed(this);
    if (!m_isLibrary && event->button() == Qt::LeftButton)
        m_pressPoint = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void SLoopList::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts when the left button is held, no rename is open, and the pointer has moved at
    // least startDragDistance (in Manhattan length) from the press.
    if (!m_isLibrary && (event->buttons() & Qt::LeftButton) && !isRenaming() &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        auto* drag = new QDrag(this);
        drag->setMimeData(SLoopDrag::createLoopListData(m_id));
        // exec blocks until the drop ends, with copy as the default action; this move event is not
        // passed on.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        delete drag;
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SLoopList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_isLibrary) {
        // Rename mode is entered before the signal, so this entry's onMouseDoubleClicked finds it
        // renaming.
        enterRenameMode();
        Q_EMIT mouseDoubleClicked(this);
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SLoopList::enterEvent(QEnterEvent* event)
{
    // A disabled entry keeps its highlight when hovered.
    if (isEnabled())
        setHighlight(E_HIGHLIGHT_HOVERED);
    QWidget::enterEvent(event);
}

void SLoopList::leaveEvent(QEvent* event)
{
    // Leaving returns to selected or none according to m_selected.
    if (isEnabled())
        setHighlight(m_selected ? E_HIGHLIGHT_SELECTED : E_HIGHLIGHT_NONE);
    QWidget::leaveEvent(event);
}

void SLoopList::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_isLibrary) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The event's global position places the menu at the pointer, or wherever the keyboard's menu
    // key puts it.
    contextMenu()->exec(event->globalPos());
}

void SLoopList::keyPressEvent(QKeyEvent* event)
{
    // Delete and F2 act only on a LoopList that is not being renamed; while renaming, the editor
    // has the keys.
    if (!m_isLibrary && !isRenaming() && event->key() == Qt::Key_Delete) {
        onDeleteClicked();
        return;
    }
    if (!m_isLibrary && !isRenaming() && event->key() == Qt::Key_F2) {
        enterRenameMode();
        return;
    }
    // Enter opens the entry, as a click does.
    if (!isRenaming() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // This also applies to the Library entry.
        setHighlight(E_HIGHLIGHT_SELECTED);
        Q_EMIT mousePressed(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SLoopList::focusInEvent(QFocusEvent* event)
{
    // Repaints to draw or remove the focus frame that paintEvent draws.
    update();
    QWidget::focusInEvent(event);
}

void SLoopList::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

bool SLoopList::eventFilter(QObject* watched, QEvent* event)
{
    // Escape gives up the new name; the entry keeps the keyboard.
    if (watched == m_lineEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isRenaming()) {
        // Putting the label's text back first leaves nothing to commit, and commit is false
        // anyway.
        m_lineEdit->setText(m_label->text());
        leaveRenameMode(false);
        // The focus proxy is cleared by then, so focus lands on the entry itself.
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SLoopList::paintEvent(QPaintEvent* event)
{
    // The fill comes first, then the focus frame, then the children on top.
    if (const QColor color = highlightColor(); color.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), color);
    }
    // Where the keyboard is, also over the highlight.
    if (hasFocus() && !isRenaming()) {
        QPainter painter(this);
        painter.setPen(QPen(QColor(0, 70, 160), 1, Qt::DotLine));
        // The rectangle is shrunk by one pixel so the 1-pixel frame's right and bottom edges fall
        // inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    QWidget::paintEvent(event);
}
