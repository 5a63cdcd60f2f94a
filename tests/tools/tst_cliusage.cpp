/*
 * Runs spoolbox-cli and spoolbox-hd as child processes, with table-driven rows fed through run,
 * and checks exit codes and exact output for usage errors, help, version and shell completion.
 * Usage errors must exit 2 with nothing on standard output and exactly one line on standard error;
 * help and version must exit 0 with nothing on standard error. The completion test takes the
 * command list from --help, checks that the script covers each command, and has the shell parse it
 * when that shell is installed.
 */
#include "testenv.h"

#include <QProcess>
#include <QtTest>

// spoolbox-cli's usage as a command-line user meets it: one line naming the wrong
// argument or option (exit 2), help for one command, the version, and completion
// scripts the shells accept. None of it needs a pedal.
class TestCliUsage : public QObject
{
    Q_OBJECT
private:
    // code is -1 when the run timed out and was killed, and -2 when it crashed.
    struct Run
    {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    static Run run(const QString& program, const QStringList& args);

private Q_SLOTS:
    void initTestCase();
    void wrongUsageNamesIt_data();
    void wrongUsageNamesIt();
    void helpAndVersion_data();
    void helpAndVersion();
    void completionScriptsParse_data();
    void completionScriptsParse();
};

// Runs the named program as located by TestEnv::binary; a run past 120 s is killed and waited for
// before returning.
TestCliUsage::Run TestCliUsage::run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(TestEnv::binary(program), args);
    Run result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestCliUsage::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestCliUsage::wrongUsageNamesIt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    // The range uses an en dash, so the expected line is built from UTF-8.
    QTest::newRow("slot not a number") << QStringList {"pull", "3x", "a.wav"}
                                       << QString::fromUtf8("spoolbox-cli: pull: SLOT must be 1\u2013200, not '3x'");
    QTest::newRow("slot 0") << QStringList {"remove", "0"}
                            << QString::fromUtf8("spoolbox-cli: remove: SLOT must be 1\u2013200, not '0'");
    QTest::newRow("slot 201") << QStringList {"push", "a.wav", "201"}
                              << QString::fromUtf8("spoolbox-cli: push: SLOT must be 1\u2013200, not '201'");
    QTest::newRow("words missing") << QStringList {"pull"} << "spoolbox-cli: pull: SLOT FILE missing";
    QTest::newRow("one word too many") << QStringList {"backup", "a", "b"}
                                       << "spoolbox-cli: backup: unexpected argument 'b'";
    // The line names --yes, not the --json before it, so --json is accepted by info.
    QTest::newRow("another command's options") << QStringList {"info", "--json", "--yes", "--times", "3"}
                                                << "spoolbox-cli: info: --yes is not an option of info";
    QTest::newRow("memory word") << QStringList {"list", "both"}
                                 << "spoolbox-cli: list: the memory is internal or external, not 'both'";
    QTest::newRow("times out of range") << QStringList {"multiply", "a.wav", "b.wav", "--times", "9"}
                                        << "spoolbox-cli: multiply: --times must be 2 to 8, not '9'";
    QTest::newRow("no such command") << QStringList {"frobnicate"}
                                     << "spoolbox-cli: no command 'frobnicate' (see spoolbox-cli --help)";
    QTest::newRow("control characters shown") << QStringList {"remove", "1\n\u202E2"}
                                              << QString::fromUtf8("spoolbox-cli: remove: SLOT must be 1\u2013200, "
                                                                   "not '1\\n\\u202E2'");
    QTest::newRow("firmware subcommand") << QStringList {"firmware", "upgrade"}
                                         << "spoolbox-cli: firmware: check or update, not 'upgrade'";
}

void TestCliUsage::wrongUsageNamesIt()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const Run result = run(QStringLiteral("spoolbox-cli"), args);
    // Each bad usage exits 2, writes nothing to standard output and exactly this one line to
    // standard error.
    QCOMPARE(result.code, 2);
    QVERIFY2(result.out.isEmpty(), result.out.constData());
    QCOMPARE(QString::fromUtf8(result.err), line + QLatin1Char('\n'));
}

void TestCliUsage::helpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("contains");
    // An empty contains matches any output, so the version rows check only the leading program
    // name and "2.".
    QTest::newRow("cli version") << "spoolbox-cli" << QStringList {"--version"} << "spoolbox-cli 2." << "";
    QTest::newRow("program version") << "spoolbox-hd" << QStringList {"--version"} << "spoolbox-hd 2." << "";
    // help pull must start with the full usage line and include an example call.
    QTest::newRow("help COMMAND") << "spoolbox-cli" << QStringList {"help", "pull"}
                                  << "usage: spoolbox-cli [--port PATH] [--memory internal|external] [--verbose] pull SLOT FILE"
                                  << "spoolbox-cli --memory external pull 3 loop.wav";
    QTest::newRow("COMMAND --help") << "spoolbox-cli" << QStringList {"convert", "--help"} << "usage:"
                                    << "--model NAME";
    QTest::newRow("everything") << "spoolbox-cli" << QStringList {"--help"} << "usage:" << "--version";
}

void TestCliUsage::helpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, starts);
    QFETCH(QString, contains);
    const Run result = run(program, args);
    QCOMPARE(result.code, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QVERIFY2(result.out.startsWith(starts.toUtf8()), result.out.constData());
    QVERIFY2(result.out.contains(contains.toUtf8()), result.out.constData());
}

void TestCliUsage::completionScriptsParse_data()
{
    QTest::addColumn<QString>("shell");
    QTest::newRow("bash") << QStringLiteral("bash");
    QTest::newRow("zsh") << QStringLiteral("zsh");
}

void TestCliUsage::completionScriptsParse()
{
    QFETCH(QString, shell);
    const Run result = run(QStringLiteral("spoolbox-cli"), {QStringLiteral("completion"), shell});
    QCOMPARE(result.code, 0);
    // Every command of the help completes.
    const Run help = run(QStringLiteral("spoolbox-cli"), {QStringLiteral("--help")});
    // Command lines in --help are indented by two spaces and start with a lowercase word followed
    // by a space; the capture is the command name.
    static const QRegularExpression commandLine(QStringLiteral("^  ([a-z]+) "), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = commandLine.globalMatch(QString::fromUtf8(help.out));
    int commands = 0;
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        ++commands;
        // Each command must appear in the script as a case label indented by eight spaces, such as
        // "        pull)".
        QVERIFY2(result.out.contains(QStringLiteral("        %1)").arg(name).toUtf8()), qPrintable(name));
    }
    // With no matches the loop above would check nothing, so more than ten commands must be found.
    QVERIFY(commands > 10);
    const QString interpreter = QStandardPaths::findExecutable(shell);
    // A missing shell skips only the syntax check; the completion labels were already verified
    // above.
    if (interpreter.isEmpty())
        QSKIP("the shell is not installed; its syntax is not checked");
    QProcess check;
    // -n makes the shell read the script from standard input without running it, so only its
    // syntax is checked.
    check.start(interpreter, {QStringLiteral("-n")});
    QVERIFY(check.waitForStarted(60000));
    check.write(result.out);
    // Closing the write channel gives the shell end of input, so it can finish parsing and exit.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
}

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cliusage.moc"
