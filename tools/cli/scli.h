#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>

class QTemporaryDir;
class SCli;
class SDeviceHandler;

// One command of spoolbox-cli. Each group of commands lives in a file of its own
// and hands its table to SCli::commands().
struct SCliCommand
{
    QString name;
    QString arguments;   // after the name, e.g. "SLOT FILE"
    QString summary;     // what it does, one line
    QString example;     // a whole command line, for --help
    // The command's own options; any other but the global ones is refused. Their
    // descriptions appear in "spoolbox-cli help NAME".
    QList<QCommandLineOption> options;
    // Runs with the words after the command's name; options are read from cli.
    // Checks its words first and answers a wrong one with cli.usageError(), naming it.
    std::function<int(SCli& cli, const QStringList& words)> run;
};

// spoolbox-cli: the device library from the command line, for scripting and for
// safe backups before a firmware update. Results go to standard output, one line
// per error to standard error; progress only when standard error is a terminal,
// the program's log lines only with --verbose. Exit code 0 on success, 1 on
// failure (also a partial one), 2 on wrong usage.
class SCli
{
public:
    SCli(QTextStream& out, QTextStream& err);
    ~SCli();

    int run(const QStringList& arguments);
    static QString usage();
    // "spoolbox-cli help NAME": the command's line, summary, options and example.
    static QString commandHelp(const SCliCommand& command);
    static QString version();
    // Every command of every group, in the order --help lists them.
    static QList<SCliCommand> commands();
    // --port, --memory, --verbose, --help and --version: taken by every command.
    static QList<QCommandLineOption> globalOptions();

    // For the commands.
    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    // "spoolbox-cli: message" on standard error; returns 1.
    int fail(const QString& message);
    // The same line for something that did not stop the command.
    void note(const QString& message);
    // "spoolbox-cli: COMMAND: message" on standard error, one line; returns 2.
    int usageError(const QString& message);
    // The usage error for words that do not fit expected ("SLOT", "FILE"): the first
    // one missing, or the first one too many.
    int wrongWords(const QStringList& expected, const QStringList& words);
    // The usage error for a SLOT that is not 1..200.
    int badSlot(const QString& text);
    bool isSet(const QString& option) const { return m_parser.isSet(option); }
    QString value(const QString& option) const { return m_parser.value(option); }
    // --memory: true for the internal memory (the default).
    bool internalMemory() const { return m_internal; }
    // The connected pedal, connecting on first use; null (with the error said) when
    // there is none.
    SDeviceHandler* pedal();
    // Makes this run's own working folder (unique, for its owner only, removed at
    // the end); false, with the error said, when it cannot be made.
    bool prepareWorkingFolder();
    // "-" for standard input or output, as FILE.
    static bool isStdio(const QString& file) { return file == QLatin1String("-"); }
    // Standard input copied whole into the working folder, named by what its first
    // bytes say it is ("stdin.wav", "stdin.flac", ...); empty, with the error said,
    // when it cannot be.
    QString standardInputFile();
    // A finished file copied to standard output; false, with the error said, when
    // it cannot be.
    bool copyToStandardOutput(const QString& path);
    // 1..200, or 0 when text is not a slot number.
    static int slotNumber(const QString& text);
    // text for one line of a terminal: control characters, line breaks and
    // bidirectional overrides shown as \n, \t or \u202E, so that a name cannot
    // forge a line or turn the text around.
    static QString printable(const QString& text);
    // Progress of long transfers and audio work, shown only on a terminal. They
    // answer false once the tool was interrupted, so the work stops at its next block.
    static bool printProgress(int percent, const char* text);
    static bool printAudioProgress(int percent);
    // The same answer for transfers that show no progress of their own.
    static bool keepGoing(int percent, const char* text);
    // The signal (SIGINT or SIGTERM) that asked the tool to stop; 0 when none did.
    static int interruption();
    // "spoolbox-cli: interrupted; message" on standard error; returns 128 + the
    // signal's number, as a shell reports a command the signal ended.
    int interrupted(const QString& message);
    // One line of progress ("internal/Patch07"), replaced by the next; terminal only.
    static void showStep(const QString& text);
    // Clears the progress line before a result or an error is written.
    static void endProgress();

private:
    QTextStream& m_out;
    QTextStream& m_err;
    QCommandLineParser m_parser;
    QString m_port;
    QString m_command; // the running command's name, for its usage errors
    bool m_internal = true;
    std::unique_ptr<QTemporaryDir> m_workingFolder;
    SDeviceHandler* m_handler = nullptr;
};
