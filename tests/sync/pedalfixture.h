#pragma once

// A virtual pedal over folders of its own, served in-process; shared by the
// synchronisation, device-node and update tests.

#include "spedalsimulator.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PedalFixture
{
public:
    PedalFixture(const QString& model, bool external, quint32 internalKiB = 8 * 1024);

    // Starts the pedal; false (with a warning) when it cannot.
    bool serve();
    // Starts the pedal and makes the device handler find it.
    bool start();
    // A slot as the pedal keeps it: tiny audio and both documents (patch id "patch-<name>").
    bool makeSlot(bool internal, int slot, const QString& name) const;
    // The slot numbers the memory's folder holds.
    QList<int> slots(bool internal) const;
    QString dir(bool internal) const { return internal ? config.internalDir : config.externalDir; }
    // The firmware images copied onto the pedal, and one's bytes (empty when missing).
    QStringList firmwareFiles() const;
    QByteArray firmwareFile(const QString& name) const;

    QTemporaryDir root;
    SPedalConfig config;
    std::unique_ptr<SPedalSimulator> sim;
};

// A canonical 16-bit 44100 Hz WAV of the given channels and frames (a ramp).
bool writeWav(const QString& path, int channels, int frames);
