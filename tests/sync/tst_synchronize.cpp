/*
 * Tests the synchronisation of a simulated pedal's two loop memories with a loop library, which is
 * both a database and a folder of audio files. Helpers build slots in the virtual pedal's folders
 * and insert library rows. connect then starts the pedal, reads and mirrors both memories, and
 * builds two sync tables that point at each other. Each test either drives the tables' choices and
 * renames, or runs the applier over a table into a result, then checks the pedal's files, the
 * library folder and the database rows. cleanup empties the library rows, destroys the device
 * handler singleton and deletes the library folder after each test function.
 */
#include "audio/saudiofileinfo.h"
#include "audiofixtures.h"
#include "device/sdevicehandler.h"
#include "device/sloopdocuments.h"
#include "library/sloopnames.h"
#include "library/slooprepository.h"
#include "sync/sdevicemirror.h"
#include "sync/sloopimporter.h"
#include "sync/spedalloopfetcher.h"
#include "sync/ssyncapplier.h"
#include "sync/ssynctable.h"
#include "pedalfixture.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace SyncFixture;

// Synchronising the pedal's loops with the library, without widgets: the rows a
// memory offers and their default choices, the rules between choices, and the
// apply step checked on the virtual pedal's folders and in a temporary library.
class TestSynchronize : public QObject
{
    Q_OBJECT
private:
    // Describes one slot to create on the virtual pedal; by default a loop in internal slot 1 with
    // 64 frames of audio.
    struct stSlot
    {
        bool internal = true;
        int slot = 1;
        QString name;
        QString patchId; // empty: the pedal has no identifiers for it
        // Written to the patch document as the loop's origin; tables compare it with library rows
        // to find other versions of a loop.
        QString originId;
        // Tests give each slot its own length, so each slot's audio bytes differ and a copied file
        // can be matched to its source by comparing bytes.
        int frames = 64;
    };
    // A slot on the pedal with the given identifiers (audio of `frames` frames).
    static bool makeSlot(const PedalFixture& pedal, const stSlot& slot);
    // Builds the same "PatchNN/PhraseA/phrase.wav" path that makeSlot writes to.
    static QString slotAudio(const PedalFixture& pedal, bool internal, int slot);
    // The result of readPatchDocument is ignored, so an unreadable document yields a
    // default-constructed loop.
    static stLoop slotPatch(const PedalFixture& pedal, bool internal, int slot);
    // A library loop with its file; its row id.
    static int addLibraryLoop(const QString& name, const QString& patchId, const QString& originId,
                              const QString& file);
    // Starts the pedal, reads both memories and mirrors them; the tables built from them.
    static bool connect(PedalFixture& pedal, SSyncTable& internal, SSyncTable& external);
    // A table built from loops alone (no pedal), against the library.
    static SSyncTable tableOf(const QStringList& names);
    // Renders a row's three choices as letters in column order, e.g. "--L" for a row set only to
    // replace in the library.
    static QString choices(const SSyncTable::stRow& row);
    // A file that cannot be opened gives an empty array, so a missing file compares equal to an
    // empty one.
    static QByteArray bytes(const QString& path);
    // The folder the applier writes added loops into; cleanup removes it recursively after each
    // test.
    static QString library() { return SPedalLoopFetcher::libraryFolder(); }

    // Opened once in initTestCase and kept for the whole run; between tests only its rows are
    // emptied.
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void defaultChoices_data();
    void defaultChoices();
    void choiceRules_data();
    void choiceRules();
    void duplicateNames_data();
    void duplicateNames();
    void appliesEveryChoice();
    void failedStepsLeaveBothSides_data();
    void failedStepsLeaveBothSides();
    void pedalVanishesMidApply();
    void renameFromTable();
    void longNamesAdded();
};

bool TestSynchronize::makeSlot(const PedalFixture& pedal, const stSlot& slot)
{
    // The slot folder is the memory's directory plus "Patch" and the slot number text from the
    // document code.
    const QString folder =
        pedal.dir(slot.internal) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot.slot));
    // Only the model name is set; the document writers receive it alongside the loop.
    stDeviceData device;
    device.name = pedal.config.model;
    stLoop loop;
    loop.name = slot.name;
    loop.loopNumber = quint32(slot.slot);
    loop.beatsPerMinute = 100.0f;
    loop.rating = 2;
    loop.patchId = slot.patchId;
    loop.originId = slot.originId;
    // The phrase identifier is the patch identifier, so a slot without identifiers gets an empty
    // phrase identifier too.
    loop.phraseId = slot.patchId;
    // The audio gets the pedal's channel count. Any failing step returns false, so the caller's
    // QVERIFY fails at the slot that could not be made.
    if (!QDir().mkpath(folder + QStringLiteral("/PhraseA")) ||
        !writeWav(folder + QStringLiteral("/PhraseA/phrase.wav"), int(pedal.config.channelCount()), slot.frames) ||
        !SLoopDocuments::writePatchDocument(device, loop, folder) ||
        !SLoopDocuments::writePhraseDocument(device, loop, folder + QStringLiteral("/PhraseA")))
        return false;
    // With a patch identifier given, the documents are left as written.
    if (!slot.patchId.isEmpty())
        return true;
    // The document writer always gives a loop an identifier; a pedal's own loops may have none.
    QFile patch(folder + QStringLiteral("/patch.xml"));
    if (!patch.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(patch.readAll());
    patch.close();
    // Strips every <ID>…</ID> element from the patch document's text.
    text.remove(QRegularExpression(QStringLiteral("<ID>[^<]*</ID>")));
    // Reopening with Truncate replaces the whole file. A write of zero bytes counts as failure, so
    // a document that became empty would make the slot fail.
    return patch.open(QIODevice::WriteOnly | QIODevice::Truncate) && patch.write(text.toUtf8()) > 0;
}

QString TestSynchronize::slotAudio(const PedalFixture& pedal, bool internal, int slot)
{
    return pedal.dir(internal) + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot)) +
           QStringLiteral("/PhraseA/phrase.wav");
}

stLoop TestSynchronize::slotPatch(const PedalFixture& pedal, bool internal, int slot)
{
    stLoop loop;
    // Reads the same patch.xml that makeSlot wrote or edited.
    SLoopDocuments::readPatchDocument(pedal.dir(internal) + QStringLiteral("/Patch") +
                                          SLoopDocuments::slotNumberText(quint32(slot)) + QStringLiteral("/patch.xml"),
                                      loop);
    return loop;
}

// Builds the record with the importer's own mapping and inserts it. The row id is then read from
// that record, and -1 is returned when the insert fails.
int TestSynchronize::addLibraryLoop(const QString& name, const QString& patchId, const QString& originId,
                                    const QString& file)
{
    stLoop loop;
    loop.name = name;
    loop.patchId = patchId;
    loop.originId = originId;
    loop.filePath = file;
    // A nonzero length is always given; file may be empty for rows that need no audio.
    loop.length = 1.0f;
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    return SLoopRepository::insert(records) ? records.first().value(QStringLiteral("id")).toInt() : -1;
}

bool TestSynchronize::connect(PedalFixture& pedal, SSyncTable& internal, SSyncTable& external)
{
    // The handler is a singleton; cleanup destroys it so the next test detects its own pedal
    // afresh.
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData device;
    if (!pedal.start() || !handler->detectDevice(false, &device))
        return false;
    // Each memory is read into its own copy of the detected device, so the two reads do not share
    // loops.
    stDeviceData in = device;
    stDeviceData ex = device;
    handler->readInternalMemory(in, nullptr);
    handler->readExternalMemory(ex, nullptr);
    // The flag selects internal (true) or external (false). Mirroring must succeed before the
    // tables are built from the handler's caches.
    if (!SDeviceMirror().mirror(in, true) || !SDeviceMirror().mirror(ex, false))
        return false;
    const bool built = internal.build(handler->internalCache(), true) && external.build(handler->externalCache(), false);
    // The tables are linked even when a build failed; each consults the other for names taken in
    // the other memory.
    internal.setOther(&external);
    external.setOther(&internal);
    return built;
}

// Slots are numbered from 1 and patch identifiers follow the slot, e.g. "Old1" in slot 2 gets
// "patch-2". Its origin "origin-old1" also goes to a library row "library-2", so the row becomes
// another version.
SSyncTable TestSynchronize::tableOf(const QStringList& names)
{
    // "New..." loops are new to the library, "Old..." ones have another version there.
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");
    quint32 slot = 0;
    for (const QString& name : names) {
        stLoop loop;
        loop.name = name;
        loop.loopNumber = ++slot;
        loop.patchId = QStringLiteral("patch-%1").arg(slot);
        // Lower-casing the name means "Old Intro" and "old intro" share one origin.
        loop.originId = QStringLiteral("origin-%1").arg(name.toLower());
        device.loops << loop;
        // The prefix test ignores case, so "old intro" gets a library row as well.
        if (name.startsWith(QLatin1String("Old"), Qt::CaseInsensitive))
            addLibraryLoop(name, QStringLiteral("library-%1").arg(slot), loop.originId, QString());
    }
    SSyncTable table;
    // Built as an internal memory with no pedal behind it; the build result is not checked here.
    table.build(&device, true);
    return table;
}

QString TestSynchronize::choices(const SSyncTable::stRow& row)
{
    // Letters are A (add), O (replace on device) and L (replace in library), with '-' for an
    // unchecked box.
    return QString(row.addToLibrary ? 'A' : '-') + QString(row.replaceOnDevice ? 'O' : '-') +
           QString(row.replaceInLibrary ? 'L' : '-');
}

QByteArray TestSynchronize::bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSynchronize::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    // The library database is opened once, after the isolation check.
    QVERIFY(openLibrary(m_library));
}

void TestSynchronize::cleanup()
{
    // Library rows go first; the handler singleton and the library folder follow, so each test
    // starts empty.
    emptyLibrary();
    SDeviceHandler::destroyInstance();
    QDir(library()).removeRecursively();
}

void TestSynchronize::defaultChoices_data()
{
    QTest::addColumn<QString>("patchId");
    QTest::addColumn<QString>("originId");
    // Identifiers are matched as in tableOf: the same origin with another patch identifier means
    // another version.
    QTest::addColumn<QString>("libraryPatch"); // the library row's identifiers; empty: no row
    QTest::addColumn<QString>("libraryOrigin");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("choices");

    QTest::newRow("new") << "p1" << "o1" << "" << "" << true << int(SSyncTable::E_STATE_NEW) << "A--";
    // Pedal p2/o1 against library p1/o1: same origin, other patch identifier, so the default is
    // replace in library only.
    QTest::newRow("other version") << "p2" << "o1" << "p1" << "o1" << true << int(SSyncTable::E_STATE_OTHER_VERSION)
                                   << "--L";
    // Identical identifiers: the row is not offered at all, so state and choices go unused.
    QTest::newRow("same version") << "p1" << "o1" << "p1" << "o1" << false << 0 << "";
    // The library row's empty origin matches nothing. The pedal's loop gets fresh identifiers and
    // is offered as an add.
    QTest::newRow("no identifiers") << "" << "" << "p1" << "" << true << int(SSyncTable::E_STATE_NO_IDENTIFIERS)
                                    << "A--";
    // Identifiers are compared exactly.
    QTest::newRow("other case is another loop") << "P1" << "O1" << "p1" << "o1" << true
                                                << int(SSyncTable::E_STATE_NEW) << "A--";
}

// Puts the loop in external slot 7, so the internal table must stay empty and disabled.
void TestSynchronize::defaultChoices()
{
    QFETCH(QString, patchId);
    QFETCH(QString, originId);
    QFETCH(QString, libraryPatch);
    QFETCH(QString, libraryOrigin);
    QFETCH(bool, offered);
    QFETCH(int, state);
    QFETCH(QString, choices);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    // Brace order follows stSlot's fields; frames stays at its default of 64.
    QVERIFY(makeSlot(pedal, {false, 7, QStringLiteral("Loop"), patchId, originId}));
    if (!libraryPatch.isEmpty())
        QVERIFY(addLibraryLoop(QStringLiteral("Loop"), libraryPatch, libraryOrigin, QString()) > 0);
    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QVERIFY(internal.isEmpty());
    QVERIFY(!internal.isEnabled());
    QCOMPARE(external.count(), offered ? 1 : 0);
    QCOMPARE(external.isEnabled(), offered);
    if (!offered)
        return;
    const SSyncTable::stRow& row = external.row(0);
    QCOMPARE(int(row.state), state);
    QCOMPARE(this->choices(row), choices);
    // Only a loop the library holds another version of is offered a replacement.
    QCOMPARE(row.replaceOffered(), state == SSyncTable::E_STATE_OTHER_VERSION);
    QCOMPARE(row.loopNumber, 7u);
    QCOMPARE(row.newIdentifiers, patchId.isEmpty());
    // A loop without identifiers gets one new UUID string (36 characters, no braces) as both patch
    // and origin. The table's copy of the device carries it too.
    if (patchId.isEmpty()) {
        // One fresh identifier as both, in the row and in the memory it was built from.
        QVERIFY(QUuid::fromString(row.loop.patchId).isNull() == false);
        QCOMPARE(row.loop.patchId.size(), 36);
        QCOMPARE(row.loop.originId, row.loop.patchId);
        QCOMPARE(external.device().loops.first().patchId, row.loop.patchId);
    } else {
        QCOMPARE(row.loop.patchId, patchId);
    }
}

// Columns 2, 3 and 4 are add, replace on device and replace in library, matching the letters A, O
// and L.
void TestSynchronize::choiceRules_data()
{
    QTest::addColumn<QStringList>("loops");
    // "row:column:1|0" for one row's box, "*:column:1|0" for a column's header.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<bool>>("headers"); // allChecked of columns 2, 3, 4

    // Defaults here are A--, --L, --L. The column-4 header counts as checked because the new loop
    // is not offered that box, while column 2 is unchecked because rows 1 and 2 lack A.
    const QStringList three {"New1", "Old1", "Old2"};
    QTest::newRow("defaults") << three << QStringList {} << QStringList {"A--", "--L", "--L"}
                              << QList<bool> {false, false, true};
    // Checking add on Old1 clears its replace in library.
    QTest::newRow("add clears replace in library")
        << three << QStringList {"1:2:1"} << QStringList {"A--", "A--", "--L"} << QList<bool> {false, false, false};
    QTest::newRow("replace on Ostino clears replace in library")
        << three << QStringList {"1:3:1"} << QStringList {"A--", "-O-", "--L"} << QList<bool> {false, false, false};
    // Add and replace on device can both be set on one row, giving "AO-".
    QTest::newRow("add and replace on Ostino together")
        << three << QStringList {"1:3:1", "1:2:1"} << QStringList {"A--", "AO-", "--L"}
        << QList<bool> {false, false, false};
    // Checking replace in library last clears both add and replace on device on that row.
    QTest::newRow("replace in library clears both")
        << three << QStringList {"1:3:1", "1:2:1", "1:4:1"} << QStringList {"A--", "--L", "--L"}
        << QList<bool> {false, false, true};
    // Clicks on replace boxes of a new loop change nothing, because it is not offered them.
    QTest::newRow("replace not offered for a new loop")
        << three << QStringList {"0:3:1", "0:4:1"} << QStringList {"A--", "--L", "--L"}
        << QList<bool> {false, false, true};
    // A column click sets the box only on rows offering it; the new loop keeps "A--".
    QTest::newRow("column replace on Ostino")
        << three << QStringList {"*:3:1"} << QStringList {"A--", "-O-", "-O-"} << QList<bool> {false, true, false};
    // The later column click wins: the old rows end at "--L", and the new loop keeps its add.
    QTest::newRow("column add, then replace in library")
        << three << QStringList {"*:2:1", "*:4:1"} << QStringList {"A--", "--L", "--L"}
        << QList<bool> {false, false, true};
    // Unchecking the add column clears row 0 only; the old rows had no add to clear.
    QTest::newRow("column add off") << three << QStringList {"*:2:0"} << QStringList {"---", "--L", "--L"}
                                    << QList<bool> {false, false, true};
    QTest::newRow("column add on") << three << QStringList {"*:2:1"} << QStringList {"A--", "A--", "A--"}
                                   << QList<bool> {true, false, false};
    // Nothing offers a replace: its headers stay unchecked.
    QTest::newRow("column replace in library over new loops")
        << QStringList {"New1", "New2"} << QStringList {"*:4:1", "*:3:1"} << QStringList {"A--", "A--"}
        << QList<bool> {true, false, false};
}

void TestSynchronize::choiceRules()
{
    QFETCH(QStringList, loops);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);
    QFETCH(QList<bool>, headers);

    SSyncTable table = tableOf(loops);
    QCOMPARE(table.count(), int(loops.size()));
    // A "*" row applies the click to the column header; otherwise it sets one row's box.
    for (const QString& click : clicks) {
        const QStringList parts = click.split(QLatin1Char(':'));
        if (parts.at(0) == QLatin1String("*"))
            table.setColumn(parts.at(1).toInt(), parts.at(2) == QLatin1String("1"));
        else
            table.setChoice(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2) == QLatin1String("1"));
    }
    QStringList shown;
    for (const SSyncTable::stRow& row : table.rows())
        shown << choices(row);
    QCOMPARE(shown, expected);
    // The extra parentheses keep the brace list's commas from splitting the macro's arguments.
    QCOMPARE((QList<bool> {table.allChecked(2), table.allChecked(3), table.allChecked(4)}), headers);
}

void TestSynchronize::duplicateNames_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("rename"); // "row:name" before the check
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("expected");

    // Rows: Old Intro, old intro, Old Verse; the other memory holds OLD VERSE and Chorus.
    QTest::newRow("same name in the table") << QStringList {} << "" << 0 << int(SSyncTable::E_DUPLICATE_IN_TABLE);
    // Once row 1 adds instead of replacing in the library, row 0 is no longer flagged.
    QTest::newRow("other row not replacing in library")
        << QStringList {"1:2:1"} << "" << 0 << int(SSyncTable::E_DUPLICATE_NONE);
    QTest::newRow("renamed away") << QStringList {} << "1:Old Intro 2" << 0 << int(SSyncTable::E_DUPLICATE_NONE);
    // "Old Verse" in row 2 and "OLD VERSE" in the other memory differ only in case, which counts
    // as the same name.
    QTest::newRow("same name in the other memory")
        << QStringList {} << "" << 2 << int(SSyncTable::E_DUPLICATE_IN_OTHER);
}

void TestSynchronize::duplicateNames()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, rename);
    QFETCH(int, row);
    QFETCH(int, expected);

    SSyncTable table = tableOf({QStringLiteral("Old Intro"), QStringLiteral("old intro"), QStringLiteral("Old Verse")});
    stDeviceData otherDevice;
    // The other memory's loops carry no identifiers and are numbered 1 and 2 in order.
    for (const QString& name : {QStringLiteral("OLD VERSE"), QStringLiteral("Chorus")}) {
        stLoop loop;
        loop.name = name;
        loop.loopNumber = quint32(otherDevice.loops.size() + 1);
        otherDevice.loops << loop;
    }
    SSyncTable other;
    other.build(&otherDevice, false);
    // Only this table is linked to the other; the other is not linked back.
    table.setOther(&other);
    for (const QString& click : clicks) {
        const QStringList parts = click.split(QLatin1Char(':'));
        table.setChoice(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2) == QLatin1String("1"));
    }
    if (!rename.isEmpty())
        table.renameLoop(rename.section(QLatin1Char(':'), 0, 0).toInt(), rename.section(QLatin1Char(':'), 1));
    QCOMPARE(int(table.duplicateName(row)), expected);
}

void TestSynchronize::appliesEveryChoice()
{
    namespace AF = AudioFixtures;
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    // Internal: a new loop whose name is taken twice in the library folder, a loop
    // without identifiers and a name no file may carry, a loop the library has another
    // version of (replaced on the pedal). External: one replaced in the library.
    QVERIFY(makeSlot(pedal, {true, 1, QStringLiteral("Groove"), QStringLiteral("g1"), QStringLiteral("g0"), 100}));
    // A colon cannot appear in a file name; the add is expected as MyLoop.wav, and the pedal loop
    // is renamed to match.
    QVERIFY(makeSlot(pedal, {true, 2, QStringLiteral("My:Loop"), QString(), QString(), 120}));
    // Library Bass has b1/b0 and this slot has b2/b0, so it is another version; row 2 is later
    // switched to replace on device.
    QVERIFY(makeSlot(pedal, {true, 3, QStringLiteral("Bass"), QStringLiteral("b2"), QStringLiteral("b0"), 140}));
    // External Pad p2/p0 against library p1/p0 defaults to replace in library.
    QVERIFY(makeSlot(pedal, {false, 5, QStringLiteral("Pad"), QStringLiteral("p2"), QStringLiteral("p0"), 160}));

    QVERIFY(QDir().mkpath(library()));
    const QString groove = library() + QStringLiteral("/Groove.wav");
    QVERIFY(writeWav(groove, 2, 10));
    QVERIFY(writeWav(library() + QStringLiteral("/Groove01.wav"), 2, 11));
    // The library's Bass: 48 kHz, 24 bits, which the pedal cannot play as it is.
    const QString bass = library() + QStringLiteral("/Bass.wav");
    QVERIFY(AF::writeFile(bass, AF::wavBytes({AF::tone(4800, 440, 48000, 0.5), AF::tone(4800, 440, 48000, 0.5)},
                                             48000, AF::Encoding::Int24)));
    QVERIFY(addLibraryLoop(QStringLiteral("Bass"), QStringLiteral("b1"), QStringLiteral("b0"), bass) > 0);
    // The library's Pad has a file of another name; a different loop called Pad owns Pad.wav.
    const QString oldPad = library() + QStringLiteral("/Pad take 1.wav");
    QVERIFY(writeWav(oldPad, 2, 30));
    const int padRow = addLibraryLoop(QStringLiteral("Pad"), QStringLiteral("p1"), QStringLiteral("p0"), oldPad);
    const QString otherPad = library() + QStringLiteral("/Pad.wav");
    QVERIFY(writeWav(otherPad, 2, 31));
    const QByteArray otherPadBytes = bytes(otherPad);
    // This Pad has unrelated identifiers x1/x0, so its file must survive the Pad replacement
    // untouched.
    QVERIFY(addLibraryLoop(QStringLiteral("Pad"), QStringLiteral("x1"), QStringLiteral("x0"), otherPad) > 0);

    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QCOMPARE(internal.count(), 3);
    QCOMPARE(external.count(), 1);
    // Row 2 is the Bass slot; checking replace on device clears its default replace in library.
    internal.setChoice(2, SSyncTable::E_COLUMN_REPLACE_ON_DEVICE, true);
    QCOMPARE(choices(internal.row(2)), QStringLiteral("-O-"));
    QCOMPARE(choices(external.row(0)), QStringLiteral("--L"));
    // Pedal bytes are taken before apply so the library's copies can be compared with them
    // afterwards.
    const QByteArray grooveOnPedal = bytes(slotAudio(pedal, true, 1));
    const QByteArray myLoopOnPedal = bytes(slotAudio(pedal, true, 2));
    const QByteArray padOnPedal = bytes(slotAudio(pedal, false, 5));

    SSyncApplier applier(SDeviceHandler::instance());
    SSyncApplier::stResult result;
    // Both tables write into one result, hence four entries for the four loops.
    applier.apply(internal, result);
    applier.apply(external, result);
    QVERIFY2(result.ok(), qPrintable(SSyncApplier::lines(result).join(QLatin1Char('\n'))));
    QCOMPARE(result.entries.size(), 4);
    QCOMPARE(SSyncApplier::headline(result), QStringLiteral("4 loops synchronized."));

    // Added: byte for byte, under names no file had, and registered.
    QCOMPARE(bytes(library() + QStringLiteral("/Groove02.wav")), grooveOnPedal);
    QCOMPARE(bytes(library() + QStringLiteral("/MyLoop.wav")), myLoopOnPedal);
    QCOMPARE(result.added.size(), 2);
    // Paths are stored with native separators, quoted for the SQL condition.
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND Name='Groove02' AND guidpatch='g1' AND filepath=%1")
                       .arg(SDatabaseManager::quote(QDir::toNativeSeparators(library() + "/Groove02.wav")))),
             1);
    // The loop without identifiers: the pedal now carries the ones the library has, and its file's name.
    const stLoop myLoop = slotPatch(pedal, true, 2);
    QCOMPARE(myLoop.name, QStringLiteral("MyLoop"));
    QCOMPARE(myLoop.patchId.size(), 36);
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND Name='MyLoop' AND guidpatch=%1 AND guidoriginal=%1")
                       .arg(SDatabaseManager::quote(myLoop.patchId))),
             1);
    // Mirrored device rows read "slot|name|patchId".
    QVERIFY(deviceRows(true).contains(QStringLiteral("2|MyLoop|%1").arg(myLoop.patchId)));

    // Replaced on the pedal: converted to the pedal's format, with the library's identifiers.
    const SAudioFileInfo::stFormat sent = SAudioFileInfo::read(slotAudio(pedal, true, 3));
    QVERIFY(sent.readable);
    // The 48 kHz, 24-bit library file arrives on the pedal as 44.1 kHz, 16-bit stereo.
    QCOMPARE(sent.sampleRate, 44100.0);
    QCOMPARE(sent.bitsPerSample, 16);
    QCOMPARE(sent.channels, 2);
    QCOMPARE(slotPatch(pedal, true, 3).patchId, QStringLiteral("b1"));
    QVERIFY(deviceRows(true).contains(QStringLiteral("3|Bass|b1")));

    // Replaced in the library: the matched row's own file, and nobody else's.
    QCOMPARE(bytes(oldPad), padOnPedal);
    QCOMPARE(bytes(otherPad), otherPadBytes);
    const QSqlRecord pad = rows(QStringLiteral("SELECT * FROM loops WHERE id=%1").arg(padRow)).value(0);
    QCOMPARE(pad.value(QStringLiteral("guidpatch")).toString(), QStringLiteral("p2"));
    QCOMPARE(pad.value(QStringLiteral("filepath")).toString(), QDir::toNativeSeparators(oldPad));
    QCOMPARE(pad.value(QStringLiteral("inlibrary")).toString(), QStringLiteral("true"));

    // Nothing half-done is left in the library folder.
    QCOMPARE(QDir(library()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList {"Bass.wav", "Groove.wav", "Groove01.wav", "Groove02.wav", "MyLoop.wav", "Pad take 1.wav",
                           "Pad.wav"}));

    // Built again, the pedal offers nothing: every loop's version is in the library.
    SSyncTable again;
    // A rebuild from the handler's current cache finds every loop's version already in the
    // library.
    QVERIFY(again.build(SDeviceHandler::instance()->internalCache(), true));
    QVERIFY(again.isEmpty());

    // A Synchronize straight after, with both memories read from the pedal
    // again and matched as the window matches them, offers nothing either: not
    // the loop replaced on the pedal, nor any other.
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData device;
    QVERIFY(handler->detectDevice(false, &device));
    stDeviceData in = device;
    stDeviceData ex = device;
    handler->readInternalMemory(in, nullptr);
    handler->readExternalMemory(ex, nullptr);
    // The re-read leaves all three internal loops in the cache.
    QCOMPARE(handler->internalCache()->loops.size(), 3);
    SSyncTable internalAgain, externalAgain;
    QVERIFY(internalAgain.build(handler->internalCache(), true, SSyncApplier::deviceChecksum(handler, true),
                                SSyncApplier::devicePrint(handler, true)));
    QVERIFY(externalAgain.build(handler->externalCache(), false, SSyncApplier::deviceChecksum(handler, false),
                                SSyncApplier::devicePrint(handler, false)));
    QCOMPARE(internalAgain.count(), 0);
    QCOMPARE(externalAgain.count(), 0);
}

void TestSynchronize::failedStepsLeaveBothSides_data()
{
    QTest::addColumn<int>("column");
    // For "missing", no file is written, so libraryBytes is empty and the row points at an absent
    // path.
    QTest::addColumn<QString>("libraryFile"); // what the library's version holds: "wav", "garbage", "missing"
    // A pedal path the simulator fails to serve; an empty pattern means no fault is installed.
    QTest::addColumn<QString>("failPattern");
    // The message as the applier reports it; %1 is filled with the library file's native path.
    QTest::addColumn<QString>("message");

    QTest::newRow("add: audio unreadable on the pedal")
        << int(SSyncTable::E_COLUMN_ADD) << "wav" << "Patch04/PhraseA/phrase.wav"
        << "Its audio could not be read from the device; nothing was added.";
    QTest::newRow("replace on Ostino: library file not audio")
        << int(SSyncTable::E_COLUMN_REPLACE_ON_DEVICE) << "garbage" << ""
        << "The file 'Kept.wav' for slot 4 could not be converted to the device format.";
    QTest::newRow("replace on Ostino: library file missing")
        << int(SSyncTable::E_COLUMN_REPLACE_ON_DEVICE) << "missing" << ""
        << "The library's file %1 was not found; the device keeps its loop.";
    QTest::newRow("replace on Ostino: pedal refuses the slot")
        << int(SSyncTable::E_COLUMN_REPLACE_ON_DEVICE) << "wav" << "Patch04/PhraseA/phrase.wav"
        << "The loop 'Kept' could not be written to slot 4 of the device. The loop already in the slot could not be "
           "read, so it was left as it was.";
    QTest::newRow("replace in library: audio unreadable on the pedal")
        << int(SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY) << "wav" << "Patch04/PhraseA/phrase.wav"
        << "Its audio could not be read from the device; the library keeps its version.";
}

void TestSynchronize::failedStepsLeaveBothSides()
{
    QFETCH(int, column);
    QFETCH(QString, libraryFile);
    QFETCH(QString, failPattern);
    QFETCH(QString, message);

    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    // Kept sits between two new loops, so the failure's effect on its neighbours can be seen.
    QVERIFY(makeSlot(pedal, {true, 3, QStringLiteral("Before"), QStringLiteral("a2"), QStringLiteral("a0"), 90}));
    QVERIFY(makeSlot(pedal, {true, 4, QStringLiteral("Kept"), QStringLiteral("k2"), QStringLiteral("k0"), 100}));
    QVERIFY(makeSlot(pedal, {true, 5, QStringLiteral("After"), QStringLiteral("z2"), QStringLiteral("z0"), 110}));
    QVERIFY(QDir().mkpath(library()));
    const QString file = library() + QStringLiteral("/Kept.wav");
    if (libraryFile == QLatin1String("wav"))
        QVERIFY(writeWav(file, 2, 50));
    else if (libraryFile == QLatin1String("garbage"))
        QVERIFY(AudioFixtures::writeFile(file, QByteArray(400, 'x')));
    const QByteArray libraryBytes = bytes(file);
    // Library Kept k1/k0 against pedal k2/k0 makes row 1 another version; Before and After are new
    // and get added.
    QVERIFY(addLibraryLoop(QStringLiteral("Kept"), QStringLiteral("k1"), QStringLiteral("k0"), file) > 0);

    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QCOMPARE(internal.count(), 3);
    // Both defaults are cleared first, so only the column under test is checked on the Kept row.
    internal.setChoice(1, SSyncTable::E_COLUMN_ADD, false);
    internal.setChoice(1, SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY, false);
    internal.setChoice(1, column, true);
    const QByteArray pedalBytes = bytes(slotAudio(pedal, true, 4));
    const QStringList mirrored = deviceRows(true);
    if (!failPattern.isEmpty()) {
        SPedalFault fault;
        fault.mode = SPedalFault::E_FAIL_PATHS;
        fault.pattern = failPattern;
        pedal.sim->setFault(fault);
    }

    SSyncApplier applier(SDeviceHandler::instance());
    SSyncApplier::stResult result;
    applier.apply(internal, result);
    // The fault is cleared before the checks, so the pedal's files can be read back.
    pedal.sim->setFault(SPedalFault());

    // The failed loop is named with its reason; the loops around it went on.
    QCOMPARE(result.entries.size(), 3);
    QCOMPARE(result.failures(), 1);
    QVERIFY(!result.stopped);
    QCOMPARE(result.entries.at(1).name, QStringLiteral("Kept"));
    QCOMPARE(result.entries.at(1).message, message.arg(QDir::toNativeSeparators(file)));
    // Each line of the report starts with the memory, slot and quoted name.
    QCOMPARE(SSyncApplier::lines(result).first(),
             QStringLiteral("Internal 4, 'Kept': ") + message.arg(QDir::toNativeSeparators(file)));
    QCOMPARE(SSyncApplier::headline(result), QStringLiteral("2 of 3 loops synchronized; 1 could not be."));
    // Before and After are still added around the failed Kept row.
    QCOMPARE(result.added.size(), 2);

    // Pedal and library hold what they held.
    QCOMPARE(bytes(slotAudio(pedal, true, 4)), pedalBytes);
    QCOMPARE(slotPatch(pedal, true, 4).patchId, QStringLiteral("k2"));
    QCOMPARE(deviceRows(true), mirrored);
    QCOMPARE(bytes(file), libraryBytes);
    // No second row with Kept's origin exists, and the library's row still has k1.
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND guidoriginal='k0'")), 1);
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND guidpatch='k1'")), 1);
    QVERIFY(!QFileInfo::exists(library() + QStringLiteral("/Kept01.wav")));
    // No dot-prefixed files are left in the library folder.
    QCOMPARE(QDir(library()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestSynchronize::pedalVanishesMidApply()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), false);
    // Five new loops with distinct identifiers and lengths; each defaults to an add.
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY(makeSlot(pedal, {true, slot, QStringLiteral("Take%1").arg(slot), QStringLiteral("t%1").arg(slot),
                                 QStringLiteral("t%1").arg(slot), 60 + slot}));
    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QCOMPARE(internal.count(), 5);
    // Each loop's audio is one block: the pedal goes while the third is read.
    SPedalFault fault;
    fault.mode = SPedalFault::E_VANISH;
    fault.arg = 2;
    pedal.sim->setFault(fault);

    SSyncApplier applier(SDeviceHandler::instance());
    SSyncApplier::stResult result;
    applier.apply(internal, result);
    // The simulator reports that the pedal vanished; the applier marks the result stopped instead
    // of going on.
    QVERIFY(pedal.sim->hasVanished());
    QVERIFY(result.stopped);
    QVERIFY(!result.ok());
    QVERIFY(SSyncApplier::headline(result).contains(QStringLiteral("The device was disconnected")));

    // The two loops copied are in the library with their files; nothing else is.
    QCOMPARE(result.added.size(), 2);
    // Only the first two takes were copied; nothing was written for the third take or later ones.
    QCOMPARE(QDir(library()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList {"Take1.wav", "Take2.wav"}));
    QStringList names;
    for (const QSqlRecord& row : rows(QStringLiteral("SELECT Name, filepath FROM loops WHERE inlibrary='true' "
                                                     "ORDER BY Name"))) {
        names << row.value(0).toString();
        // Every library row left behind points at a file that exists.
        QVERIFY(QFileInfo::exists(row.value(1).toString()));
    }
    QCOMPARE(names, (QStringList {"Take1", "Take2"}));
}

void TestSynchronize::renameFromTable()
{
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    // An external loop without identifiers; building the table gives it fresh ones.
    QVERIFY(makeSlot(pedal, {false, 9, QStringLiteral("Sketch"), QString(), QString(), 80}));
    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QCOMPARE(external.count(), 1);
    const QString generated = external.row(0).loop.patchId;

    SSyncApplier applier(SDeviceHandler::instance());
    QString error;
    // A name that has nothing usable left is refused with a message, and the pedal's document
    // stays as it was.
    QVERIFY(!applier.rename(external, 0, QStringLiteral("/.."), &error));
    QCOMPARE(error, QStringLiteral("A loop needs a name."));
    QCOMPARE(slotPatch(pedal, false, 9).name, QStringLiteral("Sketch"));

    // The rename also writes the generated identifiers to the pedal, so the row no longer counts
    // as having new identifiers.
    QVERIFY2(applier.rename(external, 0, QStringLiteral("Sketch Two"), &error), qPrintable(error));
    // On the pedal (with the identifiers made for it), in the library's mirror and in the table.
    const stLoop onPedal = slotPatch(pedal, false, 9);
    QCOMPARE(onPedal.name, QStringLiteral("Sketch Two"));
    QCOMPARE(onPedal.patchId, generated);
    QCOMPARE(deviceRows(false), QStringList {QStringLiteral("9|Sketch Two|%1").arg(generated)});
    QCOMPARE(external.row(0).loop.name, QStringLiteral("Sketch Two"));
    // row.name keeps the name read from the pedal while row.loop carries the new one.
    QCOMPARE(external.row(0).name, QStringLiteral("Sketch"));
    QVERIFY(!external.row(0).newIdentifiers);
    QCOMPARE(external.device().loops.first().name, QStringLiteral("Sketch Two"));

    // Added afterwards under the new name, the patch document needs no rewrite.
    SSyncApplier::stResult result;
    // The added loop gets the new name and the generated identifier.
    applier.apply(external, result);
    QVERIFY(result.ok());
    QCOMPARE(count(QStringLiteral("inlibrary='true' AND Name='Sketch Two' AND guidpatch=%1")
                       .arg(SDatabaseManager::quote(generated))),
             1);
}

void TestSynchronize::longNamesAdded()
{
    // Two loops under one name longer than any file name may be.
    const QString name = QStringLiteral("Groove ").repeated(43);
    PedalFixture pedal(QStringLiteral("Ostino Alto HD"), true);
    // One slot has no identifiers and the other has its own, so both are added under one long
    // name.
    QVERIFY(makeSlot(pedal, {true, 1, name, QString(), QString(), 70}));
    QVERIFY(makeSlot(pedal, {true, 2, name, QStringLiteral("l2"), QStringLiteral("l2"), 71}));
    SSyncTable internal;
    SSyncTable external;
    QVERIFY(connect(pedal, internal, external));
    QCOMPARE(internal.count(), 2);

    SSyncApplier applier(SDeviceHandler::instance());
    SSyncApplier::stResult result;
    applier.apply(internal, result);
    QVERIFY2(result.ok(), qPrintable(SSyncApplier::lines(result).join(QLatin1Char('\n'))));
    // The library's file names come from the same name cleaning; the second add takes the "01"
    // suffix.
    const QString shortened = cleanLoopName(name);
    QVERIFY(shortened.size() < name.size());
    QCOMPARE(QDir(library()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList {shortened + QStringLiteral(".wav"), shortened + QStringLiteral("01.wav")}));
    // Slot 1 is added first, so its audio gets the unsuffixed name.
    QCOMPARE(bytes(library() + QLatin1Char('/') + shortened + QStringLiteral(".wav")), bytes(slotAudio(pedal, true, 1)));

    // Nothing is offered again.
    SSyncTable again;
    QVERIFY(again.build(SDeviceHandler::instance()->internalCache(), true));
    QVERIFY(again.isEmpty());
}

// Runs the tests with a non-GUI application object; the moc include supplies the Q_OBJECT code for
// this class.
QTEST_GUILESS_MAIN(TestSynchronize)
#include "tst_synchronize.moc"
