// The library's analysis: the background worker keeps what it has done loop
// by loop and goes on after a restart with the loops still missing; a changed
// file is analysed again; the detected tempo goes only into rows still at the
// import's default, never over a typed one.

#include "drumloops.h"
#include "library/sanalysisrepository.h"
#include "sync/sanalysisworker.h"
#include "sync/slibraryanalysis.h"
#include "syncfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

class TstLibraryAnalysis : public QObject
{
    Q_OBJECT

private:
    SDatabaseManager m_manager;
    QTemporaryDir m_dir;

    // A library row for a drum loop at bpm, with the row's tempo.
    int addLoop(const QString& name, double bpm, qint64 rowTempo)
    {
        DrumLoops::Spec spec;
        spec.bpm = bpm;
        const QString path = m_dir.filePath(name + QStringLiteral(".wav"));
        if (!DrumLoops::writeWav(path, DrumLoops::render(spec), spec.rate))
            return -1;
        QSqlQuery query(SDatabaseManager::database());
        query.prepare(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, bpMinute, filepath) "
                                     "VALUES ('true', 'true', ?, ?, ?)"));
        query.addBindValue(name);
        query.addBindValue(rowTempo);
        query.addBindValue(path);
        if (!query.exec())
            return -1;
        return query.lastInsertId().toInt();
    }

    // The row's tempo as the program reads it.
    double rowTempo(int id)
    {
        const QList<QSqlRecord> rows = SyncFixture::rows(QStringLiteral("SELECT bpMinute FROM loops WHERE id = %1").arg(id));
        return rows.isEmpty() ? -1.0 : SDatabaseManager::tempoFromBpMinute(rows.first().value(0).toLongLong());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(SyncFixture::openLibrary(m_manager));
    }

    void init()
    {
        SyncFixture::emptyLibrary();
        SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis"));
    }

    // Paused after the first loop and closed (the program quit half-way), a
    // new worker analyses exactly the loops still missing.
    void resumesAfterRestart()
    {
        QList<int> ids;
        for (int i = 0; i < 4; ++i)
            ids << addLoop(QStringLiteral("groove %1").arg(i), 90.0 + 10 * i, SLibraryAnalysis::kDefaultBpm);
        QVERIFY(!ids.contains(-1));

        QList<int> first;
        {
            SAnalysisWorker worker(SDatabaseManager::databasePath());
            // Direct: the pause takes effect before the worker looks for the next loop.
            connect(&worker, &SAnalysisWorker::loopAnalysed, &worker,
                    [&](int id) {
                        first << id;
                        worker.pause();
                    },
                    Qt::DirectConnection);
            QSignalSpy progress(&worker, &SAnalysisWorker::progress);
            worker.start();
            QTRY_COMPARE_WITH_TIMEOUT(first.size(), 1, 60000);
            QVERIFY(worker.isPaused());
            QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toInt() == 1, 60000);
            QCOMPARE(progress.last().at(1).toInt(), 4);
        }
        QCOMPARE(first, QList<int>{ids.first()});

        QList<int> second;
        SAnalysisWorker worker(SDatabaseManager::databasePath());
        connect(&worker, &SAnalysisWorker::loopAnalysed, this, [&](int id) { second << id; });
        QSignalSpy idle(&worker, &SAnalysisWorker::idle);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), 3, 120000);
        QCOMPARE(second, ids.mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isEmpty(), 60000);
        QCOMPARE(SAnalysisRepository::all(SDatabaseManager::database()).size(), 4);
        QVERIFY(SLibraryAnalysis::pending(SDatabaseManager::database()).isEmpty());
        // Every row got its detected tempo.
        QCOMPARE(rowTempo(ids.at(0)), 90.0);
        QCOMPARE(rowTempo(ids.at(3)), 120.0);

        // A file changed since is analysed again; the others are not.
        DrumLoops::Spec spec;
        spec.bpm = 101.0;
        const QString path = m_dir.filePath(QStringLiteral("groove 2.wav"));
        QVERIFY(DrumLoops::writeWav(path, DrumLoops::render(spec), spec.rate));
        const QList<SAnalysisRepository::stLoop> again = SLibraryAnalysis::pending(SDatabaseManager::database());
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().id, ids.at(2));
    }

    // The detected tempo goes into a row at the default, and stays out of a
    // row whose tempo was typed, also when it was typed after the loop was
    // queued.
    void typedTempoNeverOverwritten()
    {
        const int fresh = addLoop(QStringLiteral("fresh"), 93.0, SLibraryAnalysis::kDefaultBpm);
        const int typed = addLoop(QStringLiteral("typed"), 93.0, 95);
        const int typedMeanwhile = addLoop(QStringLiteral("meanwhile"), 93.0, SLibraryAnalysis::kDefaultBpm);
        QSqlDatabase db = SDatabaseManager::database();
        const QList<SAnalysisRepository::stLoop> queue = SLibraryAnalysis::pending(db);
        QCOMPARE(queue.size(), 3);
        QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET bpMinute = 88 WHERE id = %1").arg(typedMeanwhile)));

        for (const SAnalysisRepository::stLoop& loop : queue) {
            const SLibraryAnalysis::stOutcome outcome = SLibraryAnalysis::analyse(loop, db);
            QVERIFY(outcome.stored);
            QVERIFY2(std::abs(outcome.row.tempo - 93.0) < 0.05, qPrintable(QString::number(outcome.row.tempo)));
            QCOMPARE(outcome.tempoWrittenFrom, loop.id == fresh ? SLibraryAnalysis::kDefaultBpm : 0);
        }
        QCOMPARE(rowTempo(fresh), 93.0);
        QCOMPARE(rowTempo(typed), 95.0);
        QCOMPARE(rowTempo(typedMeanwhile), 88.0);
        SAnalysisRow row;
        QVERIFY(SAnalysisRepository::find(fresh, row, db));
        QCOMPARE(row.tempoWritten, SLibraryAnalysis::storedTempo(93.0));
        QVERIFY(SAnalysisRepository::find(typed, row, db));
        QCOMPARE(row.tempoWritten, 0);

        // Taken back (undo), and not over a tempo typed after it.
        QVERIFY(SAnalysisRepository::restoreTempo(fresh, SLibraryAnalysis::storedTempo(93.0), SLibraryAnalysis::kDefaultBpm, db));
        QCOMPARE(rowTempo(fresh), 120.0);
        QVERIFY(!SAnalysisRepository::restoreTempo(typed, SLibraryAnalysis::storedTempo(93.0), SLibraryAnalysis::kDefaultBpm, db));
        QCOMPARE(rowTempo(typed), 95.0);
    }

    // An unreadable file is recorded as such and not tried again until it changes.
    void unreadableFileRecorded()
    {
        const QString path = m_dir.filePath(QStringLiteral("broken.wav"));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("RIFF nothing here") > 0);
        broken.close();
        QVERIFY(SDatabaseManager::execute(
            QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, bpMinute, filepath) VALUES ('true', 'true', "
                           "'broken', 120, %1)").arg(SDatabaseManager::quote(path))));
        QSqlDatabase db = SDatabaseManager::database();
        const QList<SAnalysisRepository::stLoop> queue = SLibraryAnalysis::pending(db);
        QCOMPARE(queue.size(), 1);
        const SLibraryAnalysis::stOutcome outcome = SLibraryAnalysis::analyse(queue.first(), db);
        QVERIFY(outcome.stored);
        QCOMPARE(outcome.row.status, int(SAnalysisRow::E_UNREADABLE));
        QVERIFY(SLibraryAnalysis::pending(db).isEmpty());
        QCOMPARE(rowTempo(queue.first().id), 120.0);
    }
};

QTEST_GUILESS_MAIN(TstLibraryAnalysis)
#include "tst_libraryanalysis.moc"
