// Playback options of a pedal loop: the pedal's documents first, then the
// loop's row with the same new guidpatch. A refusal leaves the slot's documents,
// the handler's picture of the slot and the row as they were; a phrase the
// pedal took is put back when its patch cannot follow.

#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sdatabasemanager.h"
#include "pedalfixture.h"
#include "sync/sdevicemirror.h"
#include "sync/sdeviceoptionwriter.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

Q_DECLARE_METATYPE(SDeviceOptionWriter::E_DOCUMENT)

using namespace SyncFixture;

class TestDeviceOptionWriter : public QObject
{
    Q_OBJECT
private:
    SDatabaseManager m_db;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writesPedalThenRow_data();
    void writesPedalThenRow();
    void cutOffLeavesOldOrUnfinished_data();
    void cutOffLeavesOldOrUnfinished();
};

namespace {
QByteArray bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Slot 3 of the internal memory holds "Groove", read and mirrored; before is its
// loop with the row the panel knows it by (from the table it was picked in).
bool mirrorGroove(PedalFixture& pedal, stDeviceData& device, stLoop& before)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    if (!pedal.makeSlot(true, 3, QStringLiteral("Groove")) || !pedal.start() || !handler->detectDevice(false, &device))
        return false;
    stDeviceData memory = device;
    handler->readInternalMemory(memory, nullptr);
    if (!SDeviceMirror().mirror(memory, true) || !handler->internalCache() || handler->internalCache()->loops.size() != 1)
        return false;
    before = handler->internalCache()->loops.first();
    before.rowId = rows(QStringLiteral("SELECT id FROM loops WHERE deviceid IS NOT NULL AND storagepath='internal' "
                                       "AND \"Loop #\"=3"))
                       .value(0)
                       .value(0)
                       .toInt();
    return before.rowId > 0;
}

// The option edit made in the panel: the loop's new value, and its column and value in the row.
void edit(SDeviceOptionWriter::E_DOCUMENT document, stLoop& loop, QString& column, QString& value)
{
    if (document == SDeviceOptionWriter::E_PHRASE) {
        loop.beatsPerMinute = 97.0f;
        column = QStringLiteral("bpMinute");
        value = QString::number(SDatabaseManager::bpMinuteFromTempo(97.0f));
    } else {
        loop.rhythmType = QStringLiteral("8-Conga");
        column = QStringLiteral("RhythmType");
        value = loop.rhythmType;
    }
}
} // namespace

void TestDeviceOptionWriter::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(openLibrary(m_db));
}

void TestDeviceOptionWriter::init()
{
    emptyLibrary();
}

void TestDeviceOptionWriter::cleanup()
{
    SDeviceHandler::destroyInstance();
}

void TestDeviceOptionWriter::writesPedalThenRow_data()
{
    QTest::addColumn<SDeviceOptionWriter::E_DOCUMENT>("document");
    QTest::addColumn<QString>("refused"); // device paths the pedal refuses; empty: none
    QTest::addColumn<bool>("written");

    const auto phrase = SDeviceOptionWriter::E_PHRASE;
    const auto patch = SDeviceOptionWriter::E_PATCH;
    QTest::newRow("tempo taken") << phrase << QString() << true;
    QTest::newRow("tempo: phrase refused") << phrase << "*/phrase.xml" << false;
    QTest::newRow("tempo: phrase taken, patch refused") << phrase << "*/patch.xml" << false;
    QTest::newRow("rhythm taken") << patch << QString() << true;
    QTest::newRow("rhythm: patch refused") << patch << "*/patch.xml" << false;
}

void TestDeviceOptionWriter::writesPedalThenRow()
{
    QFETCH(SDeviceOptionWriter::E_DOCUMENT, document);
    QFETCH(QString, refused);
    QFETCH(bool, written);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    stDeviceData device;
    stLoop before;
    QVERIFY(mirrorGroove(pedal, device, before));
    SDeviceHandler* handler = SDeviceHandler::instance();
    const QString slotDir = pedal.dir(true) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(3);
    const QByteArray patchBefore = bytes(slotDir + QStringLiteral("/patch.xml"));
    const QByteArray phraseBefore = bytes(slotDir + QStringLiteral("/PhraseA/phrase.xml"));
    QVERIFY(!patchBefore.isEmpty() && !phraseBefore.isEmpty());
    // The panel's call: the shown record holds the loop as it was, the loop the new value.
    stDeviceData shown = *handler->internalCache();
    shown.loops = {before};
    stLoop changed = before;
    QString column, value;
    edit(document, changed, column, value);
    if (!refused.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = refused;
        pedal.sim->setFault(fault);
    }
    QString patchId;
    QCOMPARE(SDeviceOptionWriter::write(shown, changed, document, column, value, &patchId), written);
    pedal.sim->setFault(SPedalFault());

    const QSqlRecord row = rows(QStringLiteral("SELECT * FROM loops WHERE id=%1").arg(before.rowId)).value(0);
    stLoop onPedal;
    SLoopDocuments::readPatchDocument(slotDir + QStringLiteral("/patch.xml"), onPedal);
    SLoopDocuments::readPhraseDocument(slotDir + QStringLiteral("/PhraseA/phrase.xml"), onPedal);
    const stLoop cached = handler->internalCache()->loops.value(0);
    if (written) {
        QVERIFY(!patchId.isEmpty() && patchId != before.patchId);
        QCOMPARE(onPedal.patchId, patchId);
        QCOMPARE(row.value(QStringLiteral("guidpatch")).toString(), patchId);
        QCOMPARE(row.value(column).toString(), value);
        QCOMPARE(cached.patchId, patchId);
        if (document == SDeviceOptionWriter::E_PHRASE)
            QCOMPARE(onPedal.beatsPerMinute, 97.0f);
        else
            QCOMPARE(onPedal.rhythmType, changed.rhythmType);
    } else {
        // The slot holds one version, the one it had.
        QCOMPARE(bytes(slotDir + QStringLiteral("/patch.xml")), patchBefore);
        QCOMPARE(bytes(slotDir + QStringLiteral("/PhraseA/phrase.xml")), phraseBefore);
        QCOMPARE(row.value(QStringLiteral("guidpatch")).toString(), before.patchId);
        QCOMPARE(row.value(QStringLiteral("RhythmType")).toString(), before.rhythmType);
        QCOMPARE(cached.patchId, before.patchId);
        QCOMPARE(cached.beatsPerMinute, before.beatsPerMinute);
        QCOMPARE(cached.rhythmType, before.rhythmType);
    }
}

void TestDeviceOptionWriter::cutOffLeavesOldOrUnfinished_data()
{
    QTest::addColumn<SDeviceOptionWriter::E_DOCUMENT>("document");
    QTest::addColumn<int>("blocks"); // file blocks answered before the pedal is pulled out
    // Both documents read aside, then the phrase and the patch written: every cut.
    for (int blocks = 0; blocks < 4; ++blocks)
        QTest::addRow("tempo, pulled after %d blocks", blocks) << SDeviceOptionWriter::E_PHRASE << blocks;
    // The patch document alone.
    for (int blocks = 0; blocks < 2; ++blocks)
        QTest::addRow("rhythm, pulled after %d blocks", blocks) << SDeviceOptionWriter::E_PATCH << blocks;
}

// Wherever the link goes during an option edit, the slot holds its old documents
// or no loop (named unfinished on the next read), never the new phrase under the
// old patch; and what the writer reports is what the pedal holds.
void TestDeviceOptionWriter::cutOffLeavesOldOrUnfinished()
{
    QFETCH(SDeviceOptionWriter::E_DOCUMENT, document);
    QFETCH(int, blocks);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    stDeviceData device;
    stLoop before;
    QVERIFY(mirrorGroove(pedal, device, before));
    SDeviceHandler* handler = SDeviceHandler::instance();
    const QString slotDir = pedal.dir(true) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(3);
    const QByteArray patchBefore = bytes(slotDir + QStringLiteral("/patch.xml"));
    const QByteArray phraseBefore = bytes(slotDir + QStringLiteral("/PhraseA/phrase.xml"));
    stDeviceData shown = *handler->internalCache();
    shown.loops = {before};
    stLoop changed = before;
    QString column, value;
    edit(document, changed, column, value);
    SPedalFault fault;
    fault.mode = SPedalFault::E_VANISH;
    fault.arg = blocks;
    pedal.sim->setFault(fault);
    stWriteReport report;
    const bool written = SDeviceOptionWriter::write(shown, changed, document, column, value, nullptr, &report);
    QVERIFY2(!written, "the fault came too late to cut the edit off");
    QVERIFY(pedal.sim->hasVanished());

    const QByteArray patchAfter = bytes(slotDir + QStringLiteral("/patch.xml"));
    const QByteArray phraseAfter = bytes(slotDir + QStringLiteral("/PhraseA/phrase.xml"));
    const bool old = patchAfter == patchBefore && phraseAfter == phraseBefore;
    QVERIFY2(old || patchAfter.isEmpty(), "a patch document stands beside a phrase it was not written with");
    // The report says so: the old value kept only when the pedal has it.
    if (old)
        QVERIFY2(report.outcome == stWriteReport::E_UNTOUCHED || report.outcome == stWriteReport::E_RESTORED,
                 qPrintable(report.message));
    else
        QVERIFY2(report.outcome == stWriteReport::E_DAMAGED || report.outcome == stWriteReport::E_EMPTIED,
                 qPrintable(report.message));
    const QSqlRecord row = rows(QStringLiteral("SELECT * FROM loops WHERE id=%1").arg(before.rowId)).value(0);
    QCOMPARE(row.value(QStringLiteral("guidpatch")).toString(), before.patchId);

    // Plugged in again, the pedal reads as the old loop or as an unfinished write.
    SDeviceHandler::destroyInstance();
    QVERIFY(pedal.start());
    handler = SDeviceHandler::instance();
    QVERIFY(handler->detectDevice(false, &device));
    stDeviceData reread = device;
    handler->readInternalMemory(reread, nullptr);
    if (old) {
        QCOMPARE(reread.loops.size(), 1);
        QCOMPARE(reread.loops.first().patchId, before.patchId);
    } else {
        QVERIFY(reread.loops.isEmpty());
        QCOMPARE(reread.incomplete.size(), 1);
        QVERIFY(reread.incomplete.first().unfinished);
    }
}

QTEST_GUILESS_MAIN(TestDeviceOptionWriter)
#include "tst_deviceoptionwriter.moc"
