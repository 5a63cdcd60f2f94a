/*
 * Runs the command-line tool as a child process against a simulated pedal whose memory is a folder
 * tree under a temporary directory. It checks exit codes, standard output, the single error line
 * per failure and the files left on both sides. init builds fresh pedal folders and starts the
 * simulator before each test or data row, and cleanup stops it and empties the work folder. Tests
 * fill slots with makeSlot, set an SPedalFault on the running simulator, run cli and compare
 * snapshot maps of folders. The pedal must be running before cli, because cli puts the simulator's
 * port path on every command line.
 */
#include "audio/swavheader.h"
#include "clijsonschema.h"
#include "core/sglobals.h"
#include "device/sloopdocuments.h"
#include "sdemoloops.h"
#include "spedalsimulator.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// spoolbox-cli against the virtual pedal and its faults: exit codes, the one line
// per error, and the files on both sides afterwards.
class TestCliDevice : public QObject
{
    Q_OBJECT
private:
    // Outcome of one tool run: the exit code, or a negative marker set by cli, plus the raw bytes
    // of both output streams.
    struct Run
    {
        // Stays -1 only if cli never fills it. cli itself uses -100 for a timeout and -101 for a
        // crash, values that no normal exit code (0 to 255) can take.
        int code = -1;
        QByteArray out;
        QByteArray err;
    };

    // Holds the shared groove file, the pedal's memory folders under pedal/ and the tool's output
    // under work/. It lives for the whole test case.
    QTemporaryDir m_root;
    // Recreated by startPedal, and reset in init and cleanup before any of its folders are
    // removed.
    std::unique_ptr<SPedalSimulator> m_pedal;
    // Rebuilt in init. startPedal writes the model into it, and makeSlot uses that model as the
    // device name in the documents it writes.
    SPedalConfig m_config;
    // Path of the short loop written once in initTestCase, copied into every slot makeSlot builds
    // and compared against pulled or pushed audio.
    QString m_groove;

    bool startPedal(const QString& model = QStringLiteral("Ostino Alto HD"));
    QString slotDir(int slot) const;
    // A tempo of zero or below selects the slot-dependent default, so each slot gets a tempo of
    // its own.
    void makeSlot(int slot, const QString& name, float tempo = 0.0f);
    // Maps each file path relative to folder, hidden files included, to its bytes, so comparing
    // two maps checks names and contents at once.
    static QMap<QString, QByteArray> snapshot(const QString& folder);
    // Returns marker text for a file that cannot be opened, so a missing file still compares
    // unequal to real contents.
    static QByteArray contents(const QString& path);
    Run cli(const QStringList& args);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void listFailureIsAnError_data();
    void listFailureIsAnError();
    void backupSkipsStrayFilesAndOddFolders();
    void backupGoesOnPastARefusedSlot();
    void backupNeverTouchesAForeignPartial();
    void restoreStereoBackupOntoMonoModel();
    void pullKeepsExistingFile_data();
    void pullKeepsExistingFile();
    void leavesTheProgramsWorkingFolderAlone();
    void refusedPortSaysWhatToDo();
    void standardInputAndOutput();
    void jsonFollowsTheSchema();
    void interruptionLeavesThingsWhole_data();
    void interruptionLeavesThingsWhole();
};

void TestCliDevice::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    m_groove = m_root.filePath(QStringLiteral("groove.wav"));
    QVERIFY(SDemoLoops::writeGroove(m_groove, 0, 240.0, 1));
}

void TestCliDevice::init()
{
    // Stops the previous simulator before its folders are deleted underneath it.
    m_pedal.reset();
    // Removing the whole pedal tree gives each test, and each data row, empty memories.
    QDir(m_root.filePath(QStringLiteral("pedal"))).removeRecursively();
    m_config = SPedalConfig();
    m_config.internalDir = m_root.filePath(QStringLiteral("pedal/internal"));
    m_config.externalDir = m_root.filePath(QStringLiteral("pedal/external"));
    m_config.systemDir = m_root.filePath(QStringLiteral("pedal/system"));
    QVERIFY(QDir().mkpath(m_config.internalDir));
    QVERIFY(QDir().mkpath(m_config.externalDir));
    // Starts with the default model; restoreStereoBackupOntoMonoModel restarts with the other one.
    QVERIFY(startPedal());
}

void TestCliDevice::cleanup()
{
    m_pedal.reset();
    // Leaves an empty work folder for the next test: pullKeepsExistingFile writes work/loop.wav
    // without creating the folder and expects the folder to hold nothing else.
    QDir(m_root.filePath(QStringLiteral("work"))).removeRecursively();
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("work"))));
}

bool TestCliDevice::startPedal(const QString& model)
{
    // The old simulator is destroyed before a new one is made over the same memory folders.
    m_pedal.reset();
    m_config.model = model;
    m_pedal = std::make_unique<SPedalSimulator>(m_config);
    QString error;
    // open fills error; the warning goes to the test log and the caller's QVERIFY fails.
    if (!m_pedal->open(&error) || !m_pedal->start()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

QString TestCliDevice::slotDir(int slot) const
{
    // The tests expect slot 1 to be named Patch01, as the backup paths built with Patch0%1 and
    // compared against this show.
    return m_config.internalDir + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot));
}

// Builds a slot folder as the pedal stores it: the patch document at the top, and the phrase
// document and audio in PhraseA.
void TestCliDevice::makeSlot(int slot, const QString& name, float tempo)
{
    stDeviceData device;
    device.name = m_config.model;
    stLoop loop;
    loop.name = name;
    loop.loopNumber = quint32(slot);
    // With no tempo given, slot 3 gets 103 beats per minute.
    loop.beatsPerMinute = tempo > 0.0f ? tempo : 100.0f + float(slot);
    loop.patchId = QStringLiteral("patch-%1").arg(slot);
    QDir().mkpath(slotDir(slot) + QStringLiteral("/PhraseA"));
    QFile::copy(m_groove, slotDir(slot) + QStringLiteral("/PhraseA/phrase.wav"));
    SLoopDocuments::writePatchDocument(device, loop, slotDir(slot));
    SLoopDocuments::writePhraseDocument(device, loop, slotDir(slot) + QStringLiteral("/PhraseA"));
}

QMap<QString, QByteArray> TestCliDevice::snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Subdirectories makes the walk recursive, and Hidden keeps dot files such as the stray
    // ._patch.xml in the map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative, so a slot on the pedal and its copy inside a backup give equal maps.
        files.insert(QDir(folder).relativeFilePath(path), contents(path));
    }
    return files;
}

QByteArray TestCliDevice::contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs the tool with the simulator's port placed before the given arguments and waits up to two
// minutes.
TestCliDevice::Run TestCliDevice::cli(const QStringList& args)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
                  QStringList {QStringLiteral("--port"), m_pedal->portPath()} + args);
    Run run;
    // On a timeout the child is killed and reaped so no process outlives the test; whatever it
    // wrote so far is still read below.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.code = -100;
    } else {
        // A crash or kill yields -101 instead of the meaningless exit code of an abnormal exit.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
    }
    // Both streams are read after the process has ended, so everything it wrote is there.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestCliDevice::listFailureIsAnError_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("why");
    // The tool's connection takes three answers, the memory's root a fourth.
    QTest::newRow("root listing refused") << int(SPedalFault::E_FAIL_PATHS) << 0 << QStringLiteral("/mnt/nandfs/loops/")
                                          << QStringLiteral("the pedal refused the request");
    // The two drop rows differ only in how many messages pass before the link goes silent: 4 stops
    // it before the listing, and 14 stops it while the slots are being read.
    QTest::newRow("link dropped before the listing")
        << int(SPedalFault::E_DROP_AFTER_MESSAGES) << 4 << QString() << QStringLiteral("the pedal stopped answering");
    QTest::newRow("link dropped among the slots")
        << int(SPedalFault::E_DROP_AFTER_MESSAGES) << 14 << QString() << QStringLiteral("the pedal stopped answering");
}

void TestCliDevice::listFailureIsAnError()
{
    QFETCH(int, mode);
    QFETCH(int, arg);
    QFETCH(QString, pattern);
    QFETCH(QString, why);
    // Four filled slots make a truthful listing non-empty, so empty output can only come from the
    // failure path.
    for (int slot = 1; slot <= 4; ++slot)
        makeSlot(slot, QStringLiteral("Take %1").arg(slot));
    SPedalFault fault;
    fault.mode = SPedalFault::E_MODE(mode);
    fault.arg = arg;
    fault.pattern = pattern;
    m_pedal->setFault(fault);
    const Run run = cli({QStringLiteral("list"), QStringLiteral("internal"), QStringLiteral("--json")});
    // Exit code 1 is the failure code; 0 would mean the fault was swallowed.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.isEmpty(), run.out.constData()); // never "[]", as if the memory were empty
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    // Exactly one line on standard error: the failure is reported once, not per slot and not with
    // extra diagnostics.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("spoolbox-cli: cannot read the internal memory"), run.err.constData());
    // The cause ends the line, so each fault mode has its own closing text.
    QVERIFY2(lines.first().endsWith(why.toUtf8()), run.err.constData());
}

void TestCliDevice::backupSkipsStrayFilesAndOddFolders()
{
    makeSlot(1, QStringLiteral("One"));
    makeSlot(2, QStringLiteral("Two"));
    // What a computer leaves on a card: a resource-fork file and copied folders.
    QFile stray(slotDir(1) + QStringLiteral("/._patch.xml"));
    QVERIFY(stray.open(QIODevice::WriteOnly) && stray.write("\0\5\26\7", 4) == 4);
    stray.close();
    // Names that look like slot folders but are not: one has a copy suffix, and one has non-ASCII
    // letters, which also checks that the reported path is printed as UTF-8.
    for (const QString& odd : {QStringLiteral("Patch02 (copy)"), QStringLiteral("Pätch03 ünïcode")}) {
        QVERIFY(QDir().mkpath(m_config.internalDir + QLatin1Char('/') + odd + QStringLiteral("/PhraseA")));
        QVERIFY(QFile::copy(m_groove, m_config.internalDir + QLatin1Char('/') + odd + QStringLiteral("/PhraseA/phrase.wav")));
    }
    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    const Run run = cli({QStringLiteral("backup"), backup});
    QCOMPARE(run.code, 0);
    // The success text goes to standard output, and the skip notices go to standard error.
    QVERIFY(run.out.startsWith("Backup written to "));
    // Each skipped entry is named on its own line.
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(QStringLiteral("internal/Patch01/._patch.xml skipped")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("internal/Patch02 (copy) skipped: not a slot folder")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("internal/Pätch03 ünïcode skipped: not a slot folder")), qPrintable(err));
    // Three newlines mean three skip lines and nothing else on standard error.
    QCOMPARE(err.count(QLatin1Char('\n')), 3);
    // The real slots are saved byte for byte.
    for (int slot : {1, 2}) {
        const QString name = QStringLiteral("Patch0%1").arg(slot);
        auto expected = snapshot(slotDir(slot));
        // The backup leaves out the stray file, so it is dropped from the expected map before
        // comparing.
        expected.remove(QStringLiteral("._patch.xml"));
        QCOMPARE(snapshot(backup + QStringLiteral("/internal/") + name), expected);
    }
    // A skipped folder is not copied at all.
    QVERIFY(!QFileInfo::exists(backup + QStringLiteral("/internal/Patch02 (copy)")));
    QFile file(backup + QStringLiteral("/manifest.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    // Only the real slots are listed, in slot order.
    QCOMPARE(manifest.value(QStringLiteral("internal")).toArray(),
             QJsonArray({QStringLiteral("Patch01"), QStringLiteral("Patch02")}));
    QCOMPARE(manifest.value(QStringLiteral("skipped")).toArray().size(), 3);
}

void TestCliDevice::backupGoesOnPastARefusedSlot()
{
    for (int slot = 1; slot <= 4; ++slot)
        makeSlot(slot, QStringLiteral("Take %1").arg(slot));
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    // A glob pattern that matches only slot 3's audio, so the other slots transfer normally.
    fault.pattern = QStringLiteral("*/Patch03/PhraseA/phrase.wav");
    m_pedal->setFault(fault);
    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    const Run run = cli({QStringLiteral("backup"), backup});
    // One unsaved slot makes the whole run fail with 1, even though the backup is still written.
    QCOMPARE(run.code, 1);
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    // One line for the slot and one summary line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("spoolbox-cli: internal/Patch03 not saved: cannot read internal/Patch03/PhraseA/"
                                    "phrase.wav: the pedal refused"),
             run.err.constData());
    QVERIFY2(lines.at(1).contains("incomplete: 1 not saved"), run.err.constData());
    // Slots 1, 2 and 4 come through byte for byte despite the fault between them.
    for (int slot : {1, 2, 4})
        QCOMPARE(snapshot(backup + QStringLiteral("/internal/Patch0%1").arg(slot)), snapshot(slotDir(slot)));
    // The refused slot leaves no folder, even though its patch document was readable.
    QVERIFY(!QFileInfo::exists(backup + QStringLiteral("/internal/Patch03")));
    QFile file(backup + QStringLiteral("/manifest.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    // Three saved slots, with the refused one recorded by name under notSaved.
    QCOMPARE(manifest.value(QStringLiteral("internal")).toArray().size(), 3);
    QCOMPARE(manifest.value(QStringLiteral("notSaved")).toArray().at(0)[QStringLiteral("name")].toString(),
             QStringLiteral("internal/Patch03"));
}

void TestCliDevice::backupNeverTouchesAForeignPartial()
{
    makeSlot(1, QStringLiteral("One"));
    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    // A side folder named DIR.partial that this run did not make.
    QVERIFY(QDir().mkpath(backup + QStringLiteral(".partial")));
    QFile precious(backup + QStringLiteral(".partial/precious.txt"));
    QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("mine") == 4);
    precious.close();
    Run run = cli({QStringLiteral("backup"), backup});
    QCOMPARE(run.code, 1);
    // The tool refuses to start rather than reusing or clearing that folder.
    QVERIFY2(run.err.contains("backup.partial exists already"), run.err.constData());
    QCOMPARE(contents(backup + QStringLiteral(".partial/precious.txt")), QByteArray("mine"));
    // Nothing is written to DIR either.
    QVERIFY(!QFileInfo::exists(backup));

    // "DIR/" is DIR, with its side folder beside it rather than inside.
    const QString other = m_root.filePath(QStringLiteral("work/other"));
    // The target is given with a trailing slash.
    run = cli({QStringLiteral("backup"), other + QLatin1Char('/')});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData()); // quiet on success
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/manifest.json")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/internal/Patch01/PhraseA/phrase.wav")));
    // Both places a side folder could land, beside DIR and inside it, are checked; neither may
    // remain after success.
    QVERIFY(!QFileInfo::exists(other + QStringLiteral(".partial")));
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("/.partial")));
}

void TestCliDevice::restoreStereoBackupOntoMonoModel()
{
    makeSlot(1, QStringLiteral("Stereo take"));
    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    // The backup is taken on the stereo default model.
    QCOMPARE(cli({QStringLiteral("backup"), backup}).code, 0);
    const SWavHeader stereo = SWavHeader::read(slotDir(1) + QStringLiteral("/PhraseA/phrase.wav"));
    // Confirms the source audio really is stereo, so the mono result below can only come from
    // conversion.
    QCOMPARE(stereo.channels, quint16(2));

    // The same memory folders, now answered by the mono model, emptied first.
    QVERIFY(QDir(m_config.internalDir).removeRecursively() && QDir().mkpath(m_config.internalDir));
    // Restarts with the mono model over the now empty internal folder.
    QVERIFY(startPedal(QStringLiteral("Ostino Alto")));
    const Run run = cli({QStringLiteral("restore"), backup});
    QCOMPARE(run.code, 0);
    // The model change is announced on standard error even though the run succeeds.
    QVERIFY2(run.err.contains("made on \"Ostino Alto HD\"; restoring it onto \"Ostino Alto\" (stereo audio is "
                              "converted to mono)"),
             run.err.constData());
    const SWavHeader mono = SWavHeader::read(slotDir(1) + QStringLiteral("/PhraseA/phrase.wav"));
    QVERIFY(mono.plain);
    QCOMPARE(mono.channels, quint16(1));
    // With 16-bit samples, a stereo frame takes 4 bytes and a mono frame 2, hence half the data
    // size below.
    QCOMPARE(mono.bitsPerSample, quint16(16));
    QCOMPARE(mono.sampleRate, 44100u);
    QCOMPARE(mono.dataSize, stereo.dataSize / 2); // every frame, one channel
    // The documents go back as they were; the backup itself is not changed.
    QCOMPARE(contents(slotDir(1) + QStringLiteral("/patch.xml")),
             contents(backup + QStringLiteral("/internal/Patch01/patch.xml")));
    // The backup's copy is still stereo, so conversion happens only on the way to the pedal.
    QCOMPARE(SWavHeader::read(backup + QStringLiteral("/internal/Patch01/PhraseA/phrase.wav")).channels, quint16(2));
}

void TestCliDevice::pullKeepsExistingFile_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("why");
    // Slot 7 is never filled, so that row needs no fault; the other rows fail a transfer of slot 1
    // partway through.
    QTest::newRow("empty slot") << 7 << int(SPedalFault::E_NONE) << QStringLiteral("slot 7 of the internal memory is empty");
    QTest::newRow("pedal unplugged mid-file") << 1 << int(SPedalFault::E_VANISH)
                                              << QStringLiteral("the pedal was disconnected");
    QTest::newRow("link silent mid-file") << 1 << int(SPedalFault::E_DROP_AFTER_MESSAGES)
                                          << QStringLiteral("the pedal stopped answering");
}

void TestCliDevice::pullKeepsExistingFile()
{
    QFETCH(int, slot);
    QFETCH(int, mode);
    QFETCH(QString, why);
    makeSlot(1, QStringLiteral("Big"));
    QFile audio(slotDir(1) + QStringLiteral("/PhraseA/phrase.wav"));
    QVERIFY(audio.open(QIODevice::Append));
    // Appending 400000 bytes makes the transfer long enough for the fault to arrive mid-file.
    audio.write(QByteArray(400000, '\1'));
    audio.close();
    SPedalFault fault;
    fault.mode = SPedalFault::E_MODE(mode);
    fault.arg = mode == SPedalFault::E_VANISH ? 5 : 12;
    m_pedal->setFault(fault);
    const QString target = m_root.filePath(QStringLiteral("work/loop.wav"));
    QFile existing(target);
    // A target that already exists; its 16 bytes must survive the failed pull.
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("yesterday's take") == 16);
    existing.close();
    const Run run = cli({QStringLiteral("pull"), QString::number(slot), target});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith("spoolbox-cli: cannot pull slot "), run.err.constData());
    QVERIFY2(run.err.contains(why.toUtf8()), run.err.constData());
    // The message also says that the existing target was left alone.
    QVERIFY2(run.err.contains("is left as it was"), run.err.constData());
    // A single newline means a single error line.
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(contents(target), QByteArray("yesterday's take"));
    // The work folder holds only the target, so no temporary or partial download is left beside
    // it; Hidden also catches dot files.
    QCOMPARE(QDir(m_root.filePath(QStringLiteral("work"))).entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("loop.wav")});
}

void TestCliDevice::leavesTheProgramsWorkingFolderAlone()
{
    // The program's own working folder, as a running program keeps it.
    const QString program = SGlobals::workingFolder();
    // Uses the program's own layout, Internal/Loop_05, with the same slot number the push below
    // targets.
    QVERIFY(QDir().mkpath(program + QStringLiteral("/Internal/Loop_05/PhraseA")));
    QFile log(program + QStringLiteral("/ui.log"));
    QVERIFY(log.open(QIODevice::WriteOnly) && log.write("running\n") == 8);
    log.close();
    // Covers files only, because snapshot lists no folders.
    const auto before = snapshot(program);
    // Pushes the groove into slot 5 of the pedal.
    const Run push = cli({QStringLiteral("push"), m_groove, QStringLiteral("5")});
    QCOMPARE(push.code, 0);
    QVERIFY2(push.err.isEmpty(), push.err.constData());
    QCOMPARE(snapshot(program), before);
    // snapshot skips empty folders, so the PhraseA folder is checked directly.
    QVERIFY(QFileInfo::exists(program + QStringLiteral("/Internal/Loop_05/PhraseA")));
    // Its own folder is gone when it ends.
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("spoolbox-cli-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    // The slot holds the loop, with the settings an imported loop gets.
    stLoop loop;
    loop.loopNumber = 5;
    // Reads back what the tool wrote into the pedal's memory folder, not through the tool.
    SLoopDocuments::readPatchDocument(slotDir(5) + QStringLiteral("/patch.xml"), loop);
    SLoopDocuments::readPhraseDocument(slotDir(5) + QStringLiteral("/PhraseA/phrase.xml"), loop);
    // The name comes from the file's base name; the values below are the defaults given to an
    // imported loop.
    QCOMPARE(loop.name, QStringLiteral("groove"));
    QCOMPARE(loop.stopMode, QStringLiteral("StopInstantly"));
    QCOMPARE(loop.beatsPerMinute, 120.0f);
    QCOMPARE(loop.beatsPerMeasure, quint16(4));
    QCOMPARE(loop.genre, QStringLiteral("Unspecified"));
    QVERIFY(!loop.patchId.isEmpty());
    // Patch and phrase share one id.
    QCOMPARE(loop.phraseId, loop.patchId);
    // The audio lands unchanged.
    QCOMPARE(contents(slotDir(5) + QStringLiteral("/PhraseA/phrase.wav")), contents(m_groove));
}

// A port the system refuses is not "no pedal": the user hears what to do about it.
void TestCliDevice::refusedPortSaysWhatToDo()
{
    // Taken before the process is set up; both branches name this port in their checks.
    const QString port = m_pedal->portPath();
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    const QStringList args {QStringLiteral("--port"), port, QStringLiteral("info")};
    const QString binary = TestEnv::binary(QStringLiteral("spoolbox-cli"));
    // Root would open the port whatever its mode, so a mode change alone cannot make the open
    // fail.
    if (::geteuid() == 0) {
        // Root opens every port: run as nobody, in folders nobody may use.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // Without the helper the test is skipped instead of failing.
        if (setpriv.isEmpty())
            QSKIP("setpriv is needed to drop root's rights");
        // The sandbox folder must come from the environment; the test fails if it does not.
        const QString sandbox = qEnvironmentVariable("SPOOLBOX_TEST_SANDBOX");
        QVERIFY(!sandbox.isEmpty());
        // 0711 lets other users pass through the sandbox without listing it.
        QVERIFY(::chmod(QFile::encodeName(sandbox).constData(), 0711) == 0);
        const QString open = sandbox + QStringLiteral("/nobody");
        QVERIFY(QDir().mkpath(open));
        // 01777 makes the folder world-writable with the sticky bit, so the unprivileged tool can
        // create its home and temporary files there.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 01777) == 0);
        QProcessEnvironment env = process.processEnvironment();
        env.insert(QStringLiteral("HOME"), open);
        env.insert(QStringLiteral("TMPDIR"), open);
        env.insert(QStringLiteral("USER"), QStringLiteral("nobody"));
        // The original user's runtime folder is dropped from the environment.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(env);
        // setpriv switches the real and effective user and group to 65534 and clears the extra
        // groups before running the tool.
        process.start(setpriv, QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), binary} + args);
    } else {
        // Mode 0 denies every non-root user, including this one.
        QVERIFY(::chmod(QFile::encodeName(port).constData(), 0) == 0);
        process.start(binary, args);
    }
    // A two-minute ceiling, so a hang fails here.
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("do not have permission")), qPrintable(err));
    // The message names the port and the dialout group, which is the advice the user needs.
    QVERIFY2(err.contains(port) && err.contains(QStringLiteral("dialout")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("no pedal found")), qPrintable(err));
}

// list, info and a backup's manifest write the one schema: numbers as numbers
// rounded to the millisecond, the firmware version as firmware check writes it.
void TestCliDevice::jsonFollowsTheSchema()
{
    // 97.3 has no exact float value: stored as a float it prints as 97.30000305 and more digits
    // unless the tool rounds it.
    makeSlot(1, QStringLiteral("Odd tempo"), 97.3f);
    makeSlot(2, QStringLiteral("Plain"));
    Run run = cli({QStringLiteral("list"), QStringLiteral("internal"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    const QJsonArray loops = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(loops.size(), 2);
    QVERIFY2(CliJsonSchema::violation(loops).isEmpty(), qPrintable(CliJsonSchema::violation(loops)));
    // A raw text check: the value must appear rounded and as a bare number, not quoted.
    QVERIFY2(run.out.contains("\"tempo\": 97.3"), run.out.constData());

    run = cli({QStringLiteral("info"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    const QJsonObject info = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(info.value(QStringLiteral("name")).toString(), m_config.model);
    QVERIFY2(CliJsonSchema::violation(info).isEmpty(), qPrintable(CliJsonSchema::violation(info)));

    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    // The backup runs right after info, so both read the same pedal.
    QCOMPARE(cli({QStringLiteral("backup"), backup}).code, 0);
    QFile file(backup + QStringLiteral("/manifest.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY2(CliJsonSchema::violation(manifest).isEmpty(), qPrintable(CliJsonSchema::violation(manifest)));
    // The manifest's firmware version must equal the JSON value info reports.
    QCOMPARE(manifest.value(QStringLiteral("firmwareVersion")), info.value(QStringLiteral("firmwareVersion")));
}

// "-": pull into a pipe another program reads, push what a pipe brings.
void TestCliDevice::standardInputAndOutput()
{
    makeSlot(1, QStringLiteral("One"));
    QProcess pull;
    QProcess reader;
    // Pull's standard output feeds cat's standard input, and cat writes it to copy.
    pull.setStandardOutputProcess(&reader);
    const QString copy = m_root.filePath(QStringLiteral("work/copy.wav"));
    reader.setStandardOutputFile(copy);
    reader.start(QStringLiteral("/bin/cat"), QStringList());
    pull.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
               {QStringLiteral("--port"), m_pedal->portPath(), QStringLiteral("pull"), QStringLiteral("1"),
                QStringLiteral("-")});
    // Both ends must finish: pull exits, then cat reaches end of input when the pipe closes.
    QVERIFY(pull.waitForFinished(120000));
    QVERIFY(reader.waitForFinished(120000));
    QCOMPARE(pull.exitCode(), 0);
    QVERIFY2(pull.readAllStandardError().isEmpty(), "quiet on success");
    QCOMPARE(contents(copy), contents(slotDir(1) + QStringLiteral("/PhraseA/phrase.wav")));
    // "-" means standard output, not a file named "-" in the current folder.
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + QStringLiteral("/-")));

    QProcess push;
    // Push reads the groove from standard input.
    push.setStandardInputFile(m_groove);
    push.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
               {QStringLiteral("--port"), m_pedal->portPath(), QStringLiteral("push"), QStringLiteral("-"),
                QStringLiteral("4")});
    QVERIFY(push.waitForFinished(120000));
    QVERIFY2(push.exitCode() == 0, push.readAllStandardError().constData());
    QCOMPARE(contents(slotDir(4) + QStringLiteral("/PhraseA/phrase.wav")), contents(m_groove));
    // A push from a pipe still writes the slot's documents, not just the audio.
    QVERIFY(QFileInfo::exists(slotDir(4) + QStringLiteral("/patch.xml")));
}

void TestCliDevice::interruptionLeavesThingsWhole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    // Backup is tested with both signals, push with SIGINT only.
    QTest::newRow("push, Ctrl+C") << QStringLiteral("push") << SIGINT;
    QTest::newRow("backup, Ctrl+C") << QStringLiteral("backup") << SIGINT;
    QTest::newRow("backup, terminated") << QStringLiteral("backup") << SIGTERM;
}

// A signal stops the transfer at its next block: the slot keeps its old loop, a
// backup leaves no half folder, and the tool's own temporary folder goes.
void TestCliDevice::interruptionLeavesThingsWhole()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    for (int slot = 1; slot <= 3; ++slot)
        makeSlot(slot, QStringLiteral("Old %1").arg(slot));
    // Taken before the slow transfer; after the interruption the pedal memory must match it file
    // for file.
    const QMap<QString, QByteArray> pedalBefore = snapshot(m_config.internalDir);
    // Eight seconds of audio: about 170 blocks, each answered slowly.
    const QString longLoop = m_root.filePath(QStringLiteral("long.wav"));
    QVERIFY(SDemoLoops::writeGroove(longLoop, 1, 120.0, 4));
    SPedalFault slow;
    slow.mode = SPedalFault::E_DELAY;
    slow.arg = 40;
    m_pedal->setFault(slow);

    const QString backup = m_root.filePath(QStringLiteral("work/backup"));
    const QString phrase = slotDir(2) + QStringLiteral("/PhraseA/phrase.wav");
    // The size before the push, so any change shows that the new audio has started arriving.
    const qint64 oldSize = QFileInfo(phrase).size();
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
                  QStringList {QStringLiteral("--port"), m_pedal->portPath(), command}
                      + (command == QLatin1String("push") ? QStringList {longLoop, QStringLiteral("2")}
                                                           : QStringList {backup}));
    QVERIFY(process.waitForStarted(60000));
    // Under way: the new audio reaches the pedal, or the first slot's document the backup.
    if (command == QLatin1String("push"))
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(phrase).size() != oldSize, 120000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(backup + QStringLiteral(".partial/internal/Patch01/patch.xml")),
                                 120000);
    // The signal goes straight to the tool's process id once the transfer is under way.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(120000));
    // The delay fault is cleared once the tool has exited.
    m_pedal->setFault(SPedalFault());
    const QByteArray err = process.readAllStandardError();
    // A normal exit means the tool handled the signal itself rather than dying from it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 128 plus the signal number: 130 for SIGINT and 143 for SIGTERM on Linux.
    QCOMPARE(process.exitCode(), 128 + signal);
    // Exactly one line on standard error.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("spoolbox-cli: interrupted; "), err.constData());
    if (command == QLatin1String("push")) {
        QVERIFY2(err.contains("Slot 2 of the internal memory keeps what it held before"), err.constData());
    } else {
        // Neither the target nor its side folder survives.
        QVERIFY(!QFileInfo::exists(backup));
        QVERIFY(!QFileInfo::exists(backup + QStringLiteral(".partial")));
    }
    // For push as well as backup, the pedal memory ends as it began, so the partly written audio
    // seen above is gone.
    QCOMPARE(snapshot(m_config.internalDir), pedalBefore);
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("spoolbox-cli-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestCliDevice)
#include "tst_clidevice.moc"
