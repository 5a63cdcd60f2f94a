/*
 * Tests that copying a LoopList onto a virtual pedal leaves the pedal and a temporary library
 * agreeing on each slot, whatever stops the copy. Each row starts a pedal holding some "Old" loops
 * and mirrors its internal memory into the library. It then builds a 200-slot LoopList with some
 * "New" loops and may inject a failure: a file-path fault, a refused wire command, a library
 * trigger or a pedal that reports itself absent. Finally it runs SLoopListUploader and checks the
 * returned error, the pedal's slots, the names the library shows, and that begun changes were
 * ended.
 */
#include "device/ambermeshclient.h"
#include "device/sdevicehandler.h"
#include "library/slooplistrepository.h"
#include "library/slooprecord.h"
#include "sync/sdevicemirror.h"
#include "sync/slooplistuploader.h"
#include "sync/sloopmapper.h"
#include "spedalwirewriter.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtEndian>

using namespace SyncFixture;

// Copying a LoopList onto the pedal, without widgets: a virtual pedal mirrored
// into a temporary library. Whatever stops a copy, pedal and library agree on
// what the pedal holds, and the error says where and why.
class TestLoopListUploader : public QObject
{
    Q_OBJECT
private:
    // The pedal started and its internal memory mirrored.
    static bool connectAndMirror(PedalFixture& pedal);
    // A LoopList whose given slots hold "New<slot>" with that file; its rows in slot order.
    static QList<QSqlRecord> loopList(const QList<int>& slots, const QString& file);

    // Holds the WAV files written in initTestCase; rows refer to them by file name only.
    QTemporaryDir m_files;
    // Library opened once in initTestCase; cleanup empties it after every test function and row.
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void copyLeavesPedalAndLibraryAgreeing_data();
    void copyLeavesPedalAndLibraryAgreeing();
    void onlyTheModelsSlots();
};

namespace {
// Matched against the first little-endian 16-bit field of a 20-byte request.
constexpr quint16 kIssueCommand = 22;
// Code of the answer sent in place of the pedal's real one.
constexpr quint16 kFailure = 3;

// The pedal answers Failure to the given change command.
SPedalSimulator::AnswerFilter refuse(quint16 command)
{
    // Sees each request with the answer the simulator would give, and returns the answers to send
    // instead.
    return [command](const QByteArray& request, const QByteArray& answer) -> QList<QByteArray> {
        // A request is refused only if it is exactly 20 bytes, starts with kIssueCommand, and
        // carries the given command at byte 10. Any other request keeps its real answer.
        const bool refused = request.size() == 20 && qFromLittleEndian<quint16>(request.constData()) == kIssueCommand &&
                             qFromLittleEndian<quint16>(request.constData() + 10) == command;
        if (!refused)
            return {answer};
        // The failure answer copies the 32-bit value at byte 6 of the request, so it pairs with
        // the request it refuses.
        return {SPedalWireWriter(kFailure, qFromLittleEndian<quint32>(request.constData() + 6))
                    .string(QStringLiteral("refused"))
                    .message()};
    };
}
} // namespace

bool TestLoopListUploader::connectAndMirror(PedalFixture& pedal)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData device;
    // Any failure here makes the caller's QVERIFY fail before a copy is tried.
    if (!pedal.start() || !handler->detectDevice(false, &device))
        return false;
    // An empty memory reads as no loops.
    handler->readInternalMemory(device, nullptr);
    // Mirroring with true records the internal memory, the one every row here copies into.
    return SDeviceMirror().mirror(device, true);
}

QList<QSqlRecord> TestLoopListUploader::loopList(const QList<int>& slots, const QString& file)
{
    // One record per filled slot; slots not in the list stay empty in the LoopList.
    QList<QSqlRecord> filled;
    for (int slot : slots) {
        stLoop loop;
        loop.name = QStringLiteral("New%1").arg(slot);
        loop.filePath = file;
        loop.length = 1.0f;
        loop.rating = 3;
        QSqlRecord record = SLoopMapper::toRecord(loop);
        // The slot number is set after mapping, so each record lands in its own slot rather than
        // wherever toRecord would place it.
        SLoopRecord::setNumber(record, QStringLiteral("Loop #"), slot);
        filled << record;
    }
    int id = -1;
    // A failed create returns an empty list, which the size check in the test catches.
    if (!SLoopListRepository::create(0, QStringLiteral("To pedal"), filled, id))
        return {};
    // Returns the list's rows for every slot, empty ones included; the test expects 200 of them.
    return SLoopListRepository::slotRows(id);
}

void TestLoopListUploader::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    // Every test function works against this library; without it nothing can be mirrored.
    QVERIFY(openLibrary(m_library));
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("tiny.wav")), 2, 64));
    // About 700 KB: two fit into a 2 MiB memory, a third does not.
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("loop.wav")), 2, 175000));
}

void TestLoopListUploader::cleanup()
{
    // Each row starts from an empty library and a fresh device handler, so no mirrored rows or
    // connections carry over.
    emptyLibrary();
    SDeviceHandler::destroyInstance();
}

void TestLoopListUploader::copyLeavesPedalAndLibraryAgreeing_data()
{
    // listSlots are the slots the LoopList fills, and oldSlots are those the pedal holds before
    // the copy.
    QTest::addColumn<QList<int>>("listSlots");
    QTest::addColumn<QList<int>>("oldSlots");
    QTest::addColumn<quint32>("capacityKiB");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("failPattern");
    QTest::addColumn<int>("refusedCommand"); // 0: none
    QTest::addColumn<QString>("refusedRow");  // the library refuses to store this loop's row
    QTest::addColumn<bool>("present");
    QTest::addColumn<QList<int>>("expected"); // the pedal's slots afterwards
    QTest::addColumn<QStringList>("mirrored"); // names the library shows, by slot
    QTest::addColumn<QString>("error");

    const int begin = AmbermeshClient::commandBeginChange;
    const int end = AmbermeshClient::commandEndChange;
    // The list fills slot 2 only, and the pedal held 1, 2 and 3. The list's empty slots 1 and 3
    // are emptied on the pedal, and slot 2 takes New2.
    QTest::newRow("empty slots empty the pedal's")
        << QList<int> {2} << QList<int> {1, 2, 3} << 8192u << "tiny.wav" << "" << 0 << "" << true << QList<int> {2}
        << QStringList {"New2"} << "";
    // With 2048 KiB, loop.wav fits into slots 1 and 2, but slot 3 fails for space. The loops
    // already copied stay on the pedal and in the library.
    QTest::newRow("out of space")
        << QList<int> {1, 2, 3} << QList<int> {} << 2048u << "loop.wav" << "" << 0 << "" << true
        << QList<int> {1, 2} << QStringList {"New1", "New2"}
        << "There is not enough space on internal storage to copy the file '<b>loop.wav</b>'. Please free some "
           "space and try again.";
    // Slot 1's file cannot be converted, so the copy stops before slot 2 is touched and Old2
    // stays.
    QTest::newRow("unreadable audio")
        << QList<int> {1, 2} << QList<int> {2} << 8192u << "missing.wav" << "" << 0 << "" << true << QList<int> {2}
        << QStringList {"Old2"}
        << "The file '<b>missing.wav</b>' for slot 1 could not be converted to the device format.";
    // The slot was empty: it is empty again, and the user hears so.
    QTest::newRow("pedal refuses a write")
        << QList<int> {1, 2, 3, 4} << QList<int> {3, 6} << 8192u << "tiny.wav" << "Patch04/PhraseA/phrase.wav" << 0
        << "" << true << QList<int> {1, 2, 3, 6} << QStringList {"New1", "New2", "New3", "Old6"}
        << "The loop '<b>New4</b>' could not be written to slot 4 of the device. Slot 4 of the internal memory keeps "
           "what it held before.";
    // The old loop could not be read aside: it is left as it was, also in the library.
    QTest::newRow("old loop unreadable")
        << QList<int> {1, 2, 3, 4} << QList<int> {3, 6} << 8192u << "tiny.wav" << "Patch03/PhraseA/phrase.wav" << 0
        << "" << true << QList<int> {1, 2, 3, 6} << QStringList {"New1", "New2", "Old3", "Old6"}
        << "The loop '<b>New3</b>' could not be written to slot 3 of the device. The loop already in the slot could "
           "not be read, so it was left as it was.";
    // A trigger refuses New2's row. The pedal holds New1 and New2, but the library records only
    // New1, and slot 3 is never written.
    QTest::newRow("library refuses the written loop")
        << QList<int> {1, 2, 3} << QList<int> {} << 8192u << "tiny.wav" << "" << 0 << "New2" << true
        << QList<int> {1, 2} << QStringList {"New1"}
        << "The loop '<b>New2</b>' was copied to slot 2 of the device, but the library could not record it. Please "
           "refresh the device.";
    // Slot 1 is deleted on the pedal, but the library keeps Old1. The copy stops, so slot 2 keeps
    // Old2 on both sides.
    QTest::newRow("library refuses an emptied slot")
        << QList<int> {} << QList<int> {1, 2} << 8192u << "tiny.wav" << "" << 0 << "Old1" << true << QList<int> {2}
        << QStringList {"Old1", "Old2"}
        << "The loop in slot 1 was deleted from the device, but the library could not record it. Please refresh the "
           "device.";
    // With begin-change refused, nothing is deleted and no end-change is sent.
    QTest::newRow("pedal refuses to begin a change")
        << QList<int> {} << QList<int> {1} << 8192u << "tiny.wav" << "" << begin << "" << true << QList<int> {1}
        << QStringList {"Old1"} << "The loop in slot 1 could not be deleted from the device.";
    // The deletion of slot 1 went through and the library records it. The unconfirmed end stops
    // the copy, so Old2 remains.
    QTest::newRow("pedal does not confirm a change")
        << QList<int> {} << QList<int> {1, 2} << 8192u << "tiny.wav" << "" << end << "" << true << QList<int> {2}
        << QStringList {"Old2"}
        << "The device did not confirm the change to slot 1. Please refresh the device.";
    // Presence reports false, so no slot changes and the library still shows Old2.
    QTest::newRow("pedal gone") << QList<int> {1} << QList<int> {2} << 8192u << "tiny.wav" << "" << 0 << "" << false
                                << QList<int> {2} << QStringList {"Old2"}
                                << "The device was disconnected before all loops were copied.";
}

void TestLoopListUploader::copyLeavesPedalAndLibraryAgreeing()
{
    QFETCH(QList<int>, listSlots);
    QFETCH(QList<int>, oldSlots);
    QFETCH(quint32, capacityKiB);
    QFETCH(QString, file);
    QFETCH(QString, failPattern);
    QFETCH(int, refusedCommand);
    QFETCH(QString, refusedRow);
    QFETCH(bool, present);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, mirrored);
    QFETCH(QString, error);

    // Capacity is given in KiB, so 8192 leaves room for every tiny loop and 2048 holds only two
    // copies of loop.wav.
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false, capacityKiB);
    for (int slot : oldSlots)
        QVERIFY(pedal.makeSlot(true, slot, QStringLiteral("Old%1").arg(slot)));
    QVERIFY(connectAndMirror(pedal));
    const QList<QSqlRecord> records = loopList(listSlots, m_files.filePath(file));
    // A LoopList always has 200 slot rows, however many slots are filled.
    QCOMPARE(records.size(), 200);
    if (!failPattern.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = failPattern;
        pedal.sim->setFault(fault);
    }
    if (refusedCommand)
        pedal.sim->setAnswerFilter(refuse(quint16(refusedCommand)));
    if (!refusedRow.isEmpty())
        QVERIFY(refuseUpdates(QStringLiteral("OLD.deviceid IS NOT NULL AND (NEW.Name=%1 OR OLD.Name=%1)")
                                  .arg(SDatabaseManager::quote(refusedRow))));

    SLoopListUploader::stTarget target;
    target.deviceId = pedal.sim->portPath();
    target.modelName = pedal.config.model;
    target.internal = true;
    SLoopListUploader uploader(SDeviceHandler::instance(), target);
    // The uploader asks this before its steps; false stands for a pedal that went away.
    uploader.setPresence([present] { return present; });
    int reports = 0;
    uploader.setMemoryReport([&reports](const stDeviceData&) { ++reports; });
    QString current;
    // upload succeeds exactly when no error is expected; current receives the name of the loop
    // being copied.
    QCOMPARE(uploader.upload(records, &current), error.isEmpty());
    QCOMPARE(uploader.error(), error);
    // The memory report is called at least once even when the copy fails early.
    QVERIFY(reports > 0);
    // Faults and filters are cleared before the pedal is inspected, so the checks below read the
    // pedal as it is.
    pedal.sim->setFault(SPedalFault());
    pedal.sim->setAnswerFilter({});
    // Drops any trigger named refuse; IF EXISTS makes this harmless for rows that set none.
    SDatabaseManager::execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));

    // A change the pedal began always ended, unless the pedal refused to begin it.
    const QMap<quint16, int> commands = pedal.sim->stats().commands;
    // Every begin-change the pedal accepted was followed by an end-change. When begin was refused,
    // no end was ever sent.
    QCOMPARE(commands.value(AmbermeshClient::commandEndChange),
             refusedCommand == AmbermeshClient::commandBeginChange ? 0
                                                                   : commands.value(AmbermeshClient::commandBeginChange));

    // The pedal holds the expected slots, and the library says what is in them
    // wherever it could record it.
    QCOMPARE(pedal.slots(true), expected);
    QStringList shown;
    for (const QString& row : deviceRows(true))
        shown << row.section(QLatin1Char('|'), 1, 1);
    QCOMPARE(shown, mirrored);
}

void TestLoopListUploader::onlyTheModelsSlots()
{
    // A 200-slot LoopList onto a 99-slot pedal: the first 99 slots, mono.
    PedalFixture pedal(QStringLiteral("Ostino Alto"), false);
    // Without a capacity argument, the fixture's default memory size is used.
    QVERIFY(connectAndMirror(pedal));
    QList<int> all;
    for (int slot = 1; slot <= 200; ++slot)
        all << slot;
    // Fields in order: device id, model name, and true for internal memory.
    SLoopListUploader::stTarget target {pedal.sim->portPath(), pedal.config.model, true};
    SLoopListUploader uploader(SDeviceHandler::instance(), target);
    QString current;
    QVERIFY2(uploader.upload(loopList(all, m_files.filePath(QStringLiteral("tiny.wav"))), &current),
             qPrintable(uploader.error()));
    // current holds the last loop begun, New99, so slots 100 to 200 were never started.
    QCOMPARE(current, QStringLiteral("New99"));
    const QList<int> slots = pedal.slots(true);
    QCOMPARE(slots.size(), 99);
    QCOMPARE(slots.last(), 99);
    // Library and pedal agree that only 99 slots are filled, the last being slot 99 named New99.
    QCOMPARE(deviceRows(true).size(), 99);
    QVERIFY(deviceRows(true).last().startsWith(QStringLiteral("99|New99|")));
}

QTEST_GUILESS_MAIN(TestLoopListUploader)
#include "tst_looplistuploader.moc"
