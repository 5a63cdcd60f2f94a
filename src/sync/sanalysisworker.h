#pragma once

#include "sync/slibraryanalysis.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Analyses the library's loops in the background, one after the other, on a
// thread of its own with a database connection of its own: decoding and
// analysing take a long time per file, and the writes of its results never
// wait on (or make wait) the window's connection beyond SQLite's own locking.
// What is done is kept loop by loop, so a run stopped half-way (paused, the
// program closed) goes on with the loops still missing when started again.
//
// The detected tempo goes into rows still at the import's default tempo;
// loopAnalysed says so, for the window to refresh the row and offer the
// batch as one undo step.
class SAnalysisWorker : public QObject
{
    Q_OBJECT
public:
    explicit SAnalysisWorker(const QString& databasePath, QObject* parent = nullptr);
    // Stops the run (the loop being analysed is given up) and waits for the thread.
    ~SAnalysisWorker() override;

    // Looks for loops to analyse and analyses them; more loops (an import) can
    // be asked for with analyse() while it runs.
    void start();
    void analyse(const QList<int>& loopIds);
    void pause();
    void resume();
    // Hands each result back through heard() instead of storing it: for the
    // window, whose table views keep a read open on the library while they
    // fetch rows a screen at a time, which would keep this thread's writes
    // from committing and the window's next reads waiting behind them. Set
    // before start().
    void handResultsBack(bool back) { m_handBack = back; }
    bool isPaused() const { return m_paused.load(); }
    bool isRunning() const { return m_thread.isRunning(); }

    // Connection name of the worker's own database connection.
    static QString connectionName(const void* worker);

Q_SIGNALS:
    // Emitted from the worker's thread; connect queued (the default across threads).
    void progress(int done, int total);
    // tempoFrom > 0: the row's bpMinute went from tempoFrom to tempoTo.
    void loopAnalysed(int loopId, qint64 tempoFrom, qint64 tempoTo);
    void idle();
    // Handing back: what listening found for loop, to keep with
    // SLibraryAnalysis::keep() on the receiver's connection.
    void heard(const SAnalysisRepository::stLoop& loop, const SLibraryAnalysis::stOutcome& outcome);

private:
    void run();

    QString m_databasePath;
    QThread m_thread;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QList<int> m_requested; // loops asked for while running
    bool m_lookAgain = true;
    std::atomic<bool> m_paused{false};
    bool m_handBack = false;
    std::atomic<bool> m_stop{false};
};
