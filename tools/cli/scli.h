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
    QList<QCommandLineOption> options; // the command's own options
    // Runs with the words after the command's name; options are read from cli.
    // Checks its words first and answers wrong ones with cli.usageError().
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
    // Every command of every group, in the order --help lists them.
    static QList<SCliCommand> commands();

    // For the commands.
    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    // "spoolbox-cli: message" on standard error; returns 1.
    int fail(const QString& message);
    // The same line for something that did not stop the command.
    void note(const QString& message);
    // The usage on standard error; returns 2.
    int usageError();
    // "spoolbox-cli: message" and a pointer to --help; returns 2.
    int usageError(const QString& message);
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
    // 1..200, or 0 when text is not a slot number.
    static int slotNumber(const QString& text);
    // Progress of long transfers and audio work, shown only on a terminal.
    static bool printProgress(int percent, const char* text);
    static bool printAudioProgress(int percent);
    // One line of progress ("internal/Patch07"), replaced by the next; terminal only.
    static void showStep(const QString& text);
    // Clears the progress line before a result or an error is written.
    static void endProgress();

private:
    QTextStream& m_out;
    QTextStream& m_err;
    QCommandLineParser m_parser;
    QString m_port;
    bool m_internal = true;
    std::unique_ptr<QTemporaryDir> m_workingFolder;
    SDeviceHandler* m_handler = nullptr;
};
