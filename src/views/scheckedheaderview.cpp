/*
 * Header view that draws check boxes on sections 2, 3 and 4 and keeps their three states in flags.
 * A click anywhere on one of those sections flips its flag, repaints it and emits that column's
 * signal. Sections 3 and 4 are kept exclusive: checking one clears the other. checkBoxChanged sets
 * a flag from outside without emitting anything.
 */
#include "views/scheckedheaderview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

SCheckedHeaderView::SCheckedHeaderView(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
{
}

bool SCheckedHeaderView::isChecked(int iCol) const
{
    switch (iCol) {
    // Sections other than 2, 3 and 4 have no box and read as unchecked.
    case 2:
        return m_addToLibrary;
    case 3:
        return m_replaceOnOstino;
    case 4:
        return m_replaceInLibrary;
    default:
        return false;
    }
}

void SCheckedHeaderView::checkBoxChanged(int iCol, bool bChecked)
{
    switch (iCol) {
    case 2:
        m_addToLibrary = bChecked;
        break;
    case 3:
        m_replaceOnOstino = bChecked;
        break;
    case 4:
        m_replaceInLibrary = bChecked;
        break;
    default:
        // Unknown sections return before updateSection, so nothing is repainted.
        return;
    }
    updateSection(iCol);
}

void SCheckedHeaderView::mousePressEvent(QMouseEvent* event)
{
    const int section = logicalIndexAt(event->position().toPoint());
    switch (section) {
    case 2:
        m_addToLibrary = !m_addToLibrary;
        updateSection(2);
        Q_EMIT addToLibraryBtnClicked(m_addToLibrary);
        break;
    case 3:
        m_replaceOnOstino = !m_replaceOnOstino;
        // Checking Replace on Ostino clears Replace in Library, so both sections are repainted;
        // unchecking it leaves section 4 as it was.
        if (m_replaceOnOstino)
            m_replaceInLibrary = false;
        updateSection(3);
        updateSection(4);
        Q_EMIT replaceOnOstinoBtnClicked(m_replaceOnOstino);
        break;
    case 4:
        m_replaceInLibrary = !m_replaceInLibrary;
        if (m_replaceInLibrary)
            m_replaceOnOstino = false;
        updateSection(3);
        updateSection(4);
        Q_EMIT replaceinLibraryBtnClicked(m_replaceInLibrary);
        break;
    default:
        break;
    }
    update();
    // The base handler still runs, so sorting and selection on a header click work as before.
    QHeaderView::mousePressEvent(event);
    viewport()->update();
}

QRect SCheckedHeaderView::indicatorRect(const QRect& section) const
{
    QStyleOptionButton option;
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // The box sits 2 pixels in from the left and is centred vertically: a 30-pixel section with a
    // 13-pixel indicator puts it 8 pixels down.
    return QRect(section.left() + 2, section.top() + (section.height() - indicator.height()) / 2, indicator.width(),
                 indicator.height());
}

QRect SCheckedHeaderView::checkBoxRect(int logicalIndex) const
{
    const QRect section(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    return indicatorRect(section);
}

void SCheckedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->setPen(QPen(Qt::black));
    painter->setBrush(Qt::NoBrush);
    // Saving and restoring around the base paint keeps its painter changes away from the check box
    // drawn next.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex < 2 || logicalIndex > 4)
        return;
    QStyleOptionButton option;
    option.rect = indicatorRect(rect);
    option.state = QStyle::State_Enabled | (isChecked(logicalIndex) ? QStyle::State_On : QStyle::State_Off);
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
}
