/*
 * Tests SDeviceMirror, which stores a memory read from a virtual pedal into the loops table, and
 * the SLoopMapper round trip through SDeviceSlotRepository. Each pedal test builds a PedalFixture,
 * fills slots, reads one memory through the shared SDeviceHandler, then mirrors it. cleanup
 * empties the library and destroys the handler, so the next read detects its own pedal. The
 * library is opened once, after the sandbox check.
 */
#include "device/sdevicehandler.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "sync/sdevicemirror.h"
#include "sync/sloopmapper.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

using namespace SyncFixture;

// Mirroring the pedal's memories into the library, without widgets: a virtual
// pedal is read and its loops stored, all of a memory or none of it.
class TestDeviceMirror : public QObject
{
    Q_OBJECT
private:
    // Starts the pedal and reads one memory from it (an empty memory reads as no loops).
    static bool read(PedalFixture& pedal, stDeviceData& device, bool internal);
    // Lives as long as the test object, so the instance openLibrary publishes stays valid across
    // all test functions.
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void mirrorsEachMemory();
    void refusedRowTakesMemoryBack();
    void stopsWhenPedalGoes();
    void mapperKeepsLoop();
    void pedalTextStoredAsItIs();
};

bool TestDeviceMirror::read(PedalFixture& pedal, stDeviceData& device, bool internal)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    // While the handler still holds a port it is reused. Only the first read after cleanup starts
    // the pedal and fills device by detection, so a second fixture in one test needs cleanup
    // first.
    if (!handler->port() && (!pedal.start() || !handler->detectDevice(false, &device)))
        return false;
    if (internal)
        handler->readInternalMemory(device, nullptr);
    else
        handler->readExternalMemory(device, nullptr);
    return true;
}

void TestDeviceMirror::initTestCase()
{
    // Checked before the library opens, so a run outside the sandbox fails before creating one.
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(openLibrary(m_library));
}

void TestDeviceMirror::cleanup()
{
    emptyLibrary();
    // Destroying the handler drops its port, which makes the next read start and detect a fresh
    // pedal.
    SDeviceHandler::destroyInstance();
}

void TestDeviceMirror::mirrorsEachMemory()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(pedal.makeSlot(true, 1, QStringLiteral("Kick")));
    QVERIFY(pedal.makeSlot(true, 3, QStringLiteral("Snare")));
    QVERIFY(pedal.makeSlot(false, 2, QStringLiteral("Pad")));
    stDeviceData device;
    QList<int> progress;
    SDeviceMirror mirror({}, [&progress](int stored) { progress << stored; });
    for (bool internal : {true, false}) {
        QVERIFY(read(pedal, device, internal));
        QVERIFY2(mirror.mirror(device, internal), qPrintable(mirror.error()));
    }
    // For each loop, the count before and after storing it: the two internal loops give 0,1,1,2,
    // and the count restarts for the external memory's one loop, giving 0,1.
    QCOMPARE(progress, (QList<int> {0, 1, 1, 2, 0, 1}));
    const QString port = SDatabaseManager::quote(pedal.sim->portPath());
    // Every slot of the model gets a row, filled or not: 200 per memory here, 99 for the card-less
    // pedal below. deviceRows keeps only the valid ones.
    QCOMPARE(count(QStringLiteral("deviceid=%1 AND storagepath='internal'").arg(port)), 200);
    QCOMPARE(count(QStringLiteral("deviceid=%1 AND storagepath='external'").arg(port)), 200);
    QCOMPARE(deviceRows(true), (QStringList {QStringLiteral("1|Kick|patch-Kick"), QStringLiteral("3|Snare|patch-Snare")}));
    QCOMPARE(deviceRows(false), QStringList {QStringLiteral("2|Pad|patch-Pad")});
    const QSqlRecord kick = rows(QStringLiteral("SELECT * FROM loops WHERE Name='Kick'")).value(0);
    QCOMPARE(kick.value(QStringLiteral("devicename")).toString(), QStringLiteral("Ostino Alto HD"));
    // A mirrored loop is marked as not in the library and belongs to no loop list.
    QCOMPARE(kick.value(QStringLiteral("inlibrary")).toString(), QStringLiteral("false"));
    QVERIFY(kick.isNull(QStringLiteral("looplistid")));
    QCOMPARE(kick.value(QStringLiteral("Genre")).toString(), QStringLiteral("unspecified"));
    // makeSlot marks odd slots as loops, and Kick is in slot 1.
    QCOMPARE(kick.value(QStringLiteral("isLoop")).toString(), QStringLiteral("true"));
    // The tempo is stored as an integer and converted back, and 96.5 must come back exactly.
    QCOMPARE(SDatabaseManager::tempoFromBpMinute(kick.value(QStringLiteral("bpMinute")).toLongLong()), 96.5f);
    QVERIFY(kick.value(QStringLiteral("filepath")).toString().endsWith(QStringLiteral("Patch01/PhraseA/phrase.wav")));

    // A pedal without a card: its external memory is no memory, and no failure.
    cleanup();
    PedalFixture mono(QStringLiteral("Ostino Alto"), false);
    // cleanup destroyed the handler, so this read starts and detects the card-less pedal.
    QVERIFY(read(mono, device, true));
    QVERIFY(mirror.mirror(device, true));
    // The absent external memory mirrors successfully and writes no rows.
    QVERIFY(mirror.mirror(device, false));
    QCOMPARE(count(QStringLiteral("storagepath='internal'")), 99);
    QCOMPARE(count(QStringLiteral("storagepath='external'")), 0);
}

void TestDeviceMirror::refusedRowTakesMemoryBack()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(pedal.makeSlot(true, 1, QStringLiteral("Kick")));
    QVERIFY(pedal.makeSlot(true, 3, QStringLiteral("Snare")));
    QVERIFY(pedal.makeSlot(false, 2, QStringLiteral("Pad")));
    // The trigger aborts only the update of Snare's row, so mirroring fails at slot 3 after Kick
    // in slot 1 was already written.
    QVERIFY(refuseUpdates(QStringLiteral("NEW.Name='Snare'")));
    stDeviceData device;
    SDeviceMirror mirror;
    QVERIFY(read(pedal, device, true));
    QVERIFY(!mirror.mirror(device, true));
    QCOMPARE(mirror.error(), QStringLiteral("The loop 'Snare' in slot 3 of the device could not be stored in the library."));
    // Not a row of that memory is left, not even Kick's before it.
    QCOMPARE(count(QStringLiteral("storagepath='internal'")), 0);
    // The other memory is a step of its own.
    QVERIFY(read(pedal, device, false));
    // Pad does not match the trigger's condition, so the external memory stores normally.
    QVERIFY(mirror.mirror(device, false));
    // A successful mirror clears the error left by the refused one.
    QCOMPARE(mirror.error(), QString());
    QCOMPARE(deviceRows(false), QStringList {QStringLiteral("2|Pad|patch-Pad")});
}

void TestDeviceMirror::stopsWhenPedalGoes()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    for (int slot : {1, 2, 3})
        QVERIFY(pedal.makeSlot(true, slot, QStringLiteral("Loop%1").arg(slot)));
    stDeviceData device;
    QVERIFY(read(pedal, device, true));
    int asked = 0;
    // Gone after the first loop: what was stored stays, with every slot row.
    SDeviceMirror mirror([&asked] { return ++asked <= 1; });
    QVERIFY(mirror.mirror(device, true));
    QCOMPARE(count(QStringLiteral("storagepath='internal'")), 200);
    QCOMPARE(deviceRows(true), QStringList {QStringLiteral("1|Loop1|patch-Loop1")});
}

void TestDeviceMirror::pedalTextStoredAsItIs()
{
    // Names and a port with placeholder and percent characters shape no statement
    // and no message: they are stored and named as they are.
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    // A %2 or %1 would be replaced if a name were used as an arg template; the expected rows and
    // error show they are kept.
    QVERIFY(pedal.makeSlot(true, 1, QStringLiteral("%2 take")));
    QVERIFY(pedal.makeSlot(true, 3, QStringLiteral("50% Pedal %1")));
    stDeviceData device;
    QVERIFY(read(pedal, device, true));
    // The port is overwritten after reading, so deviceid carries % characters too, while the read
    // itself used the simulator's real port.
    device.portName = QStringLiteral("/dev/%3 50%");
    SDeviceMirror mirror;
    QVERIFY2(mirror.mirror(device, true), qPrintable(mirror.error()));
    QCOMPARE(count(QStringLiteral("deviceid='/dev/%3 50%'")), 200);
    QCOMPARE(deviceRows(true), (QStringList {QStringLiteral("1|%2 take|patch-%2 take"),
                                             QStringLiteral("3|50% Pedal %1|patch-50% Pedal %1")}));
    // Emptied so that the second mirror writes again, and refused this time on slot 1's name.
    emptyLibrary();
    QVERIFY(refuseUpdates(QStringLiteral("NEW.Name='%2 take'")));
    QVERIFY(!mirror.mirror(device, true));
    QCOMPARE(mirror.error(), QStringLiteral("The loop '%2 take' in slot 1 of the device could not be stored in the library."));
}

void TestDeviceMirror::mapperKeepsLoop()
{
    // A loop stored through the mapper and read back through it is the same loop.
    stLoop loop;
    // The apostrophes test that the name survives storage unchanged.
    loop.name = QStringLiteral("Rock'n'Roll");
    loop.description = QStringLiteral("live");
    loop.artist = QStringLiteral("Ann");
    loop.genre = QStringLiteral("Funk");
    loop.tags = QStringLiteral("a,b");
    loop.stopMode = QStringLiteral("FadeOut");
    loop.rhythmType = QStringLiteral("1-Wood Blocks");
    loop.patchId = QStringLiteral("p");
    loop.phraseId = QStringLiteral("q");
    loop.originId = QStringLiteral("o");
    loop.tempPath = QStringLiteral("/tmp/t.wav");
    loop.filePath = QStringLiteral("/mnt/nandfs/loops/Patch07/PhraseA/phrase.wav");
    loop.length = 75.25f;
    loop.loopNumber = 7;
    loop.rating = 3;
    loop.beatsPerMeasure = 4;
    loop.beatsPerMinute = 92.5f;
    loop.settingsVersion = 2;
    loop.audioVersion = 1;
    loop.reversed = true;
    loop.loop = true;
    // Nine slot rows are made for /dev/x's internal memory first, and writeSlot then fills slot 7
    // among them.
    QVERIFY(SDeviceSlotRepository::createSlots(QStringLiteral("/dev/x"), QStringLiteral("internal"),
                                               QStringLiteral("Ostino Alto HD"), 9));
    QSqlRecord record = SLoopMapper::toRecord(loop);
    // Where it lives is the caller's to say, as the mirror does.
    SLoopRecord::setText(record, QStringLiteral("deviceid"), QStringLiteral("/dev/x"));
    SLoopRecord::setNumber(record, QStringLiteral("Loop #"), 7);
    SLoopRecord::setText(record, QStringLiteral("storagepath"), QStringLiteral("internal"));
    QVERIFY(SDeviceSlotRepository::writeSlot(QStringLiteral("/dev/x"), true, 7, record));
    QSqlRecord row;
    // slotRow finds the row by port, memory and slot number, and returns it with its id.
    QVERIFY(SDeviceSlotRepository::slotRow(QStringLiteral("/dev/x"), true, 7, row));
    // The device is rebuilt from the row alone: its port from deviceid and isInternal from
    // storagepath, as the next checks show.
    const stDeviceData back = SLoopMapper::deviceDataFromRecord(row);
    QCOMPARE(back.portName, QStringLiteral("/dev/x"));
    QVERIFY(back.isInternal);
    const stLoop& read = back.loops.first();
    // rowId comes from the row's id column, which the input loop never had.
    QCOMPARE(read.rowId, row.value(QStringLiteral("id")).toInt());
    // The text fields are compared in one pass, each pair given as read value then expected value.
    for (const auto& [got, want] : {std::pair {read.name, loop.name}, {read.description, loop.description},
                                    {read.artist, loop.artist}, {read.genre, loop.genre}, {read.tags, loop.tags},
                                    {read.stopMode, loop.stopMode}, {read.rhythmType, loop.rhythmType},
                                    {read.patchId, loop.patchId}, {read.phraseId, loop.phraseId},
                                    {read.originId, loop.originId}, {read.tempPath, loop.tempPath},
                                    {read.filePath, loop.filePath}})
        QCOMPARE(got, want);
    // QCOMPARE on floats compares fuzzily, and 75.25 and 92.5 are exact in binary in any case.
    QCOMPARE(read.length, loop.length);
    QCOMPARE(read.loopNumber, loop.loopNumber);
    QCOMPARE(read.rating, loop.rating);
    QCOMPARE(read.beatsPerMeasure, loop.beatsPerMeasure);
    QCOMPARE(read.beatsPerMinute, loop.beatsPerMinute);
    QCOMPARE(read.settingsVersion, loop.settingsVersion);
    QCOMPARE(read.audioVersion, loop.audioVersion);
    QCOMPARE(read.reversed, loop.reversed);
    QCOMPARE(read.loop, loop.loop);
    // The input loop never set inLibrary, and a slot row reads back as not in the library.
    QVERIFY(!read.inLibrary);
}

// A GUI-less main, since mirroring needs no widgets.
QTEST_GUILESS_MAIN(TestDeviceMirror)
#include "tst_devicemirror.moc"
