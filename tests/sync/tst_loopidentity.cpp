#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sloopedit.h"
#include "library/slooplistrepository.h"
#include "library/slooprecord.h"
#include "library/sdeviceslotrepository.h"
#include "library/sanalysisrepository.h"
#include "sync/sdevicemirror.h"
#include "sync/slibraryanalysis.h"
#include "sync/sloopimporter.h"
#include "sync/slooplistuploader.h"
#include "sync/sloopsender.h"
#include "sync/spedalloopfetcher.h"
#include "sync/ssyncapplier.h"
#include "sync/ssynctable.h"
#include "drumloops.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>

using namespace SyncFixture;

// One identity per loop: whatever way the program puts a library loop on the
// pedal, a synchronisation straight after offers nothing new and the library
// keeps one row; a pedal loop the library knows only by its samples is shown as
// the library's loop and linked, never copied a second time.
class TestLoopIdentity : public QObject
{
    Q_OBJECT
private:
    // The pedal's internal memory read again and mirrored, as after a connect.
    static bool readAndMirror();
    // The synchronisation table of the internal memory as the window builds it.
    static void buildTable(SSyncTable& table);
    // Applies the table's choices and checks they all went through.
    static void apply(SSyncTable& table, SSyncApplier::stResult& result, const QString& libraryFolder);
    // The library row of an imported file.
    static QSqlRecord import(const QString& file);

    QTemporaryDir m_files;
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sentLoopsAreNotOfferedAgain_data();
    void sentLoopsAreNotOfferedAgain();
    void pedalAudioIsTheLibrarysLoop_data();
    void pedalAudioIsTheLibrarysLoop();
    void pedalSoundIsTheLibrarysLoop_data();
    void pedalSoundIsTheLibrarysLoop();
};

bool TestLoopIdentity::readAndMirror()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData device;
    if (!handler->detectDevice(false, &device))
        return false;
    handler->readInternalMemory(device, nullptr);
    return handler->internalCache() && SDeviceSlotRepository::removeDevice(handler->internalCache()->portName) &&
           SDeviceMirror().mirror(*handler->internalCache(), true);
}

void TestLoopIdentity::buildTable(SSyncTable& table)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    QVERIFY(table.build(handler->internalCache(), true, SSyncApplier::deviceChecksum(handler, true),
                        SSyncApplier::devicePrint(handler, true)));
}

void TestLoopIdentity::apply(SSyncTable& table, SSyncApplier::stResult& result, const QString& libraryFolder)
{
    SSyncApplier applier(SDeviceHandler::instance(), libraryFolder);
    applier.apply(table, result);
    QVERIFY2(result.ok(), qPrintable(SSyncApplier::lines(result).join(QLatin1Char('\n'))));
}

QSqlRecord TestLoopIdentity::import(const QString& file)
{
    const SLoopImporter::stBatch batch = SLoopImporter::read({file}, SLoopImporter::E_ORIGIN_DROP);
    SLoopEdit edit = SLoopEdit::insertion(batch.records);
    if (batch.records.size() != 1 || !edit.redo())
        return {};
    return rows(QStringLiteral("SELECT * FROM loops WHERE inlibrary='true' ORDER BY id DESC LIMIT 1")).value(0);
}

void TestLoopIdentity::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    QVERIFY(openLibrary(m_library));
}

void TestLoopIdentity::cleanup()
{
    emptyLibrary();
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loop_analysis"));
    SDeviceHandler::destroyInstance();
}

void TestLoopIdentity::sentLoopsAreNotOfferedAgain_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("libraryPatch"); // identifiers the library row has before: none, or these
    QTest::addColumn<bool>("oldLibrary");      // made by an earlier version: no checksum either

    QTest::newRow("LoopList copied to the pedal") << "looplist" << "" << false;
    QTest::newRow("library loop dropped on a slot") << "drop" << "" << false;
    QTest::newRow("pasted into a LoopList, dropped from there") << "paste-drop" << "" << false;
    QTest::newRow("earlier version's library, LoopList copied") << "looplist" << "" << true;
    // The library row was sent once already; the LoopList slot copied it before that.
    QTest::newRow("earlier version's slot, library row identified since") << "looplist" << "old-patch" << true;
}

void TestLoopIdentity::sentLoopsAreNotOfferedAgain()
{
    QFETCH(QString, way);
    QFETCH(QString, libraryPatch);
    QFETCH(bool, oldLibrary);

    const QString file = m_files.filePath(QStringLiteral("Bass Ostinato 120.wav"));
    QVERIFY(writeWav(file, 2, 4410));
    QSqlRecord library = import(file);
    QVERIFY(!library.isEmpty());
    const int libraryId = library.value(QStringLiteral("id")).toInt();
    // A slot pasted from the library row carries every column of it.
    QSqlRecord pasted = library;
    pasted.remove(pasted.indexOf(QStringLiteral("id")));
    SLoopRecord::setText(pasted, QStringLiteral("inlibrary"), QStringLiteral("false"));
    SLoopRecord::setText(pasted, QStringLiteral("isvalid"), QStringLiteral("true"));
    SLoopRecord::setNumber(pasted, QStringLiteral("Loop #"), 1);
    int listId = -1;
    QVERIFY(SLoopListRepository::create(0, QStringLiteral("Set"), {pasted}, listId));
    if (oldLibrary)
        QVERIFY(SDatabaseManager::execute(QStringLiteral("UPDATE loops SET filechecksum=NULL")));
    if (!libraryPatch.isEmpty()) {
        QVERIFY(SDatabaseManager::execute(
            QStringLiteral("UPDATE loops SET guidpatch='%1', guidoriginal='old-origin' WHERE id=%2")
                .arg(libraryPatch)
                .arg(libraryId)));
    }
    library = rows(QStringLiteral("SELECT * FROM loops WHERE id=%1").arg(libraryId)).value(0);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(pedal.start());
    QVERIFY(readAndMirror());
    const QString deviceId = SDeviceHandler::instance()->internalCache()->portName;
    const QList<QSqlRecord> slots = SLoopListRepository::slotRows(listId);
    if (way == QLatin1String("looplist")) {
        SLoopListUploader uploader(SDeviceHandler::instance(), {deviceId, pedal.config.model, true});
        QVERIFY2(uploader.upload(slots), qPrintable(uploader.error()));
    } else {
        QSqlRecord slotRow;
        QVERIFY(SDeviceSlotRepository::slotRow(deviceId, true, 7, slotRow));
        SLoopSender sender(SDeviceHandler::instance(), {deviceId, pedal.config.model, true});
        const QSqlRecord source = way == QLatin1String("drop") ? library : slots.first();
        QCOMPARE(sender.sendAll({{source, slotRow}}).size(), 1);
    }

    QVERIFY(readAndMirror());
    SSyncTable table;
    buildTable(table);
    QCOMPARE(table.count(), 0);
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
    // One identity wherever the loop is copied: the library row, the LoopList slot and the pedal.
    const QStringList onPedal = deviceRows(true);
    QCOMPARE(onPedal.size(), 1);
    const QString patch = onPedal.first().section(QLatin1Char('|'), 2);
    QVERIFY(!patch.isEmpty());
    if (!libraryPatch.isEmpty())
        QCOMPARE(patch, libraryPatch);
    const QList<QSqlRecord> copies =
        rows(QStringLiteral("SELECT guidpatch, guidoriginal FROM loops WHERE deviceid IS NULL AND filepath IS NOT NULL"));
    QCOMPARE(copies.size(), 2);
    for (const QSqlRecord& copy : copies) {
        QCOMPARE(copy.value(0).toString(), patch);
        QVERIFY(!copy.value(1).toString().isEmpty());
    }
}

void TestLoopIdentity::pedalAudioIsTheLibrarysLoop_data()
{
    QTest::addColumn<bool>("pedalIdentifiers"); // false: the pedal loop has none at all
    QTest::addColumn<int>("libraryFrames");     // the pedal loop has 64 frames of the fixture's ramp
    QTest::addColumn<bool>("same");
    QTest::newRow("put there with fresh identifiers") << true << 64 << true;
    QTest::newRow("put there without identifiers") << false << 64 << true;
    QTest::newRow("other audio") << true << 65 << false;
}

void TestLoopIdentity::pedalAudioIsTheLibrarysLoop()
{
    QFETCH(bool, pedalIdentifiers);
    QFETCH(int, libraryFrames);
    QFETCH(bool, same);

    // The library's file: the same samples the pedal's phrase holds, under another name.
    const QString file = m_files.filePath(QStringLiteral("Groove %1.wav").arg(libraryFrames));
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(writeWav(file, int(pedal.config.channelCount()), libraryFrames));
    const QSqlRecord library = import(file);
    QVERIFY(!library.isEmpty());
    const int libraryId = library.value(QStringLiteral("id")).toInt();
    QVERIFY(pedal.makeSlot(true, 3, QStringLiteral("Pushed")));
    QVERIFY(pedal.start());
    QVERIFY(readAndMirror());

    stDeviceData read = *SDeviceHandler::instance()->internalCache();
    QCOMPARE(read.loops.size(), 1);
    if (!pedalIdentifiers) {
        read.loops[0].patchId.clear();
        read.loops[0].originId.clear();
        read.loops[0].phraseId.clear();
    }
    SSyncTable table;
    QVERIFY(table.build(&read, true, SSyncApplier::deviceChecksum(SDeviceHandler::instance())));
    QCOMPARE(table.count(), 1);
    const SSyncTable::stRow& row = table.row(0);
    QCOMPARE(row.state, same ? SSyncTable::E_STATE_SAME_AUDIO
                             : pedalIdentifiers ? SSyncTable::E_STATE_NEW : SSyncTable::E_STATE_NO_IDENTIFIERS);
    QVERIFY(row.addToLibrary);
    if (!same)
        return;
    QCOMPARE(row.libraryId, libraryId);
    QCOMPARE(row.libraryName, library.value(QStringLiteral("Name")).toString());
    QVERIFY(row.links());

    SSyncApplier applier(SDeviceHandler::instance(), m_files.filePath(QStringLiteral("Library")));
    SSyncApplier::stResult result;
    applier.apply(table, result);
    QVERIFY2(result.ok(), qPrintable(SSyncApplier::lines(result).join(QLatin1Char('\n'))));
    QCOMPARE(result.entries.first().action, SSyncApplier::E_ACTION_LINK);
    QVERIFY(result.added.isEmpty());
    QVERIFY(!QFileInfo::exists(m_files.filePath(QStringLiteral("Library"))) ||
            QDir(m_files.filePath(QStringLiteral("Library"))).isEmpty());
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);

    // Linked: the pedal carries the identifiers the library row now has, and a
    // synchronisation offers nothing.
    QVERIFY(readAndMirror());
    const QString pedalPatch = SDeviceHandler::instance()->internalCache()->loops.value(0).patchId;
    QVERIFY(!pedalPatch.isEmpty());
    if (pedalIdentifiers)
        QCOMPARE(pedalPatch, QStringLiteral("patch-Pushed"));
    QCOMPARE(rows(QStringLiteral("SELECT guidpatch FROM loops WHERE id=%1").arg(libraryId)).value(0).value(0).toString(),
             pedalPatch);
    SSyncTable again;
    buildTable(again);
    QCOMPARE(again.count(), 0);
}

void TestLoopIdentity::pedalSoundIsTheLibrarysLoop_data()
{
    QTest::addColumn<int>("pedalPattern"); // the groove the pedal's slot plays
    QTest::addColumn<QString>("pedalName");
    QTest::addColumn<bool>("same");
    // The library's loop is a Rock groove at 48 kHz, stereo, full level.
    QTest::newRow("converted to the pedal's format, renamed, 6 dB down")
        << int(DrumLoops::Pattern::Rock) << "GROOVE_A" << true;
    QTest::newRow("another groove of the same kit and length") << int(DrumLoops::Pattern::Push) << "GROOVE_B" << false;
}

void TestLoopIdentity::pedalSoundIsTheLibrarysLoop()
{
    QFETCH(int, pedalPattern);
    QFETCH(QString, pedalName);
    QFETCH(bool, same);

    DrumLoops::Spec spec;
    spec.bpm = 96.0;
    spec.bars = 2;
    spec.pattern = DrumLoops::Pattern::Rock;
    spec.seed = 7;
    spec.rate = 48000;
    const QString file = m_files.filePath(QStringLiteral("Studio Groove 96.wav"));
    QVERIFY(DrumLoops::writeWav(file, DrumLoops::render(spec), spec.rate, 2));
    const QSqlRecord library = import(file);
    QVERIFY(!library.isEmpty());
    const int libraryId = library.value(QStringLiteral("id")).toInt();
    const QList<SAnalysisRepository::stLoop> loops = SAnalysisRepository::libraryLoops(SDatabaseManager::database());
    QCOMPARE(loops.size(), 1);
    QVERIFY(SLibraryAnalysis::analyse(loops.first(), SDatabaseManager::database(), false).stored);

    // The pedal's slot: the groove rendered again at the pedal's rate (as a
    // conversion gives it), in its channel count, 6 dB down, under another name
    // and identifiers of its own.
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(pedal.makeSlot(true, 3, pedalName));
    DrumLoops::Spec onPedal = spec;
    onPedal.rate = 44100;
    onPedal.pattern = DrumLoops::Pattern(pedalPattern);
    QVERIFY(DrumLoops::writeWav(pedal.dir(true) + QStringLiteral("/Patch%1/PhraseA/phrase.wav").arg(SLoopDocuments::slotNumberText(3)),
                                DrumLoops::render(onPedal), onPedal.rate, int(pedal.config.channelCount()), 0.5));
    QVERIFY(pedal.start());
    QVERIFY(readAndMirror());

    SSyncTable table;
    buildTable(table);
    QCOMPARE(table.count(), 1);
    const SSyncTable::stRow& row = table.row(0);
    QVERIFY(row.addToLibrary);
    if (!same) {
        QCOMPARE(row.state, SSyncTable::E_STATE_NEW);
        QVERIFY(!row.links());
        return;
    }
    QCOMPARE(row.state, SSyncTable::E_STATE_SAME_SOUND);
    QCOMPARE(row.libraryId, libraryId);
    QCOMPARE(row.libraryName, library.value(QStringLiteral("Name")).toString());
    QVERIFY(row.links());

    // Linked, not copied: one library row, which now carries the pedal loop's identifiers.
    SSyncApplier::stResult result;
    apply(table, result, m_files.filePath(QStringLiteral("Library")));
    QCOMPARE(result.entries.first().action, SSyncApplier::E_ACTION_LINK);
    QVERIFY(result.added.isEmpty());
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
    QCOMPARE(rows(QStringLiteral("SELECT guidpatch FROM loops WHERE id=%1").arg(libraryId)).value(0).value(0).toString(),
             QStringLiteral("patch-") + pedalName);
    QVERIFY(readAndMirror());
    SSyncTable again;
    buildTable(again);
    QCOMPARE(again.count(), 0);
}

QTEST_GUILESS_MAIN(TestLoopIdentity)
#include "tst_loopidentity.moc"
