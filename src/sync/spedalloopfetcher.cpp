/*
 * Copies pedal loops into a library folder as WAV files, then trims the result against audio the
 * library already holds. fetch names each file after the loop's cleaned name, made unique when
 * that file is taken. It writes the file under a hidden ".part" name, renames it into place and
 * points the record's Name and FilePath at it. versionsInLibrary can be asked first, so that rows
 * whose guidpatch the library knows need not be read. dropKnownAudio runs after fetch. records and
 * fetchedFrom stay index-parallel through both.
 */
#include "sync/spedalloopfetcher.h"

#include "audio/saudiochecksum.h"
#include "core/slog.h"
#include "library/sdatabasemanager.h"
#include "library/sloopnames.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SPedalLoopFetcher::libraryFolder()
{
    return QDir(SDatabaseManager::databaseFolder()).filePath(QStringLiteral("Library"));
}

SPedalLoopFetcher::stOutcome SPedalLoopFetcher::fetch(const QList<QSqlRecord>& deviceRows, const QString& folder,
                                                      const Reader& reader)
{
    SLOG_SCOPE();
    stOutcome outcome;
    // When the folder cannot be made, nothing is read and every row goes to failed under its shown
    // name.
    if (!QDir().mkpath(folder)) {
        SLOG_WARN("Could not make the folder %s", qUtf8Printable(folder));
        for (const QSqlRecord& row : deviceRows)
            outcome.failed << row.value(LoopColumn::Name).toString();
        return outcome;
    }
    for (qsizetype i = 0; i < deviceRows.size(); ++i) {
        QSqlRecord record = deviceRows.at(i);
        const QString shownName = record.value(LoopColumn::Name).toString();
        QString name = cleanLoopName(shownName);
        // A name that cleans to nothing still needs a file, so "Loop" is used.
        if (name.isEmpty())
            name = QStringLiteral("Loop");
        QString target = QDir(folder).filePath(name + QStringLiteral(".wav"));
        bool renamed = false;
        // A dangling symlink is not reported by exists() but is caught by isSymLink(), so either
        // one counts as a taken name.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            name = makeUniqueLoopName(name, folder);
            target = QDir(folder).filePath(name + QStringLiteral(".wav"));
            renamed = true;
        }
        // Written aside and renamed over only when complete.
        const QString part = QDir(folder).filePath(QStringLiteral(".") + name + QStringLiteral(".wav.part"));
        // A leftover part file from an earlier failed attempt is removed first, since QFile::copy
        // does not overwrite an existing file.
        QFile::remove(part);
        const QString staged = record.value(LoopColumn::TempPath).toString();
        bool got = false;
        // The staged copy wins when it is a file. A reader's read counts only if it leaves a
        // non-empty part file. With neither, got stays false and the loop fails.
        if (!staged.isEmpty() && QFileInfo(staged).isFile())
            got = QFile::copy(staged, part);
        else if (reader)
            got = reader(record.value(LoopColumn::FilePath).toString(), part) && QFileInfo(part).size() > 0;
        if (!got || !QFile::rename(part, target)) {
            QFile::remove(part);
            SLOG_WARN("Could not bring the loop %s into the library", qUtf8Printable(shownName));
            outcome.failed << shownName;
            continue;
        }
        // The record now follows the file: its name becomes the possibly uniquified one and its
        // path the final target.
        SLoopRecord::setText(record, LoopColumn::Name, name);
        SLoopRecord::setText(record, LoopColumn::FilePath, target);
        if (renamed)
            outcome.renamed << name;
        outcome.records << record;
        // fetchedFrom maps each kept record back to its input row: if row 1 of three fails,
        // fetchedFrom is {0, 2}.
        outcome.fetchedFrom << int(i);
    }
    return outcome;
}

QList<bool> SPedalLoopFetcher::versionsInLibrary(const QList<QSqlRecord>& deviceRows)
{
    // Only the guidpatch is given per row, with an empty second identifier. Row i reads
    // matches.value(i), so a row beyond the matches returned gets a default-constructed match.
    QList<SLoopRepository::stIdentifiers> ids;
    for (const QSqlRecord& row : deviceRows)
        ids << SLoopRepository::stIdentifiers {row.value(LoopColumn::GuidPatch).toString(), QString()};
    QList<SLoopRepository::stVersionMatch> matches;
    SLoopRepository::matchVersions(ids, matches);
    QList<bool> known;
    for (qsizetype i = 0; i < deviceRows.size(); ++i)
        known << matches.value(i).sameVersion;
    return known;
}

void SPedalLoopFetcher::dropKnownAudio(stOutcome& outcome, QStringList& known)
{
    // The walk runs backwards so that removeAt(i) never shifts a record not yet visited, and
    // prepend keeps known in the records' original order.
    for (qsizetype i = outcome.records.size() - 1; i >= 0; --i) {
        QSqlRecord& record = outcome.records[i];
        const QString file = record.value(LoopColumn::FilePath).toString();
        qint64 checksum = 0;
        // When the file cannot be checksummed, the record stays with FileChecksum null rather than
        // being dropped.
        if (!SAudioChecksum::ofFile(file, checksum)) {
            SLoopRecord::setNull(record, {LoopColumn::FileChecksum});
            continue;
        }
        if (SLoopRepository::libraryRowForChecksum(checksum) < 0) {
            SLoopRecord::setNumber(record, LoopColumn::FileChecksum, checksum);
            continue;
        }
        known.prepend(record.value(LoopColumn::Name).toString());
        QFile::remove(file);
        outcome.records.removeAt(i);
        outcome.fetchedFrom.removeAt(i);
    }
}
