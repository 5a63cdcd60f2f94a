/*
 * Runs the command-line tool's library subcommands as a child process and checks exit codes,
 * standard output lines and the tool's own error lines. cli can point HOME at a per-case folder so
 * a case gets a library of its own. Without that, runs use the environment's home, so
 * importAndList and namesCannotForgeRows share one library and rows accumulate across them. wav
 * writes silent test files whose frame count sets their length, and the tests derive expected
 * lengths, row counts and messages from those counts.
 */
#include "audiofixtures.h"
#include "clijsonschema.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// spoolbox-cli library import and list against the sandbox's own library: the
// program's rules (types, 10-minute rule, unreadable files), the exit code and
// every row listed with its columns.
class TestCliLibrary : public QObject
{
    Q_OBJECT
private:
    // Holds the test audio and the per-case homes used by libraryErrorsNameTheirCause.
    QTemporaryDir m_dir;
    // Standard output of the last run that finished in time.
    QString m_out;
    // Only the tool's own message lines from the last run that finished in time, each ending in a
    // newline, so counting newlines counts messages.
    QString m_err;

    int cli(const QStringList& args, const QString& home = QString(), const QByteArray& input = QByteArray());
    QString wav(const QString& relative, int frames) const;

private Q_SLOTS:
    void initTestCase();
    void importAndList();
    void usage();
    void namesCannotForgeRows();
    void libraryErrorsNameTheirCause_data();
    void libraryErrorsNameTheirCause();
};

// Returns the exit code, or -1 on a timeout or crash; m_out and m_err are updated only when the
// process finishes in time.
int TestCliLibrary::cli(const QStringList& args, const QString& home, const QByteArray& input)
{
    QProcess process;
    // An empty home leaves the inherited environment, and with it the default library, untouched.
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        process.setProcessEnvironment(env);
    }
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")), args);
    process.write(input);
    // Closing the write channel gives the tool end of input, even when input is empty, so a run
    // that reads standard input cannot wait forever.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return -1;
    m_out = QString::fromUtf8(process.readAllStandardOutput());
    // The tool's own messages; log lines (with --verbose) are not looked at.
    m_err.clear();
    // All other standard error lines are dropped.
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("spoolbox-cli: ")) || line.startsWith(QLatin1String("usage:")))
            m_err += line + QLatin1Char('\n');
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString TestCliLibrary::wav(const QString& relative, int frames) const
{
    const QString file = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A single channel of silent samples.
    AudioFixtures::Channels data {std::vector<float>(size_t(frames), 0.0f)};
    // At 1000 frames per second, 4000 frames make a 4-second file and 1500 frames make 1.5
    // seconds, which the plain listing shows as 00:01.500.
    AudioFixtures::writeFile(file, AudioFixtures::wavBytes(data, 1000, AudioFixtures::Encoding::Int8));
    return file;
}

void TestCliLibrary::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_dir.isValid());
}

void TestCliLibrary::importAndList()
{
    // A first run makes the library.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--json")}), 0);
    // The empty JSON array shows that the first run created a library with no rows.
    QCOMPARE(QJsonDocument::fromJson(m_out.toUtf8()).array().size(), 0);

    const QString folder = m_dir.filePath(QStringLiteral("loops"));
    const QString a = wav(QStringLiteral("loops/a.wav"), 4000);
    // 600999 frames is 600.999 seconds and is accepted; 601000 frames, or 601 seconds, is rejected
    // as too long.
    const QString b = wav(QStringLiteral("loops/sub/b.wav"), 600999);
    const QString tooLong = wav(QStringLiteral("loops/sub/long.wav"), 601000);
    QVERIFY(AudioFixtures::writeFile(m_dir.filePath(QStringLiteral("loops/notes.txt")), "x"));
    // A header with nothing usable after it.
    QVERIFY(AudioFixtures::writeFile(m_dir.filePath(QStringLiteral("loops/broken.wav")), "RIFF nothing"));
    const QString single = wav(QStringLiteral("single.wav"), 1500);

    // Any rejected file makes the run exit 1, even though other files were imported.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), folder, single}), 1);
    QVERIFY2(m_err.contains(QStringLiteral("notes.txt")), qPrintable(m_err));
    QVERIFY(m_err.contains(QStringLiteral("\"*.wav *.aif *.aiff *.ogg *.flac\"")));
    QVERIFY(m_err.contains(QStringLiteral("longer than 10 minutes: ") + tooLong));
    QVERIFY(m_err.contains(QStringLiteral("broken.wav")));
    QVERIFY(!m_err.contains(QStringLiteral("a.wav")));
    // Three imported files, one line each: a, b and single.
    QCOMPARE(m_out.count(QLatin1Char('\n')), 3);

    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--json")}), 0);
    const QJsonArray rows = QJsonDocument::fromJson(m_out.toUtf8()).array();
    QCOMPARE(rows.size(), 3);
    // A map keyed by path sorts the rows, so the tool's row order does not matter; a, then
    // loops/sub/b, then single is the sorted order.
    QMap<QString, QJsonObject> byPath;
    for (const QJsonValue& row : rows)
        byPath.insert(row.toObject().value(QStringLiteral("filePath")).toString(), row.toObject());
    QCOMPARE(byPath.keys(), (QStringList {a, b, single}));
    // b has 600999 frames, so its length reads 600.999.
    const QJsonObject first = byPath.value(b);
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("b"));
    // The loop as the program means it: seconds as a number, not the column's text.
    QCOMPARE(first.value(QStringLiteral("length")).toDouble(), 600.999);
    QVERIFY(first.value(QStringLiteral("id")).toInt() > 0);
    QCOMPARE(first.value(QStringLiteral("rhythm")).toString(), QStringLiteral("OFF-Silence"));
    QCOMPARE(first.value(QStringLiteral("genre")).toString(), QStringLiteral("Unspecified"));
    QCOMPARE(first.value(QStringLiteral("artist")).toString(), QString());
    QVERIFY(first.value(QStringLiteral("loop")).isBool());
    QVERIFY(first.value(QStringLiteral("patchId")).isString());
    QVERIFY2(CliJsonSchema::violation(rows).isEmpty(), qPrintable(CliJsonSchema::violation(rows)));

    // Plain: one line per row. A clean import exits 0.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list")}), 0);
    // The same three rows in plain form.
    QCOMPARE(m_out.count(QLatin1Char('\n')), 3);
    QVERIFY(m_out.contains(QStringLiteral("00:01.500")));
    const QString other = wav(QStringLiteral("other.wav"), 2500);
    // A clean import exits 0, and the library now holds four rows.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), other}), 0);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list")}), 0);
    QCOMPARE(m_out.count(QLatin1Char('\n')), 4);

    // Files the library holds (by path, or by samples under another name) are
    // not added again, said once, and are no failure.
    QVERIFY(QFile::copy(a, m_dir.filePath(QStringLiteral("renamed copy.wav"))));
    // a and single are duplicates by path; the renamed copy is a duplicate because its samples
    // match a.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), a, single,
                  m_dir.filePath(QStringLiteral("renamed copy.wav"))}),
             0);
    // One summary line covers all three duplicates.
    QCOMPARE(m_err.count(QStringLiteral("already in the library: 3 files")), 1);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list")}), 0);
    QCOMPARE(m_out.count(QLatin1Char('\n')), 4);
}

void TestCliLibrary::usage()
{
    // Exit code 2 for a missing subcommand or missing paths, and 1 for a path that does not exist.
    QCOMPARE(cli({QStringLiteral("library")}), 2);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import")}), 2);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), m_dir.filePath(QStringLiteral("nothing"))}), 1);
    QVERIFY(m_err.contains(QStringLiteral("no such file or folder")));
    // Help exits 0 and prints to standard output.
    QCOMPARE(cli({QStringLiteral("--help")}), 0);
    QVERIFY(m_out.contains(QStringLiteral("library import PATH...")));
}

// A file name with a line break or a right-to-left override is one escaped row
// of plain output, never two rows or text turned around.
void TestCliLibrary::namesCannotForgeRows()
{
    // The name imitates a second row of plain output: a line break, then tab-separated columns.
    const QString forged = wav(QStringLiteral("take\n99\tfake\t00:01.000\t.wav"), 1000);
    // Without samples of its own, the duplicate check by samples would report it as already in the
    // library instead of importing it.
    const QString turned = wav(QString::fromUtf8("evil\u202Egnp.wav"), 1001); // samples of its own
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), forged}), 0);
    // One line for the one imported file.
    QCOMPARE(m_out.count(QLatin1Char('\n')), 1);
    // "-": paths one per line on standard input.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), QStringLiteral("-")}, QString(),
                 turned.toUtf8() + '\n'),
             0);
    QCOMPARE(m_out.count(QLatin1Char('\n')), 1);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--json")}), 0);
    // The library also holds rows from earlier tests, so the JSON count serves as the reference.
    const qsizetype rows = QJsonDocument::fromJson(m_out.toUtf8()).array().size();
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list")}), 0);
    // Plain output has exactly one line per row, so the line break in the name did not start
    // another row.
    QCOMPARE(m_out.count(QLatin1Char('\n')), rows);
    QVERIFY2(m_out.contains(QStringLiteral("take\\n99\\tfake\\t00:01.000\\t")), qPrintable(m_out));
    QVERIFY2(m_out.contains(QStringLiteral("evil\\u202Egnp")), qPrintable(m_out));
    // The raw override character never reaches the output.
    QVERIFY(!m_out.contains(QChar(0x202E)));
}

void TestCliLibrary::libraryErrorsNameTheirCause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("listCode");
    QTest::addColumn<QString>("why");
    // Each row gives the damage done, the exit code expected from library list, and text the error
    // line must contain.
    QTest::newRow("random bytes") << "random" << 1 << "it is not a library file, or it is damaged";
    QTest::newRow("damaged page") << "damaged" << 1 << "malformed";
    // Listing reads: a read-only or locked library is listed; importing names the cause.
    QTest::newRow("read-only") << "read-only" << 0 << "it is read-only";
    QTest::newRow("locked by another writer") << "locked" << 0 << "another program is using it";
}

void TestCliLibrary::libraryErrorsNameTheirCause()
{
    QFETCH(QString, fault);
    QFETCH(int, listCode);
    QFETCH(QString, why);
    // A home per row, so each row's library starts fresh.
    const QString home = m_dir.filePath(QStringLiteral("homes/") + fault);
    const QString library = home + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite");
    QVERIFY(QDir().mkpath(QFileInfo(library).absolutePath()));
    const QString loop = wav(QStringLiteral("errors/loop.wav"), 2000);
    QSqlDatabase holder;
    if (fault == QLatin1String("random")) {
        // 8192 random bytes, which is no library at all.
        QByteArray bytes(8192, '\0');
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->generate());
        QVERIFY(AudioFixtures::writeFile(library, bytes));
    } else {
        // The other rows start from a working library that holds one row.
        QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), loop}, home), 0);
        if (fault == QLatin1String("damaged")) {
            // Every page after the first: the schema still reads, the rows do not.
            QFile file(library);
            // The file must be longer than 4096 bytes; everything from that offset to the end is
            // overwritten with 0x5a.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.size() > 4096 && file.seek(4096));
            QVERIFY(file.write(QByteArray(file.size() - 4096, '\x5a')) > 0);
        } else if (fault == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QSKIP("root writes into read-only files");
            // Owner read only; root ignores this, hence the skip.
            QVERIFY(QFile::setPermissions(library, QFileDevice::ReadOwner));
        } else {
            // A second connection in this process, named so that it can be removed afterwards.
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(library);
            QVERIFY(holder.open());
            // BEGIN IMMEDIATE takes the write lock and holds it until the connection closes.
            QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
    }
    // Releases the lock and the connection on every way out of the test, including a failed check.
    const auto release = qScopeGuard([&] {
        if (holder.isOpen())
            holder.close();
        // The handle is dropped before removeDatabase, which expects no copy of the connection to
        // remain in use.
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    });
    // list only reads, so read-only and locked libraries still list.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("list")}, home), listCode);
    if (listCode == 0) {
        // The one row imported earlier.
        QCOMPARE(m_out.count(QLatin1Char('\n')), 1);
        // Import needs to write, so it fails, and its error is the one checked below.
        QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), loop}, home), 1);
    }
    // One message line, naming the cause and the library's full path.
    QCOMPARE(m_err.count(QLatin1Char('\n')), 1);
    QVERIFY2(m_err.contains(why) && m_err.contains(library), qPrintable(m_err));
    // The lock message also states a 5-second wait.
    if (fault == QLatin1String("locked"))
        QVERIFY2(m_err.contains(QStringLiteral("5 seconds")), qPrintable(m_err));
}

QTEST_GUILESS_MAIN(TestCliLibrary)
#include "tst_clilibrary.moc"
