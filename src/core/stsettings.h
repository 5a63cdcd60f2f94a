#pragma once

#include <QDateTime>
#include <QMutex>

// The user's preferences, kept with QSettings ("Vantorra" / "Spoolbox HD", group "Settings").
struct stSettings
{
    bool autoSync = false;
    int language = 0;
    bool manualUpdate = false;
    bool preserveLoop = false;
    bool monthlyUpdate = false;
    // What "Level to Loudness" aims at: integrated loudness (LUFS) and true-peak ceiling (dBTP).
    double loudnessTarget = -16.0;
    double truePeakCeiling = -1.0;
    QDateTime lastCheckedDate; // invalid until the firmware was first checked
    QDateTime lastAttemptDate; // an automatic check that could not reach the server (read only here)
    QMutex lock;
};

// Reads every key, with its default when missing.
void loadSettings(stSettings& record);
// Writes the six preference keys of the preferences dialog (the attempt date is
// written by the update check alone, the levelling figures by saveLevelSettings).
void saveSettings(stSettings& record);
// Writes the figures "Level to Loudness" last used, its next defaults.
void saveLevelSettings(stSettings& record);
// Puts the record back to its defaults in memory only (preserve loop becomes true).
void resetSettings(stSettings& record);
// The process-wide record used by the main window and the preferences dialog.
stSettings& applicationSettings();
