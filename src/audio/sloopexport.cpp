/*
 * Builds the save dialog's filter list from the loop extensions, fits the chosen name to the
 * selected filter, and runs the export. exportFile checks that the source exists, is not the
 * target and reads as audio. It then picks a bit depth and hands the work to
 * SAudioFileOperations::convert. Each failing check or result becomes a translated sentence for
 * the user, which is also logged.
 */
#include "audio/sloopexport.h"

#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "core/slog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("SLoopExport", text);
}

std::filesystem::path fsPath(const QString& path)
{
    // The path is made absolute first, so a relative name resolves the way QFileInfo resolves it.
    return std::filesystem::path(QFileInfo(path).absoluteFilePath().toStdU16String());
}
} // namespace

const QStringList& SLoopExport::filters()
{
    // Built once, on the first call; later calls return the same list.
    static const QStringList all = [] {
        QStringList list;
        for (const QString& extension : SAudioFileInfo::loopExtensions())
            list << QStringLiteral("*.") + extension;
        return list;
    }();
    return all;
}

QString SLoopExport::dialogFilter()
{
    return filters().join(QStringLiteral(";;"));
}

QString SLoopExport::targetPath(const QString& chosen, const QString& selectedFilter)
{
    // A filter such as " *.flac" becomes "flac". With "*.wav", "song" gives "song.wav" and
    // "song.WAV" is kept as it is. An empty filter leaves the name alone.
    QString extension = selectedFilter.trimmed();
    if (extension.startsWith(QLatin1String("*.")))
        extension = extension.mid(2);
    if (extension.isEmpty() || chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        return chosen;
    return chosen + QLatin1Char('.') + extension;
}

bool SLoopExport::isSameFile(const QString& a, const QString& b)
{
    std::error_code error;
    // equivalent reports an error when either file does not exist yet, as a new target often does.
    // The comparison of cleaned absolute paths then still catches the same name written
    // differently.
    if (std::filesystem::equivalent(fsPath(a), fsPath(b), error))
        return true;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

bool SLoopExport::exportFile(const QString& source, const QString& target, QString* error)
{
    SLOG_SCOPE();
    const auto failWith = [error](const QString& text) {
        SLOG_WARN("Export failed: %s", qUtf8Printable(text));
        if (error)
            *error = text;
        return false;
    };
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return failWith(tr("The loop's file %1 does not exist.").arg(QDir::toNativeSeparators(source)));
    if (isSameFile(source, target))
        return failWith(tr("The loop can not be exported onto its own file %1. Please choose another name.")
                            .arg(QDir::toNativeSeparators(target)));
    const SAudioFileInfo::stFormat format = SAudioFileInfo::read(source);
    if (!format.readable)
        return failWith(tr("The file %1 can not be read as audio.").arg(QDir::toNativeSeparators(source)));

    // A source with no known depth exports at 16 bits. For FLAC, 8 bits becomes 16 and 32 bits
    // becomes 24.
    int bits = format.bitsPerSample > 0 ? format.bitsPerSample : 16;
    // FLAC holds 16 or 24 bits only.
    if (QFileInfo(target).suffix().compare(QLatin1String("flac"), Qt::CaseInsensitive) == 0)
        bits = bits <= 16 ? 16 : 24;
    // The conversion writes a file of its own and moves it over the target only when complete.
    const int result = SAudioFileOperations::convert(source, target, format.channels, false, bits, 0, nullptr);
    switch (result) {
    case SAudioFileOperations::E_RESULT_SUCCESS:
        return true;
    case SAudioFileOperations::E_RESULT_SOURCE_MISSING:
        return failWith(tr("The loop's file %1 does not exist.").arg(QDir::toNativeSeparators(source)));
    case SAudioFileOperations::E_RESULT_NO_READER:
        return failWith(tr("The file %1 can not be read as audio.").arg(QDir::toNativeSeparators(source)));
    case SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM:
        return failWith(tr("%1 could not be written. Please check that the folder exists and that there is "
                           "enough space.")
                            .arg(QDir::toNativeSeparators(target)));
    // Any other result, including ones not listed here, is reported as the target format not
    // taking this loop.
    default:
        return failWith(tr("This loop can not be written as a %1 file.")
                            .arg(QFileInfo(target).suffix().toLower()));
    }
}
