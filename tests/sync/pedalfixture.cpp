/*
 * Builds a virtual pedal under a temporary root: internal and system folders always, an external
 * one only on request. serve runs the in-process simulator on that configuration, and start also
 * points the device handler at the simulator's port. makeSlot lays down one slot as a Patch folder
 * holding a short WAV and the patch and phrase documents written by SLoopDocuments. slots reads
 * the numbers back from the folder names, and writeWav builds the audio from a fixed 44-byte
 * header.
 */
#include "pedalfixture.h"

#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "device/svirtualportdiscovery.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

PedalFixture::PedalFixture(const QString& model, bool external, quint32 internalKiB)
{
    config.model = model;
    config.internalDir = root.filePath(QStringLiteral("internal"));
    config.systemDir = root.filePath(QStringLiteral("system"));
    QDir().mkpath(config.internalDir);
    QDir().mkpath(config.systemDir);
    if (external) {
        config.externalDir = root.filePath(QStringLiteral("external"));
        QDir().mkpath(config.externalDir);
    }
    config.internalCapacityKiB = internalKiB;
    // The external capacity is set to 16 MiB even when no external folder exists.
    config.externalCapacityKiB = 16 * 1024;
}

bool PedalFixture::serve()
{
    // A second call replaces the earlier simulator.
    sim = std::make_unique<SPedalSimulator>(config);
    QString error;
    // Only open fills error, so a failing start logs whatever open left there.
    if (!sim->open(&error) || !sim->start()) {
        qWarning("cannot start the virtual pedal: %s", qPrintable(error));
        return false;
    }
    return true;
}

bool PedalFixture::start()
{
    if (!serve())
        return false;
    // The discovery lists just the simulator's port path, so serve must have succeeded first.
    SDeviceHandler::instance()->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {sim->portPath()}));
    return true;
}

QStringList PedalFixture::firmwareFiles() const
{
    return QDir(config.systemDir).entryList(QDir::Files);
}

QByteArray PedalFixture::firmwareFile(const QString& name) const
{
    QFile file(config.systemDir + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PedalFixture::makeSlot(bool internal, int slot, const QString& name) const
{
    // Slot 1 becomes Patch01, as the mirror test expects from the file path.
    const QString folder = dir(internal) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot));
    stDeviceData device;
    device.name = config.model;
    stLoop loop;
    loop.name = name;
    loop.loopNumber = quint32(slot);
    loop.beatsPerMinute = 96.5f;
    // Odd slots are marked as loops and even ones are not; the tempo and rating are fixed values
    // that tests compare against.
    loop.loop = slot % 2 == 1;
    loop.rating = 4;
    loop.patchId = QStringLiteral("patch-%1").arg(name);
    // The && chain stops at the first failure and leaves behind whatever it already made.
    return QDir().mkpath(folder + QStringLiteral("/PhraseA")) &&
           writeWav(folder + QStringLiteral("/PhraseA/phrase.wav"), int(config.channelCount()), 64) &&
           SLoopDocuments::writePatchDocument(device, loop, folder) &&
           SLoopDocuments::writePhraseDocument(device, loop, folder + QStringLiteral("/PhraseA"));
}

QList<int> PedalFixture::slots(bool internal) const
{
    QList<int> numbers;
    // Folders sort by name, not by number; mid(5) drops "Patch", and a suffix that is not a number
    // gives 0.
    for (const QString& name : QDir(dir(internal)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.startsWith(QLatin1String("Patch")))
            numbers << name.mid(5).toInt();
    }
    return numbers;
}

bool writeWav(const QString& path, int channels, int frames)
{
    // Samples step by 37 modulo 2000, shifted by -1000, so they stay within -1000..999. For 2
    // channels of 64 frames, the data is 256 bytes.
    QByteArray data(qsizetype(frames) * channels * 2, '\0');
    for (int i = 0; i < frames * channels; ++i)
        qToLittleEndian<qint16>(qint16((i * 37) % 2000 - 1000), data.data() + i * 2);
    QByteArray header(44, '\0');
    char* h = header.data();
    memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data, so
    // 292 for 256 data bytes.
    qToLittleEndian<quint32>(quint32(36 + data.size()), h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(quint16(channels), h + 22);
    qToLittleEndian<quint32>(44100, h + 24);
    // The byte rate and block align follow from 2 bytes per sample per channel: 176400 and 4 for
    // stereo.
    qToLittleEndian<quint32>(quint32(44100 * channels * 2), h + 28);
    qToLittleEndian<quint16>(quint16(channels * 2), h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(data.size()), h + 40);
    QFile file(path);
    // Success requires the whole header and data to be written.
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}
