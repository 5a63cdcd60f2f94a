/*
 * A fixed table of five pedal models, with lookups by name that ignore letter case.
 */
#include "core/spedalmodels.h"

namespace {
constexpr int kUnknownModelSlots = 99;
} // namespace

const QList<stPedalModel>& SPedalModels::all()
{
    // Built once on the first call, so pointers returned by find stay valid for the rest of the
    // run.
    static const QList<stPedalModel> models {
        {QStringLiteral("Ostino Alto"), 1, 99, 1},     {QStringLiteral("Ostino Vela"), 2, 99, 2},
        {QStringLiteral("Ostino Mira"), 3, 99, 2},     {QStringLiteral("Ostino Alto XT"), 4, 200, 2},
        {QStringLiteral("Ostino Alto HD"), 5, 200, 2},
    };
    return models;
}

const stPedalModel* SPedalModels::find(const QString& name)
{
    for (const stPedalModel& model : all()) {
        if (model.name.compare(name, Qt::CaseInsensitive) == 0)
            return &model;
    }
    return nullptr;
}

int SPedalModels::slotsForModel(const QString& name)
{
    const stPedalModel* model = find(name);
    // e.g. "ostino alto xt" gives 200, and an unknown name gives 99.
    return model ? model->slots : kUnknownModelSlots;
}

bool SPedalModels::isMono(const QString& name)
{
    const stPedalModel* model = find(name);
    // An unknown name counts as not mono.
    return model && model->channels == 1;
}
