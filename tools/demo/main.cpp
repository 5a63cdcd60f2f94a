// Demo mode: starts a virtual pedal filled with synthesised demo loops and runs
// Spoolbox HD pointed at it, so the program can be tried without a pedal.
// Usage: spoolbox-demo [--fresh]   (--fresh rebuilds the demo pedal's memories)
#include "core/slog.h"
#include "device/sportdiscovery.h"
#include "sdemolibrary.h"
#include "sdemoloops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// Printed when -h or --help is found, before the signals are caught or QCoreApplication exists.
// Apart from --fresh, no other argument is checked.
const char kHelp[] =
    "Usage: spoolbox-demo [--fresh]\n"
    "Starts a virtual \"Ostino Alto HD\" filled with demo loops, and Spoolbox HD pointed at it.\n"
    "\n"
    "  --fresh     make the demo pedal's loops anew\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "The pedal's loops, and the demo's own library (home/), are kept in\n"
    "~/.local/share/spoolbox-demo-pedal; your own library is not touched. Closing the program,\n"
    "or ending spoolbox-demo (Ctrl+C, SIGTERM), stops the program and the virtual pedal.\n";

// SIGTERM and SIGINT reach the event loop through a pipe, so both children are ended in order.
int g_stopPipe[2] = {-1, -1};
// Zero until a stop signal arrives, then that signal's number; main uses it for the exit status
// 128 + signal.
volatile sig_atomic_t g_stopSignal = 0;

// Runs inside a signal handler, so it only stores the number and writes one byte, both allowed
// there. The byte makes the QSocketNotifier fire inside the event loop. The pipe does not block,
// so a full pipe makes the write fail instead of hanging.
void onStopSignal(int signal)
{
    g_stopSignal = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

void catchStopSignals()
{
    // When the pipe cannot be made, no handler is installed and both signals keep their default
    // action. O_CLOEXEC keeps the pipe out of the children; O_NONBLOCK keeps both the handler's
    // write and the draining read from blocking.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Sends terminate first, kills the process if it has not ended within graceMs, then waits up to
// graceMs again so it is reaped. In the worst case this takes about twice graceMs.
void stop(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs))
        process.kill();
    process.waitForFinished(graceMs);
}
} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!qstrcmp(argv[i], "--help") || !qstrcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    // Installed before anything starts, so a signal during setup is seen by the startup loop below
    // through g_stopSignal.
    catchStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("spoolbox-demo"));
    QTextStream err(stderr);
    const QString binDir = QCoreApplication::applicationDirPath();
    const bool fresh = app.arguments().contains(QStringLiteral("--fresh"));

    const QString base =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/spoolbox-demo-pedal");
    const QString internalRoot = base + QStringLiteral("/internal");
    const QString externalRoot = base + QStringLiteral("/external");
    const QString model = QStringLiteral("Ostino Alto HD");
    // --fresh removes both memories together with the demo home and its library.
    if (fresh)
        QDir(base).removeRecursively();
    // The internal folder stands for the whole set: when it exists, the existing loops are used as
    // they are.
    if (!QDir(internalRoot).exists()) {
        err << "Creating demo loops in " << base << "\n";
        err.flush();
        if (!QDir().mkpath(internalRoot) || !QDir().mkpath(externalRoot) ||
            !SDemoLoops::populate(internalRoot, externalRoot, model)) {
            err << "cannot write the demo loops to " << base << "\n";
            // A half-written set is removed; otherwise the next run would find the internal folder
            // and skip creating the loops.
            QDir(base).removeRecursively();
            return 1;
        }
    }

    QProcess pedal;
    pedal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Should the demo itself be killed, its children go with it.
    pedal.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    pedal.start(binDir + QStringLiteral("/spoolbox-pedalsim"),
                {QStringLiteral("--internal"), internalRoot, QStringLiteral("--external"), externalRoot,
                 QStringLiteral("--model"), model});
    // Gives up after 5 seconds without a started process.
    if (!pedal.waitForStarted(5000)) {
        err << "cannot start the virtual pedal: " << pedal.errorString() << "\n";
        return 1;
    }
    QByteArray line;
    // The simulator's first output line is its port. Output is read until a newline arrives, the
    // pedal exits, a stop signal comes, or 5 seconds pass without data.
    while (!line.contains('\n') && pedal.state() == QProcess::Running && !g_stopSignal) {
        if (pedal.waitForReadyRead(5000))
            line += pedal.readAllStandardOutput();
        else
            break;
    }
    // A signal during startup stops the pedal and exits with the shell convention 128 + signal
    // number.
    if (g_stopSignal) {
        stop(pedal, 3000);
        return 128 + g_stopSignal;
    }
    // When no newline arrived, indexOf gives -1 and left(-1) returns all the data read, so a
    // partial line is used as it is.
    const QString port = QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
    if (port.isEmpty()) {
        err << "the virtual pedal did not report its port\n";
        // kill, not stop: there is no grace period before exiting with status 1.
        pedal.kill();
        return 1;
    }
    err << "Virtual pedal \"" << model << "\" on " << port << "\n";
    err.flush();

    // The program runs on a library of the demo's own, filled with a few loops and a LoopList.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The real home is kept because the X authority file is looked up there, and the child's HOME
    // points at the demo's folder.
    const QString realHome = QDir::homePath();
    const QString home = base + QStringLiteral("/home");
    // An XAUTHORITY already set in the environment is left unchanged.
    if (!env.contains(QStringLiteral("XAUTHORITY")) && QFile::exists(realHome + QStringLiteral("/.Xauthority")))
        env.insert(QStringLiteral("XAUTHORITY"), realHome + QStringLiteral("/.Xauthority"));
    // All XDG folders point into the demo home, so the program's settings, data, cache and state
    // stay apart from the user's own.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    // A virtual pedal has no firmware to bring up to date: the demo never asks the update server.
    const QString settingsFile = home + QStringLiteral("/.config/Vantorra/Spoolbox HD.conf");
    // Written only when the file is absent, so settings changed in an earlier demo run are kept.
    if (!QFile::exists(settingsFile) && QDir().mkpath(QFileInfo(settingsFile).absolutePath())) {
        QFile settings(settingsFile);
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Settings]\nManualUpdate=true\n");
    }
    // What the library code logs while filling it goes to a file, not onto the terminal.
    SLog::setLogFilePath(base + QStringLiteral("/demo-library.log"));
    SLog::installHandler();
    // HOME is changed only around populate, so the library it fills is the demo's; it is restored
    // straight after for the rest of this process.
    qputenv("HOME", home.toLocal8Bit());
    const bool seeded = QDir().mkpath(home) && SDemoLibrary::populate(home + QStringLiteral("/Loops"));
    qputenv("HOME", realHome.toLocal8Bit());
    // A failed fill is reported but does not stop the demo.
    if (!seeded)
        err << "the demo library could not be filled; the program starts with what it holds\n";

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The pedal's port reaches the program through the environment variable that SPortDiscovery
    // names.
    env.insert(QString::fromLatin1(SPortDiscovery::virtualPortsVariable), port);
    program.setProcessEnvironment(env);
    program.start(binDir + QStringLiteral("/spoolbox-hd"), {});
    if (!program.waitForStarted(5000)) {
        err << "cannot start spoolbox-hd: " << program.errorString() << "\n";
        // When the program cannot start, the pedal started earlier is ended before exiting.
        pedal.terminate();
        pedal.waitForFinished(3000);
        return 1;
    }
    // Until the program closes, or a stop signal ends it and then the pedal.
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    // Reads every byte waiting in the pipe so the notifier stops firing, then stops the program.
    // The program's finished signal then quits the event loop.
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&program] {
        char bytes[16];
        while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        stop(program, 5000);
    });
    QObject::connect(&program, &QProcess::finished, &app, &QCoreApplication::quit);
    // The loop is skipped when the program already ended or a signal came first; the stop calls
    // below cover both cases.
    if (program.state() == QProcess::Running && !g_stopSignal)
        app.exec();
    // The program is stopped first, then the pedal it is connected to; stop does nothing to a
    // process that has already ended.
    stop(program, 5000);
    stop(pedal, 3000);
    if (g_stopSignal)
        return 128 + g_stopSignal;
    // A crash gives 1; otherwise the program's own exit code becomes the demo's.
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 1;
}
