/*
 * Backs up the pedal's slot folders from its internal and external memories into a new local
 * folder with a JSON manifest, and writes such a backup back onto a pedal. backup() first plans
 * the slot folders of each memory, then fetches each one recursively into a ".partial" side
 * folder, writes the manifest there and renames the folder to the target, or to its "-incomplete"
 * name when stopped. restore() reads that manifest, checks each slot against the connected model,
 * stages converted audio for files the pedal cannot play, and writes each slot through the device
 * handler. Both install the archive as the Running scope, so the static transferProgress can reach
 * its hooks during transfers. Once the link is judged down, a "gone" flag makes every later slot
 * count as not done without further requests.
 */
#include "sync/spedalarchive.h"

#include "audio/saudiofileoperations.h"
#include "audio/swavheader.h"
#include "core/scurrentscope.h"
#include "core/sglobals.h"
#include "core/slog.h"
#include "core/spedalmodels.h"
#include "core/stranslations.h"
#include "device/ambermeshclient.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStorageInfo>

namespace {
// Written at the backup folder's root by backup() and read back by readManifest(); restore() finds
// nothing without it.
const QString kManifest = QStringLiteral("manifest.json");

// Used in the stop and incomplete messages, giving both the singular and the plural form so the
// count can pick one.
QString folders(qint64 n)
{
    return STranslations::count(n, QStringLiteral("slot folder"), QStringLiteral("slot folders"));
}
// A slot folder holds PhraseA/phrase.wav: two levels below the memory's root.
constexpr int kMaxDepth = 3;
// Larger manifests are not ours.
constexpr qint64 kMaxManifest = 1 << 20;

// These words are also the manifest's keys and the local subfolder names, so backup(),
// readManifest() and restore() must agree on them.
QString memoryName(bool internal)
{
    return internal ? QStringLiteral("internal") : QStringLiteral("external");
}

// A name from the pedal or a manifest that may become one local file or folder name as it is.
bool isCleanName(const QString& name)
{
    // "." and ".." would name the folder itself or its parent; 255 bytes of UTF-8 is the usual
    // limit for one name on a local file system.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 255)
        return false;
    // Separators are refused so the name stays a single path component; control characters,
    // including DEL, are refused as well.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Lowercase hex padded to four digits: version 0x1a3 (419) becomes "01a3".
QString firmwareText(quint32 version)
{
    return QString::number(version, 16).rightJustified(4, QLatin1Char('0'));
}
} // namespace

// The archive whose hooks the transfers' progress reaches while it runs.
using Running = SCurrentScope<SPedalArchive>;

// The handler's client is kept for every request; the handler itself is needed only for
// writeSlotFolder in restore().
SPedalArchive::SPedalArchive(SDeviceHandler* handler, stHooks hooks)
    : m_handler(handler), m_client(handler->client()), m_hooks(std::move(hooks))
{
}

// transferProgress finds the archive through Running, so a destroyed archive is taken out of that
// scope.
SPedalArchive::~SPedalArchive()
{
    Running::forget(this);
}

// cleanPath drops a trailing separator first, so "Backups/Mine/" becomes
// "Backups/Mine-incomplete".
QString SPedalArchive::incompleteName(const QString& target)
{
    return QDir::cleanPath(target) + QStringLiteral("-incomplete");
}

// With no cancelled hook, a run is never cancelled.
bool SPedalArchive::cancelled() const
{
    return m_hooks.cancelled && m_hooks.cancelled();
}

// Every note goes to the debug log, whether or not the caller listens.
void SPedalArchive::note(const QString& text) const
{
    SLOG_DEBUG("%s", qUtf8Printable(text));
    if (m_hooks.note)
        m_hooks.note(text);
}

// Static so it can be handed to the client as a plain callback; the archive comes from the Running
// scope. With no running archive the transfer simply goes on; otherwise the percent goes to the
// progress hook, and a false return asks the transfer to stop.
bool SPedalArchive::transferProgress(int percent, const char* text)
{
    Q_UNUSED(text);
    const SPedalArchive* archive = Running::current();
    if (!archive)
        return true;
    if (archive->m_hooks.progress)
        archive->m_hooks.progress(percent);
    return !archive->cancelled();
}

// A link already known lost counts as down without a request; otherwise a failed whoAmI request
// counts as down.
bool SPedalArchive::linkDown(AmbermeshClient& client)
{
    if (client.isLinkLost())
        return true;
    stDeviceInfo identity;
    return client.whoAmI(identity) != 0;
}

QString SPedalArchive::cause()
{
    return cause(m_client);
}

// The lost flag is checked again after whoAmI because the failed request itself may be what
// reveals the loss. transferCause compares against the last string, so that wording must stay the
// same in both places.
QString SPedalArchive::cause(AmbermeshClient& client)
{
    if (client.isLinkLost())
        return QStringLiteral("the pedal was disconnected");
    stDeviceInfo identity;
    if (client.whoAmI(identity) != 0)
        return client.isLinkLost() ? QStringLiteral("the pedal was disconnected")
                                   : QStringLiteral("the pedal stopped answering");
    return QStringLiteral("the pedal refused the request");
}

// When the pedal still answers, the cause is looked for on the computer's side: a destination
// folder that is missing or read-only, or a disk with less than 1 MiB free.
QString SPedalArchive::transferCause(AmbermeshClient& client, const QString& localPath)
{
    const QString why = cause(client);
    if (why != QLatin1String("the pedal refused the request"))
        return why;
    const QFileInfo folder(QFileInfo(localPath).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("cannot write into %1").arg(folder.filePath());
    const QStorageInfo disk(folder.filePath());
    if (disk.isValid() && disk.bytesAvailable() < 1024 * 1024)
        return QStringLiteral("no space left on %1").arg(disk.rootPath());
    return QStringLiteral("the pedal refused to read it");
}

// Returns the memory's root path, or an empty string with the reason in *why, which must not be
// null. For the external memory, a successful has-external query that answers anything but 1 means
// no card; if that query itself fails, the root value is used as it is.
QString SPedalArchive::root(AmbermeshClient& client, bool internal, QString* why)
{
    QString value;
    if (client.getStringProperty({}, internal ? SDeviceHandler::E_PROP_INTERNAL_ROOT
                                              : SDeviceHandler::E_PROP_EXTERNAL_ROOT,
                                 &value) != 0) {
        *why = cause(client);
        return QString();
    }
    if (value.isEmpty()) {
        *why = QStringLiteral("the pedal has no %1 memory").arg(memoryName(internal));
        return QString();
    }
    if (!internal) {
        int external = 0;
        if (client.getIntProperty({}, SDeviceHandler::E_PROP_HAS_EXTERNAL, &external) == 0 && external != 1) {
            *why = QStringLiteral("the pedal has no external memory card");
            return QString();
        }
    }
    return value;
}

// Copies one remote folder into local, recursing up to kMaxDepth. Returns the first error as text,
// or an empty string on success. Files already copied before an error stay, and unwanted names are
// appended to *skipped. Depth counts levels below the memory root: backup() starts a slot folder
// at 1, so its subfolder PhraseA is fetched at 2 (1 + 1 < 3), and anything inside PhraseA would be
// 3 and is skipped.
QString SPedalArchive::fetchFolder(const QString& remote, const QString& local, const QString& label, int depth,
                                   QStringList* skipped)
{
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(remote, &files, &folders) != 0)
        return QStringLiteral("cannot list %1: %2").arg(label, cause());
    // The local folder is made even when the remote one is empty, so an empty slot folder still
    // appears in the backup.
    if (!QDir().mkpath(local))
        return QStringLiteral("cannot create %1").arg(local);
    // Hidden files (".DS_Store", "._patch.xml") are what a computer leaves on a card.
    const auto keep = [](const QString& name) { return isCleanName(name) && !name.startsWith(QLatin1Char('.')); };
    for (const QString& name : std::as_const(files)) {
        if (!keep(name)) {
            skipped->append(label + QLatin1Char('/') + name);
            continue;
        }
        const QString localFile = local + QLatin1Char('/') + name;
        // A cancel makes transferProgress return false, and the read fails. backup() tells that
        // apart by checking cancelled() itself afterwards.
        if (m_client.getFile(remote + QLatin1Char('/') + name, localFile, &SPedalArchive::transferProgress) != 0)
            return QStringLiteral("cannot read %1/%2: %3").arg(label, name, transferCause(localFile));
    }
    for (const QString& name : std::as_const(folders)) {
        if (!keep(name) || depth + 1 >= kMaxDepth) {
            skipped->append(label + QLatin1Char('/') + name);
            continue;
        }
        const QString error = fetchFolder(remote + QLatin1Char('/') + name, local + QLatin1Char('/') + name,
                                          label + QLatin1Char('/') + name, depth + 1, skipped);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

// Never writes over anything: the target and its ".partial" side folder must both be new. The
// outcome is DONE, INCOMPLETE, CANCELLED or FAILED, and result.folder names the folder left on
// disk, if any.
SPedalArchive::stResult SPedalArchive::backup(const QString& folder, E_ON_CANCEL onCancel)
{
    SLOG_SCOPE();
    Running scope(this);
    stResult result;
    // "DIR/" is DIR.
    const QString target = QDir::cleanPath(folder);
    result.folder = target;
    const auto failed = [&result](const QString& message) {
        result.outcome = E_OUTCOME_FAILED;
        result.message = message;
        return result;
    };
    // Empty, "/" and "." name no new folder; "." is what cleanPath makes of "./".
    if (target.isEmpty() || target == QLatin1String("/") || target == QLatin1String("."))
        return failed(QStringLiteral("%1: name a new folder for the backup").arg(folder));
    const QFileInfo targetInfo(target);
    // isSymLink catches a dangling link, which exists() reports as absent because it follows the
    // link.
    if (targetInfo.exists() || targetInfo.isSymLink())
        return failed(QStringLiteral("%1 exists already").arg(target));
    // Everything goes into a side folder renamed at the end. It must be a new one:
    // one that is there already is someone else's, and is never removed.
    const QString partial = target + QStringLiteral(".partial");
    const QFileInfo partialInfo(partial);
    if (partialInfo.exists() || partialInfo.isSymLink())
        return failed(QStringLiteral("%1 exists already; it was not made by this backup, so it is left alone "
                                     "(move it away, or choose another name)")
                          .arg(partial));
    // mkdir, not mkpath: the parent folder must already be there, and a partial folder created by
    // anyone in the meantime makes this fail.
    if (!QDir().mkdir(partial))
        return failed(QStringLiteral("cannot create %1").arg(partial));

    stDeviceInfo identity;
    // The partial folder is empty and was made by this run, so it can go.
    if (m_client.whoAmI(identity) != 0) {
        const QString why = cause();
        QDir(partial).removeRecursively();
        return failed(QStringLiteral("the pedal did not say who it is: %1").arg(why));
    }
    QJsonObject manifest {{QStringLiteral("device"), identity.name},
                          {QStringLiteral("guid"), identity.guid},
                          {QStringLiteral("firmwareVersion"), firmwareText(identity.firmwareVersion)},
                          {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    QJsonArray leftOut;
    QJsonArray skippedEntries;
    // Each slot or memory left out is counted in the result, listed in the manifest's "notSaved"
    // array, and told to the caller.
    const auto leaveOut = [&](const QString& label, const QString& reason) {
        ++result.notDoneCount;
        result.notDone << label + QStringLiteral(": ") + reason;
        leftOut.append(QJsonObject {{QStringLiteral("name"), label}, {QStringLiteral("reason"), reason}});
        note(QStringLiteral("%1 not saved: %2").arg(label, reason));
    };

    // First what there is to save, so that the progress can count the slot folders.
    struct stSlot
    {
        bool internal;
        QString root;
        QString name;
    };
    QList<stSlot> plan;
    bool gone = false;
    // The internal memory comes first, so a link lost there marks the external memory as not saved
    // without asking the pedal again.
    for (const bool internal : {true, false}) {
        const QString memory = memoryName(internal);
        if (gone) {
            leaveOut(QStringLiteral("the %1 memory").arg(memory), QStringLiteral("the pedal stopped answering"));
            continue;
        }
        QString why;
        const QString memoryRoot = root(internal, &why);
        if (memoryRoot.isEmpty()) {
            // For the external memory, an empty root while the link is still up means there is no
            // card; it is not counted as left out. Any other empty root is left out, and a link
            // found down stops every later request.
            if (!internal && !linkDown())
                continue; // no card: nothing to save
            gone = linkDown();
            leaveOut(QStringLiteral("the %1 memory").arg(memory), why);
            continue;
        }
        QStringList files;
        QStringList folders;
        if (m_client.listRemoteFolder(memoryRoot, &files, &folders) != 0) {
            const QString reason = cause();
            gone = linkDown();
            leaveOut(QStringLiteral("the %1 memory").arg(memory), reason);
            continue;
        }
        // Sorted so that slots are fetched, and listed in the manifest, in name order.
        folders.sort();
        // The key is added now, so a memory that was read appears in the manifest even if none of
        // its slots get saved; the loop after the transfers fills it in.
        manifest.insert(memory, QJsonArray());
        for (const QString& name : std::as_const(folders)) {
            if (SLoopDocuments::slotFromFolderName(name) == 0) {
                // Not a slot the pedal plays (a copy a computer made, a stray folder).
                const QString label = memory + QLatin1Char('/') + name;
                skippedEntries.append(label);
                note(QStringLiteral("%1 skipped: not a slot folder").arg(label));
                continue;
            }
            plan.append({internal, memoryRoot, name});
        }
    }
    // Called once, before any transfer, with the number of slot folders that the slotStarted
    // indexes count up to.
    if (m_hooks.planned)
        m_hooks.planned(int(plan.size()));

    bool stopped = false;
    // Keyed by memory: true for internal, false for external.
    QHash<bool, QJsonArray> savedSlots;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const stSlot& slot = plan.at(i);
        const QString memory = memoryName(slot.internal);
        const QString label = memory + QLatin1Char('/') + slot.name;
        if (stopped) {
            leaveOut(label, QStringLiteral("the backup was stopped"));
            continue;
        }
        if (gone) {
            leaveOut(label, QStringLiteral("the pedal stopped answering"));
            continue;
        }
        if (m_hooks.slotStarted)
            m_hooks.slotStarted(int(i) + 1, label);
        const QString local = partial + QLatin1Char('/') + memory + QLatin1Char('/') + slot.name;
        QStringList skipped;
        const QString error = fetchFolder(slot.root + slot.name, local, label, 1, &skipped);
        // Checked after each folder, whatever its error, because a cancelled transfer also comes
        // back as an error.
        if (cancelled()) {
            if (onCancel == E_ON_CANCEL_REMOVE) {
                // Only whole backups are left behind: the folder is ours, made by this run.
                SGlobals::removeTree(partial, true);
                result.outcome = E_OUTCOME_CANCELLED;
                result.folder.clear();
                result.message = QStringLiteral("no backup written (%1 was removed)").arg(partial);
                return result;
            }
            // The half slot folder goes; the backup keeps what it has, named incomplete.
            QDir(local).removeRecursively();
            stopped = true;
            leaveOut(label, QStringLiteral("the backup was stopped"));
            continue;
        }
        for (const QString& entry : std::as_const(skipped)) {
            skippedEntries.append(entry);
            note(QStringLiteral("%1 skipped: not part of a slot").arg(entry));
        }
        if (!error.isEmpty()) {
            // Our own half slot folder goes; the rest of the backup stays.
            QDir(local).removeRecursively();
            // After a failed slot the link is checked again, so a disconnection fails the
            // remaining slots quickly instead of timing out on each one.
            gone = linkDown();
            leaveOut(label, error);
            continue;
        }
        savedSlots[slot.internal].append(slot.name);
        ++result.done;
    }
    // Only memories that were read get their list; an unread memory or a missing card leaves no
    // key at all.
    for (const bool internal : {true, false}) {
        if (manifest.contains(memoryName(internal)))
            manifest.insert(memoryName(internal), savedSlots.value(internal));
    }
    if (!leftOut.isEmpty())
        manifest.insert(QStringLiteral("notSaved"), leftOut);
    if (!skippedEntries.isEmpty())
        manifest.insert(QStringLiteral("skipped"), skippedEntries);
    // A backup where nothing was saved and something failed is removed. An empty pedal (nothing
    // planned, nothing failed) still gets a backup with empty lists, and a stopped run with
    // nothing saved is kept under its incomplete name.
    if (result.done == 0 && result.notDoneCount > 0 && !stopped) {
        QDir(partial).removeRecursively();
        result.folder.clear();
        return failed(QStringLiteral("no backup written: nothing could be read from the pedal"));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves no half manifest.
    QSaveFile out(partial + QLatin1Char('/') + kManifest);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(manifest).toJson()) < 0 || !out.commit()) {
        result.folder = partial;
        return failed(QStringLiteral("cannot write the manifest into %1; the slot folders are there").arg(partial));
    }
    const QString finalName = stopped ? incompleteName(target) : target;
    const QFileInfo finalInfo(finalName);
    // The final name is checked again because it may have appeared while the transfers ran. On
    // failure, the partial folder stays and is reported.
    if (finalInfo.exists() || finalInfo.isSymLink() || !QDir().rename(partial, finalName)) {
        result.folder = partial;
        return failed(QStringLiteral("cannot rename %1 to %2; the backup is in %1").arg(partial, finalName));
    }
    result.folder = finalName;
    if (stopped) {
        result.outcome = E_OUTCOME_CANCELLED;
        result.message = QStringLiteral("the backup was stopped: %1 saved in %2, %3 not (listed in its manifest)")
                             .arg(folders(result.done), finalName, QString::number(result.notDoneCount));
        return result;
    }
    if (result.notDoneCount > 0) {
        result.outcome = E_OUTCOME_INCOMPLETE;
        result.message = QStringLiteral("the backup in %1 is incomplete: %2 not saved (listed in its manifest)")
                             .arg(target)
                             .arg(result.notDoneCount);
        return result;
    }
    result.outcome = E_OUTCOME_DONE;
    return result;
}

// valid is set only when a non-empty JSON object was read. Missing or non-array "internal" and
// "external" entries give empty lists, and notSaved counts the entries of the "notSaved" array.
SPedalArchive::stManifest SPedalArchive::readManifest(const QString& folder)
{
    stManifest manifest;
    QFile file(QDir::cleanPath(folder) + QLatin1Char('/') + kManifest);
    if (!file.open(QIODevice::ReadOnly)) {
        manifest.error = QStringLiteral("%1 holds no backup manifest").arg(folder);
        return manifest;
    }
    // Checked before parsing, so a large stray file named like the manifest is never read in
    // whole.
    if (file.size() > kMaxManifest) {
        manifest.error = QStringLiteral("the manifest in %1 is too large to be a backup's").arg(folder);
        return manifest;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxManifest)).object();
    // Broken JSON, a top-level array and "{}" all give an empty object here, and all are refused.
    if (object.isEmpty()) {
        manifest.error = QStringLiteral("the manifest in %1 cannot be read").arg(folder);
        return manifest;
    }
    manifest.valid = true;
    manifest.device = object.value(QStringLiteral("device")).toString();
    manifest.created = object.value(QStringLiteral("created")).toString();
    for (const QJsonValue& value : object.value(QStringLiteral("internal")).toArray())
        manifest.internal << value.toString();
    for (const QJsonValue& value : object.value(QStringLiteral("external")).toArray())
        manifest.external << value.toString();
    manifest.notSaved = int(object.value(QStringLiteral("notSaved")).toArray().size());
    return manifest;
}

// Returns a problem as text, or an empty string. *upload is the folder to write: local itself when
// every WAV file already plays on this pedal (mono or stereo), else a staged copy where only the
// unplayable files are converted and the rest are copied as they are.
QString SPedalArchive::playableSlot(const QString& local, const QString& label, bool mono, QString* upload)
{
    *upload = local;
    QStringList wavs;
    QDirIterator it(local, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!SWavHeader::read(path).playsOnPedal(mono))
            wavs.append(QDir(local).relativeFilePath(path));
    }
    if (wavs.isEmpty())
        return QString();
    // A staged copy of the slot folder, with its audio converted for this pedal.
    const QString stage = SGlobals::workingFolder() + QStringLiteral("/Restore/") + label;
    // Any earlier stage for this label is cleared first, so files left from a previous restore
    // cannot be uploaded along with this one.
    QDir(stage).removeRecursively();
    QDirIterator all(local, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        // Links are not followed into the stage; only regular files are copied or converted.
        if (all.fileInfo().isSymLink())
            continue;
        const QString relative = QDir(local).relativeFilePath(path);
        const QString staged = stage + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(staged).absolutePath());
        if (!wavs.contains(relative)) {
            if (!QFile::copy(path, staged))
                return QStringLiteral("cannot stage %1/%2").arg(label, relative);
            continue;
        }
        QString converted;
        const int code = SAudioFileOperations::convertToDeviceFormat(path, converted, mono);
        if (code != SAudioFileOperations::E_RESULT_SUCCESS) {
            const QString why = m_hooks.conversionError ? m_hooks.conversionError(code, path)
                                                        : QStringLiteral("failed (%1)").arg(code);
            return QStringLiteral("%1/%2 cannot be converted for this pedal: %3").arg(label, relative, why);
        }
        // An empty converted path means the conversion made no new file, so the original is copied
        // instead. Either way the staged header is checked again before it is uploaded.
        const bool moved = converted.isEmpty() ? QFile::copy(path, staged) : QFile::rename(converted, staged);
        if (!moved || !SWavHeader::read(staged).playsOnPedal(mono))
            return QStringLiteral("%1/%2 cannot be converted for this pedal").arg(label, relative);
    }
    *upload = stage;
    return QString();
}

// Writes each slot folder named in the backup's manifest into the same slot of the same memory.
// Failures stop only their own slot, unless the link goes down or the user stops the run.
SPedalArchive::stResult SPedalArchive::restore(const QString& folder)
{
    SLOG_SCOPE();
    Running scope(this);
    stResult result;
    result.folder = folder;
    const stManifest manifest = readManifest(folder);
    if (!manifest.valid) {
        result.message = manifest.error;
        return result;
    }
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0) {
        result.message = QStringLiteral("the pedal did not say who it is: %1").arg(cause());
        return result;
    }
    const bool mono = SPedalModels::isMono(identity.name);
    const int slots = SPedalModels::slotsForModel(identity.name);
    // A different model is only noted, never refused; the slot-range check and the audio staging
    // below handle the differences.
    if (manifest.device.compare(identity.name, Qt::CaseInsensitive) != 0) {
        // Said before anything is written.
        const bool wasMono = SPedalModels::isMono(manifest.device);
        QString what = QStringLiteral("the backup was made on \"%1\"; restoring it onto \"%2\"")
                           .arg(manifest.device, identity.name);
        if (wasMono != mono)
            what += mono ? QStringLiteral(" (stereo audio is converted to mono)")
                         : QStringLiteral(" (mono audio is converted to stereo)");
        note(what);
    }
    // The total covers both memories, so slotStarted's index, which also advances past skipped
    // memories, ends at this count.
    if (m_hooks.planned)
        m_hooks.planned(int(manifest.internal.size() + manifest.external.size()));

    bool gone = false;
    bool stopped = false;
    int index = 0;
    const auto failSlot = [&](const QString& label, const QString& reason) {
        ++result.notDoneCount;
        result.notDone << label + QStringLiteral(": ") + reason;
        note(QStringLiteral("%1 not restored: %2").arg(label, reason));
    };
    for (const bool internal : {true, false}) {
        const QString memory = memoryName(internal);
        const QStringList& names = internal ? manifest.internal : manifest.external;
        // A memory with no saved slots in the backup is not counted at all.
        if (names.isEmpty())
            continue;
        QString why;
        // Once the link is down or the run stopped, no root is asked for. Every slot of that
        // memory is counted as not done with one reason, and the note is left out when stopped.
        const QString memoryRoot = gone || stopped ? QString() : root(internal, &why);
        if (memoryRoot.isEmpty()) {
            const QString reason = stopped ? QStringLiteral("the restore was stopped")
                                   : gone  ? QStringLiteral("the pedal stopped answering")
                                           : why;
            result.notDoneCount += int(names.size());
            for (const QString& name : names)
                result.notDone << memory + QLatin1Char('/') + name + QStringLiteral(": ") + reason;
            if (!stopped)
                note(QStringLiteral("the %1 memory's %2 not restored: %3").arg(memory, folders(names.size()), reason));
            index += int(names.size());
            continue;
        }
        for (const QString& name : names) {
            ++index;
            const QString label = memory + QLatin1Char('/') + name;
            // The manifest is only data, so a name that is not a single clean component is treated
            // as no slot before it becomes part of a local path.
            const int slot = isCleanName(name) ? SLoopDocuments::slotFromFolderName(name) : 0;
            const QString local = QDir::cleanPath(folder) + QLatin1Char('/') + memory + QLatin1Char('/') + name;
            // Stopped between slot folders, or inside one (which then keeps its old loop).
            if (stopped || cancelled()) {
                stopped = true;
                ++result.notDoneCount;
                result.notDone << label + QStringLiteral(": the restore was stopped");
                continue;
            }
            if (gone) {
                failSlot(label, QStringLiteral("the pedal stopped answering"));
                continue;
            }
            if (m_hooks.slotStarted)
                m_hooks.slotStarted(index, label);
            if (slot == 0) {
                failSlot(label, QStringLiteral("not a slot folder"));
                continue;
            }
            // For example, slot 7 on a model with 6 slots is refused here instead of being sent to
            // the pedal.
            if (slot > slots) {
                failSlot(label, QStringLiteral("the %1 has slots 1 to %2 only").arg(identity.name).arg(slots));
                continue;
            }
            const QFileInfo localInfo(local);
            // A slot folder that is a link, or that is missing from the backup folder, is not
            // uploaded.
            if (!localInfo.isDir() || localInfo.isSymLink()) {
                failSlot(label, QStringLiteral("missing from the backup"));
                continue;
            }
            QString upload;
            const QString problem = playableSlot(local, label, mono, &upload);
            if (!problem.isEmpty()) {
                failSlot(label, problem);
                continue;
            }
            // Written as the program writes a slot: its patch document last.
            stWriteReport report;
            const bool written =
                m_handler->writeSlotFolder(upload, quint32(slot), internal, &SPedalArchive::transferProgress, &report);
            // The staged copy goes after each write, whatever the outcome; the backup's own folder
            // is never removed.
            if (upload != local)
                QDir(upload).removeRecursively();
            // A failed write may still have changed the pedal; the wrote flags tell the caller
            // which memories may now differ.
            if (report.outcome != stWriteReport::E_UNTOUCHED)
                (internal ? result.wroteInternal : result.wroteExternal) = true;
            // A failure during a cancel counts as stopped, not as a lost link, so the remaining
            // slots are reported as stopped.
            if (!written && cancelled()) {
                stopped = true;
                ++result.notDoneCount;
                result.notDone << label + QStringLiteral(": ")
                                      + (report.message.isEmpty() ? QStringLiteral("the restore was stopped")
                                                                  : report.message);
                continue;
            }
            // The handler's message is preferred; without one, the pedal is asked why, and a lost
            // link marks every later slot as failed.
            if (!written) {
                const QString reason = report.message.isEmpty() ? cause() : report.message;
                gone = linkDown();
                failSlot(label, QStringLiteral("cannot write it: %1").arg(reason));
                continue;
            }
            (internal ? result.wroteInternal : result.wroteExternal) = true;
            ++result.done;
        }
    }
    // Stopped takes precedence over incomplete, since a stopped run always leaves slots not done.
    if (stopped) {
        result.outcome = E_OUTCOME_CANCELLED;
        result.message = QStringLiteral("%1 restored, the others not").arg(folders(result.done));
    } else if (result.notDoneCount > 0) {
        result.outcome = E_OUTCOME_INCOMPLETE;
        result.message =
            QStringLiteral("the restore is incomplete: %1 not restored").arg(folders(result.notDoneCount));
    } else {
        result.outcome = E_OUTCOME_DONE;
    }
    return result;
}
