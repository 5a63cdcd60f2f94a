/*
 * Reads, writes and resets a preferences record against one QSettings store and group, each
 * function holding the record's mutex for the whole call. saveSettings and saveLevelSettings write
 * separate sets of keys, and neither writes the attempt date. applicationSettings hands out the
 * single shared record.
 */
#include "core/stsettings.h"

#include <QSettings>

void loadSettings(stSettings& record)
{
    // QMutex is not recursive, so a caller already holding record.lock would deadlock here.
    QMutexLocker locker(&record.lock);
    QSettings store(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    store.beginGroup(QStringLiteral("Settings"));
    record.autoSync = store.value(QStringLiteral("AutoSync"), false).toBool();
    record.language = store.value(QStringLiteral("Language"), 0).toInt();
    record.manualUpdate = store.value(QStringLiteral("ManualUpdate"), false).toBool();
    record.monthlyUpdate = store.value(QStringLiteral("MonthlyUpdate"), false).toBool();
    record.lastCheckedDate = store.value(QStringLiteral("LastCheckedDate"), QDateTime()).toDateTime();
    record.lastAttemptDate = store.value(QStringLiteral("LastAttemptDate"), QDateTime()).toDateTime();
    record.preserveLoop = store.value(QStringLiteral("PreserveLoop"), false).toBool();
    // Out of the range the dialogs offer, a stored figure counts as missing.
    const double target = store.value(QStringLiteral("LoudnessTarget"), -16.0).toDouble();
    // e.g. a stored -3.0 lies above -5.0 and becomes -16.0, while -20.0 is kept.
    record.loudnessTarget = target >= -40.0 && target <= -5.0 ? target : -16.0;
    const double ceiling = store.value(QStringLiteral("TruePeakCeiling"), -1.0).toDouble();
    // e.g. a stored 1.5 lies above 0.0 and becomes -1.0.
    record.truePeakCeiling = ceiling >= -12.0 && ceiling <= 0.0 ? ceiling : -1.0;
    store.endGroup();
}

void saveSettings(stSettings& record)
{
    QMutexLocker locker(&record.lock);
    QSettings store(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    store.beginGroup(QStringLiteral("Settings"));
    store.setValue(QStringLiteral("AutoSync"), record.autoSync);
    store.setValue(QStringLiteral("Language"), record.language);
    store.setValue(QStringLiteral("ManualUpdate"), record.manualUpdate);
    store.setValue(QStringLiteral("MonthlyUpdate"), record.monthlyUpdate);
    store.setValue(QStringLiteral("LastCheckedDate"), record.lastCheckedDate);
    store.setValue(QStringLiteral("PreserveLoop"), record.preserveLoop);
    store.endGroup();
    // Forces the writes out to permanent storage before returning.
    store.sync();
}

void saveLevelSettings(stSettings& record)
{
    QMutexLocker locker(&record.lock);
    QSettings store(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    store.beginGroup(QStringLiteral("Settings"));
    store.setValue(QStringLiteral("LoudnessTarget"), record.loudnessTarget);
    store.setValue(QStringLiteral("TruePeakCeiling"), record.truePeakCeiling);
    store.endGroup();
    store.sync();
}

void resetSettings(stSettings& record)
{
    QMutexLocker locker(&record.lock);
    record.autoSync = false;
    record.language = 0;
    record.manualUpdate = false;
    // preserveLoop becomes true here, unlike its member default and the default loadSettings uses,
    // both false.
    record.preserveLoop = true;
    record.monthlyUpdate = false;
    record.loudnessTarget = -16.0;
    record.truePeakCeiling = -1.0;
    record.lastCheckedDate = QDateTime();
    record.lastAttemptDate = QDateTime();
}

stSettings& applicationSettings()
{
    // Built on the first call; every caller shares this one record.
    static stSettings record;
    return record;
}
