/*
 * Backs up the connected pedal to a new folder and restores a chosen backup folder onto it. Each
 * action checks the device, gets a folder from the picker and fills m_request. It then runs the
 * operation through run(), which lends the request to a progress dialog that hands it to the
 * device worker. The summary comes from the result the worker left in m_request. A restore first
 * asks a Yes/No question built by restoreQuestion(), which compares the backup's manifest with the
 * device's cached loops. After the restore writes anything, the refresher re-reads the pedal
 * before the summary is shown.
 */
#include "views/spedalarchiveactions.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sevent.h"
#include "views/sprogressdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>

namespace {
// Slots named in a question or summary; the rest are counted.
constexpr int kNamedAtMost = 12;

// Opens in the user's documents folder. The dialog returns an empty string when it is cancelled,
// which callers take as "do nothing".
QString pickWithDialog(QWidget* parent, const QString& caption)
{
    return QFileDialog::getExistingDirectory(parent, caption,
                                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString memoryWord(bool internal)
{
    return internal ? SPedalArchiveActions::tr("internal memory") : SPedalArchiveActions::tr("external memory");
}

// Gives the slot number of a backup folder named "Patch<n>". For example, "Patch7" gives 7, while
// a bare "Patch" or any other name gives 0, which restoreQuestion then counts as not fitting the
// device.
int slotOf(const QString& folderName)
{
    return folderName.startsWith(QLatin1String("Patch")) ? folderName.mid(5).toInt() : 0;
}

// Names at most kNamedAtMost items and counts the rest. With 15 items, the first 12 are joined by
// ", " and " and 3 more" is appended.
QString listed(const QStringList& items)
{
    QString text = items.mid(0, kNamedAtMost).join(QStringLiteral(", "));
    if (items.size() > kNamedAtMost)
        text += SPedalArchiveActions::tr(" and %n more", nullptr, int(items.size() - kNamedAtMost));
    return text;
}
} // namespace

// The default picker is the folder dialog; setFolderPicker can replace it.
SPedalArchiveActions::SPedalArchiveActions(QWidget* owner) : QObject(owner), m_owner(owner), m_pickFolder(&pickWithDialog)
{
}

void SPedalArchiveActions::setFolderPicker(FolderPicker picker)
{
    // An empty std::function falls back to the dialog, so m_pickFolder is always callable.
    m_pickFolder = picker ? std::move(picker) : FolderPicker(&pickWithDialog);
}

QWidget* SPedalArchiveActions::dialogParent() const
{
    // Messages go above the owner's top-level window. m_owner is a QPointer, so once the owner is
    // destroyed they open without a parent.
    return m_owner ? m_owner->window() : nullptr;
}

QString SPedalArchiveActions::backupFolderName(const QString& model, const QDateTime& when)
{
    // A blank or whitespace-only model name becomes the translated "Pedal".
    QString name = model.trimmed().isEmpty() ? tr("Pedal") : model.trimmed();
    // One folder name, whatever the pedal calls itself.
    for (QChar& c : name) {
        // Path separators, colons and control characters each become '-'. For example, "A/B:C"
        // becomes "A-B-C", so the result is a single folder name on every platform.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            c = QLatin1Char('-');
    }
    // The name is cut to 64 characters. The time uses '-' rather than ':' so the name stays valid
    // as a folder name.
    return name.left(64) + QStringLiteral(" Backup ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

void SPedalArchiveActions::tell(bool warning, const QString& text, const QString& details)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Spoolbox HD"), text,
                    QMessageBox::Ok, dialogParent());
    box.setObjectName(QStringLiteral("SPedalArchiveActionsMessageBoxSummary"));
    // Plain text keeps slot names and folder paths from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(details);
    box.exec();
}

void SPedalArchiveActions::run(int code)
{
    // The result starts fresh, with a message kept for the case where the worker never fills it
    // in. Notes from an earlier operation are dropped.
    m_request.result = SPedalArchive::stResult();
    m_request.result.message = tr("the device operation did not run");
    m_request.notes.clear();
    // execProgress blocks until the worker has ended the operation, so m_request holds its result
    // when run returns.
    SProgressDialog dialog(code, &m_request, dialogParent());
    dialog.execProgress();
}

bool SPedalArchiveActions::backUp()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    // Both a port and a cached internal memory are needed. The model name is taken from that
    // cache.
    if (!handler->port() || !handler->internalCache()) {
        tell(true, tr("No device is connected."), QString());
        return false;
    }
    const QString parent = m_pickFolder(dialogParent(), tr("Back Up Pedal: choose where the backup goes"));
    if (parent.isEmpty())
        return false;
    const QString model = handler->internalCache()->name;
    // The request is reset first, so nothing from a previous backup or restore carries over.
    m_request = stPedalArchiveRequest();
    m_request.folder = QDir(parent).filePath(backupFolderName(model, QDateTime::currentDateTime()));
    // A stopped backup keeps the slots it has already saved instead of removing the folder.
    m_request.onCancel = SPedalArchive::E_ON_CANCEL_KEEP_INCOMPLETE;
    run(SEvent::E_BACKUP_PEDAL);
    const SPedalArchive::stResult& result = m_request.result;
    // Empty when every slot was saved. Otherwise it names the unsaved slot folders for the details
    // text.
    const QString notDone = result.notDone.isEmpty() ? QString() : tr("Not saved: %1.").arg(listed(result.notDone));
    switch (result.outcome) {
    case SPedalArchive::E_OUTCOME_DONE:
        tell(false, tr("The device was backed up: %n slot(s) saved.", nullptr, result.done),
             QDir::toNativeSeparators(result.folder));
        return true;
    case SPedalArchive::E_OUTCOME_INCOMPLETE:
        tell(true, tr("The backup is incomplete: %n slot(s) saved, %1 not.", nullptr, result.done)
                       .arg(result.notDoneCount),
             QDir::toNativeSeparators(result.folder) + QStringLiteral("\n") + notDone);
        return true;
    case SPedalArchive::E_OUTCOME_CANCELLED:
        tell(true,
             tr("The backup was stopped: %n slot(s) saved, %1 not. It is kept as an incomplete backup.", nullptr,
                result.done)
                 .arg(result.notDoneCount),
             QDir::toNativeSeparators(result.folder) + QStringLiteral("\n") + notDone);
        // A stopped backup counts as a backup only when it saved at least one slot.
        return result.done > 0;
    case SPedalArchive::E_OUTCOME_FAILED:
        break;
    }
    // Reached only by E_OUTCOME_FAILED. The worker's message becomes the details text.
    tell(true, tr("The device could not be backed up."), result.message);
    return false;
}

QString SPedalArchiveActions::restoreQuestion(const SPedalArchive::stManifest& manifest, const QString& folder,
                                              QString* details)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    // Without a connected device the model is empty. slotsForModel then decides how many slots
    // fit.
    const QString model = handler->internalCache() ? handler->internalCache()->name : QString();
    const int slots = SPedalModels::slotsForModel(model);
    QStringList lines;
    QStringList replaced;
    QStringList counts;
    int beyond = 0;
    // Goes through the internal memory, then the external one. Each memory's slot folders are
    // checked against its own cache.
    for (const bool internal : {true, false}) {
        const QStringList& names = internal ? manifest.internal : manifest.external;
        const stDeviceData* cache = internal ? handler->internalCache() : handler->externalCache();
        QStringList lost;
        int written = 0;
        for (const QString& name : names) {
            const int slot = slotOf(name);
            // Folders outside 1..slots are counted across both memories and left out. For example,
            // with 99 slots, "Patch120" adds 1 to beyond and "Patch3" is written.
            if (slot < 1 || slot > slots) {
                ++beyond;
                continue;
            }
            ++written;
            // Without a cache for this memory, nothing can be shown as replaced. The slot is still
            // counted as written.
            if (!cache)
                continue;
            // A slot is listed as lost only if the cache holds a loop with that number. For
            // example, a cached loop 3 named "Intro" gives "3 (Intro)".
            const auto found = std::find_if(cache->loops.cbegin(), cache->loops.cend(),
                                            [slot](const stLoop& loop) { return int(loop.loopNumber) == slot; });
            if (found != cache->loops.cend())
                lost << QStringLiteral("%1 (%2)").arg(slot).arg(found->name);
        }
        if (written > 0)
            counts << tr("%n slot(s) of the %1", nullptr, written).arg(memoryWord(internal));
        if (!lost.isEmpty())
            replaced << tr("%1: %2").arg(memoryWord(internal), listed(lost));
    }
    if (replaced.isEmpty())
        lines << tr("No loop on the device is replaced: the backup's slots are empty there.");
    else
        lines << tr("These loops on the device are replaced by the backup's and lost for good:") << replaced;
    // The model comparison ignores case. A mismatch, including a backup with no recorded device,
    // gets a warning, and a mono/stereo difference also says which way the audio is converted.
    if (manifest.device.compare(model, Qt::CaseInsensitive) != 0) {
        QString warning = tr("Warning: this backup was made on a %1, not on this %2.")
                              .arg(manifest.device.isEmpty() ? tr("device of unknown model") : manifest.device, model);
        if (SPedalModels::isMono(manifest.device) != SPedalModels::isMono(model))
            warning += SPedalModels::isMono(model) ? tr(" Its stereo audio is converted to mono.")
                                                   : tr(" Its mono audio is converted to stereo.");
        lines << warning;
    }
    if (beyond > 0)
        lines << tr("%n slot folder(s) of the backup do not fit this device and are left out.", nullptr, beyond);
    if (manifest.notSaved > 0)
        lines << tr("The backup is incomplete: %n slot(s) were not saved in it and stay as they are.", nullptr,
                    manifest.notSaved);
    if (details)
        *details = lines.join(QLatin1Char('\n'));
    // counts reads, for example, "2 slot(s) of the internal memory and 1 slot(s) of the external
    // memory". It becomes "no slot" when nothing fits.
    return tr("Restore the backup in %1 onto the device? It writes %2. This operation can not be undone.")
        .arg(QDir::toNativeSeparators(folder),
             counts.isEmpty() ? tr("no slot") : counts.join(tr(" and ")));
}

bool SPedalArchiveActions::restore()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!handler->port() || !handler->internalCache()) {
        tell(true, tr("No device is connected."), QString());
        return false;
    }
    const QString folder = m_pickFolder(dialogParent(), tr("Restore Pedal: choose a backup folder"));
    if (folder.isEmpty())
        return false;
    const SPedalArchive::stManifest manifest = SPedalArchive::readManifest(folder);
    // A folder without a valid manifest is refused before any question is asked. The manifest's
    // error goes in the details.
    if (!manifest.valid) {
        tell(true, tr("This folder is not a backup that can be restored."), manifest.error);
        return false;
    }
    QString details;
    const QString question = restoreQuestion(manifest, folder, &details);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Spoolbox HD"), question,
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setObjectName(QStringLiteral("SPedalArchiveActionsMessageBoxRestore"));
    box.setTextFormat(Qt::PlainText);
    // No is both the default and the Escape button, so Enter or Escape never starts the overwrite.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setInformativeText(details);
    if (box.exec() != QMessageBox::Yes)
        return false;

    // No onCancel is set here, unlike backUp: the request is a freshly reset one.
    m_request = stPedalArchiveRequest();
    m_request.folder = folder;
    run(SEvent::E_RESTORE_PEDAL);
    // The refresher runs before the summary, so the views show the pedal as it now is while the
    // user reads it.
    const SPedalArchive::stResult& result = m_request.result;
    // Whatever happened, slots may hold other loops now: the views read the pedal again.
    if ((result.wroteInternal || result.wroteExternal) && m_refresh)
        m_refresh();
    // Empty when every slot was written. Otherwise it names the slot folders that were not
    // restored.
    const QString notDone =
        result.notDone.isEmpty() ? QString() : tr("Not restored: %1.").arg(listed(result.notDone));
    switch (result.outcome) {
    case SPedalArchive::E_OUTCOME_DONE:
        tell(false, tr("The backup was restored: %n slot(s) written.", nullptr, result.done), QString());
        return true;
    case SPedalArchive::E_OUTCOME_INCOMPLETE:
        tell(true, tr("The restore is incomplete: %n slot(s) written, %1 not.", nullptr, result.done)
                       .arg(result.notDoneCount),
             notDone);
        // An incomplete or stopped restore reports success only if at least one slot was written.
        return result.done > 0;
    case SPedalArchive::E_OUTCOME_CANCELLED:
        tell(true,
             tr("The restore was stopped: %n slot(s) written, %1 not. Those keep what they held before, or are "
                "shown as Incomplete where a write was cut off.",
                nullptr, result.done)
                 .arg(result.notDoneCount),
             notDone);
        return result.done > 0;
    case SPedalArchive::E_OUTCOME_FAILED:
        break;
    }
    // Reached only by E_OUTCOME_FAILED, with the worker's message as details.
    tell(true, tr("The backup could not be restored."), result.message);
    return false;
}
