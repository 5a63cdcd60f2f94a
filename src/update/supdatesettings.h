#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Where the update checks look, and what they remember. Addresses live in the
// program's settings (group "Urls"), so that a mirror or a test server can stand in.
namespace SUpdateSettings {
// "Urls/UpdateTargets": the targets document; the maker's address by default.
QString targetsAddress();
void setTargetsAddress(const QString& address);
QString defaultTargetsAddress();
// "Urls/ProductPage": the program's page on the maker's web site.
QString productPageAddress();
// Stores the time of a firmware check that reached the server ("Settings/LastCheckedDate"),
// in the stored settings and in the process-wide record, leaving every other value alone.
void recordFirmwareCheck(const QDateTime& when);
// Stores the time of an automatic check that could not reach the server ("Settings/LastAttemptDate").
void recordFirmwareAttempt(const QDateTime& when);
// A firmware transfer that was cut short ("FirmwareTransfer/..."): which pedal,
// where its image was going, the version and the image's size. The image itself
// stays in the local copy, so the transfer can be finished when the pedal is back.
struct stCutFirmware
{
    QString deviceGuid;
    QString devicePath;
    QString version;
    qint64 size = 0;
    bool isValid() const { return !devicePath.isEmpty() && size > 0; }
};
stCutFirmware cutFirmwareTransfer();
void recordCutFirmwareTransfer(const stCutFirmware& cut);
void clearCutFirmwareTransfer();
// The program's own version packed in hexadecimal digits: 2.5.0 is 0x250.
quint16 installedAppVersion();
QString installedAppVersionText();
} // namespace SUpdateSettings
