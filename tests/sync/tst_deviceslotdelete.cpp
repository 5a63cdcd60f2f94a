/*
 * Tests erasing pedal slots with SDeviceSlotEraser against the simulated pedal from PedalFixture.
 * Each test makes slot folders on the pedal and matching device rows in the library, calls erase
 * with those rows and the memory to use, then checks the returned outcome, the folders left on the
 * pedal, the rows' fields and the simulator's command counters. init gives each test an emptied
 * library and a freshly started pedal that the shared SDeviceHandler has detected. cleanup
 * destroys that handler first and then the fixture.
 */
#include "device/sdevicehandler.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "pedalfixture.h"
#include "sync/sdevicesloteraser.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Deleting loops from a pedal's memory: the slot's own folder goes on the pedal,
// the row is emptied only after the pedal confirmed, and every change is
// bracketed by BeginChange and EndChange, also when the pedal refuses.
class TestDeviceSlotDelete : public QObject
{
    Q_OBJECT
private:
    SDatabaseManager m_db;
    // Held by pointer so init can build a new fixture for every test and cleanup can drop it; it
    // is null until the first init.
    std::unique_ptr<PedalFixture> m_pedal;

    // Folder names are Patch plus the slot number padded to two digits: slot 3 gives Patch03, slot
    // 12 gives Patch12.
    QString slotDir(bool internal, int slot) const;
    // QVERIFY inside this helper only returns from the helper when it fails, so the calling test
    // goes on and fails later on its own checks.
    void makeSlot(bool internal, int slot) { QVERIFY(m_pedal->makeSlot(internal, slot, QStringLiteral("Loop %1").arg(slot))); }
    // A valid device row for slot; filePath as the mirror stored it.
    int addSlotRow(bool internal, int slot, const QString& filePath = QString());
    // Yields an empty record when no row has this id.
    static QSqlRecord row(int id);
    static QList<QSqlRecord> rows(const QList<int>& ids);
    int changeCommands(quint16 command) const;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void deletesTheSlotsOwnFolder_data();
    void deletesTheSlotsOwnFolder();
    void refusedDeleteKeepsTheRow();
    void emptySlotsAreLeftAlone();
};

QString TestDeviceSlotDelete::slotDir(bool internal, int slot) const
{
    return m_pedal->dir(internal) + QStringLiteral("/Patch")
           + (slot < 10 ? QStringLiteral("0%1").arg(slot) : QString::number(slot));
}

// The row is built from SLoopRecord::blank, marked valid and not in the library, and tied to the
// simulator's port path and model. By default its path is the memory's root plus
// Patch05/PhraseA/phrase.wav for slot 5. The result is the id that insert wrote back into the
// record, or -1 when insert fails.
int TestDeviceSlotDelete::addSlotRow(bool internal, int slot, const QString& filePath)
{
    QSqlRecord record = SLoopRecord::blank();
    record.setValue(QStringLiteral("isvalid"), QStringLiteral("true"));
    record.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    record.setValue(QStringLiteral("deviceid"), m_pedal->sim->portPath());
    record.setValue(QStringLiteral("devicename"), m_pedal->config.model);
    record.setValue(QStringLiteral("storagepath"), internal ? QStringLiteral("internal") : QStringLiteral("external"));
    record.setValue(QStringLiteral("Loop #"), slot);
    record.setValue(QStringLiteral("Name"), QStringLiteral("Loop %1").arg(slot));
    record.setValue(QStringLiteral("Length"), QStringLiteral("00:02.000"));
    record.setValue(QStringLiteral("guidpatch"), QStringLiteral("patch-%1").arg(slot));
    record.setValue(QStringLiteral("filepath"),
                    filePath.isEmpty() ? QStringLiteral("%1Patch%2/PhraseA/phrase.wav")
                                             .arg(QLatin1String(internal ? SPedalConfig::internalRoot
                                                                         : SPedalConfig::externalRoot))
                                             .arg(slot, 2, 10, QLatin1Char('0'))
                                       : filePath);
    QList<QSqlRecord> records {record};
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

QSqlRecord TestDeviceSlotDelete::row(int id)
{
    return SLoopRepository::rows({id}).value(0);
}

QList<QSqlRecord> TestDeviceSlotDelete::rows(const QList<int>& ids)
{
    return SLoopRepository::rows(ids);
}

// Reads how often the simulator received this command during the current test's pedal session.
int TestDeviceSlotDelete::changeCommands(quint16 command) const
{
    return m_pedal->sim->stats().commands.value(command);
}

void TestDeviceSlotDelete::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(SyncFixture::openLibrary(m_db));
}

void TestDeviceSlotDelete::init()
{
    SyncFixture::emptyLibrary();
    m_pedal = std::make_unique<PedalFixture>(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(m_pedal->start());
    // Detection must succeed here, so each test starts with the handler already attached to this
    // pedal.
    SDeviceHandler::instance()->client().setTimeout(5000);
    stDeviceData record;
    QVERIFY(SDeviceHandler::instance()->detectDevice(false, &record));
}

void TestDeviceSlotDelete::cleanup()
{
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
}

void TestDeviceSlotDelete::deletesTheSlotsOwnFolder_data()
{
    QTest::addColumn<bool>("internal");
    QTest::newRow("internal") << true;
    QTest::newRow("external") << false;
}

// Slots 3, 5 and 12 exist but only the rows of 3 and 12 are erased. Slot 5 is the control that
// must survive with its folder and its row.
void TestDeviceSlotDelete::deletesTheSlotsOwnFolder()
{
    QFETCH(bool, internal);
    makeSlot(internal, 3);
    makeSlot(internal, 5);
    makeSlot(internal, 12);
    // Slot 3's stored path names slot 5's folder: the folder deleted is still slot 3's.
    const int three = addSlotRow(internal, 3, QStringLiteral("/mnt/nandfs/loops/Patch05/PhraseA/phrase.wav"));
    const int twelve = addSlotRow(internal, 12);
    const int five = addSlotRow(internal, 5);

    const SDeviceSlotEraser::stOutcome outcome =
        SDeviceSlotEraser::erase(SDeviceHandler::instance(), rows({three, twelve}), internal);
    QVERIFY(outcome.ok());
    QCOMPARE(outcome.emptiedSlots, (QList<int> {3, 12}));
    QVERIFY(!QFileInfo::exists(slotDir(internal, 3)));
    QVERIFY(!QFileInfo::exists(slotDir(internal, 12)));
    QCOMPARE(m_pedal->slots(internal), QList<int> {5});

    // The rows stay as empty slots with their numbers.
    for (int id : {three, twelve}) {
        const QSqlRecord emptied = row(id);
        QCOMPARE(emptied.value(QStringLiteral("isvalid")).toString(), QStringLiteral("false"));
        QVERIFY(emptied.isNull(QStringLiteral("Name")));
        QVERIFY(emptied.isNull(QStringLiteral("Length")));
        QVERIFY(emptied.isNull(QStringLiteral("filepath")));
        QVERIFY(emptied.isNull(QStringLiteral("guidpatch")));
    }
    QCOMPARE(row(three).value(QStringLiteral("Loop #")).toInt(), 3);
    QCOMPARE(row(five).value(QStringLiteral("Name")).toString(), QStringLiteral("Loop 5"));
    // Two slots were erased, so each of the two change commands is counted twice, once per slot.
    QCOMPARE(changeCommands(0x1002), 2);
    QCOMPARE(changeCommands(0x1001), 2);
    QVERIFY(outcome.freeInternal > 0);
}

void TestDeviceSlotDelete::refusedDeleteKeepsTheRow()
{
    makeSlot(true, 4);
    makeSlot(true, 7);
    const int four = addSlotRow(true, 4);
    const int seven = addSlotRow(true, 7);
    SPedalFault fault;
    fault.mode = SPedalFault::E_FAIL_PATHS;
    // The simulator refuses any path that matches this pattern, so slot 4 is erased and slot 7 is
    // not.
    fault.pattern = QStringLiteral("*Patch07*");
    m_pedal->sim->setFault(fault);

    const SDeviceSlotEraser::stOutcome outcome =
        SDeviceSlotEraser::erase(SDeviceHandler::instance(), rows({four, seven}), true);
    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.emptiedSlots, QList<int> {4});
    // One slot succeeded and one failed, so outcome.ok() is false even though slot 4 was emptied.
    QCOMPARE(outcome.failedSlots, QList<int> {7});
    QCOMPARE(m_pedal->slots(true), QList<int> {7});
    QCOMPARE(row(seven).value(QStringLiteral("isvalid")).toString(), QStringLiteral("true"));
    QCOMPARE(row(seven).value(QStringLiteral("Name")).toString(), QStringLiteral("Loop 7"));
    QCOMPARE(row(four).value(QStringLiteral("isvalid")).toString(), QStringLiteral("false"));
    // The refused change was closed like the accepted one.
    QCOMPARE(changeCommands(0x1002), 2);
    QCOMPARE(changeCommands(0x1001), 2);
}

void TestDeviceSlotDelete::emptySlotsAreLeftAlone()
{
    const int empty = addSlotRow(true, 9);
    // emptySlots reports the one row it changed, so row 9 is already an empty slot when erase sees
    // it.
    QVERIFY(SLoopRepository::emptySlots({empty}, SLoopRepository::E_KIND_DEVICE) == 1);
    // A slot number outside the model's slots never becomes a folder name.
    const int outside = addSlotRow(true, 250);
    const SDeviceSlotEraser::stOutcome outcome =
        SDeviceSlotEraser::erase(SDeviceHandler::instance(), rows({empty, outside}), true);
    QCOMPARE(outcome.emptiedSlots, QList<int>());
    QCOMPARE(outcome.failedSlots, QList<int> {250});
    // No change command was sent, because neither row produced a folder to delete.
    QCOMPARE(changeCommands(0x1002), 0);
    // The simulator also counted no request under 9, so the emptied slot was never asked for on
    // the pedal.
    QCOMPARE(m_pedal->sim->stats().requestsById.value(9), 0);
}

QTEST_GUILESS_MAIN(TestDeviceSlotDelete)
#include "tst_deviceslotdelete.moc"
