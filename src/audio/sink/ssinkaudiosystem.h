#pragma once

#include "audio/saudiosystem.h"

// The sound output through Qt Multimedia: the module's side of SAudioSystem.
class SSinkAudioSystem : public SAudioSystem
{
public:
    std::unique_ptr<SAudioOutput> createOutput() override;
    bool outputAvailable() override;
    QObject* watchOutputs(QObject* parent, std::function<void()> changed) override;
};
