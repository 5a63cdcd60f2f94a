/*
 * Drives the spoolbox-cli binary as a child process to check loudness levelling and tempo
 * stretching on generated drum loops, the refusal of bad options, and the levelling and fitting of
 * loops imported into the library. Each test writes its input WAVs into one temporary directory
 * through drumLoop. It runs the command through cli, which keeps the last run's standard output
 * and its prefixed error lines in members, then measures the written files afresh with the loop
 * analyzer and the file info reader. libraryLevelAndFit also opens the library's SQLite file
 * directly to read the row that fit rewrote.
 */
#include "analysis/sloopanalyzer.h"
#include "audio/saudiofileinfo.h"
#include "drumloops.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// spoolbox-cli's level --lufs and stretch on files, and library level and fit
// on the sandbox's library: the results measured afresh, the refusals with
// their exit codes and nothing written for them.
class TestCliShape : public QObject
{
    Q_OBJECT
private:
    // Holds every generated input and written output; file names are reused across rows and tests,
    // so each test removes its output before running.
    QTemporaryDir m_dir;
    // Standard output of the last run that finished, replaced by each such cli call.
    QString m_out;
    // Only those lines of the last run's standard error that start with the program's own prefix,
    // each ending in a newline, so other diagnostics on stderr never enter the checks.
    QString m_err;

    int cli(const QStringList& args);
    QString drumLoop(const QString& name, double bpm, double gain) const;

private Q_SLOTS:
    void initTestCase();
    void levelToLoudness_data();
    void levelToLoudness();
    void stretchToTempo_data();
    void stretchToTempo();
    void refusals_data();
    void refusals();
    void libraryLevelAndFit();
};

// Runs spoolbox-cli with args and returns its exit code; a run that does not finish within 120 s,
// or that ends in a crash, returns -1, which no row expects.
int TestCliShape::cli(const QStringList& args)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")), args);
    // On timeout the members are left as the previous run set them.
    if (!process.waitForFinished(120000))
        return -1;
    m_out = QString::fromUtf8(process.readAllStandardOutput());
    m_err.clear();
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("spoolbox-cli: ")))
            m_err += line + QLatin1Char('\n');
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Renders a default loop spec with only its tempo changed and writes it as a two-channel WAV at
// the spec's rate, scaled by gain; returns the path, or an empty string if writing failed, so the
// command or analysis that follows fails on it.
QString TestCliShape::drumLoop(const QString& name, double bpm, double gain) const
{
    DrumLoops::Spec spec;
    spec.bpm = bpm;
    const QString path = m_dir.filePath(name);
    return DrumLoops::writeWav(path, DrumLoops::render(spec), spec.rate, 2, gain) ? path : QString();
}

void TestCliShape::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    // Every test writes into this directory, so an invalid one stops the run here.
    QVERIFY(m_dir.isValid());
}

void TestCliShape::levelToLoudness_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<QStringList>("figures");
    QTest::addColumn<double>("lufs");
    QTest::addColumn<double>("ceiling");
    // The quiet loop must be raised to -16 LUFS while staying under the -1 dB ceiling expected
    // when none is given; the loud one must be lowered to -23 under its own -3 dB.
    QTest::newRow("quiet loop, default ceiling") << 0.03 << QStringList {"--lufs", "-16"} << -16.0 << -1.0;
    QTest::newRow("loud loop, own ceiling") << 0.9 << QStringList {"--lufs", "-23", "--true-peak", "-3"} << -23.0
                                            << -3.0;
}

void TestCliShape::levelToLoudness()
{
    QFETCH(double, gain);
    QFETCH(QStringList, figures);
    QFETCH(double, lufs);
    QFETCH(double, ceiling);
    const QString in = drumLoop(QStringLiteral("in.wav"), 104.0, gain);
    const QString out = m_dir.filePath(QStringLiteral("levelled.wav"));
    // Removing the previous row's output means the checks below can only pass on what this run
    // wrote.
    QFile::remove(out);
    QCOMPARE(cli(QStringList {QStringLiteral("level"), in, out} + figures), 0);
    const SLoopAnalysis analysis = SLoopAnalyzer::analyze(out);
    QVERIFY(analysis.isValid());
    // Measured loudness must land within 0.2 of the target; the failure message shows the value
    // that was measured.
    QVERIFY2(std::fabs(analysis.loudnessLufs - lufs) <= 0.2, qPrintable(QString::number(analysis.loudnessLufs)));
    QVERIFY(analysis.truePeakDb <= ceiling);
    // Levelling changes gain only, so the frame count must match the input.
    QCOMPARE(SAudioFileInfo::read(out).frames, SAudioFileInfo::read(in).frames);
    // The summary prints the target with one decimal: -16 becomes "-16.0 LUFS".
    QVERIFY2(m_out.contains(QStringLiteral("%1 LUFS").arg(lufs, 0, 'f', 1)), qPrintable(m_out));
}

void TestCliShape::stretchToTempo_data()
{
    QTest::addColumn<QStringList>("tempos");
    // Without --from the command must find the source tempo of 120 by itself; with it, the given
    // value is used.
    QTest::newRow("detected") << QStringList {"--tempo", "100"};
    QTest::newRow("given") << QStringList {"--tempo", "100", "--from", "120"};
}

void TestCliShape::stretchToTempo()
{
    QFETCH(QStringList, tempos);
    // Rendered at 120 BPM, so going to 100 BPM lengthens it by a factor of 1.2.
    const QString in = drumLoop(QStringLiteral("groove120.wav"), 120.0, 0.5);
    const QString out = m_dir.filePath(QStringLiteral("groove100.wav"));
    QFile::remove(out);
    QCOMPARE(cli(QStringList {QStringLiteral("stretch"), in, out} + tempos), 0);
    // Two bars at 100 BPM: 4.8 s to the sample, heard at 100 BPM.
    QCOMPARE(SAudioFileInfo::read(out).frames, qint64(211680));
    // The stretched file must analyze as 100 BPM within half a beat per minute.
    QVERIFY(std::fabs(SLoopAnalyzer::analyze(out).tempo - 100.0) <= 0.5);
    // Two bars of four beats: 8 beats × 0.6 s = 4.8 s, the length checked above.
    QVERIFY2(m_out.contains(QStringLiteral("8 beats")), qPrintable(m_out));
}

void TestCliShape::refusals_data()
{
    QTest::addColumn<QStringList>("args"); // IN and OUT go in front
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // Exit 2 marks a bad option or combination; exit 1 marks a request refused on its figures, as
    // in the last row, where 50 is under half of 120.
    QTest::newRow("loudness out of range") << QStringList {"level", "--lufs", "-3"} << 2 << "--lufs is -40 to -5";
    QTest::newRow("ceiling without loudness") << QStringList {"level", "--normalize", "--true-peak", "-1"} << 2
                                              << "--true-peak goes with --lufs";
    QTest::newRow("two ways to level") << QStringList {"level", "--normalize", "--lufs", "-16"} << 2
                                       << "either --normalize";
    QTest::newRow("stretch without tempo") << QStringList {"stretch"} << 2 << "--tempo BPM is needed";
    QTest::newRow("stretch beyond twice") << QStringList {"stretch", "--tempo", "50", "--from", "120"} << 1
                                          << "beyond half or twice";
}

void TestCliShape::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    const QString in = drumLoop(QStringLiteral("refused-in.wav"), 120.0, 0.5);
    const QString out = m_dir.filePath(QStringLiteral("refused-out.wav"));
    QFile::remove(out);
    QStringList full = args;
    // "level --lufs -3" becomes "level IN OUT --lufs -3", the same order the other tests use.
    full.insert(1, in);
    full.insert(2, out);
    QCOMPARE(cli(full), code);
    // The refusal is matched by a fragment of its message, not by the whole line.
    QVERIFY2(m_err.contains(said), qPrintable(m_err));
    // A refused run must leave no output file behind.
    QVERIFY(!QFileInfo::exists(out));
}

void TestCliShape::libraryLevelAndFit()
{
    // lib-a is quiet and at 120 BPM, the source tempo the later fit must report.
    const QString a = drumLoop(QStringLiteral("lib-a.wav"), 120.0, 0.03);
    const QString b = drumLoop(QStringLiteral("lib-b.wav"), 96.0, 0.5);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("import"), a, b}), 0);
    QList<int> ids;
    // Import prints one line per file, with the new row's id in the first tab-separated field;
    // toInt yields 0 for anything else, which the next checks reject.
    for (const QString& line : m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids << line.section(QLatin1Char('\t'), 0, 0).toInt();
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids.at(0) > 0 && ids.at(1) > 0);
    // Bytes of lib-a as imported, kept to prove that levelling without --replace leaves the source
    // file untouched.
    const QByteArray original = [&] {
        QFile file(a);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Saved as new loops by default: one line per loop with the new row's id.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("level"), QString::number(ids.at(0)),
                  QString::number(ids.at(1))}),
             0);
    const QStringList lines = m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines) {
        // No target was given, so both loops must come out at -16.0 LUFS.
        QVERIFY2(line.contains(QStringLiteral("-16.0 LUFS")), qPrintable(line));
        // Each printed id must be new, not one of the imported rows.
        QVERIFY(!ids.contains(line.section(QLatin1Char('\t'), 0, 0).toInt()));
    }
    QFile first(a);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), original);
    // The new loop is written beside its source, under the source's name with -levelled added.
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("lib-a-levelled.wav"))));
    const SLoopAnalysis levelled = SLoopAnalyzer::analyze(m_dir.filePath(QStringLiteral("lib-a-levelled.wav")));
    QVERIFY(std::fabs(levelled.loudnessLufs + 16.0) <= 0.2);

    // Fitting the first loop's own file: its row now says 100 BPM and 4.8 s.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("fit"), QString::number(ids.at(0)), QStringLiteral("--tempo"),
                  QStringLiteral("100"), QStringLiteral("--replace")}),
             0);
    // The 120 BPM source tempo is reported from the library, and the 8 beats are two bars at the
    // new tempo.
    QVERIFY2(m_out.contains(QStringLiteral("120.00 -> 100.00 BPM, 8 beats")), qPrintable(m_out));
    // --replace rewrote lib-a itself to 4.8 s, the same 211680 frames as the stretched file above.
    QCOMPARE(SAudioFileInfo::read(a).frames, qint64(211680));
    // Nothing hidden is left beside the files.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".*.wav")}, QDir::Files | QDir::Hidden), QStringList());
    {
        // A named connection keeps this apart from any default connection; the file opened is the
        // library database under the home directory the run uses.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test"));
        db.setDatabaseName(QDir::homePath() + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT Length FROM loops WHERE id = %1").arg(ids.at(0))));
        QVERIFY(query.next());
        // Length is stored as text, so 4.8 s reads "00:04.800".
        QCOMPARE(query.value(0).toString(), QStringLiteral("00:04.800"));
        db.close();
    }
    // Called after the block closes, once the QSqlDatabase object is gone, so Qt does not report
    // the connection as still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("test"));

    // Refused: no such loop, and a tempo that is no tempo.
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("fit"), QStringLiteral("999"), QStringLiteral("--tempo"),
                  QStringLiteral("100")}),
             1);
    QVERIFY2(m_err.contains(QStringLiteral("no library loop 999")), qPrintable(m_err));
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("fit"), QString::number(ids.at(1)),
                  QStringLiteral("--tempo"), QStringLiteral("fast")}),
             2);
}

QTEST_GUILESS_MAIN(TestCliShape)
#include "tst_clishape.moc"
