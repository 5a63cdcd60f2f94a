/*
 * Checks reading and writing of the patch and phrase XML documents and the helpers that map
 * between display text and device words. The tests cover writing a loop and reading it back, the
 * exact form and child order of written documents, and the rhythm, stop and rating mappings. They
 * also cover range checks on phrase numbers, the refusal of malformed or deeply nested documents
 * without changing the loop, and slot folder names. All tests share one temporary directory; write
 * overwrites files by name, so data rows reuse the same file.
 */
#include "device/sloopdocuments.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestLoopDocuments : public QObject
{
    Q_OBJECT
private:
    // Lives for the whole test case; every test writes into it.
    QTemporaryDir m_dir;
    // Returns an empty path when the file cannot be opened.
    QString write(const QString& name, const QByteArray& data);
    // Values chosen to exercise each rule: a name needing XML escaping, rhythm text with a number
    // prefix, the alias Fade for a stop mode, non-ASCII text and a nonzero rating.
    static stLoop sampleLoop();

private Q_SLOTS:
    void initTestCase();
    void roundTrip();
    void documentForm();
    void rhythmOnWrite_data();
    void rhythmOnWrite();
    void rhythmOnRead_data();
    void rhythmOnRead();
    void stopOnWrite_data();
    void stopOnWrite();
    void ratings_data();
    void ratings();
    void missingOriginAndEmptyName();
    void numbers_data();
    void numbers();
    void badDocumentsLeaveLoopUnchanged_data();
    void badDocumentsLeaveLoopUnchanged();
    void phraseValuesInRange_data();
    void phraseValuesInRange();
    void slotFolderNames();
};

void TestLoopDocuments::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_dir.isValid());
}

QString TestLoopDocuments::write(const QString& name, const QByteArray& data)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // With an empty path, the readers behave as for a missing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(data);
    return path;
}

stLoop TestLoopDocuments::sampleLoop()
{
    stLoop loop;
    // Contains <, >, & and double quotes, each of which must be escaped when written.
    loop.name = QStringLiteral("Groove <1> & \"Don't\"");
    loop.description = QStringLiteral("Verse");
    loop.artist = QStringLiteral("Jürgen");
    loop.genre = QStringLiteral("Funk");
    loop.tags = QStringLiteral("slap, 4/4");
    // The display form with its number prefix; it is written as the device word Cowbell.
    loop.rhythmType = QStringLiteral("7-Cowbell");
    // An alias that is written as FadeOut.
    loop.stopMode = QStringLiteral("Fade");
    loop.patchId = QStringLiteral("5d1c0e52-6a0f-4a8e-9d52-0b7f1c1c2a10");
    loop.originId = QStringLiteral("0a2b3c4d-0000-4000-8000-000000000001");
    // On a scale of 5, so it is written as 3 / 5 = 0.6.
    loop.rating = 3;
    loop.beatsPerMeasure = 4;
    loop.beatsPerMinute = 95.5f;
    loop.settingsVersion = 2;
    loop.audioVersion = 3;
    loop.loop = true;
    loop.reversed = false;
    loop.loopNumber = 5;
    return loop;
}

void TestLoopDocuments::roundTrip()
{
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");
    const stLoop loop = sampleLoop();
    // Writes patch.xml and phrase.xml into the directory; the reads below use those names.
    QVERIFY(SLoopDocuments::writePatchDocument(device, loop, m_dir.path()));
    QVERIFY(SLoopDocuments::writePhraseDocument(device, loop, m_dir.path()));
    stLoop read;
    // Set before reading, as readPatchDocument uses the slot number when the name is empty (see
    // missingOriginAndEmptyName).
    read.loopNumber = 5;
    SLoopDocuments::readPatchDocument(m_dir.filePath(QStringLiteral("patch.xml")), read);
    SLoopDocuments::readPhraseDocument(m_dir.filePath(QStringLiteral("phrase.xml")), read);
    QCOMPARE(read.name, loop.name);
    QCOMPARE(read.description, loop.description);
    QCOMPARE(read.artist, loop.artist);
    QCOMPARE(read.genre, loop.genre);
    QCOMPARE(read.tags, loop.tags);
    // The written device word Cowbell is turned back into display text with its number.
    QCOMPARE(read.rhythmType, QStringLiteral("7-Cowbell"));
    QCOMPARE(read.stopMode, QStringLiteral("FadeOut")); // device words stay device words
    QCOMPARE(read.patchId, loop.patchId);
    QCOMPARE(read.originId, loop.originId);
    // The phrase document's ID is the patch id, and it is read into phraseId.
    QCOMPARE(read.phraseId, loop.patchId); // the phrase carries the patch id
    QCOMPARE(read.rating, 3);
    QCOMPARE(read.beatsPerMeasure, quint16(4));
    QCOMPARE(read.beatsPerMinute, 95.5f);
    QCOMPARE(read.settingsVersion, quint16(2));
    QCOMPARE(read.audioVersion, quint16(3));
    QVERIFY(read.loop);
    QVERIFY(!read.reversed);
}

void TestLoopDocuments::documentForm()
{
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");
    stLoop loop = sampleLoop();
    // Without an origin id the patch document must contain no OriginID element.
    loop.originId.clear();
    const QByteArray patch = SLoopDocuments::patchDocument(device, loop);
    // The exact prologue: declaration, one blank line, then the root with the device name minus
    // spaces, version 1 and the patch namespace.
    QVERIFY(patch.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<OstinoPatch device=\"OstinoAltoHD\" "
                             "version=\"1\" xmlns=\"" +
                             SLoopDocuments::patchNamespace.toUtf8() + "\">\n"));
    QVERIFY(SLoopDocuments::patchNamespace.endsWith(QStringLiteral("/Ostino/Patch")));
    // Children in their order; names escaped; no OriginID without an origin.
    const QList<QByteArray> order = {"<PatchName>Groove &lt;1&gt; &amp; &quot;Don't&quot;</PatchName>",
                                     "<RhythmType>Cowbell</RhythmType>", "<StopMode>FadeOut</StopMode>",
                                     "<SettingsVersion>2</SettingsVersion>", "<ID>", "<Metadata>",
                                     "<Description>Verse</Description>", "<Artist>Jürgen</Artist>",
                                     "<Genre>Funk</Genre>", "<Rating>0.6</Rating>", "<Tags>slap, 4/4</Tags>"};
    // Ordered search: each piece must occur at or after the position where the previous one was
    // found; indexOf returns -1 when a piece is missing, which fails found >= at.
    qsizetype at = 0;
    for (const QByteArray& piece : order) {
        const qsizetype found = patch.indexOf(piece, at);
        QVERIFY2(found >= at, piece.constData());
        at = found;
    }
    QVERIFY(!patch.contains("OriginID"));

    const QByteArray phrase = SLoopDocuments::phraseDocument(loop);
    // In the phrase root the namespace comes before the version attribute, unlike the patch root.
    QVERIFY(phrase.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<OstinoPhrase xmlns=\"" +
                              SLoopDocuments::phraseNamespace.toUtf8() + "\" version=\"1\">\n"));
    const QList<QByteArray> phraseOrder = {"<BeatsPerMinute>95.5<", "<BeatsPerMeasure>4<", "<IsLoop>1<",
                                           "<IsReversed>0<", "<SettingsVersion>2<", "<AudioVersion>3<",
                                           "<ID>5d1c0e52-6a0f-4a8e-9d52-0b7f1c1c2a10<"};
    at = 0;
    for (const QByteArray& piece : phraseOrder) {
        const qsizetype found = phrase.indexOf(piece, at);
        QVERIFY2(found >= at, piece.constData());
        at = found;
    }
    // An empty patch id gets a fresh lower-case identifier without braces.
    loop.patchId.clear();
    const QByteArray fresh = SLoopDocuments::phraseDocument(loop);
    // Lower-case hexadecimal in 8-4-4-4-12 groups, with no braces around it.
    QVERIFY(QRegularExpression(QStringLiteral("<ID>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}</ID>"))
                .match(QString::fromUtf8(fresh))
                .hasMatch());
}

void TestLoopDocuments::rhythmOnWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    // Empty text, OFF- forms in any case and text without a number prefix all give Silence; a
    // known number maps to its device word; an unknown number such as 12 passes through as it is.
    QTest::newRow("empty") << QString() << QStringLiteral("Silence");
    QTest::newRow("OFF-Silence any case") << QStringLiteral("off-silence") << QStringLiteral("Silence");
    QTest::newRow("OFF-Silent") << QStringLiteral("OFF-Silent") << QStringLiteral("Silence");
    QTest::newRow("7-Cowbell") << QStringLiteral("7-Cowbell") << QStringLiteral("Cowbell");
    QTest::newRow("4-Alt") << QStringLiteral("4-Alt. Kick & High Hat") << QStringLiteral("AlternativeKickAndHighHat");
    QTest::newRow("no number") << QStringLiteral("Click") << QStringLiteral("Silence");
    QTest::newRow("12 unchanged") << QStringLiteral("12-Future") << QStringLiteral("12-Future");
}

void TestLoopDocuments::rhythmOnWrite()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QCOMPARE(SLoopDocuments::rhythmDeviceWord(text), word);
}

void TestLoopDocuments::rhythmOnRead_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("text");
    // Device words match in any case; unknown or empty words give OFF-Silent.
    QTest::newRow("conga lower case") << QStringLiteral("conga") << QStringLiteral("8-Conga");
    QTest::newRow("techno") << QStringLiteral("TechnoKickAndHighHat") << QStringLiteral("6-Techno Kick & Snare");
    QTest::newRow("unknown") << QStringLiteral("Bongos") << QStringLiteral("OFF-Silent");
    QTest::newRow("empty") << QString() << QStringLiteral("OFF-Silent");
}

void TestLoopDocuments::rhythmOnRead()
{
    QFETCH(QString, word);
    QFETCH(QString, text);
    QCOMPARE(SLoopDocuments::rhythmDisplayText(word), text);
}

void TestLoopDocuments::stopOnWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    // Fade, Stop, Instant and Finish are aliases for device words, and device words pass through;
    // lower-case finish stays as it is, so this matching depends on case, unlike the rhythm
    // mapping.
    QTest::newRow("Fade") << QStringLiteral("Fade") << QStringLiteral("FadeOut");
    QTest::newRow("FadeOut") << QStringLiteral("FadeOut") << QStringLiteral("FadeOut");
    QTest::newRow("Stop") << QStringLiteral("Stop") << QStringLiteral("StopInstantly");
    QTest::newRow("Instant") << QStringLiteral("Instant") << QStringLiteral("StopInstantly");
    QTest::newRow("Finish") << QStringLiteral("Finish") << QStringLiteral("StopAtEndOfLoop");
    QTest::newRow("StopAtEndOfLoop") << QStringLiteral("StopAtEndOfLoop") << QStringLiteral("StopAtEndOfLoop");
    QTest::newRow("finish lower case") << QStringLiteral("finish") << QStringLiteral("finish");
    QTest::newRow("empty") << QString() << QString();
}

void TestLoopDocuments::stopOnWrite()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QCOMPARE(SLoopDocuments::stopDeviceWord(text), word);
}

void TestLoopDocuments::ratings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rating");
    // The document holds the rating as a fraction of 5: 0.6 reads as 3, 1 as 5, 0.2 as 1.
    QTest::newRow("0.6") << QByteArray("0.6") << 3;
    QTest::newRow("1") << QByteArray("1") << 5;
    QTest::newRow("0.2") << QByteArray("0.2") << 1;
    QTest::newRow("0.8") << QByteArray("0.8") << 4;
    QTest::newRow("0") << QByteArray("0") << 0;
    // Non-numbers, NaN and values outside 0 to 1 all read as 0.
    QTest::newRow("junk") << QByteArray("lots") << 0;
    // Out of 0 to 5: unknown, never stored as it is.
    QTest::newRow("1.2") << QByteArray("1.2") << 0;
    QTest::newRow("-0.2") << QByteArray("-0.2") << 0;
    QTest::newRow("nan") << QByteArray("nan") << 0;
    QTest::newRow("1e300") << QByteArray("1e300") << 0;
}

void TestLoopDocuments::ratings()
{
    QFETCH(QByteArray, text);
    QFETCH(int, rating);
    // A minimal document without namespace or encoding; Rating sits inside Metadata.
    const QString path = write(QStringLiteral("rating.xml"),
                               "<?xml version=\"1.0\"?><OstinoPatch><Metadata><Rating>" + text +
                                   "</Rating></Metadata></OstinoPatch>");
    stLoop loop;
    // Preset to 2 so the test proves an unreadable rating is replaced by 0 rather than kept.
    loop.rating = 2;
    SLoopDocuments::readPatchDocument(path, loop);
    QCOMPARE(loop.rating, rating);
}

void TestLoopDocuments::missingOriginAndEmptyName()
{
    // The root and patchname are lower case, so names are matched without regard to case; the
    // unknown element is skipped.
    const QString path = write(QStringLiteral("p.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<ostinopatch xmlns=\"urn:x\">"
                               "<patchname/><ID>abc</ID><Unknown>x</Unknown></ostinopatch>");
    stLoop loop;
    loop.loopNumber = 7;
    SLoopDocuments::readPatchDocument(path, loop);
    // An empty name falls back to Loop_ plus the two-digit slot: 7 gives Loop_07.
    QCOMPARE(loop.name, QStringLiteral("Loop_07"));
    QCOMPARE(loop.patchId, QStringLiteral("abc"));
    // With no OriginID, the origin id takes the patch id.
    QCOMPARE(loop.originId, QStringLiteral("abc"));
}

void TestLoopDocuments::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Up to six significant digits without trailing zeros: 123.4567 gives 123.457 and 3 / 5 gives
    // 0.6.
    QTest::newRow("120") << 120.0 << QStringLiteral("120");
    QTest::newRow("95.5") << 95.5 << QStringLiteral("95.5");
    QTest::newRow("3/5") << 3.0 / 5.0 << QStringLiteral("0.6");
    QTest::newRow("six digits") << 123.4567 << QStringLiteral("123.457");
}

void TestLoopDocuments::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(SLoopDocuments::formatNumber(value), text);
    // Slot numbers are padded to at least two digits: 7 gives 07, while 10 and 100 keep their own
    // width.
    QCOMPARE(SLoopDocuments::slotNumberText(7), QStringLiteral("07"));
    QCOMPARE(SLoopDocuments::slotNumberText(10), QStringLiteral("10"));
    QCOMPARE(SLoopDocuments::slotNumberText(100), QStringLiteral("100"));
}

void TestLoopDocuments::badDocumentsLeaveLoopUnchanged_data()
{
    QTest::addColumn<QByteArray>("data");
    // A null array means no file is written, so the readers get a path that does not exist.
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("wrong root") << QByteArray("<OstinoPhrase><PatchName>x</PatchName></OstinoPhrase>");
    QTest::newRow("truncated") << QByteArray("<OstinoPatch><PatchName>x</PatchName><ID>y</I");
    // Bytes that are not valid UTF-8 inside the name.
    QTest::newRow("not UTF-8") << QByteArray("<OstinoPatch><PatchName>\xff\xfe</PatchName></OstinoPatch>");
    // A name of 1 MiB.
    QTest::newRow("huge") << QByteArray("<OstinoPatch><PatchName>") + QByteArray(1024 * 1024, 'a') +
                                 QByteArray("</PatchName></OstinoPatch>");
    // The length 7 is given so the leading NUL bytes are kept.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02RIFF", 7);
    // 60,000 nested elements in 180 KB: read level by level, refused past a
    // small depth, never by recursion that could exhaust the stack.
    QTest::newRow("60,000 deep in the name") << QByteArray("<OstinoPatch><PatchName>") + QByteArray("<a>").repeated(60000);
    QTest::newRow("60,000 deep in the metadata")
        << QByteArray("<OstinoPatch><Metadata><Artist>") + QByteArray("<a>").repeated(60000) + QByteArray("</Artist>");
    QTest::newRow("60,000 deep in a phrase")
        << QByteArray("<OstinoPhrase><BeatsPerMinute>") + QByteArray("<b>").repeated(60000);
    QTest::newRow("60,000 deep under the root") << QByteArray("<OstinoPatch>") + QByteArray("<c>").repeated(60000);
    // Even properly closed, 20 nested levels inside the name exceed the allowed depth and the
    // whole document is refused.
    QTest::newRow("closed, one level too deep")
        << QByteArray("<OstinoPatch><PatchName>x") + QByteArray("<a>").repeated(20) + QByteArray("</a>").repeated(20) +
               QByteArray("</PatchName></OstinoPatch>");
}

void TestLoopDocuments::badDocumentsLeaveLoopUnchanged()
{
    QFETCH(QByteArray, data);
    // The "binary" row has an explicit length and is not null, so only "missing file" takes the
    // absent path.
    const QString path = data.isNull() ? m_dir.filePath(QStringLiteral("absent.xml"))
                                       : write(QStringLiteral("bad.xml"), data);
    stLoop loop;
    loop.name = QStringLiteral("unchanged");
    loop.loopNumber = 3;
    SLoopDocuments::readPatchDocument(path, loop);
    // Both readers run on every file, so a patch-shaped file must also be refused as a phrase and
    // the other way round.
    SLoopDocuments::readPhraseDocument(path, loop);
    QCOMPARE(loop.name, QStringLiteral("unchanged"));
    QVERIFY(loop.patchId.isEmpty());
    // The tempo keeps the 0 that a fresh stLoop starts with.
    QCOMPARE(loop.beatsPerMinute, 0.0f);
}

void TestLoopDocuments::phraseValuesInRange_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("tempo 96.5") << QByteArray("BeatsPerMinute") << QByteArray("96.5") << 96.5;
    // Any rejected tempo reads as 120: zero, negative, NaN, infinity, beyond float range, or 5000
    // and above; 96.5 is kept.
    QTest::newRow("tempo -120") << QByteArray("BeatsPerMinute") << QByteArray("-120") << 120.0;
    QTest::newRow("tempo 0") << QByteArray("BeatsPerMinute") << QByteArray("0") << 120.0;
    QTest::newRow("tempo nan") << QByteArray("BeatsPerMinute") << QByteArray("nan") << 120.0;
    QTest::newRow("tempo inf") << QByteArray("BeatsPerMinute") << QByteArray("inf") << 120.0;
    QTest::newRow("tempo past float") << QByteArray("BeatsPerMinute") << QByteArray("1e39") << 120.0;
    QTest::newRow("tempo 5000") << QByteArray("BeatsPerMinute") << QByteArray("5000") << 120.0;
    // Beats per measure from 1 to 16 are kept; anything else, including values that overflow 16
    // bits, reads as 4.
    QTest::newRow("measure 1") << QByteArray("BeatsPerMeasure") << QByteArray("1") << 1.0;
    QTest::newRow("measure 16") << QByteArray("BeatsPerMeasure") << QByteArray("16") << 16.0;
    QTest::newRow("measure 17") << QByteArray("BeatsPerMeasure") << QByteArray("17") << 4.0;
    QTest::newRow("measure -3") << QByteArray("BeatsPerMeasure") << QByteArray("-3") << 4.0;
    QTest::newRow("measure 65540") << QByteArray("BeatsPerMeasure") << QByteArray("65540") << 4.0;
    QTest::newRow("measure 0") << QByteArray("BeatsPerMeasure") << QByteArray("0") << 4.0;
    QTest::newRow("tempo 10000") << QByteArray("BeatsPerMinute") << QByteArray("10000") << 120.0;
    // Audio versions outside the 16-bit range read as 0.
    QTest::newRow("audio version 70000") << QByteArray("AudioVersion") << QByteArray("70000") << 0.0;
    QTest::newRow("audio version -1") << QByteArray("AudioVersion") << QByteArray("-1") << 0.0;
    QTest::newRow("settings version 7") << QByteArray("SettingsVersion") << QByteArray("7") << 7.0;
}

void TestLoopDocuments::phraseValuesInRange()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    // The ID after the element shows that reading goes on after a value is rejected.
    const QString path = write(QStringLiteral("phrase.xml"), "<OstinoPhrase><" + element + ">" + text + "</" +
                                                                  element + "><ID>x</ID></OstinoPhrase>");
    stLoop loop;
    SLoopDocuments::readPhraseDocument(path, loop);
    QCOMPARE(loop.phraseId, QStringLiteral("x")); // the rest of the document is read
    // Picks the field that the row's element fills, converted to double for one comparison.
    const double read = element == "BeatsPerMinute"    ? double(loop.beatsPerMinute)
                        : element == "BeatsPerMeasure" ? double(loop.beatsPerMeasure)
                        : element == "AudioVersion"    ? double(loop.audioVersion)
                                                       : double(loop.settingsVersion);
    QCOMPARE(read, value);
}

void TestLoopDocuments::slotFolderNames()
{
    // Accepted names are exactly Patch followed by 01 to 99 or by 100 to 200, with ASCII digits
    // and Patch in that case.
    QCOMPARE(SLoopDocuments::slotFromFolderName(QStringLiteral("Patch01")), 1u);
    QCOMPARE(SLoopDocuments::slotFromFolderName(QStringLiteral("Patch99")), 99u);
    QCOMPARE(SLoopDocuments::slotFromFolderName(QStringLiteral("Patch200")), 200u);
    // Each name is refused with 0: a prefix, a space, a single digit, an extra leading zero, 00,
    // above 200, wrong case, a trailing space, no digits, non-ASCII digits, a sign, or an empty
    // string.
    for (const char* name : {"XPatch01", "..Patch23", "Patch 21", "Patch1", "Patch001", "Patch00", "Patch201",
                             "patch01", "Patch01 ", "Patch", "Patch٠١", "Patch+1", "Patch-1", ""})
        QVERIFY2(SLoopDocuments::slotFromFolderName(QString::fromUtf8(name)) == 0, name);
    // The folder name pads the slot to two digits.
    QCOMPARE(SLoopDocuments::slotFolderName(7), QStringLiteral("Patch07"));
}

// A QCoreApplication is enough: these tests only read and write files.
QTEST_GUILESS_MAIN(TestLoopDocuments)
#include "tst_loopdocuments.moc"
