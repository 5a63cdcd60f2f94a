/*
 * Carries out the firmware update of a connected pedal. check() fetches the targets document, asks
 * the pedal for its identity and version, and picks the matching product entry and any newer
 * revision. run() adds the user's consent, the image download, the local copy and the copy to the
 * pedal, then reports the ending through tell(). Every step writes its ending into one
 * stFirmwareCheck that later steps read. A transfer is recorded in the settings before any byte is
 * sent, and resumeCutTransfer() later uses that record and the copy at localImagePath() to finish
 * or remove the file on the same pedal.
 */
#include "update/sfirmwareupdateprocedure.h"

#include "core/slog.h"
#include "device/ambermeshclient.h"
#include "device/spedalproperties.h"
#include "update/downloadimagethread.h"
#include "update/supdateprompter.h"
#include "update/supdatesettings.h"
#include "update/targetsinfodownloadthread.h"
#include "update/targetsparser.h"
#include "update/versioncompare.h"
#include "update/xmlparseexception.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <filesystem>

namespace {
// Appended by tell() to the messages of endings reached before putFile is called, when the pedal
// has not been touched.
const QString kNothingWritten = QStringLiteral("\nNothing was written to your device.");
// Appended when a partial file may still be on the pedal: a failed transfer whose file could not
// be removed, or a failed finish or removal in resumeCutTransfer.
const QString kDoNotPowerCycle =
    QStringLiteral("\nDo not power-cycle your device: the incomplete update file is still on it. Reconnect it and "
                   "Spoolbox HD offers to finish the transfer.");

// Writes image to path through a fresh file beside it, renamed over path when
// complete: a link planted at path is replaced, never followed.
bool keepImage(const QByteArray& image, const QString& path, QString* error)
{
    // The template keeps the temporary file in the same folder as path, so the later rename stays
    // on one file system; XXXXXX becomes a unique suffix.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // A short write counts as failure; on any failure the QTemporaryFile destructor removes the
    // partial temporary file, and the earlier copy at path stays as it was.
    if (!file.open() || file.write(image) != image.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    // Closed before the rename so that the rename moves a finished file.
    file.close();
    std::error_code failure;
    // std::filesystem::rename replaces an existing entry at path instead of writing through it,
    // and reports failure through the error_code rather than an exception.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(), QFile::encodeName(path).toStdString(),
                            failure);
    if (failure) {
        *error = QString::fromStdString(failure.message());
        return false;
    }
    // After the rename the temporary name no longer exists; auto-removal is switched off so the
    // destructor does not try to delete it.
    file.setAutoRemove(false);
    return true;
}

QString kiloBytes(qint64 bytes)
{
    // Rounds up to whole KiB: 0 gives "0", 1 and 1024 give "1", 1025 gives "2".
    return QString::number((bytes + 1023) / 1024);
}
} // namespace

SFirmwareUpdateProcedure::SFirmwareUpdateProcedure(AmbermeshClient& client, const QString& targetsAddress)
    : m_client(client), m_targetsAddress(targetsAddress)
{
}

QString SFirmwareUpdateProcedure::imageFileName(const QString& imageAddress)
{
    if (!FileDownloader::isWebAddress(imageAddress))
        return QString();
    // The last segment as sent, decoded only then: an encoded separator stays in the name.
    const QString segment = QUrl(imageAddress).path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    // Example: a last segment "fw%2Fx.tar" decodes to "fw/x.tar", which the pattern below rejects.
    const QString name = QUrl::fromPercentEncoding(segment.toLatin1());
    // One to 128 letters, digits, '.', '_', '+' or '-', not starting with a dot, so "." and ".."
    // are refused; "update-1.2.tar" passes, and an address ending in '/' gives an empty segment
    // that fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]{0,127}$"));
    return plain.match(name).hasMatch() ? name : QString();
}

QString SFirmwareUpdateProcedure::localImagePath()
{
    // One fixed file: each new download replaces the previous copy, and resumeCutTransfer reads
    // the same path.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/OstinoFileUtility/updOstinoMiraTar");
}

stFirmwareCheck SFirmwareUpdateProcedure::check()
{
    SLOG_SCOPE();
    stFirmwareCheck result;
    TargetsInfoDownloadThread targets({m_targetsAddress});
    // The document is fetched before the pedal is asked, so a missing connection ends the check
    // without device traffic; failureText() supplies the reason.
    const std::unique_ptr<QByteArray> document = targets.downloadTargets(m_targetsAddress);
    if (!document) {
        result.outcome = stFirmwareCheck::E_NO_CONNECTION;
        result.detail = targets.failureText();
        return result;
    }
    SLOG_PLAIN("Download of targets XML file succeeded.");
    // Only a check that reached the server counts as one.
    SUpdateSettings::recordFirmwareCheck(QDateTime::currentDateTime());

    // A missing or closed port is caught before whoAmI is sent; whoAmI fills result.device, whose
    // guid, ids and firmware version the rest of the procedure relies on.
    if (!m_client.port() || !m_client.port()->isOpen() || m_client.whoAmI(result.device) != 0) {
        SLOG_PLAIN("Error requesting device info.");
        result.outcome = stFirmwareCheck::E_DEVICE_NOT_ANSWERING;
        return result;
    }
    // Four lowercase hex digits with leading zeros: firmwareVersion 0x1A3 gives "01a3".
    result.installed = QString::number(result.device.firmwareVersion, 16).rightJustified(4, QLatin1Char('0'));

    std::unique_ptr<QList<TargetProduct>> products;
    try {
        // Two kinds of failure: XmlParseException for a misplaced element, or a null result with
        // the reason written into result.detail for a document that cannot be read.
        products = parseTargets(*document, &result.detail);
    } catch (const XmlParseException& error) {
        result.outcome = stFirmwareCheck::E_DOCUMENT_INVALID;
        result.detail = error.message();
        return result;
    }
    if (!products) {
        result.outcome = stFirmwareCheck::E_DOCUMENT_UNREADABLE;
        return result;
    }
    // The first entry whose family and product ids match the pedal wins; later duplicates are
    // ignored.
    for (const TargetProduct& each : std::as_const(*products)) {
        if (each.familyId == result.device.familyId && each.productId == result.device.deviceId) {
            result.product = each;
            break;
        }
    }
    if (!result.product) {
        result.outcome = stFirmwareCheck::E_HARDWARE_NOT_LISTED;
        return result;
    }
    // Filled even when the newest revision is not newer than the pedal's firmware, so callers can
    // show it beside the installed version.
    if (const std::optional<TargetRevision> newest = newestRevision(*result.product))
        result.newest = newest->version;
    result.offered = findNewerRevision(*result.product, result.device.firmwareVersion, 4);
    // The presence of offered alone decides between the two successful outcomes.
    result.outcome = result.offered ? stFirmwareCheck::E_NEWER_AVAILABLE : stFirmwareCheck::E_UP_TO_DATE;
    return result;
}

stFirmwareCheck SFirmwareUpdateProcedure::run(SUpdatePrompter& prompter, E_TRIGGER trigger)
{
    stFirmwareCheck result = check();
    // Only an automatic check that could not reach the server stays silent; an automatic check
    // that fails later, for example at the pedal, is still told.
    if (trigger == E_AUTOMATIC && result.outcome == stFirmwareCheck::E_NO_CONNECTION) {
        SLOG_PLAIN("Automatic firmware check: the update server was out of reach.");
        SUpdateSettings::recordFirmwareAttempt(QDateTime::currentDateTime());
        return result;
    }
    // Every ending other than a newer revision is reported at once, the up-to-date case included.
    if (result.outcome != stFirmwareCheck::E_NEWER_AVAILABLE) {
        tell(prompter, result);
        return result;
    }
    const QString question = QStringLiteral("Firmware Version ") + result.offered->version
                             + QStringLiteral(" is available for your Ostino hardware.\nWould you like to continue "
                                              "and update your device?");
    // A No returns without a message; tell() shows nothing for E_DECLINED either.
    if (!prompter.ask(QStringLiteral("Update Found"), question)) {
        result.outcome = stFirmwareCheck::E_DECLINED;
        return result;
    }
    // download() always leaves a final outcome in result, one of the failures or E_TRANSFERRED,
    // which tell() then reports.
    download(prompter, result);
    tell(prompter, result);
    return result;
}

void SFirmwareUpdateProcedure::download(SUpdatePrompter& prompter, stFirmwareCheck& result)
{
    // offered is set here, because run() calls download() only after E_NEWER_AVAILABLE.
    const QString address = result.offered->imageUrl;
    const QString name = imageFileName(address);
    // The address is refused before any download starts, so nothing reaches this computer or the
    // pedal.
    if (name.isEmpty()) {
        SLOG_WARN("Unusable image address: %s", qUtf8Printable(address));
        result.outcome = stFirmwareCheck::E_BAD_IMAGE_ADDRESS;
        result.detail = address;
        return;
    }
    // Example: "/mnt/nandfs/usr/" and "fw-2.tar" give "/mnt/nandfs/usr/fw-2.tar"; set before
    // downloading so a failure still records where the image was meant to go.
    result.devicePath = QLatin1String(deviceFolder) + name;

    DownloadImageThread thread(address);
    prompter.runDownload(thread, result.offered->version);
    // Whatever the prompter did, the thread is over before its result is read.
    thread.requestStop();
    thread.waitForStop();
    // Tested before takeImage and leaves detail empty, since tell() has its own text for this
    // ending.
    if (thread.status() == DownloadImageThread::E_NOT_AN_IMAGE) {
        result.outcome = stFirmwareCheck::E_NOT_AN_IMAGE;
        return;
    }
    const std::unique_ptr<QByteArray> image = thread.takeImage();
    // Any status but E_IMAGE, a stopped or cancelled download included, counts as failed, as does
    // a missing buffer.
    if (thread.status() != DownloadImageThread::E_IMAGE || !image) {
        result.outcome = stFirmwareCheck::E_DOWNLOAD_FAILED;
        result.detail = thread.failureText();
        return;
    }
    SLOG_PLAIN("Download of firmware file from web succeeded.");
    transfer(*image, prompter, result);
}

void SFirmwareUpdateProcedure::transfer(const QByteArray& image, SUpdatePrompter& prompter, stFirmwareCheck& result)
{
    // The local copy replaces the last one only once it is complete; it is kept
    // after the transfer, so a transfer cut short can be finished later.
    const QString local = localImagePath();
    // Creates the whole folder chain when it is missing; a folder that still cannot be used makes
    // keepImage fail with its own error text.
    QDir().mkpath(QFileInfo(local).absolutePath());
    // Saving comes first: the transfer reads the image from this file, not from memory, and a
    // failed save ends the update with the pedal untouched.
    if (!keepImage(image, local, &result.detail)) {
        result.outcome = stFirmwareCheck::E_SAVE_FAILED;
        return;
    }

    int freeKiB = -1;
    // When the free-space property cannot be read or is negative, the check is skipped and the
    // transfer goes ahead.
    if (m_client.getIntProperty({}, SPedalProperties::E_PROP_FREE_INTERNAL, &freeKiB) == 0 && freeKiB >= 0) {
        // Worked example: a 3,000,000-byte image needs 2930 KiB; with 2048 KiB free the detail
        // reads "2.9 MB needed, 2.0 MB free".
        const qint64 neededKiB = (image.size() + 1023) / 1024;
        if (neededKiB > freeKiB) {
            result.outcome = stFirmwareCheck::E_NO_SPACE;
            result.detail = QStringLiteral("%1 MB needed, %2 MB free")
                                .arg(double(neededKiB) / 1024.0, 0, 'f', 1)
                                .arg(double(freeKiB) / 1024.0, 0, 'f', 1);
            return;
        }
    }

    // Remembered before the first byte goes out: a pedal pulled mid-way is asked about
    // when it is next seen, whatever becomes of this program meanwhile.
    SUpdateSettings::recordCutFirmwareTransfer(
        {result.device.guid, result.devicePath, result.offered->version, qint64(image.size())});
    // Sent from the local copy, so resumeCutTransfer can send the same bytes again; the record is
    // cleared only on success.
    if (m_client.putFile(local, result.devicePath, prompter.transferCallback()) == 0) {
        SUpdateSettings::clearCutFirmwareTransfer();
        result.outcome = stFirmwareCheck::E_TRANSFERRED;
        return;
    }
    SLOG_WARN("Transfer of %s to %s failed", qUtf8Printable(local), qUtf8Printable(result.devicePath));
    // The record stays in place whether or not the partial file is removed, so resumeCutTransfer
    // looks at this pedal again at its next connection.
    result.outcome = stFirmwareCheck::E_TRANSFER_FAILED;
    // Half an image must not be there when the pedal next powers up.
    result.partialRemoved = removeCutFile(result.devicePath);
}

bool SFirmwareUpdateProcedure::removeCutFile(const QString& devicePath)
{
    if (m_client.deleteRemoteEntry(devicePath) == 0)
        return true;
    // Nothing to delete is as good, when the pedal answers and says so.
    stFileSystemEntryInfo info;
    stDeviceInfo answering;
    // whoAmI is asked first so that an info query failing because the pedal has stopped answering
    // is not taken for an absent file.
    return m_client.whoAmI(answering) == 0 && m_client.getRemoteEntryInfo(devicePath, 0, &info) != 0;
}

QString SFirmwareUpdateProcedure::cutTransferWarning(const stDeviceInfo& device)
{
    // Reads only the stored record; no request goes to the pedal.
    const SUpdateSettings::stCutFirmware cut = SUpdateSettings::cutFirmwareTransfer();
    if (!cut.isValid() || cut.deviceGuid != device.guid)
        return QString();
    return QStringLiteral("the transfer of firmware version %1 to this pedal was cut short; do not power-cycle it "
                          "before the transfer is finished (firmware update) or the incomplete file removed")
        .arg(cut.version);
}

SFirmwareUpdateProcedure::E_RESUME SFirmwareUpdateProcedure::resumeCutTransfer(SUpdatePrompter& prompter)
{
    SLOG_SCOPE();
    const SUpdateSettings::stCutFirmware cut = SUpdateSettings::cutFirmwareTransfer();
    stDeviceInfo device;
    // Returns E_RESUME_NONE without any message when nothing is recorded, no port is open, the
    // pedal does not answer or it is another pedal.
    if (!cut.isValid() || !m_client.port() || !m_client.port()->isOpen() || m_client.whoAmI(device) != 0
        || device.guid != cut.deviceGuid)
        return E_RESUME_NONE;

    stFileSystemEntryInfo info;
    // A failed query counts the same as no file on the pedal.
    const bool onPedal = m_client.getRemoteEntryInfo(cut.devicePath, 0, &info) == 0 && info.exists;
    // Only sizes are compared: a file of the recorded length is taken as the whole image.
    if (onPedal && qint64(info.size) == cut.size) {
        // The transfer reached its end after all (only its answer was lost).
        SUpdateSettings::clearCutFirmwareTransfer();
        SLOG_PLAIN("The firmware image on the device is complete.");
        prompter.inform(SUpdatePrompter::E_INFORMATION, QStringLiteral("Update Transfer Succeeded"),
                        QStringLiteral("Please power-cycle your Ostino device to apply the update."));
        return E_RESUME_FINISHED;
    }
    const QFileInfo local(localImagePath());
    // The kept copy must be a regular file, not a link, of exactly the recorded size; a later
    // download of another size makes it unusable here.
    const bool kept = local.isFile() && !local.isSymLink() && local.size() == cut.size;
    const QString title = QStringLiteral("Update Transfer Incomplete");
    // Example: 1,500,000 of 3,000,000 bytes reads "1465 KB of the 2930 KB update file", both
    // rounded up by kiloBytes.
    const QString state =
        onPedal ? QStringLiteral("The transfer of firmware version %1 to your device was cut short: it holds %2 KB "
                                 "of the %3 KB update file.")
                      .arg(cut.version, kiloBytes(qint64(info.size)), kiloBytes(cut.size))
                : QStringLiteral("The transfer of firmware version %1 to your device was cut short.").arg(cut.version);

    // The question is asked only when the kept copy is usable; without one the code goes straight
    // to removal.
    if (kept
        && prompter.ask(title, state + QStringLiteral("\n\nFinish the transfer now? If you answer No, the incomplete "
                                                      "file is removed and your device keeps its current firmware."))) {
        if (m_client.putFile(local.filePath(), cut.devicePath, prompter.transferCallback()) == 0) {
            SUpdateSettings::clearCutFirmwareTransfer();
            prompter.inform(SUpdatePrompter::E_INFORMATION, QStringLiteral("Update Transfer Succeeded"),
                            QStringLiteral("Please power-cycle your Ostino device to apply the update."));
            return E_RESUME_FINISHED;
        }
        SLOG_WARN("Finishing the transfer to %s failed", qUtf8Printable(cut.devicePath));
        // After a failed finish the record stays, whatever removeCutFile returns.
        const bool removed = removeCutFile(cut.devicePath);
        prompter.inform(SUpdatePrompter::E_WARNING, QStringLiteral("Update Transfer Failed"),
                        QStringLiteral("There was an error while transfering the update file to your device.")
                            + (removed ? QStringLiteral("\nThe incomplete file was removed from your device.")
                                       : kDoNotPowerCycle));
        return removed ? E_RESUME_REMOVED : E_RESUME_FAILED;
    }
    // Reached on No or without a usable copy; with no file reported on the pedal there is nothing
    // to remove, so the record is dropped without a message.
    if (!onPedal) {
        SUpdateSettings::clearCutFirmwareTransfer();
        return E_RESUME_REMOVED;
    }
    // A failed removal keeps the record and ends in E_RESUME_FAILED with the do-not-power-cycle
    // warning.
    if (!removeCutFile(cut.devicePath)) {
        prompter.inform(SUpdatePrompter::E_WARNING, title,
                        state + QStringLiteral("\nThe incomplete file could not be removed from your device.")
                            + kDoNotPowerCycle);
        return E_RESUME_FAILED;
    }
    SUpdateSettings::clearCutFirmwareTransfer();
    prompter.inform(SUpdatePrompter::E_INFORMATION, title,
                    state + (kept ? QString() : QStringLiteral(" The downloaded update is no longer on this computer."))
                        + QStringLiteral("\nThe incomplete file was removed from your device; it keeps its current "
                                         "firmware."));
    return E_RESUME_REMOVED;
}

void SFirmwareUpdateProcedure::tell(SUpdatePrompter& prompter, const stFirmwareCheck& result)
{
    using P = SUpdatePrompter;
    // One message per ending; only E_DEVICE_NOT_ANSWERING is shown with neither icon nor title.
    switch (result.outcome) {
    case stFirmwareCheck::E_NO_CONNECTION:
        prompter.inform(P::E_WARNING, QStringLiteral("Internet Connection Error"),
                        QStringLiteral("There was an error connecting to the internet to check for updates. Please "
                                       "check your internet connection and try again."));
        break;
    case stFirmwareCheck::E_DEVICE_NOT_ANSWERING:
        prompter.inform(P::E_NO_ICON, QString(),
                        QStringLiteral("Could not read firmware version of device. Please make sure a device is "
                                       "connected and retry the update."));
        break;
    case stFirmwareCheck::E_DOCUMENT_UNREADABLE:
        prompter.inform(P::E_WARNING, QStringLiteral("Firmware Download Failed"),
                        QStringLiteral("There was an error downloading the firmware update. Please check your "
                                       "internet connection and try again."));
        break;
    case stFirmwareCheck::E_DOCUMENT_INVALID:
        prompter.inform(P::E_WARNING, QStringLiteral("Targets File Error"),
                        QStringLiteral("The targets XML file could not be read: %1.").arg(result.detail));
        break;
    case stFirmwareCheck::E_HARDWARE_NOT_LISTED:
        prompter.inform(P::E_WARNING, QStringLiteral("Targets File Error"),
                        QStringLiteral("There was an error finding your hardware in the targets XML file. Please "
                                       "contact Vantorra for suuport."));
        break;
    case stFirmwareCheck::E_UP_TO_DATE:
        prompter.inform(P::E_INFORMATION, QStringLiteral("No New Updates Available"),
                        QStringLiteral("There are no new updates available for your Ostino hardware at this time."));
        break;
    case stFirmwareCheck::E_BAD_IMAGE_ADDRESS:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Download Failed"),
                        QStringLiteral("The targets XML file gives no usable download address for this update.")
                            + kNothingWritten);
        break;
    case stFirmwareCheck::E_DOWNLOAD_FAILED:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Download Failed"),
                        QStringLiteral("The firmware update could not be downloaded: %1.").arg(result.detail)
                            + kNothingWritten);
        break;
    case stFirmwareCheck::E_NOT_AN_IMAGE:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Download Failed"),
                        QStringLiteral("The downloaded file is not a firmware image for your Ostino hardware.")
                            + kNothingWritten);
        break;
    case stFirmwareCheck::E_SAVE_FAILED:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Download Failed"),
                        QStringLiteral("The firmware update could not be saved on this computer: %1.")
                                .arg(result.detail)
                            + kNothingWritten);
        break;
    case stFirmwareCheck::E_NO_SPACE:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Transfer Failed"),
                        QStringLiteral("There is not enough free memory on your device for the update file (%1).")
                                .arg(result.detail)
                            + kNothingWritten);
        break;
    case stFirmwareCheck::E_TRANSFER_FAILED:
        prompter.inform(P::E_WARNING, QStringLiteral("Update Transfer Failed"),
                        QStringLiteral("There was an error while transfering the update file to your device.")
                            + (result.partialRemoved
                                   ? QStringLiteral("\nThe incomplete file was removed from your device.")
                                   : kDoNotPowerCycle));
        break;
    case stFirmwareCheck::E_TRANSFERRED:
        prompter.inform(P::E_INFORMATION, QStringLiteral("Update Transfer Succeeded"),
                        QStringLiteral("Please power-cycle your Ostino device to apply the update."));
        break;
    // Silent: a newer revision is answered by run()'s question, and after a No there is nothing to
    // report.
    case stFirmwareCheck::E_NEWER_AVAILABLE:
    case stFirmwareCheck::E_DECLINED:
        break;
    }
}
