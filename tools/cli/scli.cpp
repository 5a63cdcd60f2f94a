#include "scli.h"

#include "scliaudiocommands.h"
#include "sclidevicecommands.h"
#include "scliupdatecommands.h"
#include "sclilibrarycommands.h"
#include "sclisynccommands.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "device/sportdiscovery.h"
#include "device/svirtualportdiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {
const QCommandLineOption kPortOption(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
const QCommandLineOption kMemoryOption(QStringLiteral("memory"), QString(), QStringLiteral("internal|external"));
const QCommandLineOption kVerboseOption(QStringLiteral("verbose"));
const QCommandLineOption kHelpOption(QStringList {QStringLiteral("help"), QStringLiteral("h")});

bool g_verbose = false;
bool g_progressShown = false;

bool stderrIsTerminal()
{
    static const bool terminal = isatty(fileno(stderr)) == 1;
    return terminal;
}

// The device and audio libraries log every step; a command-line user sees those
// lines only when asking for them.
void logToStderr(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!g_verbose)
        return;
    SCli::endProgress();
    const QByteArray line = SLog::formatLine(type, context, message).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}
} // namespace

SCli::SCli(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

SCli::~SCli()
{
    if (m_handler)
        m_handler->closePort();
    if (m_workingFolder) {
        SGlobals::setWorkingFolder(QString());
        SGlobals::removeTree(m_workingFolder->path(), true);
    }
    endProgress();
}

QList<SCliCommand> SCli::commands()
{
    // One line per group of commands.
    QList<SCliCommand> all;
    all += SCliDeviceCommands::commands();
    all += SCliAudioCommands::commands();
    all += SCliUpdateCommands::commands();
    all += SCliLibraryCommands::commands();
    all += SCliSyncCommands::commands();
    return all;
}

QString SCli::usage()
{
    constexpr int column = 27;
    QString text = QStringLiteral("usage: spoolbox-cli [--port PATH] [--memory internal|external] [--verbose] COMMAND ...\n"
                                  "\n"
                                  "Commands:\n");
    const auto line = [&](const QString& left, const QString& right) {
        if (left.size() < column)
            text += left.leftJustified(column) + right + QLatin1Char('\n');
        else
            text += left + QLatin1Char('\n') + QString(column, QLatin1Char(' ')) + right + QLatin1Char('\n');
    };
    for (const SCliCommand& command : commands()) {
        line(QStringLiteral("  %1 %2").arg(command.name, command.arguments), command.summary);
        text += QString(column, QLatin1Char(' ')) + QStringLiteral("e.g. ") + command.example + QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n");
    line(QStringLiteral("  --port PATH"), QStringLiteral("the pedal's serial port (default: the first pedal found)"));
    line(QStringLiteral("  --memory internal|external"), QStringLiteral("the memory pull, push and remove work on"));
    line(QStringLiteral("  --verbose"), QStringLiteral("the program's log lines on standard error"));
    line(QStringLiteral("  --help"), QStringLiteral("this text"));
    text += QStringLiteral("\nExit code: 0 on success, 1 on failure (also when only part of the work was done),\n"
                           "2 on wrong usage. Results go to standard output, errors to standard error.\n");
    return text;
}

int SCli::fail(const QString& message)
{
    note(message);
    return 1;
}

void SCli::note(const QString& message)
{
    endProgress();
    m_err << "spoolbox-cli: " << message << '\n';
    m_err.flush();
}

int SCli::usageError()
{
    endProgress();
    m_err << usage();
    m_err.flush();
    return 2;
}

int SCli::usageError(const QString& message)
{
    note(message + QStringLiteral(" (see spoolbox-cli --help)"));
    return 2;
}

int SCli::slotNumber(const QString& text)
{
    bool ok = false;
    const int slot = text.toInt(&ok);
    return ok && slot > 0 && slot <= 200 ? slot : 0;
}

bool SCli::printProgress(int percent, const char*)
{
    static int last = -1;
    if (!stderrIsTerminal())
        return true;
    if (percent != last || !g_progressShown) {
        last = percent;
        std::fprintf(stderr, "\r%3d%%", percent);
        std::fflush(stderr);
        g_progressShown = true;
    }
    return true;
}

bool SCli::printAudioProgress(int percent)
{
    return printProgress(percent, "");
}

void SCli::showStep(const QString& text)
{
    if (!stderrIsTerminal())
        return;
    std::fprintf(stderr, "\r\033[K%s", qUtf8Printable(text));
    std::fflush(stderr);
    g_progressShown = true;
}

void SCli::endProgress()
{
    if (!g_progressShown)
        return;
    g_progressShown = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

bool SCli::prepareWorkingFolder()
{
    if (m_workingFolder)
        return true;
    // Never the program's own working folder: a running program keeps its log and
    // staged slots there. mkdtemp makes the folder for its owner only.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/spoolbox-cli-XXXXXX"));
    if (!folder->isValid()) {
        fail(QStringLiteral("cannot make a working folder in %1: %2").arg(QDir::tempPath(), folder->errorString()));
        return false;
    }
    // Removed at the end without following links (QTemporaryDir would too, but one
    // way of emptying folders serves every one of ours).
    folder->setAutoRemove(false);
    QString error;
    if (!SGlobals::makePrivateFolder(folder->path(), &error)) {
        SGlobals::removeTree(folder->path(), true);
        fail(QStringLiteral("cannot make a working folder: %1").arg(error));
        return false;
    }
    SGlobals::setWorkingFolder(folder->path());
    m_workingFolder = std::move(folder);
    return true;
}

SDeviceHandler* SCli::pedal()
{
    if (m_handler)
        return m_handler;
    if (!prepareWorkingFolder())
        return nullptr;
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!m_port.isEmpty())
        handler->setPortDiscovery(std::make_unique<SVirtualPortDiscovery>(QStringList {m_port}));
    stDeviceData record;
    if (handler->detectDevice(false, &record) == nullptr) {
        handler->closePort();
        const QString denied = handler->deniedPort();
        if (!denied.isEmpty()) {
            // The pedal is there; only the system's permissions stand in the way.
            QString user = qEnvironmentVariable("USER");
            if (user.isEmpty())
                user = QStringLiteral("$USER");
            fail(QStringLiteral("a pedal is plugged in on %1, but you do not have permission to use it; unplug it "
                                "and plug it in again, or add yourself to the \"dialout\" group with "
                                "\"sudo usermod -aG dialout %2\" and log in again")
                     .arg(denied, user));
            return nullptr;
        }
        fail(QStringLiteral("no pedal found") + (m_port.isEmpty() ? QString() : QStringLiteral(" on ") + m_port));
        return nullptr;
    }
    m_handler = handler;
    return m_handler;
}

int SCli::run(const QStringList& arguments)
{
    qInstallMessageHandler(&logToStderr);
    const QList<SCliCommand> all = commands();
    m_parser.addOptions({kPortOption, kMemoryOption, kVerboseOption, kHelpOption});
    QStringList known;
    for (const QCommandLineOption& option : {kPortOption, kMemoryOption, kVerboseOption, kHelpOption})
        known += option.names().constFirst();
    for (const SCliCommand& command : all) {
        for (const QCommandLineOption& option : command.options) {
            if (known.contains(option.names().constFirst()))
                continue; // shared by several commands
            known += option.names().constFirst();
            m_parser.addOption(option);
        }
    }
    // The parser's first word is the program's name.
    if (!m_parser.parse(QStringList {QStringLiteral("spoolbox-cli")} + arguments))
        return usageError(m_parser.errorText());
    if (m_parser.isSet(kHelpOption)) {
        m_out << usage();
        return 0;
    }
    g_verbose = m_parser.isSet(kVerboseOption);
    m_port = m_parser.value(kPortOption);
    if (m_parser.isSet(kMemoryOption)) {
        const QString memory = m_parser.value(kMemoryOption);
        if (memory != QLatin1String("internal") && memory != QLatin1String("external"))
            return usageError(QStringLiteral("--memory is internal or external, not %1").arg(memory));
        m_internal = memory == QLatin1String("internal");
    }
    QStringList words = m_parser.positionalArguments();
    if (words.isEmpty())
        return usageError();
    const QString name = words.takeFirst();
    for (const SCliCommand& command : all) {
        if (command.name == name)
            return command.run(*this, words);
    }
    return usageError(QStringLiteral("no command %1").arg(name));
}
