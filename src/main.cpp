#include "app/sapplication.h"

#include "core/slog.h"

int main(int argc, char* argv[])
{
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
