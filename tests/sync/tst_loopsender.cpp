/*
 * Tests SLoopSender, which writes library or pedal loops into a virtual pedal's slots one at a
 * time or as a batch, and SSyncOperations, which drives it through hooks. Each test mirrors the
 * pedal's memories into a temporary library. It builds library rows with libraryLoop and pairs
 * each source with a target slot row through intoSlots. It then sends them and checks the pedal's
 * slots, the mirrored rows, the audio format on the pedal and the failure summary. Faults injected
 * into the simulator make writes, reads or the whole pedal fail partway. cleanup empties the
 * library, drops the device handler and resets the process-wide continue flag between rows.
 */
#include "audiofixtures.h"
#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sdevicemirror.h"
#include "sync/sloopimporter.h"
#include "sync/sloopsender.h"
#include "sync/ssyncoperations.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QDirIterator>
#include <QTemporaryDir>

using namespace SyncFixture;

// Loops written into a pedal's slots one by one or as a batch, without widgets:
// a virtual pedal mirrored into a temporary library. Whatever fails, the pedal
// and the library agree, and the summary names every loop that was not written.
class TestLoopSender : public QObject
{
    Q_OBJECT
private:
    // The pedal started and its memories mirrored.
    static bool connectAndMirror(PedalFixture& pedal);
    // A library row for a file, named name.
    static QSqlRecord libraryLoop(const QString& name, const QString& file, bool withIds = true);
    // Pairs sources[i] with the mirrored row of slot firstSlot + i. Any missing slot row yields an
    // empty list, which callers catch by checking its size.
    static QList<SLoopSender::stItem> intoSlots(const QList<QSqlRecord>& sources, int firstSlot, bool internal,
                                                const QString& deviceId);
    // The sender's target: the simulator's port path as device id, the model, and which memory.
    static SLoopSender::stTarget targetOf(const PedalFixture& pedal, bool internal);

    // Holds the test WAV files, including the per-format and same-named files some tests write.
    QTemporaryDir m_files;
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void batchNamesEveryLoopNotWritten_data();
    void batchNamesEveryLoopNotWritten();
    void audioInThePedalsFormat_data();
    void audioInThePedalsFormat();
    void newLoopGetsOneIdentifier();
    void loopsNamedAlikeKeepTheirOwnAudio();
    void pedalLoopReadFirst_data();
    void pedalLoopReadFirst();
    void operationStopsAndReportsThroughItsHooks_data();
    void operationStopsAndReportsThroughItsHooks();
};

bool TestLoopSender::connectAndMirror(PedalFixture& pedal)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData device;
    if (!pedal.start() || !handler->detectDevice(false, &device))
        return false;
    handler->readInternalMemory(device, nullptr);
    if (!SDeviceMirror().mirror(device, true))
        return false;
    // Only pedals set up with an external folder have a second memory to read and mirror.
    if (pedal.config.externalDir.isEmpty())
        return true;
    handler->readExternalMemory(device, nullptr);
    return SDeviceMirror().mirror(device, false);
}

QSqlRecord TestLoopSender::libraryLoop(const QString& name, const QString& file, bool withIds)
{
    stLoop loop;
    loop.name = name;
    loop.filePath = file;
    loop.length = 1.0f;
    loop.rating = 2;
    // When withIds is false the loop has no patch or origin id, so the sender must create one;
    // newLoopGetsOneIdentifier relies on this.
    if (withIds) {
        loop.patchId = QStringLiteral("patch-") + name;
        loop.originId = QStringLiteral("origin-") + name;
    }
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    // A failed insert returns an empty record, which later steps or comparisons catch.
    if (!SLoopRepository::insert(records))
        return {};
    // The id is read back from records after insert, so insert is relied on to store the new row's
    // id there. The row is then reloaded in the library's own form.
    return SLoopRepository::rows({records.first().value(QStringLiteral("id")).toInt()}).value(0);
}

QList<SLoopSender::stItem> TestLoopSender::intoSlots(const QList<QSqlRecord>& sources, int firstSlot, bool internal,
                                                     const QString& deviceId)
{
    QList<SLoopSender::stItem> items;
    for (int i = 0; i < sources.size(); ++i) {
        QSqlRecord row;
        // Slot rows come from the mirror, so connectAndMirror must have run first.
        if (!SDeviceSlotRepository::slotRow(deviceId, internal, firstSlot + i, row))
            return {};
        items << SLoopSender::stItem {sources.at(i), row};
    }
    return items;
}

SLoopSender::stTarget TestLoopSender::targetOf(const PedalFixture& pedal, bool internal)
{
    return {pedal.sim->portPath(), pedal.config.model, internal};
}

void TestLoopSender::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    QVERIFY(openLibrary(m_library));
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("tiny.wav")), 2, 64));
    // About 700 KB: two fit into a 2 MiB memory, a third does not.
    QVERIFY(writeWav(m_files.filePath(QStringLiteral("loop.wav")), 2, 175000));
}

void TestLoopSender::cleanup()
{
    emptyLibrary();
    SDeviceHandler::destroyInstance();
    // A test that lowers the process-wide flag would otherwise stop every later send.
    SGlobals::continueOperation() = true;
}

void TestLoopSender::batchNamesEveryLoopNotWritten_data()
{
    QTest::addColumn<quint32>("capacityKiB");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("failPattern");
    QTest::addColumn<QList<int>>("expected"); // the pedal's slots afterwards
    QTest::addColumn<QString>("summary");

    QTest::newRow("all written") << 8192u << "tiny.wav" << "" << QList<int> {1, 2, 3, 4, 5} << "";
    // Writes to Patch03 fail, so only L3 is missing. Slots 1, 2, 4 and 5 are still written, since
    // a batch goes on after a failure.
    QTest::newRow("third refused by the pedal")
        << 8192u << "tiny.wav" << "Patch03/PhraseA/phrase.wav" << QList<int> {1, 2, 4, 5}
        << "1 of 5 loops were not copied to the device:<br><br>The loop '<b>L3</b>' could not be written to slot 3 "
           "of the device. Slot 3 of the internal memory keeps what it held before.";
    // Two copies of loop.wav fill the 2048 KiB memory, so L3, L4 and L5 each fail for space, one
    // summary line each. The lines are joined by <br>.
    QTest::newRow("memory runs out")
        << 2048u << "loop.wav" << "" << QList<int> {1, 2}
        << "3 of 5 loops were not copied to the device:<br><br>"
           "There is not enough space on internal storage to copy the file '<b>loop.wav</b>'. Please free some space "
           "and try again.<br>"
           "There is not enough space on internal storage to copy the file '<b>loop.wav</b>'. Please free some space "
           "and try again.<br>"
           "There is not enough space on internal storage to copy the file '<b>loop.wav</b>'. Please free some space "
           "and try again.";
    // No loop converts, so the pedal stays empty and all five lines name their slots 1 to 5.
    QTest::newRow("unreadable audio")
        << 8192u << "missing.wav" << "" << QList<int> {}
        << "5 of 5 loops were not copied to the device:<br><br>"
           "The file '<b>missing.wav</b>' for slot 1 could not be converted to the device format.<br>"
           "The file '<b>missing.wav</b>' for slot 2 could not be converted to the device format.<br>"
           "The file '<b>missing.wav</b>' for slot 3 could not be converted to the device format.<br>"
           "The file '<b>missing.wav</b>' for slot 4 could not be converted to the device format.<br>"
           "The file '<b>missing.wav</b>' for slot 5 could not be converted to the device format.";
}

void TestLoopSender::batchNamesEveryLoopNotWritten()
{
    QFETCH(quint32, capacityKiB);
    QFETCH(QString, file);
    QFETCH(QString, failPattern);
    QFETCH(QList<int>, expected);
    QFETCH(QString, summary);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false, capacityKiB);
    QVERIFY(connectAndMirror(pedal));
    QList<QSqlRecord> sources;
    for (int i = 1; i <= 5; ++i)
        sources << libraryLoop(QStringLiteral("L%1").arg(i), m_files.filePath(file));
    const QList<SLoopSender::stItem> items = intoSlots(sources, 1, true, pedal.sim->portPath());
    QCOMPARE(items.size(), 5);
    if (!failPattern.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = failPattern;
        pedal.sim->setFault(fault);
    }

    SLoopSender sender(SDeviceHandler::instance(), targetOf(pedal, true));
    int reports = 0;
    sender.setMemoryReport([&reports](const stDeviceData&) { ++reports; });
    QStringList started;
    // Collects the name passed when each item begins, failed or not.
    sender.setStarting([&started](const QString& name) { started << name; });
    const QList<int> written = sender.sendAll(items);
    pedal.sim->setFault(SPedalFault());

    // Summary lines appear in slot order after a count line of the form "failed of total".
    QCOMPARE(sender.summary(5), summary);
    QCOMPARE(started.size(), 5);
    // One memory report per item, whether or not it was written.
    QCOMPARE(reports, 5);
    // Each item ends either written or among the failures, never both and never neither.
    QCOMPARE(written.size() + sender.failures().size(), 5);
    QCOMPARE(pedal.slots(true), expected);
    // The mirror shows exactly what the pedal took.
    QStringList mirrored;
    for (int slot : expected)
        mirrored << QStringLiteral("%1|L%1|patch-L%1").arg(slot);
    QCOMPARE(deviceRows(true), mirrored);
    // Nothing converted or read for the copy stays behind.
    QDirIterator left(SGlobals::workingFolder(), {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList leftovers;
    while (left.hasNext()) {
        const QString path = left.next();
        // Files under /Internal/ are the mirrored pedal memory. Any other WAV is a converted or
        // read copy left behind.
        if (!path.contains(QStringLiteral("/Internal/")))
            leftovers << path;
    }
    QCOMPARE(leftovers, QStringList());
}

void TestLoopSender::audioInThePedalsFormat_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<int>("expectedChannels");

    // A 48 kHz stereo file onto the mono model arrives as 44.1 kHz, 16-bit, one channel.
    QTest::newRow("48 kHz stereo onto a mono model") << "Ostino Alto" << 48000 << 2 << false << 1;
    // A file already at 44.1 kHz, 16-bit stereo on the stereo model is copied byte for byte.
    QTest::newRow("pedal's own format sent as it is") << "Ostino Alto HD" << 44100 << 2 << true << 2;
    // Mono onto the stereo model is widened to two channels, so the bytes differ.
    QTest::newRow("mono onto a stereo model") << "Ostino Alto HD" << 44100 << 1 << false << 2;
}

void TestLoopSender::audioInThePedalsFormat()
{
    QFETCH(QString, model);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, unchanged);
    QFETCH(int, expectedChannels);

    using namespace AudioFixtures;
    const QString file = m_files.filePath(QStringLiteral("format-%1-%2.wav").arg(rate).arg(channels));
    // rate / 10 frames make a 0.1-second tone, repeated on each channel.
    Channels data(size_t(channels), tone(rate / 10, 440.0, rate, 0.5));
    QVERIFY(writeFile(file, wavBytes(data, rate, Encoding::Int16)));
    PedalFixture pedal(model, false);
    QVERIFY(connectAndMirror(pedal));
    const QList<SLoopSender::stItem> items =
        intoSlots({libraryLoop(QStringLiteral("Tone"), file)}, 7, true, pedal.sim->portPath());
    SLoopSender sender(SDeviceHandler::instance(), targetOf(pedal, true));
    QVERIFY2(sender.send(items.first().source, items.first().slotRow), qPrintable(sender.error()));

    // Slot 7 of internal memory is the folder Patch07; each slot's audio sits at
    // PhraseA/phrase.wav.
    const QString sent = pedal.dir(true) + QStringLiteral("/Patch07/PhraseA/phrase.wav");
    const Audio audio = read(sent);
    QVERIFY(audio.ok);
    QCOMPARE(audio.rate, 44100.0);
    QCOMPARE(audio.bits, 16);
    QCOMPARE(int(audio.data.size()), expectedChannels);
    QFile original(file), copy(sent);
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // The bytes match only when no conversion was needed.
    QCOMPARE(original.readAll() == copy.readAll(), unchanged);
}

void TestLoopSender::newLoopGetsOneIdentifier()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(connectAndMirror(pedal));
    // false leaves the loop without patch or origin ids.
    const QSqlRecord source = libraryLoop(QStringLiteral("Fresh"), m_files.filePath(QStringLiteral("tiny.wav")), false);
    const QList<SLoopSender::stItem> items = intoSlots({source}, 2, true, pedal.sim->portPath());
    SLoopSender sender(SDeviceHandler::instance(), targetOf(pedal, true));
    QVERIFY(sender.send(items.first().source, items.first().slotRow));

    const QSqlRecord library = SLoopRepository::rows({source.value(QStringLiteral("id")).toInt()}).value(0);
    const QString id = library.value(QStringLiteral("guidpatch")).toString();
    // The new id parses as a UUID but is stored without braces, and the origin id takes the same
    // value.
    QVERIFY(!QUuid::fromString(id).isNull());
    QVERIFY(!id.startsWith(QLatin1Char('{')));
    QCOMPARE(library.value(QStringLiteral("guidoriginal")).toString(), id);
    // The mirrored device row carries the same id as the library row, so one identifier links
    // both.
    QCOMPARE(deviceRows(true), QStringList {QStringLiteral("2|Fresh|") + id});

    // Sending a slot's row onto itself changes nothing.
    QSqlRecord row;
    QVERIFY(SDeviceSlotRepository::slotRow(pedal.sim->portPath(), true, 2, row));
    const quint64 requests = pedal.sim->stats().requests;
    // Source and slot row are the same record, so the sender returns success without sending any
    // request to the pedal.
    QVERIFY(sender.send(row, row));
    QCOMPARE(pedal.sim->stats().requests, requests);
}

void TestLoopSender::loopsNamedAlikeKeepTheirOwnAudio()
{
    // Two files of one name in different folders, both converted in one batch.
    using namespace AudioFixtures;
    QStringList files;
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(QDir().mkpath(m_files.filePath(QString::number(i))));
        files << m_files.filePath(QStringLiteral("%1/Groove.wav").arg(i));
        // 4800 × i frames at 48 kHz make tones of 0.1 s and 0.2 s.
        Channels data(2, tone(4800 * i, 440.0, 48000, 0.5));
        QVERIFY(writeFile(files.last(), wavBytes(data, 48000, Encoding::Int24)));
    }
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(connectAndMirror(pedal));
    const QList<SLoopSender::stItem> items =
        intoSlots({libraryLoop(QStringLiteral("Groove"), files.at(0)), libraryLoop(QStringLiteral("Groove"), files.at(1))},
                  1, true, pedal.sim->portPath());
    SLoopSender sender(SDeviceHandler::instance(), targetOf(pedal, true));
    QCOMPARE(sender.sendAll(items).size(), 2);
    const int first = read(pedal.dir(true) + QStringLiteral("/Patch01/PhraseA/phrase.wav")).frames();
    const int second = read(pedal.dir(true) + QStringLiteral("/Patch02/PhraseA/phrase.wav")).frames();
    // At 44.1 kHz these lengths are 4410 and 8820 frames, within 64 frames of tolerance. If both
    // conversions ended up in one file, the two lengths would match instead.
    QVERIFY2(qAbs(first - 4410) < 64 && qAbs(second - 8820) < 64, qPrintable(QStringLiteral("%1 %2").arg(first).arg(second)));
}

void TestLoopSender::pedalLoopReadFirst_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("vanish");

    QTest::newRow("read, then written") << "Bass" << false;
    // The name has path separators and parent steps; the check below ensures no file named x*
    // appears anywhere under the temp folder.
    QTest::newRow("a name that climbs out of its folder") << "../../x" << false;
    QTest::newRow("pedal gone during the read") << "Bass" << true;
}

void TestLoopSender::pedalLoopReadFirst()
{
    QFETCH(QString, name);
    QFETCH(bool, vanish);

    // A loop of the external memory, not read before, copied into the internal one.
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    QVERIFY(pedal.makeSlot(false, 4, name));
    const QString audio = pedal.dir(false) + QStringLiteral("/Patch04/PhraseA/phrase.wav");
    QVERIFY(writeWav(audio, 2, 100000));
    QVERIFY(connectAndMirror(pedal));
    QSqlRecord source;
    QVERIFY(SDeviceSlotRepository::slotRow(pedal.sim->portPath(), false, 4, source));
    QCOMPARE(source.value(QStringLiteral("Name")).toString(), name);
    // Without temppath the pedal's loop has no local copy, so the sender must read it from the
    // external memory before writing it.
    SLoopRecord::setNull(source, {QStringLiteral("temppath")});
    const QList<SLoopSender::stItem> items =
        intoSlots({source, libraryLoop(QStringLiteral("After"), m_files.filePath(QStringLiteral("tiny.wav")))}, 1,
                  true, pedal.sim->portPath());
    if (vanish) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_VANISH;
        // The pedal vanishes partway through the requests that follow, during the read of the
        // external loop.
        fault.arg = 3;
        pedal.sim->setFault(fault);
    }

    SLoopSender sender(SDeviceHandler::instance(), targetOf(pedal, true));
    const QList<int> written = sender.sendAll(items);
    QStringList outside;
    QDirIterator climbed(QDir::tempPath(), {QStringLiteral("x*")}, QDir::Files, QDirIterator::Subdirectories);
    while (climbed.hasNext())
        outside << climbed.next();
    QCOMPARE(outside, QStringList());
    if (!vanish) {
        QCOMPARE(written.size(), 2);
        QFile original(audio), copy(pedal.dir(true) + QStringLiteral("/Patch01/PhraseA/phrase.wav"));
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        // The read and rewritten loop matches the external file byte for byte, since it is already
        // in the stereo model's format.
        QCOMPARE(copy.readAll(), original.readAll());
        return;
    }
    // Nothing half-read reaches the pedal, and both loops are named.
    QCOMPARE(written, QList<int>());
    QCOMPARE(pedal.slots(true), QList<int>());
    QCOMPARE(sender.failures().size(), 2);
    // The first failure is reported as the device being gone, not as a write error.
    QCOMPARE(sender.failures().at(0).reason, SLoopSender::E_REASON_GONE);
    QCOMPARE(sender.summary(2), QStringLiteral("2 of 2 loops were not copied to the device:<br><br>"
                                               "The device was disconnected before the loop '<b>Bass</b>' was copied "
                                               "to slot 1.<br>The device was disconnected before the loop "
                                               "'<b>After</b>' was copied to slot 2."));
}

void TestLoopSender::operationStopsAndReportsThroughItsHooks_data()
{
    // With stopAfter 1, cancelled turns true once L1 has begun, so L1 is still written and L2 and
    // L3 are not.
    QTest::addColumn<int>("stopAfter"); // loops begun before the hook says stop; 0: never
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QStringList>("begun");

    QTest::newRow("all written") << 0 << QList<int> {1, 2, 3} << QStringList {"L1", "L2", "L3"};
    QTest::newRow("stopped after the first") << 1 << QList<int> {1} << QStringList {"L1"};
}

void TestLoopSender::operationStopsAndReportsThroughItsHooks()
{
    QFETCH(int, stopAfter);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, begun);

    // The worker's write operation knows only what it is handed: the process-wide
    // flag stays set, and only the hook stops it.
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    QVERIFY(connectAndMirror(pedal));
    QList<QSqlRecord> sources;
    for (int i = 1; i <= 3; ++i)
        sources << libraryLoop(QStringLiteral("L%1").arg(i), m_files.filePath(QStringLiteral("tiny.wav")));
    stLoopsWriteRequest request;
    request.target = targetOf(pedal, true);
    request.items = intoSlots(sources, 1, true, pedal.sim->portPath());
    QCOMPARE(request.items.size(), 3);

    int batch = 0;
    QStringList started;
    QList<int> progress;
    SSyncOperations::stHooks hooks;
    hooks.beginBatch = [&batch](int count) { batch = count; };
    hooks.nextInBatch = [&started](const QString& name) { started << name; };
    hooks.progress = [&progress](int percent) { progress << percent; };
    // The only way to stop the operation; SGlobals::continueOperation is never touched.
    hooks.cancelled = [&started, stopAfter] { return stopAfter > 0 && started.size() >= stopAfter; };
    SSyncOperations operations(std::move(hooks));
    QString error;
    // writeToDevice fills request.written and request.failures, which the checks below read.
    const bool ok = operations.writeToDevice(request, error);

    // Cancellation through the hook leaves the process-wide flag set.
    QVERIFY(SGlobals::continueOperation().load());
    QCOMPARE(ok, stopAfter == 0);
    // beginBatch receives the number of items, 3, before any loop starts.
    QCOMPARE(batch, 3);
    QCOMPARE(started, begun);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(pedal.slots(true), expected);
    QCOMPARE(request.written.size(), expected.size());
    // Every item not written is a failure, and each has the cancelled reason.
    QCOMPARE(request.failures.size(), 3 - expected.size());
    for (const SLoopSender::stFailure& failure : request.failures)
        QCOMPARE(failure.reason, SLoopSender::E_REASON_CANCELLED);
    // Stopping the operation fills error; a full run leaves it empty.
    QCOMPARE(error.isEmpty(), stopAfter == 0);
}

QTEST_GUILESS_MAIN(TestLoopSender)
#include "tst_loopsender.moc"
