/*
 * Levels the loudness or fits the tempo of loops' audio files and records how the library rows on
 * each changed file must change, so that the whole run can be undone and redone. run checks each
 * row and picks a target, which is either the original file or a new name beside it. It writes the
 * result into a hidden sibling and swaps that sibling into place, collecting a before and after
 * stRowChange for every row on the file, plus an inserted library row for a new file that has
 * none. The row changes are applied together at the end, and a cancel or a database failure swaps
 * every file back. apply(false) and apply(true) then toggle files and rows together, and discard
 * deletes the versions kept aside.
 */
#include "sync/sloopshaper.h"

#include "analysis/sloopanalyzer.h"
#include "analysis/sloudnessleveler.h"
#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "audio/stimestretcher.h"
#include "core/slog.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "sync/slibraryanalysis.h"
#include "sync/sloopaudioeditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlField>
#include <QTemporaryFile>
#include <QUuid>

#include <cmath>
#include <filesystem>

namespace {

// Codes the transform callbacks return beside SAudioFileOperations results; run tells them apart
// from real failures by comparing against them.
constexpr int kLeftAlone = SLoopShaper::E_LEFT_ALONE;
constexpr int kRatioRefused = SLoopShaper::E_RATIO_REFUSED;

bool renameOver(const QString& from, const QString& to)
{
    std::error_code error;
    // std::filesystem::rename replaces an existing destination, which QFile::rename refuses to do;
    // the UTF-16 paths keep non-ASCII names intact.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        SLOG_WARN("Couldn't rename %s to %s: %s", qUtf8Printable(from), qUtf8Printable(to), error.message().c_str());
    return !error;
}

// A fresh hidden name beside path (a rename never crosses file systems); the
// file is made, empty, so that nobody else takes the name.
QString hiddenSibling(const QString& path)
{
    // "/m/song.wav" gives a name such as "/m/.song-a1B2c3.wav" in the same folder, which keeps the
    // later renames within one file system.
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral("-XXXXXX")
                        + suffix);
    // The empty file must survive this scope, because it is what reserves the name; callers either
    // rename over it or remove it.
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    file.close();
    return file.fileName();
}

void setChange(stRowChange& change, const QSqlRecord& row, const QString& column, const QVariant& value)
{
    // The before and after fields are appended in step, so field k of before and of after always
    // name the same column.
    QSqlField before(column, value.metaType());
    before.setValue(row.value(column));
    change.before.append(before);
    QSqlField after(column, value.metaType());
    after.setValue(value);
    change.after.append(after);
}

QString bold(const QString& text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

} // namespace

double SLoopShaper::loopTempo(const QSqlRecord& row)
{
    const qint64 stored = row.value(LoopColumn::BeatsPerMinute).toLongLong();
    // The stored value is converted back to a tempo only when it is positive.
    const double typed = stored > 0 ? double(SDatabaseManager::tempoFromBpMinute(stored)) : 0.0;
    // The import's default says nothing about the loop: the detected tempo does.
    if (typed > 0.0 && std::isfinite(typed) && stored != SLibraryAnalysis::kDefaultBpm)
        return typed;
    SAnalysisRow analysis;
    if (SAnalysisRepository::find(row.value(LoopColumn::Id).toInt(), analysis, SDatabaseManager::database())
        && std::isfinite(analysis.tempo) && analysis.tempo > 0.0)
        return analysis.tempo;
    return typed > 0.0 && std::isfinite(typed) ? typed : 0.0;
}

QString SLoopShaper::fileTag(const stSettings& settings)
{
    // Whole-looking tempos drop the decimal: 120.02 gives "120bpm", 120.96 gives "121bpm" (0.04
    // from 121), and 97.5 gives "97.5bpm".
    if (settings.kind == E_FIT)
        return QString::number(settings.tempo, 'f', std::fabs(settings.tempo - std::round(settings.tempo)) < 0.05 ? 0 : 1)
               + QStringLiteral("bpm");
    return QStringLiteral("levelled");
}

QString SLoopShaper::newFileName(const QString& source, const QString& tag)
{
    const QFileInfo info(source);
    // "/m/song.wav" with the tag "levelled" gives "/m/song-levelled.wav"; if that name is taken,
    // "/m/song-levelled-2.wav" is tried, then -3 and so on.
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + tag;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString name = base + suffix;
    // isSymLink also catches a dangling link, for which exists() is false, so its name is never
    // reused either.
    for (int i = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++i)
        name = base + QStringLiteral("-%1").arg(i) + suffix;
    return name;
}

QString SLoopShaper::problems() const
{
    QStringList lines;
    for (const stReport& report : m_reports)
        if (!report.problem.isEmpty())
            lines << report.problem;
    // The run-wide error comes first, followed by each loop's problem, one per line.
    if (!m_error.isEmpty())
        lines.prepend(m_error);
    return lines.join(QLatin1Char('\n'));
}

int SLoopShaper::levelFile(const QString& source, const QString& destination, double targetLufs,
                           double ceilingDbtp, stReport& report, const SLoudnessLeveler::stKnown* known)
{
    // transform hands the callback one sample plane per channel together with the rate; the
    // callback changes the planes in place and its return value becomes the result.
    return SAudioFileOperations::transform(
        source, destination,
        [&](std::vector<std::vector<float>>& planes, double rate) {
            const SLoudnessLeveler::stResult result =
                SLoudnessLeveler::level(planes, rate, targetLufs, ceilingDbtp, known);
            report.measured = result.measured;
            report.lufsBefore = result.lufsBefore;
            report.lufsAfter = result.lufsAfter;
            report.truePeakAfterDb = result.truePeakAfterDb;
            report.limitingDb = result.limitingDb;
            // Silent audio is left alone, so run removes the output instead of replacing anything.
            return result.silent ? kLeftAlone : int(SAudioFileOperations::E_RESULT_SUCCESS);
        },
        nullptr);
}

int SLoopShaper::fitFile(const QString& source, const QString& destination, stReport& report)
{
    // Tempos closer than kSameTempoBpm are left alone without reading the file.
    if (std::fabs(report.fromBpm - report.toBpm) < STimeStretcher::kSameTempoBpm)
        return kLeftAlone;
    return SAudioFileOperations::transform(
        source, destination,
        [&report](std::vector<std::vector<float>>& planes, double rate) {
            const qint64 frames = planes.empty() ? 0 : qint64(planes.front().size());
            const qint64 fitted =
                STimeStretcher::fittedFrames(frames, rate, report.fromBpm, report.toBpm, &report.beats);
            // The ratio is checked before any stretching, so a refused fit costs no processing.
            if (!STimeStretcher::ratioAllowed(frames, fitted))
                return kRatioRefused;
            report.framesAfter = fitted;
            switch (STimeStretcher::stretch(planes, rate, fitted)) {
            case STimeStretcher::E_DONE:
                return int(SAudioFileOperations::E_RESULT_SUCCESS);
            case STimeStretcher::E_RATIO:
                return kRatioRefused;
            case STimeStretcher::E_CANCELLED:
                return int(SAudioFileOperations::E_RESULT_CANCELLED);
            default:
                // Any other stretch outcome is reported as an unreadable format.
                return int(SAudioFileOperations::E_RESULT_NO_FORMAT);
            }
        },
        nullptr);
}

double SLoopShaper::detectedTempo(const QString& path)
{
    const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
    // An invalid analysis or a non-positive tempo both give 0, which callers treat as "no tempo".
    return analysis.isValid() && analysis.tempo > 0.0 ? analysis.tempo : 0.0;
}

// Exchanges the file at path with the one named by aside and then stores the displaced file's name
// in aside, so calling it again undoes it. For a new target: the first call moves the sibling into
// place and aside becomes empty; the second hides the file under a fresh name kept in aside; the
// third moves it back.
bool SLoopShaper::swap(stFileSwap& file)
{
    QString kept;
    if (QFileInfo::exists(file.path)) {
        kept = hiddenSibling(file.path);
        // The existing file is first moved onto the reserved hidden name, so that path is free for
        // the new one.
        if (kept.isEmpty() || !renameOver(file.path, kept)) {
            // Removes the empty placeholder that hiddenSibling made.
            if (!kept.isEmpty())
                QFile::remove(kept);
            return false;
        }
    }
    if (!file.aside.isEmpty() && !renameOver(file.aside, file.path)) {
        // If the new file could not be moved in, the displaced file goes back to path, leaving
        // things as they were.
        if (!kept.isEmpty())
            renameOver(kept, file.path);
        return false;
    }
    file.aside = kept;
    return true;
}

bool SLoopShaper::run(const QList<int>& ids, const stSettings& settings, const QStringList& targets,
                      const Progress& progress)
{
    SLOG_SCOPE();
    // Each run starts from no reports, files, changes or error.
    m_reports.clear();
    m_files.clear();
    m_changes.clear();
    m_error.clear();
    m_forward = false;
    // A NaN tempo fails the positive test as well.
    if (settings.kind == E_FIT && !(settings.tempo > 0.0 && std::isfinite(settings.tempo))) {
        m_error = tr("The tempo to fit to must be above 0 BPM.");
        return false;
    }

    QHash<int, QSqlRecord> byId;
    // All rows are fetched at once and looked up by id; an id with no row gets a problem report of
    // its own.
    for (const QSqlRecord& row : SLoopRepository::rows(ids))
        byId.insert(row.value(LoopColumn::Id).toInt(), row);
    QSet<QString> replacedFiles;
    QSet<QString> claimed;
    // Which report each row change shows, for the new rows' ids.
    QHash<int, int> reportOfChange;
    bool cancelled = false;
    for (int i = 0; i < ids.size(); ++i) {
        stReport report;
        report.sourceId = ids.at(i);
        const auto found = byId.constFind(ids.at(i));
        if (found == byId.constEnd()) {
            report.problem = tr("A loop is no longer in the library.");
            m_reports << report;
            continue;
        }
        const QSqlRecord& row = *found;
        report.name = row.value(LoopColumn::Name).toString();
        // The callback gets the index, the count and the name; a false answer cancels the whole
        // run before this row is touched.
        if (progress && !progress(i, int(ids.size()), report.name)) {
            cancelled = true;
            break;
        }
        const bool librarySource = SLoopRecord::isTrueText(row.value(LoopColumn::InLibrary));
        // A row neither in the library nor in a LoopList is treated as the pedal's and is not
        // changed.
        if (!librarySource && row.value(LoopColumn::LoopListId).isNull()) {
            report.problem = tr("'%1' is on the pedal: change it in the library, then copy it to the pedal again.")
                                 .arg(bold(report.name));
            m_reports << report;
            continue;
        }
        const QString source = row.value(LoopColumn::FilePath).toString();
        const QFileInfo sourceInfo(source);
        const QString shown = sourceInfo.fileName();
        if (source.isEmpty() || !sourceInfo.isFile()) {
            report.problem = SLoopAudioEditor::failureText(SAudioFileOperations::E_RESULT_SOURCE_MISSING,
                                                           shown.isEmpty() ? report.name : shown);
            m_reports << report;
            continue;
        }
        if (settings.kind == E_FIT) {
            report.fromBpm = loopTempo(row);
            report.toBpm = settings.tempo;
            // A NaN or non-positive tempo fails this test.
            if (!(report.fromBpm > 0.0)) {
                report.problem = tr("'%1' has no tempo: type it in the Tempo column, or let the analysis detect it, "
                                    "then fit it again.")
                                     .arg(bold(report.name));
                m_reports << report;
                continue;
            }
            if (std::fabs(report.fromBpm - settings.tempo) < STimeStretcher::kSameTempoBpm) {
                report.leftAlone = true;
                m_reports << report;
                continue;
            }
        }

        // A link stands for the file it names: that file is replaced, the link stays.
        QString target;
        if (settings.replace) {
            // A link resolves to the file it names, so two rows on different links to one file
            // meet in replacedFiles.
            target = sourceInfo.isSymLink() ? sourceInfo.canonicalFilePath() : sourceInfo.absoluteFilePath();
            if (replacedFiles.contains(target)) {
                report.leftAlone = true; // the same file, changed already for an earlier row
                m_reports << report;
                continue;
            }
            const QFileInfo targetInfo(target);
            // Both the effective write check and the owner's write bit must pass.
            if (!targetInfo.isWritable() || !(targetInfo.permissions() & QFileDevice::WriteOwner)) {
                report.problem = tr("The file '%1' is read-only, so it was left as it was.").arg(bold(shown));
                m_reports << report;
                continue;
            }
        } else {
            // A target supplied by the caller at the same index wins; otherwise a name is made up
            // beside the source.
            target = i < targets.size() && !targets.at(i).isEmpty() ? QFileInfo(targets.at(i)).absoluteFilePath()
                                                                     : QString();
            if (target.isEmpty()) {
                target = newFileName(source, fileTag(settings));
                // Names chosen earlier in this run have no file yet, so newFileName cannot see
                // them. Two rows on "/m/a.wav" would both get "/m/a-levelled.wav"; the second
                // moves on to "/m/a-levelled-2.wav".
                for (int n = 2; claimed.contains(target); ++n)
                    target = newFileName(source, fileTag(settings) + QStringLiteral("-%1").arg(n));
            }
            claimed.insert(target);
        }

        // The output is written beside the target, so swapping it in is a rename within one
        // folder.
        const QString sibling = hiddenSibling(target);
        if (sibling.isEmpty()) {
            report.problem = SLoopAudioEditor::failureText(SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM, shown);
            m_reports << report;
            continue;
        }
        // A file the library analysed since it last changed (a library loop,
        // or the library loop a LoopList slot plays): its loudness and true
        // peak are known, and a gain alone needs no measuring.
        SLoudnessLeveler::stKnown known;
        bool knows = false;
        if (settings.kind == E_LEVEL) {
            // A LoopList row borrows the analysis of the library row on the same file;
            // SLibraryAnalysis::current must confirm that the analysis still fits the source.
            const int analysed = librarySource ? ids.at(i) : SLoopRepository::libraryRowForFile(source);
            SAnalysisRow analysis;
            knows = analysed >= 0
                    && SLibraryAnalysis::current(analysed, source, analysis, SDatabaseManager::database())
                    && std::isfinite(analysis.loudnessLufs) && std::isfinite(analysis.truePeakDb);
            known = {analysis.loudnessLufs, analysis.truePeakDb};
        }
        const int result = settings.kind == E_LEVEL ? levelFile(source, sibling, settings.targetLufs,
                                                                settings.ceilingDbtp, report, knows ? &known : nullptr)
                                                    : fitFile(source, sibling, report);
        // An empty output also counts as failure, which covers a sibling that is still only the
        // placeholder; a "success" with an empty file is reported as no output stream.
        if (result != SAudioFileOperations::E_RESULT_SUCCESS || QFileInfo(sibling).size() == 0) {
            QFile::remove(sibling);
            if (result == kLeftAlone) {
                report.leftAlone = true;
            } else if (result == kRatioRefused) {
                report.problem = tr("'%1' at %2 BPM can not be fitted to %3 BPM: a stretch beyond half or twice its "
                                    "length would smear its sound.")
                                     .arg(bold(report.name), QString::number(report.fromBpm, 'f', 1),
                                          QString::number(report.toBpm, 'f', 1));
            } else {
                report.problem = SLoopAudioEditor::failureText(
                    result == SAudioFileOperations::E_RESULT_SUCCESS ? int(SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM)
                                                                    : result,
                    shown);
            }
            m_reports << report;
            continue;
        }
        // The new file takes the replaced file's permissions, or owner read-write and read for
        // everyone else when the target is new.
        QFile::setPermissions(sibling, QFileInfo::exists(target)
                                           ? QFileInfo(target).permissions()
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ReadOther);
        stFileSwap file {target, sibling};
        // On failure the original stays, and the sibling is removed so that nothing is left aside.
        if (!swap(file)) {
            QFile::remove(sibling);
            report.problem = tr("The file '%1' could not be replaced, so it was left as it was.")
                                 .arg(bold(QFileInfo(target).fileName()));
            m_reports << report;
            continue;
        }
        // Only files that really changed reach m_files, which is what undo, redo and discard walk.
        m_files << file;
        if (settings.replace)
            replacedFiles.insert(target);

        // The rows on the changed file follow it.
        qint64 checksum = 0;
        const SAudioFileInfo::stFormat format = SAudioFileInfo::read(target, &checksum);
        const QString length = SLoopRecord::lengthText(format.seconds());
        // An unreadable result stores a null checksum rather than a made-up one.
        const QVariant checksumValue = format.readable ? QVariant(checksum) : QVariant(QMetaType(QMetaType::LongLong));
        // Only used when fitting; levelling never writes the tempo.
        const qint64 tempo = SLibraryAnalysis::storedTempo(settings.tempo);
        const QString rowsPath = settings.replace ? source : target;
        bool ok = false;
        // When replacing, the rows on the source path (which may be a link) and those on the
        // resolved file are both collected; seen skips a row found twice.
        QList<QSqlRecord> onFile = SLoopRepository::rowsOnFile(rowsPath, &ok);
        if (settings.replace && rowsPath != target)
            onFile << SLoopRepository::rowsOnFile(target);
        QSet<int> seen;
        bool hasLibraryRow = false;
        QHash<QString, QString> versions;
        report.changed = true;
        const int reportIndex = int(m_reports.size());
        for (const QSqlRecord& each : std::as_const(onFile)) {
            const int id = each.value(LoopColumn::Id).toInt();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            stRowChange change;
            change.id = id;
            setChange(change, each, LoopColumn::Length, length);
            setChange(change, each, LoopColumn::FileChecksum, checksumValue);
            const QString patch = each.value(LoopColumn::GuidPatch).toString();
            if (!patch.isEmpty()) {
                // All rows sharing an old patch id get the same new one: a library row and a
                // LoopList slot both on P both move to the same fresh id Q. Rows without a patch
                // id get none.
                QString& next = versions[patch];
                if (next.isEmpty())
                    next = QUuid::createUuid().toString(QUuid::WithoutBraces);
                setChange(change, each, LoopColumn::GuidPatch, next);
            }
            if (settings.kind == E_FIT)
                setChange(change, each, LoopColumn::BeatsPerMinute, tempo);
            m_changes << change;
            const bool library = SLoopRecord::isTrueText(each.value(LoopColumn::InLibrary));
            // The report points at the first library row on the file.
            if (library && !hasLibraryRow) {
                hasLibraryRow = true;
                report.rowId = id;
            }
        }
        // A replaced file with no library row on it reports the row that was processed.
        if (settings.replace && report.rowId < 0)
            report.rowId = ids.at(i);
        // A new file that no library row plays gets one, copied from the source row. Its
        // identifiers and its pedal and LoopList columns are nulled, and it is named after the new
        // file.
        if (!settings.replace && !hasLibraryRow) {
            QSqlRecord record = row;
            SLoopRecord::setNull(record, {LoopColumn::Id, LoopColumn::GuidPatch,
                                          LoopColumn::GuidOriginal, LoopColumn::LoopListId,
                                          LoopColumn::DeviceId, LoopColumn::DeviceName,
                                          LoopColumn::StoragePath, LoopColumn::SlotNumber,
                                          LoopColumn::TempPath});
            SLoopRecord::setText(record, LoopColumn::IsValid, QStringLiteral("false"));
            SLoopRecord::setText(record, LoopColumn::InLibrary, QStringLiteral("true"));
            SLoopRecord::setText(record, LoopColumn::Name, QFileInfo(target).completeBaseName());
            SLoopRecord::setText(record, LoopColumn::FilePath, target);
            SLoopRecord::setText(record, LoopColumn::Length, length);
            record.setValue(LoopColumn::FileChecksum, checksumValue);
            if (settings.kind == E_FIT)
                SLoopRecord::setNumber(record, LoopColumn::BeatsPerMinute, tempo);
            stRowChange insertion;
            insertion.after = record;
            // Remembers which report belongs to this insertion, so the report can learn the new
            // row's id once it exists.
            reportOfChange.insert(int(m_changes.size()), reportIndex);
            m_changes << insertion;
        }
        if (!settings.replace && !librarySource) {
            // A LoopList's slot plays the new version; the library keeps the original.
            stRowChange slot;
            // The LoopList slot is pointed at the new file, and gets a fresh patch id of its own
            // if it had one.
            slot.id = ids.at(i);
            setChange(slot, row, LoopColumn::FilePath, target);
            setChange(slot, row, LoopColumn::Length, length);
            setChange(slot, row, LoopColumn::FileChecksum, checksumValue);
            if (!row.value(LoopColumn::GuidPatch).toString().isEmpty())
                setChange(slot, row, LoopColumn::GuidPatch, QUuid::createUuid().toString(QUuid::WithoutBraces));
            if (settings.kind == E_FIT)
                setChange(slot, row, LoopColumn::BeatsPerMinute, tempo);
            m_changes << slot;
        }
        m_reports << report;
    }

    // Swapping back in reverse order restores each original. Afterwards each aside holds the
    // produced audio, which is then deleted.
    const auto undoFiles = [this] {
        for (qsizetype i = m_files.size() - 1; i >= 0; --i) {
            swap(m_files[i]);
            if (!m_files[i].aside.isEmpty())
                QFile::remove(m_files[i].aside);
        }
        m_files.clear();
    };
    // Files changed before the cancel are put back as well, so a cancelled run changes nothing.
    if (cancelled) {
        undoFiles();
        m_changes.clear();
        m_error = tr("Cancelled: every loop was left as it was.");
        for (stReport& report : m_reports)
            report.changed = false;
        return false;
    }
    // Nothing changed on disk means nothing to record; the reports say why, and m_error stays
    // empty.
    if (m_files.isEmpty())
        return false;
    // All row changes go through in one call; if they fail, every file is swapped back so disk and
    // library agree.
    if (SLoopRepository::applyChanges(m_changes, true) != SLoopRepository::E_APPLY_DONE) {
        undoFiles();
        m_changes.clear();
        m_error = tr("The library could not record the changed loops, so every file was left as it was.");
        for (stReport& report : m_reports)
            report.changed = false;
        return false;
    }
    // New rows as the table holds them (defaults filled in), so that undo finds what it expects.
    for (auto it = reportOfChange.constBegin(); it != reportOfChange.constEnd(); ++it) {
        // By now the insertion carries the id its row received when applied; the stored row, with
        // the table's defaults, replaces the prepared one.
        stRowChange& change = m_changes[it.key()];
        const QList<QSqlRecord> stored = SLoopRepository::rows({change.id});
        if (!stored.isEmpty())
            change.after = stored.first();
        m_reports[it.value()].rowId = change.id;
    }
    // Marks the run as applied, which is the state apply compares against.
    m_forward = true;
    return true;
}

bool SLoopShaper::apply(bool forward)
{
    m_error.clear();
    // Asking for the current state changes nothing and succeeds.
    if (forward == m_forward)
        return true;
    int conflict = -1;
    // The rows change first; a conflict or a failure leaves both rows and files untouched.
    const SLoopRepository::E_APPLY applied = SLoopRepository::applyChanges(m_changes, forward, &conflict);
    if (applied != SLoopRepository::E_APPLY_DONE) {
        m_error = applied == SLoopRepository::E_APPLY_CONFLICT
                      ? tr("A loop was changed since, so nothing was changed.")
                      : tr("The library could not be changed, so nothing was changed.");
        return false;
    }
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        // Because swap toggles, the same call serves undo and redo.
        if (swap(m_files[i]))
            continue;
        // Everything back as it was before this run.
        for (qsizetype k = i - 1; k >= 0; --k)
            swap(m_files[k]);
        SLoopRepository::applyChanges(m_changes, !forward);
        m_error = tr("The file '%1' could not be put back, so nothing was changed.")
                      .arg(QFileInfo(m_files[i].path).fileName());
        return false;
    }
    m_forward = forward;
    return true;
}

void SLoopShaper::discard()
{
    for (const stFileSwap& file : std::as_const(m_files))
        if (!file.aside.isEmpty())
            QFile::remove(file.aside);
    m_files.clear();
    m_changes.clear();
}
