#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QComboBox;
class QDockWidget;
class QMainWindow;
class QWidget;
class SContentViewTitleBar;
class SLoopDelegate;
class SSqlTableModel;
class STableView;

// One pane of the content view: a dock holding a loop table over the loops
// table, its title bars, the filter of the source it shows, and its selection
// (kept by loop id, so that it survives re-reading and sorting).
class SContentPane : public QObject
{
    Q_OBJECT
public:
    // Builds the pane's widgets in window; upper names the dock.
    SContentPane(QMainWindow* window, bool upper, QObject* parent = nullptr);

    QDockWidget* dock() const { return m_dock; }
    SContentViewTitleBar* titleBar() const { return m_titleBar; }
    QComboBox* comboBox() const;
    STableView* view() const { return m_view; }
    SSqlTableModel* model() const { return m_model; }
    // Whether object is one of this pane's widgets, its model or selection model.
    bool owns(const QObject* object) const;

    // The title bar with the source box (split view) or the empty one.
    void showTitleBar(bool withComboBox);

    // The filter of the source shown, without the search; empty while nothing is shown.
    QString viewFilter() const { return m_viewFilter; }
    void setViewFilter(const QString& filter) { m_viewFilter = filter; }
    // Points the model at the loops table (once the table exists).
    void useLoopsTable();
    // Reads the rows that filter selects: one query whether or not rows were read before.
    bool select(const QString& filter);
    // Column widths (the first time), delegate, the fixed rating column, and "Loop #"
    // hidden in the library only (the view hides the columns no pane shows).
    void prepareColumns(bool hideLoopNumber);

    // --- Selection ---
    // Empty slots and loops whose file is missing cannot be selected.
    bool isSelectableRow(int row) const;
    // Selects whole rows, with the selection model's signals blocked.
    void selectRows(const QList<int>& rows);
    // Selects the rows of these loops; those not fetched yet are selected once they are.
    void selectIds(const QSet<int>& ids);
    QSet<int> selectedIds() const;
    // Loops still waiting to be selected again.
    QSet<int> pendingIds() const { return m_pendingIds; }
    void forgetPending() { m_pendingIds.clear(); }
    int rowOfId(int id) const;
    int idOfRow(int row) const;

private:
    void onRowsFetched(int first, int last);

    QDockWidget* m_dock = nullptr;
    SContentViewTitleBar* m_titleBar = nullptr;
    QWidget* m_emptyTitleBar = nullptr;
    STableView* m_view = nullptr;
    SSqlTableModel* m_model = nullptr;
    SLoopDelegate* m_delegate = nullptr;
    QString m_viewFilter;
    bool m_widthsSet = false;
    QSet<int> m_pendingIds;
};
