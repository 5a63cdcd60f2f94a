#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QPointer>

class QTableView;

// What assistive technology sees of a table of loops: the columns on screen, in
// their visual order, and nothing of the database columns the view hides
// (identifiers, checksums, paths). Qt's own table interface offers every column
// of the model, hidden or not.
class SAccessibleLoopTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit SAccessibleLoopTable(QTableView* view);
    ~SAccessibleLoopTable() override;

    // Makes every table of loops use this interface; call once the application exists.
    static void install();

    QTableView* view() const;
    // The model column shown as the visual column, and back (-1 when hidden).
    int logicalColumn(int column) const;
    int visualColumn(int logical) const;

    // QAccessibleInterface
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    int columnCount() const override;
    QString rowDescription(int row) const override { Q_UNUSED(row); return QString(); }
    int rowCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override { Q_UNUSED(column); return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override { Q_UNUSED(column); return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override { Q_UNUSED(column); return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    // Cells are made when asked for and kept (registered with QAccessible, which
    // hands out their ids) until the model changes; row -1 is the header.
    QAccessibleInterface* cellFor(int row, int logical) const;
    void forgetCells();
    QList<int> visibleColumns() const;

    mutable QHash<quint64, QAccessible::Id> m_cells;
};
