/*
 * Runs SFirmwareUpdateProcedure and SAppUpdateProcedure directly with a ScriptedPrompter, and the
 * CFirmwareUpdate and CAppUpdate windows with BoxAnswerer and DialogWatcher, against the local
 * update server and a virtual pedal reached through SDeviceHandler. init clears the stored check
 * and attempt dates and any remembered cut transfer, starts a fresh pedal, connects the handler to
 * its port and points the targets address at the server. cleanup destroys the device singletons
 * before the pedal. Each test publishes a targets document, runs a procedure, then compares the
 * outcome, the prompter's record, the server's hit counts and the files in the pedal's firmware
 * folder.
 */
#include "core/stsettings.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/svirtualportdiscovery.h"
#include "update/downloadimagethread.h"
#include "update/filedownloader.h"
#include "update/sappupdateprocedure.h"
#include "update/sfirmwareupdateprocedure.h"
#include "update/supdateprompter.h"
#include "update/supdatesettings.h"
#include "updatefixture.h"
#include "dialogscript.h"
#include "testenv.h"
#include "views/cappupdate.h"
#include "views/cfirmwareupdate.h"
#include "views/sprogressdialog.h"
#include "views/stextedit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <functional>

using namespace UpdateFixture;

namespace {
// Answers the procedures' questions from a list and keeps what they said.
class ScriptedPrompter : public SUpdatePrompter
{
public:
    // Answers are used in order. When they run out, ask returns false, so a prompter with no
    // answers declines every question.
    explicit ScriptedPrompter(QList<bool> answers = {}) : m_answers(std::move(answers)) {}

    void inform(E_ICON icon, const QString& title, const QString& text) override
    {
        icons << icon;
        titles << title;
        texts << text;
    }
    bool ask(const QString& title, const QString& text) override
    {
        // Title and text are joined with a bar, so a single comparison checks both.
        questions << title + QLatin1Char('|') + text;
        return m_answers.isEmpty() ? false : m_answers.takeFirst();
    }
    // Runs the normal download first, then the test's hook. The hook runs between fetching the
    // image and writing it to the pedal, which is where failedTransferRemovesPartialFile and
    // cutTransferMendedOnNextSight set their pedal faults.
    void runDownload(DownloadImageThread& thread, const QString& version) override
    {
        SUpdatePrompter::runDownload(thread, version);
        if (afterDownload)
            afterDownload();
    }
    // Records the address instead of opening a browser.
    void openWebPage(const QString& address) override { opened << address; }

    QList<E_ICON> icons;
    QStringList titles;
    QStringList texts;
    QStringList questions;
    QStringList opened;
    std::function<void()> afterDownload;

private:
    QList<bool> m_answers;
};

// Watches for the firmware download's progress dialog and acts once it shows progress.
class DialogWatcher : public QObject
{
public:
    // Polls every 10 ms through a timer. It only fires while the code under test runs an event
    // loop, as a modal progress dialog does.
    explicit DialogWatcher(std::function<void(SProgressDialog*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }
    // Set the first time the hook runs. acted is never cleared, so the action happens at most once
    // per watcher.
    bool acted = false;
    QString title;
    int value = 0;

private:
    void look()
    {
        if (acted)
            return;
        auto* dialog = SProgressDialog::running();
        // Waits until the bar shows more than 0, so the action comes after the download has
        // started and not on an empty dialog.
        if (!dialog || !dialog->isVisible() || dialog->progressBar()->value() <= 0)
            return;
        acted = true;
        title = dialog->windowTitle();
        value = dialog->progressBar()->value();
        m_act(dialog);
    }
    std::function<void(SProgressDialog*)> m_act;
    QTimer m_timer;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a missing file compares unequal to
    // any non-empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime storedCheckDate()
{
    // Reads the stored settings fresh. The date is invalid when no check has been recorded since
    // init removed the key.
    stSettings record;
    loadSettings(record);
    return record.lastCheckedDate;
}
} // namespace

// The firmware check for each of its endings against the local update server and
// the virtual pedal, the image's bytes checked in the pedal's firmware folder,
// and the application check.
class TestFirmwareUpdate : public QObject
{
    Q_OBJECT
private:
    UpdateServer m_server;
    std::unique_ptr<Pedal> m_pedal;
    QString m_deadAddress;
    QString imageUrl(const QString& name) const { return m_server.url(QStringLiteral("/fw/") + name); }
    void publish(const QByteArray& document);
    // Builds a procedure on the connected handler's client and the current targets address. Read
    // at call time, so an address set after init, as in outcomes, is used.
    stFirmwareCheck runProcedure(ScriptedPrompter& prompter);
    void connectPedal();

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void automaticCheckOffline_data();
    void automaticCheckOffline();
    void downloadFaultsWriteNothing_data();
    void downloadFaultsWriteNothing();
    void failedTransferRemovesPartialFile();
    void cutTransferMendedOnNextSight_data();
    void cutTransferMendedOnNextSight();
    void noSpaceWritesNothing();
    void windowUpdateUnderProgressDialog();
    void pedalRemovedDuringDownload();
    void appOutcomes_data();
    void appOutcomes();
    void appCheckWindow();
};

void TestFirmwareUpdate::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    // Screenshots (SPOOLBOX_SHOT_DIR) wear the program's own style sheet.
    if (!qEnvironmentVariableIsEmpty("SPOOLBOX_SHOT_DIR")) {
        QFile style(QStringLiteral(":/skin/SpoolboxApp.qss"));
        if (style.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    QVERIFY(m_server.start());
    // Long enough for the slow and held routes to finish. automaticCheckOffline lowers it for its
    // silent server and then sets it back to 5000.
    FileDownloader::setTimeoutMs(5000);
    // Binds a free port and closes it again, leaving an address that refuses connections.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_deadAddress = QStringLiteral("http://127.0.0.1:%1/targets.xml").arg(probe.serverPort());
    probe.close();
    m_server.serve(QStringLiteral("/fw/upd_alto_130.tar"), image(), "application/x-tar");
}

void TestFirmwareUpdate::init()
{
    // Both dates are removed, so storedCheckDate starts invalid and only a check run by this test
    // can set it.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD")).remove(QStringLiteral("Settings/LastCheckedDate"));
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD")).remove(QStringLiteral("Settings/LastAttemptDate"));
    SUpdateSettings::clearCutFirmwareTransfer();
    m_pedal = startPedal();
    QVERIFY(m_pedal);
    connectPedal();
    SUpdateSettings::setTargetsAddress(m_server.url(QStringLiteral("/targets.xml")));
}

void TestFirmwareUpdate::cleanup()
{
    // The device singletons go first, so no handler or manager thread still talks to the pedal's
    // port when the pedal is destroyed.
    SDeviceManagerThread::destroyInstance();
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
}

void TestFirmwareUpdate::connectPedal()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    // Discovery sees only this pedal's port, so detectDevice cannot find any other device.
    handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {m_pedal->sim->portPath()}));
    // A short answer timeout, so the silent-pedal row fails quickly instead of waiting on a pedal
    // that never replies.
    handler->client().setTimeout(1000);
    stDeviceData record;
    QVERIFY(handler->detectDevice(false, &record));
}

void TestFirmwareUpdate::publish(const QByteArray& document)
{
    m_server.serve(QStringLiteral("/targets.xml"), document);
}

stFirmwareCheck TestFirmwareUpdate::runProcedure(ScriptedPrompter& prompter)
{
    SFirmwareUpdateProcedure procedure(SDeviceHandler::instance()->client(), SUpdateSettings::targetsAddress());
    return procedure.run(prompter);
}

void TestFirmwareUpdate::outcomes_data()
{
    QTest::addColumn<QString>("version");   // of the pedal's product; "-": a broken document
    QTest::addColumn<int>("productId");      // -1: the pedal's own
    QTest::addColumn<QString>("situation");  // "", "offline", "silent pedal", "not xml", "bad element"
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("reachedServer");

    using F = stFirmwareCheck;
    // Only the offline row never reaches the server, so it is the only row expected to leave no
    // stored check date.
    QTest::newRow("no connection") << "1.3.0" << -1 << "offline" << true << int(F::E_NO_CONNECTION)
                                   << "Internet Connection Error" << false;
    QTest::newRow("pedal not answering") << "1.3.0" << -1 << "silent pedal" << true
                                         << int(F::E_DEVICE_NOT_ANSWERING) << "" << true;
    // A product id other than the pedal's, so the document lists no firmware for this hardware.
    QTest::newRow("hardware not listed") << "1.3.0" << 0x33 << "" << true << int(F::E_HARDWARE_NOT_LISTED)
                                         << "Targets File Error" << true;
    QTest::newRow("no newer revision") << "1.02.03" << -1 << "" << true << int(F::E_UP_TO_DATE)
                                       << "No New Updates Available" << true;
    // Answering no to the question ends the check with E_DECLINED and no message box at all.
    QTest::newRow("newer, declined") << "1.3.0" << -1 << "" << false << int(F::E_DECLINED) << "" << true;
    QTest::newRow("newer, accepted") << "1.3.0" << -1 << "" << true << int(F::E_TRANSFERRED)
                                     << "Update Transfer Succeeded" << true;
    QTest::newRow("not xml") << "1.3.0" << -1 << "not xml" << true << int(F::E_DOCUMENT_UNREADABLE)
                             << "Firmware Download Failed" << true;
    QTest::newRow("unexpected element") << "1.3.0" << -1 << "bad element" << true << int(F::E_DOCUMENT_INVALID)
                                        << "Targets File Error" << true;
}

void TestFirmwareUpdate::outcomes()
{
    QFETCH(QString, version);
    QFETCH(int, productId);
    QFETCH(QString, situation);
    QFETCH(bool, answer);
    QFETCH(int, outcome);
    QFETCH(QString, title);
    QFETCH(bool, reachedServer);

    QByteArray doc = document({{version, imageUrl(QStringLiteral("upd_alto_130.tar"))}}, QStringLiteral("2.5.0"),
                              productId);
    if (situation == QLatin1String("not xml"))
        doc = "<html><body>Maintenance<br></body></html>";
    else if (situation == QLatin1String("bad element"))
        doc.replace("<Ports>", "<Ports><Plug/>");
    publish(doc);
    if (situation == QLatin1String("offline"))
        SUpdateSettings::setTargetsAddress(m_deadAddress);
    if (situation == QLatin1String("silent pedal")) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_NO_ANSWER;
        m_pedal->sim->setFault(fault);
    }
    // Hits are counted before and after the run, so downloads made by earlier rows do not count.
    const int imageHits = m_server.hits(QStringLiteral("/fw/upd_alto_130.tar"));

    ScriptedPrompter prompter({answer});
    const stFirmwareCheck result = runProcedure(prompter);
    QCOMPARE(int(result.outcome), outcome);
    // Every outcome except a refusal gives exactly one message, with the title from the row.
    if (outcome == stFirmwareCheck::E_DECLINED) {
        QVERIFY(prompter.titles.isEmpty());
    } else {
        QCOMPARE(prompter.titles.size(), 1);
        QCOMPARE(prompter.titles.constFirst(), title);
    }
    if (outcome == stFirmwareCheck::E_DEVICE_NOT_ANSWERING)
        QCOMPARE(prompter.texts.constFirst(), QStringLiteral("Could not read firmware version of device. Please make "
                                                             "sure a device is connected and retry the update."));
    if (outcome == stFirmwareCheck::E_DOCUMENT_INVALID)
        QVERIFY(prompter.texts.constFirst().contains(QStringLiteral("Invalid element encountered. Expecting Port")));
    // Only a newer version is asked about, whether the answer is then yes or no.
    const bool asked = outcome == stFirmwareCheck::E_DECLINED || outcome == stFirmwareCheck::E_TRANSFERRED;
    QCOMPARE(prompter.questions,
             asked ? QStringList {QStringLiteral("Update Found|Firmware Version 1.3.0 is available for your Ostino "
                                                 "hardware.\nWould you like to continue and update your device?")}
                   : QStringList());

    // Only the accepted update fetches the image and writes it into the firmware folder.
    const bool written = outcome == stFirmwareCheck::E_TRANSFERRED;
    // The image is fetched exactly once, and only for an accepted update.
    QCOMPARE(m_server.hits(QStringLiteral("/fw/upd_alto_130.tar")) - imageHits, written ? 1 : 0);
    QCOMPARE(m_pedal->firmwareFiles(), written ? QStringList {QStringLiteral("upd_alto_130.tar")} : QStringList());
    if (written) {
        QCOMPARE(m_pedal->firmwareFile(QStringLiteral("upd_alto_130.tar")), image());
        // The file lands in the pedal's firmware folder under the image's own name, and a local
        // copy with the same bytes is kept at localImagePath.
        QCOMPARE(result.devicePath, QStringLiteral("/mnt/nandfs/usr/upd_alto_130.tar"));
        QFile local(SFirmwareUpdateProcedure::localImagePath());
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), image());
    }
    // The date of the last check is stored only when the server was reached.
    QCOMPARE(storedCheckDate().isValid(), reachedServer);
}

void TestFirmwareUpdate::automaticCheckOffline_data()
{
    QTest::addColumn<QString>("server"); // "refused": nothing listens; "silent": accepts and never answers
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("told");

    using P = SFirmwareUpdateProcedure;
    QTest::newRow("refused, automatic") << "refused" << int(P::E_AUTOMATIC) << false;
    QTest::newRow("silent, automatic") << "silent" << int(P::E_AUTOMATIC) << false;
    QTest::newRow("refused, asked") << "refused" << int(P::E_ASKED) << true;
}

void TestFirmwareUpdate::automaticCheckOffline()
{
    QFETCH(QString, server);
    QFETCH(int, trigger);
    QFETCH(bool, told);

    // Declared outside the branch so it keeps listening while the procedure runs. It accepts
    // connections but never answers, so only the downloader's timeout ends the wait.
    QTcpServer silent;
    if (server == QLatin1String("silent")) {
        // The connection is taken by the system's backlog; nobody ever reads or answers it.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SUpdateSettings::setTargetsAddress(QStringLiteral("http://127.0.0.1:%1/targets.xml").arg(silent.serverPort()));
        // Shorter than the test's usual 5 s, so the silent row fails in about 1.5 s.
        FileDownloader::setTimeoutMs(1500);
    } else {
        SUpdateSettings::setTargetsAddress(m_deadAddress);
    }
    // One second earlier, so a stored attempt time rounded down to the second still compares as
    // not before.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ScriptedPrompter prompter;
    SFirmwareUpdateProcedure procedure(SDeviceHandler::instance()->client(), SUpdateSettings::targetsAddress());
    // The trigger decides whether the user is told: an automatic check stays silent, a check the
    // user asked for shows the connection error.
    const stFirmwareCheck result = procedure.run(prompter, SFirmwareUpdateProcedure::E_TRIGGER(trigger));
    FileDownloader::setTimeoutMs(5000);

    QCOMPARE(int(result.outcome), int(stFirmwareCheck::E_NO_CONNECTION));
    QCOMPARE(prompter.titles, told ? QStringList {QStringLiteral("Internet Connection Error")} : QStringList());
    QVERIFY(prompter.questions.isEmpty());
    // The program's own attempt is remembered (so the next one waits its turn); it is not a check.
    QVERIFY(!storedCheckDate().isValid());
    stSettings record;
    loadSettings(record);
    // A silent automatic failure stores the attempt date; a check the user asked for stores no
    // date at all.
    QCOMPARE(record.lastAttemptDate.isValid(), !told);
    if (!told)
        QVERIFY(record.lastAttemptDate >= before);
}

void TestFirmwareUpdate::downloadFaultsWriteNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("detail");

    using R = UpdateServer::Route;
    using F = stFirmwareCheck;
    // The detail is text the failure message must contain. An empty detail matches any text.
    QTest::newRow("404") << "gone.tar" << int(R::E_STATUS) << QByteArray() << int(F::E_DOWNLOAD_FAILED) << "404";
    // cutAt is half the body, so a 60000-byte image is cut at 30000, and the message has to give
    // both numbers.
    QTest::newRow("cut short") << "short.tar" << int(R::E_TRUNCATED) << image() << int(F::E_DOWNLOAD_FAILED)
                               << "ended after 30000 of 60000 bytes";
    QTest::newRow("dropped") << "dropped.tar" << int(R::E_DROPPED) << image() << int(F::E_DOWNLOAD_FAILED)
                             << "dropped";
    QTest::newRow("web page") << "page.tar" << int(R::E_OK) << QByteArray("<!DOCTYPE HTML><html></html>")
                              << int(F::E_NOT_AN_IMAGE) << "";
    // Addresses whose last segment is "..", empty, or holds an encoded slash, and an ftp address,
    // are refused before any file name on the pedal comes from them.
    QTest::newRow("parent segment") << ".." << int(R::E_OK) << image() << int(F::E_BAD_IMAGE_ADDRESS) << "";
    QTest::newRow("no file name") << "" << int(R::E_OK) << image() << int(F::E_BAD_IMAGE_ADDRESS) << "";
    QTest::newRow("encoded separator") << "a%2Fb.tar" << int(R::E_OK) << image() << int(F::E_BAD_IMAGE_ADDRESS)
                                       << "";
    QTest::newRow("ftp address") << "ftp" << int(R::E_OK) << image() << int(F::E_BAD_IMAGE_ADDRESS) << "";
    QTest::newRow("slow, but whole") << "slow.tar" << int(R::E_SLOW) << image() << int(F::E_TRANSFERRED) << "";
    // No body is needed here: the route only redirects to the real image, which must then be
    // written.
    QTest::newRow("redirected") << "moved.tar" << int(R::E_REDIRECT) << QByteArray() << int(F::E_TRANSFERRED) << "";
}

void TestFirmwareUpdate::downloadFaultsWriteNothing()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QString, detail);

    UpdateServer::Route route;
    route.kind = UpdateServer::Route::E_KIND(kind);
    route.body = body;
    // Only used by the kinds that read them: truncated and dropped routes cut at half the body;
    // slow routes send 4096-byte chunks every 20 ms.
    route.cutAt = body.size() / 2;
    route.chunk = 4096;
    route.intervalMs = 20;
    route.location = imageUrl(QStringLiteral("upd_alto_130.tar"));
    m_server.setRoute(QStringLiteral("/fw/") + name, route);
    const QString address = name == QLatin1String("ftp") ? QStringLiteral("ftp://127.0.0.1/fw/x.tar") : imageUrl(name);
    publish(document({{QStringLiteral("1.3.0"), address}}));

    ScriptedPrompter prompter({true});
    const stFirmwareCheck result = runProcedure(prompter);
    QCOMPARE(int(result.outcome), outcome);
    // Every ending, failed or not, gives exactly one message.
    QCOMPARE(prompter.texts.size(), 1);
    if (outcome == stFirmwareCheck::E_TRANSFERRED) {
        // Successful rows are checked through the device path, so the redirected row is checked
        // under whatever name it was written.
        QCOMPARE(m_pedal->firmwareFile(QFileInfo(result.devicePath).fileName()), image());
        return;
    }
    // A failed download must say that nothing was written, and the pedal's folder must indeed stay
    // empty.
    QVERIFY(!prompter.titles.constFirst().contains(QStringLiteral("Succeeded")));
    QVERIFY2(prompter.texts.constFirst().contains(QStringLiteral("Nothing was written to your device.")),
             qPrintable(prompter.texts.constFirst()));
    QVERIFY2(prompter.texts.constFirst().contains(detail), qPrintable(prompter.texts.constFirst()));
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());
}

void TestFirmwareUpdate::failedTransferRemovesPartialFile()
{
    publish(document({{QStringLiteral("1.3.0"), imageUrl(QStringLiteral("upd_alto_130.tar"))}}));
    ScriptedPrompter prompter({true});
    // The third block written goes unanswered: the transfer fails half way.
    int writes = 0;
    // Installed only after the download, so the filter sees only the transfer to the pedal.
    prompter.afterDownload = [this, &writes] {
        m_pedal->sim->setAnswerFilter([&writes](const QByteArray& request, const QByteArray& answer) {
            const bool isWrite = request.size() >= 2 && qFromLittleEndian<quint16>(request.constData()) == 14;
            // An empty list means no answer at all, so the third write request times out and the
            // transfer fails partway.
            if (isWrite && ++writes == 3)
                return QList<QByteArray>();
            return QList<QByteArray> {answer};
        });
    };
    const stFirmwareCheck result = runProcedure(prompter);
    QCOMPARE(int(result.outcome), int(stFirmwareCheck::E_TRANSFER_FAILED));
    QVERIFY(writes >= 3);
    // The pedal still answers other requests, so the procedure can delete the partial file and say
    // it did.
    QVERIFY(result.partialRemoved);
    QCOMPARE(prompter.titles, QStringList {QStringLiteral("Update Transfer Failed")});
    QVERIFY(prompter.texts.constFirst().startsWith(
        QStringLiteral("There was an error while transfering the update file to your device.")));
    QVERIFY(prompter.texts.constFirst().contains(QStringLiteral("removed")));
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());
    m_pedal->sim->setAnswerFilter(nullptr);
}

void TestFirmwareUpdate::cutTransferMendedOnNextSight_data()
{
    QTest::addColumn<bool>("finish");
    QTest::newRow("finished") << true;
    QTest::newRow("removed") << false;
}

void TestFirmwareUpdate::cutTransferMendedOnNextSight()
{
    QFETCH(bool, finish);
    // A link planted where the image is kept is replaced, not written through.
    const QString local = SFirmwareUpdateProcedure::localImagePath();
    // Plants a symbolic link at the local image path that points at a file outside it. The
    // procedure must replace the link and leave the other file unchanged.
    QVERIFY(QDir().mkpath(QFileInfo(local).absolutePath()));
    QFile::remove(local);
    const QString victim = QDir::temp().filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep me") == 7);
    }
    QVERIFY(QFile::link(victim, local));

    publish(document({{QStringLiteral("1.3.0"), imageUrl(QStringLiteral("upd_alto_130.tar"))}}));
    ScriptedPrompter prompter({true});
    // The pedal is pulled out after two blocks of the image.
    prompter.afterDownload = [this] {
        SPedalFault fault;
        fault.mode = SPedalFault::E_VANISH;
        // Two blocks of the image reach the pedal before it vanishes.
        fault.arg = 2;
        m_pedal->sim->setFault(fault);
    };
    const stFirmwareCheck result = runProcedure(prompter);
    QCOMPARE(int(result.outcome), int(stFirmwareCheck::E_TRANSFER_FAILED));
    // The pedal is gone, so the partial file cannot be removed. The message instead warns the user
    // not to power-cycle the device.
    QVERIFY(!result.partialRemoved);
    QVERIFY2(prompter.texts.constFirst().contains(QStringLiteral("Do not power-cycle your device")),
             qPrintable(prompter.texts.constFirst()));
    const QByteArray cut = m_pedal->firmwareFile(QStringLiteral("upd_alto_130.tar"));
    QVERIFY(!cut.isEmpty() && cut.size() < image().size());
    // The file behind the link keeps its bytes, while the local path becomes a regular file
    // holding the image.
    QCOMPARE(fileBytes(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(local).isSymLink());
    QCOMPARE(fileBytes(local), image());

    // The pedal is back (plugged in again): the cut transfer is asked about first.
    SDeviceHandler::destroyInstance();
    QVERIFY(m_pedal->serve());
    connectPedal();
    SFirmwareUpdateProcedure procedure(SDeviceHandler::instance()->client(), SUpdateSettings::targetsAddress());
    ScriptedPrompter again({finish});
    // The remembered cut transfer is offered once. Yes finishes writing the whole image; no
    // removes the partial file.
    QCOMPARE(int(procedure.resumeCutTransfer(again)),
             int(finish ? SFirmwareUpdateProcedure::E_RESUME_FINISHED : SFirmwareUpdateProcedure::E_RESUME_REMOVED));
    QCOMPARE(again.questions.size(), 1);
    QVERIFY2(again.questions.constFirst().startsWith(QStringLiteral("Update Transfer Incomplete|")),
             qPrintable(again.questions.constFirst()));
    // The question gives the partial file's size rounded up to whole KB: 20000 bytes gives (20000
    // + 1023) / 1024 = 20.
    QVERIFY2(again.questions.constFirst().contains(QStringLiteral("holds %1 KB").arg((cut.size() + 1023) / 1024)),
             qPrintable(again.questions.constFirst()));
    if (finish)
        QCOMPARE(m_pedal->firmwareFile(QStringLiteral("upd_alto_130.tar")), image());
    else
        QCOMPARE(m_pedal->firmwareFiles(), QStringList());
    // Mended once is mended.
    QVERIFY(!SUpdateSettings::cutFirmwareTransfer().isValid());
    ScriptedPrompter later;
    // Once mended, the record is cleared, so a second call asks and says nothing.
    QCOMPARE(int(procedure.resumeCutTransfer(later)), int(SFirmwareUpdateProcedure::E_RESUME_NONE));
    QVERIFY(later.questions.isEmpty() && later.texts.isEmpty());
}

void TestFirmwareUpdate::noSpaceWritesNothing()
{
    SDeviceHandler::destroyInstance();
    m_pedal = startPedal(32); // 32 KiB free; the image needs 59
    QVERIFY(m_pedal);
    connectPedal();
    publish(document({{QStringLiteral("1.3.0"), imageUrl(QStringLiteral("upd_alto_130.tar"))}}));
    ScriptedPrompter prompter({true});
    const stFirmwareCheck result = runProcedure(prompter);
    QCOMPARE(int(result.outcome), int(stFirmwareCheck::E_NO_SPACE));
    QCOMPARE(prompter.titles, QStringList {QStringLiteral("Update Transfer Failed")});
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());
}

void TestFirmwareUpdate::windowUpdateUnderProgressDialog()
{
    UpdateServer::Route held;
    held.kind = UpdateServer::Route::E_HELD;
    // A 400000-byte image held at 150000 bytes. The download stalls there until the watcher's
    // release(), so the dialog is looked at mid-download.
    held.body = image(400000);
    held.cutAt = 150000;
    held.contentType = "application/x-tar";
    m_server.hold();
    m_server.setRoute(QStringLiteral("/fw/upd_alto_131.tar"), held);
    publish(document({{QStringLiteral("1.3.1"), imageUrl(QStringLiteral("upd_alto_131.tar"))}}));

    QWidget window;
    window.resize(800, 600);
    window.show();
    // Answers the question box with Yes and the closing box with Ok, keeping their titles and
    // texts.
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok}, QMessageBox::Ok);
    QString shown;
    DialogWatcher watcher([this, &shown](SProgressDialog* dialog) {
        shown = dialog->textEdit()->toPlainText();
        const QString shots = qEnvironmentVariable("SPOOLBOX_SHOT_DIR");
        if (!shots.isEmpty())
            dialog->grab().save(shots + QStringLiteral("/firmware-download.png"));
        m_server.release();
    });
    CFirmwareUpdate update(&window);
    // checkForUpdate runs the download under the progress dialog's event loop, which is what lets
    // the watcher's timer fire.
    QVERIFY(update.checkForUpdate());
    QVERIFY(watcher.acted);
    QCOMPARE(watcher.title, QStringLiteral("Updating Firmware"));
    // The bar is caught between 0 and 100, so the dialog was seen with partial progress.
    QVERIFY(watcher.value > 0 && watcher.value < 100);
    QVERIFY2(shown.contains(QStringLiteral("Downloading firmware version 1.3.1")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("KB...")), qPrintable(shown));
    QCOMPARE(boxes.titles, (QStringList {QStringLiteral("Update Found"), QStringLiteral("Update Transfer Succeeded")}));
    QCOMPARE(m_pedal->firmwareFile(QStringLiteral("upd_alto_131.tar")), image(400000));
}

void TestFirmwareUpdate::pedalRemovedDuringDownload()
{
    UpdateServer::Route held;
    held.kind = UpdateServer::Route::E_HELD;
    held.body = image(400000);
    // Held at 100000 bytes, so the download is still running when the watcher simulates the
    // pedal's removal.
    held.cutAt = 100000;
    m_server.hold();
    m_server.setRoute(QStringLiteral("/fw/upd_alto_132.tar"), held);
    publish(document({{QStringLiteral("1.3.2"), imageUrl(QStringLiteral("upd_alto_132.tar"))}}));

    QWidget window;
    window.show();
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok}, QMessageBox::Ok);
    bool stayed = false;
    DialogWatcher watcher([&stayed](SProgressDialog* dialog) {
        // The pedal goes away: the dialog stays until the download thread has ended,
        // and the thread is told to stop.
        dialog->onDeviceRemoved();
        stayed = dialog->isVisible();
        // The removal signal also reaches the procedure, which must stop the download and write
        // nothing.
        Q_EMIT SDeviceManagerThread::instance()->deviceRemoved();
    });
    CFirmwareUpdate update(&window);
    // A removed pedal makes the check fail, with the download reported as failed and nothing
    // written.
    QVERIFY(!update.checkForUpdate());
    QVERIFY(watcher.acted);
    QVERIFY(stayed);
    QCOMPARE(int(update.lastCheck().outcome), int(stFirmwareCheck::E_DOWNLOAD_FAILED));
    QCOMPARE(boxes.titles, (QStringList {QStringLiteral("Update Found"), QStringLiteral("Update Download Failed")}));
    QVERIFY(boxes.texts.last().contains(QStringLiteral("Nothing was written to your device.")));
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());
}

void TestFirmwareUpdate::appOutcomes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("productId");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("said"); // title of the box, or the question
    using A = stAppCheck;
    // The procedure is built with installed version "2.1.0". Rows list the app under product 7 or
    // 8, and only product 8 ends with E_NOT_LISTED.
    QTest::newRow("2.1.0 is installed") << "2.1.0" << 7 << false << true << int(A::E_UP_TO_DATE)
                                        << "No New Updates Available";
    QTest::newRow("2.1.1 offered, Yes") << "2.1.1" << 7 << false << true << int(A::E_NEWER_AVAILABLE)
                                        << "A new version 2.1.1 is available.\nWould you like to go to the website "
                                           "now and download it?";
    QTest::newRow("2.5.0 offered, No") << "2.5.0" << 7 << false << false << int(A::E_NEWER_AVAILABLE)
                                       << "A new version 2.5.0 is available.\nWould you like to go to the website "
                                          "now and download it?";
    QTest::newRow("only product 8") << "2.5.0" << 8 << false << true << int(A::E_NOT_LISTED) << "Targets File Error";
    QTest::newRow("offline") << "2.5.0" << 7 << true << true << int(A::E_NO_CONNECTION)
                             << "Internet Connection Error";
}

void TestFirmwareUpdate::appOutcomes()
{
    QFETCH(QString, version);
    QFETCH(int, productId);
    QFETCH(bool, offline);
    QFETCH(bool, answer);
    QFETCH(int, outcome);
    QFETCH(QString, said);
    publish(document({}, version, -1, productId));
    SAppUpdateProcedure procedure(offline ? m_deadAddress : SUpdateSettings::targetsAddress(), 0x210,
                                  QStringLiteral("2.1.0"));
    ScriptedPrompter prompter({answer});
    // The page address is opened only when a newer version is offered and the answer is yes.
    const stAppCheck result = procedure.run(prompter, QStringLiteral("https://www.vantorra.example/spoolbox/"));
    QCOMPARE(int(result.outcome), outcome);
    if (outcome == stAppCheck::E_NEWER_AVAILABLE) {
        QCOMPARE(prompter.questions, QStringList {QStringLiteral("Update Found|") + said});
        QCOMPARE(prompter.opened, answer ? QStringList {QStringLiteral("https://www.vantorra.example/spoolbox/")}
                                         : QStringList());
    } else {
        // Outcomes other than an offer give a single box whose title is the row's text, and no
        // page is opened.
        QCOMPARE(prompter.titles, QStringList {said});
        QVERIFY(prompter.opened.isEmpty());
    }
}

namespace {
// Receives the https addresses the program opens, through QDesktopServices, which calls the open
// slot by name, so no browser is started.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};
} // namespace

void TestFirmwareUpdate::appCheckWindow()
{
    // The program's own version is compared: the same version is not offered, a newer one is.
    publish(document({}, SUpdateSettings::installedAppVersionText()));
    QWidget window;
    window.show();
    PageCatcher pages;
    // Removed again at the end, so the handler does not outlive pages.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    {
        BoxAnswerer boxes({}, QMessageBox::Ok);
        CAppUpdate update(&window);
        update.checkForUpdate();
        QCOMPARE(boxes.titles, QStringList {QStringLiteral("No New Updates Available")});
        QCOMPARE(boxes.texts.constFirst(),
                 QStringLiteral("There are no new updates available for your SpoolboxHD software at this time."));
    }
    publish(document({}, QStringLiteral("2.5.1")));
    {
        BoxAnswerer boxes({QMessageBox::Yes}, QMessageBox::Ok);
        CAppUpdate update(&window);
        update.checkForUpdate();
        QCOMPARE(boxes.titles, QStringList {QStringLiteral("Update Found")});
        // Answering Yes opens the product page exactly once.
        QCOMPARE(pages.urls, QList<QUrl> {QUrl(SUpdateSettings::productPageAddress())});
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
