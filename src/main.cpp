#include "app/sapplication.h"

#include "core/slog.h"
#include "update/supdatesettings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Answered before anything else starts: it needs no display and no log.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("spoolbox-hd %s\n", qUtf8Printable(SUpdateSettings::installedAppVersionText()));
            return 0;
        }
    }
    // From the first message on: what Qt says while starting goes to the log, not the terminal.
    SLog::installHandler();
    // Ties the window to its menu entry and icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantorra.SpoolboxHD"));
    SApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
    const int result = app.execSingleInstance();
    // A run that ended before its log existed says why on the terminal.
    SLog::releaseHeld();
    return result;
}
