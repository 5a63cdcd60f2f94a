/*
 * Runs spoolbox-cli against a simulated pedal and the test's own library database to check sync
 * planning, sync --add-new, and whether loops sent from or pushed beside the library are
 * recognised as the library's. initTestCase builds four pedal slots and two library rows before
 * starting the pedal. QtTest runs the tests in declaration order and they share that state:
 * planThenAddNew must see exactly the two seeded rows, and the second test counts rows rather than
 * assuming them. Every run goes through cli, which passes the simulator's port and returns exit
 * code, standard output and standard error together. Results are read from JSON output, the
 * pedal's patch files and counts of library rows.
 */
#include "device/sloopdocuments.h"
#include "library/sdatabasemanager.h"
#include "library/slooprepository.h"
#include "sync/sloopimporter.h"
#include "sync/spedalloopfetcher.h"
#include "clijsonschema.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// spoolbox-cli sync against the virtual pedal and the sandbox's own library: the
// plan changes nothing and says what the window would offer; add-new copies only
// the loops the library has nothing of and gives the pedal their identifiers.
class TestCliSync : public QObject
{
    Q_OBJECT
private:
    // Result of one run; code stays -1 when the run timed out or crashed.
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    Run cli(const QStringList& args);
    static QByteArray contents(const QString& path);
    QString slotFile(bool internal, int slot, const QString& file) const;

    // Simulated pedal with internal and external memory folders; it is created in initTestCase
    // after the library is open, and its port goes to every run.
    std::unique_ptr<PedalFixture> m_pedal;
    // Library database opened by the fixture once and kept open for all tests.
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void planThenAddNew();
    void sentAndPushedLoopsAreTheLibrarys();
    void usage();
};

// Puts --port and the simulator's port in front of args; a run past 120 s is killed and waited
// for, so no process outlives the call, and it returns code -1 with empty output.
TestCliSync::Run TestCliSync::cli(const QStringList& args)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")),
                  QStringList {QStringLiteral("--port"), m_pedal->sim->portPath()} + args);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Returns the marker "<missing>" instead of empty bytes for a file that cannot be opened, so a
// failed comparison shows why.
QByteArray TestCliSync::contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Builds the path of a file inside a slot's Patch folder in the chosen memory, with the slot
// number formatted by SLoopDocuments.
QString TestCliSync::slotFile(bool internal, int slot, const QString& file) const
{
    return m_pedal->dir(internal) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot)) +
           QLatin1Char('/') + file;
}

void TestCliSync::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(SyncFixture::openLibrary(m_library));
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), true);
    // Internal: a new loop, one the library holds, one without identifiers;
    // external: another version of a library loop.
    QVERIFY(m_pedal->makeSlot(true, 1, QStringLiteral("Fresh")));
    QVERIFY(m_pedal->makeSlot(true, 2, QStringLiteral("Known")));
    QVERIFY(m_pedal->makeSlot(true, 4, QStringLiteral("Bare")));
    QVERIFY(m_pedal->makeSlot(false, 3, QStringLiteral("Variant")));
    // Slot 4 must carry no identifiers, so its patch.xml is rewritten without them.
    QFile patch(slotFile(true, 4, QStringLiteral("patch.xml")));
    QVERIFY(patch.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(patch.readAll());
    patch.close();
    // [^<]* matches the element's text up to its closing tag, so each <ID> element goes whole and
    // nothing around it is touched.
    text.remove(QRegularExpression(QStringLiteral("<ID>[^<]*</ID>")));
    QVERIFY(patch.open(QIODevice::WriteOnly | QIODevice::Truncate));
    patch.write(text.toUtf8());
    patch.close();

    // Known gets the same patch id and origin id; Variant shares origin patch-Variant but has
    // patch id lib-Variant, which the plan must report as another version.
    QList<QSqlRecord> records;
    for (const auto& [name, patchId, originId] :
         {std::tuple {"Known", "patch-Known", "patch-Known"}, std::tuple {"Variant", "lib-Variant", "patch-Variant"}}) {
        stLoop loop;
        loop.name = QLatin1String(name);
        loop.patchId = QLatin1String(patchId);
        loop.originId = QLatin1String(originId);
        records << SLoopImporter::recordFor(loop);
    }
    // Both rows go in with one insert; the plan below expects exactly these two rows in the
    // library.
    QVERIFY(SLoopRepository::insert(records));
    // The pedal starts only once its files and the library rows are in place.
    QVERIFY(m_pedal->start());
}

void TestCliSync::planThenAddNew()
{
    // Slot 4's patch before any sync, kept to prove that the plan leaves the pedal untouched.
    const QByteArray pedalBefore = contents(slotFile(true, 4, QStringLiteral("patch.xml")));
    Run run = cli({QStringLiteral("sync"), QStringLiteral("--plan"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    // The JSON must fit the CLI's schema; violation returns an empty string when it does.
    const QString broken = CliJsonSchema::violation(QJsonDocument::fromJson(run.out.toUtf8()).array());
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    QStringList plan;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
        const QJsonObject entry = value.toObject();
        // Each entry becomes "memory slot name: state -> choice (number of choices offered)", so
        // the whole plan compares as one list in the order printed.
        plan << QStringLiteral("%1 %2 %3: %4 -> %5 (%6)")
                    .arg(entry.value(QStringLiteral("memory")).toString())
                    .arg(entry.value(QStringLiteral("slot")).toInt())
                    .arg(entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("state")).toString(),
                         entry.value(QStringLiteral("choice")).toString())
                    .arg(entry.value(QStringLiteral("offered")).toArray().size());
    }
    // Fresh and Bare are to be added, Known needs nothing, and Variant defaults to replacing while
    // offering three choices.
    QCOMPARE(plan, (QStringList {"internal 1 Fresh: new -> add to library (1)",
                                 "internal 2 Known: in library -> none (0)",
                                 "internal 4 Bare: no identifiers -> add to library (1)",
                                 "external 3 Variant: other version -> replace in library (3)"}));
    run = cli({QStringLiteral("sync"), QStringLiteral("--plan")});
    QCOMPARE(run.code, 0);
    // Without --json the plan prints tab-separated fields, ending with the choice.
    QVERIFY2(run.out.contains(QStringLiteral("external\t3\tVariant\tother version\treplace in library\n")),
             qPrintable(run.out));
    // A plan changes nothing.
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true'")), 2);
    QCOMPARE(contents(slotFile(true, 4, QStringLiteral("patch.xml"))), pedalBefore);

    // --add-new takes only the new and the identifier-less loops, so two are synchronized; Known
    // needs nothing and Variant is left alone.
    run = cli({QStringLiteral("sync"), QStringLiteral("--add-new")});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.endsWith(QStringLiteral("2 loops synchronized.\n")), qPrintable(run.out + run.err));
    const QString library = SPedalLoopFetcher::libraryFolder();
    // The library copy must hold the same bytes as the pedal's phrase.wav.
    QCOMPARE(contents(library + QStringLiteral("/Fresh.wav")),
             contents(slotFile(true, 1, QStringLiteral("PhraseA/phrase.wav"))));
    QCOMPARE(contents(library + QStringLiteral("/Bare.wav")),
             contents(slotFile(true, 4, QStringLiteral("PhraseA/phrase.wav"))));
    // The other version is left for the window; the loop without identifiers now has the library's.
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true' AND guidoriginal='patch-Variant'")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true' AND guidpatch='lib-Variant'")), 1);
    stLoop bare;
    SLoopDocuments::readPatchDocument(slotFile(true, 4, QStringLiteral("patch.xml")), bare);
    // The bare slot's patch now carries a 36-character patch id that the sync wrote to the pedal.
    QCOMPARE(bare.patchId.size(), 36);
    // quote turns the id into an SQL literal; exactly one library row named Bare must carry it.
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true' AND Name='Bare' AND guidpatch=%1")
                                    .arg(SDatabaseManager::quote(bare.patchId))),
             1);

    // After a gig, again: nothing new.
    run = cli({QStringLiteral("sync"), QStringLiteral("--add-new")});
    QCOMPARE(run.code, 0);
    // A second run finds nothing to add and prints exactly this line.
    QCOMPARE(run.out, QStringLiteral("Nothing was synchronized.\n"));
    // The two seeded rows plus Fresh and Bare make four.
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true'")), 4);
}

void TestCliSync::sentAndPushedLoopsAreTheLibrarys()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("tunes"));
    QVERIFY(QDir().mkpath(folder));
    const QString tune = folder + QStringLiteral("/Tune.wav");
    QVERIFY(writeWav(tune, 2, 3000));
    Run run = cli({QStringLiteral("library"), QStringLiteral("import"), tune});
    QCOMPARE(run.code, 0);
    // Import prints the new row's id in the first tab-separated field.
    const QString id = run.out.section(QLatin1Char('\t'), 0, 0);
    // Counted before send and push, so the later check does not depend on what planThenAddNew left
    // behind.
    const int rowsBefore = SyncFixture::count(QStringLiteral("inlibrary='true'"));

    // Sent by the window's own path: the library row takes the pedal's identifiers.
    run = cli({QStringLiteral("library"), QStringLiteral("send"), id, QStringLiteral("--slot"), QStringLiteral("10")});
    // Send prints the slot, the library id and the name, separated by tabs.
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("10\t%1\tTune\n").arg(id));
    run = cli({QStringLiteral("library"), QStringLiteral("list"), QStringLiteral("--json")});
    QString patch;
    // The imported row is found in the JSON list by its id; if it is absent, patch stays empty and
    // the size check fails.
    for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
        if (value.toObject().value(QStringLiteral("id")).toInt() == id.toInt())
            patch = value.toObject().value(QStringLiteral("patchId")).toString();
    }
    QCOMPARE(patch.size(), 36);
    stLoop sent;
    SLoopDocuments::readPatchDocument(slotFile(true, 10, QStringLiteral("patch.xml")), sent);
    // The pedal's slot 10 and the library row must carry the same patch id.
    QCOMPARE(sent.patchId, patch);

    // The same samples pushed under another name get fresh identifiers: known by their samples.
    const QString copy = folder + QStringLiteral("/Other name.wav");
    QVERIFY(QFile::copy(tune, copy));
    // push writes the copy to slot 11 as a fresh loop with its own identifiers, so only its
    // samples tie it to the library row.
    QCOMPARE(cli({QStringLiteral("push"), copy, QStringLiteral("11")}).code, 0);
    run = cli({QStringLiteral("sync"), QStringLiteral("--plan"), QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    // Keyed by slot for internal entries only, since the same slot number can appear in both
    // memories.
    QMap<int, QJsonObject> bySlot;
    for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
        if (value.toObject().value(QStringLiteral("memory")).toString() == QLatin1String("internal"))
            bySlot.insert(value.toObject().value(QStringLiteral("slot")).toInt(), value.toObject());
    }
    QCOMPARE(bySlot.value(10).value(QStringLiteral("state")).toString(), QStringLiteral("in library"));
    // Matched by its samples, slot 11 is offered as a link to the imported row rather than as a
    // new loop.
    QCOMPARE(bySlot.value(11).value(QStringLiteral("state")).toString(), QStringLiteral("same audio"));
    QCOMPARE(bySlot.value(11).value(QStringLiteral("choice")).toString(), QStringLiteral("link to library"));
    QCOMPARE(bySlot.value(11).value(QStringLiteral("libraryId")).toInt(), id.toInt());

    run = cli({QStringLiteral("sync"), QStringLiteral("--add-new")});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    // Linking adds no row, so the count stays what it was before send.
    QCOMPARE(SyncFixture::count(QStringLiteral("inlibrary='true'")), rowsBefore);
    run = cli({QStringLiteral("sync"), QStringLiteral("--plan")});
    // After linking, slot 11 counts as in the library and needs nothing more.
    QVERIFY2(run.out.contains(QStringLiteral("internal\t11\tOther name\tin library\tnone\n")), qPrintable(run.out));

    // An id with no loop fails at run time (exit 1); one that is not a number is a usage error
    // (exit 2).
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("send"), QStringLiteral("99999")}).code, 1);
    QCOMPARE(cli({QStringLiteral("library"), QStringLiteral("send"), QStringLiteral("x")}).code, 2);
}

void TestCliSync::usage()
{
    // sync needs exactly one of --plan or --add-new and no other argument; each breach exits 2.
    QCOMPARE(cli({QStringLiteral("sync")}).code, 2);
    QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("--plan"), QStringLiteral("--add-new")}).code, 2);
    QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("--plan"), QStringLiteral("extra")}).code, 2);
}

QTEST_GUILESS_MAIN(TestCliSync)
#include "tst_clisync.moc"
