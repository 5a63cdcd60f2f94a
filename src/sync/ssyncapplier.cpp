/*
 * Carries out a sync table's choices row by row: linking pedal loops to library loops, copying
 * them into the library, or replacing either side's version with the other's. apply visits rows in
 * order, checks cancellation before each row and pedal presence after each step, and appends one
 * stEntry per action to the result. Copies made by addToLibrary are collected as pending and
 * registered in one call at the end; if that fails, their files are removed. Static helpers build
 * the checksum and sound-print callbacks a table uses, and headline and lines turn a result into
 * text.
 */
#include "sync/ssyncapplier.h"

#include "analysis/sloopanalyzer.h"
#include "audio/saudiochecksum.h"
#include "audio/saudiofileinfo.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/sdeviceslotrepository.h"
#include "library/sloopnames.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopimporter.h"
#include "sync/sloopmapper.h"
#include "sync/slooppreviewcache.h"
#include "sync/sloopsender.h"
#include "sync/spedalpreview.h"
#include "sync/spedalloopfetcher.h"
#include "sync/ssynctable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>

namespace {
// A name left empty by cleaning still needs a file.
QString fileNameFor(const QString& name)
{
    const QString clean = cleanLoopName(name).trimmed();
    return clean.isEmpty() ? QStringLiteral("Loop") : clean;
}

// The sender's messages mark names in bold for message boxes; entries are plain text.
QString plainText(QString text)
{
    // "&amp;" is replaced last, so "&amp;lt;" becomes the literal "&lt;" rather than "<".
    text.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// Renames over an existing file in one step (QFile::rename refuses to).
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    // std::filesystem::rename replaces an existing non-directory target, and going through UTF-16
    // keeps non-ASCII paths intact. The error_code overload reports failure without throwing.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        SLOG_WARN("Cannot rename %s over %s: %s", qUtf8Printable(from), qUtf8Printable(to), error.message().c_str());
    return !error;
}
} // namespace

int SSyncApplier::stResult::failures() const
{
    // Counts the entries whose ok is false; a result with no entries has zero failures.
    int count = 0;
    for (const stEntry& entry : entries)
        count += entry.ok ? 0 : 1;
    return count;
}

// An empty libraryFolder means the "Library" folder beside the database.
SSyncApplier::SSyncApplier(SDeviceHandler* handler, QString libraryFolder)
    : m_handler(handler), m_folder(libraryFolder.isEmpty() ? SPedalLoopFetcher::libraryFolder() : libraryFolder)
{
}

bool SSyncApplier::present() const
{
    // The link is checked first. After that the m_presence hook, when set, decides; otherwise the
    // handler's own connection state does.
    if (!m_handler || !m_handler->port() || m_handler->client().isLinkLost())
        return false;
    return m_presence ? m_presence() : m_handler->isDeviceConnected();
}

QString SSyncApplier::freshTarget(const QString& name, QString* usedName) const
{
    QString base = fileNameFor(name);
    // If "<folder>/Intro.wav" exists or is a symlink, the base from makeUniqueLoopName is used
    // instead. usedName receives the base without ".wav", and the path comes back with native
    // separators.
    QString target = m_folder + QLatin1Char('/') + base + QStringLiteral(".wav");
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink()) {
        base = makeUniqueLoopName(base, m_folder);
        target = m_folder + QLatin1Char('/') + base + QStringLiteral(".wav");
    }
    if (usedName)
        *usedName = base;
    return QDir::toNativeSeparators(target);
}

void SSyncApplier::apply(SSyncTable& table, stResult& result)
{
    SLOG_SCOPE();
    // A disabled table or an absent pedal leaves the result untouched.
    if (!table.isEnabled() || !present())
        return;
    QList<stPending> pending;
    for (int i = 0; i < table.count() && !result.stopped; ++i) {
        const SSyncTable::stRow& row = table.row(i);
        if (m_cancelled && m_cancelled()) {
            result.cancelled = true;
            break;
        }
        // Each row has at most one first-stage action (link, else add) and at most one
        // second-stage action (replace on device, else in library). Presence is checked after the
        // first stage even when the row had no first-stage action.
        if (row.links())
            link(table, i, result);
        else if (row.addToLibrary)
            addToLibrary(table, i, result, pending);
        if (!present()) {
            result.stopped = true;
            break;
        }
        if (row.replaceOnDevice)
            replaceOnDevice(table, i, result);
        else if (row.replaceInLibrary)
            replaceInLibrary(table, i, result);
        else
            continue;
        if (!present())
            result.stopped = true;
    }
    // Whatever became of the pedal, what was copied is registered.
    registerCopies(pending, result);
}

void SSyncApplier::addToLibrary(SSyncTable& table, int index, stResult& result, QList<stPending>& pending)
{
    const SSyncTable::stRow& row = table.row(index);
    // Each path through here appends exactly one entry: fail() for every early return, or the
    // append at the end.
    stEntry entry {row.loop.name, row.loopNumber, table.isInternal(), E_ACTION_ADD, false, QString()};
    const auto fail = [&](const QString& message) {
        entry.message = message;
        result.entries << entry;
    };
    if (!QDir().mkpath(m_folder))
        return fail(tr("The library folder %1 could not be made.").arg(QDir::toNativeSeparators(m_folder)));

    QString name;
    const QString target = freshTarget(row.loop.name, &name);
    // The name is claimed first, so that a file the library folder refuses is told
    // as such rather than blamed on the device.
    QFile claim(target);
    // NewOnly makes the open fail if the name was taken since freshTarget chose it, so an existing
    // file is never overwritten. The empty claim file is then filled by the download.
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        SLOG_WARN("Cannot make %s: %s", qUtf8Printable(target), qUtf8Printable(claim.errorString()));
        return fail(tr("Its file %1 could not be made in the library folder (%2); nothing was added.")
                        .arg(QDir::toNativeSeparators(target), claim.errorString()));
    }
    claim.close();
    // A non-zero return is a failed read; the claimed file is removed so no empty WAV stays
    // behind.
    if (m_handler->downloadFile(row.loop.filePath, target, m_progress) != 0) {
        QFile::remove(target);
        return fail(tr("Its audio could not be read from the device; nothing was added."));
    }
    // One read gives the header and the checksum of the samples the row keeps.
    qint64 checksum = 0;
    SAudioFileInfo::stFormat format = SAudioFileInfo::read(target, &checksum);
    const bool summed = format.readable;
    // When reading with a checksum fails, the header alone is tried. summed then stays false and
    // the pending copy carries no checksum.
    if (!summed)
        format = SAudioFileInfo::read(target);
    if (!format.readable) {
        QFile::remove(target);
        return fail(tr("What the device gave as its audio is not a readable WAV file; nothing was added."));
    }

    stLoop copy = row.loop;
    copy.name = name;
    // The length comes from the downloaded file's header, not from the pedal's value.
    copy.length = float(format.seconds());
    copy.filePath = target;
    entry.ok = true;
    entry.message = tr("Added to the library as '%1'.").arg(name);

    if (row.newIdentifiers) {
        // The pedal learns the identifiers made for it, and the name its file carries.
        stLoop onDevice = row.loop;
        onDevice.name = name;
        QString folder;
        // On success the table takes the new name and marks its identifiers written. The mirror
        // row follows with audio=false, so its temp path is kept.
        if (m_handler->writePatchFile(table.device(), onDevice, folder, nullptr)) {
            table.renameLoop(index, name);
            table.identifiersWritten(index);
            updateMirror(table, onDevice, SLoopRecord::lengthText(onDevice.length), false);
        } else if (row.newIdentifiers) {
            // Without them the pedal's loop would be offered as new again next time.
            entry.ok = false;
            entry.message = tr("Added to the library as '%1', but its new identifiers could not be written to the "
                               "device.")
                                .arg(name);
        }
    }
    result.entries << entry;
    // The entry's index is kept so that registerCopies can mark that very entry failed later.
    pending << stPending {copy, result.entries.size() - 1, summed ? std::optional<qint64>(checksum) : std::nullopt};
}

void SSyncApplier::link(SSyncTable& table, int index, stResult& result)
{
    const SSyncTable::stRow& row = table.row(index);
    stEntry entry {row.loop.name, row.loopNumber, table.isInternal(), E_ACTION_LINK, false, QString()};
    const auto fail = [&](const QString& message) {
        entry.message = message;
        result.entries << entry;
    };
    if (row.newIdentifiers) {
        // The pedal learns the identifiers made for it first: linking the
        // library to identifiers the pedal does not carry would link nothing.
        QString folder;
        if (!m_handler->writePatchFile(table.device(), row.loop, folder, nullptr))
            return fail(tr("Its new identifiers could not be written to the device, so it was not linked to the "
                           "library's loop."));
        // Once the pedal carries the identifiers, the table and the mirror row are brought in line
        // before the library link is recorded.
        table.identifiersWritten(index);
        updateMirror(table, row.loop, SLoopRecord::lengthText(row.loop.length), false);
    }
    SDbTransaction transaction(SDatabaseManager::instance());
    // The link is recorded inside a transaction, which is committed only when one is active.
    if (!SLoopRepository::linkIdentifiers(row.libraryId, row.loop.patchId, row.loop.originId, row.loop.phraseId) ||
        (transaction.isActive() && !transaction.commit()))
        return fail(tr("The library could not record the link to its loop '%1'.").arg(row.libraryName));
    entry.ok = true;
    // The message names why the two loops were matched: same sound or same audio.
    entry.message = row.state == SSyncTable::E_STATE_SAME_SOUND
                        ? tr("Linked to the library's loop '%1', which sounds the same.").arg(row.libraryName)
                        : tr("Linked to the library's loop '%1', which has the same audio.").arg(row.libraryName);
    result.entries << entry;
}

void SSyncApplier::registerCopies(const QList<stPending>& pending, stResult& result)
{
    if (pending.isEmpty())
        return;
    QList<stLoop> loops;
    QList<std::optional<qint64>> checksums;
    for (const stPending& each : pending) {
        loops << each.loop;
        checksums << each.checksum;
    }
    // All pending copies are registered in one call. On success, every one of them is added to
    // result.added.
    if (SLoopImporter::addToLibrary(loops, checksums)) {
        result.added << loops;
        return;
    }
    // Never audio in the library folder that no row names.
    for (const stPending& each : pending) {
        // On failure, each copy's file is deleted and its entry is turned failed, overwriting even
        // an earlier failure message.
        QFile::remove(each.loop.filePath);
        stEntry& entry = result.entries[each.entry];
        entry.ok = false;
        entry.message = tr("The library could not record it, so its copy was removed.");
    }
}

QSqlRecord SSyncApplier::libraryVersion(const QString& originId, QString& missing)
{
    bool asked = false;
    const QSqlRecord library = SLoopRepository::libraryRowByOrigin(originId, &asked);
    // asked tells a query that found no row apart from one that could not run, and the two are
    // worded differently.
    if (library.isEmpty())
        missing = asked ? tr("The library holds no version of this loop any more.") : tr("The library could not be read.");
    return library;
}

void SSyncApplier::replaceOnDevice(const SSyncTable& table, int index, stResult& result)
{
    const SSyncTable::stRow& row = table.row(index);
    stEntry entry {row.loop.name, row.loopNumber, table.isInternal(), E_ACTION_REPLACE_ON_DEVICE, false, QString()};
    const auto fail = [&](const QString& message) {
        entry.message = message;
        result.entries << entry;
    };
    QString missing;
    const QSqlRecord library = libraryVersion(row.loop.originId, missing);
    if (library.isEmpty())
        return fail(missing);

    stLoop loop = SLoopMapper::fromRecord(library);
    // The library's loop takes the pedal row's slot number. Its settings version, phrase id and
    // temp path are reset, so none of them comes from the library row.
    loop.loopNumber = row.loopNumber;
    loop.settingsVersion = 0;
    loop.phraseId.clear();
    loop.tempPath.clear();
    const QString source = loop.filePath;
    // A missing library file fails before anything is sent, so the pedal keeps its loop.
    if (!QFileInfo(source).isFile())
        return fail(tr("The library's file %1 was not found; the device keeps its loop.")
                        .arg(QDir::toNativeSeparators(source)));

    // The same path as any copy onto the pedal: converted to its format, the
    // slot kept as it was when the write fails, the mirror row following.
    QSqlRecord mirror;
    // mirror receives the slot's stored row when there is one; the return value is not checked,
    // and sendLoop gets mirror either way.
    SDeviceSlotRepository::slotRow(table.device().portName, table.isInternal(), int(row.loopNumber), mirror);
    SLoopSender sender(m_handler, {table.device().portName, table.device().name, table.isInternal()});
    // The sender shares this applier's presence test, cancel hook and progress callback.
    sender.setPresence([this] { return present(); });
    sender.setCancelled(m_cancelled);
    sender.setProgress(m_progress);
    if (!sender.sendLoop(loop, mirror, library.value(LoopColumn::Length).toString()))
        return fail(plainText(sender.error()));
    entry.ok = true;
    entry.message = tr("Replaced on the device by the library's version.");
    result.entries << entry;
}

void SSyncApplier::replaceInLibrary(const SSyncTable& table, int index, stResult& result)
{
    const SSyncTable::stRow& row = table.row(index);
    stEntry entry {row.loop.name, row.loopNumber, table.isInternal(), E_ACTION_REPLACE_IN_LIBRARY, false, QString()};
    const auto fail = [&](const QString& message) {
        entry.message = message;
        result.entries << entry;
    };
    QString missing;
    const QSqlRecord library = libraryVersion(row.loop.originId, missing);
    if (library.isEmpty())
        return fail(missing);
    if (!QDir().mkpath(m_folder))
        return fail(tr("The library folder %1 could not be made.").arg(QDir::toNativeSeparators(m_folder)));

    // The matched row's own file is replaced when it is a WAV in the library
    // folder that no other row uses; otherwise the new version gets a file of its
    // own and every other file stays as it is.
    const int id = library.value(LoopColumn::Id).toInt();
    const QString current = library.value(LoopColumn::FilePath).toString();
    const QFileInfo currentInfo(current);
    // The row's own file counts as its own only when it is non-empty, inside the library folder,
    // not a symlink, ends in .wav (any case) and is used by no row other than this one. Otherwise
    // freshTarget supplies another name.
    const bool own = !current.isEmpty() && isInsideFolder(current, m_folder) && !currentInfo.isSymLink() &&
                     currentInfo.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0 &&
                     SLoopRepository::rowsUsingFile(current, {id}) == 0;
    const QString target = own ? QDir::toNativeSeparators(current) : freshTarget(row.loop.name);

    // Read aside: the library's version stays until the new audio is complete.
    const QString aside = m_folder + QStringLiteral("/.sync-") + QUuid::createUuid().toString(QUuid::Id128) +
                          QStringLiteral(".part");
    if (m_handler->downloadFile(row.loop.filePath, aside, m_progress) != 0) {
        QFile::remove(aside);
        return fail(tr("Its audio could not be read from the device; the library keeps its version."));
    }
    qint64 checksum = 0;
    const SAudioFileInfo::stFormat format = SAudioFileInfo::read(aside, &checksum);
    if (!format.readable) {
        QFile::remove(aside);
        return fail(tr("What the device gave as its audio is not a readable WAV file; the library keeps its version."));
    }

    stLoop loop = row.loop;
    loop.filePath = target;
    loop.tempPath.clear();
    QSqlRecord values = SLoopRecord::blank();
    // The row keeps being a library row (InLibrary true). Its other columns come from the pedal's
    // loop, its length from the new header, and its temp path is nulled.
    SLoopRecord::setText(values, LoopColumn::IsValid, QStringLiteral("false"));
    SLoopRecord::setText(values, LoopColumn::InLibrary, QStringLiteral("true"));
    SLoopMapper::fillColumns(values, loop);
    SLoopRecord::setText(values, LoopColumn::Length, SLoopRecord::lengthText(format.seconds()));
    SLoopRecord::setNull(values, {LoopColumn::TempPath});
    // The slot and device columns and PropChecksum are taken out of values, so update is not
    // handed them. FileChecksum is set from the new samples.
    values.remove(values.indexOf(LoopColumn::LoopListId));
    values.remove(values.indexOf(LoopColumn::DeviceId));
    values.remove(values.indexOf(LoopColumn::DeviceName));
    values.remove(values.indexOf(LoopColumn::StoragePath));
    values.remove(values.indexOf(LoopColumn::SlotNumber));
    // The row describes its new audio, samples included.
    SLoopRecord::setNumber(values, LoopColumn::FileChecksum, checksum);
    values.remove(values.indexOf(LoopColumn::PropChecksum));

    SDbTransaction transaction(SDatabaseManager::instance());
    // The steps run in order: the row update, then the file move over target, then the commit. Any
    // failure removes the aside file and reports the entry failed.
    if (!SLoopRepository::update(id, values) || !replaceFile(aside, target) ||
        (transaction.isActive() && !transaction.commit())) {
        QFile::remove(aside);
        return fail(tr("The library could not record the new version; it keeps its version."));
    }
    entry.ok = true;
    entry.message = tr("Replaced the library's version.");
    result.entries << entry;
}

void SSyncApplier::updateMirror(const SSyncTable& table, const stLoop& loop, const QString& length, bool audio)
{
    QSqlRecord mirror;
    if (!SDeviceSlotRepository::slotRow(table.device().portName, table.isInternal(), int(loop.loopNumber), mirror))
        return;
    SLoopMapper::fillColumns(mirror, loop);
    SLoopRecord::setText(mirror, LoopColumn::Length, length);
    SLoopRecord::setText(mirror, LoopColumn::IsValid, QStringLiteral("true"));
    if (audio)
        SLoopRecord::setNull(mirror, {LoopColumn::TempPath});
    SDbTransaction transaction(SDatabaseManager::instance());
    if (!SDeviceSlotRepository::writeRow(table.device().portName, mirror) ||
        (transaction.isActive() && !transaction.commit()))
        SLOG_WARN("The library could not record slot %u of the device", loop.loopNumber);
}

bool SSyncApplier::rename(SSyncTable& table, int index, const QString& name, QString* error)
{
    SLOG_SCOPE();
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // An index out of range fails with an empty message.
    if (index < 0 || index >= table.count())
        return fail(QString());
    const QString clean = cleanLoopName(name).trimmed();
    if (clean.isEmpty())
        return fail(tr("A loop needs a name."));
    // This checks only the handler and its port, not presence as apply does.
    if (!m_handler || !m_handler->port())
        return fail(tr("The device is not connected."));
    const SSyncTable::stRow& row = table.row(index);
    stLoop loop = row.loop;
    loop.name = clean;
    QString folder;
    // The pedal is written first; the table and mirror change only after it accepts the name.
    if (!m_handler->writePatchFile(table.device(), loop, folder, nullptr))
        return fail(tr("The device did not take the new name."));
    // The document now carries any identifiers made for the loop as well.
    table.renameLoop(index, clean);
    table.identifiersWritten(index);
    QSqlRecord mirror;
    // The mirror row gets the name and both identifiers. Its failure is only logged, and rename
    // still returns true.
    if (SDeviceSlotRepository::slotRow(table.device().portName, table.isInternal(), int(loop.loopNumber), mirror)) {
        SLoopRecord::setText(mirror, LoopColumn::Name, clean);
        SLoopRecord::setText(mirror, LoopColumn::GuidPatch, loop.patchId);
        SLoopRecord::setText(mirror, LoopColumn::GuidOriginal, loop.originId);
        SDbTransaction transaction(SDatabaseManager::instance());
        if (!SDeviceSlotRepository::writeRow(table.device().portName, mirror) ||
            (transaction.isActive() && !transaction.commit()))
            SLOG_WARN("The library could not record the new name of slot %u", loop.loopNumber);
    }
    if (error)
        error->clear();
    return true;
}

void SSyncApplier::run(stSynchronizationTable& part, SDeviceHandler* handler, ProgressCallback progress,
                       Cancelled cancelled)
{
    // The result is reset first, so a skipped run leaves an empty result rather than an old one.
    part.result = stResult();
    if (!part.table || !part.table->isEnabled() || !handler || !handler->isDeviceConnected())
        return;
    // Each run uses a new applier with the default library folder.
    SSyncApplier applier(handler);
    applier.setProgress(progress);
    applier.setCancelled(std::move(cancelled));
    applier.apply(*part.table, part.result);
}

namespace {
// A pedal loop's audio as a local file: the copy it came with, the preview
// cache's copy, or one read into the cache now. Empty when it cannot be had.
QString deviceAudio(SDeviceHandler* handler, bool internal, const stLoop& loop)
{
    // Sources are tried in order: the loop's own temp copy, then the preview cache's copy. Only
    // after both is the pedal read, and only when it is reachable and the loop has a path.
    if (!loop.tempPath.isEmpty() && QFileInfo(loop.tempPath).isFile())
        return loop.tempPath;
    SLoopPreviewCache cache;
    const QString key = SLoopPreviewCache::keyFor(internal, loop);
    const QString cached = cache.find(key);
    if (!cached.isEmpty())
        return cached;
    if (!handler || !handler->port() || handler->client().isLinkLost() || loop.filePath.isEmpty())
        return QString();
    const QString path = cache.pathFor(key);
    // The read replaces the cache's file only with a complete copy.
    if (handler->downloadFile(loop.filePath, path, nullptr, SPedalPreview::maxFileBytes) != 0)
        return QString();
    cache.trim(path);
    return path;
}
} // namespace

SSyncTable::AudioChecksum SSyncApplier::deviceChecksum(SDeviceHandler* handler, bool internal)
{
    // The callback captures the handler and memory. It is false when no audio file can be had or
    // the checksum fails.
    return [handler, internal](const stLoop& loop, qint64& checksum) {
        const QString path = deviceAudio(handler, internal, loop);
        return !path.isEmpty() && SAudioChecksum::ofFile(path, checksum);
    };
}

SSyncTable::AudioPrint SSyncApplier::devicePrint(SDeviceHandler* handler, bool internal)
{
    return [handler, internal](const stLoop& loop, SSoundPrint& print) {
        const QString path = deviceAudio(handler, internal, loop);
        if (path.isEmpty())
            return false;
        // A print counts only from a valid analysis with a non-empty fingerprint.
        SLoopAnalysis heard = SLoopAnalyzer::analyze(path);
        if (!heard.isValid())
            return false;
        print = std::move(heard.fingerprint);
        return !print.isEmpty();
    };
}

QString SSyncApplier::headline(const stResult& result)
{
    const int total = int(result.entries.size());
    const int failed = result.failures();
    QString text;
    // For example, 5 entries with 2 failures give "3 of 5 loops synchronized; 2 could not be."
    if (total == 0)
        text = tr("Nothing was synchronized.");
    else if (failed == 0)
        text = total == 1 ? tr("1 loop synchronized.") : tr("%1 loops synchronized.").arg(total);
    else
        text = tr("%1 of %2 loops synchronized; %3 could not be.")
                   .arg(QString::number(total - failed), QString::number(total), QString::number(failed));
    // stopped is tested before cancelled, so a disconnect is what gets reported.
    if (result.stopped)
        text += QLatin1Char(' ') + tr("The device was disconnected, so the remaining loops were left as they were.");
    else if (result.cancelled)
        text += QLatin1Char(' ') + tr("The synchronization was cancelled, so the remaining loops were left as they were.");
    return text;
}

QStringList SSyncApplier::lines(const stResult& result)
{
    QStringList failed;
    QStringList done;
    for (const stEntry& entry : result.entries) {
        // Failed lines come before done ones, each like "Internal 3, 'Intro': message".
        const QString where = entry.internal ? tr("Internal %1").arg(entry.slot) : tr("External %1").arg(entry.slot);
        (entry.ok ? done : failed) << QStringLiteral("%1, '%2': %3").arg(where, entry.name, entry.message);
    }
    return failed + done;
}
