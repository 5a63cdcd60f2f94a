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
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {
const QString kNothingWritten = QStringLiteral("\nNothing was written to your device.");
}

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
    const QString name = QUrl::fromPercentEncoding(segment.toLatin1());
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]{0,127}$"));
    return plain.match(name).hasMatch() ? name : QString();
}

QString SFirmwareUpdateProcedure::localImagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/OstinoFileUtility/updOstinoMiraTar");
}

stFirmwareCheck SFirmwareUpdateProcedure::check()
{
    SLOG_SCOPE();
    stFirmwareCheck result;
    TargetsInfoDownloadThread targets({m_targetsAddress});
    const std::unique_ptr<QByteArray> document = targets.downloadTargets(m_targetsAddress);
    if (!document) {
        result.outcome = stFirmwareCheck::E_NO_CONNECTION;
        result.detail = targets.failureText();
        return result;
    }
    SLOG_PLAIN("Download of targets XML file succeeded.");
    // Only a check that reached the server counts as one.
    SUpdateSettings::recordFirmwareCheck(QDateTime::currentDateTime());

    if (!m_client.port() || !m_client.port()->isOpen() || m_client.whoAmI(result.device) != 0) {
        SLOG_PLAIN("Error requesting device info.");
        result.outcome = stFirmwareCheck::E_DEVICE_NOT_ANSWERING;
        return result;
    }
    result.installed = QString::number(result.device.firmwareVersion, 16).rightJustified(4, QLatin1Char('0'));

    std::unique_ptr<QList<TargetProduct>> products;
    try {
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
    if (const std::optional<TargetRevision> newest = newestRevision(*result.product))
        result.newest = newest->version;
    result.offered = findNewerRevision(*result.product, result.device.firmwareVersion, 4);
    result.outcome = result.offered ? stFirmwareCheck::E_NEWER_AVAILABLE : stFirmwareCheck::E_UP_TO_DATE;
    return result;
}

stFirmwareCheck SFirmwareUpdateProcedure::run(SUpdatePrompter& prompter, E_TRIGGER trigger)
{
    stFirmwareCheck result = check();
    if (trigger == E_AUTOMATIC && result.outcome == stFirmwareCheck::E_NO_CONNECTION) {
        SLOG_PLAIN("Automatic firmware check: the update server was out of reach.");
        SUpdateSettings::recordFirmwareAttempt(QDateTime::currentDateTime());
        return result;
    }
    if (result.outcome != stFirmwareCheck::E_NEWER_AVAILABLE) {
        tell(prompter, result);
        return result;
    }
    const QString question = QStringLiteral("Firmware Version ") + result.offered->version
                             + QStringLiteral(" is available for your Ostino hardware.\nWould you like to continue "
                                              "and update your device?");
    if (!prompter.ask(QStringLiteral("Update Found"), question)) {
        result.outcome = stFirmwareCheck::E_DECLINED;
        return result;
    }
    download(prompter, result);
    tell(prompter, result);
    return result;
}

void SFirmwareUpdateProcedure::download(SUpdatePrompter& prompter, stFirmwareCheck& result)
{
    const QString address = result.offered->imageUrl;
    const QString name = imageFileName(address);
    if (name.isEmpty()) {
        SLOG_WARN("Unusable image address: %s", qUtf8Printable(address));
        result.outcome = stFirmwareCheck::E_BAD_IMAGE_ADDRESS;
        result.detail = address;
        return;
    }
    result.devicePath = QLatin1String(deviceFolder) + name;

    DownloadImageThread thread(address);
    prompter.runDownload(thread, result.offered->version);
    // Whatever the prompter did, the thread is over before its result is read.
    thread.requestStop();
    thread.waitForStop();
    if (thread.status() == DownloadImageThread::E_NOT_AN_IMAGE) {
        result.outcome = stFirmwareCheck::E_NOT_AN_IMAGE;
        return;
    }
    const std::unique_ptr<QByteArray> image = thread.takeImage();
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
    // The local copy replaces the last one only once it is complete.
    const QString local = localImagePath();
    QDir().mkpath(QFileInfo(local).absolutePath());
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
        result.outcome = stFirmwareCheck::E_SAVE_FAILED;
        result.detail = file.errorString();
        return;
    }

    int freeKiB = -1;
    if (m_client.getIntProperty({}, SPedalProperties::E_PROP_FREE_INTERNAL, &freeKiB) == 0 && freeKiB >= 0) {
        const qint64 neededKiB = (image.size() + 1023) / 1024;
        if (neededKiB > freeKiB) {
            result.outcome = stFirmwareCheck::E_NO_SPACE;
            result.detail = QStringLiteral("%1 MB needed, %2 MB free")
                                .arg(double(neededKiB) / 1024.0, 0, 'f', 1)
                                .arg(double(freeKiB) / 1024.0, 0, 'f', 1);
            return;
        }
    }

    if (m_client.putFile(local, result.devicePath, prompter.transferCallback()) == 0) {
        result.outcome = stFirmwareCheck::E_TRANSFERRED;
        return;
    }
    SLOG_WARN("Transfer of %s to %s failed", qUtf8Printable(local), qUtf8Printable(result.devicePath));
    result.outcome = stFirmwareCheck::E_TRANSFER_FAILED;
    // Half an image must not be there when the pedal next powers up.
    result.partialRemoved = m_client.deleteRemoteEntry(result.devicePath) == 0;
    if (!result.partialRemoved) {
        // Nothing to delete is as good, when the pedal answers and says so.
        stFileSystemEntryInfo info;
        stDeviceInfo answering;
        result.partialRemoved = m_client.whoAmI(answering) == 0
                                && m_client.getRemoteEntryInfo(result.devicePath, 0, &info) != 0;
    }
}

void SFirmwareUpdateProcedure::tell(SUpdatePrompter& prompter, const stFirmwareCheck& result)
{
    using P = SUpdatePrompter;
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
                                   : QStringLiteral("\nThe incomplete file could not be removed from your device: "
                                                    "reconnect it and retry the update before you power-cycle it.")));
        break;
    case stFirmwareCheck::E_TRANSFERRED:
        prompter.inform(P::E_INFORMATION, QStringLiteral("Update Transfer Succeeded"),
                        QStringLiteral("Please power-cycle your Ostino device to apply the update."));
        break;
    case stFirmwareCheck::E_NEWER_AVAILABLE:
    case stFirmwareCheck::E_DECLINED:
        break;
    }
}
