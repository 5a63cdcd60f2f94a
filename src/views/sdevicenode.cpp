/*
 * Builds the pedal's sidebar entry: a top row with the model icon and name, and two memory nodes
 * in one exclusive button group. Clicks on a memory node are re-emitted as signals that carry this
 * node. Memory figures arrive from the content view and the resource view. Sort and selection
 * state is kept for each memory on its memory node. The device id, set after construction, ties
 * the node to the pedal's slot rows, which the destructor removes, and the context menu is built
 * on first use from the actions given before.
 */
#include "views/sdevicenode.h"

#include "core/slog.h"
#include "library/sdeviceslotrepository.h"
#include "views/scontentview.h"
#include "views/sdevicememorynode.h"
#include "views/sresourceview.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SDeviceNode::SDeviceNode(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SDeviceNode"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_topRow = new QWidget(this);
    m_topRow->setMinimumHeight(20);
    auto* top = new QHBoxLayout(m_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(5);
    top->setAlignment(Qt::AlignLeft);
    m_iconButton = new QPushButton(m_topRow);
    m_iconButton->setObjectName(QStringLiteral("SDeviceNodePushButtonDeviceIcon"));
    m_iconButton->setFocusPolicy(Qt::NoFocus);
    m_nameLabel = new QLabel(m_topRow);
    top->addWidget(m_iconButton);
    top->addWidget(m_nameLabel);
    top->addStretch();
    layout->addWidget(m_topRow);

    auto* memories = new QHBoxLayout;
    memories->setContentsMargins(0, 0, 0, 0);
    memories->setSpacing(5);
    memories->setAlignment(Qt::AlignLeft);
    m_internalNode = new SDeviceMemoryNode(true, this);
    m_externalNode = new SDeviceMemoryNode(false, this);
    memories->addWidget(m_internalNode);
    memories->addWidget(m_externalNode);
    layout->addLayout(memories);

    m_memoryGroup = new QButtonGroup(this);
    // At most one of the two memories is checked at a time. onSelectionChanged lifts exclusivity
    // briefly to clear both.
    m_memoryGroup->setExclusive(true);
    m_memoryGroup->addButton(m_internalNode);
    m_memoryGroup->addButton(m_externalNode);
    // Nothing of the pedal is shown yet: no memory looks chosen beside the sidebar's selection.
    onSelectionChanged(nullptr);

    connect(m_internalNode, &QPushButton::clicked, this, &SDeviceNode::onClickedMemoryInternal);
    connect(m_externalNode, &QPushButton::clicked, this, &SDeviceNode::onClickedMemoryExternal);
    // SContentView::instance() is dereferenced here, so it must already exist. The content view
    // and, when present, the resource view feed the same slot.
    connect(SContentView::instance(), &SContentView::memoryInfo, this, &SDeviceNode::onMemoryInfoChanged,
            Qt::UniqueConnection);
    if (SResourceView* view = SResourceView::existing())
        connect(view, &SResourceView::memoryInfo, this, &SDeviceNode::onMemoryInfoChanged, Qt::UniqueConnection);
    // Removes borders from this widget and its children. The top row later sets its own sheet.
    setStyleSheet(QStringLiteral("QWidget{border: none;}"));
}

SDeviceNode::~SDeviceNode()
{
    // The menu belongs to the window; it goes with its node.
    delete m_contextMenu.data();
    // The pedal's slot rows live only as long as its node.
    if (!m_deviceId.isEmpty())
        SDeviceSlotRepository::removeDevice(m_deviceId);
}

void SDeviceNode::setDeviceName(const QString& name)
{
    m_deviceName = name;
    m_nameLabel->setText(name);
    m_internalNode->setModelName(name);
    m_externalNode->setModelName(name);
    // The style sheet picks the model's picture by this name.
    QString iconName = name;
    // Only spaces are replaced: a name "A B" gives the object name
    // SDeviceNodePushButtonDeviceIconA_B.
    iconName.replace(QLatin1Char(' '), QLatin1Char('_'));
    m_iconButton->setObjectName(QStringLiteral("SDeviceNodePushButtonDeviceIcon") + iconName);
}

void SDeviceNode::setHasExternalMemory(bool hasExternal)
{
    m_hasExternal = hasExternal;
    // Only hides the node. Its figures keep being updated.
    m_externalNode->setVisible(hasExternal);
}

int SDeviceNode::sortColumn(bool internal) const
{
    // memoryNode(false) returns the external node even while that node is hidden.
    return memoryNode(internal)->sortColumn();
}

void SDeviceNode::setSortColumn(bool internal, int column)
{
    memoryNode(internal)->setSortColumn(column);
}

Qt::SortOrder SDeviceNode::sortOrder(bool internal) const
{
    return memoryNode(internal)->sortOrder();
}

void SDeviceNode::setSortOrder(bool internal, Qt::SortOrder order)
{
    memoryNode(internal)->setSortOrder(order);
}

int SDeviceNode::selectedRow(bool internal) const
{
    return memoryNode(internal)->selectedRow();
}

void SDeviceNode::setSelectedRow(bool internal, int row)
{
    memoryNode(internal)->setSelectedRow(row);
}

void SDeviceNode::setMenuActions(const QList<QAction*>& actions)
{
    m_menuActions = actions;
}

void SDeviceNode::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepted even when there are no actions, so the event does not travel on to the parent.
    event->accept();
    if (m_menuActions.isEmpty())
        return;
    // Built only once: actions set later through setMenuActions never reach a menu that already
    // exists.
    if (!m_contextMenu) {
        // Not a child of the node, whose style sheet would reach the menu.
        m_contextMenu = new QMenu(window());
        m_contextMenu->setObjectName(QStringLiteral("SDeviceNodeMenuContext"));
        m_contextMenu->addActions(m_menuActions);
    }
    // popup does not block, and the QPointer notices if the window deletes the menu.
    m_contextMenu->popup(event->globalPos());
}

void SDeviceNode::onClickedDeviceEject()
{
    SLOG_DEBUG("Device Eject Request for %s", qUtf8Printable(m_deviceName));
    Q_EMIT clickedDeviceEject(this);
}

void SDeviceNode::onClickedMemoryInternal()
{
    SLOG_DEBUG("Internal memory selected for %s", qUtf8Printable(m_deviceName));
    // Carries this node so a listener can tell which pedal's memory was picked.
    Q_EMIT clickedMemoryInternal(this);
}

void SDeviceNode::onClickedMemoryExternal()
{
    SLOG_DEBUG("External memory selected for %s", qUtf8Printable(m_deviceName));
    Q_EMIT clickedMemoryExternal(this);
}

void SDeviceNode::onSelectionChanged(SDeviceNode* pDeviceNode)
{
    // Any other node, or null as in the constructor, deselects this one.
    m_selected = pDeviceNode == this;
    // The sidebar highlights one entry at a time: the memory shown, never the
    // pedal's name beside it, and no memory while a LoopList or the library is.
    m_topRow->setStyleSheet(m_selected ? QStringLiteral("QWidget{border:none; background: none; color: black;}")
                                       : QStringLiteral("QWidget{border:none; background: none; color: grey;}"));
    // A checked button in an exclusive group cannot be unchecked directly. Exclusivity is
    // therefore lifted while both buttons are cleared, then restored.
    if (!m_selected && m_memoryGroup->checkedButton()) {
        m_memoryGroup->setExclusive(false);
        m_internalNode->setChecked(false);
        m_externalNode->setChecked(false);
        m_memoryGroup->setExclusive(true);
    }
}

void SDeviceNode::onMemoryInfoChanged(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt, int iMemoryUsedExt)
{
    // The signal gives free before used for each memory, while setFigures takes used first, so
    // each pair is swapped here.
    m_internalNode->setFigures(iMemoryUsedInt, iMemoryFreeInt);
    m_externalNode->setFigures(iMemoryUsedExt, iMemoryFreeExt);
}
