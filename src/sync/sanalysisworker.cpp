/*
 * Runs the analysis on the worker's own thread: start() and analyse() leave their request under
 * the mutex and wake the thread, pause() and resume() flip a flag checked between loops, and the
 * destructor sets the stop flag, wakes the thread and joins it. run() opens a SQLite connection
 * named after the worker, turns the requests into a queue of loops from
 * SLibraryAnalysis::pending(), and for each loop either stores the result itself or hands it back
 * through heard(). The done and total counts grow while the queue is refilled and start over at 0
 * once it empties, which is also when idle() is emitted.
 */
#include "sync/sanalysisworker.h"

#include "core/slog.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "sync/slibraryanalysis.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

SAnalysisWorker::SAnalysisWorker(const QString& databasePath, QObject* parent)
    : QObject(parent), m_databasePath(databasePath)
{
    m_thread.setObjectName(QStringLiteral("LoopAnalysis"));
    // Direct, because started is emitted on the new thread while m_thread itself belongs to the
    // creating thread, so any other connection type would run the whole analysis on the creating
    // thread.
    QObject::connect(&m_thread, &QThread::started, &m_thread, [this] { run(); }, Qt::DirectConnection);
}

SAnalysisWorker::~SAnalysisWorker()
{
    // Set before the wake so that run() and the listen or analyse step in progress (each given
    // &m_stop) give up.
    m_stop = true;
    {
        // Waking under the mutex cannot be lost: the waiting loop tests its condition under the
        // same mutex, so it either sees m_stop or is already waiting.
        QMutexLocker lock(&m_mutex);
        m_wake.wakeAll();
    }
    // quit() ends the thread's event loop once run() has returned, and wait() joins the thread so
    // nothing touches members after destruction.
    m_thread.quit();
    m_thread.wait();
}

QString SAnalysisWorker::connectionName(const void* worker)
{
    // The address in hex keeps live workers apart, e.g. a worker at 0x7f3a0 gets
    // "SpoolboxAnalysis-7f3a0".
    return QStringLiteral("SpoolboxAnalysis-%1").arg(quintptr(worker), 0, 16);
}

void SAnalysisWorker::start()
{
    {
        QMutexLocker lock(&m_mutex);
        // A full look for pending loops; a second call while running only wakes the thread.
        m_lookAgain = true;
        m_wake.wakeAll();
    }
    if (!m_thread.isRunning())
        m_thread.start(QThread::LowPriority);
}

void SAnalysisWorker::analyse(const QList<int>& loopIds)
{
    {
        QMutexLocker lock(&m_mutex);
        // Ids already queued are filtered out in run(), so asking twice is harmless.
        m_requested += loopIds;
        m_wake.wakeAll();
    }
    if (!m_thread.isRunning())
        m_thread.start(QThread::LowPriority);
}

void SAnalysisWorker::pause()
{
    // Not locked: pausing only makes the loop wait, so no wake is needed, and the loop being
    // analysed still finishes.
    m_paused = true;
}

void SAnalysisWorker::resume()
{
    // Locked, unlike pause(), so the wake cannot slip in between the loop's check of m_paused and
    // its wait.
    QMutexLocker lock(&m_mutex);
    m_paused = false;
    m_wake.wakeAll();
}

void SAnalysisWorker::run()
{
    // Listening is background work: the window, and whatever else the musician
    // runs beside it, come first when the processors are busy. Linux ignores
    // the thread priority QThread asks for under its normal policy, so the
    // thread's nice value is raised instead (never refused: it only lowers it).
    if (setpriority(PRIO_PROCESS, id_t(gettid()), 10) != 0)
        SLOG_DEBUG("The analysis keeps its priority: %s", strerror(errno));
    const QString name = connectionName(this);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_databasePath);
        // Five times SDatabaseManager::busyTimeoutMs, so this connection waits longer on the
        // window's locks before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SDatabaseManager::busyTimeoutMs * 5));
        // On failure the run ends without analysing anything.
        if (!db.open() || !SAnalysisRepository::ensureTable(db)) {
            SLOG_WARN("The analysis cannot open the library: %s", qUtf8Printable(db.lastError().text()));
        } else {
            SAnalysisRepository::removeOrphans(db);
            QList<SAnalysisRepository::stLoop> queue;
            // Handed back this run and perhaps not kept yet: not queued again.
            QSet<int> handedBack;
            int done = 0, total = 0;
            while (!m_stop) {
                {
                    // Requests are copied and cleared under the lock, and the lock is released
                    // before the database query so analyse() callers never wait on it.
                    QMutexLocker lock(&m_mutex);
                    const bool look = m_lookAgain;
                    const QList<int> requested = m_requested;
                    m_lookAgain = false;
                    m_requested.clear();
                    lock.unlock();
                    if (look || !requested.isEmpty()) {
                        QList<int> queued;
                        for (const SAnalysisRepository::stLoop& loop : std::as_const(queue))
                            queued << loop.id;
                        // A loop handed back may still look pending until the receiver keeps it;
                        // e.g. loop 7 heard but not yet kept is skipped when an import triggers a
                        // new look.
                        queued += QList<int>(handedBack.begin(), handedBack.end());
                        for (const SAnalysisRepository::stLoop& loop :
                             SLibraryAnalysis::pending(db, look ? QList<int>() : requested)) {
                            if (!queued.contains(loop.id)) {
                                queue.append(loop);
                                ++total;
                            }
                        }
                        // Sent after every refill, so total grows mid-run: 3 of 10 becomes 3 of 15
                        // when five more loops arrive.
                        Q_EMIT progress(done, total);
                    }
                }
                // Paused with loops left, the counts and handedBack are kept and idle() is not
                // sent.
                if (queue.isEmpty() || m_paused) {
                    if (queue.isEmpty()) {
                        done = total = 0;
                        // The receiver keeps every result handed back before it hears idle.
                        handedBack.clear();
                        Q_EMIT idle();
                    }
                    QMutexLocker lock(&m_mutex);
                    // Looping guards against spurious wakeups: only stop, a request, or a resume
                    // with loops queued ends the wait.
                    while (!m_stop && !m_lookAgain && m_requested.isEmpty() && (queue.isEmpty() || m_paused))
                        m_wake.wait(&m_mutex);
                    continue;
                }
                // A tempo typed since the loop was queued is safe: the row is
                // written only while it still holds the default.
                const SAnalysisRepository::stLoop loop = queue.takeFirst();
                if (m_handBack) {
                    const SLibraryAnalysis::stOutcome outcome = SLibraryAnalysis::listen(loop, &m_stop);
                    // Cancelling leaves this loop unrecorded, so the next start finds it pending
                    // again.
                    if (outcome.cancelled)
                        break;
                    ++done;
                    handedBack.insert(loop.id);
                    Q_EMIT heard(loop, outcome);
                    Q_EMIT progress(done, total);
                    continue;
                }
                // The result is written on this thread's connection; only a written tempo is
                // reported, otherwise tempoTo is 0.
                const SLibraryAnalysis::stOutcome outcome = SLibraryAnalysis::analyse(loop, db, true, &m_stop);
                if (outcome.cancelled)
                    break;
                ++done;
                Q_EMIT loopAnalysed(loop.id, outcome.tempoWrittenFrom,
                                    outcome.tempoWrittenFrom > 0 ? outcome.row.tempoWritten : 0);
                Q_EMIT progress(done, total);
            }
        }
        // The QSqlDatabase handle goes out of scope before removeDatabase(), which Qt requires for
        // a connection no longer in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
