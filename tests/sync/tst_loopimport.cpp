/*
 * Tests the importer that turns dropped or chosen audio files into library rows. collectFiles
 * walks files and folders into a list of absolute audio paths and reports whether anything was
 * rejected. read measures each path into a batch of records, plus lists of files that are too
 * long, unreadable or already in the library. SLoopEdit::insertion(...).redo() writes those
 * records to the loops table. init empties the table before each test, and most fixture audio
 * comes from wav(): silent mono 8-bit at 1000 Hz, so a frame count reads directly as milliseconds.
 * Further tests cover loops added from the pedal with addToLibrary and the text form of lengths.
 */
#include "audiofixtures.h"
#include "audio/saudiochecksum.h"
#include "library/sdatabasemanager.h"
#include "library/sloopedit.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopimporter.h"
#include "testenv.h"

#include <QDir>
#include <cmath>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

// Audio files into the library: what a drop of files and folders stands for,
// the 10-minute rule, lengths of every loop format, unreadable files, the rows
// an import writes, a cancelled import, and loops added from the pedal.
class TestLoopImport : public QObject
{
    Q_OBJECT
private:
    // Opened once in initTestCase, which also creates the loops table the importer writes into.
    SDatabaseManager m_db;
    QTemporaryDir m_dir;

    // A mono 8-bit WAV of frames at rate.
    QString wav(const QString& relative, int frames, int rate = 1000) const;
    // Absolute path inside the temporary folder for a relative name such as rule/a.wav.
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // File names only, sorted, so a test can compare what was found without depending on walk
    // order or folder depth.
    static QStringList names(const QStringList& paths);

private Q_SLOTS:
    void initTestCase();
    void init();
    void tenMinuteRule_data();
    void tenMinuteRule();
    void everyLoopFormat_data();
    void everyLoopFormat();
    void unreadableFilesAreNamedNotImported();
    void droppedFolderIsWalked();
    void namesNotUtf8AreTold();
    void importedRowValues_data();
    void importedRowValues();
    void cancelKeepsWhatWasRead();
    void loopsFromThePedal();
    void sameSamplesAreKnown_data();
    void sameSamplesAreKnown();
    void reimportAddsNothing();
    void lengthText_data();
    void lengthText();
};

// Creates any missing folders, then writes frames of silence at rate. Every call with the same
// frame count and rate therefore produces identical samples.
QString TestLoopImport::wav(const QString& relative, int frames, int rate) const
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // All-zero samples: twin.wav in reimportAddsNothing counts as a copy of 0.wav only because
    // both are 500 silent frames.
    AudioFixtures::Channels data {std::vector<float>(size_t(frames), 0.0f)};
    AudioFixtures::writeFile(file, AudioFixtures::wavBytes(data, rate, AudioFixtures::Encoding::Int8));
    return file;
}

QStringList TestLoopImport::names(const QStringList& paths)
{
    QStringList result;
    for (const QString& each : paths)
        result << QFileInfo(each).fileName();
    result.sort();
    return result;
}

void TestLoopImport::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    QVERIFY(m_dir.isValid());
}

void TestLoopImport::init()
{
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
}

void TestLoopImport::tenMinuteRule_data()
{
    // At 1000 Hz, 600500 frames is 600.5 s.
    QTest::addColumn<int>("frames"); // at 1000 Hz
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("length");
    // Up to 600.999 s is accepted, and 601 s is refused in the next row.
    QTest::newRow("600.5 s") << 600500 << true << QStringLiteral("10:00.500");
    QTest::newRow("600.999 s") << 600999 << true << QStringLiteral("10:00.999");
    QTest::newRow("601 s") << 601000 << false << QString();
    QTest::newRow("1 hour") << 3600000 << false << QString();
}

void TestLoopImport::tenMinuteRule()
{
    QFETCH(int, frames);
    QFETCH(bool, accepted);
    QFETCH(QString, length);
    // The long file sits between two short ones: the rest of the batch goes on.
    const QStringList files {wav(QStringLiteral("rule/a.wav"), 2000), wav(QStringLiteral("rule/long.wav"), frames),
                             wav(QStringLiteral("rule/z.wav"), 3000)};
    const SLoopImporter::stBatch batch = SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DIALOG);
    QCOMPARE(batch.records.size(), accepted ? 3 : 2);
    // The refused file's path is reported, and the other two files are still read.
    QCOMPARE(batch.tooLong, accepted ? QStringList() : QStringList {files.at(1)});
    QVERIFY(batch.unreadable.isEmpty());
    // Records keep input order, so index 1 is long.wav when it was accepted.
    if (accepted)
        QCOMPARE(batch.records.at(1).value(QStringLiteral("Length")).toString(), length);
    // z.wav holds 3000 frames at 1000 Hz, which is 3 s, and it must be read even when long.wav
    // before it was refused.
    QCOMPARE(batch.records.last().value(QStringLiteral("Length")).toString(), QStringLiteral("00:03.000"));
}

void TestLoopImport::everyLoopFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("wav") << QStringLiteral("loop.wav");
    QTest::newRow("aiff") << QStringLiteral("loop.aiff");
    QTest::newRow("aif, upper case") << QStringLiteral("LOOP.AIF");
    QTest::newRow("ogg") << QStringLiteral("loop.ogg");
    QTest::newRow("flac") << QStringLiteral("loop.flac");
    QTest::newRow("flac, upper case") << QStringLiteral("Loop.FLAC");
}

void TestLoopImport::everyLoopFormat()
{
    QFETCH(QString, name);
    const QString file = path(QStringLiteral("formats/") + name);
    QDir().mkpath(path(QStringLiteral("formats")));
    // JUCE picks the writer by the lower-case extension; the file keeps the given name.
    const QString lower = file + QStringLiteral(".") + QFileInfo(name).suffix().toLower();
    // 22050 × 3 / 2 = 33075 frames at 22050 Hz, which is 1.5 s, the length expected below.
    AudioFixtures::Channels stereo {AudioFixtures::tone(22050 * 3 / 2, 440, 22050, 0.5),
                                    AudioFixtures::tone(22050 * 3 / 2, 660, 22050, 0.5)};
    QVERIFY(name.endsWith(QLatin1String(".wav"))
                ? AudioFixtures::writeFile(lower, AudioFixtures::wavBytes(stereo, 22050, AudioFixtures::Encoding::Int16))
                : AudioFixtures::writeWithJuce(lower, stereo, 22050, 16));
    // QFile::rename does not overwrite an existing target, so any earlier file of that name is
    // removed first.
    QFile::remove(file);
    QVERIFY(QFile::rename(lower, file));

    bool rejected = true;
    // Starts as true so the test shows that collectFiles clears the flag when nothing is rejected.
    const QStringList files = SLoopImporter::collectFiles({file}, &rejected);
    QCOMPARE(files, QStringList {file});
    QVERIFY(!rejected);
    const SLoopImporter::stBatch batch = SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DROP);
    QCOMPARE(batch.records.size(), 1);
    QCOMPARE(batch.records.first().value(QStringLiteral("Length")).toString(), QStringLiteral("00:01.500"));
}

void TestLoopImport::unreadableFilesAreNamedNotImported()
{
    const QString good = wav(QStringLiteral("bad/good.wav"), 4000);
    const QString bad = path(QStringLiteral("bad/broken.wav"));
    // The explicit length keeps the embedded zero bytes that a plain C string would cut off.
    QVERIFY(AudioFixtures::writeFile(bad, QByteArray("RIFF\x10\0\0\0WAVEjunk and nothing else", 32)));
    const QString empty = path(QStringLiteral("bad/empty.ogg"));
    QVERIFY(AudioFixtures::writeFile(empty, QByteArray()));
    const SLoopImporter::stBatch batch = SLoopImporter::read({bad, good, empty}, SLoopImporter::E_ORIGIN_DROP);
    // Unreadable files are listed in input order, and the readable file in between still becomes a
    // record.
    QCOMPARE(batch.unreadable, (QStringList {bad, empty}));
    QCOMPARE(batch.records.size(), 1);
    QCOMPARE(batch.records.first().value(QStringLiteral("filepath")).toString(), good);
}

void TestLoopImport::droppedFolderIsWalked()
{
    const QString top = path(QStringLiteral("drop"));
    wav(QStringLiteral("drop/a.wav"), 100);
    wav(QStringLiteral("drop/sub/b.AIFF"), 100);
    wav(QStringLiteral("drop/sub/deeper/c.flac"), 100);
    wav(QStringLiteral("drop/sub/deeper/.hidden.ogg"), 100);
    // A non-audio file inside a dropped folder sets rejected without stopping the walk.
    QVERIFY(AudioFixtures::writeFile(path(QStringLiteral("drop/notes.txt")), "setlist"));
    // Links are not followed: one to a file elsewhere and one back up the tree.
    const QString outside = wav(QStringLiteral("outside/elsewhere.wav"), 100);
    QVERIFY(QFile::link(outside, path(QStringLiteral("drop/sub/link.wav"))));
    // This link points back at the dropped folder; following it would walk the same tree again.
    QVERIFY(QFile::link(top, path(QStringLiteral("drop/sub/deeper/loop"))));

    bool rejected = false;
    QStringList files = SLoopImporter::collectFiles({top}, &rejected);
    // Neither link.wav nor the linked folder appears, while the hidden .hidden.ogg does.
    QCOMPARE(names(files), (QStringList {QStringLiteral(".hidden.ogg"), QStringLiteral("a.wav"),
                                         QStringLiteral("b.AIFF"), QStringLiteral("c.flac")}));
    QVERIFY(rejected);
    for (const QString& file : files)
        QVERIFY(QFileInfo(file).isAbsolute());

    // Without the text file nothing is rejected; a dropped text file alone is.
    QVERIFY(QFile::remove(path(QStringLiteral("drop/notes.txt"))));
    // The four audio files of the tree plus the separately dropped outside file make 5.
    files = SLoopImporter::collectFiles({top, outside}, &rejected);
    QVERIFY(!rejected);
    QCOMPARE(files.size(), 5);
    QVERIFY(AudioFixtures::writeFile(path(QStringLiteral("readme.txt")), "x"));
    QVERIFY(SLoopImporter::collectFiles({path(QStringLiteral("readme.txt"))}, &rejected).isEmpty());
    QVERIFY(rejected);

    // A deep tree is walked without recursion.
    QString deep = path(QStringLiteral("deep"));
    // Builds a path 200 folders deep, each named d.
    for (int i = 0; i < 200; ++i)
        deep += QStringLiteral("/d");
    QVERIFY(QDir().mkpath(deep));
    // Strips the temporary folder and its slash to get the relative path that wav() expects.
    wav(deep.mid(m_dir.path().size() + 1) + QStringLiteral("/bottom.wav"), 100);
    QCOMPARE(names(SLoopImporter::collectFiles({path(QStringLiteral("deep"))}, &rejected)),
             QStringList {QStringLiteral("bottom.wav")});

    // A folder's loops come in the order a file manager lists them, numbers by value.
    for (const char* name : {"takes/Session 10/Take 1.wav", "takes/Session 2/Take 10.wav",
                             "takes/Session 2/Take 9.wav", "takes/Intro.wav"})
        wav(QString::fromLatin1(name), 100);
    const QString prefix = path(QStringLiteral("takes")) + QLatin1Char('/');
    QStringList ordered;
    for (const QString& file : SLoopImporter::collectFiles({path(QStringLiteral("takes"))}, &rejected))
        ordered << file.mid(prefix.size());
    // Session 2 comes before Session 10 and Take 9 before Take 10, as numeric values compare
    // rather than character by character.
    QCOMPARE(ordered, (QStringList {QStringLiteral("Intro.wav"), QStringLiteral("Session 2/Take 9.wav"),
                                    QStringLiteral("Session 2/Take 10.wav"), QStringLiteral("Session 10/Take 1.wav")}));
}

void TestLoopImport::namesNotUtf8AreTold()
{
    // Names in an older single-byte encoding, as old archives and memory cards hold them.
    const QString top = path(QStringLiteral("latin"));
    wav(QStringLiteral("latin/plain.wav"), 100);
    // Builds names from raw bytes and creates them with POSIX calls, so the entries exist on disk
    // but are not valid UTF-8.
    const QByteArray raw = QFile::encodeName(top);
    for (const QByteArray& name : {QByteArray("/caf\xe9.wav"), QByteArray("/sub\xff")}) {
        const QByteArray full = raw + name;
        if (name.startsWith("/sub")) {
            // Creates an undecodable folder name alongside the undecodable file name.
            QVERIFY(::mkdir(full.constData(), 0700) == 0);
        } else {
            FILE* file = ::fopen(full.constData(), "wb");
            QVERIFY(file);
            ::fclose(file);
        }
    }

    bool rejected = false;
    QStringList bad;
    // The last argument receives the entries that could not be decoded. They are neither collected
    // nor counted as rejected.
    const QStringList files = SLoopImporter::collectFiles({top}, &rejected, nullptr, &bad);
    QCOMPARE(names(files), QStringList {QStringLiteral("plain.wav")});
    QVERIFY(!rejected);
    // Each undecodable byte is written as a backslash-x escape with upper-case hex digits, as the
    // expected strings show.
    QCOMPARE(bad, (QStringList {top + QStringLiteral("/caf\\xE9.wav"), top + QStringLiteral("/sub\\xFF")}));
    // Named on its own (as Qt shows it), the file is found as the one with that name.
    QCOMPARE(SLoopImporter::undecodableNames(top, QStringLiteral("caf") + QChar::ReplacementCharacter +
                                                      QStringLiteral(".wav")),
             QStringList {top + QStringLiteral("/caf\\xE9.wav")});
}

void TestLoopImport::importedRowValues_data()
{
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("rhythm");
    QTest::newRow("file dialog") << int(SLoopImporter::E_ORIGIN_DIALOG) << QStringLiteral("Silence");
    // The same file gets a different RhythmType depending only on whether it came from the dialog
    // or from a drop.
    QTest::newRow("drop") << int(SLoopImporter::E_ORIGIN_DROP) << QStringLiteral("OFF-Silence");
}

void TestLoopImport::importedRowValues()
{
    QFETCH(int, origin);
    QFETCH(QString, rhythm);
    // 65432 frames at 1000 Hz is 65.432 s, shown as 01:05.432. The name keeps its apostrophe and
    // inner dot; only the final extension is removed.
    const QString file = wav(QStringLiteral("values/Kick's.Loop.wav"), 65432);
    qint64 checksum = 0;
    // Computed by the same function whose result must appear in the row's filechecksum column.
    QVERIFY(SAudioChecksum::ofFile(file, checksum));
    const SLoopImporter::stBatch batch = SLoopImporter::read({file}, SLoopImporter::E_ORIGIN(origin));
    SLoopEdit edit = SLoopEdit::insertion(batch.records);
    QVERIFY(edit.redo());
    QSqlQuery query(SDatabaseManager::database());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM loops")));
    QVERIFY(query.next());
    const QSqlRecord row = query.record();
    const QList<std::pair<const char*, QString>> expected {
        {"isvalid", QStringLiteral("false")},        {"inlibrary", QStringLiteral("true")},
        {"Name", QStringLiteral("Kick's.Loop")},     {"Length", QStringLiteral("01:05.432")},
        {"Rating", QStringLiteral("0")},             {"Description", QStringLiteral("Imported from ") + file},
        {"Genre", QStringLiteral("Unspecified")},    {"StopMode", QStringLiteral("StopInstantly")},
        {"RhythmType", rhythm},                      {"bpMeasure", QStringLiteral("4")},
        {"bpMinute", QStringLiteral("120")},         {"isReversed", QStringLiteral("false")},
        {"isLoop", QStringLiteral("false")},         {"settingsVersion", QStringLiteral("0")},
        {"audioVersion", QStringLiteral("0")},       {"filepath", file},
        {"filechecksum", QString::number(checksum)},
    };
    // Every column except id must either hold its listed value or be NULL, so any extra column the
    // importer fills fails with that column's name.
    for (int i = 0; i < row.count(); ++i) {
        const QString column = row.fieldName(i);
        if (column == QLatin1String("id"))
            continue;
        QString want;
        bool listed = false;
        for (const auto& [name, value] : expected) {
            if (column == QLatin1String(name)) {
                want = value;
                listed = true;
            }
        }
        if (listed)
            QCOMPARE(row.value(i).toString(), want);
        else
            QVERIFY2(row.isNull(i), qPrintable(column));
    }
}

void TestLoopImport::cancelKeepsWhatWasRead()
{
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << wav(QStringLiteral("cancel/%1.wav").arg(i), 1000 + i); // samples of their own
    QList<int> seen;
    const SLoopImporter::stBatch batch =
        SLoopImporter::read(files, SLoopImporter::E_ORIGIN_DROP, [&](int done, int total, const QString&) {
            seen << done;
            // Returning true lets reading go on. Calls come with done 0, 1 and 2, and the false at
            // 2 cancels the read after two records.
            return total == 5 && done < 2;
        });
    QVERIFY(batch.cancelled);
    QCOMPARE(batch.records.size(), 2);
    QCOMPARE(seen, (QList<int> {0, 1, 2}));
}

void TestLoopImport::sameSamplesAreKnown_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("change"); // 0 none, 1 one sample, 2 a second channel, 3 24-bit, 4 extensible header
    QTest::addColumn<bool>("known");
    QTest::newRow("WAV under another name") << "Other name.wav" << 0 << true;
    QTest::newRow("AIFF") << "copy.aiff" << 0 << true;
    QTest::newRow("FLAC") << "copy.flac" << 0 << true;
    QTest::newRow("24-bit WAV of the same samples") << "wide.wav" << 3 << true;
    QTest::newRow("extensible WAV header") << "extensible.wav" << 4 << true;
    QTest::newRow("one sample changed") << "changed.wav" << 1 << false;
    QTest::newRow("the samples on two channels") << "stereo.wav" << 2 << false;
}

void TestLoopImport::sameSamplesAreKnown()
{
    QFETCH(QString, copy);
    QFETCH(int, change);
    QFETCH(bool, known);
    // Samples every 16-bit writer stores exactly: whole steps of 1/32768, well inside full scale.
    std::vector<float> samples = AudioFixtures::noise(3000, 0.2, 7);
    for (float& v : samples)
        v = float(std::lround(v * 32768.0f)) / 32768.0f;
    const QString original = path(QStringLiteral("known/original.wav"));
    QDir().mkpath(path(QStringLiteral("known")));
    // The original is stored at 44100 Hz while the WAV copies below use 48000 Hz. A matching copy
    // is recognised by its samples, not by its rate.
    QVERIFY(AudioFixtures::writeFile(original, AudioFixtures::wavBytes({samples}, 44100, AudioFixtures::Encoding::Int16)));
    SLoopImporter::stBatch first = SLoopImporter::read({original}, SLoopImporter::E_ORIGIN_DROP);
    QCOMPARE(first.records.size(), 1);
    QVERIFY(SLoopEdit::insertion(first.records).redo());

    AudioFixtures::Channels data {samples};
    if (change == 1)
        data[0][1500] += 1.0f / 32768.0f;
    if (change == 2)
        data.push_back(samples);
    const QString file = path(QStringLiteral("known/") + copy);
    if (copy.endsWith(QLatin1String(".wav"))) {
        const auto encoding = change == 3 ? AudioFixtures::Encoding::Int24 : AudioFixtures::Encoding::Int16;
        QVERIFY(AudioFixtures::writeFile(file, AudioFixtures::wavBytes(data, 48000, encoding, change == 4)));
    } else {
        QVERIFY(AudioFixtures::writeWithJuce(file, data, 44100, 16));
    }
    const SLoopImporter::stBatch batch = SLoopImporter::read({file}, SLoopImporter::E_ORIGIN_DROP);
    // A recognised file yields no record and is listed only in alreadyInLibrary.
    QCOMPARE(batch.alreadyInLibrary, known ? QStringList {file} : QStringList());
    QCOMPARE(batch.records.size(), known ? 0 : 1);
    QVERIFY(batch.unreadable.isEmpty());
}

void TestLoopImport::reimportAddsNothing()
{
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << wav(QStringLiteral("again/%1.wav").arg(i), 500 + i);
    // The same samples twice within one import: the first is taken.
    const QString twin = wav(QStringLiteral("again/twin.wav"), 500);
    bool rejected = false;
    // The walk finds 0.wav to 3.wav and twin.wav, five files in all.
    const QStringList found = SLoopImporter::collectFiles({path(QStringLiteral("again"))}, &rejected);
    SLoopImporter::stBatch batch = SLoopImporter::read(found, SLoopImporter::E_ORIGIN_DROP);
    QCOMPARE(batch.records.size(), 4);
    // twin.wav's 500 silent frames match 0.wav, which comes earlier in the list, so only twin.wav
    // is set aside.
    QCOMPARE(batch.alreadyInLibrary, QStringList {twin});
    QVERIFY(SLoopEdit::insertion(batch.records).redo());

    batch = SLoopImporter::read(found, SLoopImporter::E_ORIGIN_DROP);
    QVERIFY(batch.records.isEmpty());
    // On the second read, all five files are recognised, twin.wav included.
    QCOMPARE(batch.alreadyInLibrary.size(), found.size());
    QCOMPARE(SLoopImporter::alreadyText(int(batch.alreadyInLibrary.size())),
             QStringLiteral("already in the library: 5 files"));
    QSqlQuery query(SDatabaseManager::database());
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM loops")) && query.next());
    // The two reads together stored only the four distinct files.
    QCOMPARE(query.value(0).toInt(), 4);
}

void TestLoopImport::loopsFromThePedal()
{
    stLoop loop;
    loop.name = QStringLiteral("Groove 01");
    loop.length = 12.25f;
    loop.rating = 4;
    loop.genre = QStringLiteral("Funk");
    loop.stopMode = QStringLiteral("FadeOut");
    loop.rhythmType = QStringLiteral("1-Wood Blocks");
    loop.beatsPerMeasure = 3;
    loop.beatsPerMinute = 97.5f;
    loop.reversed = true;
    loop.loop = true;
    loop.settingsVersion = 2;
    loop.audioVersion = 5;
    loop.originId = QStringLiteral("orig");
    loop.patchId = QStringLiteral("patch");
    loop.tempPath = QStringLiteral("/tmp/x/phrase.wav");
    loop.filePath = QStringLiteral("/home/me/Library/Groove 01.wav");
    // The same loop is passed twice and two rows are stored, as counted at the end.
    QVERIFY(SLoopImporter::addToLibrary({loop, loop}));
    QSqlQuery query(SDatabaseManager::database());
    QVERIFY(query.exec(QStringLiteral("SELECT Name, Length, Rating, RhythmType, bpMinute, isReversed, isLoop, "
                                      "guidpatch, inlibrary, isvalid, filepath FROM loops")));
    int rows = 0;
    while (query.next()) {
        ++rows;
        QCOMPARE(query.value(0).toString(), loop.name);
        // 12.25 s is shown as 00:12.250.
        QCOMPARE(query.value(1).toString(), QStringLiteral("00:12.250"));
        QCOMPARE(query.value(2).toInt(), 4);
        QCOMPARE(query.value(3).toString(), loop.rhythmType);
        // bpMinute is stored as an integer column, and tempoFromBpMinute must turn it back into
        // exactly 97.5.
        QCOMPARE(SDatabaseManager::tempoFromBpMinute(query.value(4).toLongLong()), 97.5f);
        QCOMPARE(query.value(5).toString(), QStringLiteral("true"));
        QCOMPARE(query.value(6).toString(), QStringLiteral("true"));
        QCOMPARE(query.value(7).toString(), loop.patchId);
        QCOMPARE(query.value(8).toString(), QStringLiteral("true"));
        // Loops from the pedal are stored with isvalid false and point at filePath, not at
        // tempPath.
        QCOMPARE(query.value(9).toString(), QStringLiteral("false"));
        QCOMPARE(query.value(10).toString(), loop.filePath);
    }
    QCOMPARE(rows, 2);
}

void TestLoopImport::lengthText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("00:00.000");
    // Negative and NaN lengths both come out as the zero text.
    QTest::newRow("negative") << -3.0 << QStringLiteral("00:00.000");
    QTest::newRow("not a number") << qQNaN() << QStringLiteral("00:00.000");
    // 61.007 s is one minute plus 1.007 s, giving 01:01.007.
    QTest::newRow("minute") << 61.007 << QStringLiteral("01:01.007");
    QTest::newRow("ten minutes") << 600.999 << QStringLiteral("10:00.999");
}

void TestLoopImport::lengthText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(SLoopRecord::lengthText(seconds), text);
}

QTEST_GUILESS_MAIN(TestLoopImport)
#include "tst_loopimport.moc"
