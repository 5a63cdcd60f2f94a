/*
 * Applies an audio change to a library loop's file and keeps every library row on that file in
 * step with the result. writeInPlace() runs a Work function into a hidden temporary sibling and
 * renames it over the target, so the target changes only when the new audio is complete. replace()
 * and saveAs() build on it. Both then call calculateLengthAndUpdateDb(), which measures the file
 * again and rewrites the length, the checksum and a fresh guidpatch in every row on the file as
 * one set of changes. The remaining helpers supply the length limit, a proposed file name and
 * messages for the user.
 */
#include "sync/sloopaudioeditor.h"

#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "core/slog.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlField>
#include <QTemporaryFile>
#include <QUuid>

#include <cmath>
#include <filesystem>

namespace {
// Existing files are compared after resolving links. If either file is missing, the cleaned
// absolute paths are compared instead.
bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

bool isReadOnly(const QFileInfo& info)
{
    // The owner's write bit too: a superuser may write anything, a read-only mark still counts.
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

// The name is escaped before it is wrapped, so a file name containing '<' or '&' shows literally
// in rich text.
QString bold(const QString& text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}
} // namespace

SLoopAudioEditor::Work SLoopAudioEditor::levelWork(bool attenuate, float decibels)
{
    // The lambda holds its own copies of attenuate and decibels, so the Work stays usable after
    // levelWork returns.
    return [attenuate, decibels](const QString& source, const QString& destination) {
        SLOG_PLAIN("target file path: %s, source file path: %s", qUtf8Printable(destination), qUtf8Printable(source));
        return SAudioFileOperations::level(attenuate, decibels, source, destination, nullptr);
    };
}

bool SLoopAudioEditor::multiplyFits(qint64 milliseconds, int extraCopies)
{
    if (milliseconds < 0 || extraCopies < 0)
        return false;
    // The division test comes first so the multiplication cannot overflow. For example, 200000 ms
    // with 2 extra copies makes 600000 ms and fits, while 200001 ms does not.
    return milliseconds <= kMaxMilliseconds / (qint64(extraCopies) + 1) &&
           milliseconds * (qint64(extraCopies) + 1) <= kMaxMilliseconds;
}

qint64 SLoopAudioEditor::loopMilliseconds(const QSqlRecord& row)
{
    const QString length = row.value(LoopColumn::Length).toString();
    // The row's length text is turned into milliseconds and rounded. The file's duration is
    // rounded up, so "00:10.000" with a 10.0004 s file gives 10001.
    const qint64 stated = qint64(std::llround(SLoopRecord::secondsOfLength(length) * 1000.0));
    const double seconds = SAudioFileInfo::read(row.value(LoopColumn::FilePath).toString()).seconds();
    SLOG_PLAIN("strLength: %s, time: %lld", qUtf8Printable(length), stated);
    // A stale length in the row must not let a too-long file through.
    return std::max(stated, qint64(std::ceil(seconds * 1000.0)));
}

QString SLoopAudioEditor::proposedSaveName(const QString& source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    // dot > 0 treats a leading dot as part of the name. "take.1.wav" becomes
    // "take.1-converted.wav", and ".loop" becomes ".loop-converted".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return info.absolutePath() + QLatin1Char('/') + base + QStringLiteral("-converted") + extension;
}

QString SLoopAudioEditor::failureText(int result, const QString& fileName)
{
    const QString file = bold(fileName);
    // The default branch covers success and any code not listed here.
    switch (result) {
    case SAudioFileOperations::E_RESULT_SOURCE_MISSING:
        return tr("The file '%1' was not found.").arg(file);
    case SAudioFileOperations::E_RESULT_NO_READER:
        return tr("The file '%1' could not be read as audio.").arg(file);
    case SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM:
        return tr("The changed audio of '%1' could not be written. Please check that its folder is writable and "
                  "has enough free space.")
            .arg(file);
    case SAudioFileOperations::E_RESULT_NO_FORMAT:
        return tr("The audio format of '%1' can not be changed.").arg(file);
    case SAudioFileOperations::E_RESULT_CANCELLED:
        return tr("The operation was cancelled; '%1' was left as it was.").arg(file);
    default:
        return tr("The file '%1' could not be changed.").arg(file);
    }
}

SLoopAudioEditor::stOutcome SLoopAudioEditor::writeInPlace(const QString& source, const QString& target,
                                                           const Work& work)
{
    stOutcome outcome;
    const QFileInfo targetInfo(target);
    const QString shown = QFileInfo(source).fileName();
    // An existing read-only target is refused before any audio work. A target that does not exist
    // yet is allowed, as when saving under a new name.
    if (targetInfo.exists() && isReadOnly(targetInfo)) {
        outcome.error = tr("The file '%1' is read-only, so it was left as it was.").arg(bold(targetInfo.fileName()));
        return outcome;
    }
    // A link stands for the file it names: that file is replaced, the link stays.
    const QString real = targetInfo.isSymLink() ? targetInfo.canonicalFilePath() : targetInfo.absoluteFilePath();
    const QFileInfo realInfo(real);
    const QString suffix = realInfo.suffix().isEmpty() ? QString() : QLatin1Char('.') + realInfo.suffix();
    // Hidden, unique, beside the file it replaces (a rename never crosses file systems).
    QTemporaryFile sibling(realInfo.absolutePath() + QStringLiteral("/.") + realInfo.completeBaseName() +
                           QStringLiteral("-XXXXXX") + suffix);
    if (!sibling.open()) {
        outcome.error = failureText(SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM, shown);
        return outcome;
    }
    // Only the name is handed to work. The QTemporaryFile object still removes the sibling when
    // this function leaves on any of the failure paths below.
    sibling.close();
    const int result = work(source, sibling.fileName());
    // An empty result counts as a failure even when work reports success, and it is shown as a
    // write failure.
    if (result != SAudioFileOperations::E_RESULT_SUCCESS || QFileInfo(sibling.fileName()).size() == 0) {
        SLOG_WARN("Changing %s into %s failed: %d", qUtf8Printable(source), qUtf8Printable(real), result);
        outcome.error = failureText(result == SAudioFileOperations::E_RESULT_SUCCESS
                                        ? int(SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM)
                                        : result,
                                    shown);
        return outcome;
    }
    // The new file takes the old file's permissions. For a new target it gets owner read/write
    // plus read for group and others.
    QFile::setPermissions(sibling.fileName(),
                          realInfo.exists() ? realInfo.permissions()
                                            : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::error_code error;
    // rename replaces an existing file at real directly, so there is no moment when neither the
    // old nor the new audio is present.
    std::filesystem::rename(std::filesystem::path(sibling.fileName().toStdU16String()),
                            std::filesystem::path(real.toStdU16String()), error);
    if (error) {
        SLOG_WARN("Couldn't rename %s over %s: %s", qUtf8Printable(sibling.fileName()), qUtf8Printable(real),
                  error.message().c_str());
        outcome.error = tr("The file '%1' could not be replaced, so it was left as it was.")
                            .arg(bold(realInfo.fileName()));
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

SLoopAudioEditor::stOutcome SLoopAudioEditor::replace(const QSqlRecord& row, const Work& work)
{
    SLOG_SCOPE();
    const QString source = row.value(LoopColumn::FilePath).toString();
    stOutcome outcome = writeInPlace(source, source, work);
    // The database is updated only after the file has been replaced.
    if (!outcome.ok)
        return outcome;
    QSqlRecord record = row;
    calculateLengthAndUpdateDb(source, record);
    outcome.rowId = record.value(LoopColumn::Id).toInt();
    return outcome;
}

SLoopAudioEditor::stOutcome SLoopAudioEditor::saveAs(const QSqlRecord& row, const QString& target, const Work& work)
{
    SLOG_SCOPE();
    const QString source = row.value(LoopColumn::FilePath).toString();
    // Saving onto the source itself goes through replace(), so the existing row is updated instead
    // of a second row being added for the same file.
    if (sameFile(source, target))
        return replace(row, work);
    stOutcome outcome = writeInPlace(source, target, work);
    if (!outcome.ok)
        return outcome;

    const QString path = QFileInfo(target).absoluteFilePath();
    // libraryRowForFile gives -1 when no library row shows the path. In that case, or when the row
    // cannot be fetched, a new row is inserted below.
    if (const int existing = SLoopRepository::libraryRowForFile(path); existing >= 0) {
        // The library shows that file already: its row follows the new audio.
        const QList<QSqlRecord> rows = SLoopRepository::rows({existing});
        if (!rows.isEmpty()) {
            QSqlRecord record = rows.first();
            calculateLengthAndUpdateDb(path, record);
            outcome.rowId = existing;
            return outcome;
        }
    }
    QSqlRecord record = row;
    // The copy drops identity, versions and device placement, so the new row is a library-only
    // loop that points at target.
    SLoopRecord::setNull(record, {LoopColumn::Id, LoopColumn::GuidPatch, LoopColumn::GuidOriginal,
                                  LoopColumn::LoopListId, LoopColumn::DeviceId,
                                  LoopColumn::DeviceName, LoopColumn::StoragePath,
                                  LoopColumn::SlotNumber, LoopColumn::TempPath});
    SLoopRecord::setText(record, LoopColumn::IsValid, QStringLiteral("false"));
    SLoopRecord::setText(record, LoopColumn::InLibrary, QStringLiteral("true"));
    SLoopRecord::setText(record, LoopColumn::Name, QFileInfo(path).completeBaseName());
    SLoopRecord::setText(record, LoopColumn::FilePath, path);
    QList<QSqlRecord> inserted {record};
    // The record is read back from inserted after the insert, and the new row's Id is taken from
    // it.
    if (!SLoopRepository::insert(inserted)) {
        outcome.ok = false;
        outcome.error = tr("'%1' was written, but the library could not add it.").arg(bold(QFileInfo(path).fileName()));
        return outcome;
    }
    record = inserted.first();
    calculateLengthAndUpdateDb(path, record);
    outcome.rowId = record.value(LoopColumn::Id).toInt();
    return outcome;
}

bool SLoopAudioEditor::calculateLengthAndUpdateDb(const QString& path, QSqlRecord& record)
{
    SLOG_SCOPE();
    qint64 checksum = 0;
    const SAudioFileInfo::stFormat format = SAudioFileInfo::read(path, &checksum);
    const QString length = SLoopRecord::lengthText(format.seconds());
    SLOG_PLAIN("record(after generate): Length=%s", qUtf8Printable(length));

    // Every row that shows this file describes the new audio: its length, its
    // samples' checksum and, once it has identifiers, a new version of it. Rows
    // that shared a version keep sharing one. All of them or none.
    const int id = record.value(LoopColumn::Id).toInt();
    const QString stored = record.value(LoopColumn::FilePath).toString();
    bool ok = false;
    // A record that has no file path yet finds its sibling rows by path instead.
    QList<QSqlRecord> rows = SLoopRepository::rowsOnFile(stored.isEmpty() ? path : stored, &ok);
    if (!ok)
        return false;
    bool hasOwn = false;
    for (const QSqlRecord& row : std::as_const(rows))
        hasOwn = hasOwn || row.value(LoopColumn::Id).toInt() == id;
    // The record's own row is added when it is not among the rows on the file, for example when
    // its stored path differs from path.
    if (!hasOwn)
        rows << SLoopRepository::rows({id});
    // Maps each old guidpatch to one new uuid. Two rows that shared patch P both get the same new
    // value, while a row with another patch gets a different one.
    QHash<QString, QString> versions;
    QList<stRowChange> changes;
    for (const QSqlRecord& row : std::as_const(rows)) {
        stRowChange change;
        change.id = row.value(LoopColumn::Id).toInt();
        // Records the column's old and new value side by side, both typed by the new value's type.
        const auto set = [&](const QString& column, const QVariant& value) {
            QSqlField before(column, value.metaType());
            before.setValue(row.value(column));
            change.before.append(before);
            QSqlField after(column, value.metaType());
            after.setValue(value);
            change.after.append(after);
        };
        set(LoopColumn::Length, length);
        set(LoopColumn::FileChecksum, format.readable ? QVariant(checksum) : QVariant(QMetaType(QMetaType::LongLong)));
        const QString patch = row.value(LoopColumn::GuidPatch).toString();
        if (!patch.isEmpty()) {
            QString& next = versions[patch];
            if (next.isEmpty())
                next = QUuid::createUuid().toString(QUuid::WithoutBraces);
            set(LoopColumn::GuidPatch, next);
        }
        // record is given its own row's new values so the caller sees them without reading the row
        // again.
        if (change.id == id) {
            for (int i = 0; i < change.after.count(); ++i)
                record.setValue(change.after.fieldName(i), change.after.value(i));
        }
        changes << change;
    }
    // All rows change in one call, and only E_APPLY_DONE counts as success.
    return SLoopRepository::applyChanges(changes, true) == SLoopRepository::E_APPLY_DONE;
}
