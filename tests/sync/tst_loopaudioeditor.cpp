/*
 * Tests the editor that rewrites a library loop's audio through a supplied work function, either
 * replacing the loop's file in place or saving the result to another path. Each test writes WAV
 * files into a temporary folder and adds library rows for them. It then calls replace or saveAs
 * and checks the library row count, the SHA-1 of the source, the row the outcome points at, and
 * the folder's file list. cleanup runs after every test: it empties the library and deletes every
 * file, restoring owner read and write first so that a file left read-only can still be removed.
 * Further tests cover the multiply length limit and check that every row showing one file is
 * updated together.
 */
#include "audio/saudiofileoperations.h"
#include "audiofixtures.h"
#include "audio/saudiochecksum.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopaudioeditor.h"
#include "sync/sloopimporter.h"
#include "syncfixture.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace SyncFixture;

// Normalising, attenuating and multiplying library loops: the file is replaced
// only by complete new audio, "save as" shows the new file in exactly one row,
// and every failure says why and leaves the original byte for byte.
class TestLoopAudioEditor : public QObject
{
    Q_OBJECT
private:
    // A library row for a new file in the test's folder (8 kHz mono, amplitude 0.25).
    QSqlRecord libraryLoop(const QString& fileName, double seconds, const QString& patchId = QStringLiteral("p1"));
    // SHA-1 of the whole file. Returns an empty array when the file cannot be opened.
    static QByteArray digest(const QString& path);
    // The files of a folder, hidden ones included.
    static QStringList filesIn(const QString& folder);

    // Folder holding every loop file the tests write. QTemporaryDir removes it with its contents
    // when the test object is destroyed.
    QTemporaryDir m_files;
    // Opened once in initTestCase and kept open for the whole run; the rows themselves are wiped
    // by emptyLibrary after each test.
    SDatabaseManager m_library;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void replaceAndSaveAs_data();
    void replaceAndSaveAs();
    void failureLeavesTheOriginal_data();
    void failureLeavesTheOriginal();
    void multiplyLimit_data();
    void multiplyLimit();
    void multiplyMeasuresTheNewLength();
    void rowsOnTheFileFollowTogether();
};

// Writes seconds × 8000 frames of a 200 Hz tone as 16-bit WAV and builds the importer's record for
// an stLoop whose patch and origin ids are both patchId. It inserts that record and reads the
// stored row back by its new id. Any failure returns an empty record, which callers test with
// isEmpty.
QSqlRecord TestLoopAudioEditor::libraryLoop(const QString& fileName, double seconds, const QString& patchId)
{
    using namespace AudioFixtures;
    const QString path = m_files.filePath(fileName);
    // For 1.5 s this gives int(12000) = 12000 frames at 8000 Hz. The row's length below uses the
    // same seconds, so the row and the file agree at the start.
    const Channels data {tone(int(seconds * 8000), 200.0, 8000, 0.25)};
    if (!writeFile(path, wavBytes(data, 8000, Encoding::Int16)))
        return {};
    stLoop loop;
    loop.name = QStringLiteral("My groove");
    loop.filePath = path;
    loop.length = float(seconds);
    loop.patchId = patchId;
    loop.originId = patchId;
    QList<QSqlRecord> records {SLoopImporter::recordFor(loop)};
    if (!SLoopRepository::insert(records))
        return {};
    // The id is read from records after insert, so insert is relied on to write the new row's id
    // back into the list it was given.
    return SLoopRepository::rows({records.first().value(QStringLiteral("id")).toInt()}).value(0);
}

QByteArray TestLoopAudioEditor::digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

QStringList TestLoopAudioEditor::filesIn(const QString& folder)
{
    // Lists only files, hidden ones included, sorted by name. A leftover dot-named temporary file
    // would therefore still appear when a test compares this list against its sorted expectation.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestLoopAudioEditor::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_files.isValid());
    QVERIFY(openLibrary(m_library));
}

void TestLoopAudioEditor::cleanup()
{
    emptyLibrary();
    for (const QString& file : filesIn(m_files.path())) {
        // Restores owner write before removing, because failureLeavesTheOriginal makes groove.wav
        // read-only and the next test writes a file of the same name.
        QFile::setPermissions(m_files.filePath(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(m_files.filePath(file));
    }
}

void TestLoopAudioEditor::replaceAndSaveAs_data()
{
    QTest::addColumn<QString>("target");  // empty: replace
    QTest::addColumn<bool>("otherRow");   // a library row shows the target already
    QTest::addColumn<int>("rowsAdded");
    QTest::addColumn<bool>("sourceChanged");

    QTest::newRow("replace") << "" << false << 0 << true;
    QTest::newRow("save as a new file") << "groove-converted.wav" << false << 1 << false;
    // Saving onto the source's own path behaves like replace: no row is added and groove.wav
    // changes.
    QTest::newRow("save as the source itself") << "groove.wav" << false << 0 << true;
    // other.wav already has its own 0.5 s row with no patch id. saveAs must reuse that row, whose
    // id is checked later, rather than add one, and groove.wav stays as it was.
    QTest::newRow("save as a file another row shows") << "other.wav" << true << 0 << false;
}

void TestLoopAudioEditor::replaceAndSaveAs()
{
    QFETCH(QString, target);
    QFETCH(bool, otherRow);
    QFETCH(int, rowsAdded);
    QFETCH(bool, sourceChanged);

    const QSqlRecord row = libraryLoop(QStringLiteral("groove.wav"), 1.5);
    QVERIFY(!row.isEmpty());
    const QString source = row.value(QStringLiteral("filepath")).toString();
    const QByteArray before = digest(source);
    int otherId = -1;
    if (otherRow)
        otherId = libraryLoop(target, 0.5, QString()).value(QStringLiteral("id")).toInt();
    // Counted after the optional second row is added, so rowsAdded measures only what the editor
    // itself inserts.
    const int rowsBefore = count(QStringLiteral("inlibrary='true'"));

    // The work built here is expected to bring the peak to -0.3 dBFS. That is 10^(-0.3/20) ≈
    // 0.966, the value checked below, whatever the 0.25 amplitude of the input.
    const SLoopAudioEditor::Work normalise = SLoopAudioEditor::levelWork(false, -0.3f);
    const SLoopAudioEditor::stOutcome outcome =
        target.isEmpty() ? SLoopAudioEditor::replace(row, normalise)
                         : SLoopAudioEditor::saveAs(row, m_files.filePath(target), normalise);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(count(QStringLiteral("inlibrary='true'")), rowsBefore + rowsAdded);
    // For replace and for saving onto the source, groove.wav must change. For a new or
    // already-listed target it must stay byte for byte the same.
    QCOMPARE(digest(source) != before, sourceChanged);

    // The file the outcome's row shows is normalised, and the row measured it.
    const QSqlRecord shown = SLoopRepository::rows({outcome.rowId}).value(0);
    const QString written = shown.value(QStringLiteral("filepath")).toString();
    QCOMPARE(QFileInfo(written).fileName(), target.isEmpty() ? QStringLiteral("groove.wav") : target);
    const AudioFixtures::Audio audio = AudioFixtures::read(written);
    QVERIFY(audio.ok);
    QVERIFY(qAbs(AudioFixtures::peak(audio.data.front()) - 0.966) < 0.01);
    // In the other.wav case the row started at 0.5 s and must now read 1.5 s, so the row has to be
    // measured again from the newly written file rather than keep its old length.
    QCOMPARE(shown.value(QStringLiteral("Length")).toString(), QStringLiteral("00:01.500"));
    if (otherRow)
        QCOMPARE(outcome.rowId, otherId);
    if (rowsAdded) {
        // A new loop: named after its file, without the source's identifiers.
        QCOMPARE(shown.value(QStringLiteral("Name")).toString(), QStringLiteral("groove-converted"));
        QVERIFY(shown.value(QStringLiteral("guidpatch")).isNull());
        QVERIFY(shown.value(QStringLiteral("guidoriginal")).isNull());
    } else if (sourceChanged) {
        // The same loop with new audio: a new patch id, its name kept.
        QCOMPARE(outcome.rowId, row.value(QStringLiteral("id")).toInt());
        QCOMPARE(shown.value(QStringLiteral("Name")).toString(), QStringLiteral("My groove"));
        // A non-empty id different from p1 marks a new version, while guidoriginal below still
        // holds the first id.
        QVERIFY(!shown.value(QStringLiteral("guidpatch")).toString().isEmpty());
        QVERIFY(shown.value(QStringLiteral("guidpatch")).toString() != QStringLiteral("p1"));
        QCOMPARE(shown.value(QStringLiteral("guidoriginal")).toString(), QStringLiteral("p1"));
    }
    // No temporary file stays beside the loops.
    QStringList expected {QStringLiteral("groove.wav")};
    // The expected list is groove.wav plus the target, unless the target is empty or is groove.wav
    // itself. It is sorted because filesIn returns names in order.
    if (!target.isEmpty() && target != expected.first())
        expected << target;
    expected.sort();
    // Any temporary file the editor left behind, hidden or not, would show up here as an extra
    // entry.
    QCOMPARE(filesIn(m_files.path()), expected);
}

void TestLoopAudioEditor::failureLeavesTheOriginal_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");

    // Only replace's error text is compared against these messages; saveAs failures only have to
    // fail.
    QTest::newRow("read-only file") << "read-only"
                                    << "The file '<b>groove.wav</b>' is read-only, so it was left as it was.";
    QTest::newRow("not audio") << "garbage" << "The file '<b>groove.wav</b>' could not be read as audio.";
    QTest::newRow("cancelled half-way") << "cancel" << "The operation was cancelled; '<b>groove.wav</b>' was left as it was.";
    QTest::newRow("write failed") << "write"
                                  << "The changed audio of '<b>groove.wav</b>' could not be written. Please check "
                                     "that its folder is writable and has enough free space.";
}

void TestLoopAudioEditor::failureLeavesTheOriginal()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);

    const QSqlRecord row = libraryLoop(QStringLiteral("groove.wav"), 1.0);
    const QString source = row.value(QStringLiteral("filepath")).toString();
    if (fault == QLatin1String("garbage"))
        QVERIFY(AudioFixtures::writeFile(source, QByteArray("RIFF    WAVEnot a real file")));
    if (fault == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Taken after the fault is applied, so for the garbage case the broken bytes are what must
    // survive untouched.
    const QByteArray before = digest(source);

    SLoopAudioEditor::Work work = SLoopAudioEditor::levelWork(true, -6.0f);
    if (fault == QLatin1String("cancel") || fault == QLatin1String("write")) {
        // Leaves half a file where it was told to write, then gives up.
        const int result = fault == QLatin1String("cancel") ? int(SAudioFileOperations::E_RESULT_CANCELLED)
                                                             : int(SAudioFileOperations::E_RESULT_NO_OUTPUT_STREAM);
        // Stands in for the real work: it writes a partial file at the destination and returns the
        // chosen result code. The editor must remove that partial output, and the code it gets
        // back selects between the cancelled and the cannot-write messages.
        work = [result](const QString&, const QString& destination) {
            QFile half(destination);
            if (half.open(QIODevice::WriteOnly))
                half.write("RIFF half");
            return result;
        };
    }
    // A read-only source may still be saved under another name.
    QStringList targets {QString()};
    if (fault != QLatin1String("read-only"))
        targets << m_files.filePath(QStringLiteral("saved.wav"));
    for (const QString& target : targets) {
        const SLoopAudioEditor::stOutcome outcome =
            target.isEmpty() ? SLoopAudioEditor::replace(row, work) : SLoopAudioEditor::saveAs(row, target, work);
        QVERIFY(!outcome.ok);
        // A failed saveAs is only required to report failure and leave everything as it was; its
        // message text is not compared here.
        if (target.isEmpty())
            QCOMPARE(outcome.error, error);
        QCOMPARE(digest(source), before);
        // Neither saved.wav nor the half-written temporary file may remain after a failure.
        QCOMPARE(filesIn(m_files.path()), QStringList {QStringLiteral("groove.wav")});
        QCOMPARE(count(QStringLiteral("inlibrary='true'")), 1);
        // The row keeps patch id p1, so a failed edit never gives the loop a new version.
        QCOMPARE(SLoopRepository::rows({row.value(QStringLiteral("id")).toInt()}).value(0).value(QStringLiteral("guidpatch")).toString(),
                 QStringLiteral("p1"));
    }
}

void TestLoopAudioEditor::multiplyLimit_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<int>("extraCopies");
    QTest::addColumn<bool>("fits");

    // The total length is milliseconds × (extraCopies + 1). For example, 75000 × 8 = 600000 is
    // accepted, while 75001 × 8 = 600008 is refused.
    QTest::newRow("8x of 75 s") << qint64(75000) << 7 << true;
    QTest::newRow("8x of 75.001 s") << qint64(75001) << 7 << false;
    // 299000 × 3 = 897000 is refused, whereas 299000 × 2 = 598000 in the next row fits.
    QTest::newRow("3x of 4:59") << qint64(299000) << 2 << false;
    QTest::newRow("2x of 4:59") << qint64(299000) << 1 << true;
    QTest::newRow("3x of 2:00") << qint64(120000) << 2 << true;
    // 300000 × 2 = 600000 sits exactly on the accepted side, and 300001 × 2 = 600002 in the next
    // row does not.
    QTest::newRow("2x of exactly 5:00") << qint64(300000) << 1 << true;
    QTest::newRow("2x of 5:00.001") << qint64(300001) << 1 << false;
    // 2^62 × 8 does not fit in a qint64, and multiplyFits must still answer false for it.
    QTest::newRow("huge length") << (qint64(1) << 62) << 7 << false;
}

void TestLoopAudioEditor::multiplyLimit()
{
    QFETCH(qint64, milliseconds);
    QFETCH(int, extraCopies);
    QFETCH(bool, fits);
    QCOMPARE(SLoopAudioEditor::multiplyFits(milliseconds, extraCopies), fits);
}

void TestLoopAudioEditor::multiplyMeasuresTheNewLength()
{
    // A row that claims less than its file holds is judged by the file.
    QSqlRecord row = libraryLoop(QStringLiteral("groove.wav"), 120.0);
    QCOMPARE(SLoopAudioEditor::loopMilliseconds(row), qint64(120000));
    // Changes only the record in memory, not the database row, so the next call can only get
    // 120000 from the file itself.
    SLoopRecord::setText(row, QStringLiteral("Length"), QStringLiteral("00:10.000"));
    QCOMPARE(SLoopAudioEditor::loopMilliseconds(row), qint64(120000));

    const SLoopAudioEditor::Work triple = [](const QString& source, const QString& destination) {
        // Appends two copies of the source, giving three times its audio. The 120 s loop therefore
        // becomes 360 s.
        return SAudioFileOperations::copyAndAppend(source, destination, 2, nullptr);
    };
    const SLoopAudioEditor::stOutcome outcome = SLoopAudioEditor::replace(row, triple);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const QSqlRecord shown = SLoopRepository::rows({outcome.rowId}).value(0);
    // 3 × 120 s = 360 s, shown as 06:00.000, so the row is measured from the new file.
    QCOMPARE(shown.value(QStringLiteral("Length")).toString(), QStringLiteral("06:00.000"));
    // 3 × 120 × 8000 = 2880000 frames, read at the original path because replace rewrites the file
    // in place.
    QCOMPARE(AudioFixtures::read(row.value(QStringLiteral("filepath")).toString()).frames(), 3 * 120 * 8000);
}

void TestLoopAudioEditor::rowsOnTheFileFollowTogether()
{
    // Two library rows and a LoopList slot show one file; the slot copies the
    // first row's version, the second row is a version of its own.
    const QSqlRecord row = libraryLoop(QStringLiteral("shared.wav"), 1.0, QStringLiteral("p1"));
    const QString file = row.value(QStringLiteral("filepath")).toString();
    QSqlRecord other = row;
    // Dropping the id makes insert give each copy a new row on the same file. This one differs
    // only in having its own patch id p2.
    other.remove(other.indexOf(QStringLiteral("id")));
    SLoopRecord::setText(other, QStringLiteral("guidpatch"), QStringLiteral("p2"));
    QSqlRecord slot = row;
    slot.remove(slot.indexOf(QStringLiteral("id")));
    // The slot is not a library row: it belongs to LoopList 1 at position 5.
    SLoopRecord::setText(slot, QStringLiteral("inlibrary"), QStringLiteral("false"));
    SLoopRecord::setNumber(slot, QStringLiteral("looplistid"), 1);
    SLoopRecord::setNumber(slot, QStringLiteral("Loop #"), 5);
    QSqlRecord elsewhere = row; // another file: left alone
    elsewhere.remove(elsewhere.indexOf(QStringLiteral("id")));
    // Points at a file that is never written; the check at the end requires this row to keep its 1
    // s length and p1.
    SLoopRecord::setText(elsewhere, QStringLiteral("filepath"), m_files.filePath(QStringLiteral("elsewhere.wav")));
    QList<QSqlRecord> more {other, slot, elsewhere};
    QVERIFY(SLoopRepository::insert(more));

    const SLoopAudioEditor::Work twice = [](const QString& source, const QString& destination) {
        // One appended copy turns the 1 s loop into 2 s, hence the 00:02.000 expected on every row
        // of the file.
        return SAudioFileOperations::copyAndAppend(source, destination, 1, nullptr);
    };
    QVERIFY(SLoopAudioEditor::replace(row, twice).ok);
    qint64 checksum = 0;
    // The file's new checksum, which every row showing the file must now store in filechecksum.
    QVERIFY(SAudioChecksum::ofFile(file, checksum));
    const QList<QSqlRecord> onFile =
        rows(QStringLiteral("SELECT Length, guidpatch, filechecksum, guidoriginal FROM loops WHERE filepath='%1' "
                            "ORDER BY id")
                 .arg(file));
    QCOMPARE(onFile.size(), 3);
    QStringList patches;
    for (const QSqlRecord& each : onFile) {
        QCOMPARE(each.value(0).toString(), QStringLiteral("00:02.000"));
        QCOMPARE(each.value(2).toLongLong(), checksum);
        // All three rows started from row, so guidoriginal stays p1 even on the row whose patch id
        // was p2.
        QCOMPARE(each.value(3).toString(), QStringLiteral("p1"));
        patches << each.value(1).toString();
    }
    // New versions; the row and the slot that shared one still share one.
    QVERIFY(!patches.contains(QStringLiteral("p1")) && !patches.contains(QStringLiteral("p2")));
    // The original row and the slot both held p1 and still share one new id, while the p2 row gets
    // a different one.
    QCOMPARE(patches.at(0), patches.at(2));
    QVERIFY(patches.at(0) != patches.at(1));
    // The only row on another path is the elsewhere row, whose length and patch id must be
    // unchanged.
    const QSqlRecord untouched = rows(QStringLiteral("SELECT Length, guidpatch FROM loops WHERE filepath<>'%1'").arg(file)).value(0);
    QCOMPARE(untouched.value(0).toString(), QStringLiteral("00:01.000"));
    QCOMPARE(untouched.value(1).toString(), QStringLiteral("p1"));
}

QTEST_GUILESS_MAIN(TestLoopAudioEditor)
#include "tst_loopaudioeditor.moc"
