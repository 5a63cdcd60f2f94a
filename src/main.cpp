#include "app/sapplication.h"

int main(int argc, char* argv[])
{
    // Ties the window to its menu entry and icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantorra.SpoolboxHD"));
    SApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
    return app.execSingleInstance();
}
