#include "app/smainwindow.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "device/svirtualportdiscovery.h"
#include "spedalsimulator.h"
#include "testenv.h"

#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Virtual pedals whose ports the system refuses until the test grants access, as a
// USB serial port owned by a group the user is not in.
class GatedDiscovery : public SVirtualPortDiscovery
{
public:
    GatedDiscovery(const QStringList& ports, std::shared_ptr<std::atomic<bool>> allowed)
        : SVirtualPortDiscovery(ports), m_allowed(std::move(allowed))
    {
    }
    bool mayOpen(const QString&) const override { return m_allowed->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_allowed;
};

void poll()
{
    SEvent event(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &event);
}
} // namespace

// A pedal the user may not open: detection says so once per plugging in, the window
// tells the user what to do, and the pedal is used as soon as access is granted.
class TestPedalAccess : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    std::unique_ptr<SPedalSimulator> m_pedal;
    std::shared_ptr<std::atomic<bool>> m_allowed = std::make_shared<std::atomic<bool>>(false);
    void gate(const QStringList& ports)
    {
        SDeviceHandler::instance()->setPortDiscovery(std::make_unique<GatedDiscovery>(ports, m_allowed));
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void deniedPortIsReportedOncePerPlugging();
    void windowTellsWhatToDoUntilAccessIsGranted();
};

void TestPedalAccess::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    SPedalConfig config;
    config.internalDir = m_root.path() + QStringLiteral("/internal");
    config.externalDir = m_root.path() + QStringLiteral("/external");
    QVERIFY(QDir().mkpath(config.internalDir) && QDir().mkpath(config.externalDir));
    m_pedal = std::make_unique<SPedalSimulator>(config);
    QString error;
    QVERIFY2(m_pedal->open(&error) && m_pedal->start(), qPrintable(error));
}

void TestPedalAccess::cleanup()
{
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
    m_allowed->store(false);
}

void TestPedalAccess::deniedPortIsReportedOncePerPlugging()
{
    const QString port = m_pedal->portPath();
    gate({port});
    SDeviceManagerThread* worker = SDeviceManagerThread::instance();
    QSignalSpy denied(worker, &SDeviceManagerThread::deviceAccessDenied);
    QSignalSpy detected(worker, &SDeviceManagerThread::deviceDetected);

    for (int i = 0; i < 3; ++i)
        poll();
    QCOMPARE(denied.count(), 1);
    QCOMPARE(denied.at(0).at(0).toString(), port);
    QCOMPARE(detected.count(), 0);
    QVERIFY(!SDeviceHandler::instance()->port()); // never opened

    // Unplugged and plugged in again: said again.
    gate({});
    poll();
    gate({port});
    poll();
    poll();
    QCOMPARE(denied.count(), 2);

    // Access granted (the udev rule, or the group): the pedal is used, nothing more is said.
    m_allowed->store(true);
    poll();
    QCOMPARE(detected.count(), 1);
    delete detected.at(0).at(0).value<const stDeviceData*>();
    QVERIFY(SDeviceHandler::instance()->port());
    QVERIFY(SDeviceHandler::instance()->deniedPort().isEmpty());
    poll();
    QCOMPARE(denied.count(), 2);
}

void TestPedalAccess::windowTellsWhatToDoUntilAccessIsGranted()
{
    const QString port = m_pedal->portPath();
    gate({port});
    auto window = std::make_unique<SMainWindow>();
    window->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);

    // The worker's own polls find the pedal and the window says what to do.
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = window->findChild<QMessageBox*>(QStringLiteral("SMainWindowMessageBoxAccess"))) &&
                                 box->isVisible(),
                             30000);
    QVERIFY2(box->text().contains(port), qPrintable(box->text()));
    QVERIFY(box->informativeText().contains(QStringLiteral("plug it in again")));
    QVERIFY(box->informativeText().contains(QStringLiteral("sudo usermod -aG dialout")));
    QVERIFY(!box->isModal() || box->windowModality() != Qt::ApplicationModal);

    // Once access is granted the pedal is detected and the stale advice goes.
    QSignalSpy detected(window.get(), &SMainWindow::deviceDetected);
    m_allowed->store(true);
    QTRY_VERIFY_WITH_TIMEOUT(detected.count() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QMessageBox*>(QStringLiteral("SMainWindowMessageBoxAccess")), 30000);
    QCOMPARE(window->findChildren<QMessageBox*>().size(), 0);
    QVERIFY(window->close());
}

QTEST_MAIN(TestPedalAccess)
#include "tst_pedalaccess.moc"
