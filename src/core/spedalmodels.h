#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One model of the pedal family. Whether a pedal has an external memory is not
// a property of its model: every pedal reports it (property 5).
struct stPedalModel
{
    QString name;       // as the pedal reports it, e.g. "Ostino Alto HD"
    quint16 deviceId;   // the device id WhoAmI reports
    int slots;          // slots per memory
    int channels;       // 1: records in mono; 2: stereo
};

// The one table of pedal models, shared by the views, the audio operations and
// the virtual pedal. Names are compared without regard to letter case.
namespace SPedalModels {
// The five models, in the order of their device ids (1 to 5).
const QList<stPedalModel>& all();
// The model of a name, or nullptr for a name not in the table.
const stPedalModel* find(const QString& name);
// Slots per memory: 99 for a name not in the table.
int slotsForModel(const QString& name);
// Whether the model records (and plays) mono audio.
bool isMono(const QString& name);
} // namespace SPedalModels
