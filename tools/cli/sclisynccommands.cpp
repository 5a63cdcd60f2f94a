/*
 * Implements the sync subcommand, which compares the pedal's two memories with the library and
 * either prints a plan or copies the pedal's new loops into the library. buildTables opens the
 * library, reads the internal memory and, when present, the external one, then builds one
 * SSyncTable per memory and links the two tables to each other. plan only reads the tables and
 * prints each slot's state and default choice. addNew turns off both replace columns, then lets a
 * single SSyncApplier apply both tables into one shared result.
 */
#include "sclisynccommands.h"

#include "device/sdevicehandler.h"
#include "library/sdatabasemanager.h"
#include "sclilibrarycommands.h"
#include "sync/ssyncapplier.h"
#include "sync/ssynctable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// --plan and --add-new exclude each other; --json only changes the output of --plan.
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the plan as JSON (see spoolbox-cli(1))"));
const QCommandLineOption kPlanOption(QStringLiteral("plan"), QStringLiteral("what a synchronisation would do, changing nothing"));
const QCommandLineOption kAddNewOption(QStringLiteral("add-new"), QStringLiteral("copy the pedal's new loops into the library"));

QString memoryWord(bool internal)
{
    return internal ? QStringLiteral("internal") : QStringLiteral("external");
}

// A null row means the loop got no row in the table; it is reported as already in the library.
QString stateWord(const SSyncTable::stRow* row)
{
    if (!row)
        return QStringLiteral("in library");
    switch (row->state) {
    case SSyncTable::E_STATE_NEW:
        return QStringLiteral("new");
    case SSyncTable::E_STATE_OTHER_VERSION:
        return QStringLiteral("other version");
    case SSyncTable::E_STATE_NO_IDENTIFIERS:
        return QStringLiteral("no identifiers");
    case SSyncTable::E_STATE_SAME_AUDIO:
        return QStringLiteral("same audio");
    case SSyncTable::E_STATE_SAME_SOUND:
        return QStringLiteral("same sound");
    }
    // Reached only by a state value that none of the cases above covers.
    return QString();
}

// The default choice as the dialog shows it ("add", "replace in library", both, or none).
QString choiceWord(const SSyncTable::stRow* row)
{
    if (!row)
        return QStringLiteral("none");
    QStringList words;
    if (row->links())
        words << QStringLiteral("link to library");
    else if (row->addToLibrary)
        words << QStringLiteral("add to library");
    if (row->replaceOnDevice)
        words << QStringLiteral("replace on pedal");
    if (row->replaceInLibrary)
        words << QStringLiteral("replace in library");
    return words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char('+'));
}
} // namespace

SCliSyncCommands::SCliSyncCommands(SCli& cli) : m_cli(cli) {}

QList<SCliCommand> SCliSyncCommands::commands()
{
    return {
        {QStringLiteral("sync"), QStringLiteral("--plan [--json] | --add-new"),
         QStringLiteral("compare the pedal's loops with the library, or copy its new loops into the library"),
         QStringLiteral("spoolbox-cli sync --add-new"),
         {kPlanOption, kAddNewOption, kJsonOption},
         [](SCli& cli, const QStringList& words) {
             const bool plan = cli.isSet(kPlanOption.names().constFirst());
             const bool addNew = cli.isSet(kAddNewOption.names().constFirst());
             // sync takes options only, so any leftover word is an error.
             if (!words.isEmpty())
                 return cli.wrongWords({}, words);
             // Exactly one of the two options must be set; both or neither is a usage error.
             if (plan == addNew)
                 return cli.usageError(QStringLiteral("either --plan or --add-new"));
             if (plan)
                 return SCliSyncCommands(cli).plan(cli.isSet(kJsonOption.names().constFirst()));
             return SCliSyncCommands(cli).addNew();
         }},
    };
}

bool SCliSyncCommands::buildTables(SSyncTable& internal, SSyncTable& external)
{
    // Opens the library for writing, since addNew may write to it.
    if (!SCliLibraryCommands::openLibrary(m_cli))
        return false;
    SDeviceHandler* handler = m_cli.pedal();
    if (!handler)
        return false;
    stDeviceData device;
    handler->detectDevice(true, &device);
    // Each read fills its own copy, while device keeps what detection found.
    stDeviceData in = device;
    stDeviceData ex = device;
    SCli::showStep(QStringLiteral("internal"));
    handler->readInternalMemory(in, &SCli::printProgress);
    if (device.hasExternalMemory) {
        SCli::showStep(QStringLiteral("external"));
        handler->readExternalMemory(ex, &SCli::printProgress);
    }
    SCli::endProgress();
    // An interrupted read gives false with no message, so no plan is printed and nothing is
    // applied.
    if (SCli::interruption() != 0)
        return false; // half a memory read is no plan
    if (handler->client().isLinkLost()) {
        m_cli.fail(QStringLiteral("the pedal stopped answering while its memories were read"));
        return false;
    }
    // With no external memory the external table is built from no cache, so it holds no loops. The
    // && skips the external build when the internal one fails.
    const bool built =
        internal.build(handler->internalCache(), true, SSyncApplier::deviceChecksum(handler, true),
                       SSyncApplier::devicePrint(handler, true)) &&
        external.build(device.hasExternalMemory ? handler->externalCache() : nullptr, false,
                       SSyncApplier::deviceChecksum(handler, false), SSyncApplier::devicePrint(handler, false));
    // The tables are linked to each other even when building failed; the result only decides what
    // is returned.
    internal.setOther(&external);
    external.setOther(&internal);
    if (!built)
        m_cli.fail(QStringLiteral("cannot read the library"));
    return built;
}

int SCliSyncCommands::plan(bool json)
{
    SSyncTable internal;
    SSyncTable external;
    if (!buildTables(internal, external))
        return 1;
    QJsonArray entries;
    for (const SSyncTable* table : {&internal, &external}) {
        for (const stLoop& loop : table->device().loops) {
            const SSyncTable::stRow* row = nullptr;
            // A linear search in which the last row with the matching slot wins. row stays null
            // when no row matches.
            for (const SSyncTable::stRow& each : table->rows()) {
                if (each.loopNumber == loop.loopNumber)
                    row = &each;
            }
            if (!json) {
                m_cli.out() << memoryWord(table->isInternal()) << '\t' << loop.loopNumber << '\t'
                            << SCli::printable(loop.name) << '\t'
                            << stateWord(row) << '\t' << choiceWord(row) << '\n';
                continue;
            }
            QJsonArray offered;
            // A loop already in the library can only be linked. Others can be added, plus replaced
            // either way when the row offers that.
            if (row && row->isLibrarysLoop()) {
                offered.append(QStringLiteral("link to library"));
            } else if (row) {
                offered.append(QStringLiteral("add to library"));
                if (row->replaceOffered())
                    offered << QStringLiteral("replace on pedal") << QStringLiteral("replace in library");
            }
            QJsonObject entry {{QStringLiteral("memory"), memoryWord(table->isInternal())},
                               {QStringLiteral("slot"), int(loop.loopNumber)},
                               {QStringLiteral("name"), loop.name},
                               {QStringLiteral("state"), stateWord(row)},
                               {QStringLiteral("offered"), offered},
                               {QStringLiteral("choice"), choiceWord(row)}};
            if (row && row->isLibrarysLoop())
                entry.insert(QStringLiteral("libraryId"), row->libraryId);
            entries.append(entry);
        }
    }
    if (json)
        m_cli.out() << QJsonDocument(entries).toJson(QJsonDocument::Indented);
    m_cli.out().flush();
    return 0;
}

int SCliSyncCommands::addNew()
{
    SSyncTable internal;
    SSyncTable external;
    if (!buildTables(internal, external))
        return 1;
    SSyncApplier applier(m_cli.pedal());
    applier.setProgress(&SCli::printProgress);
    SSyncApplier::stResult result;
    for (SSyncTable* table : {&internal, &external}) {
        // Only the loops the library has nothing of: other versions are left for the window.
        table->setColumn(SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY, false);
        table->setColumn(SSyncTable::E_COLUMN_REPLACE_ON_DEVICE, false);
        // Both tables feed one result, so the report and the exit code cover both memories.
        applier.apply(*table, result);
    }
    SCli::endProgress();
    for (const SSyncApplier::stEntry& entry : result.entries) {
        const QString line = QStringLiteral("%1\t%2\t%3\t%4")
                                 .arg(memoryWord(entry.internal), QString::number(entry.slot),
                                      SCli::printable(entry.name), SCli::printable(entry.message));
        // Successful entries go to standard output and failed ones to the notes, in the same
        // tab-separated form.
        if (entry.ok)
            m_cli.out() << line << '\n';
        else
            m_cli.note(line);
    }
    if (result.stopped)
        m_cli.note(QStringLiteral("the pedal was disconnected; the remaining loops were left as they were"));
    m_cli.out() << SSyncApplier::headline(result) << '\n';
    m_cli.out().flush();
    // The exit code depends only on result.ok(), after every entry and the headline have been
    // printed.
    return result.ok() ? 0 : 1;
}
