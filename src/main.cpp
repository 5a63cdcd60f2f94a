#include "app/sapplication.h"

#include "core/slog.h"
#include "update/supdatesettings.h"

#include <cstdio>
#include <cstring>

namespace {
const char kHelp[] =
    "Usage: spoolbox-hd [--help] [--version]\n"
    "Keeps loops on the computer, groups them into LoopLists of 200 slots and moves them\n"
    "to and from the two memories of an Ostino looper pedal.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  SPOOLBOX_PEDAL_PORTS  colon-separated serial ports to use instead of USB (the virtual pedal)\n"
    "\n"
    "The pedal from the command line: spoolbox-cli --help\n";

// Answered before Qt starts: the window never opens for them.
int answerOnTerminal(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("spoolbox-hd %s\n", qUtf8Printable(SUpdateSettings::installedAppVersionText()));
            return 0;
        }
    }
    return -1;
}

// Qt aborts with a page of advice when it has no display; one line says it.
bool hasDisplay(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-platform") || !std::strncmp(argv[i], "-platform=", 10))
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    if (const int answered = answerOnTerminal(argc, argv); answered >= 0)
        return answered;
    if (!hasDisplay(argc, argv)) {
        std::fputs("spoolbox-hd: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    // From the first message on: what Qt says while starting goes to the log, not the terminal.
    SLog::installHandler();
    // Ties the window to its menu entry and icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantorra.SpoolboxHD"));
    SApplication app(argc, argv);
    // Every window's title bar names the program, also a message box that has no title of its own.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Spoolbox HD"));
    QApplication::setQuitOnLastWindowClosed(true);
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
    const int result = app.execSingleInstance();
    // A run that ended before its log existed says why on the terminal.
    SLog::releaseHeld();
    return result;
}
