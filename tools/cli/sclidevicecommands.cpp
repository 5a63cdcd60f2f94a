#include "sclidevicecommands.h"

#include "scliaudiocommands.h"

#include "audio/saudiofileoperations.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

namespace {
const QString kManifest = QStringLiteral("manifest.json");
const QCommandLineOption kJsonOption(QStringLiteral("json"));

// A folder or file name from the pedal that is safe to use below a local folder.
bool isSafeName(const QString& name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 ._-]{0,127}$"));
    return safe.match(name).hasMatch() && name != QStringLiteral("..");
}

// Canonical 44-byte WAV in the pedal's format: PCM, 16-bit, 44100 Hz, mono or stereo.
bool isDeviceFormat(const QString& path, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const QByteArray h = file.read(44);
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt ") {
        *why = QStringLiteral("not a WAV file");
        return false;
    }
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(h.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(h.constData() + at); };
    if (u16(20) != 1 || u16(34) != 16 || u32(24) != 44100 || (u16(22) != 1 && u16(22) != 2) ||
        h.mid(36, 4) != "data") {
        *why = QStringLiteral("not in the pedal's format (PCM 16-bit 44100 Hz WAV with a 44-byte header)");
        return false;
    }
    return true;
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
    : m_cli(cli), m_handler(handler), m_out(cli.out()), m_err(cli.err())
{
}

QList<SCliCommand> SCliDeviceCommands::commands()
{
    using Self = SCliDeviceCommands;
    return {
        {QStringLiteral("info"), QString(), QStringLiteral("identity, properties and memory figures"),
         QStringLiteral("spoolbox-cli info"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (!words.isEmpty())
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).info(); });
         }},
        {QStringLiteral("list"), QStringLiteral("internal|external [--json]"),
         QStringLiteral("slot, name, length, tempo, rhythm, stop mode and ids of every loop"),
         QStringLiteral("spoolbox-cli list internal --json"),
         {kJsonOption},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1 ||
                 (words.at(0) != QLatin1String("internal") && words.at(0) != QLatin1String("external")))
                 return cli.usageError();
             const bool internal = words.at(0) == QLatin1String("internal");
             const bool json = cli.isSet(kJsonOption.names().constFirst());
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).list(internal, json); });
         }},
        {QStringLiteral("pull"), QStringLiteral("SLOT FILE"), QStringLiteral("copy a slot's audio to FILE"),
         QStringLiteral("spoolbox-cli --memory external pull 3 loop.wav"),
         {},
         [](SCli& cli, const QStringList& words) {
             const int slot = words.size() == 2 ? SCli::slotNumber(words.at(0)) : 0;
             if (slot == 0)
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).pull(slot, words.at(1)); });
         }},
        {QStringLiteral("push"), QStringLiteral("FILE SLOT"),
         QStringLiteral("write an audio file into a slot, converted to the pedal's format"),
         QStringLiteral("spoolbox-cli push loop.wav 12"),
         {},
         [](SCli& cli, const QStringList& words) {
             const int slot = words.size() == 2 ? SCli::slotNumber(words.at(1)) : 0;
             if (slot == 0)
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).push(words.at(0), slot); });
         }},
        {QStringLiteral("remove"), QStringLiteral("SLOT"), QStringLiteral("delete a slot"),
         QStringLiteral("spoolbox-cli remove 12"),
         {},
         [](SCli& cli, const QStringList& words) {
             const int slot = words.size() == 1 ? SCli::slotNumber(words.at(0)) : 0;
             if (slot == 0)
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).remove(slot); });
         }},
        {QStringLiteral("backup"), QStringLiteral("DIR"),
         QStringLiteral("both memories, every slot folder, plus a manifest"),
         QStringLiteral("spoolbox-cli backup ~/pedal-backup"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).backup(words.at(0)); });
         }},
        {QStringLiteral("restore"), QStringLiteral("DIR"),
         QStringLiteral("write a backup's slot folders back to the pedal"),
         QStringLiteral("spoolbox-cli restore ~/pedal-backup"),
         {},
         [](SCli& cli, const QStringList& words) {
             if (words.size() != 1)
                 return cli.usageError();
             return onPedal(cli, [&](SDeviceHandler* h) { return Self(cli, h).restore(words.at(0)); });
         }},
    };
}

QString SCliDeviceCommands::root(bool internal)
{
    QString value;
    m_handler->client().getStringProperty(
        {}, internal ? SDeviceHandler::E_PROP_INTERNAL_ROOT : SDeviceHandler::E_PROP_EXTERNAL_ROOT, &value);
    return value;
}

QString SCliDeviceCommands::slotFolder(bool internal, int slot)
{
    return root(internal) + QStringLiteral("Patch") + SLoopDocuments::slotNumberText(quint32(slot));
}

bool SCliDeviceCommands::readMemory(bool internal, stDeviceData& data)
{
    return internal ? m_handler->readInternalMemory(data, nullptr) : m_handler->readExternalMemory(data, nullptr);
}

int SCliDeviceCommands::info()
{
    stDeviceInfo identity;
    if (m_handler->client().whoAmI(identity) != 0)
        return m_cli.fail(QStringLiteral("the pedal did not say who it is"));
    QMap<int, int> ints;
    QMap<int, QString> strings;
    m_handler->client().getProperties({}, &ints, &strings);
    stDeviceData figures;
    m_handler->readMemoryStatus(&figures);
    m_out << "Name: " << identity.name << '\n'
          << "Port: " << m_handler->port()->portName() << '\n'
          << "Family id: " << identity.familyId << '\n'
          << "Device id: " << identity.deviceId << '\n'
          << "Protocol version: " << identity.protocolVersion << '\n'
          << "Firmware version: " << identity.firmwareVersion << '\n'
          << "GUID: " << identity.guid << '\n'
          << "Internal memory: " << figures.usedInternal << " MiB used, " << figures.freeInternal << " MiB free\n"
          << "External memory: "
          << (ints.value(SDeviceHandler::E_PROP_HAS_EXTERNAL) == 1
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
    stDeviceData data;
    if (!readMemory(internal, data) && data.loops.isEmpty()) {
        if (json)
            m_out << "[]\n";
        return 0; // an empty memory is not an error
    }
    if (json) {
        QJsonArray loops;
        for (const stLoop& loop : std::as_const(data.loops)) {
            loops.append(QJsonObject {{QStringLiteral("slot"), int(loop.loopNumber)},
                                      {QStringLiteral("name"), loop.name},
                                      {QStringLiteral("length"), double(loop.length)},
                                      {QStringLiteral("tempo"), double(loop.beatsPerMinute)},
                                      {QStringLiteral("beatsPerMeasure"), int(loop.beatsPerMeasure)},
                                      {QStringLiteral("rhythm"), loop.rhythmType},
                                      {QStringLiteral("stopMode"), loop.stopMode},
                                      {QStringLiteral("patchId"), loop.patchId},
                                      {QStringLiteral("phraseId"), loop.phraseId},
                                      {QStringLiteral("originId"), loop.originId}});
        }
        m_out << QJsonDocument(loops).toJson(QJsonDocument::Indented);
        return 0;
    }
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
                     .arg(loop.name.left(30), -30)
                     .arg(QString::number(double(loop.length), 'f', 2), 8)
                     .arg(SLoopDocuments::formatNumber(double(loop.beatsPerMinute)), 6)
                     .arg(loop.rhythmType, -22)
                     .arg(loop.stopMode, -15)
                     .arg(loop.patchId);
    }
    return 0;
}

int SCliDeviceCommands::pull(int slot, const QString& file)
{
    const QString remote = slotFolder(m_cli.internalMemory(), slot) + QStringLiteral("/PhraseA/phrase.wav");
    // The client writes aside and renames: a failed pull leaves no file behind.
    if (m_handler->downloadFile(remote, file, &SCli::printProgress) != 0)
        return m_cli.fail(QStringLiteral("cannot read slot %1").arg(slot));
    return 0;
}

int SCliDeviceCommands::push(const QString& file, int slot)
{
    stDeviceInfo identity;
    m_handler->client().whoAmI(identity);
    QString converted;
    const int code =
        SAudioFileOperations::convertToDeviceFormat(file, converted, SAudioFileOperations::isMonoModel(identity.name));
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, SCliAudioCommands::errorText(code)));
    const QString upload = converted.isEmpty() ? file : converted;
    QString why;
    if (!isDeviceFormat(upload, &why))
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, why));
    stDeviceData device;
    device.name = identity.name;
    device.isInternal = m_cli.internalMemory();
    stLoop loop;
    loop.name = QFileInfo(file).completeBaseName().left(30);
    loop.filePath = upload;
    loop.loopNumber = quint32(slot);
    loop.loop = true;
    loop.beatsPerMeasure = 4;
    device.loops.append(loop);
    QString staged;
    QString remote;
    if (!m_handler->writeLoop(&device, &staged, &remote, &SCli::printProgress))
        return m_cli.fail(QStringLiteral("cannot write slot %1").arg(slot));
    m_out << remote << '\n';
    return 0;
}

int SCliDeviceCommands::remove(int slot)
{
    AmbermeshClient& client = m_handler->client();
    client.issueCommand(AmbermeshClient::commandBeginChange, 0);
    const int result = m_handler->deleteLoop(slotFolder(m_cli.internalMemory(), slot), slot, m_cli.internalMemory());
    client.issueCommand(AmbermeshClient::commandEndChange, 0);
    return result == 0 ? 0 : m_cli.fail(QStringLiteral("cannot delete slot %1").arg(slot));
}

bool SCliDeviceCommands::fetchFolder(const QString& remote, const QString& local)
{
    QStringList files;
    QStringList folders;
    if (m_handler->client().listRemoteFolder(remote, &files, &folders) != 0 || !QDir().mkpath(local))
        return false;
    for (const QString& name : std::as_const(files)) {
        if (!isSafeName(name))
            return false;
        if (m_handler->downloadFile(remote + QLatin1Char('/') + name, local + QLatin1Char('/') + name, &SCli::printProgress) != 0)
            return false;
    }
    for (const QString& name : std::as_const(folders)) {
        if (!isSafeName(name) || !fetchFolder(remote + QLatin1Char('/') + name, local + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

int SCliDeviceCommands::backup(const QString& folder)
{
    if (QFileInfo::exists(folder))
        return m_cli.fail(QStringLiteral("%1 exists already").arg(folder));
    // Everything goes into a side folder renamed at the end: no half backup.
    const QString partial = folder + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    stDeviceInfo identity;
    m_handler->client().whoAmI(identity);
    int external = 0;
    m_handler->client().getIntProperty({}, SDeviceHandler::E_PROP_HAS_EXTERNAL, &external);

    QJsonObject manifest {{QStringLiteral("device"), identity.name},
                          {QStringLiteral("guid"), identity.guid},
                          {QStringLiteral("firmwareVersion"), int(identity.firmwareVersion)},
                          {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    for (const bool internal : {true, false}) {
        if (!internal && external != 1)
            continue;
        const QString memory = internal ? QStringLiteral("internal") : QStringLiteral("external");
        const QString memoryRoot = root(internal);
        QStringList files;
        QStringList slots;
        if (m_handler->client().listRemoteFolder(memoryRoot, &files, &slots) != 0) {
            QDir(partial).removeRecursively();
            return m_cli.fail(QStringLiteral("cannot list the %1 memory").arg(memory));
        }
        slots.sort();
        QJsonArray saved;
        for (const QString& name : std::as_const(slots)) {
            if (!isSafeName(name)) {
                m_err << "skipping slot folder with an unsafe name\n";
                continue;
            }
            m_err << memory << '/' << name << '\n';
            m_err.flush();
            if (!fetchFolder(memoryRoot + name, partial + QLatin1Char('/') + memory + QLatin1Char('/') + name)) {
                QDir(partial).removeRecursively();
                return m_cli.fail(QStringLiteral("cannot read %1/%2").arg(memory, name));
            }
            saved.append(name);
        }
        manifest.insert(memory, saved);
    }
    QSaveFile out(partial + QLatin1Char('/') + kManifest);
    if (!QDir().mkpath(partial) || !out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(manifest).toJson()) < 0 || !out.commit() || !QDir().rename(partial, folder)) {
        QDir(partial).removeRecursively();
        return m_cli.fail(QStringLiteral("cannot write the backup to %1").arg(folder));
    }
    m_out << "Backup written to " << folder << '\n';
    return 0;
}

int SCliDeviceCommands::restore(const QString& folder)
{
    QFile file(folder + QLatin1Char('/') + kManifest);
    if (!file.open(QIODevice::ReadOnly))
        return m_cli.fail(QStringLiteral("%1 holds no backup manifest").arg(folder));
    const QJsonObject manifest = QJsonDocument::fromJson(file.read(1 << 20)).object();
    if (manifest.isEmpty())
        return m_cli.fail(QStringLiteral("the manifest in %1 cannot be read").arg(folder));
    AmbermeshClient& client = m_handler->client();
    for (const bool internal : {true, false}) {
        const QString memory = internal ? QStringLiteral("internal") : QStringLiteral("external");
        const QJsonArray slots = manifest.value(memory).toArray();
        if (slots.isEmpty())
            continue;
        const QString memoryRoot = root(internal);
        if (memoryRoot.isEmpty())
            return m_cli.fail(QStringLiteral("the pedal has no %1 memory").arg(memory));
        for (const QJsonValue& value : slots) {
            const QString name = value.toString();
            const QString local = folder + QLatin1Char('/') + memory + QLatin1Char('/') + name;
            if (!isSafeName(name) || !QFileInfo(local).isDir())
                return m_cli.fail(QStringLiteral("the backup's slot %1/%2 is missing").arg(memory, name));
            m_err << memory << '/' << name << '\n';
            m_err.flush();
            client.issueCommand(AmbermeshClient::commandBeginChange, 0);
            const int result = client.putFolder(local, memoryRoot + name, &SCli::printProgress);
            client.issueCommand(AmbermeshClient::commandEndChange, 0);
            if (result != 0)
                return m_cli.fail(QStringLiteral("cannot write %1/%2").arg(memory, name));
        }
    }
    m_out << "Restored " << folder << '\n';
    return 0;
}
