// bench-startup: from launch to the first painted main window.
//
// Starts the real program (build/bin/spoolbox-hd) as a fresh process on a library
// that is empty and on one of 100,000 loops and 50 LoopLists, and next to it, in
// the same run, two peers (this executable again):
//   - the bare peer (--bare): opens the same SQLite file and paints an empty main
//     window of the same size;
//   - the fair peer (--fair): the same, with the program's native windows
//     (AA_NativeWindows) and as many widgets as the program had built when it
//     first painted (read from the program's log), reading the same library's
//     loops: what any window that builds that much before its first paint pays.
// Each tells the moment of its first paint by a line in a file watched from here;
// the time is taken from just before the process is started. Each run launches
// the three on both libraries, the order reversed every other run, so the
// ratios are per run, between launches made under the same load. The platforms
// are offscreen and, when Xvfb is installed, a virtual X server.
//
// Usage: bench-startup [PROGRAM]
//
// Ends with GOAL lines: the program within 2x the bare peer and 1.2x the fair
// peer, under 400 ms on the large library, and the large library's window within
// 1.5x the empty one's.

#include "core/sglobals.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "sbenchlibrary.h"
#include "sbenchprocess.h"
#include "ssandbox.h"
#include "sspread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double kMaxRatio = 2.0;
constexpr double kMaxFairRatio = 1.2;
constexpr double kMaxLargeOverEmpty = 1.5;
constexpr double kMaxLargeMs = 400.0;
constexpr int kTimeoutMs = 30000;
const QByteArray kProgramMarker = "Main window painted";
const QByteArray kBareMarker = "painted";

// The bare program: the same database file opened and read, an empty main window
// of the program's size painted, the moment written to the marker file.
class BareWindow : public QMainWindow
{
public:
    explicit BareWindow(const QString& marker) : m_marker(marker) { resize(960, 640); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        QTimer::singleShot(0, this, [this] {
            QFile file(m_marker);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(kBareMarker + '\n');
        });
    }

private:
    QString m_marker;
    bool m_painted = false;
};

int runBare(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(args.value(2));
    QSqlQuery query(db);
    if (!db.open() || !query.exec(QStringLiteral("SELECT count(*) FROM looplists")) || !query.next())
        return 1;
    BareWindow window(args.value(3));
    window.show();
    return app.exec();
}

// The fair peer: native windows as the program has them, the library's loops
// read, and `count` widgets built before the window is shown.
int runFair(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(args.value(2));
    QSqlQuery query(db);
    if (!db.open() || !query.exec(QStringLiteral("SELECT count(*) FROM looplists")) || !query.next()
        || !query.exec(QStringLiteral("SELECT id, Name FROM loops WHERE inlibrary='true' ORDER BY id LIMIT 256")))
        return 1;
    BareWindow window(args.value(3));
    const int count = qMax(1, args.value(4).toInt());
    auto* area = new QScrollArea(&window);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // The window itself, the area, its content and their parts count among them.
    const int own = int(QApplication::allWidgets().size());
    for (int i = own; i < count; ++i) {
        QString text = QStringLiteral("Entry %1").arg(i);
        if (query.next())
            text = query.value(1).toString();
        layout->addWidget(new QLabel(text));
    }
    area->setWidget(content);
    window.setCentralWidget(area);
    window.show();
    return app.exec();
}

// One launch: milliseconds from the start of the process to the marker line in
// the file, or a negative value when it never came. With markerLine, the whole
// line is read too, before the process is stopped (a program that ends normally
// on the stop signal clears its working folder, log included).
double launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
              const QString& markerFile, const QByteArray& marker, QByteArray* markerLine = nullptr)
{
    QFile::remove(markerFile);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double ms = -1;
    QFile file(markerFile);
    QByteArray seen;
    // Only what was appended since the last look is read, so that watching costs
    // the program next to it (on the same two cores) next to nothing.
    while (timer.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        if (file.isOpen() || (file.exists() && file.open(QIODevice::ReadOnly))) {
            const QByteArray read = file.readAll();
            seen = seen.right(marker.size()) + read;
            if (markerLine)
                *markerLine += read;
            if (seen.contains(marker)) {
                ms = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
        usleep(500);
    }
    if (markerLine && ms >= 0) {
        // The rest of the marker's line, once it is written.
        const qsizetype at = markerLine->indexOf(marker);
        while (markerLine->indexOf('\n', at) < 0 && timer.elapsed() < kTimeoutMs) {
            usleep(500);
            *markerLine += file.readAll();
        }
        *markerLine = markerLine->mid(at, markerLine->indexOf('\n', at) - at);
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ms;
}

// A virtual X server on a free display; empty when Xvfb is not installed.
QString startXvfb(QProcess& xvfb)
{
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (binary.isEmpty())
        return QString();
    xvfb.start(binary, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    QByteArray display;
    QElapsedTimer timer;
    timer.start();
    while (!display.endsWith('\n') && timer.elapsed() < 10000 && xvfb.waitForReadyRead(10000))
        display += xvfb.readAllStandardOutput();
    display = display.trimmed();
    return display.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(display);
}

bool makeLibrary(const QString& home, bool large)
{
    qputenv("HOME", QFile::encodeName(home));
    QDir().mkpath(home);
    bool ok = false;
    {
        SDatabaseManager manager;
        ok = manager.openDatabase() && manager.createTable(SDatabaseManager::E_TABLE_LOOPS) &&
             manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS) &&
             (!large || SBenchLibrary::build(home + QStringLiteral("/Audio")));
        manager.closeDatabase();
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    if (argc >= 5 && qstrcmp(argv[1], "--fair") == 0)
        return runFair(argc, argv);

    const QString root = SSandbox::enter(QStringLiteral("bench-startup"));
    if (root.isEmpty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    // What the library code logs while the libraries are built goes to a log in
    // the sandbox: the terminal gets the table and the goals.
    SLog::installHandler();
    SLog::setLogFilePath(root + QStringLiteral("/bench-startup.log"));
    QCoreApplication app(argc, argv);
    // Another build of the program may be named on the command line, to compare two.
    const QString program = argc >= 2 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                                      : QCoreApplication::applicationDirPath() + QStringLiteral("/spoolbox-hd");
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "%s not built\n", qUtf8Printable(program));
        return 2;
    }
    const QString homes[2] = {root + QStringLiteral("/empty"), root + QStringLiteral("/large")};
    QElapsedTimer building;
    building.start();
    if (!makeLibrary(homes[0], false) || !makeLibrary(homes[1], true)) {
        std::fprintf(stderr, "cannot build the libraries (log: %s)\n", qUtf8Printable(SLog::logFilePath()));
        return 1;
    }
    std::printf("program: %s\n", qUtf8Printable(program));
    std::printf("libraries: empty, and %d loops with %d LoopLists (built in %.1f s)\n", SBenchLibrary::loops(),
                SBenchLibrary::loopLists(), double(building.elapsed()) / 1000.0);

    QProcess xvfb;
    QStringList platforms{QStringLiteral("offscreen")};
    // A smoke run stays off screen: it only shows that the launches still work.
    const QString display = SBenchProcess::smoke() ? QString() : startXvfb(xvfb);
    if (!display.isEmpty())
        platforms << QStringLiteral("xcb");
    else if (!SBenchProcess::smoke())
        std::printf("Xvfb not available: offscreen only\n");

    const int runs = SBenchProcess::size(11, 1);
    bool pass = true;
    QStringList figures;
    std::printf("%d runs, each launching the program and both peers on both libraries, the order reversed every "
                "other run; load average %s\n",
                runs, qPrintable(SBenchProcess::loadAverage()));
    std::printf("%-10s %-7s %7s %26s %26s %26s %22s %22s\n", "platform", "library", "widgets",
                "program ms (median, range)", "bare Qt ms", "fair peer ms", "vs bare (per run)", "vs fair (per run)");
    for (const QString& platform : platforms) {
        struct Library
        {
            QString name, home, tmp, log, bareMarker, database;
            QProcessEnvironment env;
            int widgets = 0;
            QList<double> ours, bare, fair;
        };
        Library libraries[2];
        for (int l = 0; l < 2; ++l) {
            Library& lib = libraries[l];
            lib.name = l ? QStringLiteral("large") : QStringLiteral("empty");
            lib.home = homes[l];
            lib.tmp = homes[l] + QStringLiteral("-tmp");
            QDir().mkpath(lib.tmp);
            lib.env = QProcessEnvironment::systemEnvironment();
            lib.env.insert(QStringLiteral("HOME"), homes[l]);
            lib.env.insert(QStringLiteral("TMPDIR"), lib.tmp);
            lib.env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            if (platform == QLatin1String("xcb"))
                lib.env.insert(QStringLiteral("DISPLAY"), display);
            // The program's log, where the program puts it for this temporary folder.
            const QByteArray ownTmp = qgetenv("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(lib.tmp));
            lib.log = SGlobals::logFilePath();
            qputenv("TMPDIR", ownTmp);
            lib.bareMarker = lib.tmp + QStringLiteral("/bare-painted");
            lib.database = homes[l] + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite");
            // A first launch, untimed: the disk cache, and how many widgets the
            // program builds before its first paint.
            QByteArray painted;
            if (launch(program, {}, lib.env, lib.log, kProgramMarker, &painted) < 0) {
                std::fprintf(stderr, "%s, %s library: no painted window; logs in %s\n", qUtf8Printable(platform),
                             qUtf8Printable(lib.name), qUtf8Printable(root));
                return 1;
            }
            lib.widgets = QRegularExpression(QStringLiteral("Main window painted .*, (\\d+) widgets"))
                              .match(QString::fromUtf8(painted))
                              .captured(1)
                              .toInt();
            if (lib.widgets <= 0) {
                std::fprintf(stderr, "%s, %s library: the program's log does not count its widgets\n",
                             qUtf8Printable(platform), qUtf8Printable(lib.name));
                return 1;
            }
        }
        for (int run = 0; run < runs; ++run) {
            const bool reversed = run % 2 == 1;
            for (int i = 0; i < 2; ++i) {
                Library& lib = libraries[reversed ? 1 - i : i];
                const auto ours = [&] { return launch(program, {}, lib.env, lib.log, kProgramMarker); };
                const auto bare = [&] {
                    return launch(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--bare"), lib.database, lib.bareMarker}, lib.env, lib.bareMarker,
                                  kBareMarker);
                };
                const auto fair = [&] {
                    return launch(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--fair"), lib.database, lib.bareMarker,
                                   QString::number(lib.widgets)},
                                  lib.env, lib.bareMarker, kBareMarker);
                };
                double a = 0, b = 0, c = 0;
                if (reversed) {
                    c = fair();
                    b = bare();
                    a = ours();
                } else {
                    a = ours();
                    b = bare();
                    c = fair();
                }
                if (a < 0 || b < 0 || c < 0) {
                    std::fprintf(stderr, "%s, %s library: no painted window (program %.0f, bare %.0f, fair %.0f); "
                                 "logs in %s\n",
                                 qUtf8Printable(platform), qUtf8Printable(lib.name), a, b, c, qUtf8Printable(root));
                    return 1;
                }
                lib.ours << a;
                lib.bare << b;
                lib.fair << c;
            }
        }
        for (const Library& lib : libraries) {
            const SSpread o = SSpread::of(lib.ours), b = SSpread::of(lib.bare), f = SSpread::of(lib.fair);
            const SSpread vsBare = SSpread::ofRatios(lib.ours, lib.bare), vsFair = SSpread::ofRatios(lib.ours, lib.fair);
            std::printf("%-10s %-7s %7d %10.1f (%6.1f-%6.1f) %10.1f (%6.1f-%6.1f) %10.1f (%6.1f-%6.1f) %6.2f "
                        "(%.2f-%.2f) %6.2f (%.2f-%.2f)\n",
                        qUtf8Printable(platform), qUtf8Printable(lib.name), lib.widgets, o.median, o.low, o.high,
                        b.median, b.low, b.high, f.median, f.low, f.high, vsBare.median, vsBare.low, vsBare.high,
                        vsFair.median, vsFair.low, vsFair.high);
            const QByteArray name = (platform + QLatin1Char('_') + lib.name).toUtf8();
            figures << QStringLiteral("%1|%2|%3|%4").arg(QString::fromUtf8(name)).arg(vsBare.median).arg(vsFair.median).arg(o.median);
        }
        const SSpread largeOverEmpty = SSpread::ofRatios(libraries[1].ours, libraries[0].ours);
        std::printf("%-10s large/empty, program, per run: %.2f (%.2f-%.2f)\n", qUtf8Printable(platform),
                    largeOverEmpty.median, largeOverEmpty.low, largeOverEmpty.high);
        figures << QStringLiteral("%1|%2").arg(platform).arg(largeOverEmpty.median);
        std::fflush(stdout);
    }
    // The goals after the table.
    for (const QString& figure : figures) {
        const QStringList parts = figure.split(QLatin1Char('|'));
        if (parts.size() == 2) {
            pass &= SBenchProcess::goalAtMost(qUtf8Printable(QStringLiteral("startup_large_vs_empty_%1").arg(parts[0])),
                                              parts[1].toDouble(), kMaxLargeOverEmpty);
            continue;
        }
        pass &= SBenchProcess::goalAtMost(qUtf8Printable(QStringLiteral("startup_vs_bare_%1").arg(parts[0])),
                                          parts[1].toDouble(), kMaxRatio);
        pass &= SBenchProcess::goalAtMost(qUtf8Printable(QStringLiteral("startup_vs_fair_%1").arg(parts[0])),
                                          parts[2].toDouble(), kMaxFairRatio);
        if (parts[0].endsWith(QLatin1String("large")))
            pass &= SBenchProcess::goalAtMost(qUtf8Printable(QStringLiteral("startup_ms_%1").arg(parts[0])),
                                              parts[3].toDouble(), kMaxLargeMs);
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    // SPOOLBOX_BENCH_KEEP=1 keeps the libraries, for profiling a launch by hand.
    if (qEnvironmentVariableIsSet("SPOOLBOX_BENCH_KEEP"))
        std::printf("libraries kept in %s\n", qUtf8Printable(root));
    else
        QDir(root).removeRecursively();
    return SBenchProcess::exitCode(pass);
}
