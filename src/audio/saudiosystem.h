#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class SAudioOutput;

// The machine's sound output. It lives in a module of its own, loaded the first
// time something asks for it: the system's sound layer (and the sound server's
// client) it brings would otherwise be loaded, and cost, at every start of the
// program, before its window paints.
class SAudioSystem
{
public:
    virtual ~SAudioSystem() = default;

    // A new output on the default device.
    virtual std::unique_ptr<SAudioOutput> createOutput() = 0;
    // False when the machine has no sound output to play to.
    virtual bool outputAvailable() = 0;
    // An object, owned by parent, that calls changed whenever outputs come or go.
    virtual QObject* watchOutputs(QObject* parent, std::function<void()> changed) = 0;

    // The module, loaded on the first call; null (and logged) when it cannot be
    // found or loaded, which leaves the program without sound but working.
    static SAudioSystem* instance();
    // Where the module is looked for: next to the program's own libraries,
    // ../lib/spoolbox-hd/modules from its folder (the build tree's layout and the
    // installed one alike).
    static QString modulePath();
};

// The module's one entry point, looked up by this name.
#define SPOOLBOX_AUDIO_SYSTEM_ENTRY "spoolbox_audio_system"
