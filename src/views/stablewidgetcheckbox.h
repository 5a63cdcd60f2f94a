#pragma once

#include <QCheckBox>

// A check box in a cell of the synchronise table: a user's click reports the
// cell; a change made by code reports nothing.
class STableWidgetCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    STableWidgetCheckBox(int iRow, int iCol, QWidget* parent = nullptr);

    int row() const { return m_row; }
    int column() const { return m_column; }

Q_SIGNALS:
    void checkBoxChanged(int iRow, int iCol, bool bIsChecked);

public Q_SLOTS:
    void cellChanged(bool bIsChecked);

private:
    const int m_row;
    const int m_column;
};
