/*
 * Tests the preferences dialog from end to end: what it shows on a first run and after stored
 * settings, which keys it writes on Ok, how Reset and Cancel interact with the keep-changes
 * question, the firmware and software checks, and whether the stored update mode makes the device
 * worker ask for a firmware update. initTestCase runs once, first: it starts the local update
 * server, shortens the download timeout and finds a port with no listener. Around each test, init
 * empties the stored Settings group and serves an empty targets document, and cleanup destroys the
 * device singletons. Radio buttons are driven with real mouse presses, and message boxes are
 * answered through BoxAnswerer, whose collected texts the tests compare.
 */
#include "app/csettingsdlg.h"
#include "app/smainwindow.h"
#include "app/stoolbar.h"
#include "core/stsettings.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "device/svirtualportdiscovery.h"
#include "update/filedownloader.h"
#include "update/supdatesettings.h"
#include "updatefixture.h"
#include "dialogscript.h"
#include "testenv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace {
// The settings scope the tests read and write directly. init clears it, and storedSettings reads
// it back.
QSettings store()
{
    return QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
}

// Reads every key under the Settings group into one map, so a test can compare the whole stored
// set at once, for example before and after a cancelled dialog. An empty map means nothing was
// stored.
QVariantMap storedSettings()
{
    QSettings settings = store();
    settings.beginGroup(QStringLiteral("Settings"));
    QVariantMap values;
    for (const QString& key : settings.childKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Press and release are sent as separate mouse events rather than calling click(), so the radio
// button goes through the real mouse path; QAbstractButton toggles on a release inside itself.
void press(QAbstractButton* button)
{
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}
} // namespace

// The preferences dialog: what it shows, stores and resets, its questions, its
// two checks, and the monthly firmware reminder it drives.
class TestSettingsDlg : public QObject
{
    Q_OBJECT
private:
    // Local HTTP server for /targets.xml. It is started once in initTestCase, and init resets what
    // it serves before each test.
    UpdateServer m_server;
    // URL on a port that was free when probed and closed straight after, so a request to it is
    // expected to fail to connect.
    QString m_deadAddress;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstRun();
    void bothModesStoredShowsMonthly();
    void okWithoutChangeWritesAllKeys();
    void editsStoredOnOk_data();
    void editsStoredOnOk();
    void resetThenCancel_data();
    void resetThenCancel();
    void cancelAsksOnlyWhenModified();
    void firmwareCheckNowStoresDateWhenServerReached_data();
    void firmwareCheckNowStoresDateWhenServerReached();
    void softwareCheckNow();
    void monthlyReminderFollowsDialog_data();
    void monthlyReminderFollowsDialog();
    void windowOpensPreferencesAndChecksFirmware();
};

void TestSettingsDlg::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    // Screenshots (SPOOLBOX_SHOT_DIR) wear the program's own style sheet.
    if (!qEnvironmentVariableIsEmpty("SPOOLBOX_SHOT_DIR")) {
        QFile style(QStringLiteral(":/skin/SpoolboxApp.qss"));
        if (style.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    QVERIFY(m_server.start());
    // Bounds how long the unreachable-server row waits before the check gives up.
    FileDownloader::setTimeoutMs(5000);
    // Port 0 lets the system choose a free port. Closing the probe at once leaves that port with
    // no listener for m_deadAddress.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_deadAddress = QStringLiteral("http://127.0.0.1:%1/targets.xml").arg(probe.serverPort());
    probe.close();
}

void TestSettingsDlg::init()
{
    // A first run: nothing stored.
    QSettings settings = store();
    // Removing the whole group and syncing before any dialog is built makes every test start as a
    // first run.
    settings.remove(QStringLiteral("Settings"));
    settings.sync();
    SUpdateSettings::setTargetsAddress(m_server.url(QStringLiteral("/targets.xml")));
    // An empty targets document offers no updates, so the checks find nothing new unless a test
    // serves something else.
    m_server.serve(QStringLiteral("/targets.xml"), UpdateFixture::document({}));
}

void TestSettingsDlg::cleanup()
{
    // Both singletons are dropped after every test, so a later test gets new ones rather than ones
    // holding a virtual port discovery set earlier.
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
}

void TestSettingsDlg::firstRun()
{
    CSettingsDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("settingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), QSize(450, 370));
    QCOMPARE(dialog.maximumSize(), QSize(450, 370));
    // With nothing stored, "on startup" is the selected mode and neither of the other two radio
    // buttons is checked.
    QVERIFY(dialog.startupRadioButton()->isChecked());
    QVERIFY(!dialog.neverRadioButton()->isChecked() && !dialog.monthlyRadioButton()->isChecked());
    QCOMPARE(dialog.autoSyncButton()->text(), QStringLiteral("Off"));
    QCOMPARE(dialog.languageComboBox()->count(), 1);
    QCOMPARE(dialog.languageComboBox()->currentText(), QStringLiteral("English"));
    QVERIFY(!dialog.isModified());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString shots = qEnvironmentVariable("SPOOLBOX_SHOT_DIR");
    if (!shots.isEmpty())
        dialog.grab().save(shots + QStringLiteral("/preferences.png"));
}

void TestSettingsDlg::bothModesStoredShowsMonthly()
{
    // Stored defaults are loaded and then both manual and monthly are set. The dialog shows
    // monthly, so monthly wins when both flags are stored.
    stSettings record;
    loadSettings(record);
    record.manualUpdate = true;
    record.monthlyUpdate = true;
    record.autoSync = true;
    saveSettings(record);
    CSettingsDlg dialog;
    QVERIFY(dialog.monthlyRadioButton()->isChecked());
    QCOMPARE(dialog.autoSyncButton()->text(), QStringLiteral("On"));
}

void TestSettingsDlg::okWithoutChangeWritesAllKeys()
{
    // Only LastCheckedDate exists beforehand. Ok with no edits must write all six keys and leave
    // that date as it was.
    const QDateTime checked(QDate(2026, 11, 2), QTime(9, 30));
    store().setValue(QStringLiteral("Settings/LastCheckedDate"), checked);
    CSettingsDlg dialog;
    dialog.show();
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QVariantMap stored = storedSettings();
    // QVariantMap keeps its keys sorted, so this list is in alphabetical order whatever order the
    // dialog writes them in.
    QCOMPARE(QStringList(stored.keys()),
             (QStringList {"AutoSync", "Language", "LastCheckedDate", "ManualUpdate", "MonthlyUpdate",
                           "PreserveLoop"}));
    QCOMPARE(stored.value("LastCheckedDate").toDateTime(), checked);
    QCOMPARE(stored.value("ManualUpdate").toBool(), false);
    QCOMPARE(stored.value("PreserveLoop").toBool(), false);
}

void TestSettingsDlg::editsStoredOnOk_data()
{
    // Steps are separated by commas. "never" gives manual=true. "monthly" gives monthly=true.
    // "never,startup" ends with both false, because startup sets neither flag. "sync,sync" toggles
    // back to Off.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("monthly");
    QTest::addColumn<bool>("autoSync");
    QTest::newRow("never") << "never" << true << false << false;
    QTest::newRow("once a month") << "monthly" << false << true << false;
    QTest::newRow("on startup after never") << "never,startup" << false << false << false;
    QTest::newRow("auto sync") << "sync" << false << false << true;
    QTest::newRow("auto sync twice") << "sync,sync" << false << false << false;
}

void TestSettingsDlg::editsStoredOnOk()
{
    QFETCH(QString, edit);
    QFETCH(bool, manual);
    QFETCH(bool, monthly);
    QFETCH(bool, autoSync);
    CSettingsDlg dialog;
    dialog.show();
    for (const QString& step : edit.split(QLatin1Char(','))) {
        // Any step other than the three mode names clicks the auto-sync button.
        if (step == QLatin1String("never"))
            press(dialog.neverRadioButton());
        else if (step == QLatin1String("monthly"))
            press(dialog.monthlyRadioButton());
        else if (step == QLatin1String("startup"))
            press(dialog.startupRadioButton());
        else
            dialog.autoSyncButton()->click();
    }
    // The dialog counts as modified even when the edits return to the stored values, as in
    // "never,startup" and "sync,sync".
    QVERIFY(dialog.isModified());
    QCOMPARE(dialog.autoSyncButton()->text(), autoSync ? QStringLiteral("On") : QStringLiteral("Off"));
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    stSettings record;
    loadSettings(record);
    QCOMPARE(record.manualUpdate, manual);
    QCOMPARE(record.monthlyUpdate, monthly);
    QCOMPARE(record.autoSync, autoSync);
}

void TestSettingsDlg::resetThenCancel_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("answered No: nothing stored") << false;
    QTest::newRow("answered Yes: the reset values stored") << true;
}

void TestSettingsDlg::resetThenCancel()
{
    QFETCH(bool, keep);
    stSettings record;
    loadSettings(record);
    record.autoSync = true;
    record.monthlyUpdate = true;
    // Stored values that differ from the defaults make the effect of Reset visible.
    record.lastCheckedDate = QDateTime(QDate(2026, 10, 1), QTime(8, 0));
    saveSettings(record);
    const QVariantMap before = storedSettings();

    CSettingsDlg dialog;
    dialog.show();
    // Reset changes only the controls: startup mode and auto sync Off. Nothing is stored until the
    // question is answered.
    dialog.resetButton()->click();
    QVERIFY(dialog.startupRadioButton()->isChecked());
    QCOMPARE(dialog.autoSyncButton()->text(), QStringLiteral("Off"));
    // The answer to the keep-changes question decides the outcome. No rejects the dialog and
    // leaves the stored map identical. Yes accepts it and stores the reset values.
    BoxAnswerer boxes({keep ? QMessageBox::Yes : QMessageBox::No}, QMessageBox::Ok);
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(boxes.texts, QStringList {QStringLiteral("Preferences were modified?")});
    if (!keep) {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(storedSettings(), before);
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    loadSettings(record);
    QCOMPARE(record.autoSync, false);
    QCOMPARE(record.monthlyUpdate, false);
    QCOMPARE(record.manualUpdate, false);
    // After Reset, preserveLoop is stored as true and lastCheckedDate is cleared, while every
    // update flag is false.
    QCOMPARE(record.preserveLoop, true);
    QVERIFY(!record.lastCheckedDate.isValid());
}

void TestSettingsDlg::cancelAsksOnlyWhenModified()
{
    {
        // Unchanged: Cancel closes without a question.
        BoxAnswerer boxes({}, QMessageBox::Ok);
        CSettingsDlg dialog;
        dialog.show();
        dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(boxes.texts.isEmpty());
    }
    {
        // "Never" then Escape: no question, nothing stored.
        BoxAnswerer boxes({}, QMessageBox::Ok);
        CSettingsDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        press(dialog.neverRadioButton());
        // Escape closes the dialog without the question even after a change, unlike Cancel.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(storedSettings().isEmpty());
    }
    {
        // "Never" then Cancel: the question, with its informative text; No stores nothing.
        CSettingsDlg dialog;
        dialog.show();
        press(dialog.neverRadioButton());
        QString informative;
        // The question is modal, so the Cancel click below blocks inside its event loop. This
        // zero-delay timer runs inside that loop, waits for the box to be the active modal widget,
        // records and checks it, then answers No.
        QTimer::singleShot(0, &dialog, [&informative] {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), 30000);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            informative = box->informativeText();
            // No is the default button, so pressing Enter discards the changes.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QCOMPARE(box->windowTitle(), QStringLiteral("Spoolbox HD"));
            box->button(QMessageBox::No)->click();
        });
        dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(informative,
                 QStringLiteral("Changes were made to the Preferences. Do you wish to keep these changes?"));
        QVERIFY(storedSettings().isEmpty());
    }
}

void TestSettingsDlg::firmwareCheckNowStoresDateWhenServerReached_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("server reached") << true;
    QTest::newRow("server not reached") << false;
}

void TestSettingsDlg::firmwareCheckNowStoresDateWhenServerReached()
{
    QFETCH(bool, reachable);
    // The unreachable row points the check at the port with no listener.
    if (!reachable)
        SUpdateSettings::setTargetsAddress(m_deadAddress);
    CSettingsDlg dialog;
    dialog.show();
    BoxAnswerer boxes({}, QMessageBox::Ok);
    // No pedal: the check reaches the server and then cannot read the firmware version.
    QVERIFY(!dialog.checkForFirmwareUpdate());
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.texts.constFirst(),
             reachable ? QStringLiteral("Could not read firmware version of device. Please make sure a device is "
                                        "connected and retry the update.")
                       : QStringLiteral("There was an error connecting to the internet to check for updates. Please "
                                        "check your internet connection and try again."));
    // The check does not mark the dialog modified, so Cancel asks nothing and no second box
    // appears.
    QVERIFY(!dialog.isModified());
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(boxes.texts.size() == 1);
    stSettings record;
    loadSettings(record);
    // The date is stored only when the server was reached, even though the update itself failed.
    // In that case it must lie within 600 seconds of now.
    QCOMPARE(record.lastCheckedDate.isValid(), reachable);
    if (reachable)
        QVERIFY(record.lastCheckedDate.secsTo(QDateTime::currentDateTime()) < 600);
}

void TestSettingsDlg::softwareCheckNow()
{
    CSettingsDlg dialog;
    dialog.show();
    BoxAnswerer boxes({}, QMessageBox::Ok);
    // With the empty targets document, the software check shows exactly one box saying there is
    // nothing new.
    dialog.softwareUpdateButton()->click();
    QCOMPARE(boxes.texts,
             QStringList {QStringLiteral("There are no new updates available for your SpoolboxHD software at this time.")});
}

void TestSettingsDlg::monthlyReminderFollowsDialog_data()
{
    // Only the monthly mode is expected to make the worker emit updateFirmware when it detects a
    // device.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("reminded");
    QTest::newRow("once a month") << "monthly" << true;
    QTest::newRow("never") << "never" << false;
    QTest::newRow("on startup") << "startup" << false;
}

void TestSettingsDlg::monthlyReminderFollowsDialog()
{
    QFETCH(QString, mode);
    QFETCH(bool, reminded);
    {
        // The dialog lives in its own scope, so its Ok has stored the mode before the device part
        // starts.
        CSettingsDlg dialog;
        dialog.show();
        press(mode == QLatin1String("monthly") ? dialog.monthlyRadioButton()
              : mode == QLatin1String("never") ? dialog.neverRadioButton()
                                                : dialog.startupRadioButton());
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    }
    auto pedal = UpdateFixture::startPedal();
    QVERIFY(pedal);
    // Port discovery lists only the simulated pedal's port, so the poll finds exactly that device.
    SDeviceHandler::instance()->setPortDiscovery(
        std::make_unique<SVirtualPortDiscovery>(QStringList {pedal->sim->portPath()}));
    SDeviceManagerThread* worker = SDeviceManagerThread::instance();
    QSignalSpy update(worker, &SDeviceManagerThread::updateFirmware);
    QSignalSpy detected(worker, &SDeviceManagerThread::deviceDetected);
    // sendEvent delivers the poll synchronously, so both spies can be counted straight after,
    // without waiting.
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(worker, &poll);
    QCOMPARE(detected.count(), 1);
    QCOMPARE(update.count(), reminded ? 1 : 0);
}

void TestSettingsDlg::windowOpensPreferencesAndChecksFirmware()
{
    auto pedal = UpdateFixture::startPedal();
    QVERIFY(pedal);
    SDeviceHandler* handler = SDeviceHandler::instance();
    handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {pedal->sim->portPath()}));
    stDeviceData record;
    // The pedal is detected up front so the main window's firmware check has a device to read.
    QVERIFY(handler->detectDevice(false, &record));
    // The server now offers one target, 1.02.03, with a download URL on port 1.
    m_server.serve(QStringLiteral("/targets.xml"),
                   UpdateFixture::document({{QStringLiteral("1.02.03"), QStringLiteral("http://127.0.0.1:1/x.tar")}}));

    // The start-up check stays off here: this test runs the check itself.
    store().setValue(QStringLiteral("Settings/ManualUpdate"), true);
    // The window has no parent, so it is deleted explicitly at the end.
    QPointer<SMainWindow> window = new SMainWindow;
    window->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 30000);
    // Preferences: a new dialog each time, on the main window.
    window->toolbar()->actionById(SToolbar::E_ACTION_PREFERENCES)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<CSettingsDlg*>(), 30000);
    CSettingsDlg* dialog = window->findChild<CSettingsDlg*>();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), window.data());
    // Cancel leads to the dialog being deleted later. The guarded pointer turning null shows the
    // dialog does not linger, so the next open builds a new one.
    QPointer<CSettingsDlg> closed = dialog;
    dialog->buttonBox()->button(QDialogButtonBox::Cancel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closed, 30000);

    // The worker's reminder and the start-up check run the firmware check.
    {
        BoxAnswerer boxes({}, QMessageBox::Ok);
        // The slot is called directly, standing in for both the worker's reminder and the start-up
        // check. The only message must be the "no new updates" one.
        window->onUpdateFirmware();
        QCOMPARE(boxes.texts,
                 QStringList {QStringLiteral("There are no new updates available for your Ostino hardware at this time.")});
    }
    window->close();
    delete window.data();
}

// QTEST_MAIN creates the application object and runs the private slots in declaration order, with
// init and cleanup around each test.
QTEST_MAIN(TestSettingsDlg)
#include "tst_settingsdlg.moc"
