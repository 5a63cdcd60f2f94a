#include "app/sapplication.h"

#include "core/stranslations.h"

#include "app/sappstyle.h"
#include "app/simagecache.h"
#include "app/smainwindow.h"
#include "core/sglobals.h"
#include "core/slog.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLockFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {
// A stop signal only writes a byte here; the event loop reads it.
int g_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

// The session ending (SIGTERM) or Ctrl+C on the terminal (SIGINT) closes the
// window as the user would: the layout is saved, the pedal's rows of this run
// cleared and the single-instance lock released, so that the next start finds
// no stale lock to clear. Returns the notifier that hears them (null when the
// pipe cannot be made: the signals then end the program as before).
QSocketNotifier* catchStopSignals(QObject* parent)
{
    if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, parent);
}
} // namespace

SApplication::SApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    STranslations::install(this);
}

QString SApplication::lockFilePath()
{
    return SGlobals::instanceLockPath();
}

int SApplication::execSingleInstance()
{
    // The lock lives in the user's own folder: each user of the machine runs
    // one instance, and nobody else can take or plant it.
    QString error;
    if (!SGlobals::prepareUserFolder(&error)) {
        SLOG_CRITICAL("Cannot start: %s", qUtf8Printable(error));
        return 1;
    }
    QLockFile lock(lockFilePath());
    if (!lock.tryLock(0)) {
        SLOG_WARN("Another instance of the application is running");
        return 0;
    }
    lock.setStaleLockTime(0);

    // Read through the ICO reader alone (see SImageCache::icon).
    setWindowIcon(SImageCache::icon(QStringLiteral(":/images/Spoolbox.ico"), "ico"));
    // Under the style sheet, before it: the sheet then wraps this style.
    setStyle(new SAppStyle);

    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    const bool styled = styleSheet.open(QIODevice::ReadOnly);
    if (styled) {
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
        styleSheet.close();
    }
    // The images the window and its style sheet show first, ready before it is built.
    SImageCache::prime();

    auto window = std::make_unique<SMainWindow>();
    if (QSocketNotifier* stop = catchStopSignals(this)) {
        connect(stop, &QSocketNotifier::activated, this, [this, &window] {
            char bytes[16];
            while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
            }
            SLOG_DEBUG("Stop signal: closing");
            // Shown, it closes as if the user closed it (and may ask, during a
            // transfer); before that there is nothing to keep.
            if (window && window->isVisible())
                window->close();
            else
                quit();
        });
    }
    // Said once the window has installed the log: the terminal hears nothing at a normal start.
    if (styled)
        SLOG_DEBUG("Opened successfully");
    else
        SLOG_DEBUG("Failed to open");
    window->showSplash(tr("Loading..."), true);
    window->initialize();
    const int result = exec();
    window.reset();
    return result;
}
