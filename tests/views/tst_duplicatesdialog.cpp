// "Find Duplicates": the groups shown with their files, nothing ticked at
// first, and only the ticked loops handed to the library's delete, after which
// the groups are found again.

#include "modalwatch.h"
#include "testenv.h"

#include "views/sduplicatesdialog.h"

#include <QPushButton>
#include <QSqlField>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Builds one loop row with the three fields the test relies on. id identifies what is handed to
// the delete callback, and Name and filepath are the texts expected in the tree's first two
// columns.
QSqlRecord row(int id, const QString& name, const QString& file)
{
    QSqlRecord record;
    QSqlField idField(QStringLiteral("id"), QMetaType(QMetaType::Int));
    idField.setValue(id);
    QSqlField nameField(QStringLiteral("Name"), QMetaType(QMetaType::QString));
    nameField.setValue(name);
    QSqlField fileField(QStringLiteral("filepath"), QMetaType(QMetaType::QString));
    fileField.setValue(file);
    record.append(idField);
    record.append(nameField);
    record.append(fileField);
    return record;
}

// Reduces the handed rows to their ids, in the order they were handed, so one list comparison
// checks both which rows and their order.
QList<int> idsOf(const QList<QSqlRecord>& rows)
{
    QList<int> ids;
    for (const QSqlRecord& r : rows)
        ids << r.value(QStringLiteral("id")).toInt();
    return ids;
}
} // namespace

// Each case builds the dialog with two callbacks. One returns the groups of duplicates. The other
// receives the ticked rows and answers whether they were deleted.
class TestDuplicatesDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Parented to the test object, so it lasts for the whole run.
        new ModalWatch(this);
        TESTENV_REQUIRE_ISOLATION();
    }

    void showsGroupsAndDeletesOnlyTheTicked_data()
    {
        QTest::addColumn<bool>("deleted"); // what the library's delete answers (No in its question: false)
        QTest::newRow("deleted") << true;
        QTest::newRow("the question answered No") << false;
    }
    void showsGroupsAndDeletesOnlyTheTicked()
    {
        QFETCH(bool, deleted);
        // Two groups of two and three loops. The ids are not consecutive, so the handed ids name
        // exactly which rows were ticked.
        QList<QList<QSqlRecord>> groups {
            {row(1, QStringLiteral("Groove"), QStringLiteral("/loops/groove.wav")),
             row(7, QStringLiteral("Groove copy"), QStringLiteral("/loops/old/groove.flac"))},
            {row(3, QStringLiteral("Fill"), QStringLiteral("/loops/fill.wav")),
             row(4, QStringLiteral("Fill 2"), QStringLiteral("/loops/fill 2.wav")),
             row(9, QStringLiteral("Fill 3"), QStringLiteral("/loops/fill 3.aif"))},
        };
        // Counts calls to the finder: one when the dialog is built and one more after each
        // successful delete.
        int found = 0;
        QList<int> handed;
        SDuplicatesDialog dialog(
            [&] {
                ++found;
                return groups;
            },
            [&](const QList<QSqlRecord>& rows) {
                handed = idsOf(rows);
                // Only a successful delete removes the Groove group, as a real delete would before
                // the groups are found again.
                if (deleted)
                    groups.removeFirst();
                return deleted;
            });
        QCOMPARE(found, 1);
        QTreeWidget* tree = dialog.tree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        // The second group holds Fill, Fill 2 and Fill 3, each as a child of its group.
        QCOMPARE(tree->topLevelItem(1)->childCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Groove copy"));
        QCOMPARE(tree->topLevelItem(0)->child(1)->text(1), QStringLiteral("/loops/old/groove.flac"));
        // Nothing is ticked, so nothing can be deleted yet.
        QVERIFY(dialog.checkedRows().isEmpty());
        QVERIFY(!dialog.deleteButton()->isEnabled());

        // Ticks Groove copy (id 7) in the first group and Fill 3 (id 9) in the second. No group
        // item is ticked.
        tree->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
        tree->topLevelItem(1)->child(2)->setCheckState(0, Qt::Checked);
        QVERIFY(dialog.deleteButton()->isEnabled());
        dialog.deleteButton()->click();
        // Only the two ticked rows are handed, in tree order, whatever the deleter then answers.
        QCOMPARE(handed, (QList<int> {7, 9}));
        if (deleted) {
            // Found again: the first group is gone, and nothing stays ticked.
            QCOMPARE(found, 2);
            // Only the Fill group is left, so its first child is now the first row of the tree.
            QCOMPARE(tree->topLevelItemCount(), 1);
            QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Fill"));
            QVERIFY(!dialog.deleteButton()->isEnabled());
        } else {
            // When the deleter answers false, the finder is not run again and both ticks stay, so
            // the same delete can be tried again.
            QCOMPARE(found, 1);
            QCOMPARE(dialog.checkedRows().size(), 2);
        }
    }

    void noGroups()
    {
        // The finder returns no groups, so the deleter cannot be reached. Its answer here plays no
        // part.
        SDuplicatesDialog dialog([] { return QList<QList<QSqlRecord>>(); }, [](const QList<QSqlRecord>&) { return false; });
        QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
        QCOMPARE(dialog.summary(), QStringLiteral("No two loops in the library sound the same."));
        QVERIFY(!dialog.deleteButton()->isEnabled());
    }
};

QTEST_MAIN(TestDuplicatesDialog)
#include "tst_duplicatesdialog.moc"
