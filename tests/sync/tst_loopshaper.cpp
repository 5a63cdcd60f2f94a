/*
 * Exercises SLoopShaper's two changes, levelling to a loudness target and fitting to a tempo, on
 * loops written into a temporary folder and inserted into a test database. Each test builds its
 * loops with libraryLoop, calls run with a list of row ids and a stSettings, and checks the
 * per-loop reports, the rows and the files. The rest of the test then drives the same shaper
 * object in order: apply(false) takes the change back, apply(true) does it again, and discard lets
 * go of the versions kept for undo. cleanup empties the loops, the loop_analysis table and the
 * folder after every test, so each test starts from an empty library.
 */
#include "analysis/sloopanalyzer.h"
#include "audio/saudiofileinfo.h"
#include "drumloops.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/slooplistrepository.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "referencemeter.h"
#include "sync/slibraryanalysis.h"
#include "sync/sloopimporter.h"
#include "sync/sloopshaper.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTemporaryDir>

#include <cmath>

using namespace SyncFixture;

// Levelling and fitting several library loops as one change: the files and
// rows afterwards, the change taken back and done again byte for byte, the
// loops refused and why, and nothing left behind once the change is let go.
class TestLoopShaper : public QObject
{
    Q_OBJECT
private:
    // A library loop of a real drum groove at bpm, its row holding tempo (0: none).
    int libraryLoop(const QString& fileName, double bpm, double gain, double tempo);
    // SHA-1 of the whole file. An empty array is returned when the file can not be opened, so a
    // missing file never matches a real digest.
    static QByteArray digest(const QString& path);
    // With hidden true, only names starting with a dot are listed, which the tests treat as the
    // versions kept for undo. With false, only the visible audio files are listed. Both lists are
    // sorted by name.
    QStringList files(bool hidden) const;
    // First row for the id; QList::value gives an empty QSqlRecord when the id has no row.
    static QSqlRecord row(int id) { return SLoopRepository::rows({id}).value(0); }

    // Every loop file and every undo copy lives here, so files() sees all of them.
    QTemporaryDir m_files;
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void levelTakenBackAndDoneAgain_data();
    void levelTakenBackAndDoneAgain();
    void levelTakesWhatTheAnalysisMeasured();
    void fitToTempo();
    void undoRefusedOverRowsChangedSince();
    void loopListSlotsFollowTheNewVersion();
    void cancelLeavesEverything();
};

// Renders two bars at bpm, writes them as a stereo WAV scaled by gain, and inserts the record
// SLoopImporter builds for it. Returns the new row id, or -1 if writing or inserting fails.
int TestLoopShaper::libraryLoop(const QString& fileName, double bpm, double gain, double tempo)
{
    DrumLoops::Spec spec;
    spec.bpm = bpm;
    spec.bars = 2;
    const QString path = m_files.filePath(fileName);
    if (!DrumLoops::writeWav(path, DrumLoops::render(spec), spec.rate, 2, gain))
        return -1;
    stLoop loop;
    loop.name = QFileInfo(fileName).completeBaseName();
    loop.filePath = path;
    // The length is read back from the written file, so the row matches the audio to the sample.
    loop.length = float(SAudioFileInfo::read(path).seconds());
    // The patch id is "patch-" plus the base name, for example "patch-quiet". The level test
    // checks that a levelled row no longer carries it.
    loop.patchId = QStringLiteral("patch-") + loop.name;
    loop.originId = loop.patchId;
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    // A positive tempo is stored through storedTempo. Zero leaves bpMinute at 0, which fitToTempo
    // expects to be refused as having no tempo.
    if (tempo > 0.0)
        SLoopRecord::setNumber(records.first(), QStringLiteral("bpMinute"), SLibraryAnalysis::storedTempo(tempo));
    else
        SLoopRecord::setNumber(records.first(), QStringLiteral("bpMinute"), 0);
    if (!SLoopRepository::insert(records))
        return -1;
    // The id comes from the record after insert, which fills it in.
    return records.first().value(QStringLiteral("id")).toInt();
}

QByteArray TestLoopShaper::digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

QStringList TestLoopShaper::files(bool hidden) const
{
    QStringList names;
    // QDir::Hidden is needed, otherwise the dot-named undo copies would never be listed.
    for (const QString& name : QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.startsWith(QLatin1Char('.')) == hidden)
            names << name;
    return names;
}

void TestLoopShaper::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    QVERIFY(openLibrary(m_library));
    // Creates loop_analysis, which cleanup clears and the analysis tests read and write.
    QVERIFY(SAnalysisRepository::ensureTable(SDatabaseManager::database()));
}

void TestLoopShaper::cleanup()
{
    emptyLibrary();
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis"));
    // Also removes hidden files, so undo copies left by a failing test do not leak into the next
    // one.
    for (const QString& file : QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(m_files.filePath(file));
}

void TestLoopShaper::levelTakenBackAndDoneAgain_data()
{
    // replace true overwrites the loop in place; false saves a new loop beside the original.
    QTest::addColumn<bool>("replace");
    QTest::newRow("replace") << true;
    QTest::newRow("save as new") << false;
}

void TestLoopShaper::levelTakenBackAndDoneAgain()
{
    QFETCH(bool, replace);
    // A quiet loop (raised about 30 dB, through the limiter) and a loud one.
    const QList<int> ids {libraryLoop(QStringLiteral("quiet.wav"), 110.0, 0.03, 110.0),
                          libraryLoop(QStringLiteral("loud.wav"), 95.0, 0.9, 95.0)};
    // Any -1 means a loop could not be written or inserted, and the rest of the test would be
    // meaningless.
    QVERIFY(!ids.contains(-1));
    // Snapshot of the rows, compared field for field after undo.
    const QList<QSqlRecord> before = SLoopRepository::rows(ids);
    QHash<QString, QByteArray> originals;
    // Only the visible originals are hashed, because undo must bring back exactly these bytes.
    for (const QString& name : files(false))
        originals.insert(name, digest(m_files.filePath(name)));
    const int libraryBefore = count(QStringLiteral("inlibrary='true'"));

    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_LEVEL;
    settings.targetLufs = -16.0;
    settings.ceilingDbtp = -1.0;
    settings.replace = replace;
    SLoopShaper shaper;
    // The reports follow the order of ids, so index 0 below is the quiet loop.
    QVERIFY(shaper.run(ids, settings));
    QCOMPARE(shaper.reports().size(), 2);
    QHash<QString, QByteArray> levelled;
    for (const SLoopShaper::stReport& report : shaper.reports()) {
        QVERIFY2(report.changed, qPrintable(report.problem));
        // Never analysed: measured.
        QVERIFY(report.measured);
        const QSqlRecord shown = row(report.rowId);
        const QString path = shown.value(QStringLiteral("filepath")).toString();
        // The analysis reads what the leveler promised.
        const SLoopAnalysis analysis = SLoopAnalyzer::analyze(path);
        // Checked with the library's own analyzer, within 0.2 LU of the -16 target.
        QVERIFY(std::fabs(analysis.loudnessLufs - settings.targetLufs) <= 0.2);
        QVERIFY(analysis.truePeakDb <= settings.ceilingDbtp);
        // The stored length must be recomputed from the new file, not copied from the old row.
        QCOMPARE(shown.value(QStringLiteral("Length")).toString(),
                 SLoopRecord::lengthText(SAudioFileInfo::read(path).seconds()));
        // Levelling gives the loop a new patch id in both modes.
        QVERIFY(shown.value(QStringLiteral("guidpatch")).toString()
                != QStringLiteral("patch-") + QFileInfo(path).completeBaseName());
        levelled.insert(path, digest(path));
    }
    // The quiet loop at gain 0.03 needs about 30 dB of gain, which would break the -1 dBTP ceiling
    // without limiting, so some limiting is reported.
    QVERIFY(shaper.reports().at(0).limitingDb > 0.0);
    // Save as new adds one library row per loop (two here); replace adds none.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), libraryBefore + (replace ? 0 : 2));
    // In save-as-new mode the source files must not be touched at all.
    if (!replace) {
        for (auto it = originals.constBegin(); it != originals.constEnd(); ++it)
            QCOMPARE(digest(m_files.filePath(it.key())), it.value());
    }

    // Back: every file byte for byte, every row as it was, no new row.
    QVERIFY(shaper.apply(false));
    QStringList names = originals.keys();
    names.sort();
    // After undo the folder holds exactly the original visible names, so any new file has been
    // removed.
    QCOMPARE(files(false), names);
    for (auto it = originals.constBegin(); it != originals.constEnd(); ++it)
        QCOMPARE(digest(m_files.filePath(it.key())), it.value());
    // Whole records are compared, so any changed field, including path, length or patch id, fails
    // here.
    QCOMPARE(SLoopRepository::rows(ids), before);
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), libraryBefore);

    // Again: the levelled versions, the same bytes as the first time.
    QVERIFY(shaper.apply(true));
    for (auto it = levelled.constBegin(); it != levelled.constEnd(); ++it)
        QCOMPARE(digest(it.key()), it.value());
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), libraryBefore + (replace ? 0 : 2));

    // Let go: the versions kept for undo are gone (a new file has none: before it, there was no file).
    QCOMPARE(files(true).isEmpty(), !replace);
    shaper.discard();
    // After discard no hidden file may remain, whichever mode was used.
    QCOMPARE(files(true), QStringList());
}

void TestLoopShaper::levelTakesWhatTheAnalysisMeasured()
{
    // A loud library loop levelled down by a gain alone: nothing to limit.
    const int id = libraryLoop(QStringLiteral("analysed.wav"), 100.0, 0.5, 100.0);
    QVERIFY(id >= 0);
    const QString path = m_files.filePath(QStringLiteral("analysed.wav"));
    // The loop has never been analysed, so it is pending once.
    const QList<SAnalysisRepository::stLoop> pending = SLibraryAnalysis::pending(SDatabaseManager::database(), {id});
    QCOMPARE(pending.size(), 1);
    // Stores the analysis, so the shaper can take its loudness figures instead of measuring.
    QVERIFY(SLibraryAnalysis::analyse(pending.first(), SDatabaseManager::database(), false).stored);
    const QByteArray original = digest(path);
    const QList<QSqlRecord> before = SLoopRepository::rows({id});

    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_LEVEL;
    settings.targetLufs = -24.0;
    settings.ceilingDbtp = -1.0;
    SLoopShaper shaper;
    QVERIFY(shaper.run({id}, settings));
    const SLoopShaper::stReport report = shaper.reports().value(0);
    QVERIFY2(report.changed, qPrintable(report.problem));
    // measured false shows the stored analysis was used.
    QVERIFY(!report.measured);
    // Turning down never approaches the ceiling, so no limiting is applied.
    QCOMPARE(report.limitingDb, 0.0);
    const QString levelled = row(report.rowId).value(QStringLiteral("filepath")).toString();
    // Measured with a separate reference meter, not with the analysis the shaper relied on.
    const ReferenceMeter::stReading reading = ReferenceMeter::read(levelled);
    QVERIFY2(std::fabs(reading.lufs - settings.targetLufs) <= SLoudnessLeveler::kToleranceLu,
             qPrintable(QString::number(reading.lufs)));
    QVERIFY2(reading.truePeakDb <= settings.ceilingDbtp, qPrintable(QString::number(reading.truePeakDb)));
    // Undo as ever: the new loop and its file go, the original stays as it was.
    QVERIFY(shaper.apply(false));
    QVERIFY(!QFileInfo::exists(levelled));
    QCOMPARE(digest(path), original);
    QCOMPARE(SLoopRepository::rows({id}), before);
    shaper.discard();

    // A LoopList slot playing the same file: the library loop's analysis serves it too.
    QSqlRecord filled = row(id);
    filled.remove(filled.indexOf(QStringLiteral("id")));
    SLoopRecord::setNumber(filled, QStringLiteral("Loop #"), 1);
    SLoopRecord::setText(filled, QStringLiteral("isvalid"), QStringLiteral("true"));
    // The slot is not itself a library loop; it only plays the same file.
    SLoopRecord::setText(filled, QStringLiteral("inlibrary"), QStringLiteral("false"));
    int list = -1;
    QVERIFY(SLoopListRepository::create(0, QStringLiteral("Gig"), {filled}, list));
    const int slot = SLoopListRepository::loops(list).value(0).value(QStringLiteral("id")).toInt();
    SLoopShaper fromList;
    QVERIFY(fromList.run({slot}, settings));
    const SLoopShaper::stReport listed = fromList.reports().value(0);
    QVERIFY2(listed.changed, qPrintable(listed.problem));
    // The slot has no analysis of its own, yet the library loop's stored figures are used because
    // the file is the same.
    QVERIFY(!listed.measured);
    const QString slotFile = row(slot).value(QStringLiteral("filepath")).toString();
    // The slot now points at a new levelled file; the library file stays as it was.
    QVERIFY(slotFile != path);
    QVERIFY(std::fabs(ReferenceMeter::read(slotFile).lufs - settings.targetLufs) <= SLoudnessLeveler::kToleranceLu);
    QVERIFY(fromList.apply(false));
    // Undo points the slot back at the original file.
    QCOMPARE(row(slot).value(QStringLiteral("filepath")).toString(), path);
    fromList.discard();

    // The file changes (6 dB quieter, the same size) after it was analysed:
    // the stored figures are of another file and must not be used.
    DrumLoops::Spec spec;
    spec.bpm = 100.0;
    spec.bars = 2;
    // Half of gain 0.5 is 0.25, which is 20·log10(0.5) ≈ -6 dB. The audio spec is unchanged, so
    // the file size is the same.
    QVERIFY(DrumLoops::writeWav(path, DrumLoops::render(spec), spec.rate, 2, 0.25));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The size alone can not tell the files apart, so the modification time is moved forward 5 s
    // to mark the rewrite.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    // The stored analysis now counts as stale, so the loop is pending again.
    QCOMPARE(SLibraryAnalysis::pending(SDatabaseManager::database(), {id}).size(), 1);
    SLoopShaper again;
    QVERIFY(again.run({id}, settings));
    const SLoopShaper::stReport second = again.reports().value(0);
    QVERIFY2(second.changed, qPrintable(second.problem));
    // The shaper measures the rewritten file instead of trusting figures from the old one.
    QVERIFY(second.measured);
    const ReferenceMeter::stReading changed =
        ReferenceMeter::read(row(second.rowId).value(QStringLiteral("filepath")).toString());
    QVERIFY2(std::fabs(changed.lufs - settings.targetLufs) <= SLoudnessLeveler::kToleranceLu,
             qPrintable(QString::number(changed.lufs)));
    QVERIFY(changed.truePeakDb <= settings.ceilingDbtp);
    again.discard();
}

void TestLoopShaper::fitToTempo()
{
    const int typed = libraryLoop(QStringLiteral("typed.wav"), 120.0, 0.5, 120.0);
    // The audio is at 100 BPM and the row says 100.05, which is within the tenth of a BPM that
    // fitting leaves alone.
    const int near = libraryLoop(QStringLiteral("near.wav"), 100.0, 0.5, 100.05);
    const int none = libraryLoop(QStringLiteral("none.wav"), 90.0, 0.5, 0.0);
    // Only detected: the row still holds the import's default.
    const int detected = libraryLoop(QStringLiteral("detected.wav"), 125.0, 0.5, 0.0);
    // Sets bpMinute to the import default, so only the stored analysis knows the real tempo of
    // 125.
    QVERIFY(SDatabaseManager::execute(
        QStringLiteral("UPDATE loops SET bpMinute=%1 WHERE id=%2").arg(SLibraryAnalysis::kDefaultBpm).arg(detected)));
    SAnalysisRow analysis;
    analysis.loopId = detected;
    analysis.tempo = 125.0;
    QVERIFY(SAnalysisRepository::store(analysis, SDatabaseManager::database()));
    const QList<int> ids {typed, near, none, detected};
    // Counted after the setup, so the later difference is only what fitting adds.
    const int libraryBefore = count(QStringLiteral("inlibrary='true'"));

    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_FIT;
    settings.tempo = 100.0;
    SLoopShaper shaper;
    QVERIFY(shaper.run(ids, settings));
    const QList<SLoopShaper::stReport>& reports = shaper.reports();
    QCOMPARE(reports.size(), 4);
    // Two bars at 120 BPM are 4.8 s at 100 BPM, to the sample, and sound at 100 BPM.
    QVERIFY(reports[0].changed);
    QCOMPARE(reports[0].fromBpm, 120.0);
    // Two bars give 8 beats, so the test assumes 4 beats to a bar.
    QCOMPARE(reports[0].beats, 8);
    const QSqlRecord fitted = row(reports[0].rowId);
    QVERIFY(fitted.value(QStringLiteral("id")).toInt() != typed);
    const QString fittedPath = fitted.value(QStringLiteral("filepath")).toString();
    QCOMPARE(QFileInfo(fittedPath).fileName(), QStringLiteral("typed-100bpm.wav"));
    // 8 beats × 0.6 s (one beat at 100 BPM) × 44100 Hz = 211680 frames, which is 4.8 s.
    QCOMPARE(SAudioFileInfo::read(fittedPath).frames, qint64(211680));
    QCOMPARE(fitted.value(QStringLiteral("Length")).toString(), QStringLiteral("00:04.800"));
    // The stored tempo must round-trip to exactly 100.
    QCOMPARE(double(SDatabaseManager::tempoFromBpMinute(fitted.value(QStringLiteral("bpMinute")).toLongLong())), 100.0);
    // The analyzer hears the fitted audio at 100 BPM, within 0.5.
    QVERIFY(std::fabs(SLoopAnalyzer::analyze(fittedPath).tempo - 100.0) <= 0.5);
    // Within a tenth of a BPM: left alone.
    QVERIFY(reports[1].leftAlone && !reports[1].changed);
    // No tempo: refused, saying which loop and what to do.
    QVERIFY(!reports[2].changed);
    QVERIFY(reports[2].problem.contains(QStringLiteral("none")));
    QVERIFY(reports[2].problem.contains(QStringLiteral("no tempo")));
    // The detected tempo stands in for the default.
    QVERIFY(reports[3].changed);
    // 125 comes from the analysis row, not from the row's default bpMinute.
    QCOMPARE(reports[3].fromBpm, 125.0);
    // From 125 BPM as from 120: 8 beats at 100 BPM are always 211680 frames.
    QCOMPARE(SAudioFileInfo::read(row(reports[3].rowId).value(QStringLiteral("filepath")).toString()).frames,
             qint64(std::llround(8 * 0.6 * 44100)));
    // Save as New is the default: the originals stay.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), libraryBefore + 2);

    QVERIFY(shaper.apply(false));
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), libraryBefore);
    // Undo deletes the fitted file as well as its row.
    QVERIFY(!QFileInfo::exists(fittedPath));
    QVERIFY(shaper.apply(true));
    QVERIFY(QFileInfo::exists(fittedPath));
    // Redo restores the row with its length.
    QCOMPARE(row(reports[0].rowId).value(QStringLiteral("Length")).toString(), QStringLiteral("00:04.800"));
    shaper.discard();
    // Save-as-new overwrites nothing, so after discard no hidden file exists.
    QCOMPARE(files(true), QStringList());

    // Beyond twice the length: refused, the loop as it was.
    SLoopShaper slow;
    // Going from 120 to 55 BPM stretches the loop by 120/55 ≈ 2.18, beyond twice its length.
    settings.tempo = 55.0;
    // In the earlier run a refused loop beside changed ones still let run succeed; here the single
    // loop is refused and run fails.
    QVERIFY(!slow.run({typed}, settings));
    QVERIFY(slow.reports().value(0).problem.contains(QStringLiteral("can not be fitted")));
    // A refused fit leaves no copy behind.
    QCOMPARE(files(true), QStringList());
}

void TestLoopShaper::undoRefusedOverRowsChangedSince()
{
    const int id = libraryLoop(QStringLiteral("groove.wav"), 100.0, 0.2, 100.0);
    // The kind and targets keep their stSettings defaults; only replace is set.
    SLoopShaper::stSettings settings;
    settings.replace = true;
    SLoopShaper shaper;
    QVERIFY(shaper.run({id}, settings));
    const QString path = m_files.filePath(QStringLiteral("groove.wav"));
    const QByteArray levelled = digest(path);
    // Another hand changes the loop's row meanwhile.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET Length='00:09.000' WHERE id=%1").arg(id)));
    // Undo is refused as a whole. The file keeps its changed bytes and the other change to the row
    // survives.
    QVERIFY(!shaper.apply(false));
    // The refusal is explained through lastError.
    QVERIFY(!shaper.lastError().isEmpty());
    QCOMPARE(digest(path), levelled);
    QCOMPARE(row(id).value(QStringLiteral("Length")).toString(), QStringLiteral("00:09.000"));
    // Discard is still needed to drop what the refused undo kept.
    shaper.discard();
}

void TestLoopShaper::loopListSlotsFollowTheNewVersion()
{
    const int id = libraryLoop(QStringLiteral("groove.wav"), 120.0, 0.5, 120.0);
    int list = -1;
    QSqlRecord filled = row(id);
    // Same slot construction as in the analysis test: no id, slot 1, valid, outside the library.
    filled.remove(filled.indexOf(QStringLiteral("id")));
    SLoopRecord::setNumber(filled, QStringLiteral("Loop #"), 1);
    SLoopRecord::setText(filled, QStringLiteral("isvalid"), QStringLiteral("true"));
    SLoopRecord::setText(filled, QStringLiteral("inlibrary"), QStringLiteral("false"));
    QVERIFY(SLoopListRepository::create(0, QStringLiteral("Gig"), {filled}, list));
    const QList<QSqlRecord> slots = SLoopListRepository::loops(list);
    QCOMPARE(slots.size(), 1);
    const int slot = slots.first().value(QStringLiteral("id")).toInt();
    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_FIT;
    settings.tempo = 100.0;
    SLoopShaper shaper;
    // Run on the slot's id, not on the library loop's.
    QVERIFY(shaper.run({slot}, settings));
    // The LoopList plays the fitted loop; the library keeps the original beside it.
    const QSqlRecord after = row(slot);
    QCOMPARE(QFileInfo(after.value(QStringLiteral("filepath")).toString()).fileName(),
             QStringLiteral("groove-100bpm.wav"));
    QCOMPARE(after.value(QStringLiteral("Length")).toString(), QStringLiteral("00:04.800"));
    // The library loop still points at the unfitted file.
    QCOMPARE(row(id).value(QStringLiteral("filepath")).toString(), m_files.filePath(QStringLiteral("groove.wav")));
    // Two library rows: the original and the fitted loop added beside it.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 2);
    QVERIFY(shaper.apply(false));
    QCOMPARE(row(slot).value(QStringLiteral("filepath")).toString(), m_files.filePath(QStringLiteral("groove.wav")));
    // Undo also removes the added library loop.
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
    shaper.discard();
}

void TestLoopShaper::cancelLeavesEverything()
{
    const QList<int> ids {libraryLoop(QStringLiteral("a.wav"), 100.0, 0.2, 100.0),
                          libraryLoop(QStringLiteral("b.wav"), 100.0, 0.2, 100.0)};
    const QByteArray a = digest(m_files.filePath(QStringLiteral("a.wav")));
    const QList<QSqlRecord> before = SLoopRepository::rows(ids);
    SLoopShaper::stSettings settings;
    settings.replace = true;
    SLoopShaper shaper;
    // Stopped before the second loop: the first one goes back too.
    QVERIFY(!shaper.run(ids, settings, {}, [](int index, int, const QString&) { return index == 0; }));
    // A cancel shows up among the problems as "Cancelled".
    QVERIFY(shaper.problems().contains(QStringLiteral("Cancelled")));
    QCOMPARE(digest(m_files.filePath(QStringLiteral("a.wav"))), a);
    QCOMPARE(SLoopRepository::rows(ids), before);
    // Rolling back the first loop also drops its undo copy.
    QCOMPARE(files(true), QStringList());
}

QTEST_GUILESS_MAIN(TestLoopShaper)
#include "tst_loopshaper.moc"
