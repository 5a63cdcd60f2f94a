#pragma once

#include <QHeaderView>

// The synchronise table's header: sections 2, 3 and 4 carry a check box that
// chooses for the whole column (Add to Library, Replace Loop on Ostino, Replace
// Loop in Library). The table sets the boxes to what its rows hold.
class SCheckedHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit SCheckedHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isChecked(int iCol) const;
    // Where a section's box is drawn (for the look and for tests).
    QRect checkBoxRect(int logicalIndex) const;

Q_SIGNALS:
    void toggled(bool bIsChecked);
    void addToLibraryBtnClicked(bool bChecked);
    void replaceOnOstinoBtnClicked(bool bChecked);
    void replaceinLibraryBtnClicked(bool bChecked);

public Q_SLOTS:
    void checkBoxChanged(int iCol, bool bChecked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QRect indicatorRect(const QRect& section) const;

    bool m_addToLibrary = false;
    bool m_replaceOnOstino = false;
    bool m_replaceInLibrary = false;
};
