// bench-startup: from launch to the first painted main window.
//
// Starts the real program (build/bin/spoolbox-hd) as a fresh process on a library
// that is empty and on one of 100,000 loops and 50 LoopLists, and next to it, in
// the same run, a bare Qt program (this executable with --bare) that opens the
// same SQLite file and paints an empty main window of the same size. Both tell
// the moment of their first paint by a line in a file that is watched from here;
// the time is taken from just before the process is started. The platforms are
// offscreen and, when Xvfb is installed, a virtual X server.
//
// Usage: bench-startup [PROGRAM]
//
// Ends with GOAL lines: the program within 2x the bare program, and under 400 ms
// on the large library.

#include "core/sglobals.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "sbenchlibrary.h"
#include "ssandbox.h"
#include "sspread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kRuns = 9;
constexpr double kMaxRatio = 2.0;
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

// One launch: milliseconds from the start of the process to the marker line in
// the file, or a negative value when it never came.
double launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
              const QString& markerFile, const QByteArray& marker)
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
            seen = seen.right(marker.size()) + file.readAll();
            if (seen.contains(marker)) {
                ms = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
        usleep(500);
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
    const QString display = startXvfb(xvfb);
    if (!display.isEmpty())
        platforms << QStringLiteral("xcb");
    else
        std::printf("Xvfb not available: offscreen only\n");

    int result = 0;
    QStringList goals;
    std::printf("%-10s %-7s %28s %28s %7s\n", "platform", "library", "program ms (median, range)",
                "bare Qt ms (median, range)", "ratio");
    for (const QString& platform : platforms) {
        for (int l = 0; l < 2; ++l) {
            const QString library = l ? QStringLiteral("large") : QStringLiteral("empty");
            const QString tmp = homes[l] + QStringLiteral("-tmp");
            QDir().mkpath(tmp);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), homes[l]);
            env.insert(QStringLiteral("TMPDIR"), tmp);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            if (platform == QLatin1String("xcb"))
                env.insert(QStringLiteral("DISPLAY"), display);
            // The program's log, where the program puts it for this temporary folder.
            const QByteArray ownTmp = qgetenv("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(tmp));
            const QString log = SGlobals::logFilePath();
            qputenv("TMPDIR", ownTmp);
            const QString bareMarker = tmp + QStringLiteral("/bare-painted");
            const QString database = homes[l] + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite");
            QList<double> ours, bare, ratios;
            for (int run = 0; run < kRuns; ++run) {
                const double a = launch(program, {}, env, log, kProgramMarker);
                const double b = launch(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--bare"), database, bareMarker}, env, bareMarker,
                                        kBareMarker);
                if (a < 0 || b < 0) {
                    std::fprintf(stderr, "%s, %s library: no painted window (program %.0f, bare %.0f); logs in %s\n",
                                 qUtf8Printable(platform), qUtf8Printable(library), a, b, qUtf8Printable(root));
                    return 1;
                }
                ours << a;
                bare << b;
                ratios << a / b;
            }
            const SSpread o = SSpread::of(ours), b = SSpread::of(bare), r = SSpread::of(ratios);
            std::printf("%-10s %-7s %10.1f (%6.1f-%6.1f) %10.1f (%6.1f-%6.1f) %7.2f (pairs %.2f-%.2f)\n",
                        qUtf8Printable(platform), qUtf8Printable(library), o.median, o.low, o.high, b.median, b.low,
                        b.high, o.median / b.median, r.low, r.high);
            std::fflush(stdout);
            const QString name = platform + QLatin1Char('_') + library;
            const double ratio = o.median / b.median;
            goals << QStringLiteral("GOAL startup_vs_bare_%1 %2 %3 %4")
                         .arg(name)
                         .arg(ratio, 0, 'f', 2)
                         .arg(kMaxRatio, 0, 'f', 1)
                         .arg(ratio <= kMaxRatio ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
            if (ratio > kMaxRatio)
                result = 1;
            if (l == 1) {
                goals << QStringLiteral("GOAL startup_ms_%1 %2 %3 %4")
                             .arg(name)
                             .arg(o.median, 0, 'f', 1)
                             .arg(kMaxLargeMs, 0, 'f', 0)
                             .arg(o.median < kMaxLargeMs ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
                if (o.median >= kMaxLargeMs)
                    result = 1;
            }
        }
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    for (const QString& goal : goals)
        std::printf("%s\n", qUtf8Printable(goal));
    // SPOOLBOX_BENCH_KEEP=1 keeps the libraries, for profiling a launch by hand.
    if (qEnvironmentVariableIsSet("SPOOLBOX_BENCH_KEEP"))
        std::printf("libraries kept in %s\n", qUtf8Printable(root));
    else
        QDir(root).removeRecursively();
    return result;
}
