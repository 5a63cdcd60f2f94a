// A slot's documents as the pedal or a copied folder may hold them: the same
// bytes are read as a patch document and as a phrase document. What was read
// must survive being written for the pedal and read again (no field lost or
// changed on its way back), and a second round must change nothing more.

#include "device/sloopdocuments.h"
#include "device/stdevicedata.h"
#include "device/stloop.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {
QTemporaryDir* folder = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

[[noreturn]] void fault(const char* what, const QString& before, const QString& after)
{
    std::fprintf(stderr, "slot documents: %s changed: \"%s\" became \"%s\"\n", what, qUtf8Printable(before),
                 qUtf8Printable(after));
    __builtin_trap();
}

void same(const char* what, const QString& before, const QString& after)
{
    if (before != after)
        fault(what, before, after);
}

void same(const char* what, double before, double after, double tolerance = 0.0)
{
    if (std::fabs(before - after) > tolerance)
        fault(what, QString::number(before, 'g', 17), QString::number(after, 'g', 17));
}

QString write(const QByteArray& bytes)
{
    const QString path = folder->filePath(QStringLiteral("slot.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        __builtin_trap();
    return path;
}

stLoop fresh()
{
    stLoop loop;
    loop.loopNumber = 7;
    loop.name = QStringLiteral("before");
    loop.rhythmType = QStringLiteral("OFF-Silent"); // display form, as a read leaves it
    loop.patchId = QStringLiteral("6f1c2d3e-0000-4000-8000-00000000beef");
    // A slot read from the pedal always has a usable tempo and measure: a missing or
    // out-of-range value becomes a new loop's, so the round trip starts from those.
    loop.beatsPerMeasure = 4;
    loop.beatsPerMinute = 120.0f;
    return loop;
}

stLoop readPatch(const QByteArray& bytes)
{
    stLoop loop = fresh();
    SLoopDocuments::readPatchDocument(write(bytes), loop);
    return loop;
}

stLoop readPhrase(const QByteArray& bytes)
{
    stLoop loop = fresh();
    SLoopDocuments::readPhraseDocument(write(bytes), loop);
    return loop;
}

// Fields whose value goes back to the pedal as it was read.
void samePatch(const stLoop& a, const stLoop& b)
{
    same("PatchName", a.name, b.name);
    same("Description", a.description, b.description);
    same("Artist", a.artist, b.artist);
    same("Genre", a.genre, b.genre);
    same("Tags", a.tags, b.tags);
    same("Rating", a.rating, b.rating);
    same("RhythmType", a.rhythmType, b.rhythmType);
    if (!a.patchId.isEmpty())
        same("ID", a.patchId, b.patchId);
    if (!a.originId.isEmpty())
        same("OriginID", a.originId, b.originId);
}

void samePhrase(const stLoop& a, const stLoop& b)
{
    same("BeatsPerMeasure", a.beatsPerMeasure, b.beatsPerMeasure);
    // Written with six significant digits.
    same("BeatsPerMinute", a.beatsPerMinute, b.beatsPerMinute, 1e-5 * std::fabs(a.beatsPerMinute));
    same("IsReversed", a.reversed, b.reversed);
    same("IsLoop", a.loop, b.loop);
    same("SettingsVersion", a.settingsVersion, b.settingsVersion);
    same("AudioVersion", a.audioVersion, b.audioVersion);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    folder = new QTemporaryDir; // lives as long as the process
    if (!folder->isValid())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");

    const stLoop patch = readPatch(bytes);
    if (patch.rating < 0 || patch.rating > 5)
        __builtin_trap();
    const stLoop patchBack = readPatch(SLoopDocuments::patchDocument(device, patch));
    samePatch(patch, patchBack);
    same("StopMode", SLoopDocuments::stopDeviceWord(patch.stopMode), patchBack.stopMode);
    const stLoop patchAgain = readPatch(SLoopDocuments::patchDocument(device, patchBack));
    samePatch(patchBack, patchAgain);
    same("StopMode", patchBack.stopMode, patchAgain.stopMode);

    const stLoop phrase = readPhrase(bytes);
    if (phrase.beatsPerMinute != 0.0f
        && (phrase.beatsPerMinute < SLoopDocuments::minTempo || phrase.beatsPerMinute > SLoopDocuments::maxTempo))
        __builtin_trap();
    if (phrase.beatsPerMeasure > SLoopDocuments::maxBeatsPerMeasure)
        __builtin_trap();
    const stLoop phraseBack = readPhrase(SLoopDocuments::phraseDocument(phrase));
    samePhrase(phrase, phraseBack);
    const stLoop phraseAgain = readPhrase(SLoopDocuments::phraseDocument(phraseBack));
    samePhrase(phraseBack, phraseAgain);
    same("phrase ID", phraseBack.phraseId, phraseAgain.phraseId);
    return 0;
}
