/*
 * Implements the library subcommand of the command-line tool: importing audio files, listing the
 * library, analysing loops for tempo and loudness, grouping loops that sound the same, and sending
 * loops to the pedal. The commands() dispatcher checks the words and options, then builds a
 * short-lived SCliLibraryCommands around the SCli and calls one method. Every method first goes
 * through openLibrary, the one place that opens, waits on or creates the database. Results go to
 * the SCli's output as tab-separated lines or as indented JSON. Problems go to its notes or to
 * fail(). The return value is the process exit code.
 */
#include "sclilibrarycommands.h"

#include "audio/saudiofileinfo.h"
#include "library/sanalysisrepository.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "library/sdatabasemanager.h"
#include "library/sdeviceslotrepository.h"
#include "library/sloopedit.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sclijson.h"
#include "sync/slibraryanalysis.h"
#include "sync/sdevicemirror.h"
#include "sync/sloopsender.h"
#include "sync/sloopimporter.h"
#include "sync/sloopmapper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <cmath>

namespace {
// Shared by list, analyze and duplicates; each reads it through its first name when the command
// runs.
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the list as JSON (see spoolbox-cli(1))"));

// Rounds to the given number of decimals by scaling. For example 128.456 with 2 decimals becomes
// 12845.6, rounds to 12846 and comes back as 128.46. NaN or infinity gives a null JSON value, so
// an unknown figure shows as null rather than as a bogus number.
QJsonValue figure(double value, int decimals)
{
    if (!std::isfinite(value))
        return QJsonValue();
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// A figure that is known; an unknown one (not analysed, silent) is left out.
void insertFigure(QJsonObject& object, const QString& key, double value, int decimals)
{
    // JSON cannot hold NaN or infinity, so a non-finite value leaves the key absent rather than
    // writing null.
    if (std::isfinite(value))
        object.insert(key, figure(value, decimals));
}

// The analysis's figures of a loop, as list and analyze give them; where
// the loop has not been analysed (or, for loudness, is silent) they are left out.
void addAnalysis(QJsonObject& object, const SAnalysisRow* row, qint64 rowTempo)
{
    // An analysis counts only when its row exists and has finished; a row that is pending or
    // failed is treated the same as no row.
    const bool done = row && row->status == SAnalysisRow::E_DONE;
    object.insert(QStringLiteral("analysed"), done);
    // True only when the analysis wrote a positive tempo and the loop row still holds that exact
    // value. A tempo set or edited by hand after the analysis makes this false, even though the
    // analysis itself is done.
    object.insert(QStringLiteral("tempoFromAnalysis"), done && row->tempoWritten > 0 && row->tempoWritten == rowTempo);
    if (!done)
        return;
    insertFigure(object, QStringLiteral("detectedTempo"), row->tempo, 2);
    insertFigure(object, QStringLiteral("tempoConfidence"), row->tempoConfidence, 2);
    insertFigure(object, QStringLiteral("loudnessLufs"), row->loudnessLufs, 1);
    insertFigure(object, QStringLiteral("loudnessRangeLu"), row->loudnessRangeLu, 1);
    insertFigure(object, QStringLiteral("samplePeakDb"), row->samplePeakDb, 1);
    insertFigure(object, QStringLiteral("truePeakDb"), row->truePeakDb, 1);
}

// Gives text such as "120.00 BPM" for the plain table. A non-finite value becomes "-" so that the
// tab columns stay aligned.
QString plainFigure(double value, int decimals, const char* unit)
{
    return std::isfinite(value) ? QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(unit))
                                : QStringLiteral("-");
}
// Takes a value N; send starts writing at slot N and goes up one slot per loop.
const QCommandLineOption kSlotOption(QStringLiteral("slot"), QStringLiteral("the first slot send writes"),
                                       QStringLiteral("N"));
} // namespace

SCliLibraryCommands::SCliLibraryCommands(SCli& cli) : m_cli(cli) {}

QList<SCliCommand> SCliLibraryCommands::commands()
{
    return {
        {QStringLiteral("library"),
         QStringLiteral("import PATH...|- | list [--json] | analyze [--json] [ID...] | duplicates [--json] | "
                        "send ID... [--slot N]"),
         QStringLiteral("add audio files and folders to the library, list it, analyse its loops (tempo, "
                        "loudness, fingerprint), list the loops that sound the same, or send its loops to the pedal"),
         QStringLiteral("spoolbox-cli library import ~/Loops/Grooves take.flac"),
         {kJsonOption, kSlotOption},
         [](SCli& cli, const QStringList& words) {
             // value(0) returns an empty string when no word was given; that case is caught by the
             // isEmpty branch further down.
             const QString what = words.value(0);
             // All ids are checked before the library or the pedal is touched, so a single bad
             // word stops the command with a usage error and nothing happens.
             if (what == QLatin1String("send") && words.size() >= 2) {
                 QList<int> ids;
                 for (const QString& word : words.mid(1)) {
                     bool ok = false;
                     const int id = word.toInt(&ok);
                     // Anything that is not an integer, and any id of zero or below, is refused.
                     if (!ok || id < 1)
                         return cli.usageError(
                             QStringLiteral("send takes ids of library loops, not '%1'").arg(SCli::printable(word)));
                     ids << id;
                 }
                 // A slot of 0 means --slot was not given; send then looks for empty slots
                 // instead.
                 int slot = 0;
                 if (cli.isSet(kSlotOption.names().constFirst())) {
                     slot = SCli::slotNumber(cli.value(kSlotOption.names().constFirst()));
                     // A value that slotNumber turns into a number below 1 is refused as a usage
                     // error.
                     if (slot < 1)
                         return cli.usageError(QStringLiteral("--slot takes a slot number, not '%1'")
                                                   .arg(SCli::printable(cli.value(kSlotOption.names().constFirst()))));
                 }
                 return SCliLibraryCommands(cli).send(ids, slot);
             }
             // Each subcommand runs only with the expected word count. A wrong count falls through
             // to the wrongWords branches below, so the user is shown the expected form.
             if (what == QLatin1String("import") && words.size() >= 2)
                 return SCliLibraryCommands(cli).import(words.mid(1));
             if (what == QLatin1String("list") && words.size() == 1)
                 return SCliLibraryCommands(cli).list(cli.isSet(kJsonOption.names().constFirst()));
             // analyze takes any number of ids, and may take none at all.
             if (what == QLatin1String("analyze"))
                 return SCliLibraryCommands(cli).analyze(words.mid(1), cli.isSet(kJsonOption.names().constFirst()));
             if (what == QLatin1String("duplicates") && words.size() == 1)
                 return SCliLibraryCommands(cli).duplicates(cli.isSet(kJsonOption.names().constFirst()));
             // This is reached only when import was given no path, because the branch above
             // returns whenever there is at least one.
             if (what == QLatin1String("import"))
                 return cli.wrongWords({QStringLiteral("import"), QStringLiteral("PATH...")}, words);
             if (what == QLatin1String("list"))
                 return cli.wrongWords({QStringLiteral("list")}, words);
             if (what == QLatin1String("send"))
                 return cli.wrongWords({QStringLiteral("send"), QStringLiteral("ID...")}, words);
             if (what.isEmpty())
                 return cli.wrongWords({QStringLiteral("import|list|analyze|duplicates|send")}, words);
             return cli.usageError(
                 QStringLiteral("import, list, analyze, duplicates or send, not '%1'").arg(SCli::printable(what)));
         }},
    };
}

bool SCliLibraryCommands::openLibrary(SCli& cli, bool write)
{
    SDatabaseManager manager;
    // false here covers both a database that cannot be opened at all and one that opens but cannot
    // be written.
    bool usable = manager.openDatabase();
    // Its schema reads: a read-only library, or one another program is writing.
    const auto readable = [] { return SDatabaseManager::database().tables().contains(QStringLiteral("loops")); };
    // Readable, its file and folder writable, and still refused: another program
    // holds the write lock, which usually passes within moments.
    const auto locked = [&] {
        const QFileInfo file(SDatabaseManager::databasePath());
        const QFileInfo folder(SDatabaseManager::databaseFolder());
        return !usable && file.isWritable() && folder.isWritable() && readable();
    };
    QElapsedTimer waited;
    waited.start();
    // Only writers wait. The loop polls every 250 ms while the lock looks held, for at most
    // kLockWaitSeconds (5 s, about 20 rechecks), and leaves early on an interruption such as
    // Ctrl-C.
    while (write && locked() && waited.elapsed() < kLockWaitSeconds * 1000 && SCli::interruption() == 0) {
        QThread::msleep(250);
        usable = manager.recheck();
    }
    // The open fails unless it succeeded, with one exception: a reader may go on with a library
    // whose schema it can read.
    if (!usable && !(readable() && !write)) {
        // The library's own sentence names the file and the cause.
        QString problem = manager.problem();
        if (problem.isEmpty())
            problem = QStringLiteral("the library %1 cannot be opened")
                          .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath()));
        // problem cannot be empty here, thanks to the fallback above. Its first letter is lowered
        // and any final period dropped, because fail() sets the text inside its own sentence.
        problem[0] = problem.at(0).toLower();
        if (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        // When the wait ran out and the lock is still held, the message says so.
        if (write && locked())
            problem += QStringLiteral(" (the lock was still held after %1 seconds)").arg(kLockWaitSeconds);
        cli.fail(problem);
        return false;
    }
    // A reader on a read-only or locked library gets true without table creation, which would need
    // to write.
    if (!usable)
        return true; // read-only or locked: readable as it is, and nothing is made
    // A first use makes the library as the program would.
    if (!manager.createMissingTables()) {
        cli.fail(QStringLiteral("cannot create the library's tables in %1")
                       .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath())));
        return false;
    }
    return true;
}

int SCliLibraryCommands::import(const QStringList& given)
{
    // "-": the paths come on standard input, one per line (find ... | spoolbox-cli library import -).
    QStringList paths;
    // Each "-" is replaced by the lines of standard input; every other word is taken as a path as
    // it stands.
    for (const QString& path : given) {
        if (!SCli::isStdio(path)) {
            paths << path;
            continue;
        }
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return m_cli.fail(QStringLiteral("cannot read standard input"));
        while (!in.atEnd()) {
            // readLine keeps the newline, so it is chopped before the bytes are decoded with the
            // local file-name encoding. Empty lines are skipped.
            QByteArray line = in.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            if (!line.isEmpty())
                paths << QFile::decodeName(line);
        }
    }
    int refused = 0;
    QStringList existing;
    QStringList badNames;
    // Each path that does not exist counts as refused, and the command still goes on with the
    // rest.
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            existing << path;
            continue;
        }
        // A name that is not UTF-8 reaches here with replacement characters.
        const QFileInfo info(path);
        // A path holding U+FFFD probably came from a name that is not valid UTF-8, so the importer
        // is asked for such names in that folder. If it finds none, the path is reported as
        // missing in the usual way.
        const QStringList undecodable = path.contains(QChar::ReplacementCharacter)
            ? SLoopImporter::undecodableNames(info.absolutePath(), info.fileName())
            : QStringList();
        if (undecodable.isEmpty())
            m_cli.note(QStringLiteral("no such file or folder: %1").arg(path));
        badNames << undecodable;
        ++refused;
    }
    bool rejected = false;
    QStringList rejectedFiles;
    QStringList badInFolders;
    // Expands folders into audio files. It reports files of the wrong type through rejectedFiles
    // and names that are not valid UTF-8 inside folders through badInFolders.
    const QStringList files = SLoopImporter::collectFiles(existing, &rejected, &rejectedFiles, &badInFolders);
    refused += int(badInFolders.size());
    for (const QString& name : badNames + badInFolders)
        m_cli.note(QStringLiteral("not imported, its name is not valid UTF-8 (rename it to import it): %1")
                       .arg(QDir::toNativeSeparators(name)));
    for (const QString& file : std::as_const(rejectedFiles))
        m_cli.note(QStringLiteral("not imported, only files of type \"%1\" are: %2")
                       .arg(SAudioFileInfo::loopFilePatterns(), QDir::toNativeSeparators(file)));
    refused += int(rejectedFiles.size());
    // With nothing to import the exit code is 1. The generic message appears only when no refusal
    // was already explained in a note.
    if (files.isEmpty()) {
        if (refused == 0)
            m_cli.fail(QStringLiteral("no audio files found"));
        return 1;
    }
    // The library is opened, and created if needed, only once there is at least one file to
    // import.
    if (!openLibrary())
        return 1;

    // Sorts the files into records to insert, files that are too long, unreadable files, and files
    // the library already has.
    const SLoopImporter::stBatch batch = SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DROP);
    for (const QString& file : batch.tooLong)
        m_cli.note(QStringLiteral("not imported, longer than 10 minutes: %1").arg(QDir::toNativeSeparators(file)));
    for (const QString& file : batch.unreadable)
        m_cli.note(QStringLiteral("not imported, no audio reader can open it: %1")
                       .arg(QDir::toNativeSeparators(file)));
    // Files already in the library are not added to refused, so they do not change the exit code.
    refused += int(batch.tooLong.size() + batch.unreadable.size());
    // Not a refusal: the library has them.
    if (!batch.alreadyInLibrary.isEmpty())
        m_cli.note(SLoopImporter::alreadyText(int(batch.alreadyInLibrary.size())));

    if (!batch.records.isEmpty()) {
        // The whole batch goes in through one edit, and redo() applies it. If it fails, nothing is
        // imported.
        SLoopEdit edit = SLoopEdit::insertion(batch.records);
        if (!edit.redo())
            return m_cli.fail(QStringLiteral("the library could not be changed; nothing was imported"));
        // One line per inserted loop: its new id, a tab, then its path.
        for (const QSqlRecord& record : edit.records())
            m_cli.out() << record.value(QStringLiteral("id")).toInt() << '\t'
                        << SCli::printable(QDir::toNativeSeparators(record.value(QStringLiteral("filepath")).toString()))
                        << '\n';
    }
    m_cli.out().flush();
    // The exit code is 1 whenever any file was refused, even if others were imported.
    return refused > 0 ? 1 : 0;
}

int SCliLibraryCommands::send(const QList<int>& ids, int firstSlot)
{
    if (!openLibrary())
        return 1;
    // Rows that exist but are no longer in the library are left out of byId, so their ids fail
    // below just like unknown ones.
    const QList<QSqlRecord> found = SLoopRepository::rows(ids);
    QHash<int, QSqlRecord> byId;
    for (const QSqlRecord& row : found) {
        if (SLoopRecord::isTrueText(row.value(QStringLiteral("inlibrary"))))
            byId.insert(row.value(QStringLiteral("id")).toInt(), row);
    }
    QList<QSqlRecord> loops;
    // The loops follow the order of the ids given, and that order decides which slot each loop
    // goes to.
    for (int id : ids) {
        if (!byId.contains(id))
            return m_cli.fail(QStringLiteral("the library holds no loop with id %1").arg(id));
        loops << byId.value(id);
    }
    SDeviceHandler* handler = m_cli.pedal();
    if (!handler)
        return 1;
    stDeviceData device;
    handler->detectDevice(true, &device);
    const bool internal = m_cli.internalMemory();
    // Without --internal-memory style selection from the SCli, the external memory is the target,
    // so the pedal must have one.
    if (!internal && !device.hasExternalMemory)
        return m_cli.fail(QStringLiteral("the pedal has no external memory"));
    stDeviceData memory = device;
    SCli::showStep(internal ? QStringLiteral("internal") : QStringLiteral("external"));
    if (internal)
        handler->readInternalMemory(memory, &SCli::printProgress);
    else
        handler->readExternalMemory(memory, &SCli::printProgress);
    SCli::endProgress();
    // The cache is the handler's copy of the memory it just read. No cache, or a lost link, means
    // the read did not finish.
    const stDeviceData* read = internal ? handler->internalCache() : handler->externalCache();
    if (!read || handler->client().isLinkLost())
        return m_cli.fail(QStringLiteral("the pedal stopped answering while its memory was read"));

    // The sender records each slot in the library's mirror of the pedal, as the
    // window keeps one while a pedal is connected; it goes again at the end.
    const QString deviceId = read->portName;
    // The destructor runs on every return after this point, failures included, so the mirror rows
    // recorded for this pedal are always removed again.
    struct DropMirror
    {
        QString deviceId;
        ~DropMirror() { SDeviceSlotRepository::removeDevice(deviceId); }
    } dropMirror {deviceId};
    SDeviceMirror mirror;
    // The slot rows used below come from this mirror, so it has to be in place before targets and
    // items are built.
    if (!mirror.mirror(*read, internal))
        return m_cli.fail(QStringLiteral("the library could not record the pedal's slots: %1").arg(mirror.error()));

    const int slots = SPedalModels::slotsForModel(device.name);
    QList<int> targets;
    // With --slot the loops go to consecutive slots and overwrite whatever is there. For example,
    // --slot 3 with four loops gives 3, 4, 5, 6, and the command fails if the last of these passes
    // the model's slot count.
    if (firstSlot > 0) {
        for (int i = 0; i < loops.size(); ++i)
            targets << firstSlot + i;
        if (targets.last() > slots)
            return m_cli.fail(QStringLiteral("the %1 has slots 1 to %2 only").arg(device.name).arg(slots));
    } else {
        // Without --slot nothing on the pedal is overwritten: the empty slots in order.
        QList<int> filled;
        if (!SDeviceSlotRepository::filledSlots(deviceId, internal, filled))
            return m_cli.fail(QStringLiteral("cannot read the library's record of the pedal's slots"));
        // Empty slots are taken in ascending order until every loop has one. For example, with
        // slots 1, 2 and 4 filled and two loops, the targets are 3 and 5.
        for (int slot = 1; slot <= slots && targets.size() < loops.size(); ++slot) {
            if (!filled.contains(slot))
                targets << slot;
        }
        if (targets.size() < loops.size())
            return m_cli.fail(QStringLiteral("the %1 memory has only %2 empty slots for %3 loops")
                                  .arg(internal ? QStringLiteral("internal") : QStringLiteral("external"))
                                  .arg(targets.size())
                                  .arg(loops.size()));
    }
    QList<SLoopSender::stItem> items;
    for (int i = 0; i < loops.size(); ++i) {
        QSqlRecord slotRow;
        // items, targets and loops share the same index, which the report loop below relies on.
        if (!SDeviceSlotRepository::slotRow(deviceId, internal, targets.at(i), slotRow))
            return m_cli.fail(QStringLiteral("cannot read the library's record of slot %1").arg(targets.at(i)));
        items << SLoopSender::stItem {loops.at(i), slotRow};
    }
    SLoopSender sender(handler, {deviceId, device.name, internal});
    sender.setProgress(&SCli::printProgress);
    // sendAll returns the library ids it wrote; a loop whose id is missing from that list failed
    // and appears among the failures instead.
    const QList<int> written = sender.sendAll(items);
    SCli::endProgress();
    for (int i = 0; i < items.size(); ++i) {
        const int id = items.at(i).source.value(QStringLiteral("id")).toInt();
        if (written.contains(id))
            m_cli.out() << targets.at(i) << '\t' << id << '\t'
                        << items.at(i).source.value(QStringLiteral("Name")).toString() << '\n';
    }
    for (const SLoopSender::stFailure& failure : sender.failures()) {
        QString message = failure.message;
        // Failure messages carry bold tags for the window; they are stripped for the terminal.
        message.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
        m_cli.note(message);
    }
    m_cli.out().flush();
    return sender.failures().isEmpty() ? 0 : 1;
}

int SCliLibraryCommands::list(bool json)
{
    // Listing only reads, so a read-only or locked library is accepted.
    if (!openLibrary(false))
        return 1;
    QSqlQuery query;
    if (!SLoopRepository::libraryRows(query))
        return m_cli.fail(QStringLiteral("cannot read the library %1: %2")
                              .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath()),
                                   query.lastError().text().isEmpty() ? QStringLiteral("it is damaged")
                                                                       : query.lastError().text()));
    // All analysis rows are fetched once, keyed by loop id, instead of one query per loop.
    const QHash<int, SAnalysisRow> analysed = SAnalysisRepository::all(SDatabaseManager::database());
    QJsonArray rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        const int id = record.value(QStringLiteral("id")).toInt();
        const QString name = record.value(QStringLiteral("Name")).toString();
        const QString length = record.value(QStringLiteral("Length")).toString();
        const QString path = record.value(QStringLiteral("filepath")).toString();
        // The plain form prints id, name, length and path, tab-separated, and needs no mapping or
        // analysis lookup.
        if (!json) {
            m_cli.out() << id << '\t' << SCli::printable(name) << '\t' << length << '\t'
                        << SCli::printable(QDir::toNativeSeparators(path)) << '\n';
            continue;
        }
        // The loop as the program reads its row, not the row's raw columns.
        const stLoop loop = SLoopMapper::fromRecord(record);
        QJsonObject row = SCliJson::loop(loop);
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("filePath"), path);
        row.insert(QStringLiteral("description"), loop.description);
        row.insert(QStringLiteral("artist"), loop.artist);
        row.insert(QStringLiteral("genre"), loop.genre);
        row.insert(QStringLiteral("tags"), loop.tags);
        row.insert(QStringLiteral("rating"), loop.rating);
        const auto found = analysed.constFind(id);
        // The stored tempo column is passed along so that addAnalysis can tell whether the tempo
        // still comes from the analysis.
        addAnalysis(row, found == analysed.constEnd() ? nullptr : &*found,
                    record.value(QStringLiteral("bpMinute")).toLongLong());
        rows.append(row);
    }
    // A damaged page ends the rows early: that is an error, not the end of the list.
    if (query.lastError().isValid())
        return m_cli.fail(QStringLiteral("cannot read the whole library %1: %2")
                              .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath()), query.lastError().text()));
    if (json)
        m_cli.out() << QJsonDocument(rows).toJson(QJsonDocument::Indented);
    m_cli.out().flush();
    return 0;
}

int SCliLibraryCommands::analyze(const QStringList& ids, bool json)
{
    QList<int> wanted;
    for (const QString& word : ids) {
        bool ok = false;
        const int id = word.toInt(&ok);
        // Ids are checked before the library is opened, so a bad word changes nothing.
        if (!ok || id <= 0)
            return m_cli.usageError(QStringLiteral("loop ids are whole numbers, not '%1'").arg(SCli::printable(word)));
        wanted << id;
    }
    if (!openLibrary())
        return 1;
    QSqlDatabase db = SDatabaseManager::database();
    // A snapshot taken before analysing. It fixes which loops are reported and in what order.
    const QList<SAnalysisRepository::stLoop> loops = SAnalysisRepository::libraryLoops(db);
    QHash<int, SAnalysisRepository::stLoop> byId;
    for (const SAnalysisRepository::stLoop& loop : loops)
        byId.insert(loop.id, loop);
    int failed = 0;
    // An unknown id is noted and counted as a failure, but the rest are still analysed.
    for (int id : std::as_const(wanted)) {
        if (!byId.contains(id)) {
            m_cli.note(QStringLiteral("no loop %1 in the library").arg(id));
            ++failed;
        }
    }
    SAnalysisRepository::removeOrphans(db);
    const QList<SAnalysisRepository::stLoop> pending = SLibraryAnalysis::pending(db, wanted);
    for (int i = 0; i < pending.size(); ++i) {
        SCli::showStep(QStringLiteral("Analysing %1 of %2: %3").arg(i + 1).arg(pending.size()).arg(pending[i].name));
        // A loop whose audio cannot be read does not stop the run. The run stops only when the
        // result cannot be stored, and the progress line is ended first.
        const SLibraryAnalysis::stOutcome outcome = SLibraryAnalysis::analyse(pending[i], db);
        if (!outcome.stored) {
            SCli::endProgress();
            return m_cli.fail(QStringLiteral("cannot write the analysis into the library"));
        }
    }
    SCli::endProgress();

    const QHash<int, SAnalysisRow> analysed = SAnalysisRepository::all(db);
    // The rows may have been given their detected tempo just now.
    QHash<int, qint64> rowTempo;
    for (const SAnalysisRepository::stLoop& loop : SAnalysisRepository::libraryLoops(db))
        rowTempo.insert(loop.id, loop.bpMinute);
    QJsonArray rows;
    for (const SAnalysisRepository::stLoop& loop : loops) {
        // With no ids given every library loop is reported; otherwise only the ones asked for.
        if (!wanted.isEmpty() && !wanted.contains(loop.id))
            continue;
        const auto found = analysed.constFind(loop.id);
        const SAnalysisRow* row = found == analysed.constEnd() ? nullptr : &*found;
        // A loop without a finished analysis is reported as unreadable audio and counted, but it
        // still gets an output line or JSON entry.
        if (!row || row->status != SAnalysisRow::E_DONE) {
            m_cli.note(QStringLiteral("cannot read the audio of loop %1: %2")
                           .arg(loop.id)
                           .arg(QDir::toNativeSeparators(loop.filePath)));
            ++failed;
        }
        if (json) {
            QJsonObject object{{QStringLiteral("id"), loop.id},
                               {QStringLiteral("name"), loop.name},
                               {QStringLiteral("filePath"), loop.filePath},
                               {QStringLiteral("tempo"), figure(SDatabaseManager::tempoFromBpMinute(rowTempo.value(loop.id)), 2)}};
            addAnalysis(object, row, rowTempo.value(loop.id));
            rows.append(object);
            continue;
        }
        const bool done = row && row->status == SAnalysisRow::E_DONE;
        m_cli.out() << loop.id << '\t' << (done ? plainFigure(row->tempo, 2, "BPM") : QStringLiteral("-")) << '\t'
                    << (done ? plainFigure(row->loudnessLufs, 1, "LUFS") : QStringLiteral("-")) << '\t'
                    << (done ? plainFigure(row->truePeakDb, 1, "dBTP") : QStringLiteral("-")) << '\t' << loop.name
                    << '\n';
    }
    if (json)
        m_cli.out() << QJsonDocument(rows).toJson(QJsonDocument::Indented);
    m_cli.out().flush();
    return failed > 0 ? 1 : 0;
}

int SCliLibraryCommands::duplicates(bool json)
{
    if (!openLibrary())
        return 1;
    QSqlDatabase db = SDatabaseManager::database();
    QHash<int, SAnalysisRepository::stLoop> byId;
    for (const SAnalysisRepository::stLoop& loop : SAnalysisRepository::libraryLoops(db))
        byId.insert(loop.id, loop);
    // Loops without an analysis cannot be compared, so their number is reported before the groups
    // are printed.
    const int unanalysed = int(SLibraryAnalysis::pending(db).size());
    if (unanalysed > 0)
        m_cli.note(QStringLiteral("%1 loops are not analysed yet and are left out (spoolbox-cli library analyze)")
                       .arg(unanalysed));
    const QList<QList<int>> groups = SLibraryAnalysis::duplicateGroups(db);
    QJsonArray out;
    // Groups are numbered from 1 in the order duplicateGroups returns them.
    int number = 0;
    for (const QList<int>& group : groups) {
        ++number;
        QJsonArray members;
        if (!json)
            m_cli.out() << "group " << number << '\n';
        for (int id : group) {
            // An id no longer in byId yields a default loop with an empty name and path.
            const SAnalysisRepository::stLoop loop = byId.value(id);
            if (json)
                members.append(QJsonObject{{QStringLiteral("id"), id},
                                           {QStringLiteral("name"), loop.name},
                                           {QStringLiteral("filePath"), loop.filePath}});
            else
                m_cli.out() << '\t' << id << '\t' << loop.name << '\t' << QDir::toNativeSeparators(loop.filePath)
                            << '\n';
        }
        if (json)
            out.append(members);
    }
    if (json)
        m_cli.out() << QJsonDocument(out).toJson(QJsonDocument::Indented);
    m_cli.out().flush();
    // Finding no groups is not an error; the exit code is 0 either way.
    return 0;
}
