#include "sclilibrarycommands.h"

#include "audio/saudiofileinfo.h"
#include "library/sdatabasemanager.h"
#include "library/sloopedit.h"
#include "library/slooprepository.h"
#include "sclijson.h"
#include "sync/sloopimporter.h"
#include "sync/sloopmapper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

namespace {
const QCommandLineOption kJsonOption(QStringLiteral("json"), QStringLiteral("the list as JSON (see spoolbox-cli(1))"));
} // namespace

SCliLibraryCommands::SCliLibraryCommands(SCli& cli) : m_cli(cli) {}

QList<SCliCommand> SCliLibraryCommands::commands()
{
    return {
        {QStringLiteral("library"), QStringLiteral("import PATH...|- | list [--json]"),
         QStringLiteral("add audio files and folders to the library, or list it"),
         QStringLiteral("spoolbox-cli library import ~/Loops/Grooves take.flac"),
         {kJsonOption},
         [](SCli& cli, const QStringList& words) {
             const QString what = words.value(0);
             if (what == QLatin1String("import") && words.size() >= 2)
                 return SCliLibraryCommands(cli).import(words.mid(1));
             if (what == QLatin1String("list") && words.size() == 1)
                 return SCliLibraryCommands(cli).list(cli.isSet(kJsonOption.names().constFirst()));
             if (what == QLatin1String("import"))
                 return cli.wrongWords({QStringLiteral("import"), QStringLiteral("PATH...")}, words);
             if (what == QLatin1String("list"))
                 return cli.wrongWords({QStringLiteral("list")}, words);
             if (what.isEmpty())
                 return cli.wrongWords({QStringLiteral("import|list")}, words);
             return cli.usageError(QStringLiteral("import or list, not '%1'").arg(SCli::printable(what)));
         }},
    };
}

bool SCliLibraryCommands::openLibrary(SCli& cli, bool write)
{
    SDatabaseManager manager;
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
    while (write && locked() && waited.elapsed() < kLockWaitSeconds * 1000 && SCli::interruption() == 0) {
        QThread::msleep(250);
        usable = manager.recheck();
    }
    if (!usable && !(readable() && !write)) {
        // The library's own sentence names the file and the cause.
        QString problem = manager.problem();
        if (problem.isEmpty())
            problem = QStringLiteral("the library %1 cannot be opened")
                          .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath()));
        problem[0] = problem.at(0).toLower();
        if (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        if (write && locked())
            problem += QStringLiteral(" (the lock was still held after %1 seconds)").arg(kLockWaitSeconds);
        cli.fail(problem);
        return false;
    }
    if (!usable)
        return true; // read-only or locked: readable as it is, and nothing is made
    // A first use makes the library as the program would.
    const QStringList tables = SDatabaseManager::database().tables();
    if (!tables.contains(QStringLiteral("loops")))
        manager.createTable(SDatabaseManager::E_TABLE_LOOPS);
    if (!tables.contains(QStringLiteral("looplists")))
        manager.createTable(SDatabaseManager::E_TABLE_LOOPLISTS);
    if (!SDatabaseManager::database().tables().contains(QStringLiteral("loops"))) {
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
    for (const QString& path : given) {
        if (!SCli::isStdio(path)) {
            paths << path;
            continue;
        }
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return m_cli.fail(QStringLiteral("cannot read standard input"));
        while (!in.atEnd()) {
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
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            existing << path;
            continue;
        }
        // A name that is not UTF-8 reaches here with replacement characters.
        const QFileInfo info(path);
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
    const QStringList files = SLoopImporter::collectFiles(existing, &rejected, &rejectedFiles, &badInFolders);
    refused += int(badInFolders.size());
    for (const QString& name : badNames + badInFolders)
        m_cli.note(QStringLiteral("not imported, its name is not valid UTF-8 (rename it to import it): %1")
                       .arg(QDir::toNativeSeparators(name)));
    for (const QString& file : std::as_const(rejectedFiles))
        m_cli.note(QStringLiteral("not imported, only files of type \"%1\" are: %2")
                       .arg(SAudioFileInfo::loopFilePatterns(), QDir::toNativeSeparators(file)));
    refused += int(rejectedFiles.size());
    if (files.isEmpty()) {
        if (refused == 0)
            m_cli.fail(QStringLiteral("no audio files found"));
        return 1;
    }
    if (!openLibrary())
        return 1;

    const SLoopImporter::stBatch batch = SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DROP);
    for (const QString& file : batch.tooLong)
        m_cli.note(QStringLiteral("not imported, longer than 10 minutes: %1").arg(QDir::toNativeSeparators(file)));
    for (const QString& file : batch.unreadable)
        m_cli.note(QStringLiteral("not imported, no audio reader can open it: %1")
                       .arg(QDir::toNativeSeparators(file)));
    refused += int(batch.tooLong.size() + batch.unreadable.size());

    if (!batch.records.isEmpty()) {
        SLoopEdit edit = SLoopEdit::insertion(batch.records);
        if (!edit.redo())
            return m_cli.fail(QStringLiteral("the library could not be changed; nothing was imported"));
        for (const QSqlRecord& record : edit.records())
            m_cli.out() << record.value(QStringLiteral("id")).toInt() << '\t'
                        << SCli::printable(QDir::toNativeSeparators(record.value(QStringLiteral("filepath")).toString()))
                        << '\n';
    }
    m_cli.out().flush();
    return refused > 0 ? 1 : 0;
}

int SCliLibraryCommands::list(bool json)
{
    if (!openLibrary(false))
        return 1;
    QSqlQuery query;
    if (!SLoopRepository::libraryRows(query))
        return m_cli.fail(QStringLiteral("cannot read the library %1: %2")
                              .arg(QDir::toNativeSeparators(SDatabaseManager::databasePath()),
                                   query.lastError().text().isEmpty() ? QStringLiteral("it is damaged")
                                                                       : query.lastError().text()));
    QJsonArray rows;
    while (query.next()) {
        const QSqlRecord record = query.record();
        const int id = record.value(QStringLiteral("id")).toInt();
        const QString name = record.value(QStringLiteral("Name")).toString();
        const QString length = record.value(QStringLiteral("Length")).toString();
        const QString path = record.value(QStringLiteral("filepath")).toString();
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
