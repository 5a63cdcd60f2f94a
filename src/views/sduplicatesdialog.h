#pragma once

#include <QDialog>
#include <QList>
#include <QSqlRecord>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// "Find Duplicates": the groups of library loops that sound the same, each
// loop with its file, to tick the ones to delete. The deletion is the
// library's own (its question, and one undo step when the files stay), so the
// dialog only gathers what to hand it; afterwards the groups are found again.
class SDuplicatesDialog : public QDialog
{
    Q_OBJECT
public:
    // Each group's library rows (id, Name and filepath at least).
    using Finder = std::function<QList<QList<QSqlRecord>>()>;
    // Deletes the rows as the library's Delete does; true when any went.
    using Deleter = std::function<bool(const QList<QSqlRecord>&)>;

    SDuplicatesDialog(Finder finder, Deleter deleter, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QPushButton* deleteButton() const { return m_delete; }
    QString summary() const;
    // The rows ticked for deletion.
    QList<QSqlRecord> checkedRows() const;

public Q_SLOTS:
    void refresh();

private:
    void deleteChecked();
    void updateButtons();

    Finder m_finder;
    Deleter m_deleter;
    QList<QList<QSqlRecord>> m_groups;
    QLabel* m_summary = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_delete = nullptr;
};
