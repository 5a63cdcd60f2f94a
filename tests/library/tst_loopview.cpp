/*
 * Tests the loop table views against the database's loops table: row colouring and selectability,
 * star ratings, cell editors, cell edits, hidden and analysis columns, paged reading, and
 * drag-and-drop between views. Each test starts from an empty table, adds rows through insertLoop
 * or raw SQL, and then builds a Pane with makePane, which joins an SSqlTableModel, an STableView
 * and an SLoopDelegate. Undoable cell edits are not written by the model here: the cellEdit seam
 * only records them in m_edits. A device writer seam can be installed for a single test. Drag
 * tests build mime data with SLoopDrag, get back a token they must discard, and send synthetic
 * enter and drop events to a viewport through sendDrag.
 */
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/sloopdelegate.h"
#include "library/sloopdrag.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "testenv.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QSqlField>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The loops table as the loop views show it: row rules, stars, editors, cell edits
// and the drag-and-drop rules between views.
class TestLoopView : public QObject
{
    Q_OBJECT
private:
    // Opened once in initTestCase and kept for the whole run; every helper reaches the same
    // connection through SDatabaseManager::database().
    SDatabaseManager m_db;
    // Holds the audio files that the file-presence tests create. It lives for the whole run, so a
    // file left by one data row is still there in the next unless a test removes it.
    QTemporaryDir m_files;
    // Each edit that a model hands to the cellEdit seam lands here in order. init empties it, so
    // each test sees only its own edits.
    QList<stCellEdit> m_edits;
    // What the content view hands its models: here the edits are kept, not pushed.
    std::shared_ptr<SSqlTableModel::Seams> m_seams;

    // A view over rows matching filter, shown, with content type type.
    struct Pane
    {
        // closePane deletes only this view. The model is created with the view as its parent and
        // goes with it.
        STableView* view = nullptr;
        // Reads the loops table under the pane's filter, sorted by column 0 ascending, and is
        // given the shared seams.
        SSqlTableModel* model = nullptr;
    };
    // Builds, fills and shows the pane at 800 by 300, so visualRect and mouse positions refer to a
    // laid-out view.
    Pane makePane(const QString& filter, STableView::E_CONTENTTYPE type);
    // Deletes the view and resets both pointers to null, so a second call deletes nothing.
    void closePane(Pane& pane);
    // Scans only the rows fetched so far and returns -1 when no fetched row has that Name.
    int rowOf(const Pane& pane, const QString& name) const;
    // Reads one column of one loop straight from the database, outside any model. It returns "<no
    // row>" when the id is absent, and an empty string for NULL.
    static QString cell(int id, const QString& column);
    // Returns the new row id, or -1 when the insert fails.
    static int insertLoop(const QString& kind, const QString& name, bool valid, const QString& file,
                          const QString& guidPatch = QString());
    // Any type other than DragEnter is sent as a drop. The caller keeps data alive, because the
    // events only point at it.
    static void sendDrag(QWidget* viewport, QEvent::Type type, QMimeData* data, QPoint pos);

private Q_SLOTS:
    // QtTest runs initTestCase once before every test function, runs init and cleanup around each
    // function and each of its data rows, and takes the rows from the matching _data function.
    void initTestCase();
    void init();
    void cleanup();
    void rowsReadInPages_data();
    void rowsReadInPages();
    void rowRules_data();
    void rowRules();
    void starClicks_data();
    void starClicks();
    void nameValidator_data();
    void nameValidator();
    void genreEditor_data();
    void genreEditor();
    void emptyNameKeepsName();
    void libraryEditsGoToTheUndoSeam();
    void applyCellEdit();
    void deviceEditWritesPedalFirst_data();
    void deviceEditWritesPedalFirst();
    void headerMenuHidesInOneView();
    void hiddenFieldsAreNeverLaidOut();
    void analysisColumns_data();
    void analysisColumns();
    void figuresOfEveryPage();
    void recordDragAcceptance_data();
    void recordDragAcceptance();
    void fileDragAcceptance_data();
    void fileDragAcceptance();
    void dropOnStartRowDoesNothing();
    void foreignHandlesRefused_data();
    void foreignHandlesRefused();
    void loopListPayload();
    void dragOutCarriesFiles();
};

void TestLoopView::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    // Opened once for the run. Tests that change the loop_analysis table empty it themselves,
    // because init clears only loops.
    QVERIFY(m_db.openDatabase());
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
}

void TestLoopView::init()
{
    // Every test and data row starts with no loops, so row 0 of a fresh pane is the first loop the
    // test inserts.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
    m_edits.clear();
    // A new Seams object for each test, so that a deviceWriter installed by one test is gone in
    // the next.
    m_seams = std::make_shared<SSqlTableModel::Seams>();
    // Keeps the edit and reports it as handled without writing it. libraryEditsGoToTheUndoSeam
    // checks that the database keeps the old value.
    m_seams->cellEdit = [this](const stCellEdit& edit) {
        m_edits << edit;
        return true;
    };
}

void TestLoopView::cleanup()
{
    // Drops this test's seams; the next init makes new ones with only cellEdit set.
    m_seams.reset();
}

// The kind picks the marker columns: "looplist" sets looplistid to 5, "device" sets deviceid and
// the "internal" storage path, and "library" sets inlibrary to 'true'. Any other kind sets none of
// them. Every row gets Rating 3 and Genre 'rock', which starClicks and genreEditor rely on.
int TestLoopView::insertLoop(const QString& kind, const QString& name, bool valid, const QString& file,
                             const QString& guidPatch)
{
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("INSERT INTO loops (looplistid, isvalid, deviceid, storagepath, inlibrary, Name, "
                                 "Rating, Genre, filepath, guidpatch) VALUES (?, ?, ?, ?, ?, ?, 3, 'rock', ?, ?)"));
    // An invalid QVariant binds as NULL, so a loop that is not a looplist row has no looplistid.
    query.addBindValue(kind == QLatin1String("looplist") ? QVariant(5) : QVariant());
    // Validity is stored as the text 'true' or 'false', not as a number, and the rows read from
    // the table are compared with these texts.
    query.addBindValue(valid ? QStringLiteral("true") : QStringLiteral("false"));
    query.addBindValue(kind == QLatin1String("device") ? QVariant(QStringLiteral("/dev/ttyACM0")) : QVariant());
    query.addBindValue(kind == QLatin1String("device") ? QVariant(QStringLiteral("internal")) : QVariant());
    query.addBindValue(kind == QLatin1String("library") ? QStringLiteral("true") : QStringLiteral("false"));
    query.addBindValue(name);
    query.addBindValue(file);
    // An empty guidPatch is stored as NULL. libraryEditsGoToTheUndoSeam checks that such a row
    // gets no new patch identifier.
    query.addBindValue(guidPatch.isEmpty() ? QVariant() : QVariant(guidPatch));
    if (!query.exec())
        return -1;
    // The id comes from the insert itself, so callers can find the row again even when ids are not
    // contiguous.
    return query.lastInsertId().toInt();
}

QString TestLoopView::cell(int id, const QString& column)
{
    QSqlQuery query(SDatabaseManager::database());
    // The column name is wrapped in double quotes, so a mixed-case name such as "Name" is matched
    // as written.
    query.exec(QStringLiteral("SELECT \"%1\" FROM loops WHERE id=%2").arg(column).arg(id));
    return query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
}

// The model is filled before the view sees it. Content type, seams and delegate are set
// afterwards, and edits made later go through them.
TestLoopView::Pane TestLoopView::makePane(const QString& filter, STableView::E_CONTENTTYPE type)
{
    Pane pane;
    pane.view = new STableView;
    pane.model = new SSqlTableModel(pane.view);
    pane.model->setTable(QStringLiteral("loops"));
    // OnFieldChange makes each setData go through the model's edit path at once, so a test sees
    // the seam's effect right after the call.
    pane.model->setEditStrategy(QSqlTableModel::OnFieldChange);
    pane.model->setFilter(filter);
    pane.model->setSort(0, Qt::AscendingOrder);
    pane.model->select();
    pane.model->setView(pane.view);
    pane.view->setModel(pane.model);
    pane.view->setContentType(type);
    pane.model->setSeams(m_seams);
    // The delegate is parented to the view and goes with it in closePane. The editor tests fetch
    // it back with qobject_cast.
    pane.view->setItemDelegate(new SLoopDelegate(pane.view));
    pane.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // At 800 pixels the rating column is wider than the 66 pixels that starClicks needs.
    pane.view->resize(800, 300);
    pane.view->show();
    return pane;
}

void TestLoopView::closePane(Pane& pane)
{
    delete pane.view;
    // The pane is reset after the delete so that neither pointer is left dangling.
    pane = Pane();
}

int TestLoopView::rowOf(const Pane& pane, const QString& name) const
{
    // Rows after the last fetched page are not searched, so a name beyond the first page gives -1
    // until fetchMore has run.
    for (int row = 0; row < pane.model->rowCount(); ++row) {
        if (pane.model->record(row).value(QStringLiteral("Name")).toString() == name)
            return row;
    }
    return -1;
}

void TestLoopView::sendDrag(QWidget* viewport, QEvent::Type type, QMimeData* data, QPoint pos)
{
    // Both actions are offered, so the view can pick either when it accepts.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    } else {
        // Unlike the enter event, a drop event takes a floating-point position.
        QDropEvent event(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
}

void TestLoopView::rowsReadInPages_data()
{
    // The row counts sit around the model's page of 256 rows: none, less than a page, exactly one
    // page, and several pages (700 reads as 256 + 256 + 188).
    QTest::addColumn<int>("loops");
    QTest::newRow("none") << 0;
    QTest::newRow("one page") << 40;
    QTest::newRow("the first page exactly") << 256;
    QTest::newRow("several pages") << 700;
}

void TestLoopView::rowsReadInPages()
{
    QFETCH(int, loops);
    // Library rows with NULLs, numbers and text, one of them beyond ASCII.
    // Every third has its file, every third a file that is gone, every third none.
    const QString present = m_files.filePath(QStringLiteral("present.wav"));
    QFile file(present);
    // The file is created empty; only whether it exists matters to the row rules.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The recursive seed always yields i = 1, so without the final "WHERE %1 > 0" the "none" row
    // would insert one loop. Row i gets Rating i % 6 and bpMinute 60 + i. Its filepath follows i %
    // 3: 1 gives the present file, 2 the missing ".gone" file, and 0 NULL. So loops 1, 2 and 3 are
    // present, gone and without a path.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, Rating, bpMinute, filepath) WITH RECURSIVE "
                       "k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) SELECT 'true', 'true', "
                       "'Loop ' || i || ' – Señor', i % 6, 60 + i, CASE i % 3 WHEN 0 THEN NULL WHEN 1 THEN %2 "
                       "ELSE %3 END FROM k WHERE %1 > 0")
            .arg(loops)
            .arg(SDatabaseManager::quote(present), SDatabaseManager::quote(present + QStringLiteral(".gone")))));
    // Most loops analysed, some with a figure unknown, some whose file could not
    // be read (no figures shown), some not yet analysed.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis")));
    // A loop whose id leaves 1 modulo 4 gets no analysis row. Status 1 marks id % 7 == 3, and
    // loudness is NULL when id % 5 == 2. For example, id 2 gets status 0, tempo 81, loudness NULL
    // and true peak -2, while id 3 gets status 1 and shows no figures.
    QVERIFY(SDatabaseManager::execute(QStringLiteral(
        "INSERT INTO loop_analysis (loopid, filesize, filemodified, status, tempo, loudness, truepeak) SELECT id, 1, 1, "
        "CASE id % 7 WHEN 3 THEN 1 ELSE 0 END, 80 + id * 0.5, CASE id % 5 WHEN 2 THEN NULL ELSE -30 + id % 20 END, "
        "-(id % 9) FROM loops WHERE id % 4 <> 1")));
    // Only rows with status 0 count as figures to show. A loop with no analysis or status 1 maps
    // to an empty list, so each figure is expected to be null. The three values follow the order
    // in which figuresShown indexes them by E_FIGURE.
    const auto figuresNow = [] {
        QHash<int, QList<QVariant>> figures;
        QSqlQuery query(SDatabaseManager::database());
        query.exec(QStringLiteral("SELECT loopid, tempo, loudness, truepeak FROM loop_analysis WHERE status = 0"));
        while (query.next())
            figures.insert(query.value(0).toInt(), {query.value(1), query.value(2), query.value(3)});
        return figures;
    };
    Pane pane = makePane(QStringLiteral("inlibrary='true'"), STableView::E_CONTENT_LIBRARY);
    // Returns an empty string when every figure of every fetched row matches, and otherwise
    // describes the first mismatch, so the QCOMPARE below prints where it went wrong. EditRole is
    // read because the display text is formatted, as analysisColumns shows with "93.0".
    const auto figuresShown = [&](const QHash<int, QList<QVariant>>& expected) {
        const int idColumn = pane.model->fieldIndex(QStringLiteral("id"));
        for (int row = 0; row < pane.model->rowCount(); ++row) {
            const QList<QVariant> figures = expected.value(pane.model->index(row, idColumn).data().toInt());
            for (int figure = 0; figure < SAnalysisRepository::E_FIGURE_COUNT; ++figure) {
                const QVariant shown = pane.model->data(
                    pane.model->index(row, pane.model->figureColumn(SAnalysisRepository::E_FIGURE(figure))),
                    Qt::EditRole);
                const QVariant stored = figures.value(figure);
                // A null shown value must match a null stored one. Otherwise both are compared as
                // doubles.
                if (shown.isNull() != stored.isNull() || (!stored.isNull() && shown.toDouble() != stored.toDouble()))
                    return QStringLiteral("row %1 figure %2: shown %3, stored %4")
                        .arg(row)
                        .arg(figure)
                        .arg(shown.toString(), stored.toString());
            }
        }
        return QString();
    };
    // Closes the pane even when a QCOMPARE or QVERIFY below returns early from the test.
    const auto cleanup = qScopeGuard([&] { closePane(pane); });
    // The spy starts after makePane's select, so the first page is not among the recorded
    // insertions.
    QSignalSpy inserted(pane.model, &QAbstractItemModel::rowsInserted);
    // The first select reads one page of at most 256 rows.
    QCOMPARE(pane.model->rowCount(), qMin(loops, 256));
    // The view asks for more until all are there, each page told as inserted rows.
    int expectedFirst = pane.model->rowCount();
    // Stops the loop if canFetchMore never turns false. loops + 2 rounds is more than paging could
    // need.
    int guard = loops + 2;
    while (pane.model->canFetchMore() && guard-- > 0) {
        pane.model->fetchMore();
        // A fetch that adds nothing is skipped. Each growth must match the oldest recorded
        // rowsInserted, whose arguments 1 and 2 are the first and last new row. With 700 loops
        // that gives 256..511 and then 512..699.
        if (pane.model->rowCount() > expectedFirst) {
            QVERIFY(!inserted.isEmpty());
            const QList<QVariant> range = inserted.takeFirst();
            QCOMPARE(range.at(1).toInt(), expectedFirst);
            QCOMPARE(range.at(2).toInt(), pane.model->rowCount() - 1);
            expectedFirst = pane.model->rowCount();
        }
    }
    QVERIFY(!pane.model->canFetchMore());
    QCOMPARE(pane.model->rowCount(), loops);
    // Each page's figures, as stored.
    QCOMPARE(figuresShown(figuresNow()), QString());
    // An analysis run later is shown without reading the rows again, also after
    // the connection let go of every statement it had open.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loop_analysis SET tempo = tempo + 1, status = 0")));
    // Figures are read again without select: row count and order stay the same, and only the
    // figure cells change.
    pane.model->refreshFigures();
    QCOMPARE(figuresShown(figuresNow()), QString());
    // SSqliteRows::releaseAll works on the same connection, and the refresh after it must still
    // read the figures.
    SSqliteRows::releaseAll(SDatabaseManager::database());
    // Turns some stored true peaks into NULL, so the refresh must also turn shown values back to
    // null.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loop_analysis SET truepeak = NULL WHERE loopid % 3 = 0")));
    pane.model->refreshFigures();
    QCOMPARE(figuresShown(figuresNow()), QString());

    // Every cell and record as a QSqlQuery reads the model's own statement.
    QSqlQuery query(SDatabaseManager::database());
    // Runs the model's own statement on a separate query, which yields the rows in the same order
    // as the model.
    QVERIFY(query.exec(pane.model->lastStatement()));
    const int columns = pane.model->record().count();
    for (int row = 0; row < loops; ++row) {
        QVERIFY(query.next());
        const QSqlRecord record = pane.model->record(row);
        for (int column = 0; column < columns; ++column) {
            const QVariant expected = query.value(column);
            const QVariant shown = pane.model->data(pane.model->index(row, column));
            // The type and null-ness are checked before the value, so a NULL, an integer and
            // non-ASCII text must each come out of the model exactly as QSqlQuery gives them.
            QCOMPARE(shown.metaType(), expected.metaType());
            QCOMPARE(shown.isNull(), expected.isNull());
            QCOMPARE(shown, expected);
            QCOMPARE(record.value(column), expected);
        }
        // A loop without its file is shown red and cannot be selected.
        const bool hasFile = query.value(QStringLiteral("filepath")).toString() == present;
        QCOMPARE(pane.model->data(pane.model->index(row, 0), Qt::ForegroundRole).isValid(), !hasFile);
        QCOMPARE(bool(pane.model->flags(pane.model->index(row, 0)) & Qt::ItemIsSelectable), hasFile);
    }
    // The model has no rows beyond those the query returns.
    QVERIFY(!query.next());

    // A change is seen after the next select, from the first page again.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops WHERE id % 2 = 0")));
    QVERIFY(pane.model->select());
    // select starts again from the first page, so at most 256 rows show. With 700 loops, 350
    // remain and 256 are shown.
    QCOMPARE(pane.model->rowCount(), qMin((loops + 1) / 2, 256));
}

void TestLoopView::rowRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("selectable");

    // From these rows: a missing file colours a library or looplist row and makes it unselectable.
    // An invalid slot is never coloured and never selectable. A device loop counts as present
    // without any local file.
    QTest::newRow("library with file") << "library" << true << true << false << true;
    QTest::newRow("library, file deleted") << "library" << true << false << true << false;
    QTest::newRow("looplist with file") << "looplist" << true << true << false << true;
    QTest::newRow("looplist, file deleted") << "looplist" << true << false << true << false;
    QTest::newRow("looplist empty slot") << "looplist" << false << false << false << false;
    QTest::newRow("device loop, no local file") << "device" << true << false << false << true;
    QTest::newRow("device empty slot") << "device" << false << false << false << false;
}

void TestLoopView::rowRules()
{
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    QFETCH(bool, fileExists);
    QFETCH(bool, red);
    QFETCH(bool, selectable);

    const QString path = m_files.filePath(QStringLiteral("loop.wav"));
    // The file from an earlier data row is still in m_files, so it is removed first.
    QFile::remove(path);
    if (fileExists) {
        QFile file(path);
        // The file is closed when it goes out of scope; an empty file is enough.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(insertLoop(kind, QStringLiteral("Loop"), valid, path) > 0);
    // No filter, so the one row shows whatever its kind; the content type is library in every
    // case.
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    QCOMPARE(pane.model->rowCount(), 1);

    const QModelIndex name = pane.model->index(0, pane.model->nameColumn());
    // Only exact Qt::red counts as coloured.
    QCOMPARE(name.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), red);
    const Qt::ItemFlags flags = pane.model->flags(name);
    QCOMPARE(bool(flags & Qt::ItemIsSelectable), selectable);
    // Editability follows selectability: a row that cannot be selected cannot be edited.
    QCOMPARE(bool(flags & Qt::ItemIsEditable), selectable);
    // Dragging and dropping stay enabled even on empty slots and rows without a file.
    QVERIFY(flags & Qt::ItemIsDragEnabled);
    QVERIFY(flags & Qt::ItemIsDropEnabled);
    // Length, slot number and stars are never edited as text.
    for (int column : {pane.model->lengthColumn(), pane.model->loopNumberColumn(), pane.model->ratingColumn()})
        QVERIFY(!(pane.model->flags(pane.model->index(0, column)) & Qt::ItemIsEditable));

    pane.view->selectAll();
    // selectAll picks only selectable rows, so an unselectable row yields an empty selection.
    QCOMPARE(pane.view->selectedRowsSorted().size(), selectable ? 1 : 0);
    closePane(pane);
}

void TestLoopView::starClicks_data()
{
    // dx is measured from the left edge of the rating cell.
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("rating"); // -1: no change
    // One star is 13 pixels wide; five make 65.
    QTest::newRow("left half of the first star") << 3 << 0;
    QTest::newRow("right half of the first star") << 9 << 1;
    QTest::newRow("middle of the third star") << 33 << 3;
    QTest::newRow("right half of the last star") << 62 << 5;
    QTest::newRow("on the left edge") << 0 << -1;
    QTest::newRow("beyond the image") << 66 << -1;
}

void TestLoopView::starClicks()
{
    QFETCH(int, dx);
    QFETCH(int, rating);
    // The pixel offsets in the data rows only hold while the star images keep these widths.
    QCOMPARE(QPixmap(QStringLiteral(":/images/Content/star_nn.png")).width(), 13);
    QCOMPARE(QPixmap(QStringLiteral(":/images/Content/star_r0.png")).width(), 65);

    const QString path = m_files.filePath(QStringLiteral("stars.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const int id = insertLoop(QStringLiteral("library"), QStringLiteral("Stars"), true, path);
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    const QModelIndex index = pane.model->index(0, pane.model->ratingColumn());
    const QRect rect = pane.view->visualRect(index);
    // The cell must be wider than 66 pixels, so the "beyond the image" click still lands inside
    // the rating cell.
    QVERIFY(rect.width() > 66);
    QSignalSpy pressed(pane.view, &STableView::mousePressed);
    QTest::mouseClick(pane.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.left() + dx, rect.center().y()));
    // Every press is reported with its button, view and row.
    QCOMPARE(pressed.count(), 1);
    // Argument 0 is the button and argument 2 the row; the row is 0 because the table holds one
    // loop.
    QCOMPARE(pressed.at(0).at(0).toInt(), int(Qt::LeftButton));
    QCOMPARE(pressed.at(0).at(2).toInt(), 0);
    // A click outside the stars changes nothing.
    if (rating < 0) {
        QVERIFY(m_edits.isEmpty());
    } else if (rating == 3) {
        // The rating it already has: no edit at all.
        QVERIFY(m_edits.isEmpty());
    } else {
        QCOMPARE(m_edits.size(), 1);
        QCOMPARE(m_edits.at(0).rowId, id);
        QCOMPARE(m_edits.at(0).column, QStringLiteral("Rating"));
        // The old value is the rating that insertLoop always stores.
        QCOMPARE(m_edits.at(0).oldValue.toInt(), 3);
        QCOMPARE(m_edits.at(0).newValue.toInt(), rating);
        // The clicked row ends up selected.
        QCOMPARE(pane.view->selectedRowsSorted(), QList<int> {0});
    }
    closePane(pane);
}

void TestLoopView::nameValidator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("acceptable");
    // From these rows: at most 30 characters; the listed punctuation is allowed; quotes, slash,
    // colon and letters outside ASCII are refused.
    QTest::newRow("plain") << "Groove 01" << true;
    QTest::newRow("all punctuation") << "~`!@#$%^&()[]{}-_,.;" << true;
    QTest::newRow("thirty characters") << QString(30, QLatin1Char('a')) << true;
    QTest::newRow("thirty-one characters") << QString(31, QLatin1Char('a')) << false;
    QTest::newRow("single quote") << "Rock'n" << false;
    QTest::newRow("double quote") << "A \"B\"" << false;
    QTest::newRow("slash") << "A/B" << false;
    QTest::newRow("colon") << "A:B" << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("Caf\u00e9") << false;
}

void TestLoopView::nameValidator()
{
    QFETCH(QString, name);
    QFETCH(bool, acceptable);
    // The file path is empty, but createEditor is called directly below, so the row's flags do not
    // matter.
    insertLoop(QStringLiteral("library"), QStringLiteral("Loop"), true, QString());
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    SLoopDelegate& delegate = *qobject_cast<SLoopDelegate*>(pane.view->itemDelegate());
    QWidget* editor = delegate.createEditor(pane.view->viewport(), QStyleOptionViewItem(),
                                            pane.model->index(0, pane.model->nameColumn()));
    auto* edit = qobject_cast<QLineEdit*>(editor);
    QVERIFY(edit && edit->validator());
    // validate takes the text and cursor position by reference; only Acceptable counts, and
    // Intermediate fails the row.
    int pos = 0;
    QString text = name;
    // The same validator decides for every data row; the loop's stored name plays no part.
    QCOMPARE(edit->validator()->validate(text, pos) == QValidator::Acceptable, acceptable);
    delete editor;
    closePane(pane);
}

void TestLoopView::genreEditor_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // Matching is case-sensitive: the "rock" that insertLoop stores shows as "Unspecified", like
    // any text not in the list.
    QTest::newRow("exact") << "Rock" << "Rock";
    QTest::newRow("other letter case") << "rock" << "Unspecified";
    QTest::newRow("unknown") << "Polka" << "Unspecified";
    QTest::newRow("R&B") << "R&B" << "R&B";
}

void TestLoopView::genreEditor()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    const int id = insertLoop(QStringLiteral("library"), QStringLiteral("Loop"), true, QString());
    // The stored Genre is replaced through quote, so "R&B" reaches the table as written.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("UPDATE loops SET Genre=%1 WHERE id=%2").arg(SDatabaseManager::quote(stored)).arg(id)));
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    SLoopDelegate& delegate = *qobject_cast<SLoopDelegate*>(pane.view->itemDelegate());
    const QModelIndex index = pane.model->index(0, pane.model->genreColumn());
    // The editor is reset before closePane, so it is deleted before the view it was created on.
    std::unique_ptr<QWidget> editor(delegate.createEditor(pane.view->viewport(), QStyleOptionViewItem(), index));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    QVERIFY(combo);
    // All 16 genres fit in the drop-down without scrolling.
    QCOMPARE(combo->count(), 16);
    QCOMPARE(combo->maxVisibleItems(), 16);
    delegate.setEditorData(combo, index);
    QCOMPARE(combo->currentText(), shown);

    // Choosing a genre stores its text.
    combo->setCurrentText(QStringLiteral("Jazz"));
    // The chosen text goes through the model to the cellEdit seam as one edit.
    delegate.setModelData(combo, pane.model, index);
    QCOMPARE(m_edits.size(), 1);
    QCOMPARE(m_edits.at(0).newValue.toString(), QStringLiteral("Jazz"));
    editor.reset();
    closePane(pane);
}

void TestLoopView::emptyNameKeepsName()
{
    insertLoop(QStringLiteral("library"), QStringLiteral("Keep"), true, QString());
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    SLoopDelegate& delegate = *qobject_cast<SLoopDelegate*>(pane.view->itemDelegate());
    const QModelIndex index = pane.model->index(0, pane.model->nameColumn());
    std::unique_ptr<QWidget> editor(delegate.createEditor(pane.view->viewport(), QStyleOptionViewItem(), index));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    QVERIFY(edit);
    edit->clear();
    // An empty name is dropped, not stored, so the loop keeps its name.
    delegate.setModelData(edit, pane.model, index);
    // The same text as before is no edit either.
    edit->setText(QStringLiteral("Keep"));
    delegate.setModelData(edit, pane.model, index);
    // Neither the empty text nor the unchanged text reached the seam.
    QVERIFY(m_edits.isEmpty());
    editor.reset();
    closePane(pane);
}

void TestLoopView::libraryEditsGoToTheUndoSeam()
{
    const int library = insertLoop(QStringLiteral("library"), QStringLiteral("Lib"), true, QString(),
                                   QStringLiteral("patch-1"));
    // This slot has no patch identifier; the NULL is compared below.
    const int slot = insertLoop(QStringLiteral("looplist"), QStringLiteral("Slot"), true, QString());
    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    QVERIFY(pane.model->setData(pane.model->index(rowOf(pane, QStringLiteral("Lib")), pane.model->nameColumn()),
                                QStringLiteral("Lib 2")));
    // The same model now edits as a looplist, and the next edit carries that content type.
    pane.view->setContentType(STableView::E_CONTENT_LOOPLIST);
    QVERIFY(pane.model->setData(
        pane.model->index(rowOf(pane, QStringLiteral("Slot")), pane.model->nameColumn()), QStringLiteral("Slot 2")));

    // Both setData calls returned true while only the seam saw the edits.
    QCOMPARE(m_edits.size(), 2);
    const stCellEdit& first = m_edits.at(0);
    QCOMPARE(first.contentType, STableView::E_CONTENT_LIBRARY);
    QCOMPARE(first.rowId, library);
    QCOMPARE(first.column, QStringLiteral("Name"));
    QCOMPARE(first.oldValue.toString(), QStringLiteral("Lib"));
    QCOMPARE(first.newValue.toString(), QStringLiteral("Lib 2"));
    QCOMPARE(first.oldGuidPatch, QStringLiteral("patch-1"));
    // Each library edit gets a new patch identifier: a UUID string without braces.
    QVERIFY(!QUuid::fromString(first.newGuidPatch).isNull());
    QVERIFY(!first.newGuidPatch.startsWith(QLatin1Char('{')));
    // A row without a patch identifier gets none.
    QCOMPARE(m_edits.at(1).rowId, slot);
    QVERIFY(m_edits.at(1).newGuidPatch.isEmpty());
    // The seam decides; nothing was written behind its back.
    QCOMPARE(cell(library, QStringLiteral("Name")), QStringLiteral("Lib"));
    closePane(pane);
}

void TestLoopView::applyCellEdit()
{
    const int library = insertLoop(QStringLiteral("library"), QStringLiteral("Lib"), true, QString(),
                                   QStringLiteral("patch-1"));
    const int slot = insertLoop(QStringLiteral("looplist"), QStringLiteral("Slot"), true, QString(),
                                QStringLiteral("patch-2"));
    stCellEdit edit;
    edit.contentType = STableView::E_CONTENT_LIBRARY;
    edit.rowId = library;
    edit.column = QStringLiteral("Name");
    edit.newValue = QStringLiteral("O'Brien ; DROP TABLE loops");
    edit.newGuidPatch = QStringLiteral("patch-new");
    // The static applyCellEdit writes an edit straight to the database. For a library row it
    // writes both the value and the new patch identifier.
    QVERIFY(SSqlTableModel::applyCellEdit(edit));
    // The quote and semicolon come back exactly as given, so the value is stored as data and not
    // read as SQL.
    QCOMPARE(cell(library, QStringLiteral("Name")), QStringLiteral("O'Brien ; DROP TABLE loops"));
    QCOMPARE(cell(library, QStringLiteral("guidpatch")), QStringLiteral("patch-new"));

    // LoopList slots keep their patch identifier.
    edit.contentType = STableView::E_CONTENT_LOOPLIST;
    edit.rowId = slot;
    // For a looplist row only the value is written, and guidpatch keeps its old value.
    QVERIFY(SSqlTableModel::applyCellEdit(edit));
    QCOMPARE(cell(slot, QStringLiteral("Name")), QStringLiteral("O'Brien ; DROP TABLE loops"));
    QCOMPARE(cell(slot, QStringLiteral("guidpatch")), QStringLiteral("patch-2"));

    edit.rowId = 9999;
    // An id that matches no row makes applyCellEdit return false.
    QVERIFY(!SSqlTableModel::applyCellEdit(edit));
}

void TestLoopView::deviceEditWritesPedalFirst_data()
{
    QTest::addColumn<int>("writer"); // 0 none installed, 1 fails, 2 succeeds
    // With no writer installed, setData fails and nothing is written anywhere.
    QTest::newRow("no device link") << 0;
    QTest::newRow("pedal refuses") << 1;
    QTest::newRow("pedal takes it") << 2;
}

void TestLoopView::deviceEditWritesPedalFirst()
{
    QFETCH(int, writer);
    const int id = insertLoop(QStringLiteral("device"), QStringLiteral("OnPedal"), true, QString(),
                              QStringLiteral("patch-1"));
    QList<QSqlRecord> written;
    if (writer > 0) {
        // The writer records the row it was given. It succeeds only for writer 2, and only while
        // the database still holds the old name, so success also proves the pedal is written
        // before the database.
        m_seams->deviceWriter = [&written, writer](const QSqlRecord& row) {
            // The database still holds the old name while the pedal is written.
            written << row;
            return writer == 2 && cell(row.value(QStringLiteral("id")).toInt(), QStringLiteral("Name")) ==
                                      QLatin1String("OnPedal");
        };
    }
    Pane pane = makePane(QString(), STableView::E_CONTENT_DEVICE_INTERNAL);
    const QModelIndex name = pane.model->index(0, pane.model->nameColumn());
    // Device rows go to the device writer, not to the cellEdit seam.
    const bool ok = pane.model->setData(name, QStringLiteral("Renamed"));

    QCOMPARE(ok, writer == 2);
    QVERIFY(m_edits.isEmpty()); // pedal loops are not undoable edits
    QCOMPARE(written.size(), writer > 0 ? 1 : 0);
    if (writer > 0) {
        QCOMPARE(written.at(0).value(QStringLiteral("Name")).toString(), QStringLiteral("Renamed"));
        // The record sent to the pedal already carries a new patch identifier in place of
        // "patch-1".
        QVERIFY(written.at(0).value(QStringLiteral("guidpatch")).toString() != QLatin1String("patch-1"));
    }
    const QString expected = writer == 2 ? QStringLiteral("Renamed") : QStringLiteral("OnPedal");
    // The database and the model change only when the pedal took the write; a refusal leaves both
    // on "OnPedal".
    QCOMPARE(cell(id, QStringLiteral("Name")), expected);
    QCOMPARE(pane.model->index(0, pane.model->nameColumn()).data().toString(), expected);
    if (writer == 2)
        QCOMPARE(cell(id, QStringLiteral("guidpatch")), written.at(0).value(QStringLiteral("guidpatch")).toString());
    else
        QCOMPARE(cell(id, QStringLiteral("guidpatch")), QStringLiteral("patch-1"));

    // The user hears of a failure.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A message box is open exactly when the write failed, and it is closed so that it does not
    // outlast the test.
    QCOMPARE(box != nullptr, writer != 2);
    if (box)
        box->close();
    closePane(pane);
}

// Columns a view never shows are hidden as they appear: the header never lays
// out their titles (a text layout each), not on the first read, not when shown
// and painted, not when the columns come again with another table.
void TestLoopView::hiddenFieldsAreNeverLaidOut()
{
    // Records every column whose horizontal display title is asked for. A hidden column found here
    // had its title laid out.
    class TitleWatch : public SSqlTableModel
    {
    public:
        using SSqlTableModel::SSqlTableModel;
        QVariant headerData(int section, Qt::Orientation orientation, int role) const override
        {
            if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
                asked.insert(section);
            return SSqlTableModel::headerData(section, orientation, role);
        }
        // Mutable because headerData is const.
        mutable QSet<int> asked;
    };
    const QStringList hidden {QStringLiteral("id"), QStringLiteral("filepath"), QStringLiteral("guidpatch"),
                              QStringLiteral("temppath")};
    insertLoop(QStringLiteral("library"), QStringLiteral("Loop"), true, QString());
    STableView view;
    // The hidden fields are set before the model, so their columns are hidden as soon as they
    // appear.
    view.setHiddenFields(hidden);
    // The model is parented to the view on the stack, so both go when the test returns.
    auto* model = new TitleWatch(&view);
    view.setModel(model);
    view.resize(800, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int round = 0; round < 2; ++round) {
        model->asked.clear();
        // The second round: the columns go and come again.
        if (round == 1)
            model->clear();
        model->setTable(QStringLiteral("loops"));
        QVERIFY(model->select());
        // The view's postponed layout and a paint.
        QCoreApplication::sendPostedEvents();
        view.repaint();
        // The shown titles were laid out: the watch sees the header at work.
        QVERIFY(model->asked.contains(model->fieldIndex(QStringLiteral("Name"))));
        for (const QString& field : hidden) {
            const int column = model->fieldIndex(field);
            QVERIFY2(column >= 0, qPrintable(field));
            QVERIFY2(view.isColumnHidden(column), qPrintable(field));
            QVERIFY2(!model->asked.contains(column), qPrintable(field));
        }
    }
}

void TestLoopView::headerMenuHidesInOneView()
{
    insertLoop(QStringLiteral("library"), QStringLiteral("Loop"), true, QString());
    Pane first = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    Pane second = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    // The menu lists only columns that can be switched: Name and the hidden fields are not in it.
    // The three analysis figures come last.
    const QList<QAction*> actions = first.view->columnMenu()->actions();
    QStringList texts;
    for (QAction* action : actions)
        texts << action->text();
    QCOMPARE(texts, (QStringList {QStringLiteral("Length"), QStringLiteral("Rating"), QStringLiteral("Description"),
                                  QStringLiteral("Artist"), QStringLiteral("Genre"), QStringLiteral("Tags"),
                                  QStringLiteral("Detected tempo"), QStringLiteral("Loudness (LUFS)"),
                                  QStringLiteral("True peak")}));

    // Action 1 is "Rating". Hiding it affects only the view that owns the menu.
    actions.at(1)->setChecked(false);
    const int rating = first.model->ratingColumn();
    QVERIFY(first.view->isColumnHidden(rating));
    QVERIFY(!second.view->isColumnHidden(rating));
    // Re-reading the rows keeps the choice.
    first.model->select();
    QVERIFY(first.view->isColumnHidden(rating));
    // Checking it again shows the column again.
    actions.at(1)->setChecked(true);
    QVERIFY(!first.view->isColumnHidden(rating));
    closePane(first);
    closePane(second);
}

void TestLoopView::analysisColumns_data()
{
    QTest::addColumn<int>("figure");
    // Quiet has tempo 93, loudness -23.44 and true peak -0.5; Loud has 128.25, -9.0 and -3.0; New
    // has no figures. So tempo and loudness sort Quiet before Loud, true peak sorts Loud before
    // Quiet, and New stays last.
    QTest::addColumn<QStringList>("ascending"); // names in ascending order of the figure; unknown last
    QTest::addColumn<QString>("shown");         // the "Quiet" loop's cell
    using R = SAnalysisRepository;
    QTest::newRow("detected tempo") << int(R::E_FIGURE_TEMPO)
                                    << QStringList {QStringLiteral("Quiet"), QStringLiteral("Loud"), QStringLiteral("New")}
                                    << QStringLiteral("93.0");
    QTest::newRow("loudness") << int(R::E_FIGURE_LOUDNESS)
                              << QStringList {QStringLiteral("Quiet"), QStringLiteral("Loud"), QStringLiteral("New")}
                              << QStringLiteral("-23.4");
    QTest::newRow("true peak") << int(R::E_FIGURE_TRUE_PEAK)
                               << QStringList {QStringLiteral("Loud"), QStringLiteral("Quiet"), QStringLiteral("New")}
                               << QStringLiteral("-0.5");
}

void TestLoopView::analysisColumns()
{
    QFETCH(int, figure);
    QFETCH(QStringList, ascending);
    QFETCH(QString, shown);
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis")));
    // Inserted out of order, so that the id order is none of the orders asked for.
    const int loud = insertLoop(QStringLiteral("library"), QStringLiteral("Loud"), true, QString());
    insertLoop(QStringLiteral("library"), QStringLiteral("New"), true, QString()); // not analysed yet
    const int quiet = insertLoop(QStringLiteral("library"), QStringLiteral("Quiet"), true, QString());
    // The same row is stored twice: the second store changes only the loop id and the three
    // figures.
    SAnalysisRow row;
    row.loopId = quiet;
    row.fileSize = 1;
    row.fileModifiedMs = 1;
    row.tempo = 93.0;
    row.loudnessLufs = -23.44;
    row.truePeakDb = -0.5;
    QVERIFY(SAnalysisRepository::store(row, SDatabaseManager::database()));
    row.loopId = loud;
    row.tempo = 128.25;
    row.loudnessLufs = -9.0;
    row.truePeakDb = -3.0;
    QVERIFY(SAnalysisRepository::store(row, SDatabaseManager::database()));

    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    const int column = pane.model->figureColumn(SAnalysisRepository::E_FIGURE(figure));
    // After the table's own columns, which keep their places; hidden until asked for.
    QCOMPARE(column, pane.model->record().count() + figure);
    QVERIFY(pane.view->isColumnHidden(column));
    const QString title = pane.model->headerData(column, Qt::Horizontal).toString();
    QAction* toggle = nullptr;
    // The toggle is found by matching its text to the column's header title.
    for (QAction* action : pane.view->columnMenu()->actions()) {
        if (action->text() == title)
            toggle = action;
    }
    QVERIFY(toggle && !toggle->isChecked());
    toggle->setChecked(true);
    QVERIFY(!pane.view->isColumnHidden(column));
    // Selecting again keeps the shown column.
    pane.model->select();
    QVERIFY(!pane.view->isColumnHidden(column));

    QCOMPARE(pane.model->data(pane.model->index(rowOf(pane, QStringLiteral("Quiet")), column)).toString(), shown);
    QVERIFY(pane.model->data(pane.model->index(rowOf(pane, QStringLiteral("New")), column)).isNull());
    // Figures are read-only.
    QVERIFY(!(pane.model->flags(pane.model->index(rowOf(pane, QStringLiteral("Quiet")), column)) & Qt::ItemIsEditable));

    // Lists the names in the model's current row order.
    auto names = [&pane] {
        QStringList list;
        for (int r = 0; r < pane.model->rowCount(); ++r)
            list << pane.model->record(r).value(QStringLiteral("Name")).toString();
        return list;
    };
    pane.view->sortByColumn(column, Qt::AscendingOrder);
    QCOMPARE(names(), ascending);
    pane.view->sortByColumn(column, Qt::DescendingOrder);
    // The descending order reverses the two known figures, while the loop without figures stays
    // last. For tempo that gives Loud, Quiet, New.
    QStringList descending = ascending.mid(0, 2);
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(names(), descending << ascending.last());
    closePane(pane);
}

// The figures are read when first shown: those of rows fetched in later pages,
// and those found after the rows were read, show all the same.
void TestLoopView::figuresOfEveryPage()
{
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis")));
    // One transaction for the 600 inserts.
    QVERIFY(SDatabaseManager::database().transaction());
    QList<int> ids;
    for (int i = 0; i < 600; ++i)
        ids << insertLoop(QStringLiteral("library"), QStringLiteral("Loop %1").arg(i, 3, 10, QLatin1Char('0')), true,
                          QString());
    QVERIFY(SDatabaseManager::database().commit());
    // An insert that failed would show as -1 here.
    QVERIFY(!ids.contains(-1));
    // Stores a tempo only; the other figures stay as the row leaves them.
    const auto store = [](int loopId, double tempo) {
        SAnalysisRow row;
        row.loopId = loopId;
        row.fileSize = 1;
        row.fileModifiedMs = 1;
        row.tempo = tempo;
        return SAnalysisRepository::store(row, SDatabaseManager::database());
    };
    QVERIFY(store(ids.first(), 90.0));
    QVERIFY(store(ids.last(), 140.0));

    Pane pane = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    const int column = pane.model->figureColumn(SAnalysisRepository::E_FIGURE_TEMPO);
    QVERIFY(column >= 0);
    const auto tempo = [&pane, column](int row) { return pane.model->data(pane.model->index(row, column)).toString(); };
    // Asked for before the later pages are fetched.
    QCOMPARE(tempo(0), QStringLiteral("90.0"));
    while (pane.model->canFetchMore())
        pane.model->fetchMore();
    QCOMPARE(pane.model->rowCount(), 600);
    // Rows follow id order, so row 599 is the last loop inserted.
    QCOMPARE(tempo(599), QStringLiteral("140.0"));
    // A loop without analysis shows an empty cell.
    QVERIFY(tempo(300).isEmpty());

    // Found after the rows were read: shown after a refresh of the figures alone.
    QVERIFY(store(ids.at(300), 120.0));
    // Storing again for the first loop replaces 90.0, so the refresh must also update a figure
    // that was already shown.
    QVERIFY(store(ids.first(), 95.0));
    QSignalSpy changed(pane.model, &QAbstractItemModel::dataChanged);
    pane.model->refreshFigures();
    // The whole refresh is announced as one dataChanged, not one per row.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(tempo(300), QStringLiteral("120.0"));
    QCOMPARE(tempo(0), QStringLiteral("95.0"));
    QCOMPARE(tempo(599), QStringLiteral("140.0"));
    closePane(pane);
}

void TestLoopView::recordDragAcceptance_data()
{
    QTest::addColumn<int>("source");
    // 0 means the drop goes onto the view the drag started from.
    QTest::addColumn<int>("target"); // 0: the source view itself
    QTest::addColumn<bool>("accepted");
    using T = STableView;
    // From these rows: records go into looplists and devices from anywhere, including a looplist
    // onto itself. A library takes records only from a device. A device refuses records from its
    // own memory type.
    QTest::newRow("looplist to another looplist") << int(T::E_CONTENT_LOOPLIST) << int(T::E_CONTENT_LOOPLIST) << true;
    QTest::newRow("looplist onto itself") << int(T::E_CONTENT_LOOPLIST) << 0 << true;
    QTest::newRow("looplist to device") << int(T::E_CONTENT_LOOPLIST) << int(T::E_CONTENT_DEVICE_EXTERNAL) << true;
    QTest::newRow("looplist to library") << int(T::E_CONTENT_LOOPLIST) << int(T::E_CONTENT_LIBRARY) << false;
    QTest::newRow("library to library") << int(T::E_CONTENT_LIBRARY) << int(T::E_CONTENT_LIBRARY) << false;
    QTest::newRow("library onto itself") << int(T::E_CONTENT_LIBRARY) << 0 << false;
    QTest::newRow("library to looplist") << int(T::E_CONTENT_LIBRARY) << int(T::E_CONTENT_LOOPLIST) << true;
    QTest::newRow("library to device") << int(T::E_CONTENT_LIBRARY) << int(T::E_CONTENT_DEVICE_INTERNAL) << true;
    QTest::newRow("device to same memory") << int(T::E_CONTENT_DEVICE_INTERNAL)
                                           << int(T::E_CONTENT_DEVICE_INTERNAL) << false;
    QTest::newRow("device to other memory") << int(T::E_CONTENT_DEVICE_INTERNAL)
                                            << int(T::E_CONTENT_DEVICE_EXTERNAL) << true;
    QTest::newRow("device to library") << int(T::E_CONTENT_DEVICE_EXTERNAL) << int(T::E_CONTENT_LIBRARY) << true;
}

void TestLoopView::recordDragAcceptance()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(bool, accepted);
    insertLoop(QStringLiteral("library"), QStringLiteral("A"), true, QString());
    insertLoop(QStringLiteral("library"), QStringLiteral("B"), true, QString());
    Pane from = makePane(QString(), STableView::E_CONTENTTYPE(source));
    // For target 0 both panes are the same view, so only from is closed at the end.
    Pane to = target ? makePane(QString(), STableView::E_CONTENTTYPE(target)) : from;
    // qOverload selects the records overload of recordsDropped; the URL overload is a separate
    // signal.
    QSignalSpy dropped(to.view, qOverload<QPoint, QList<QSqlRecord>, QWidget*, QWidget*>(&STableView::recordsDropped));

    const QList<QSqlRecord> records {from.model->record(0)};
    quint64 token = 0;
    // The token names the record list that the drag leaves behind; sourceOf and discard look it up
    // by this token.
    std::unique_ptr<QMimeData> data(SLoopDrag::createRecordsData(records, from.view, 0, &token));
    // The drop point is the middle of row 1's name cell.
    const QPoint rowB = to.view->visualRect(to.model->index(1, to.model->nameColumn())).center();
    sendDrag(to.view->viewport(), QEvent::DragEnter, data.get(), rowB);
    QCOMPARE(to.view->isDragAccepted(), accepted);
    // The row under the cursor is noted even when the drag is refused.
    QCOMPARE(to.view->dropRow(), 1);

    sendDrag(to.view->viewport(), QEvent::Drop, data.get(), rowB);
    QCOMPARE(dropped.count(), accepted ? 1 : 0);
    if (accepted) {
        const auto list = dropped.at(0).at(1).value<QList<QSqlRecord>>();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().value(QStringLiteral("Name")), records.first().value(QStringLiteral("Name")));
        // Arguments 2 and 3 are the view the drag came from and the view it fell on.
        QCOMPARE(dropped.at(0).at(2).value<QWidget*>(), from.view);
        QCOMPARE(dropped.at(0).at(3).value<QWidget*>(), to.view);
        // An accepted drop uses up the token, so it no longer finds a source.
        QVERIFY(!SLoopDrag::sourceOf(token));
    }
    // A refused drag ends without a drop; the view that started it frees the list.
    SLoopDrag::discard(token);
    if (target)
        closePane(to);
    closePane(from);
}

void TestLoopView::fileDragAcceptance_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<bool>("accepted");
    // Only the library takes dropped files, and only as URLs; plain text is refused.
    QTest::newRow("files onto the library") << int(STableView::E_CONTENT_LIBRARY) << true << true;
    QTest::newRow("text onto the library") << int(STableView::E_CONTENT_LIBRARY) << false << false;
    QTest::newRow("files onto a looplist") << int(STableView::E_CONTENT_LOOPLIST) << true << false;
    QTest::newRow("files onto a device") << int(STableView::E_CONTENT_DEVICE_INTERNAL) << true << false;
}

void TestLoopView::fileDragAcceptance()
{
    QFETCH(int, target);
    QFETCH(bool, withUrls);
    QFETCH(bool, accepted);
    Pane pane = makePane(QString(), STableView::E_CONTENTTYPE(target));
    QSignalSpy dropped(pane.view, qOverload<QList<QUrl>>(&STableView::recordsDropped));
    QMimeData data;
    if (withUrls)
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))});
    else
        data.setText(QStringLiteral("a.wav"));
    sendDrag(pane.view->viewport(), QEvent::DragEnter, &data, QPoint(5, 5));
    // Acceptance is decided on enter.
    QCOMPARE(pane.view->isDragAccepted(), accepted);
    sendDrag(pane.view->viewport(), QEvent::Drop, &data, QPoint(5, 5));
    // The drop emits the URL overload only when the enter was accepted.
    QCOMPARE(dropped.count(), accepted ? 1 : 0);
    closePane(pane);
}

void TestLoopView::dropOnStartRowDoesNothing()
{
    insertLoop(QStringLiteral("looplist"), QStringLiteral("A"), true, QString());
    insertLoop(QStringLiteral("looplist"), QStringLiteral("B"), true, QString());
    Pane pane = makePane(QString(), STableView::E_CONTENT_LOOPLIST);
    QSignalSpy dropped(pane.view,
                       qOverload<QPoint, QList<QSqlRecord>, QWidget*, QWidget*>(&STableView::recordsDropped));
    const QPoint rowA = pane.view->visualRect(pane.model->index(0, pane.model->nameColumn())).center();
    const QPoint rowB = pane.view->visualRect(pane.model->index(1, pane.model->nameColumn())).center();

    quint64 token = 0;
    std::unique_ptr<QMimeData> data(
        SLoopDrag::createRecordsData({pane.model->record(0)}, pane.view, 0, &token));
    // Dropping on the row where the drag started is accepted on enter.
    sendDrag(pane.view->viewport(), QEvent::DragEnter, data.get(), rowA);
    QVERIFY(pane.view->isDragAccepted());
    sendDrag(pane.view->viewport(), QEvent::Drop, data.get(), rowA);
    // The drop on that same row emits nothing.
    QCOMPARE(dropped.count(), 0);
    QVERIFY(!SLoopDrag::sourceOf(token)); // the list was forgotten

    // One row further down is a move within the LoopList.
    data.reset(SLoopDrag::createRecordsData({pane.model->record(0)}, pane.view, 0, &token));
    sendDrag(pane.view->viewport(), QEvent::DragEnter, data.get(), rowB);
    sendDrag(pane.view->viewport(), QEvent::Drop, data.get(), rowB);
    QCOMPARE(dropped.count(), 1);
    // The move carries the one dragged record.
    QCOMPARE(dropped.at(0).at(1).value<QList<QSqlRecord>>().size(), 1);
    closePane(pane);
}

void TestLoopView::foreignHandlesRefused_data()
{
    QTest::addColumn<int>("kind");
    // Each kind spoils the drag differently: bytes the program did not make, a token already
    // discarded, a payload cut short, and a source view deleted before the drop.
    QTest::newRow("made-up handle") << 0;
    QTest::newRow("handle of an ended drag") << 1;
    QTest::newRow("payload too short") << 2;
    QTest::newRow("source view gone") << 3;
}

void TestLoopView::foreignHandlesRefused()
{
    // Lets the test hand a drop to the view even after a refused enter.
    struct ProbeView : STableView
    {
        using STableView::dropEvent;
    };
    QFETCH(int, kind);
    ProbeView target;
    target.setContentType(STableView::E_CONTENT_LOOPLIST);
    target.show();
    QSignalSpy dropped(&target,
                       qOverload<QPoint, QList<QSqlRecord>, QWidget*, QWidget*>(&STableView::recordsDropped));

    auto* source = new STableView;
    source->setContentType(STableView::E_CONTENT_LIBRARY);
    quint64 token = 0;
    // An empty record list is enough: only the handle in the payload is under test.
    std::unique_ptr<QMimeData> data(SLoopDrag::createRecordsData({}, source, 0, &token));
    QByteArray payload = data->data(SLoopDrag::recordsFormat);
    switch (kind) {
    case 0:
        // Someone else's bytes that happen to use the format.
        payload.replace(0, 8, QByteArray::fromHex("0000000012345678"));
        data->setData(SLoopDrag::recordsFormat, payload);
        break;
    case 1:
        SLoopDrag::discard(token);
        break;
    case 2:
        // Six bytes is shorter than the eight-byte part overwritten above.
        data->setData(SLoopDrag::recordsFormat, payload.left(6));
        break;
    case 3:
        delete source;
        // Set to null so that the delete at the end does nothing.
        source = nullptr;
        break;
    }
    sendDrag(target.viewport(), QEvent::DragEnter, data.get(), QPoint(5, 5));
    QVERIFY(!target.isDragAccepted());
    // The system delivers no drop after a refused enter; the view refuses one all the same.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The drop is accepted beforehand, so the check below shows that the view itself rejected it.
    drop.accept();
    target.dropEvent(&drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(dropped.count(), 0);
    // Discarding the token again here, also for kind 1, ends every case in the same state.
    SLoopDrag::discard(token);
    delete source;
}

void TestLoopView::loopListPayload()
{
    // The payload holds only the loop list id.
    std::unique_ptr<QMimeData> data(SLoopDrag::createLoopListData(42));
    QVERIFY(data->hasFormat(QStringLiteral("Application/Vantorra/Spoolbox/DragnDropLoopList")));
    // The id is carried as this exact four-byte sequence.
    QCOMPARE(data->data(SLoopDrag::loopListFormat), QByteArray::fromHex("0000002a"));
    int id = 0;
    QVERIFY(SLoopDrag::readLoopListData(data.get(), id));
    QCOMPARE(id, 42);
    // A one-byte payload is refused, and the id passed in is left as it was.
    data->setData(SLoopDrag::loopListFormat, QByteArray("\x01", 1));
    QVERIFY(!SLoopDrag::readLoopListData(data.get(), id));
    QCOMPARE(id, 42);
}

// Builds the main function that runs all test slots in their declared order, with each init and
// cleanup around them.
QTEST_MAIN(TestLoopView)
void TestLoopView::dragOutCarriesFiles()
{
    // A separate directory, so the "Gone.wav" path is sure not to exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Groove.wav"));
    {
        QFile audio(file);
        // The file is given a few bytes and is closed when the block ends.
        QVERIFY(audio.open(QIODevice::WriteOnly) && audio.write("RIFF") == 4);
    }
    // A library loop on its file; one whose file is gone; a pedal loop, whose path is the pedal's.
    const auto record = [](const QString& path, const QString& device) {
        QSqlRecord r;
        r.append(QSqlField(QStringLiteral("filepath"), QMetaType(QMetaType::QString)));
        r.append(QSqlField(QStringLiteral("deviceid"), QMetaType(QMetaType::QString)));
        r.setValue(0, path);
        r.setValue(1, device.isEmpty() ? QVariant() : QVariant(device));
        return r;
    };
    quint64 token = 0;
    std::unique_ptr<QMimeData> data(SLoopDrag::createRecordsData(
        {record(file, QString()), record(dir.filePath(QStringLiteral("Gone.wav")), QString()),
         record(file, QStringLiteral("/dev/ttyACM0"))},
        nullptr, 0, &token));
    // Only the library loop whose file exists becomes a file URL; the missing file and the pedal
    // loop are left out.
    QCOMPARE(data->urls(), QList<QUrl> {QUrl::fromLocalFile(file)});
    SLoopDrag::discard(token);

    // Inside the program the loops go as loops, not as files to import.
    insertLoop(QStringLiteral("library"), QStringLiteral("A"), true, file);
    insertLoop(QStringLiteral("library"), QStringLiteral("B"), true, file);
    Pane from = makePane(QString(), STableView::E_CONTENT_LIBRARY);
    Pane to = makePane(QString(), STableView::E_CONTENT_LOOPLIST);
    QSignalSpy records(to.view, qOverload<QPoint, QList<QSqlRecord>, QWidget*, QWidget*>(&STableView::recordsDropped));
    QSignalSpy files(to.view, qOverload<QList<QUrl>>(&STableView::recordsDropped));
    // Loop A's file exists, so this drag carries URLs as well as records.
    data.reset(SLoopDrag::createRecordsData({from.model->record(0)}, from.view, 0, &token));
    QVERIFY(data->hasUrls());
    const QPoint rowB = to.view->visualRect(to.model->index(1, to.model->nameColumn())).center();
    sendDrag(to.view->viewport(), QEvent::DragEnter, data.get(), rowB);
    sendDrag(to.view->viewport(), QEvent::Drop, data.get(), rowB);
    // The view takes the records and ignores the URLs in the same payload.
    QCOMPARE(records.count(), 1);
    QCOMPARE(files.count(), 0);
    SLoopDrag::discard(token);
    closePane(to);
    closePane(from);
}

#include "tst_loopview.moc"
