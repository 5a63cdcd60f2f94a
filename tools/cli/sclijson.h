#pragma once

#include <QJsonObject>
#include <QString>

struct stLoop;

// The one JSON schema of spoolbox-cli's --json output (spoolbox-cli(1) lists it):
// the same thing has the same name and type whichever command writes it. Lengths
// are seconds rounded to the millisecond, tempos numbers, flags booleans, the
// firmware version four hexadecimal digits ("0120").
class SCliJson
{
public:
    // slot, name, length, tempo, beatsPerMeasure, rhythm, stopMode, loop, reversed,
    // patchId, phraseId, originId: a loop as the program means it.
    static QJsonObject loop(const stLoop& loop);
    // A figure rounded to three decimals, written without float noise (0.3, not
    // 0.30000001192092896).
    static double rounded(double value);
    // The firmware version as the update server and firmware check write it.
    static QString firmwareVersion(quint32 version);
};
