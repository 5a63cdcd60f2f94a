/*
 * Tests SProgressDialog against the device manager worker. Each case builds a dialog for an event
 * code and a payload, then calls execProgress, which blocks in the dialog's own loop until a
 * finish arrives, and checks the results it kept. Actions inside that loop are scheduled
 * beforehand with zero-delay timers, from another thread, or from signal handlers. With a null
 * payload every operation ends at once; the later cases put a simulated pedal behind a virtual
 * port so a real read runs, with delay, Cancel or unplugging injected. SGlobals::continueOperation
 * is state shared by all cases: Cancel clears it, and it must be true again once the dialog is
 * gone.
 */
#include "core/sglobals.h"
#include "device/sdevicemanagerthread.h"
#include "device/sdevicehandler.h"
#include "device/sevent.h"
#include "device/svirtualportdiscovery.h"
#include "spedalsimulator.h"
#include "views/sprogressdialog.h"
#include "views/stextedit.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>

// Drives SProgressDialog through the real device worker; without a pedal and
// with null payloads every operation ends at once with its null-payload result.
class TestProgressDialog : public QObject
{
    Q_OBJECT
private:
    // Accepts the next message box that shows, and returns its text through *text;
    // gives up when context goes (the test's dialog), so it never outlives its test.
    static void acceptNextMessageBox(QObject* context, QString* text);

private Q_SLOTS:
    void initTestCase();
    void presentation_data();
    void presentation();
    void finishesWithNullPayloadResults_data();
    void finishesWithNullPayloadResults();
    void failureTextShowsMessageBox();
    void progressKeepsTextWhenEmpty();
    void cancelLeavesDialogOpenUntilWorkerReports();
    void resultBeforeLoopStarts();
    void firmwareDialogDrivenFromAnotherThread();
    void escapeAndCloseDoNotEndRunningOperation();
    void inputElsewhereWaits();
    void cancelRealReadFromPedal();
    void realReadKeepsWindowAlive();
    void unplugDuringReadEndsCleanly();
};

void TestProgressDialog::initTestCase()
{
    // Parented to the test object, so it lives through every case and is deleted with it.
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
}

void TestProgressDialog::acceptNextMessageBox(QObject* context, QString* text)
{
    // The zero-delay timer fires only once the caller's execProgress loop runs. With context as
    // receiver, Qt drops the pending call if the dialog is destroyed first.
    QTimer::singleShot(0, context, [context, text] {
        // The box is looked for as the active modal widget. Until one shows, the function re-arms
        // itself for the next pass of the loop instead of waiting.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            acceptNextMessageBox(context, text);
            return;
        }
        *text = box->text();
        // Accepting closes the box, so the dialog's own handling of the finish can go on and
        // execProgress can return.
        box->accept();
    });
}

void TestProgressDialog::presentation_data()
{
    // Columns give the event code, the expected window title and starting text, whether a busy
    // animation label exists, and whether a Cancel button exists.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("1001") << int(SEvent::E_COPY_LOOPLIST_TO_DEVICE) << "Copying to device" << "Copying to device..."
                          << false << true;
    QTest::newRow("1003") << int(SEvent::E_UPDATE_LOOP) << "Copying to device" << "Updating loop..." << true << false;
    QTest::newRow("1004") << int(SEvent::E_READ_LOOP) << "Reading loop from device" << "Reading loop from device..."
                          << false << true;
    QTest::newRow("1005") << int(SEvent::E_CREATE_LOOPLIST) << "Creating LoopList" << "Creating LoopList..." << true
                          << false;
    QTest::newRow("1006") << int(SEvent::E_CONNECT) << "Connecting to device" << "Connecting to device..." << true
                          << false;
    QTest::newRow("1007") << int(SEvent::E_SYNCHRONIZE) << "Synchronize" << "Synchronizing..." << true << true;
    QTest::newRow("1008") << int(SEvent::E_MULTIPLY) << "Multiplying" << "Multiplying loop..." << false << false;
    // The firmware dialog starts with no text, and the test ends it itself (see presentation),
    // because no worker result arrives for it here.
    QTest::newRow("1010") << int(SEvent::E_UPDATE_FIRMWARE) << "Updating Firmware" << "" << false << false;
}

void TestProgressDialog::presentation()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, busy);
    QFETCH(bool, cancel);
    // The null payload makes every operation except the firmware update finish as soon as the
    // worker handles it.
    SProgressDialog dialog(unsigned(code), nullptr);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.textEdit()->toPlainText(), text);
    QCOMPARE(dialog.busyLabel() != nullptr, busy);
    QCOMPARE(dialog.cancelButton() != nullptr, cancel);
    // Every kind of dialog has the same fixed size, and none offers a title-bar close button.
    QCOMPARE(dialog.size(), QSize(400, 150));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    if (code == SEvent::E_UPDATE_FIRMWARE)
        QTimer::singleShot(0, &dialog, [&dialog] { Q_EMIT dialog.emitFinished(true); });
    dialog.execProgress();
    // A busy operation shows the animation instead of the bar.
    QCOMPARE(dialog.progressBar()->isHidden(), busy);
    if (busy)
        QVERIFY(dialog.busyLabel()->movie() && dialog.busyLabel()->movie()->isValid());
}

void TestProgressDialog::finishesWithNullPayloadResults_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("intResult");
    QTest::addColumn<bool>("boolResult");
    // Results start as failure (-1/false); each row shows the one the worker sent.
    QTest::newRow("copy looplist: true, no text") << int(SEvent::E_COPY_LOOPLIST_TO_DEVICE) << -1 << true;
    QTest::newRow("copy loops: false") << int(SEvent::E_COPY_LOOPS_TO_DEVICE) << -1 << false;
    // Update, read and multiply report through the int result, so they end at 0 and leave the bool
    // result at false.
    QTest::newRow("update loop: 0") << int(SEvent::E_UPDATE_LOOP) << 0 << false;
    QTest::newRow("read loop: 0") << int(SEvent::E_READ_LOOP) << 0 << false;
    // Creating a LoopList from a null request fails, so both results stay at their failure
    // defaults.
    QTest::newRow("create looplist: null") << int(SEvent::E_CREATE_LOOPLIST) << -1 << false;
    QTest::newRow("connect: false") << int(SEvent::E_CONNECT) << -1 << false;
    QTest::newRow("synchronize: true") << int(SEvent::E_SYNCHRONIZE) << -1 << true;
    QTest::newRow("multiply: 0") << int(SEvent::E_MULTIPLY) << 0 << false;
}

void TestProgressDialog::finishesWithNullPayloadResults()
{
    QFETCH(int, code);
    QFETCH(int, intResult);
    QFETCH(bool, boolResult);
    SProgressDialog dialog(unsigned(code), nullptr);
    // The call returns only after the worker's queued result has been delivered, which is why the
    // results can be read right after it.
    dialog.execProgress();
    QCOMPARE(dialog.intResult(), intResult);
    QCOMPARE(dialog.boolResult(), boolResult);
    QVERIFY(!dialog.isVisible());
}

void TestProgressDialog::failureTextShowsMessageBox()
{
    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
    QString shown;
    // Armed before execProgress, so the message box the finish opens is answered from inside the
    // dialog's loop instead of blocking the test.
    acceptNextMessageBox(&dialog, &shown);
    // A finish with a non-empty text shows that text in a box, yet a true result is still kept as
    // the bool result.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.onOperationFinished(true, QStringLiteral("Slot 5: no space")); });
    dialog.execProgress();
    QCOMPARE(shown, QStringLiteral("Slot 5: no space"));
    QVERIFY(dialog.boolResult());
}

void TestProgressDialog::progressKeepsTextWhenEmpty()
{
    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
    // The text is taken as rich text, so its plain form loses the tags: "Copying <b>Groove </b>to
    // device" reads "Copying Groove to device".
    dialog.onProgress(12, QStringLiteral("Copying <b>Groove </b>to device"));
    // An empty text moves the bar to 57 but leaves the earlier text in place.
    dialog.onProgress(57, QString());
    QCOMPARE(dialog.progressBar()->value(), 57);
    QCOMPARE(dialog.textEdit()->toPlainText(), QStringLiteral("Copying Groove to device"));
    // The finish is sent before execProgress starts; the call must still return, so a finish that
    // comes early is kept rather than lost.
    Q_EMIT dialog.emitFinished(true);
    dialog.execProgress();
}

void TestProgressDialog::cancelLeavesDialogOpenUntilWorkerReports()
{
    {
        SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
        QTimer::singleShot(0, &dialog, [&dialog] {
            // Cancel clears the shared flag at once but does not close the dialog; the dialog
            // waits for the worker's answer.
            dialog.onCancelClicked();
            QVERIFY(!SGlobals::continueOperation());
            // 50 ms later the dialog is still shown. Only the worker's -1, sent here by hand, ends
            // it.
            QTimer::singleShot(50, &dialog, [&dialog] {
                QVERIFY(dialog.isVisible()); // still waiting for the worker
                dialog.onOperationFinished(-1);
            });
        });
        dialog.execProgress();
        QCOMPARE(dialog.intResult(), -1);
    }
    // A Cancel never outlives its dialog.
    QVERIFY(SGlobals::continueOperation());
}

void TestProgressDialog::resultBeforeLoopStarts()
{
    SProgressDialog dialog(SEvent::E_UPDATE_LOOP, nullptr);
    // The worker handles the event and its queued result arrives before execProgress.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.intResult() == 0, TestEnv::settleTimeoutMs);
    // The 5000 ms bound shows that execProgress returned with the result it already had, rather
    // than waiting for another one.
    QElapsedTimer timer;
    timer.start();
    dialog.execProgress();
    QVERIFY(timer.elapsed() < 5000);
    QCOMPARE(dialog.intResult(), 0);
}

void TestProgressDialog::firmwareDialogDrivenFromAnotherThread()
{
    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
    // Progress 0, 25, 50, 75, 100 and then the finish are emitted from a second thread, as a
    // download would send them. The dialog must still end with its bar at 100 and return 1.
    QThread* download = QThread::create([&dialog] {
        for (int p = 0; p <= 100; p += 25)
            Q_EMIT dialog.emitProgress(p, QString());
        Q_EMIT dialog.emitFinished(true);
    });
    download->start();
    const int code = dialog.execProgress();
    // The thread is waited for before it is deleted, since a QThread must not be destroyed while
    // it runs.
    download->wait();
    delete download;
    QCOMPARE(code, 1);
    QCOMPARE(dialog.progressBar()->value(), 100);
}

void TestProgressDialog::escapeAndCloseDoNotEndRunningOperation()
{
    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
    QTimer::singleShot(0, &dialog, [&dialog] {
        // Escape, which would reject a plain QDialog, and close() both leave the dialog open while
        // its operation runs; close() reports the refusal by returning false.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        Q_EMIT dialog.emitFinished(true);
    });
    QCOMPARE(dialog.execProgress(), 1);
}

// While an operation runs the rest of the program takes no input, as under a
// modal dialog, yet no window is blocked: a window's close button still reaches it.
void TestProgressDialog::inputElsewhereWaits()
{
    // A second top-level window with a text field and a button stands in for the rest of the
    // program.
    QWidget other;
    auto* field = new QLineEdit(&other);
    auto* button = new QPushButton(QStringLiteral("Go"), &other);
    button->move(0, 40);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QSignalSpy clicks(button, &QPushButton::clicked);

    SProgressDialog dialog(SEvent::E_UPDATE_FIRMWARE, nullptr);
    QTimer::singleShot(0, &dialog, [&] {
        // While the dialog runs, running() names it and no window is modal, yet input sent to the
        // other window must have no effect.
        QCOMPARE(SProgressDialog::running(), &dialog);
        QVERIFY(!QGuiApplication::modalWindow());
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTest::mouseClick(button, Qt::LeftButton);
        Q_EMIT dialog.emitFinished(true);
    });
    QCOMPARE(dialog.execProgress(), 1);
    QVERIFY(!SProgressDialog::running());
    // Keys and clicks sent during the operation are dropped, not held back: after the dialog the
    // field is still empty and no click was counted.
    QCOMPARE(field->text(), QString());
    QCOMPARE(clicks.count(), 0);

    // The same input, once the dialog has ended, reaches the widgets as usual.
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("abc"));
    QCOMPARE(clicks.count(), 1);
}

void TestProgressDialog::cancelRealReadFromPedal()
{
    // A loop of several MiB on the virtual pedal, read through the worker; Cancel is
    // clicked as soon as the first progress report shows.
    QTemporaryDir root;
    SPedalConfig config;
    // The simulator keeps its storage in the temporary directory, so each run starts with a pedal
    // holding only the file written here.
    config.internalDir = root.filePath(QStringLiteral("internal"));
    config.systemDir = root.filePath(QStringLiteral("system"));
    QVERIFY(QDir().mkpath(config.internalDir + QStringLiteral("/Patch01/PhraseA")));
    QFile audio(config.internalDir + QStringLiteral("/Patch01/PhraseA/phrase.wav"));
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.write(QByteArray(4 * 1024 * 1024, '\x11'));
    audio.close();
    SPedalSimulator pedal(config);
    QString error;
    QVERIFY2(pedal.open(&error) && pedal.start(), qPrintable(error));
    // Port discovery is replaced so that the device handler finds only the simulator's port.
    SDeviceHandler::instance()->setPortDiscovery(
        std::make_unique<SVirtualPortDiscovery>(QStringList {pedal.portPath()}));
    stDeviceData record;
    // The device must be detected before the read event is sent, or the worker would have no pedal
    // to read from.
    QVERIFY(SDeviceHandler::instance()->detectDevice(false, &record));

    const QString target = root.filePath(QStringLiteral("local/read.wav"));
    stFileTransfer transfer {QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch01/PhraseA/phrase.wav"),
                             target};
    // The transfer lets no events run between blocks, so Cancel is pressed from the
    // worker's progress report, as a view's callback would see the flag.
    auto connection = connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, this,
                              [](int, const QString&) { SGlobals::continueOperation() = false; });
    SProgressDialog dialog(SEvent::E_READ_LOOP, &transfer);
    dialog.execProgress();
    // Disconnected before later cases, since the handler would clear the flag at every progress
    // report.
    disconnect(connection);
    QCOMPARE(dialog.intResult(), -1);
    // A cancelled read leaves no file at the target path.
    QVERIFY(!QFileInfo::exists(target));
    // The handler singleton holding the virtual discovery is destroyed, so its setup does not
    // carry into later cases.
    SDeviceHandler::destroyInstance();
}

namespace {
// A virtual pedal holding one loop of several MiB in slot 1, with the device
// handler connected to it.
struct BigLoopPedal
{
    // 6 MiB, so a read takes many blocks and lasts long enough to watch or to cancel part-way.
    static constexpr qint64 size = 6 * 1024 * 1024;
    QTemporaryDir root;
    SPedalConfig config;
    std::unique_ptr<SPedalSimulator> pedal;
    stFileTransfer transfer;

    // Returns false as soon as any step fails (directory, file write, simulator, detection), so
    // the caller's QVERIFY stops the case there.
    bool start()
    {
        config.internalDir = root.filePath(QStringLiteral("internal"));
        config.systemDir = root.filePath(QStringLiteral("system"));
        QDir().mkpath(config.internalDir + QStringLiteral("/Patch01/PhraseA"));
        QFile audio(config.internalDir + QStringLiteral("/Patch01/PhraseA/phrase.wav"));
        if (!audio.open(QIODevice::WriteOnly) || audio.write(QByteArray(size, '\x22')) != size)
            return false;
        audio.close();
        pedal = std::make_unique<SPedalSimulator>(config);
        if (!pedal->open() || !pedal->start())
            return false;
        SDeviceHandler::instance()->setPortDiscovery(
            std::make_unique<SVirtualPortDiscovery>(QStringList {pedal->portPath()}));
        stDeviceData record;
        if (!SDeviceHandler::instance()->detectDevice(false, &record))
            return false;
        QDir().mkpath(root.filePath(QStringLiteral("local")));
        transfer = {QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("Patch01/PhraseA/phrase.wav"),
                    root.filePath(QStringLiteral("local/read.wav"))};
        return true;
    }
    // Division by 8169 rounded up: (6291456 + 8168) / 8169 gives 771.
    int blocks() const { return int((size + 8168) / 8169); }
    // The destructor body runs before the members are destroyed, so the handler goes before the
    // pedal and the temporary directory it points at.
    ~BigLoopPedal() { SDeviceHandler::destroyInstance(); }
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file yields "<missing>", so a failed comparison shows why instead of an empty
    // value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

void TestProgressDialog::realReadKeepsWindowAlive()
{
    BigLoopPedal fixture;
    QVERIFY(fixture.start());
    // A pedal answers a little late, as a real one on its serial line does.
    SPedalFault slow;
    slow.mode = SPedalFault::E_DELAY;
    slow.arg = 1;
    fixture.pedal->setFault(slow);
    const QString target = fixture.transfer.target;

    // A whole read: the bar moves while it runs, not only once it is over, and
    // hears of each percent once, not of each of the read's hundreds of blocks.
    {
        QSet<int> seen;
        QList<int> reported;
        SProgressDialog dialog(SEvent::E_READ_LOOP, &fixture.transfer);
        // Counted only while the worker is busy, so these are values the bar took during the read,
        // not after it.
        connect(dialog.progressBar(), &QProgressBar::valueChanged, &dialog, [&](int value) {
            if (SDeviceManagerThread::instance()->isBusy())
                seen.insert(value);
        });
        // Every progress report the worker sends, in the order it sends them.
        connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, &dialog,
                [&](int value, const QString&) { reported << value; });
        dialog.execProgress();
        QCOMPARE(dialog.intResult(), 0);
        QVERIFY2(seen.size() >= 10, qPrintable(QString::number(seen.size())));
        // With 771 blocks and at most 101 reports (one per percent, 0 to 100), reports are not
        // sent once per block.
        QVERIFY2(fixture.blocks() > 500 && reported.size() <= 101, qPrintable(QString::number(reported.size())));
        QVERIFY(std::is_sorted(reported.cbegin(), reported.cend()));
        // Sorted with no equal neighbours means the reports rise strictly, so no percent is
        // reported twice.
        QCOMPARE(std::adjacent_find(reported.cbegin(), reported.cend()), reported.cend());
        QCOMPARE(QFileInfo(target).size(), BigLoopPedal::size);
    }

    // Cancel clicked half-way ends the read long before its end, and the copy read
    // earlier stays as it was. Meanwhile no second operation can start.
    const QByteArray earlier = "an earlier copy";
    QFile::remove(target);
    QFile keep(target);
    // An earlier copy at the target lets the test check that a cancelled read leaves it unchanged.
    QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write(earlier) == earlier.size());
    keep.close();
    // Requests with id 12 are counted before this read, so only those sent by this read are
    // compared below.
    const int readsBefore = fixture.pedal->stats().requestsById.value(12);
    int secondResult = 0;
    bool clicked = false;
    SProgressDialog dialog(SEvent::E_READ_LOOP, &fixture.transfer);
    // At the first value of 30 or more (once, through clicked), a second dialog for the same read
    // is run inside this one, and Cancel is then clicked.
    connect(dialog.progressBar(), &QProgressBar::valueChanged, &dialog, [&](int value) {
        if (clicked || value < 30)
            return;
        clicked = true;
        stFileTransfer other = fixture.transfer;
        SProgressDialog second(SEvent::E_READ_LOOP, &other);
        second.execProgress();
        secondResult = second.intResult();
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    dialog.execProgress();
    QVERIFY(clicked);
    // The nested dialog could not start while the first read was running, so it ended at once with
    // -1.
    QCOMPARE(secondResult, -1);
    QCOMPARE(dialog.intResult(), -1);
    const int reads = fixture.pedal->stats().requestsById.value(12) - readsBefore;
    // Fewer than two thirds of 771 blocks, i.e. under 514 requests, shows the read stopped well
    // before its end.
    QVERIFY2(reads < fixture.blocks() * 2 / 3, qPrintable(QString::number(reads)));
    QCOMPARE(fileBytes(target), earlier);
    // Hidden files are listed too, so any file left beside the target by the cancelled read would
    // show here.
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("read.wav")});
    // The pedal may close its files a little after the dialog ends, so the count is polled for up
    // to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.pedal->stats().openFiles, 0, 30000);
}

void TestProgressDialog::unplugDuringReadEndsCleanly()
{
    BigLoopPedal fixture;
    QVERIFY(fixture.start());
    const QString target = fixture.transfer.target;
    const QByteArray earlier = "an earlier copy";
    QFile keep(target);
    QVERIFY(keep.open(QIODevice::WriteOnly) && keep.write(earlier) == earlier.size());
    keep.close();
    SPedalFault unplug;
    unplug.mode = SPedalFault::E_VANISH;
    unplug.arg = 100;
    // The fault makes the simulated pedal vanish part-way through the read.
    fixture.pedal->setFault(unplug);
    // Noticed from the port, not after waiting for answers that cannot come.
    SDeviceHandler::instance()->client().setTimeout(60000);
    QElapsedTimer elapsed;
    elapsed.start();
    SProgressDialog dialog(SEvent::E_READ_LOOP, &fixture.transfer);
    dialog.execProgress();
    QCOMPARE(dialog.intResult(), -1);
    QVERIFY(fixture.pedal->hasVanished());
    // The read ended well within the 60 s time-out set above, so the loss was seen from the port.
    QVERIFY2(elapsed.elapsed() < 60000, "waited for a time-out");
    QCOMPARE(fileBytes(target), earlier);
    // As with Cancel, the earlier copy is untouched and no other file is left beside it.
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("read.wav")});
}

QTEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
