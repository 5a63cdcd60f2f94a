#include "sclidevicecommands.h"

#include "scliaudiocommands.h"
#include "sclijson.h"

#include "audio/saudiofileoperations.h"
#include "audio/swavheader.h"
#include "core/sglobals.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "update/sfirmwareupdateprocedure.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUuid>

namespace {
const QString kManifest = QStringLiteral("manifest.json");
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the result as JSON (see spoolbox-cli(1))"));
// A slot folder holds PhraseA/phrase.wav: two levels below the memory's root.
constexpr int kMaxDepth = 3;
// Larger manifests are not ours.
constexpr qint64 kMaxManifest = 1 << 20;

QString memoryName(bool internal)
{
    return internal ? QStringLiteral("internal") : QStringLiteral("external");
}

// A name from the pedal that may become one local file or folder name as it is.
bool isCleanName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// "Patch07" -> 7, "Patch123" -> 123; 0 for any other name ("Patch7", "Patch02 (copy)").
int slotOfFolder(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Patch([0-9]{2,3})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return 0;
    const int slot = match.captured(1).toInt();
    return slot >= 1 && slot <= 200 && SLoopDocuments::slotNumberText(quint32(slot)) == match.captured(1) ? slot : 0;
}

// Audio exactly as the pedal plays it: the plain 44-byte WAV header, integer
// PCM, 16-bit, 44100 Hz, the model's channel count.
bool isPlayable(const SWavHeader& h, bool mono)
{
    return h.plain && h.formatTag == 1 && h.bitsPerSample == 16 && h.sampleRate == 44100
           && h.channels == (mono ? 1 : 2);
}

// Runs a device command on the connected pedal; 1 when there is none.
template <class F>
int onPedal(SCli& cli, F&& work)
{
    SDeviceHandler* handler = cli.pedal();
    return handler ? work(handler) : 1;
}
} // namespace

SCliDeviceCommands::SCliDeviceCommands(SCli& cli, SDeviceHandler* handler)
    : m_cli(cli), m_handler(handler), m_client(handler->client()), m_out(cli.out()), m_err(cli.err())
{
}

QList<SCliCommand> SCliDeviceCommands::commands()
{
    using Self = SCliDeviceCommands;
    return {
        {QStringLiteral("info"), QStringLiteral("[--json]"), QStringLiteral("identity, properties and memory figures"),
         QStringLiteral("spoolbox-cli info --json"),
         {kJsonOption},
         [](SCli& cli, const QStringList& words) {
             if (!words.isEmpty())
                 return cli.wrongWords({}, words);
             const bool json = cli.isSet(kJsonOption.names().constFirst());
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).info(json); });
         }},
        {QStringLiteral("list"), QStringLiteral("internal|external [--json]"),
         QStringLiteral("slot, name, length, tempo, rhythm, stop mode and ids of every loop"),
         QStringLiteral("spoolbox-cli list internal --json"),
         {kJsonOption},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("internal|external")}, words);
             if (words.at(0) != QLatin1String("internal") && words.at(0) != QLatin1String("external"))
                 return cli.usageError(QStringLiteral("the memory is internal or external, not '%1'")
                                           .arg(SCli::printable(words.at(0))));
             const bool internal = words.at(0) == QLatin1String("internal");
             const bool json = cli.isSet(kJsonOption.names().constFirst());
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).list(internal, json); });
         }},
        {QStringLiteral("pull"), QStringLiteral("SLOT FILE"),
         QStringLiteral("copy a slot's audio to FILE (an existing FILE stays unless the pull succeeds)"),
         QStringLiteral("spoolbox-cli --memory external pull 3 loop.wav"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("SLOT"), QStringLiteral("FILE")}, words);
             const int slot = SCli::slotNumber(words.at(0));
             if (slot == 0)
                 return cli.badSlot(words.at(0));
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).pull(slot, words.at(1)); });
         }},
        {QStringLiteral("push"), QStringLiteral("FILE SLOT"),
         QStringLiteral("write an audio file into a slot, converted to the pedal's format"),
         QStringLiteral("spoolbox-cli push loop.wav 12"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 2)
                 return cli.wrongWords({QStringLiteral("FILE"), QStringLiteral("SLOT")}, words);
             const int slot = SCli::slotNumber(words.at(1));
             if (slot == 0)
                 return cli.badSlot(words.at(1));
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).push(words.at(0), slot); });
         }},
        {QStringLiteral("remove"), QStringLiteral("SLOT"), QStringLiteral("delete a slot"),
         QStringLiteral("spoolbox-cli remove 12"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("SLOT")}, words);
             const int slot = SCli::slotNumber(words.at(0));
             if (slot == 0)
                 return cli.badSlot(words.at(0));
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).remove(slot); });
         }},
        {QStringLiteral("backup"), QStringLiteral("DIR"),
         QStringLiteral("both memories, every slot folder, plus a manifest, into a new folder"),
         QStringLiteral("spoolbox-cli backup ~/pedal-backup"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("DIR")}, words);
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).backup(words.at(0)); });
         }},
        {QStringLiteral("restore"), QStringLiteral("DIR"),
         QStringLiteral("write a backup's slot folders back to the pedal (audio converted for its model)"),
         QStringLiteral("spoolbox-cli restore ~/pedal-backup"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("DIR")}, words);
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).restore(words.at(0)); });
         }},
    };
}

bool SCliDeviceCommands::linkDown()
{
    if (m_client.isLinkLost())
        return true;
    stDeviceInfo identity;
    return m_client.whoAmI(identity) != 0;
}

QString SCliDeviceCommands::cause()
{
    if (m_client.isLinkLost())
        return QStringLiteral("the pedal was disconnected");
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0)
        return m_client.isLinkLost() ? QStringLiteral("the pedal was disconnected")
                                     : QStringLiteral("the pedal stopped answering");
    return QStringLiteral("the pedal refused the request");
}

QString SCliDeviceCommands::transferCause(const QString& localPath)
{
    const QString why = cause();
    if (why != QLatin1String("the pedal refused the request"))
        return why;
    const QFileInfo folder(QFileInfo(localPath).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("cannot write into %1").arg(folder.filePath());
    const QStorageInfo disk(folder.filePath());
    if (disk.isValid() && disk.bytesAvailable() < 1024 * 1024)
        return QStringLiteral("no space left on %1").arg(disk.rootPath());
    return QStringLiteral("the pedal refused to read it");
}

bool SCliDeviceCommands::remoteHas(const QString& folder, const QString& name)
{
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(folder, &files, &folders) != 0)
        return false;
    return files.contains(name) || folders.contains(name);
}

QString SCliDeviceCommands::root(bool internal, QString* why)
{
    QString value;
    if (m_client.getStringProperty({}, internal ? SDeviceHandler::E_PROP_INTERNAL_ROOT
                                                : SDeviceHandler::E_PROP_EXTERNAL_ROOT,
                                   &value) != 0) {
        *why = cause();
        return QString();
    }
    if (value.isEmpty()) {
        *why = QStringLiteral("the pedal has no %1 memory").arg(memoryName(internal));
        return QString();
    }
    if (!internal) {
        int external = 0;
        if (m_client.getIntProperty({}, SDeviceHandler::E_PROP_HAS_EXTERNAL, &external) == 0 && external != 1) {
            *why = QStringLiteral("the pedal has no external memory card");
            return QString();
        }
    }
    return value;
}

int SCliDeviceCommands::info(bool json)
{
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0)
        return m_cli.fail(QStringLiteral("the pedal did not say who it is: %1").arg(cause()));
    QMap<int, int> ints;
    QMap<int, QString> strings;
    if (m_client.getProperties({}, &ints, &strings) != 0)
        return m_cli.fail(QStringLiteral("cannot read the pedal's properties: %1").arg(cause()));
    stDeviceData figures;
    m_handler->readMemoryStatus(&figures);
    if (const QString warning = SFirmwareUpdateProcedure::cutTransferWarning(identity); !warning.isEmpty())
        m_cli.note(warning);
    const bool external = ints.value(SDeviceHandler::E_PROP_HAS_EXTERNAL) == 1;
    if (json) {
        QJsonObject properties;
        for (auto it = ints.cbegin(); it != ints.cend(); ++it)
            properties.insert(QStringLiteral("0x%1").arg(it.key(), 4, 16, QLatin1Char('0')), it.value());
        for (auto it = strings.cbegin(); it != strings.cend(); ++it)
            properties.insert(QStringLiteral("0x%1").arg(it.key(), 4, 16, QLatin1Char('0')), it.value());
        const auto memory = [](qint64 used, qint64 free) {
            return QJsonObject {{QStringLiteral("usedMiB"), double(used)}, {QStringLiteral("freeMiB"), double(free)}};
        };
        const QJsonObject object {
            {QStringLiteral("name"), identity.name},
            {QStringLiteral("port"), m_handler->port()->portName()},
            {QStringLiteral("familyId"), double(identity.familyId)},
            {QStringLiteral("deviceId"), double(identity.deviceId)},
            {QStringLiteral("protocolVersion"), double(identity.protocolVersion)},
            {QStringLiteral("firmwareVersion"), SCliJson::firmwareVersion(identity.firmwareVersion)},
            {QStringLiteral("guid"), identity.guid},
            {QStringLiteral("internal"), memory(figures.usedInternal, figures.freeInternal)},
            {QStringLiteral("external"),
             external ? QJsonValue(memory(figures.usedExternal, figures.freeExternal)) : QJsonValue()},
            {QStringLiteral("properties"), properties}};
        m_out << QJsonDocument(object).toJson(QJsonDocument::Indented);
        return 0;
    }
    m_out << "Name: " << identity.name << '\n'
          << "Port: " << m_handler->port()->portName() << '\n'
          << "Family id: " << identity.familyId << '\n'
          << "Device id: " << identity.deviceId << '\n'
          << "Protocol version: " << identity.protocolVersion << '\n'
          << "Firmware version: " << SCliJson::firmwareVersion(identity.firmwareVersion) << '\n'
          << "GUID: " << identity.guid << '\n'
          << "Internal memory: " << figures.usedInternal << " MiB used, " << figures.freeInternal << " MiB free\n"
          << "External memory: "
          << (external
                  ? QStringLiteral("%1 MiB used, %2 MiB free").arg(figures.usedExternal).arg(figures.freeExternal)
                  : QStringLiteral("none"))
          << '\n';
    for (auto it = ints.cbegin(); it != ints.cend(); ++it)
        m_out << QStringLiteral("Property 0x%1: %2\n").arg(it.key(), 4, 16, QLatin1Char('0')).arg(it.value());
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        m_out << QStringLiteral("Property 0x%1: \"%2\"\n").arg(it.key(), 4, 16, QLatin1Char('0')).arg(it.value());
    return 0;
}

int SCliDeviceCommands::list(bool internal, bool json)
{
    const QString memory = memoryName(internal);
    QString why;
    const QString memoryRoot = root(internal, &why);
    if (memoryRoot.isEmpty())
        return m_cli.fail(QStringLiteral("cannot read the %1 memory: %2").arg(memory, why));
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(memoryRoot, &files, &folders) != 0)
        return m_cli.fail(QStringLiteral("cannot read the %1 memory: %2").arg(memory, cause()));
    folders.sort();
    // Read one slot at a time, so that a slot that cannot be read is named.
    stDeviceData data;
    int unread = 0;
    for (const QString& name : std::as_const(folders)) {
        if (slotOfFolder(name) == 0)
            continue; // not a slot: the pedal does not play it either
        SCli::showStep(memory + QLatin1Char('/') + name);
        const qsizetype before = data.loops.size();
        const qsizetype incompleteBefore = data.incomplete.size();
        m_handler->readLoops({name}, memoryRoot, data, nullptr);
        if (data.loops.size() > before)
            continue;
        ++unread;
        if (linkDown()) {
            return m_cli.fail(QStringLiteral("cannot read the %1 memory from %2 on: %3")
                                  .arg(memory, name, cause()));
        }
        // A write that was cut off is told apart from damage.
        if (data.incomplete.size() > incompleteBefore && data.incomplete.last().unfinished)
            m_cli.note(QStringLiteral("%1/%2: %3").arg(memory, name, data.incomplete.last().reason));
        else
            m_cli.note(QStringLiteral("%1/%2: cannot read the slot: its documents are missing or unreadable")
                           .arg(memory, name));
    }
    SCli::endProgress();
    if (json) {
        QJsonArray loops;
        for (const stLoop& loop : std::as_const(data.loops))
            loops.append(SCliJson::loop(loop));
        m_out << QJsonDocument(loops).toJson(QJsonDocument::Indented);
    } else {
        m_out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                     .arg(QStringLiteral("Slot"), -4)
                     .arg(QStringLiteral("Name"), -30)
                     .arg(QStringLiteral("Length"), 8)
                     .arg(QStringLiteral("Tempo"), 6)
                     .arg(QStringLiteral("Rhythm"), -22)
                     .arg(QStringLiteral("Stop mode"), -15)
                     .arg(QStringLiteral("Patch id"));
        for (const stLoop& loop : std::as_const(data.loops)) {
            m_out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                         .arg(loop.loopNumber, 4)
                         .arg(SCli::printable(loop.name).left(30), -30)
                         .arg(QString::number(double(loop.length), 'f', 2), 8)
                         .arg(SLoopDocuments::formatNumber(double(loop.beatsPerMinute)), 6)
                         .arg(loop.rhythmType, -22)
                         .arg(loop.stopMode, -15)
                         .arg(loop.patchId);
        }
    }
    if (unread > 0)
        return m_cli.fail(QStringLiteral("%1 slot(s) of the %2 memory could not be read").arg(unread).arg(memory));
    return 0;
}

int SCliDeviceCommands::pull(int slot, const QString& destination)
{
    const QString memory = memoryName(m_cli.internalMemory());
    // "-": through a file of the working folder, copied out once complete, so that
    // a failed pull writes nothing to standard output.
    const bool toStdout = SCli::isStdio(destination);
    const QString file = toStdout ? SGlobals::workingFolder() + QStringLiteral("/pull.wav") : destination;
    const QFileInfo target(file);
    if (target.isDir())
        return m_cli.fail(QStringLiteral("%1 is a folder; name the file to write").arg(file));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return m_cli.fail(QStringLiteral("cannot write into %1").arg(folder.filePath()));
    QString why;
    const QString memoryRoot = root(m_cli.internalMemory(), &why);
    if (memoryRoot.isEmpty())
        return m_cli.fail(QStringLiteral("cannot pull slot %1: %2").arg(slot).arg(why));
    const QString slotFolder = memoryRoot + QStringLiteral("Patch") + SLoopDocuments::slotNumberText(quint32(slot));
    // Written under another name beside FILE and renamed over it once complete:
    // a pull that fails leaves an existing FILE as it was.
    const int result = m_client.getFile(slotFolder + QStringLiteral("/PhraseA/phrase.wav"), file, &SCli::printProgress);
    SCli::endProgress();
    if (result == 0)
        return !toStdout || m_cli.copyToStandardOutput(file) ? 0 : 1;
    if (SCli::interruption() != 0)
        return m_cli.interrupted(target.exists() && !toStdout ? QStringLiteral("%1 is left as it was").arg(file)
                                                              : QStringLiteral("nothing was written"));
    why = transferCause(file);
    if (why == QLatin1String("the pedal refused to read it") && !remoteHas(slotFolder + QStringLiteral("/PhraseA"),
                                                                            QStringLiteral("phrase.wav")))
        why = QStringLiteral("slot %1 of the %2 memory is empty").arg(slot).arg(memory);
    const QString kept = target.exists() && !toStdout ? QStringLiteral("; %1 is left as it was").arg(file) : QString();
    return m_cli.fail(QStringLiteral("cannot pull slot %1: %2%3").arg(slot).arg(why, kept));
}

int SCliDeviceCommands::push(const QString& source, int slot)
{
    const QString file = SCli::isStdio(source) ? m_cli.standardInputFile() : source;
    if (file.isEmpty())
        return 1;
    if (const QString problem = SCliAudioCommands::inputProblem(file); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, problem));
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0)
        return m_cli.fail(QStringLiteral("the pedal did not say who it is: %1").arg(cause()));
    const int slots = SPedalModels::slotsForModel(identity.name);
    if (slot > slots)
        return m_cli.fail(QStringLiteral("the %1 has slots 1 to %2 only").arg(identity.name).arg(slots));
    const bool mono = SAudioFileOperations::isMonoModel(identity.name);
    const bool internal = m_cli.internalMemory();
    QString why;
    if (root(internal, &why).isEmpty())
        return m_cli.fail(QStringLiteral("cannot write slot %1: %2").arg(slot).arg(why));

    QString converted;
    const int code = SAudioFileOperations::convertToDeviceFormat(file, converted, mono);
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, SCliAudioCommands::errorText(code, file)));
    const QString upload = converted.isEmpty() ? file : converted;
    if (SCli::interruption() != 0) {
        if (!converted.isEmpty())
            QFile::remove(converted);
        return m_cli.interrupted(QStringLiteral("slot %1 was not touched").arg(slot));
    }
    const SWavHeader header = SWavHeader::read(upload);
    if (!isPlayable(header, mono))
        return m_cli.fail(QStringLiteral("%1: cannot be brought into the pedal's format").arg(file));

    // Checked first, as the program does: a slot must never be left half written.
    stDeviceData status;
    m_handler->readMemoryStatus(&status);
    const qint64 freeMiB = internal ? status.freeInternal : status.freeExternal;
    const qint64 neededMiB = (QFileInfo(upload).size() + 4096 + 1048575) / 1048576;
    if (neededMiB > freeMiB)
        return m_cli.fail(QStringLiteral("not enough space on the %1 memory for %2: %3 MiB needed, %4 MiB free")
                              .arg(memoryName(internal), file)
                              .arg(neededMiB)
                              .arg(freeMiB));

    stDeviceData device;
    device.name = identity.name;
    device.isInternal = internal;
    // The settings a loop gets when the program imports the file.
    stLoop loop = SLoopDocuments::newLoop(file);
    if (SCli::isStdio(source))
        loop.description = QStringLiteral("Imported from standard input");
    loop.patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    loop.originId = loop.patchId;
    loop.phraseId = loop.patchId;
    loop.length = float(double(header.dataSize) / (double(header.blockAlign) * 44100.0));
    loop.filePath = upload;
    loop.loopNumber = quint32(slot);
    device.loops.append(loop);
    QString staged;
    QString remote;
    stWriteReport report;
    const bool written = m_handler->writeLoop(&device, &staged, &remote, &SCli::printProgress, &report);
    SCli::endProgress();
    if (!converted.isEmpty())
        QFile::remove(converted);
    if (!written && SCli::interruption() != 0) {
        return m_cli.interrupted(report.message.isEmpty() ? QStringLiteral("slot %1 was not touched").arg(slot)
                                                          : report.message);
    }
    if (!written) {
        // The report names what the slot holds now (its old loop, or nothing).
        return m_cli.fail(QStringLiteral("cannot write slot %1: %2")
                              .arg(slot)
                              .arg(report.message.isEmpty() ? cause() : report.message));
    }
    m_out << remote << '\n';
    return 0;
}

int SCliDeviceCommands::remove(int slot)
{
    const bool internal = m_cli.internalMemory();
    QString why;
    const QString memoryRoot = root(internal, &why);
    if (memoryRoot.isEmpty())
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(why));
    const QString name = QStringLiteral("Patch") + SLoopDocuments::slotNumberText(quint32(slot));
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(memoryRoot, &files, &folders) != 0)
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    if (!folders.contains(name))
        return m_cli.fail(QStringLiteral("slot %1 of the %2 memory is empty").arg(slot).arg(memoryName(internal)));
    if (!m_handler->beginChange())
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    const int result = m_handler->deleteLoop(memoryRoot + name, slot, internal);
    const bool ended = m_handler->endChange();
    if (result != 0 || !ended)
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    return 0;
}

QString SCliDeviceCommands::fetchFolder(const QString& remote, const QString& local, const QString& label, int depth,
                                        QStringList* skipped)
{
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(remote, &files, &folders) != 0)
        return QStringLiteral("cannot list %1: %2").arg(label, cause());
    if (!QDir().mkpath(local))
        return QStringLiteral("cannot create %1").arg(local);
    // Hidden files (".DS_Store", "._patch.xml") are what a computer leaves on a card.
    const auto keep = [](const QString& name) { return isCleanName(name) && !name.startsWith(QLatin1Char('.')); };
    for (const QString& name : std::as_const(files)) {
        if (!keep(name)) {
            skipped->append(label + QLatin1Char('/') + name);
            continue;
        }
        const QString localFile = local + QLatin1Char('/') + name;
        if (m_client.getFile(remote + QLatin1Char('/') + name, localFile, &SCli::keepGoing) != 0)
            return QStringLiteral("cannot read %1/%2: %3").arg(label, name, transferCause(localFile));
    }
    for (const QString& name : std::as_const(folders)) {
        if (!keep(name) || depth + 1 >= kMaxDepth) {
            skipped->append(label + QLatin1Char('/') + name);
            continue;
        }
        const QString error = fetchFolder(remote + QLatin1Char('/') + name, local + QLatin1Char('/') + name,
                                          label + QLatin1Char('/') + name, depth + 1, skipped);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

int SCliDeviceCommands::backup(const QString& folder)
{
    // "DIR/" is DIR.
    const QString target = QDir::cleanPath(folder);
    if (target.isEmpty() || target == QLatin1String("/") || target == QLatin1String("."))
        return m_cli.fail(QStringLiteral("%1: name a new folder for the backup").arg(folder));
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() || targetInfo.isSymLink())
        return m_cli.fail(QStringLiteral("%1 exists already").arg(target));
    // Everything goes into a side folder renamed at the end. It must be a new one:
    // one that is there already is someone else's, and is never removed.
    const QString partial = target + QStringLiteral(".partial");
    const QFileInfo partialInfo(partial);
    if (partialInfo.exists() || partialInfo.isSymLink())
        return m_cli.fail(QStringLiteral("%1 exists already; it was not made by this backup, so it is left alone "
                                         "(move it away, or choose another name)")
                              .arg(partial));
    if (!QDir().mkdir(partial))
        return m_cli.fail(QStringLiteral("cannot create %1").arg(partial));

    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0) {
        const QString why = cause();
        QDir(partial).removeRecursively();
        return m_cli.fail(QStringLiteral("the pedal did not say who it is: %1").arg(why));
    }
    QJsonObject manifest {{QStringLiteral("device"), identity.name},
                          {QStringLiteral("guid"), identity.guid},
                          {QStringLiteral("firmwareVersion"), SCliJson::firmwareVersion(identity.firmwareVersion)},
                          {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    int saved = 0;
    int missing = 0;
    QJsonArray leftOut;
    QJsonArray skippedEntries;
    bool gone = false;
    const auto leaveOut = [&](const QString& label, const QString& reason) {
        ++missing;
        leftOut.append(QJsonObject {{QStringLiteral("name"), label}, {QStringLiteral("reason"), reason}});
        m_cli.note(QStringLiteral("%1 not saved: %2").arg(label, reason));
    };
    for (const bool internal : {true, false}) {
        const QString memory = memoryName(internal);
        if (gone) {
            leaveOut(QStringLiteral("the %1 memory").arg(memory), QStringLiteral("the pedal stopped answering"));
            continue;
        }
        QString why;
        const QString memoryRoot = root(internal, &why);
        if (memoryRoot.isEmpty()) {
            if (!internal && !linkDown())
                continue; // no card: nothing to save
            gone = linkDown();
            leaveOut(QStringLiteral("the %1 memory").arg(memory), why);
            continue;
        }
        QStringList files;
        QStringList folders;
        if (m_client.listRemoteFolder(memoryRoot, &files, &folders) != 0) {
            const QString reason = cause();
            gone = linkDown();
            leaveOut(QStringLiteral("the %1 memory").arg(memory), reason);
            continue;
        }
        folders.sort();
        QJsonArray savedSlots;
        for (const QString& name : std::as_const(folders)) {
            const QString label = memory + QLatin1Char('/') + name;
            if (slotOfFolder(name) == 0) {
                // Not a slot the pedal plays (a copy a computer made, a stray folder).
                skippedEntries.append(label);
                m_cli.note(QStringLiteral("%1 skipped: not a slot folder").arg(label));
                continue;
            }
            if (gone) {
                leaveOut(label, QStringLiteral("the pedal stopped answering"));
                continue;
            }
            SCli::showStep(QStringLiteral("%1 (%2 saved)").arg(label).arg(saved));
            const QString local = partial + QLatin1Char('/') + memory + QLatin1Char('/') + name;
            QStringList skipped;
            const QString error = fetchFolder(memoryRoot + name, local, label, 1, &skipped);
            if (SCli::interruption() != 0) {
                // Only whole backups are left behind: the folder is ours, made by this run.
                SGlobals::removeTree(partial, true);
                return m_cli.interrupted(QStringLiteral("no backup written (%1 was removed)").arg(partial));
            }
            for (const QString& entry : std::as_const(skipped)) {
                skippedEntries.append(entry);
                m_cli.note(QStringLiteral("%1 skipped: not part of a slot").arg(entry));
            }
            if (!error.isEmpty()) {
                // Our own half slot folder goes; the rest of the backup stays.
                QDir(local).removeRecursively();
                gone = linkDown();
                leaveOut(label, error);
                continue;
            }
            savedSlots.append(name);
            ++saved;
        }
        manifest.insert(memory, savedSlots);
    }
    SCli::endProgress();
    if (!leftOut.isEmpty())
        manifest.insert(QStringLiteral("notSaved"), leftOut);
    if (!skippedEntries.isEmpty())
        manifest.insert(QStringLiteral("skipped"), skippedEntries);
    if (saved == 0 && missing > 0) {
        QDir(partial).removeRecursively();
        return m_cli.fail(QStringLiteral("no backup written: nothing could be read from the pedal"));
    }
    QSaveFile out(partial + QLatin1Char('/') + kManifest);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(manifest).toJson()) < 0 || !out.commit())
        return m_cli.fail(QStringLiteral("cannot write the manifest into %1; the slot folders are there").arg(partial));
    if (!QDir().rename(partial, target))
        return m_cli.fail(QStringLiteral("cannot rename %1 to %2; the backup is in %1").arg(partial, target));
    m_out << "Backup written to " << target << ": " << saved << " slot folder" << (saved == 1 ? "" : "s") << '\n';
    if (missing > 0)
        return m_cli.fail(QStringLiteral("the backup in %1 is incomplete: %2 not saved (listed in its manifest)")
                              .arg(target)
                              .arg(missing));
    return 0;
}

QString SCliDeviceCommands::playableSlot(const QString& local, const QString& label, bool mono, QString* upload)
{
    *upload = local;
    QStringList wavs;
    QDirIterator it(local, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isPlayable(SWavHeader::read(path), mono))
            wavs.append(QDir(local).relativeFilePath(path));
    }
    if (wavs.isEmpty())
        return QString();
    // A staged copy of the slot folder, with its audio converted for this pedal.
    const QString stage = SGlobals::workingFolder() + QStringLiteral("/Restore/") + label;
    QDir(stage).removeRecursively();
    QDirIterator all(local, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (all.fileInfo().isSymLink())
            continue;
        const QString relative = QDir(local).relativeFilePath(path);
        const QString staged = stage + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(staged).absolutePath());
        if (!wavs.contains(relative)) {
            if (!QFile::copy(path, staged))
                return QStringLiteral("cannot stage %1/%2").arg(label, relative);
            continue;
        }
        QString converted;
        const int code = SAudioFileOperations::convertToDeviceFormat(path, converted, mono);
        if (code != SAudioFileOperations::E_RESULT_SUCCESS)
            return QStringLiteral("%1/%2 cannot be converted for this pedal: %3")
                .arg(label, relative, SCliAudioCommands::errorText(code, path));
        const bool moved = converted.isEmpty() ? QFile::copy(path, staged) : QFile::rename(converted, staged);
        if (!moved || !isPlayable(SWavHeader::read(staged), mono))
            return QStringLiteral("%1/%2 cannot be converted for this pedal").arg(label, relative);
    }
    *upload = stage;
    return QString();
}

int SCliDeviceCommands::restore(const QString& folder)
{
    QFile file(QDir::cleanPath(folder) + QLatin1Char('/') + kManifest);
    if (!file.open(QIODevice::ReadOnly))
        return m_cli.fail(QStringLiteral("%1 holds no backup manifest").arg(folder));
    if (file.size() > kMaxManifest)
        return m_cli.fail(QStringLiteral("the manifest in %1 is too large to be a backup's").arg(folder));
    const QJsonObject manifest = QJsonDocument::fromJson(file.read(kMaxManifest)).object();
    if (manifest.isEmpty())
        return m_cli.fail(QStringLiteral("the manifest in %1 cannot be read").arg(folder));
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0)
        return m_cli.fail(QStringLiteral("the pedal did not say who it is: %1").arg(cause()));
    const bool mono = SPedalModels::isMono(identity.name);
    const int slots = SPedalModels::slotsForModel(identity.name);
    const QString madeOn = manifest.value(QStringLiteral("device")).toString();
    if (madeOn.compare(identity.name, Qt::CaseInsensitive) != 0) {
        // Said before anything is written.
        const bool wasMono = SPedalModels::isMono(madeOn);
        QString what = QStringLiteral("the backup was made on \"%1\"; restoring it onto \"%2\"").arg(madeOn, identity.name);
        if (wasMono != mono)
            what += mono ? QStringLiteral(" (stereo audio is converted to mono)")
                         : QStringLiteral(" (mono audio is converted to stereo)");
        m_cli.note(what);
    }

    int restored = 0;
    int failed = 0;
    bool gone = false;
    const auto failSlot = [&](const QString& label, const QString& reason) {
        ++failed;
        m_cli.note(QStringLiteral("%1 not restored: %2").arg(label, reason));
    };
    for (const bool internal : {true, false}) {
        const QString memory = memoryName(internal);
        const QJsonArray names = manifest.value(memory).toArray();
        if (names.isEmpty())
            continue;
        QString why;
        const QString memoryRoot = gone ? QString() : root(internal, &why);
        if (memoryRoot.isEmpty()) {
            failed += int(names.size());
            m_cli.note(QStringLiteral("the %1 memory's %2 slot folder(s) not restored: %3")
                           .arg(memory)
                           .arg(names.size())
                           .arg(gone ? QStringLiteral("the pedal stopped answering") : why));
            continue;
        }
        for (const QJsonValue& value : names) {
            const QString name = value.toString();
            const QString label = memory + QLatin1Char('/') + name;
            const int slot = isCleanName(name) ? slotOfFolder(name) : 0;
            const QString local = QDir::cleanPath(folder) + QLatin1Char('/') + memory + QLatin1Char('/') + name;
            // A slot folder is written whole: a signal is heard between them.
            if (SCli::interruption() != 0)
                break;
            if (gone) {
                failSlot(label, QStringLiteral("the pedal stopped answering"));
                continue;
            }
            if (slot == 0) {
                failSlot(label, QStringLiteral("not a slot folder"));
                continue;
            }
            if (slot > slots) {
                failSlot(label, QStringLiteral("the %1 has slots 1 to %2 only").arg(identity.name).arg(slots));
                continue;
            }
            const QFileInfo localInfo(local);
            if (!localInfo.isDir() || localInfo.isSymLink()) {
                failSlot(label, QStringLiteral("missing from the backup"));
                continue;
            }
            QString upload;
            const QString problem = playableSlot(local, label, mono, &upload);
            if (!problem.isEmpty()) {
                failSlot(label, problem);
                continue;
            }
            SCli::showStep(QStringLiteral("%1 (%2 restored)").arg(label).arg(restored));
            // Written as the program writes a slot: its patch document last.
            stWriteReport report;
            const bool written = m_handler->writeSlotFolder(upload, quint32(slot), internal, nullptr, &report);
            if (upload != local)
                QDir(upload).removeRecursively();
            if (!written) {
                const QString reason = report.message.isEmpty() ? cause() : report.message;
                gone = linkDown();
                failSlot(label, QStringLiteral("cannot write it: %1").arg(reason));
                continue;
            }
            ++restored;
        }
    }
    SCli::endProgress();
    if (SCli::interruption() != 0)
        return m_cli.interrupted(QStringLiteral("%1 slot folder(s) restored, the others not").arg(restored));
    m_out << "Restored " << restored << " slot folder" << (restored == 1 ? "" : "s") << " from " << folder << '\n';
    if (failed > 0)
        return m_cli.fail(QStringLiteral("the restore is incomplete: %1 slot folder(s) not restored").arg(failed));
    return 0;
}
