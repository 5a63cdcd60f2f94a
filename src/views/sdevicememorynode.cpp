/*
 * A checkable button for one pedal memory. It draws an icon, a name, a usage bar and two text
 * figures. It hands LoopLists on to the resource view so they can be sent to the pedal. A drop in
 * the LoopList drag format and the paste slot both end in SResourceView::sendLoopListToDevice with
 * this node's memory flag. The LoopList last reported as copied is held through a QPointer and
 * cleared when the view reports it deleted.
 */
#include "views/sdevicememorynode.h"

#include "library/sloopdrag.h"
#include "views/slooplist.h"
#include "views/smemorygraph.h"
#include "views/sresourceview.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {
const QString kBlackLabel = QStringLiteral("QLabel { color: black; }");
} // namespace

SDeviceMemoryNode::SDeviceMemoryNode(bool internal, QWidget* parent) : QPushButton(parent), m_internal(internal)
{
    setObjectName(QStringLiteral("SDeviceMemoryNodePushButton"));
    setCheckable(true);
    // Checking one sibling button unchecks the others. Once the node is added to a QButtonGroup,
    // the group's exclusivity governs instead.
    setAutoExclusive(true);
    setAcceptDrops(true);

    const QString word = internal ? tr("Internal") : tr("External");
    m_iconLabel = new QLabel(this);
    // The object name carries the translated word, so the style sheet selector differs for each
    // memory and for each language.
    m_iconLabel->setObjectName(QStringLiteral("SDeviceMemoryNodeLabelMemoryIcon") + word);
    m_nameLabel = new QLabel(word, this);
    setAccessibleName(internal ? tr("Internal memory") : tr("External memory"));
    m_nameLabel->setStyleSheet(kBlackLabel);
    m_usedLabel = new QLabel(this);
    m_usedLabel->setStyleSheet(kBlackLabel);
    m_usedLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_freeLabel = new QLabel(this);
    m_freeLabel->setStyleSheet(kBlackLabel);
    m_freeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_graph = new SMemoryGraph(this);
    m_graph->setObjectName(QStringLiteral("SDeviceMemoryNodeLabelMemoryGraph"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    title->setAlignment(Qt::AlignLeft);
    title->addWidget(m_iconLabel);
    title->addWidget(m_nameLabel);
    layout->addLayout(title);
    layout->addWidget(m_graph);
    // One figure a line: side by side they ran into each other in the node's width.
    auto* figures = new QVBoxLayout;
    figures->setSpacing(0);
    figures->addWidget(m_usedLabel);
    figures->addWidget(m_freeLabel);
    layout->addLayout(figures);

    // Starts at 0 MB used and 0 MB free, so the labels and the bar have content before the first
    // memory report.
    setFigures(0, 0);
    // Sets the icon's state once here, because toggled fires only on later changes.
    onToggled(isChecked());

    // Connected only if the resource view already exists at construction. A node made earlier
    // never learns of copies or deletions.
    if (SResourceView* view = SResourceView::existing()) {
        connect(view, &SResourceView::looplistCopied, this, &SDeviceMemoryNode::onLooplistCopied);
        connect(view, &SResourceView::loopListDeleted, this, &SDeviceMemoryNode::onLooplistDeleted);
    }
    connect(this, &QPushButton::toggled, this, &SDeviceMemoryNode::onToggled, Qt::UniqueConnection);
}

SDeviceMemoryNode::~SDeviceMemoryNode() = default;

QSize SDeviceMemoryNode::sizeHint() const
{
    return QPushButton::sizeHint().expandedTo(layout() ? layout()->sizeHint() : QSize());
}

QSize SDeviceMemoryNode::minimumSizeHint() const
{
    return QPushButton::minimumSizeHint().expandedTo(layout() ? layout()->minimumSize() : QSize());
}

void SDeviceMemoryNode::setFigures(int used, int free)
{
    // Which figure is which, in words: the bar alone does not say.
    m_usedLabel->setText(tr("%1 MB used").arg(used));
    m_freeLabel->setText(tr("%1 MB free").arg(free));
    setAccessibleDescription(m_usedLabel->text() + QStringLiteral(", ") + m_freeLabel->text());
    m_graph->setValues(used, free);
}

void SDeviceMemoryNode::onToggled(bool bChecked)
{
    // The style sheet shows an active or an inactive picture.
    m_iconLabel->setEnabled(bChecked);
}

void SDeviceMemoryNode::onLooplistCopied(SLoopList* pLooplist)
{
    m_lastCopied = pLooplist;
}

void SDeviceMemoryNode::onLooplistDeleted(SLoopList* pLooplist)
{
    // QPointer already clears itself when the list object is destroyed. This also drops the list
    // as soon as the view reports it deleted.
    if (m_lastCopied == pLooplist)
        m_lastCopied.clear();
}

void SDeviceMemoryNode::onPasteClicked()
{
    SResourceView* view = SResourceView::existing();
    // Does nothing before any LoopList was copied, after that list was deleted, or when there is
    // no resource view.
    if (!m_lastCopied || !view)
        return;
    view->sendLoopListToDevice(m_lastCopied->id(), m_internal);
}

void SDeviceMemoryNode::contextMenuEvent(QContextMenuEvent* event)
{
    // The pedal's menu, not the resource view's: the device node answers it.
    event->ignore();
}

void SDeviceMemoryNode::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(SLoopDrag::loopListFormat))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SDeviceMemoryNode::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(SLoopDrag::loopListFormat))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SDeviceMemoryNode::dropEvent(QDropEvent* event)
{
    int loopListId = -1;
    // readLoopListData fills loopListId. A drop it cannot read is refused and nothing is sent.
    if (!SLoopDrag::readLoopListData(event->mimeData(), loopListId)) {
        event->ignore();
        return;
    }
    // Accepted before the send, so the drag source sees success even when no view exists to send
    // to.
    event->acceptProposedAction();
    if (SResourceView* view = SResourceView::existing())
        view->sendLoopListToDevice(loopListId, m_internal);
}
