/*
 * Command-line front end: `run` registers the global options and each command's own options with
 * one parser, answers help and version itself, rejects options that belong to another command, and
 * passes the remaining words to the chosen command's `run`. The helpers give one-line messages on
 * standard error with exit codes 1 for failure, 2 for wrong usage and 128 plus the signal number
 * for an interruption. A terminal progress line is erased before any message or log line. Signal
 * handlers only set a flag, which the progress callbacks turn into a request to stop. The working
 * folder and the pedal handler are made on first use, once, and released in the destructor.
 */
#include "scli.h"

#include "scliaudiocommands.h"
#include "sclicompletion.h"
#include "sclidevicecommands.h"
#include "scliupdatecommands.h"
#include "sclilibrarycommands.h"
#include "sclisynccommands.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "device/sportdiscovery.h"
#include "device/svirtualportdiscovery.h"
#include "update/supdatesettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// These options are accepted by every command; the check in run lets any other option through only
// for the command that declares it.
const QCommandLineOption kPortOption(QStringLiteral("port"),
                                     QStringLiteral("the pedal's serial port (default: the first pedal found)"),
                                     QStringLiteral("PATH"));
const QCommandLineOption kMemoryOption(QStringLiteral("memory"), QStringLiteral("the memory pull, push and remove work on"),
                                       QStringLiteral("internal|external"));
const QCommandLineOption kVerboseOption(QStringLiteral("verbose"), QStringLiteral("the program's log lines on standard error"));
const QCommandLineOption kHelpOption(QStringList {QStringLiteral("help"), QStringLiteral("h")},
                                     QStringLiteral("this text; \"spoolbox-cli help COMMAND\" for one command"));
const QCommandLineOption kVersionOption(QStringLiteral("version"), QStringLiteral("the version"));
// Width of the left column in the help text; the descriptions and examples all start at this
// column.
constexpr int kColumn = 27;

// "--name VALUE" as the usage writes an option.
QString optionText(const QCommandLineOption& option)
{
    // Only the first name is shown, so help is written "--help" and never "-h".
    QString text = QStringLiteral("--") + option.names().constFirst();
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

// Two columns, the right one starting at kColumn (on a line of its own when the
// left one is too long).
void addLine(QString& text, const QString& left, const QString& right)
{
    // E.g. "  --port PATH" (13 characters) is padded to 27 and followed by its description, while
    // a left part of 27 or more characters gets a line of its own with the description below it,
    // indented 27 spaces.
    if (left.size() < kColumn)
        text += left.leftJustified(kColumn) + right + QLatin1Char('\n');
    else
        text += left + QLatin1Char('\n') + QString(kColumn, QLatin1Char(' ')) + right + QLatin1Char('\n');
}

// Set in run from --verbose and read by the message handler, so log lines stay hidden until a
// command has been chosen.
bool g_verbose = false;
// True while a "\r" progress line sits on standard error without a newline, so endProgress knows
// there is something to erase.
bool g_progressShown = false;
// volatile sig_atomic_t lets the handler's write be seen by the loops that poll it.
volatile std::sig_atomic_t g_signal = 0;

// Ctrl+C and a polite kill only raise a flag: every transfer and audio job asks
// between blocks whether to go on, and each command then leaves things whole and
// says what it left. A second signal ends the tool at once, as it would by default.
void onSignal(int number)
{
    g_signal = number;
}

void catchSignals()
{
    // SA_RESETHAND restores the default action after the first delivery, which is why a second
    // signal ends the tool. SA_RESTART resumes interrupted system calls, so the running read or
    // write does not fail with EINTR.
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of standard output that goes away makes a write fail, so the tool
    // still removes its working folder.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stderrIsTerminal()
{
    // Asked once and cached, since standard error does not change during a run.
    static const bool terminal = isatty(fileno(stderr)) == 1;
    return terminal;
}

// The device and audio libraries log every step; a command-line user sees those
// lines only when asking for them.
void logToStderr(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!g_verbose)
        return;
    // The progress line is erased first, so the log line does not start in the middle of it.
    SCli::endProgress();
    const QByteArray line = SLog::formatLine(type, context, message).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}
} // namespace

SCli::SCli(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

// The port is closed and the global working folder cleared before the tree is removed, so nothing
// goes on using a folder that is about to be deleted.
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

// The order sets the order of the usage text and of lookup in run, where the first command with a
// matching name wins.
QList<SCliCommand> SCli::commands()
{
    // One line per group of commands.
    QList<SCliCommand> all;
    all += SCliDeviceCommands::commands();
    all += SCliAudioCommands::commands();
    all += SCliUpdateCommands::commands();
    all += SCliLibraryCommands::commands();
    all += SCliSyncCommands::commands();
    all += SCliCompletion::commands();
    return all;
}

QList<QCommandLineOption> SCli::globalOptions()
{
    return {kPortOption, kMemoryOption, kVerboseOption, kHelpOption, kVersionOption};
}

QString SCli::version()
{
    return QStringLiteral("spoolbox-cli ") + SUpdateSettings::installedAppVersionText();
}

QString SCli::usage()
{
    QString text = QStringLiteral("usage: spoolbox-cli [--port PATH] [--memory internal|external] [--verbose] COMMAND ...\n"
                                  "\n"
                                  "Commands:\n");
    for (const SCliCommand& command : commands()) {
        addLine(text, QStringLiteral("  %1 %2").arg(command.name, command.arguments), command.summary);
        // Each example goes on its own line under its command's summary, indented to kColumn.
        text += QString(kColumn, QLatin1Char(' ')) + QStringLiteral("e.g. ") + command.example + QLatin1Char('\n');
    }
    text += QStringLiteral("\nOptions:\n");
    for (const QCommandLineOption& option : globalOptions())
        addLine(text, QStringLiteral("  ") + optionText(option), option.description());
    text += QStringLiteral("\nExit code: 0 on success, 1 on failure (also when only part of the work was done),\n"
                           "2 on wrong usage, 130 when interrupted (143 when terminated). Results go to\n"
                           "standard output, errors to standard error.\n");
    return text;
}

QString SCli::commandHelp(const SCliCommand& command)
{
    // The summary of a single command follows a usage line that carries the global options.
    QString text = QStringLiteral("usage: spoolbox-cli [--port PATH] [--memory internal|external] [--verbose] %1 %2\n\n%3\n")
                       .arg(command.name, command.arguments, command.summary);
    if (!command.options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const QCommandLineOption& option : command.options)
            addLine(text, QStringLiteral("  ") + optionText(option), option.description());
    }
    text += QStringLiteral("\nExample:\n  ") + command.example + QLatin1Char('\n');
    return text;
}

// Returning 1 lets a command end with "return fail(...)".
int SCli::fail(const QString& message)
{
    note(message);
    return 1;
}

void SCli::note(const QString& message)
{
    // Any progress line is erased first, so the message is not appended to a "\r" line.
    endProgress();
    // Names in a message come from files and the pedal: one message stays one line.
    m_err << "spoolbox-cli: " << printable(message) << '\n';
    m_err.flush();
}

int SCli::usageError(const QString& message)
{
    // Once a command is chosen the message is prefixed with its name, as in "NAME: message";
    // before that it stands alone.
    note(m_command.isEmpty() ? message : m_command + QStringLiteral(": ") + message);
    return 2;
}

// Expects the word count to differ from the expected one. Too few words names the missing ones,
// e.g. expected {"SLOT", "FILE"} and words {"3"} give "FILE missing"; too many reports the first
// extra word.
int SCli::wrongWords(const QStringList& expected, const QStringList& words)
{
    if (words.size() < expected.size())
        return usageError(QStringLiteral("%1 missing").arg(expected.mid(words.size()).join(QLatin1Char(' '))));
    return usageError(QStringLiteral("unexpected argument '%1'").arg(printable(words.at(expected.size()))));
}

int SCli::badSlot(const QString& text)
{
    // The range in the message matches the one slotNumber accepts.
    return usageError(QStringLiteral("SLOT must be 1\u2013200, not '%1'").arg(printable(text)));
}

QString SCli::printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 and C1 controls, DEL, and the marks that reorder or hide text.
        const bool hidden = u < 0x20 || (u >= 0x7f && u < 0xa0) || (u >= 0x200b && u <= 0x200f)
                            || (u >= 0x2028 && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0xfeff;
        if (!hidden) {
            shown += c;
        } else if (u == '\n') {
            shown += QStringLiteral("\\n");
        } else if (u == '\t') {
            shown += QStringLiteral("\\t");
        } else if (u == '\r') {
            shown += QStringLiteral("\\r");
        } else {
            shown += QStringLiteral("\\u") + QStringLiteral("%1").arg(int(u), 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    return shown;
}

// Copies standard input into the working folder and returns the path, or an empty string after a
// message. After a signal it returns an empty string without a message, so the caller can report
// the interruption.
QString SCli::standardInputFile()
{
    if (!prepareWorkingFolder())
        return QString();
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read standard input: %1").arg(in.errorString()));
        return QString();
    }
    // The extension names the reader: the audio's own signature decides it.
    const QByteArray head = in.peek(12);
    // Anything without one of the three signatures is given the wav extension.
    QString suffix = QStringLiteral("wav");
    if (head.startsWith("FORM"))
        suffix = QStringLiteral("aiff");
    else if (head.startsWith("fLaC"))
        suffix = QStringLiteral("flac");
    else if (head.startsWith("OggS"))
        suffix = QStringLiteral("ogg");
    const QString path = SGlobals::workingFolder() + QStringLiteral("/stdin.") + suffix;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
        return QString();
    }
    // No audio the pedal or the library takes is larger than a WAV can describe.
    constexpr qint64 limit = qint64(4) << 30;
    qint64 total = 0;
    for (;;) {
        // Reads in 1 MiB blocks until a read comes back empty, at the end of input or on a read
        // error.
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty())
            break;
        total += block.size();
        if (total > limit) {
            fail(QStringLiteral("standard input holds more than 4 GiB: not audio this tool takes"));
            return QString();
        }
        if (out.write(block) != block.size()) {
            fail(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
            return QString();
        }
        // The flag is checked after every block, so an interrupted copy stops within a block.
        if (g_signal != 0)
            return QString();
    }
    // A run of zero bytes counts as a failure, so an empty pipe is not passed on as a file.
    if (total == 0) {
        fail(QStringLiteral("standard input is empty"));
        return QString();
    }
    return path;
}

bool SCli::copyToStandardOutput(const QString& path)
{
    // Flushing first keeps any text already written ahead of the file's bytes.
    m_out.flush();
    QFile in(path);
    QFile out;
    if (!in.open(QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot copy %1 to standard output").arg(path));
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        // An empty block before the end counts as a failure too, which ends the loop when a read
        // fails.
        if (block.isEmpty() || out.write(block) != block.size()) {
            // A reader that went away (EPIPE) is not worth a second message.
            fail(QStringLiteral("cannot write to standard output"));
            return false;
        }
    }
    // Data still buffered can fail at the flush, so its result is the copy's result.
    return out.flush();
}

// Returns 0 for anything outside 1 to 200: "7" gives 7, while "0", "201" and "x" give 0.
int SCli::slotNumber(const QString& text)
{
    bool ok = false;
    const int slot = text.toInt(&ok);
    return ok && slot > 0 && slot <= 200 ? slot : 0;
}

int SCli::interruption()
{
    return int(g_signal);
}

int SCli::interrupted(const QString& message)
{
    note(QStringLiteral("interrupted; ") + message);
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143, the codes the usage text lists.
    return 128 + interruption();
}

// Ignores its arguments; it has the same shape as printProgress, so either can be passed as a
// callback.
bool SCli::keepGoing(int, const char*)
{
    return g_signal == 0;
}

bool SCli::printProgress(int percent, const char*)
{
    // last persists across calls. A new line is written only when the percentage changes, or after
    // a message erased the old one, so an erased progress line is drawn again. Off a terminal
    // nothing is printed, but the signal check still applies.
    static int last = -1;
    if (!stderrIsTerminal())
        return g_signal == 0;
    if (percent != last || !g_progressShown) {
        last = percent;
        std::fprintf(stderr, "\r%3d%%", percent);
        std::fflush(stderr);
        g_progressShown = true;
    }
    return g_signal == 0;
}

bool SCli::printAudioProgress(int percent)
{
    return printProgress(percent, "");
}

void SCli::showStep(const QString& text)
{
    if (!stderrIsTerminal())
        return;
    // "\033[K" clears the rest of the line, so a shorter step does not leave the end of a longer
    // one behind.
    std::fprintf(stderr, "\r\033[K%s", qUtf8Printable(text));
    std::fflush(stderr);
    g_progressShown = true;
}

void SCli::endProgress()
{
    // Does nothing when no progress line is showing, so it can be called before every message.
    if (!g_progressShown)
        return;
    g_progressShown = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

// Made once per run. The folder is kept out of QTemporaryDir's automatic removal, and the
// destructor removes it with removeTree.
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
        // A folder that could not be made private is removed at once rather than left behind.
        SGlobals::removeTree(folder->path(), true);
        fail(QStringLiteral("cannot make a working folder: %1").arg(error));
        return false;
    }
    SGlobals::setWorkingFolder(folder->path());
    m_workingFolder = std::move(folder);
    return true;
}

// The handler is cached only after a pedal is found, so a failed call leaves the next call to try
// again. --port replaces discovery with one that knows only that path.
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
        // The port is closed on failure before the reason is looked up.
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
    // Installed before parsing, so log output stays hidden unless --verbose is set for the
    // command.
    qInstallMessageHandler(&logToStderr);
    catchSignals();
    const QList<SCliCommand> all = commands();
    const QList<QCommandLineOption> global = globalOptions();
    m_parser.addOptions(global);
    QStringList known;
    for (const QCommandLineOption& option : global)
        known += option.names();
    for (const SCliCommand& command : all) {
        for (const QCommandLineOption& option : command.options) {
            // Options are deduplicated by first name, because the parser takes each option once.
            if (known.contains(option.names().constFirst()))
                continue; // shared by several commands
            known += option.names().constFirst();
            m_parser.addOption(option);
        }
    }
    // The parser's first word is the program's name.
    if (!m_parser.parse(QStringList {QStringLiteral("spoolbox-cli")} + arguments))
        return usageError(m_parser.errorText());
    // --version is answered before anything else and wins over a command or --help.
    if (m_parser.isSet(kVersionOption)) {
        m_out << version() << '\n';
        return 0;
    }
    QStringList words = m_parser.positionalArguments();
    const auto find = [&](const QString& name) -> const SCliCommand* {
        for (const SCliCommand& command : all) {
            if (command.name == name)
                return &command;
        }
        return nullptr;
    };
    const auto noCommand = [&](const QString& name) {
        return usageError(QStringLiteral("no command '%1' (see spoolbox-cli --help)").arg(printable(name)));
    };
    // "help", "help NAME", "--help" and "NAME --help".
    if (words.value(0) == QLatin1String("help") || m_parser.isSet(kHelpOption)) {
        if (words.value(0) == QLatin1String("help"))
            words.removeFirst();
        if (words.isEmpty()) {
            m_out << usage();
            return 0;
        }
        const SCliCommand* command = find(words.constFirst());
        if (!command)
            return noCommand(words.constFirst());
        m_out << commandHelp(*command);
        return 0;
    }
    // Without a command, the usage goes to standard error with exit code 2, since this counts as
    // wrong usage.
    if (words.isEmpty()) {
        endProgress();
        m_err << usage();
        m_err.flush();
        return 2;
    }
    const QString name = words.takeFirst();
    const SCliCommand* command = find(name);
    if (!command)
        return noCommand(name);
    m_command = name;
    // An option of another command would be taken and silently ignored.
    for (const QString& given : m_parser.optionNames()) {
        bool owned = false;
        for (const QCommandLineOption& option : global)
            owned = owned || option.names().contains(given);
        for (const QCommandLineOption& option : command->options)
            owned = owned || option.names().contains(given);
        if (!owned)
            return usageError(QStringLiteral("--%1 is not an option of %2").arg(given, name));
    }
    // Settings are read only after the command and its options have passed the checks.
    g_verbose = m_parser.isSet(kVerboseOption);
    m_port = m_parser.value(kPortOption);
    if (m_parser.isSet(kMemoryOption)) {
        const QString memory = m_parser.value(kMemoryOption);
        if (memory != QLatin1String("internal") && memory != QLatin1String("external"))
            return usageError(QStringLiteral("--memory is internal or external, not %1").arg(memory));
        // m_internal changes only when --memory is given.
        m_internal = memory == QLatin1String("internal");
    }
    const int result = command->run(*this, words);
    // A command that finished its work before it noticed the signal still
    // reports that it was stopped; one that said so already is not repeated.
    if (g_signal != 0 && result != 128 + g_signal)
        return interrupted(result == 0 ? QStringLiteral("the %1 had finished").arg(name)
                                       : QStringLiteral("the %1 did not finish").arg(name));
    return result;
}
