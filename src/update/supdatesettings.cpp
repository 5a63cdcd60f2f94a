/*
 * Reads and writes the update settings through QSettings under fixed organization and application
 * names: the two addresses with built-in defaults, the times of firmware checks, and the record of
 * a cut-short transfer kept in its own group. The writers that use the store directly call sync()
 * before returning, so the cut-transfer record is stored before the transfer that follows it
 * begins.
 */
#include "update/supdatesettings.h"

#include "core/stsettings.h"

#include <QSettings>

namespace {
const QString kDefaultTargets =
    QStringLiteral("http://update.vantorra.example/updater/common/config/UpdateTargets.xml");
const QString kDefaultProductPage = QStringLiteral("https://www.vantorra.example/products/spoolbox-hd/");

QSettings store()
{
    // A fresh QSettings on each call; every caller reads and writes the same store.
    return QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
}
} // namespace

QString SUpdateSettings::defaultTargetsAddress()
{
    return kDefaultTargets;
}

QString SUpdateSettings::targetsAddress()
{
    // Surrounding white space is trimmed, and a blank value falls back to the built-in address, so
    // clearing the entry restores the default.
    const QString stored = store().value(QStringLiteral("Urls/UpdateTargets")).toString().trimmed();
    return stored.isEmpty() ? kDefaultTargets : stored;
}

void SUpdateSettings::setTargetsAddress(const QString& address)
{
    QSettings settings = store();
    // Stored as given; an empty string makes targetsAddress() return the default again.
    settings.setValue(QStringLiteral("Urls/UpdateTargets"), address);
    settings.sync();
}

QString SUpdateSettings::productPageAddress()
{
    const QString stored = store().value(QStringLiteral("Urls/ProductPage")).toString().trimmed();
    return stored.isEmpty() ? kDefaultProductPage : stored;
}

void SUpdateSettings::recordFirmwareCheck(const QDateTime& when)
{
    stSettings stored;
    // The whole settings record is loaded, one field changed and saved back, then the process-wide
    // copy is updated under its lock so running code sees the new time.
    loadSettings(stored);
    stored.lastCheckedDate = when;
    saveSettings(stored);
    stSettings& shared = applicationSettings();
    QMutexLocker locker(&shared.lock);
    shared.lastCheckedDate = when;
}

void SUpdateSettings::recordFirmwareAttempt(const QDateTime& when)
{
    QSettings settings = store();
    // Written straight into the store under its own key, without the load-and-save round trip used
    // for the check time.
    settings.setValue(QStringLiteral("Settings/LastAttemptDate"), when);
    settings.sync();
    stSettings& shared = applicationSettings();
    QMutexLocker locker(&shared.lock);
    shared.lastAttemptDate = when;
}

SUpdateSettings::stCutFirmware SUpdateSettings::cutFirmwareTransfer()
{
    const QSettings settings = store();
    stCutFirmware cut;
    // Missing keys read as empty strings and a size of 0, which isValid() rejects.
    cut.deviceGuid = settings.value(QStringLiteral("FirmwareTransfer/DeviceGuid")).toString();
    cut.devicePath = settings.value(QStringLiteral("FirmwareTransfer/DevicePath")).toString();
    cut.version = settings.value(QStringLiteral("FirmwareTransfer/Version")).toString();
    cut.size = settings.value(QStringLiteral("FirmwareTransfer/Size")).toLongLong();
    return cut;
}

void SUpdateSettings::recordCutFirmwareTransfer(const stCutFirmware& cut)
{
    QSettings settings = store();
    settings.setValue(QStringLiteral("FirmwareTransfer/DeviceGuid"), cut.deviceGuid);
    settings.setValue(QStringLiteral("FirmwareTransfer/DevicePath"), cut.devicePath);
    settings.setValue(QStringLiteral("FirmwareTransfer/Version"), cut.version);
    settings.setValue(QStringLiteral("FirmwareTransfer/Size"), cut.size);
    settings.sync();
}

void SUpdateSettings::clearCutFirmwareTransfer()
{
    QSettings settings = store();
    // Removing the group drops all four keys at once.
    settings.remove(QStringLiteral("FirmwareTransfer"));
    settings.sync();
}

quint16 SUpdateSettings::installedAppVersion()
{
    // Each part keeps only its low four bits, one hexadecimal digit: 1.2.3 gives 0x123.
    return quint16((SPOOLBOX_VERSION_MAJOR & 0xF) << 8 | (SPOOLBOX_VERSION_MINOR & 0xF) << 4
                   | (SPOOLBOX_VERSION_PATCH & 0xF));
}

QString SUpdateSettings::installedAppVersionText()
{
    return QStringLiteral("%1.%2.%3").arg(SPOOLBOX_VERSION_MAJOR).arg(SPOOLBOX_VERSION_MINOR).arg(SPOOLBOX_VERSION_PATCH);
}
