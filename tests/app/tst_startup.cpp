#include "app/sapplication.h"
#include "app/smainwindow.h"
#include "app/ssplashscreen.h"
#include "app/stoolbar.h"
#include "core/sglobals.h"
#include "device/sdevicemanagerthread.h"
#include "library/sdatabasemanager.h"
#include "views/slooplist.h"
#include "views/smediaplayer.h"
#include "views/sresourceview.h"
#include "views/swaveformview.h"
#include "testenv.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <csignal>

class TestStartup : public QObject
{
    Q_OBJECT
private:
    static QStringList tables();
    static QString readLog();

private Q_SLOTS:
    void initTestCase();
    void firstStartCreatesLibrary();
    void secondStartKeepsData();
    void storedLoopListsShownOnceInOrder_data();
    void storedLoopListsShownOnceInOrder();
    void windowGeometryIsRemembered();
    void layoutWithoutQtWarnings();
    void aboutBox();
    void splashShapeIsItsMask_data();
    void splashShapeIsItsMask();
    void secondInstanceExitsQuietly();
    void stopSignalClosesTheWindow_data();
    void stopSignalClosesTheWindow();
    void terminalAnswers_data();
    void terminalAnswers();
    void listeningLibrariesNotLoadedAtStart();
};

namespace {
// Relative luminance and contrast ratio as accessibility guidelines define them.
double luminance(const QColor& color)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}
} // namespace

QStringList TestStartup::tables()
{
    QSqlQuery q(SDatabaseManager::database());
    // The search index (an FTS5 table and its shadow tables) lives beside the library's own tables.
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'loops_search%' "
                          "ORDER BY name"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString TestStartup::readLog()
{
    QFile file(SGlobals::logFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

void TestStartup::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(!QFile::exists(SDatabaseManager::databasePath()));
}

void TestStartup::firstStartCreatesLibrary()
{
    // Leftovers of an earlier run must be gone once the window is constructed.
    QVERIFY(QDir().mkpath(SGlobals::workingFolder()));
    QFile stale(SGlobals::workingFolder() + QStringLiteral("/converted.wav"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    auto* window = new SMainWindow;
    QVERIFY(!QFile::exists(stale.fileName()));
    QCOMPARE(QDir(SGlobals::workingFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());

    window->showSplash(QStringLiteral("Loading..."), true);
    // The splash has its whole image from the start, its rounded corners see-through.
    QVERIFY(window->splash());
    const QImage splashImage = window->splash()->pixmap().toImage();
    QCOMPARE(splashImage.size(), QSize(560, 340));
    QCOMPARE(qAlpha(splashImage.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(splashImage.pixel(280, 170)), 255);
    QVERIFY(!window->splash()->mask().isEmpty());
    window->initialize();
    // What the user need not wait for starts once the window has been painted.
    auto* player = qobject_cast<SMediaPlayer*>(window->waveformView()->player());
    QVERIFY(player && player->isHeld());
    QVERIFY(SDeviceManagerThread::instance()->pollsHeld());
    QVERIFY(QFile::exists(SDatabaseManager::databasePath()));
    // The analysis's figures have a table of their own beside the loops.
    QCOMPARE(tables(), (QStringList {QStringLiteral("loop_analysis"), QStringLiteral("looplists"), QStringLiteral("loops")}));
    QVERIFY(SDatabaseManager::database().tables().contains(QStringLiteral("loops_search")));
    QSqlQuery q(SDatabaseManager::database());
    QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM loops) + (SELECT count(*) FROM looplists)")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    q = QSqlQuery();

    // The main window shows; once it has been painted the splash goes, the pedal
    // is looked for and the player is made.
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->splash(), TestEnv::settleTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("Main window painted")), TestEnv::settleTimeoutMs);
    QVERIFY(!SDeviceManagerThread::instance()->pollsHeld());
    QVERIFY(!player->isHeld());
    QCOMPARE(window->size(), QSize(960, 640));
    QCOMPARE(window->windowTitle(), QStringLiteral("Spoolbox HD"));
    QVERIFY(window->findChild<QDockWidget*>(QStringLiteral("SMainWindowDockWidetResourceView")));
    QVERIFY(window->findChild<QDockWidget*>(QStringLiteral("SMainWindowDockWidgetWaveformView")));
    QDockWidget* options = window->findChild<QDockWidget*>(QStringLiteral("SMainWindowDockWidetOptionView"));
    QVERIFY(options && options->isHidden());

    // The start-up is logged with an entry line in the fixed shape.
    const QRegularExpression entry(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d: Debug   \\[: : 0\\] Enter Time: \\d\\d:\\d\\d:\\d\\d, Function: "
        "SMainWindow::initialize, File: smainwindow.cpp, Line: \\d+$"),
                                   QRegularExpression::MultilineOption);
    QVERIFY(entry.match(readLog()).hasMatch());

    // Put something in the library for the next start.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("INSERT INTO looplists VALUES(NULL,3,'Keep me')")));
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("INSERT INTO loops (isvalid, inlibrary, deviceid) VALUES('true','false','/dev/ttyACM0')")));

    // An orderly close removes the working folder and closes the connection.
    QVERIFY(window->close());
    QVERIFY(!QDir(SGlobals::workingFolder()).exists());
    QVERIFY(!QSqlDatabase::contains(SDatabaseManager::connectionName));
    delete window;
}

void TestStartup::secondStartKeepsData()
{
    auto* window = new SMainWindow;
    window->initialize();
    const QString log = readLog();
    // The tables are there: nothing tries to make them again and logs a failure.
    QVERIFY2(!log.contains(QStringLiteral("already exists")), qPrintable(log));
    QSqlQuery q(SDatabaseManager::database());
    QVERIFY(q.exec(QStringLiteral("SELECT color, name FROM looplists")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 3);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Keep me"));
    // Device rows of the earlier run are deleted at start-up.
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM loops")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    q = QSqlQuery();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), TestEnv::settleTimeoutMs);
    QVERIFY(window->close());
    delete window;
}

void TestStartup::storedLoopListsShownOnceInOrder_data()
{
    QTest::addColumn<bool>("createAtOnce");
    QTest::newRow("after the first paint") << false;
    QTest::newRow("one made before it") << true;
}

void TestStartup::storedLoopListsShownOnceInOrder()
{
    QFETCH(bool, createAtOnce);
    // "Keep me" is stored by the first start; two more after it.
    {
        SDatabaseManager manager;
        QVERIFY(manager.openDatabase());
        QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists WHERE name <> 'Keep me'")));
        QVERIFY(SDatabaseManager::execute(
            QStringLiteral("INSERT INTO looplists VALUES(NULL,5,'Second'),(NULL,1,'Third')")));
        manager.closeDatabase();
    }
    const QStringList stored {QStringLiteral("Keep me"), QStringLiteral("Second"), QStringLiteral("Third")};

    auto* window = new SMainWindow;
    const auto cleanup = qScopeGuard([window] {
        SDatabaseManager::execute(QStringLiteral("DELETE FROM looplists WHERE name <> 'Keep me'"));
        window->close();
        delete window;
    });
    window->initialize();
    QStringList expected = stored;
    if (createAtOnce) {
        // Made as soon as the window exists (a pedal's LoopList): it follows the stored ones.
        SResourceView* resources = SResourceView::existing();
        QVERIFY(resources);
        QVERIFY(resources->createNewLoopList({}, QStringLiteral("Fresh"), false));
        expected << QStringLiteral("Fresh");
    }
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("Main window painted")), TestEnv::settleTimeoutMs);
    const auto shown = [window] {
        QList<SLoopList*> lists;
        for (SLoopList* list : window->resourceDock()->findChildren<SLoopList*>()) {
            if (!list->isLibrary())
                lists << list;
        }
        std::sort(lists.begin(), lists.end(), [](const SLoopList* a, const SLoopList* b) {
            return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
        });
        QStringList names;
        for (const SLoopList* list : lists)
            names << list->name();
        return names;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, TestEnv::settleTimeoutMs);
    // Each with its stored colour.
    for (SLoopList* list : window->resourceDock()->findChildren<SLoopList*>()) {
        if (list->name() == QLatin1String("Second"))
            QCOMPARE(list->colorIndex(), 5);
        if (list->name() == QLatin1String("Third"))
            QCOMPARE(list->colorIndex(), 1);
    }
    // The keyboard stays with the window, not with the last entry built.
    QVERIFY(!qobject_cast<SLoopList*>(QApplication::focusWidget()));
}

void TestStartup::windowGeometryIsRemembered()
{
    QRect placed;
    {
        SMainWindow window;
        window.initialize();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestEnv::settleTimeoutMs);
        // Somewhere else on the screen, and another size.
        const QRect screen = window.screen()->availableGeometry();
        window.setGeometry(QRect(screen.topLeft() + QPoint(40, 30), QSize(700, 500)));
        placed = window.geometry();
        QVERIFY(window.close());
    }
    {
        // The next start opens where the last one closed, then maximised.
        SMainWindow window;
        window.initialize();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestEnv::settleTimeoutMs);
        QCOMPARE(window.geometry(), placed);
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        QVERIFY(window.close());
    }
    SMainWindow window;
    window.initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestEnv::settleTimeoutMs);
    QVERIFY(window.isMaximized());
    window.showNormal();
    QTRY_COMPARE(window.geometry(), placed);
    QVERIFY(window.close());
}

namespace {
QStringList& caughtWarnings()
{
    static QStringList warnings;
    return warnings;
}
void catchWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        caughtWarnings() << message;
}
} // namespace

void TestStartup::layoutWithoutQtWarnings()
{
    SMainWindow window;
    window.initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestEnv::settleTimeoutMs);
    caughtWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(&catchWarnings);
    // Small and large windows, maximised and back, split view and back.
    for (const QSize& size : {QSize(640, 480), QSize(1280, 800), QSize(1920, 1080), QSize(960, 640)}) {
        window.resize(size);
        QVERIFY(TestEnv::handlePosted());
    }
    window.showMaximized();
    QVERIFY(TestEnv::handlePosted());
    window.showNormal();
    window.toolbar()->actionById(SToolbar::E_ACTION_SPLIT_VIEW)->trigger();
    QVERIFY(TestEnv::handlePosted());
    window.toolbar()->actionById(SToolbar::E_ACTION_SINGLE_VIEW)->trigger();
    QVERIFY(TestEnv::handlePosted());
    qInstallMessageHandler(previous);
    const QStringList layoutWarnings = caughtWarnings().filter(QRegularExpression(QStringLiteral("[Nn]egative|size")));
    QVERIFY2(layoutWarnings.isEmpty(), qPrintable(layoutWarnings.join(QLatin1Char('\n'))));
    // Between the waveform pane and the content: no grip drawn, and dragging there moves nothing.
    const QRect waveform = window.waveformDock()->geometry();
    const int gapTop = waveform.bottom() + 1;
    const int gapBottom = window.centralWidget()->geometry().top() - 1;
    if (gapBottom >= gapTop) {
        const QImage image = window.grab().toImage();
        const QColor first = image.pixelColor(window.width() / 2, gapTop);
        for (int y = gapTop; y <= gapBottom; ++y)
            for (int x = 0; x < window.width(); x += 3)
                QCOMPARE(image.pixelColor(x, y), first);
        const QPoint grip(window.width() / 2, (gapTop + gapBottom) / 2);
        QTest::mousePress(&window, Qt::LeftButton, {}, grip);
        QTest::mouseMove(&window, grip - QPoint(0, 40));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, grip - QPoint(0, 40));
        QVERIFY(TestEnv::handlePosted());
        QCOMPARE(window.waveformDock()->geometry(), waveform);
    }
    QVERIFY(window.close());
}

void TestStartup::aboutBox()
{
    SMainWindow window;
    window.initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestEnv::settleTimeoutMs);
    window.onToolBarActionTriggered(window.toolbar()->actionById(28));
    QPointer<SSplashScreen> about = window.splash();
    QVERIFY(about && !about->isPersistent());
    QTRY_VERIFY(about->isVisible());
    QVERIFY(about->label()->text().contains(QStringLiteral("Version 2.5.0")));

    // The window has the image's rounded shape: no corner pixels to show black.
    const QRegion shape = about->mask();
    QVERIFY(!shape.isEmpty());
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(about->width() - 1, about->height() - 1)));
    QVERIFY(shape.contains(about->rect().center()));

    // The link, as drawn with the program's style sheet, reads against every pixel of the image behind it.
    QVERIFY(about->label()->text().contains(QLatin1String("Version 2.5.0")));
    const QImage image = about->pixmap().toImage();
    const QRect area = about->label()->geometry().intersected(image.rect());
    QVERIFY(!area.isEmpty());
    double worst = 100;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            worst = qMin(worst, contrast(SSplashScreen::linkColor(), image.pixelColor(x, y)));
    QVERIFY2(worst >= 4.5, qPrintable(QString::number(worst)));
    // Drawn so: the link's strongest ink has that colour.
    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    QTest::qWait(50);
    const QImage drawn = about->grab(about->label()->geometry()).toImage();
    bool linkInk = false;
    for (int y = 0; y < drawn.height() && !linkInk; ++y)
        for (int x = 0; x < drawn.width() && !linkInk; ++x)
            linkInk = drawn.pixelColor(x, y) == SSplashScreen::linkColor();
    qApp->setStyleSheet(QString());
    QVERIFY(linkInk);

    // Escape closes it like any dialog.
    QTest::keyClick(about.data(), Qt::Key_Escape);
    QTRY_VERIFY(!about);
    QVERIFY(window.close());
}

void TestStartup::splashShapeIsItsMask_data()
{
    QTest::addColumn<QPixmap>("pixmap");
    QTest::newRow("splash") << SSplashScreen::image();
    // A width that is no multiple of eight, alpha from none to full, and the
    // faintest see-through pixel (alpha 1), which still belongs to the shape.
    QImage pattern(13, 5, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x) {
            const int alpha = (x * 7 + y * 3) % 4 == 0 ? 0 : (x + y) % 3 == 0 ? 1 : (x * 40 + y) % 256;
            pattern.setPixel(x, y, qPremultiply(qRgba(200, 100, 50, alpha)));
        }
    QTest::newRow("13 by 5, every alpha") << QPixmap::fromImage(pattern);
    QImage clear(9, 3, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    QTest::newRow("all see-through") << QPixmap::fromImage(clear);
    QImage ghost(17, 2, QImage::Format_ARGB32);
    ghost.fill(qRgba(255, 255, 255, 1));
    QTest::newRow("straight alpha, all faint") << QPixmap::fromImage(ghost);
}

// The splash window takes the shape of its image's visible pixels: the same
// bits QPixmap::mask() gives, read faster.
void TestStartup::splashShapeIsItsMask()
{
    QFETCH(QPixmap, pixmap);
    QVERIFY(!pixmap.isNull());
    QVERIFY(pixmap.hasAlphaChannel());
    const QImage expected = pixmap.mask().toImage().convertToFormat(QImage::Format_Mono);
    const QImage actual = SSplashScreen::shape(pixmap).toImage().convertToFormat(QImage::Format_Mono);
    QCOMPARE(actual.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            QVERIFY2(actual.pixelIndex(x, y) == expected.pixelIndex(x, y),
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
}

void TestStartup::secondInstanceExitsQuietly()
{
    const QString program = TestEnv::binary(QStringLiteral("spoolbox-hd"));
    QVERIFY2(QFile::exists(program), qPrintable(program));
    QProcess first;
    // Without a runtime folder Qt complains while it starts: into the log, not onto the terminal.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    first.setProcessEnvironment(environment);
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    // Running: it holds the lock and has logged the end of its start-up.
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("Exit  Time: ")) &&
                                 readLog().contains(QStringLiteral("SMainWindow::initialize")),
                             20000);
    const QString logBefore = readLog();
    // A normal start says nothing on the terminal: its messages are in the log.
    QCOMPARE(QString::fromLocal8Bit(first.readAllStandardError()), QString());
    QVERIFY(logBefore.contains(QLatin1String("Opened successfully")));

    QProcess second;
    second.start(program, {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second one says why it stops, in words.
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
             QStringLiteral("Another instance of the application is running\n"));

    // The first instance is untouched: still running, its log intact.
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(readLog().startsWith(logBefore));
    first.kill();
    QVERIFY(first.waitForFinished(10000));
}

void TestStartup::stopSignalClosesTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("session ends (SIGTERM)") << int(SIGTERM);
    QTest::newRow("Ctrl+C (SIGINT)") << int(SIGINT);
}

// A stop signal closes the window as the user would: the program ends normally,
// having saved what a close saves, and leaves no lock behind for the next start
// to clear.
void TestStartup::stopSignalClosesTheWindow()
{
    QFETCH(int, signal);
    const QString program = TestEnv::binary(QStringLiteral("spoolbox-hd"));
    QFile::remove(SGlobals::logFilePath());
    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    running.setProcessEnvironment(environment);
    running.start(program, {});
    QVERIFY(running.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readLog().contains(QStringLiteral("Main window painted")), 30000);
    QVERIFY(QFile::exists(SApplication::lockFilePath()));
    QVERIFY(::kill(pid_t(running.processId()), signal) == 0);
    QVERIFY(running.waitForFinished(30000));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 0);
    // A close clears the run's working folder, its log with it.
    QVERIFY2(!QFile::exists(SGlobals::logFilePath()), "the window was not closed: its working folder stayed");
    QVERIFY2(!QFile::exists(SApplication::lockFilePath()), "the single-instance lock was left behind");
}

void TestStartup::terminalAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for the start of standard output
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList {"--help"} << 0 << "Usage: spoolbox-hd \\[--help\\]" << "";
    QTest::newRow("--version") << QStringList {"--version"} << 0 << "spoolbox-hd \\d+\\.\\d+\\.\\d+\n$" << "";
    QTest::newRow("no display") << QStringList {} << 1 << ""
                                << "spoolbox-hd: no display to open the window on (neither DISPLAY nor "
                                   "WAYLAND_DISPLAY is set)\n";
}

void TestStartup::terminalAnswers()
{
    // Answered on the terminal: no window, no lock, no log, and no abort.
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TestEnv::binary(QStringLiteral("spoolbox-hd")), arguments);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
    QVERIFY2(out.isEmpty() ? said.isEmpty() : said.contains(QRegularExpression(QLatin1Char('^') + out)),
             qPrintable(said));
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
}

void TestStartup::listeningLibrariesNotLoadedAtStart()
{
    // The analysis's libraries bring a long chain of codecs whose loading and
    // binding alone took longer than the window's first paint: they are opened
    // when the first loop is analysed, never at start. The dynamic loader names
    // every library it loads.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.remove(QStringLiteral("LD_DEBUG_OUTPUT"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TestEnv::binary(QStringLiteral("spoolbox-hd")), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QString loaded = QString::fromLocal8Bit(program.readAllStandardError());
    if (!loaded.contains(QLatin1String("libQt6Core")))
        QSKIP("the dynamic loader does not say what it loads");
    // Nor the sound layer, loaded when something first plays, nor the loudness
    // meter, the time-stretching library and the checksum's hash, opened (or
    // compiled in) for the work that needs them.
    for (const char* library : {"libaubio", "libchromaprint", "libavcodec", "libQt6Multimedia", "libpulse",
                                "libebur128", "librubberband", "libxxhash"})
        QVERIFY2(!loaded.contains(QLatin1String(library)), library);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
