/*
 * Starts the command-line tool: a core application with its name and translations, then `SCli`
 * runs the arguments after the program name, and both streams are flushed before the exit code is
 * returned.
 */
#include "scli.h"

#include "core/stranslations.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("spoolbox-cli"));
    STranslations::install(&app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    SCli cli(out, err);
    const int result = cli.run(app.arguments().mid(1));
    out.flush();
    err.flush();
    return result;
}
