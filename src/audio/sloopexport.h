#pragma once

#include <QString>
#include <QStringList>

// Writing a library loop out as an audio file of the user's choice: the save
// dialog's filters, the name the chosen filter gives, and the conversion itself.
class SLoopExport
{
public:
    // "*.wav", "*.aif", "*.aiff", "*.ogg", "*.flac", in the save dialog's order.
    static const QStringList& filters();
    // The filters joined for a file dialog ("*.wav;;*.aif;;...").
    static QString dialogFilter();
    // The chosen name with the selected filter's extension appended after a ".",
    // unless the name already ends in it (compared without regard to case).
    static QString targetPath(const QString& chosen, const QString& selectedFilter);
    // Both paths name the same file (also through a link, or a second name).
    static bool isSameFile(const QString& a, const QString& b);

    // Converts source into target keeping its channels, rate and (where the
    // target format allows it) bit depth; the file type follows the target's
    // extension. An existing target is replaced only once the new file is
    // complete. False with a sentence for the user in error.
    static bool exportFile(const QString& source, const QString& target, QString* error);
};
