/*
 * Gathers audio files from the paths a user gives and turns them into library rows. collectFiles()
 * walks folders without following links found inside them and puts each folder's files in natural
 * order. It also reports non-loop files and names that are not valid UTF-8. read() then filters
 * the list, dropping files the library already has by path or by samples, unreadable files and
 * files over the length limit. It builds one record per accepted file from a template made once by
 * sharedColumns() and completed by withFile(). The stLoop overloads build rows through
 * SLoopMapper, and addToLibrary() inserts them.
 */
#include "sync/sloopimporter.h"

#include "audio/saudiochecksum.h"
#include "audio/saudiofileinfo.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopmapper.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

} // namespace

bool SLoopImporter::exceedsLimit(double seconds)
{
    // Truncated to whole seconds, 601 or more.
    return !(seconds < double(kMaxSeconds + 1));
}

QStringList SLoopImporter::undecodableNames(const QString& folder, const QString& like)
{
    QStringList names;
    // The folder is listed with the raw byte names Qt leaves out. A folder that cannot be opened
    // gives an empty list.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(name);
        // Names that decode cleanly, including "." and "..", are skipped. When like is given, only
        // a bad name whose lossy decoding equals like is kept.
        if (!decoder.hasError() || (!like.isNull() && decoded != like))
            continue;
        QString shown;
        // Printable ASCII other than backslash is kept as is, and every other byte becomes an
        // escape. A byte 0xE9 shows as "\xE9" and a backslash as "\x5C", so the shown name cannot
        // be mistaken for an escape.
        for (const char c : name) {
            const uchar byte = uchar(c);
            if (byte >= 0x20 && byte < 0x7f && byte != '\\')
                shown += QLatin1Char(c);
            else
                shown += QString::asprintf("\\x%02X", byte);
        }
        names << QDir(folder).filePath(shown);
    }
    closedir(dir);
    names.sort();
    return names;
}

void SLoopImporter::filesInDirRecursive(const QString& folder, QStringList& files, bool& rejected,
                                        QStringList* rejectedFiles, QStringList* badNames)
{
    QStringList pending {folder};
    while (!pending.isEmpty()) {
        // takeLast makes this a depth-first walk with an explicit stack rather than real
        // recursion.
        const QString current = pending.takeLast();
        // A line per folder, not per file: a large drop would flood the log.
        SLOG_PLAIN("folder: %s", qUtf8Printable(current));
        const QFileInfoList entries =
            QDir(current).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            // Links inside the tree are skipped entirely, neither listed nor counted as refused,
            // so a link back to a parent folder cannot make the walk loop forever.
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                pending << entry.absoluteFilePath();
                continue;
            }
            if (SAudioFileInfo::isLoopFile(entry.fileName())) {
                files << entry.absoluteFilePath();
            } else {
                // rejected is only ever set here, never cleared, so one refused file anywhere
                // marks the whole walk.
                rejected = true;
                if (rejectedFiles)
                    *rejectedFiles << entry.absoluteFilePath();
            }
        }
        // Qt's listing leaves out names that are not UTF-8; they are told, not lost
        // without a word.
        if (badNames) {
            const QStringList names = undecodableNames(current);
            if (!names.isEmpty())
                SLOG_WARN("%d names in %s are not valid UTF-8 and were left out", int(names.size()),
                          qUtf8Printable(current));
            *badNames << names;
        }
    }
}

QStringList SLoopImporter::collectFiles(const QStringList& paths, bool* rejected, QStringList* rejectedFiles,
                                        QStringList* badNames)
{
    QStringList files;
    bool refused = false;
    for (const QString& path : paths) {
        // What the user named is taken as named, a link included; links met
        // inside folders are not followed.
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder's loops arrive in the order a file manager lists them
            // ("Take 9" before "Take 10"), not in the order the disk keeps them.
            const qsizetype first = files.size();
            // refused is shared by reference across every folder and path in this call.
            filesInDirRecursive(info.absoluteFilePath(), files, refused, rejectedFiles, badNames);
            // The C locale's collation ignores numeric mode; English stands in for it.
            QLocale locale;
            if (locale.language() == QLocale::C)
                locale = QLocale(QLocale::English);
            QCollator collator(locale);
            collator.setNumericMode(true);
            // A sort key per file is made once; comparing keys is far cheaper
            // than collating the names at every comparison of the sort.
            struct Keyed
            {
                QCollatorSortKey key;
                QString path;
            };
            std::vector<Keyed> keyed;
            // Only the files this folder added, from first onward, are sorted. Files from earlier
            // paths keep their place.
            keyed.reserve(size_t(files.size() - first));
            for (qsizetype i = first; i < files.size(); ++i)
                keyed.push_back({collator.sortKey(files.at(i)), files.at(i)});
            // Full paths are compared, so files in subfolders are grouped and ordered by their
            // folder path as well.
            std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
            for (size_t i = 0; i < keyed.size(); ++i)
                files[first + qsizetype(i)] = std::move(keyed[i].path);
        } else if (info.isFile() && SAudioFileInfo::isLoopFile(info.fileName())) {
            files << info.absoluteFilePath();
        } else {
            refused = true;
            if (rejectedFiles)
                *rejectedFiles << path;
        }
    }
    // rejected is optional, so the flag is only written out when the caller asked for it.
    if (rejected)
        *rejected = refused;
    return files;
}

SLoopImporter::stBatch SLoopImporter::read(const QStringList& files, E_ORIGIN origin, const Progress& progress)
{
    SLOG_SCOPE();
    stBatch batch;
    // The columns every imported row shares are filled once; asking the database
    // for the table's columns costs more than reading a header.
    const QSqlRecord shared = sharedColumns(SLoopRecord::blank(), origin);
    const int total = int(files.size());
    QSet<qint64> batchChecksums;
    QSet<QString> batchPaths;
    for (int i = 0; i < total; ++i) {
        const QString& path = files.at(i);
        // progress is called before each file. Returning false stops the batch and sets cancelled,
        // while records already built are kept in the batch.
        if (progress && !progress(i, total, path)) {
            batch.cancelled = true;
            break;
        }
        // A file the library shows already is not read at all.
        const QString full = QFileInfo(path).absoluteFilePath();
        // batchPaths catches the same file named twice in one drop. The path check comes before
        // reading, so such files cost no audio read.
        if (batchPaths.contains(full) || SLoopRepository::libraryRowForFile(full) >= 0) {
            batch.alreadyInLibrary << path;
            continue;
        }
        qint64 checksum = 0;
        const SAudioFileInfo::stFormat format = SAudioFileInfo::read(path, &checksum);
        if (!format.readable) {
            batch.unreadable << path;
            continue;
        }
        const double seconds = format.seconds();
        // The length test runs before the duplicate test, so a long copy of a library loop is
        // reported as too long.
        if (exceedsLimit(seconds)) {
            SLOG_DEBUG("File length exceeds: %s (%f s)", qUtf8Printable(path), seconds);
            batch.tooLong << path;
            continue;
        }
        // The same samples under another path count as already in the library, whether they match
        // a library row or an earlier file of this batch.
        if (batchChecksums.contains(checksum) || SLoopRepository::libraryRowForChecksum(checksum) >= 0) {
            SLOG_DEBUG("Already in the library: %s", qUtf8Printable(path));
            batch.alreadyInLibrary << path;
            continue;
        }
        // Checksums and paths are remembered only for files that were accepted.
        batchChecksums.insert(checksum);
        batchPaths.insert(full);
        batch.records << withFile(shared, path, seconds);
        batch.records.last().setValue(LoopColumn::FileChecksum, checksum);
    }
    // A final call with i equal to total reports completion. It is skipped after a cancel.
    if (progress && !batch.cancelled)
        progress(total, total, QString());
    return batch;
}

QSqlRecord SLoopImporter::recordFor(const QString& path, double seconds, E_ORIGIN origin)
{
    QSqlRecord record = withFile(sharedColumns(SLoopRecord::blank(), origin), path, seconds);
    qint64 checksum = 0;
    // If the checksum cannot be computed, the 0 placed by sharedColumns is replaced with null.
    if (SAudioChecksum::ofFile(path, checksum))
        record.setValue(LoopColumn::FileChecksum, checksum);
    else
        record.setNull(LoopColumn::FileChecksum);
    return record;
}

QString SLoopImporter::alreadyText(int count)
{
    // Zero or a negative count gives an empty string.
    if (count <= 0)
        return QString();
    return count == 1 ? QStringLiteral("already in the library: 1 file")
                      : QStringLiteral("already in the library: %1 files").arg(count);
}

QSqlRecord SLoopImporter::sharedColumns(QSqlRecord record, E_ORIGIN origin)
{
    SLoopRecord::setText(record, LoopColumn::IsValid, kFalse);
    SLoopRecord::setText(record, LoopColumn::InLibrary, kTrue);
    SLoopRecord::setText(record, LoopColumn::Rating, QStringLiteral("0"));
    SLoopRecord::setText(record, LoopColumn::Genre, QStringLiteral("Unspecified"));
    SLoopRecord::setText(record, LoopColumn::StopMode, QStringLiteral("StopInstantly"));
    SLoopRecord::setText(record, LoopColumn::RhythmType,
                         origin == E_ORIGIN_DIALOG ? QStringLiteral("Silence") : QStringLiteral("OFF-Silence"));
    SLoopRecord::setText(record, LoopColumn::BeatsPerMeasure, QStringLiteral("4"));
    SLoopRecord::setText(record, LoopColumn::BeatsPerMinute, QStringLiteral("120"));
    SLoopRecord::setText(record, LoopColumn::IsReversed, kFalse);
    SLoopRecord::setText(record, LoopColumn::IsLoop, kFalse);
    SLoopRecord::setText(record, LoopColumn::SettingsVersion, QStringLiteral("0"));
    SLoopRecord::setText(record, LoopColumn::AudioVersion, QStringLiteral("0"));
    // Starts as 0 in the template. read() overwrites it for each accepted file.
    SLoopRecord::setNumber(record, LoopColumn::FileChecksum, 0);
    // Typed as text once here, so that withFile only sets values.
    for (const char* column : {"Name", "Length", "Description", "filepath"})
        SLoopRecord::setText(record, QLatin1String(column), QString());
    return record;
}

QSqlRecord SLoopImporter::withFile(QSqlRecord record, const QString& path, double seconds)
{
    const QFileInfo info(path);
    const QString full = info.absoluteFilePath();
    record.setValue(LoopColumn::Name, info.completeBaseName());
    record.setValue(LoopColumn::Length, SLoopRecord::lengthText(seconds));
    // The description records the absolute path the file came from.
    record.setValue(LoopColumn::Description, QStringLiteral("Imported from ") + full);
    record.setValue(LoopColumn::FilePath, full);
    return record;
}

QSqlRecord SLoopImporter::recordFor(const stLoop& loop, std::optional<qint64> checksum)
{
    QSqlRecord record = SLoopRecord::blank();
    SLoopRecord::setText(record, LoopColumn::IsValid, kFalse);
    SLoopRecord::setText(record, LoopColumn::InLibrary, kTrue);
    SLoopMapper::fillColumns(record, loop);
    // Its samples, so that the same audio met again is known as this loop.
    qint64 sum = 0;
    // A checksum that is passed in is used as is. Otherwise it is computed from the file, and if
    // that fails the column keeps what the blank record held.
    if (!checksum && SAudioChecksum::ofFile(loop.filePath, sum))
        checksum = sum;
    if (checksum)
        SLoopRecord::setNumber(record, LoopColumn::FileChecksum, *checksum);
    return record;
}

bool SLoopImporter::addToLibrary(const QList<stLoop>& loops, const QList<std::optional<qint64>>& checksums)
{
    SLOG_SCOPE();
    QList<QSqlRecord> records;
    records.reserve(loops.size());
    // checksums.value(i) gives an empty optional past the end of the list, so a shorter list means
    // those checksums are computed from their files.
    for (qsizetype i = 0; i < loops.size(); ++i)
        records << recordFor(loops.at(i), checksums.value(i));
    // All records go to the repository in one insert, and its result is returned unchanged.
    return SLoopRepository::insert(records);
}
