/*
 * Table tests for cleanLoopName, makeUniqueLoopName, cleanRelativePath and isInsideFolder. Each
 * case checks the returned string, then tries it against the real file system in a temporary
 * folder. A cleaned name, with a counter and suffixes added, must still make a file that can be
 * created. A unique name must avoid the .wav files present, and a cleaned path must stay inside
 * the folder.
 */
#include "library/sloopnames.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestLoopNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanName_data();
    void cleanName();
    void uniqueName_data();
    void uniqueName();
    void relativePathStaysBelow_data();
    void relativePathStaysBelow();
};

void TestLoopNames::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestLoopNames::cleanName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << "Groove 1" << "Groove 1";
    QTest::newRow("colon") << "My:Loop" << "MyLoop";
    // Each of these characters is dropped, not replaced, leaving only the letters a to l.
    QTest::newRow("whole set") << "a|b?c*d<e\"f:g>h+i[j]k/l" << "abcdefghijkl";
    // The backslashes are removed and the leading dots stripped, leaving "etc".
    QTest::newRow("backslash") << "..\\..\\etc" << "etc";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("leading dots") << "../../x" << "x";
    // Only leading dots are stripped; dots inside the name stay.
    QTest::newRow("inner dots kept") << "Take.2..final" << "Take.2..final";
    QTest::newRow("control characters") << QString("A\nB\tC") + QChar(0x7f) + QChar(0x1b) << "ABC";
    QTest::newRow("unicode kept") << QString::fromUtf8("Café ☕") << QString::fromUtf8("Café ☕");
    QTest::newRow("only removed") << "|?*" << "";
    // Names are cut to 200 UTF-8 bytes, not 200 characters; 300 ASCII a keep 200.
    QTest::newRow("long") << QString(300, QLatin1Char('a')) << QString(200, QLatin1Char('a'));
    // The cut comes after cleaning: the 300 colons vanish first, then 300 b are cut to 200.
    QTest::newRow("long after cleaning") << QString(300, QLatin1Char(':')) + QString(300, QLatin1Char('b'))
                                         << QString(200, QLatin1Char('b'));
    // 150 two-byte é make 300 bytes, so only 100 of them fit.
    QTest::newRow("long two-byte") << QString(150, QChar(0xe9)) << QString(100, QChar(0xe9));
    // 199 ASCII bytes plus a four-byte character would pass 200, so the surrogate pair is dropped
    // whole rather than split, leaving 199 x.
    QTest::newRow("long, pair kept whole") << QString(199, QLatin1Char('x')) + QString::fromUtf8("🥁🥁")
                                           << QString(199, QLatin1Char('x'));
    // 60 four-byte characters make 240 bytes, so only 50 of them fit.
    QTest::newRow("pairs") << QString::fromUtf8("🥁").repeated(60) << QString::fromUtf8("🥁").repeated(50);
}

void TestLoopNames::cleanName()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    QCOMPARE(cleanLoopName(name), clean);
    // Whatever is made of it with a counter and as a partial download fits the file system.
    if (!clean.isEmpty()) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // This is the longest file built on a name: "." plus 200 bytes, "99999", ".wav" and
        // ".part" make 215 bytes, and the file system must accept it.
        QFile part(dir.filePath(QLatin1Char('.') + clean + QStringLiteral("99999.wav.part")));
        QVERIFY2(part.open(QIODevice::WriteOnly), qPrintable(part.errorString()));
    }
}

void TestLoopNames::uniqueName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("unique");
    // The counter has two digits and starts at 01 when the name has no trailing number; it steps
    // past any .wav name already taken, ignoring case.
    QTest::newRow("empty folder") << "Groove" << QStringList() << "Groove01";
    QTest::newRow("next free") << "Groove" << QStringList{"Groove.wav", "Groove01.wav"} << "Groove02";
    // "Groove1.wav" holds the number 1, so 01 counts as taken even though it is written
    // differently.
    QTest::newRow("unpadded blocks") << "Groove" << QStringList{"Groove1.wav"} << "Groove02";
    QTest::newRow("case folded") << "Groove" << QStringList{"GROOVE01.WAV", "groove02.wav"} << "Groove03";
    // A trailing number in the name is the counter itself: Take9 becomes Take10, and Bass07, with
    // Bass08 taken, becomes Bass09.
    QTest::newRow("ten") << "Take9" << QStringList() << "Take10";
    QTest::newRow("padded number") << "Bass07" << QStringList{"Bass08.wav"} << "Bass09";
    QTest::newRow("from nine to ten") << "Bass" << QStringList{"Bass01.wav", "Bass02.wav", "Bass03.wav",
                                                               "Bass04.wav", "Bass05.wav", "Bass06.wav",
                                                               "Bass07.wav", "Bass08.wav", "Bass09.wav"}
                                      << "Bass10";
    // "007" holds 7, so the next number is 8, padded to two digits.
    QTest::newRow("digits only") << "007" << QStringList() << "08";
    QTest::newRow("other extensions ignored") << "Pad" << QStringList{"Pad01.aif", "Pad01.txt"} << "Pad01";
    // Trailing digits too long to hold as a number stay text, and 01 is appended.
    QTest::newRow("huge number stays text") << "Take99999999999999999999" << QStringList()
                                             << "Take9999999999999999999901";
    // With an empty name the counter stands alone; 01.wav is taken, so the result is 02.
    QTest::newRow("empty name") << "" << QStringList{"01.wav"} << "02";
}

void TestLoopNames::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(QString, unique);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& file : files) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(makeUniqueLoopName(name, dir.path()), unique);
    // A folder that does not exist holds no names.
    if (files.isEmpty())
        QCOMPARE(makeUniqueLoopName(name, dir.filePath("missing")), unique);
}

void TestLoopNames::relativePathStaysBelow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("clean");
    QTest::newRow("device path") << "Patch01/PhraseA/phrase.wav" << "Patch01/PhraseA/phrase.wav";
    // ".." segments are dropped, not resolved, so the path cannot climb:
    // Patch01/../../../etc/passwd becomes Patch01/etc/passwd.
    QTest::newRow("climbing") << "Patch01/../../../etc/passwd" << "Patch01/etc/passwd";
    QTest::newRow("absolute") << "/etc/passwd" << "etc/passwd";
    QTest::newRow("backslashes") << "..\\..\\Patch02\\PhraseA\\phrase.wav" << "Patch02/PhraseA/phrase.wav";
    // The drive's colon is removed, so "C:" becomes a folder named "C".
    QTest::newRow("drive") << "C:/x/y.wav" << "C/x/y.wav";
    QTest::newRow("only climbing") << "../.." << "";
}

void TestLoopNames::relativePathStaysBelow()
{
    QFETCH(QString, path);
    QFETCH(QString, clean);
    const QString result = cleanRelativePath(path);
    QCOMPARE(result, clean);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A non-empty result joined to the folder must land inside it. An empty result names the
    // folder itself, which isInsideFolder does not count as inside.
    QCOMPARE(isInsideFolder(dir.path() + QLatin1Char('/') + result, dir.path()), !result.isEmpty());
    QVERIFY(!isInsideFolder(dir.path() + QStringLiteral("/../x"), dir.path()));
    // The path dir + "x/y" starts with the folder's path as text but is a sibling folder, so the
    // check must compare whole path segments.
    QVERIFY(!isInsideFolder(dir.path() + QStringLiteral("x/y"), dir.path()));
}

QTEST_GUILESS_MAIN(TestLoopNames)
#include "tst_loopnames.moc"
