/*
 * Makes a cell check box report its own row and column with each user click, so one slot can serve
 * the whole table.
 */
#include "views/stablewidgetcheckbox.h"

STableWidgetCheckBox::STableWidgetCheckBox(int iRow, int iCol, QWidget* parent)
    : QCheckBox(parent), m_row(iRow), m_column(iCol)
{
    // clicked rather than toggled, so setChecked called by code emits nothing.
    connect(this, &QCheckBox::clicked, this, &STableWidgetCheckBox::cellChanged, Qt::UniqueConnection);
}

void STableWidgetCheckBox::cellChanged(bool bIsChecked)
{
    Q_EMIT checkBoxChanged(m_row, m_column, bIsChecked);
}
