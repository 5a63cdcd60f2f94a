// The background analysis as the window shows it: the status bar's progress
// with its pause button, and the detected tempos of a run as one undo step
// that never runs over a tempo typed since.

#include "dialogscript.h"
#include "modalwatch.h"
#include "testenv.h"

#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "views/sanalysisstatus.h"
#include "views/sdetectedtempostep.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

class TestAnalysisStatus : public QObject
{
    Q_OBJECT

private:
    SDatabaseManager m_db;

    // Returns the new row's id, or -1 if the insert fails.
    int addRow(qint64 bpMinute)
    {
        QSqlQuery query(SDatabaseManager::database());
        query.prepare(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, bpMinute) VALUES ('true', 'true', 'x', ?)"));
        query.addBindValue(bpMinute);
        return query.exec() ? query.lastInsertId().toInt() : -1;
    }
    // Returns -1 when the query fails or no row has that id.
    qint64 tempoOf(int id)
    {
        QSqlQuery query(SDatabaseManager::database());
        return query.exec(QStringLiteral("SELECT bpMinute FROM loops WHERE id = %1").arg(id)) && query.next()
                   ? query.value(0).toLongLong()
                   : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        new ModalWatch(this);
        TESTENV_REQUIRE_ISOLATION();
        // The opened database is registered as the shared instance before the table is made, and
        // addRow and tempoOf go through SDatabaseManager::database().
        QVERIFY(m_db.openDatabase());
        SDatabaseManager::setInstance(&m_db);
        QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    }
    // Unregisters m_db before the test object, and with it m_db, is destroyed.
    void cleanupTestCase() { SDatabaseManager::setInstance(nullptr); }

    // The status is hidden with no progress and hides again when done reaches total (120 of 120);
    // the button flips between Pause and Resume, emitting true then false.
    void progressAndPause()
    {
        QWidget window;
        auto* status = new SAnalysisStatus(&window);
        window.show();
        QVERIFY(!status->isVisible()); // nothing to analyse
        status->setProgress(3, 120);
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("Analysing loops: 3 of 120"));
        QSignalSpy pause(status, &SAnalysisStatus::pauseRequested);
        auto* button = status->findChild<QToolButton*>(QStringLiteral("SAnalysisStatusPause"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Pause"));
        button->click();
        QCOMPARE(pause.size(), 1);
        QCOMPARE(pause.last().at(0).toBool(), true);
        QCOMPARE(status->text(), QStringLiteral("Analysis paused: 3 of 120 loops"));
        QCOMPARE(button->text(), QStringLiteral("Resume"));
        button->click();
        QCOMPARE(pause.last().at(0).toBool(), false);
        status->setProgress(120, 120);
        QVERIFY(!status->isVisible());
    }

    void detectedTemposAreOneStep()
    {
        QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
        // Tempos are stored in the integer form bpMinuteFromTempo returns; the step records 120 as
        // each row's earlier value.
        const qint64 detectedA = SDatabaseManager::bpMinuteFromTempo(93.0f);
        const qint64 detectedB = SDatabaseManager::bpMinuteFromTempo(131.5f);
        // As the analysis leaves them: already written.
        const int a = addRow(detectedA);
        const int b = addRow(detectedB);
        QUndoStack stack;
        // Pushing runs the step once, which writes values already stored, so nothing moves.
        QVERIFY(SUndoStep::push(&stack, new SDetectedTempoStep({{a, 120, detectedA}, {b, 120, detectedB}})));
        QCOMPARE(tempoOf(a), detectedA); // the first run changes nothing
        stack.undo();
        QCOMPARE(tempoOf(a), qint64(120));
        QCOMPARE(tempoOf(b), qint64(120));
        stack.redo();
        QCOMPARE(tempoOf(a), detectedA);
        QCOMPARE(tempoOf(b), detectedB);

        // A tempo typed since: undo changes nothing at all, and says so.
        QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET bpMinute = 97 WHERE id = %1").arg(b)));
        {
            // The message is answered with Ok and must mention the change. Afterwards neither row
            // is reverted, not even a, which nobody touched.
            DialogScript script({DialogScript::answer(QMessageBox::Ok)});
            stack.undo();
            QVERIFY(script.done());
            QVERIFY2(script.seen.join(QLatin1Char('\n')).contains(QStringLiteral("changed since")),
                     qPrintable(script.seen.join(QLatin1Char('\n'))));
        }
        // All or nothing: one changed row keeps the whole step from undoing.
        QCOMPARE(tempoOf(a), detectedA);
        QCOMPARE(tempoOf(b), qint64(97));
    }
};

QTEST_MAIN(TestAnalysisStatus)
#include "tst_analysisstatus.moc"
