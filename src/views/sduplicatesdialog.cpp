/*
 * Shows the finder's groups of loops that sound the same as a two-level tree, with one checkable
 * child per loop, and hands the ticked rows to the deleter. Each child stores its group and row
 * index, so checkedRows maps ticks back to the records kept in m_groups rather than to the tree's
 * text. The constructor builds the widgets and ends with refresh. Each tick change enables or
 * disables the delete button through updateButtons. A deletion that reports success runs the
 * finder again, so the tree and summary show what is left.
 */
#include "views/sduplicatesdialog.h"
#include "library/slooprecord.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Roles under which each loop item keeps its group index and its row index within that group.
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kRowRole = Qt::UserRole + 2;
} // namespace

SDuplicatesDialog::SDuplicatesDialog(Finder finder, Deleter deleter, QWidget* parent)
    : QDialog(parent)
    , m_finder(std::move(finder))
    , m_deleter(std::move(deleter))
{
    setObjectName(QStringLiteral("SDuplicatesDialog"));
    setWindowTitle(tr("Find Duplicates"));
    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("SDuplicatesDialogLabelSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("SDuplicatesDialogTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Loop"), tr("File")});
    m_tree->setAccessibleName(tr("Loops that sound the same"));
    m_tree->header()->setStretchLastSection(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this] { updateButtons(); });

    auto* buttons = new QDialogButtonBox(this);
    m_delete = buttons->addButton(tr("Delete Checked..."), QDialogButtonBox::ActionRole);
    m_delete->setObjectName(QStringLiteral("SDuplicatesDialogPushButtonDelete"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("SDuplicatesDialogPushButtonClose"));
    // Enter must not delete: Close is the default.
    close->setDefault(true);
    // Auto-default is off as well, so the delete button does not become the default when it takes
    // focus.
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, &SDuplicatesDialog::deleteChecked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
    refresh();
}

void SDuplicatesDialog::refresh()
{
    // Without a finder the list is empty, and the summary says no two loops sound the same.
    m_groups = m_finder ? m_finder() : QList<QList<QSqlRecord>>();
    // Signals are blocked while the tree is rebuilt, so setting each child's check state does not
    // fire itemChanged once per item. updateButtons runs once at the end instead.
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    int loops = 0;
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<QSqlRecord>& group = m_groups.at(g);
        // Group headers are numbered from 1, with %n taking the loop count: the third group of two
        // loops reads Group 3 (2 loops). Headers are only enabled, so they cannot be selected or
        // ticked.
        auto* top = new QTreeWidgetItem(m_tree, {tr("Group %1 (%n loop(s))", nullptr, int(group.size())).arg(g + 1)});
        top->setFlags(Qt::ItemIsEnabled);
        for (int r = 0; r < group.size(); ++r) {
            const QSqlRecord& row = group.at(r);
            auto* item = new QTreeWidgetItem(top, {row.value(LoopColumn::Name).toString(),
                                                   row.value(LoopColumn::FilePath).toString()});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Nothing is ticked to begin with: deleting is the user's choice.
            item->setCheckState(0, Qt::Unchecked);
            // The indices let checkedRows find the record again. They stay valid until the next
            // refresh replaces m_groups and the tree together.
            item->setData(0, kGroupRole, g);
            item->setData(0, kRowRole, r);
            // A long path cut off by the column can still be read whole in the tool tip.
            item->setToolTip(1, item->text(1));
            ++loops;
        }
    }
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
    // %n counts groups and %1 counts loops: two groups of 3 and 2 loops read 2 groups of loops
    // that sound the same, 5 loops in all.
    m_summary->setText(m_groups.isEmpty()
                           ? tr("No two loops in the library sound the same.")
                           : tr("%n group(s) of loops that sound the same, %1 loops in all. Tick the loops to delete.",
                                nullptr, int(m_groups.size()))
                                 .arg(loops));
    updateButtons();
}

QString SDuplicatesDialog::summary() const
{
    return m_summary->text();
}

QList<QSqlRecord> SDuplicatesDialog::checkedRows() const
{
    QList<QSqlRecord> rows;
    for (int t = 0; t < m_tree->topLevelItemCount(); ++t) {
        const QTreeWidgetItem* top = m_tree->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c) {
            const QTreeWidgetItem* item = top->child(c);
            if (item->checkState(0) != Qt::Checked)
                continue;
            const int g = item->data(0, kGroupRole).toInt(), r = item->data(0, kRowRole).toInt();
            // The bounds check skips any item whose stored indices do not point into m_groups.
            if (g >= 0 && g < m_groups.size() && r >= 0 && r < m_groups.at(g).size())
                rows << m_groups.at(g).at(r);
        }
    }
    return rows;
}

void SDuplicatesDialog::updateButtons()
{
    // Delete is enabled only while at least one loop is ticked.
    m_delete->setEnabled(!checkedRows().isEmpty());
}

void SDuplicatesDialog::deleteChecked()
{
    const QList<QSqlRecord> rows = checkedRows();
    if (rows.isEmpty() || !m_deleter)
        return;
    // The tree is rebuilt only when the deleter reports that some row went. When it returns false,
    // the ticks stay as they were.
    if (m_deleter(rows))
        refresh();
}
