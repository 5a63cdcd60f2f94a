#pragma once

#include <QString>

class QCoreApplication;

// The program's texts are English; its English translation only supplies the
// singular and plural of texts that count ("%n loop(s)" reads "1 loop",
// "2 loops"). Loaded once at start-up by the window and the command-line tool.
class STranslations
{
public:
    // Installs the English translation into app; false when it could not be read.
    static bool install(QCoreApplication* app);

    // A count and its noun for texts that are not translated, such as the
    // command-line tool's: "1 slot folder", "2 slot folders".
    static QString count(qint64 n, const QString& one, const QString& many);
};
