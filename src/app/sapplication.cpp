#include "app/sapplication.h"

#include "core/stranslations.h"

#include "app/simagecache.h"
#include "app/smainwindow.h"
#include "core/sglobals.h"
#include "core/slog.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLockFile>

#include <memory>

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

    setWindowIcon(QIcon(QStringLiteral(":/images/Spoolbox.ico")));

    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    const bool styled = styleSheet.open(QIODevice::ReadOnly);
    if (styled) {
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
        styleSheet.close();
    }
    // The images the window and its style sheet show first, ready before it is built.
    SImageCache::prime();

    auto window = std::make_unique<SMainWindow>();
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
