/*
 * The module's side of SAudioSystem. It hands out SSinkAudioOutput objects and reports device
 * changes through a QMediaDevices. All of this is reached through one exported C function, which
 * the loader looks up by name.
 */
#include "audio/sink/ssinkaudiosystem.h"

#include "audio/sink/ssinkaudiooutput.h"

#include <QMediaDevices>

std::unique_ptr<SAudioOutput> SSinkAudioSystem::createOutput()
{
    return std::make_unique<SSinkAudioOutput>();
}

bool SSinkAudioSystem::outputAvailable()
{
    return SSinkAudioOutput::available();
}

QObject* SSinkAudioSystem::watchOutputs(QObject* parent, std::function<void()> changed)
{
    auto* devices = new QMediaDevices(parent);
    QObject::connect(devices, &QMediaDevices::audioOutputsChanged, devices, std::move(changed));
    return devices;
}

extern "C" Q_DECL_EXPORT SAudioSystem* spoolbox_audio_system()
{
    static SSinkAudioSystem system;
    return &system;
}
