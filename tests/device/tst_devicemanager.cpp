/*
 * Checks how the device manager worker detects, drops and re-detects a simulated pedal on a
 * pseudo-terminal, and how it reports memory figures, the monthly firmware reminder and polls made
 * during operations. Each test builds a pedal in a temporary directory with startPedal and points
 * port discovery at its port path with pointAt. It then drives the worker by sending poll events
 * synchronously and counts the signals caught by QSignalSpy. init fetches the singleton worker and
 * sets the pedal timeout. cleanup destroys the worker and handler singletons after every test, so
 * the next init obtains fresh instances.
 */
#include "core/stsettings.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sdeviceoperations.h"
#include "device/sevent.h"
#include "device/svirtualportdiscovery.h"
#include "spedalsimulator.h"
#include "testenv.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QSettings>
#include <QtTest>

// Detection, polling and memory figures against the virtual pedal over a real pty.
class TestDeviceManager : public QObject
{
    Q_OBJECT
private:
    // root is declared before sim, so members are destroyed in reverse order: the simulator and
    // its pty go away before the temporary directory it reads from is deleted.
    struct Pedal
    {
        QTemporaryDir root;
        std::unique_ptr<SPedalSimulator> sim;
    };
    // Returns null when the simulator cannot open or start; every caller checks this with QVERIFY
    // before touching sim.
    std::unique_ptr<Pedal> startPedal(bool external = true, quint32 usedKiB = 0);
    void pointAt(const QStringList& ports);
    // Static because it always targets the current worker singleton, so PollingOperations-style
    // code outside the class can do the same.
    static void poll();
    // Assigned in init and left dangling after cleanup destroys the singleton; it is only valid
    // inside a test function.
    SDeviceManagerThread* m_worker = nullptr;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void detectionRemovalAndRedetection();
    void externalMemoryFlipReconnects();
    void pedalThatStopsAnswering();
    void memoryStatusRules();
    void monthlyReminder_data();
    void monthlyReminder();
    void pollWaitsForRunningOperation();
    void heldPollsRunAtRelease();
};

void TestDeviceManager::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestDeviceManager::init()
{
    m_worker = SDeviceManagerThread::instance();
    // A finite timeout from TestEnv lets a silent pedal, as in pedalThatStopsAnswering, end in a
    // removal within bounded time instead of blocking the test.
    SDeviceHandler::instance()->client().setTimeout(TestEnv::pedalTimeoutMs);
}

void TestDeviceManager::cleanup()
{
    // The worker is destroyed before the handler it polls through.
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
}

std::unique_ptr<TestDeviceManager::Pedal> TestDeviceManager::startPedal(bool external, quint32 usedKiB)
{
    auto pedal = std::make_unique<Pedal>();
    SPedalConfig config;
    config.internalDir = pedal->root.path() + QStringLiteral("/internal");
    // The simulator is given existing directories; external memory exists only when its directory
    // exists, which is how startPedal(false) yields hasExternalMemory false.
    QDir().mkpath(config.internalDir);
    if (external) {
        config.externalDir = pedal->root.path() + QStringLiteral("/external");
        QDir().mkpath(config.externalDir);
    }
    config.systemDir = pedal->root.path() + QStringLiteral("/system");
    // Capacities in KiB: 8 * 1024 KiB is 8 MiB internal and 16 MiB external, the figures the
    // memory checks compare against.
    config.internalCapacityKiB = 8 * 1024;
    config.externalCapacityKiB = 16 * 1024;
    if (usedKiB > 0) {
        // A ballast file of usedKiB KiB fills internal memory; with 3 * 1024 the pedal reports 3
        // MiB used and 8 - 3 = 5 MiB free.
        QFile file(config.internalDir + QStringLiteral("/ballast.bin"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(qsizetype(usedKiB) * 1024, 'x'));
    }
    pedal->sim = std::make_unique<SPedalSimulator>(config);
    QString error;
    // error is filled only by open, so a failure in start alone logs an empty reason.
    if (!pedal->sim->open(&error) || !pedal->sim->start()) {
        qWarning("cannot start the virtual pedal: %s", qPrintable(error));
        return nullptr;
    }
    return pedal;
}

void TestDeviceManager::pointAt(const QStringList& ports)
{
    // Replaces discovery with a fixed list; an empty list means no port is found at all.
    SDeviceHandler::instance()->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(ports));
}

void TestDeviceManager::poll()
{
    // sendEvent delivers synchronously, so every signal the poll causes has been emitted by the
    // time poll returns and counts can be compared at once.
    SEvent event(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &event);
}

void TestDeviceManager::detectionRemovalAndRedetection()
{
    // Spies are attached before the first poll so no emission is missed.
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    QSignalSpy removed(m_worker, &SDeviceManagerThread::deviceRemoved);
    QSignalSpy memory(m_worker, &SDeviceManagerThread::memoryStatus);

    // No pedal: nothing is reported, not even a removal.
    pointAt({});
    poll();
    QCOMPARE(detected.count(), 0);
    QCOMPARE(removed.count(), 0);

    auto pedal = startPedal();
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    poll();
    QCOMPARE(detected.count(), 1);
    // First argument of the first deviceDetected emission, carried as a QVariant holding
    // stDeviceData.
    const stDeviceData record = detected.at(0).at(0).value<stDeviceData>();
    QCOMPARE(record.name, QStringLiteral("Ostino Alto HD"));
    QCOMPARE(record.portName, pedal->sim->portPath());
    QVERIFY(record.hasExternalMemory);
    QCOMPARE(memory.count(), 1);
    // Argument 0 is free internal MiB: nothing stored in 8 MiB gives 8.
    QCOMPARE(memory.at(0).at(0).toInt(), 8); // free internal MiB of an empty 8 MiB memory
    // Argument 2 is 16, the whole external capacity with nothing stored on it.
    QCOMPARE(memory.at(0).at(2).toInt(), 16);

    // Still there: not reported again.
    poll();
    QCOMPARE(detected.count(), 1);
    QCOMPARE(removed.count(), 0);

    // The pedal goes away.
    pedal.reset();
    poll();
    QCOMPARE(removed.count(), 1);
    // After removal the handler holds no port.
    QVERIFY(!SDeviceHandler::instance()->port());

    // It comes back (a new pty): detected afresh.
    auto again = startPedal();
    QVERIFY(again);
    pointAt({again->sim->portPath()});
    poll();
    QCOMPARE(detected.count(), 2);
}

void TestDeviceManager::externalMemoryFlipReconnects()
{
    // Started without external memory so the later filter can make a card appear.
    auto pedal = startPedal(false);
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    QSignalSpy removed(m_worker, &SDeviceManagerThread::deviceRemoved);
    poll();
    QCOMPARE(detected.count(), 1);
    QVERIFY(!detected.at(0).at(0).value<stDeviceData>().hasExternalMemory);

    // A card is put in: property 5 now answers 1.
    pedal->sim->setAnswerFilter([](const QByteArray& request, const QByteArray& answer) -> QList<QByteArray> {
        // Matches only 13-byte requests whose first little-endian 16-bit word is 26 and whose
        // 16-bit word at offset 11 is 5, and only 16-byte answers; all other replies pass through
        // unchanged.
        const bool getProperty5 = request.size() == 13 && qFromLittleEndian<quint16>(request.constData()) == 26 &&
                                  qFromLittleEndian<quint16>(request.constData() + 11) == 5;
        if (!getProperty5 || answer.size() != 16)
            return {answer};
        QByteArray changed = answer;
        // Overwrites the 32-bit little-endian value at offset 12 with 1 in a copy of the answer.
        qToLittleEndian<quint32>(1, changed.data() + 12);
        return {changed};
    });
    // The changed answer is seen as a different device: the first poll removes it and only the
    // second poll detects it again with external memory.
    poll();
    QCOMPARE(removed.count(), 1);
    poll();
    QCOMPARE(detected.count(), 2);
    QVERIFY(detected.at(1).at(0).value<stDeviceData>().hasExternalMemory);
}

void TestDeviceManager::pedalThatStopsAnswering()
{
    auto pedal = startPedal();
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    QSignalSpy removed(m_worker, &SDeviceManagerThread::deviceRemoved);
    poll();
    QCOMPARE(detected.count(), 1);

    SPedalFault silent;
    silent.mode = SPedalFault::E_NO_ANSWER;
    // From now on the simulator answers nothing, so the next poll runs into the client timeout.
    pedal->sim->setFault(silent);
    poll();
    QCOMPARE(removed.count(), 1);
    // Port closed; while it stays silent it is not reported again.
    poll();
    QCOMPARE(detected.count(), 1);
    QCOMPARE(removed.count(), 1);
}

void TestDeviceManager::memoryStatusRules()
{
    QSignalSpy memory(m_worker, &SDeviceManagerThread::memoryStatus);
    // 3 * 1024 KiB of ballast leaves 5 of 8 MiB internal free.
    auto pedal = startPedal(true, 3 * 1024);
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    poll();
    QCOMPARE(memory.count(), 1);
    // 5 free and 3 used of internal memory, then 16 and 0 for the empty external memory.
    QCOMPARE(memory.at(0), (QList<QVariant> {5, 3, 16, 0}));
    poll();
    QCOMPARE(memory.count(), 1); // unchanged figures are not reported again

    // Reconnection with the same figures: still not reported (the last values survive).
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    // One poll with no port removes the device, the next with the port re-detects it.
    pointAt({});
    poll();
    pointAt({pedal->sim->portPath()});
    poll();
    QCOMPARE(detected.count(), 1);
    // The figures match those reported before the removal, so memoryStatus stays at one emission.
    QCOMPARE(memory.count(), 1);

    // Space freed: reported.
    QVERIFY(QFile::remove(pedal->root.path() + QStringLiteral("/internal/ballast.bin")));
    poll();
    QCOMPARE(memory.count(), 2);
    QCOMPARE(memory.at(1).at(0).toInt(), 8);
}

void TestDeviceManager::monthlyReminder_data()
{
    QTest::addColumn<int>("daysAgo");
    // Days before the fixed clock at which an automatic check last failed to connect; written
    // straight into QSettings below.
    QTest::addColumn<int>("attemptDaysAgo"); // an automatic check found no connection; -1: none
    QTest::addColumn<bool>("monthly");
    QTest::addColumn<bool>("reminded");
    // The rows show the rule: remind when the last check is 30 or more days old or never happened,
    // unless monthly checks are off or a failed attempt lies fewer than 30 days back.
    QTest::newRow("29 days") << 29 << -1 << true << false;
    QTest::newRow("30 days") << 30 << -1 << true << true;
    QTest::newRow("never checked") << -1 << -1 << true << true;
    QTest::newRow("monthly off") << 400 << -1 << false << false;
    QTest::newRow("never reached, tried 3 days ago") << -1 << 3 << true << false;
    QTest::newRow("checked long ago, tried 29 days ago") << 90 << 29 << true << false;
    QTest::newRow("tried 30 days ago") << 90 << 30 << true << true;
}

void TestDeviceManager::monthlyReminder()
{
    QFETCH(int, daysAgo);
    QFETCH(int, attemptDaysAgo);
    QFETCH(bool, monthly);
    QFETCH(bool, reminded);
    // A fixed instant, injected through setClock, makes day differences exact regardless of when
    // the test runs.
    const QDateTime now(QDate(2026, 12, 10), QTime(12, 0));
    stSettings settings;
    loadSettings(settings);
    settings.monthlyUpdate = monthly;
    // A negative daysAgo stores a null date, which the worker treats as never checked.
    settings.lastCheckedDate = daysAgo < 0 ? QDateTime() : now.addDays(-daysAgo);
    saveSettings(settings);
    // The attempt date is set by key directly rather than through stSettings; a null QVariant for
    // -1 stands for no attempt.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/LastAttemptDate"),
                  attemptDaysAgo < 0 ? QVariant() : QVariant(now.addDays(-attemptDaysAgo)));
    // The lambda captures now by value, so the worker sees the same instant on every call.
    m_worker->setClock([now] { return now; });

    auto pedal = startPedal();
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    QSignalSpy update(m_worker, &SDeviceManagerThread::updateFirmware);
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    poll();
    QCOMPARE(detected.count(), 1);
    QCOMPARE(update.count(), reminded ? 1 : 0);
    // The reminder stores no date: only a check that reached the server does.
    const QDateTime stored = settings.lastCheckedDate;
    loadSettings(settings);
    QCOMPARE(settings.lastCheckedDate, stored);
    // Once reminded, the next poll does not remind again.
    poll();
    QCOMPARE(update.count(), reminded ? 1 : 0);
}

namespace {
// A view operation that lets a poll in half way, as a view showing progress does.
class PollingOperations : public SDeviceOperations
{
public:
    // Holds the simulator without owning it; the pedal must outlive this object.
    explicit PollingOperations(SPedalSimulator* pedal) : m_pedal(pedal) {}
    // The other operations are empty stubs; only multiply is driven by the test.
    void copyListToDevice(stLoopListCopyRequest&, QString&, QString&) override {}
    bool writeToDevice(stLoopsWriteRequest&, QString&) override { return false; }
    QString writeRequestName(const stLoopsWriteRequest&) override { return QString(); }
    bool createLoopListWithRecords(stLoopListCreateRequest&) override { return false; }
    void updateDBWithDeviceLoops(const stDeviceData&, bool) override {}
    void applySynchronization(stSynchronizationTable&) override {}
    // Sends a poll in the middle of the operation and records how many requests the simulator
    // received meanwhile; 7 is returned so the test can see it in operationFinished.
    int multiply(stMultiplyRequest&) override
    {
        const quint64 before = m_pedal->stats().requests;
        SEvent poll(SEvent::E_POLL_DEVICE);
        QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
        requestsDuringPoll = m_pedal->stats().requests - before;
        return 7;
    }
    // Starts at 99 so a multiply that never runs cannot pass the check for zero.
    quint64 requestsDuringPoll = 99;

private:
    SPedalSimulator* m_pedal;
};
} // namespace

void TestDeviceManager::pollWaitsForRunningOperation()
{
    auto pedal = startPedal();
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    poll();
    QCOMPARE(detected.count(), 1);

    PollingOperations operations(pedal->sim.get());
    // Points the worker at a stack object; it is reset to nullptr before operations goes out of
    // scope.
    m_worker->setOperations(&operations);
    QSignalSpy finished(m_worker, qOverload<int>(&SDeviceManagerThread::operationFinished));
    stMultiplyRequest payload;
    // The event carries a pointer to payload, which must stay alive while sendEvent processes it
    // synchronously.
    SEvent multiply(SEvent::E_MULTIPLY, &payload);
    QCoreApplication::sendEvent(m_worker, &multiply);
    m_worker->setOperations(nullptr);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 7);
    // No request reached the pedal during the nested poll, so the poll did not touch the port
    // while the operation ran.
    QCOMPARE(operations.requestsDuringPoll, quint64(0));
    // The worker is no longer busy once the operation finished.
    QVERIFY(!m_worker->isBusy());
    // Afterwards the poll works again.
    const quint64 before = pedal->sim->stats().requests;
    poll();
    // With no operation running, a poll again sends requests to the pedal.
    QVERIFY(pedal->sim->stats().requests > before);
}

void TestDeviceManager::heldPollsRunAtRelease()
{
    auto pedal = startPedal();
    QVERIFY(pedal);
    pointAt({pedal->sim->portPath()});
    QSignalSpy detected(m_worker, &SDeviceManagerThread::deviceDetected);
    // Held: polls that come touch no port, however many.
    m_worker->holdPolls();
    poll();
    poll();
    QCOMPARE(detected.count(), 0);
    // No request at all reached the simulator, not even one for detection.
    QCOMPARE(pedal->sim->stats().requests, quint64(0));
    // At release the one poll due runs.
    m_worker->releasePolls();
    QVERIFY(!m_worker->pollsHeld());
    // The due poll is awaited with QTRY, so it may run from the event loop rather than inside
    // releasePolls.
    QTRY_COMPARE_WITH_TIMEOUT(detected.count(), 1, TestEnv::settleTimeoutMs);
}

// A QCoreApplication is enough: no test here needs widgets.
QTEST_GUILESS_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
