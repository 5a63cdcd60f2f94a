/*
 * Implements the tool's pedal commands: commands() returns a table of entries, each with a name,
 * usage, summary, example, options and a lambda. The lambda checks the positional words and slot
 * numbers before asking cli.pedal() for a handler. onPedal then builds a short-lived
 * SCliDeviceCommands on that handler and runs one member method on it. The methods talk to the
 * pedal through the handler's client, report through SCli's fail, note and interrupted, and return
 * the exit code. Backup and restore go through SPedalArchive, whose hooks send steps, notes and
 * cancellation back to the tool, and archiveExit turns its result into an exit code.
 */
#include "sclidevicecommands.h"

#include "scliaudiocommands.h"
#include "sclijson.h"

#include "audio/saudiofileoperations.h"
#include "audio/swavheader.h"
#include "core/sglobals.h"
#include "core/spedalmodels.h"
#include "core/stranslations.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "sync/spedalarchive.h"
#include "update/sfirmwareupdateprocedure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {
// Shared by info and list; the lambdas look it up by its first name through cli.isSet, so the
// option and the lookup change together.
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the result as JSON (see spoolbox-cli(1))"));

// The word every message uses for a memory; it also matches the two words that list accepts.
QString memoryName(bool internal)
{
    return internal ? QStringLiteral("internal") : QStringLiteral("external");
}

// Runs a device command on the connected pedal; 1 when there is none.
template <class F>
int onPedal(SCli& cli, F&& work)
{
    // A null handler means there is no pedal: the work is never run and the command exits 1.
    SDeviceHandler* handler = cli.pedal();
    return handler ? work(handler) : 1;
}
} // namespace

// The handler must be non-null, because its client is taken here; onPedal only constructs this
// class with a handler it has checked.
SCliDeviceCommands::SCliDeviceCommands(SCli& cli, SDeviceHandler* handler)
    : m_cli(cli), m_handler(handler), m_client(handler->client()), m_out(cli.out()), m_err(cli.err())
{
}

// Every lambda rejects wrong words before onPedal is reached, so a usage error ends the command
// without asking for the pedal.
QList<SCliCommand> SCliDeviceCommands::commands()
{
    using Self = SCliDeviceCommands;
    return {
        {QStringLiteral("info"), QStringLiteral("[--json]"), QStringLiteral("identity, properties and memory figures"),
         QStringLiteral("spoolbox-cli info --json"),
         {kJsonOption},
         [](SCli& cli, const QStringList& words) {
             // info takes no positional words, so any word is reported with an empty list of
             // expected ones.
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
             // The comparison is case-sensitive, so "Internal" is refused with the printable form
             // of the word.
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
             // A 0 from slotNumber is taken as "not a slot", so no slot 0 reaches the pedal; the
             // upper bound depends on the model and is checked later, by push.
             const int slot = SCli::slotNumber(words.at(0));
             if (slot == 0)
                 return cli.badSlot(words.at(0));
             // The memory comes from the global option read through cli.internalMemory(), not from
             // a word; pull takes SLOT FILE while push takes FILE SLOT.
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
             // Whether DIR exists or is usable is left to SPedalArchive.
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

// Both files and folders are searched, so an entry of either kind counts; a listing that fails
// gives false.
bool SCliDeviceCommands::remoteHas(const QString& folder, const QString& name)
{
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(folder, &files, &folders) != 0)
        return false;
    return files.contains(name) || folders.contains(name);
}

// Reads the identity first, then the properties, then the memory figures; either read that fails
// ends the command before anything is printed.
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
    // The firmware warning is a note, given before the result, and does not change the exit code.
    if (const QString warning = SFirmwareUpdateProcedure::cutTransferWarning(identity); !warning.isEmpty())
        m_cli.note(warning);
    // A property that is missing reads as 0 through value(), so the external memory is shown only
    // when the pedal reports exactly 1.
    const bool external = ints.value(SDeviceHandler::E_PROP_HAS_EXTERNAL) == 1;
    if (json) {
        QJsonObject properties;
        // Keys are four lowercase hexadecimal digits, e.g. 26 gives "0x001a"; a key present in
        // both maps ends up with the string value, since the second insert replaces the first.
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
    // The text form gives one "Label: value" line per figure and says "none" for an absent
    // external memory.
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
    // String properties are quoted, so they can be told apart from integer ones with the same
    // digits.
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        m_out << QStringLiteral("Property 0x%1: \"%2\"\n").arg(it.key(), 4, 16, QLatin1Char('0')).arg(it.value());
    return 0;
}

// Reads the chosen memory's root, lists its folders and reads the slot folders one at a time,
// printing the loops only after the loop over folders ends.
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
    // The output follows the sorted folder names, not the order the pedal listed them in.
    folders.sort();
    // Read one slot at a time, so that a slot that cannot be read is named.
    stDeviceData data;
    int unread = 0;
    for (const QString& name : std::as_const(folders)) {
        // Folders that are not slots are skipped without a note and are not counted as unread.
        if (SLoopDocuments::slotFromFolderName(name) == 0)
            continue; // not a slot: the pedal does not play it either
        SCli::showStep(memory + QLatin1Char('/') + name);
        // readLoops appends to data, so success is measured by whether the loop list grew; the
        // incomplete count taken here tells whether this read added an incomplete entry.
        const qsizetype before = data.loops.size();
        const qsizetype incompleteBefore = data.incomplete.size();
        m_handler->readLoops({name}, memoryRoot, data, nullptr);
        if (data.loops.size() > before)
            continue;
        ++unread;
        // A link that is down ends the listing at once, naming the folder it stopped at; nothing
        // is printed, since the table is only written after the loop.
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
    // The step line is closed before the result goes to standard output.
    SCli::endProgress();
    if (json) {
        QJsonArray loops;
        for (const stLoop& loop : std::as_const(data.loops))
            loops.append(SCliJson::loop(loop));
        m_out << QJsonDocument(loops).toJson(QJsonDocument::Indented);
    } else {
        // In QString::arg a negative width pads on the right (left-aligned) and a positive width
        // on the left; the header widths match the row widths below.
        m_out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                     .arg(QStringLiteral("Slot"), -4)
                     .arg(QStringLiteral("Name"), -30)
                     .arg(QStringLiteral("Length"), 8)
                     .arg(QStringLiteral("Tempo"), 6)
                     .arg(QStringLiteral("Rhythm"), -22)
                     .arg(QStringLiteral("Stop mode"), -15)
                     .arg(QStringLiteral("Patch id"));
        for (const stLoop& loop : std::as_const(data.loops)) {
            // The name is made printable and then cut to 30 characters, so a long name cannot push
            // the columns out of line; the length has two decimals.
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
    // Unread slots still fail the command after the readable ones have been printed, so a script
    // sees the partial table and a non-zero exit.
    if (unread > 0)
        return m_cli.fail(QStringLiteral("%1 of the %2 memory could not be read")
                              .arg(STranslations::count(unread, QStringLiteral("slot"), QStringLiteral("slots")), memory));
    return 0;
}

// Checks the destination locally before contacting the pedal, downloads the slot's phrase.wav and
// words any failure from what the pedal answered.
int SCliDeviceCommands::pull(int slot, const QString& destination)
{
    const QString memory = memoryName(m_cli.internalMemory());
    // "-": through a file of the working folder, copied out once complete, so that
    // a failed pull writes nothing to standard output.
    const bool toStdout = SCli::isStdio(destination);
    // For "-" the pull lands in pull.wav in the working folder and is copied to standard output
    // only once the transfer has succeeded.
    const QString file = toStdout ? SGlobals::workingFolder() + QStringLiteral("/pull.wav") : destination;
    const QFileInfo target(file);
    // A folder or an unwritable parent folder is refused before any transfer starts, so these
    // mistakes cost no pedal traffic.
    if (target.isDir())
        return m_cli.fail(QStringLiteral("%1 is a folder; name the file to write").arg(file));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return m_cli.fail(QStringLiteral("cannot write into %1").arg(folder.filePath()));
    QString why;
    const QString memoryRoot = root(m_cli.internalMemory(), &why);
    if (memoryRoot.isEmpty())
        return m_cli.fail(QStringLiteral("cannot pull slot %1: %2").arg(slot).arg(why));
    // A slot's audio lives at PhraseA/phrase.wav inside its slot folder.
    const QString slotFolder = memoryRoot + SLoopDocuments::slotFolderName(quint32(slot));
    // Written under another name beside FILE and renamed over it once complete:
    // a pull that fails leaves an existing FILE as it was.
    const int result = m_client.getFile(slotFolder + QStringLiteral("/PhraseA/phrase.wav"), file, &SCli::printProgress);
    SCli::endProgress();
    if (result == 0)
        return !toStdout || m_cli.copyToStandardOutput(file) ? 0 : 1;
    // An interruption is reported as one, not as a transfer error; the message says whether an
    // existing FILE was kept.
    if (SCli::interruption() != 0)
        return m_cli.interrupted(target.exists() && !toStdout ? QStringLiteral("%1 is left as it was").arg(file)
                                                              : QStringLiteral("nothing was written"));
    why = transferCause(file);
    // A refusal is reworded as an empty slot when phrase.wav is not found in PhraseA.
    if (why == QLatin1String("the pedal refused to read it") && !remoteHas(slotFolder + QStringLiteral("/PhraseA"),
                                                                            QStringLiteral("phrase.wav")))
        why = QStringLiteral("slot %1 of the %2 memory is empty").arg(slot).arg(memory);
    // The note about the kept file is added only when FILE existed and is not standard output.
    const QString kept = target.exists() && !toStdout ? QStringLiteral("; %1 is left as it was").arg(file) : QString();
    return m_cli.fail(QStringLiteral("cannot pull slot %1: %2%3").arg(slot).arg(why, kept));
}

// Validates the input and the slot, converts the audio to the pedal's format, checks the free
// space and then writes a new loop into the slot; the converted temporary file is removed after
// the write.
int SCliDeviceCommands::push(const QString& source, int slot)
{
    // "-" is read into a file first; an empty name means that step gave no file, and the command
    // exits 1.
    const QString file = SCli::isStdio(source) ? m_cli.standardInputFile() : source;
    if (file.isEmpty())
        return 1;
    if (const QString problem = SCliAudioCommands::inputProblem(file); !problem.isEmpty())
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, problem));
    stDeviceInfo identity;
    if (m_client.whoAmI(identity) != 0)
        return m_cli.fail(QStringLiteral("the pedal did not say who it is: %1").arg(cause()));
    // slot is already at least 1; if slotsForModel gave 99, slot 120 would fail with "slots 1 to
    // 99 only".
    const int slots = SPedalModels::slotsForModel(identity.name);
    if (slot > slots)
        return m_cli.fail(QStringLiteral("the %1 has slots 1 to %2 only").arg(identity.name).arg(slots));
    // The mono flag from the model name drives both the conversion and the header check below.
    const bool mono = SAudioFileOperations::isMonoModel(identity.name);
    const bool internal = m_cli.internalMemory();
    QString why;
    // The memory root is checked before converting, so a missing memory fails without converting
    // the audio first.
    if (root(internal, &why).isEmpty())
        return m_cli.fail(QStringLiteral("cannot write slot %1: %2").arg(slot).arg(why));

    QString converted;
    // An empty converted name means no conversion was needed, and the original file is uploaded.
    const int code = SAudioFileOperations::convertToDeviceFormat(file, converted, mono);
    if (code != SAudioFileOperations::E_RESULT_SUCCESS)
        return m_cli.fail(QStringLiteral("%1: %2").arg(file, SCliAudioCommands::errorText(code, file)));
    const QString upload = converted.isEmpty() ? file : converted;
    // An interruption after the conversion removes the temporary file and leaves the slot
    // untouched.
    if (SCli::interruption() != 0) {
        if (!converted.isEmpty())
            QFile::remove(converted);
        return m_cli.interrupted(QStringLiteral("slot %1 was not touched").arg(slot));
    }
    // The header is read from the file that will actually be sent.
    const SWavHeader header = SWavHeader::read(upload);
    if (!header.playsOnPedal(mono))
        return m_cli.fail(QStringLiteral("%1: cannot be brought into the pedal's format").arg(file));

    // Checked first, as the program does: a slot must never be left half written.
    stDeviceData status;
    m_handler->readMemoryStatus(&status);
    const qint64 freeMiB = internal ? status.freeInternal : status.freeExternal;
    // File size plus 4096 bytes, rounded up to whole MiB: 5,000,000 bytes gives (5,000,000 + 4096
    // + 1,048,575) / 1,048,576 = 5 in integer division.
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
    // One fresh UUID serves as the patch, origin and phrase id of the new loop.
    loop.patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    loop.originId = loop.patchId;
    loop.phraseId = loop.patchId;
    // Length in seconds is data bytes over bytes per frame times 44100; with blockAlign 4 and
    // dataSize 1,764,000 that gives 10.0.
    loop.length = float(double(header.dataSize) / (double(header.blockAlign) * 44100.0));
    loop.filePath = upload;
    loop.loopNumber = quint32(slot);
    device.loops.append(loop);
    QString staged;
    QString remote;
    stWriteReport report;
    // writeLoop fills remote with where the loop went on the pedal, and fills report when the
    // write fails.
    const bool written = m_handler->writeLoop(&device, &staged, &remote, &SCli::printProgress, &report);
    SCli::endProgress();
    // The temporary converted file is removed whether or not the write succeeded.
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
    // The remote path is the command's only output on standard output.
    m_out << remote << '\n';
    return 0;
}

// Confirms that the slot folder exists before deleting it, then does the delete between
// beginChange and endChange.
int SCliDeviceCommands::remove(int slot)
{
    const bool internal = m_cli.internalMemory();
    QString why;
    const QString memoryRoot = root(internal, &why);
    if (memoryRoot.isEmpty())
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(why));
    const QString name = SLoopDocuments::slotFolderName(quint32(slot));
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(memoryRoot, &files, &folders) != 0)
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    // An absent slot folder gives a plain "empty" message instead of a failed delete.
    if (!folders.contains(name))
        return m_cli.fail(QStringLiteral("slot %1 of the %2 memory is empty").arg(slot).arg(memoryName(internal)));
    if (!m_handler->beginChange())
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    const int result = m_handler->deleteLoop(memoryRoot + name, slot, internal);
    // endChange runs even when the delete failed, so a change that was begun is always ended.
    const bool ended = m_handler->endChange();
    if (result != 0 || !ended)
        return m_cli.fail(QStringLiteral("cannot delete slot %1: %2").arg(slot).arg(cause()));
    return 0;
}

// The hooks capture this, so they are only used while this object lives; in backup and restore the
// archive is a local that ends first.
SPedalArchive::stHooks SCliDeviceCommands::archiveHooks(const QString& doneWord)
{
    SPedalArchive::stHooks hooks;
    hooks.cancelled = [] { return SCli::interruption() != 0; };
    // index counts from 1, so at slot folder 3 the step reads "label (2 saved)".
    hooks.slotStarted = [doneWord](int index, const QString& label) {
        SCli::showStep(QStringLiteral("%1 (%2 %3)").arg(label).arg(index - 1).arg(doneWord));
    };
    hooks.note = [this](const QString& text) { m_cli.note(text); };
    hooks.conversionError = [](int code, const QString& file) { return SCliAudioCommands::errorText(code, file); };
    return hooks;
}

int SCliDeviceCommands::backup(const QString& folder)
{
    // The result's folder is printed rather than the folder passed in, because the backup goes
    // into a new folder.
    SPedalArchive archive(m_handler, archiveHooks(QStringLiteral("saved")));
    const SPedalArchive::stResult result = archive.backup(folder, SPedalArchive::E_ON_CANCEL_REMOVE);
    return archiveExit(result, QStringLiteral("Backup written to %1: %2")
                                   .arg(result.folder, STranslations::count(result.done, QStringLiteral("slot folder"),
                                                                            QStringLiteral("slot folders"))));
}

int SCliDeviceCommands::restore(const QString& folder)
{
    SPedalArchive archive(m_handler, archiveHooks(QStringLiteral("restored")));
    const SPedalArchive::stResult result = archive.restore(folder);
    return archiveExit(result, QStringLiteral("Restored %1 from %2")
                                   .arg(STranslations::count(result.done, QStringLiteral("slot folder"),
                                                             QStringLiteral("slot folders")),
                                        folder));
}

// Closes the progress line and maps the outcome to an exit code: a cancelled run goes to
// interrupted and a failed one to fail, without the done line.
int SCliDeviceCommands::archiveExit(const SPedalArchive::stResult& result, const QString& done)
{
    SCli::endProgress();
    if (result.outcome == SPedalArchive::E_OUTCOME_CANCELLED)
        return m_cli.interrupted(result.message);
    if (result.outcome == SPedalArchive::E_OUTCOME_FAILED)
        return m_cli.fail(result.message);
    m_out << done << '\n';
    // An incomplete run prints the done line and still fails, so the summary shows what was
    // written while the exit is non-zero.
    return result.outcome == SPedalArchive::E_OUTCOME_INCOMPLETE ? m_cli.fail(result.message) : 0;
}
