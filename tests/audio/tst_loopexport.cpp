/*
 * Tests SLoopExport against real files in a temporary folder. A one-second stereo WAV made once in
 * initTestCase is the source that every later case reads, so initTestCase must run first.
 * targetName checks only the mapping from a chosen path and a filter to a file name.
 * everyFormatOut sends the source through each offered filter's format and back to WAV. The
 * remaining cases check refusals, the keeping of old files and conversion depths, each read from
 * the error string that exportFile fills.
 */
#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "audio/sloopexport.h"
#include "audiofixtures.h"
#include "core/sglobals.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// A library loop written out as a file: the name the chosen filter gives, never
// onto its own source, a failure that says why and leaves an existing file as it
// was, and FLAC in and out (also towards the pedal's format).
class TestLoopExport : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object, so a file made in one case is still there for the next,
    // and the whole folder goes with the object.
    QTemporaryDir m_dir;
    QString m_source; // 1 s, 44.1 kHz, 16-bit stereo WAV

    // Every file the cases write goes through here, so all of them stay inside the temporary
    // folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase();
    void targetName_data();
    void targetName();
    void everyFormatOut_data();
    void everyFormatOut();
    void neverOntoItsSource();
    void failedExportKeepsTheOldFile();
    void flacTowardsThePedal();
};

void TestLoopExport::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_dir.isValid());
    QVERIFY(SGlobals::prepareWorkingFolder());
    m_source = path(QStringLiteral("source.wav"));
    // Two channels at different pitches, 44100 samples each at 44100 Hz, so the source lasts
    // exactly one second, which everyFormatOut checks to within 0.01 s.
    AudioFixtures::Channels stereo {AudioFixtures::tone(44100, 440, 44100, 0.5),
                                    AudioFixtures::tone(44100, 550, 44100, 0.5)};
    QVERIFY(AudioFixtures::writeFile(m_source,
                                     AudioFixtures::wavBytes(stereo, 44100, AudioFixtures::Encoding::Int16)));
}

void TestLoopExport::targetName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("target");
    // An extension that matches the filter, compared without case, is kept. Any other extension,
    // even .aif for *.aiff, gets the filter's extension added after it. A dot inside the base name
    // is not taken for an extension.
    QTest::newRow("no extension") << "/x/take" << "*.aif" << "/x/take.aif";
    QTest::newRow("upper case extension") << "/x/take.AIF" << "*.aif" << "/x/take.AIF";
    QTest::newRow("other extension") << "/x/take.wav" << "*.aif" << "/x/take.wav.aif";
    QTest::newRow("aif is not aiff") << "/x/take.aif" << "*.aiff" << "/x/take.aif.aiff";
    QTest::newRow("flac") << "/x/take" << "*.flac" << "/x/take.flac";
    QTest::newRow("dot in the name") << "/x/v1.2 take" << "*.ogg" << "/x/v1.2 take.ogg";
}

void TestLoopExport::targetName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, target);
    QCOMPARE(SLoopExport::targetPath(chosen, filter), target);
    // Each row's filter must be one the exporter offers, so the table cannot test a format it
    // never writes.
    QVERIFY(SLoopExport::filters().contains(filter));
}

void TestLoopExport::everyFormatOut_data()
{
    QTest::addColumn<QString>("name");
    // One row per offered filter. mid(2) drops the leading "*.", so "*.flac" becomes the name
    // out.flac.
    for (const QString& filter : SLoopExport::filters())
        QTest::newRow(qPrintable(filter)) << QStringLiteral("out.") + filter.mid(2);
}

void TestLoopExport::everyFormatOut()
{
    QFETCH(QString, name);
    const QString target = path(name);
    QString error;
    QVERIFY2(SLoopExport::exportFile(m_source, target, &error), qPrintable(error));
    // The written file is read back to see that it keeps the source's two channels, 44.1 kHz rate
    // and one-second length.
    const SAudioFileInfo::stFormat format = SAudioFileInfo::read(target);
    QVERIFY(format.readable);
    QCOMPARE(format.channels, 2);
    QCOMPARE(format.sampleRate, 44100.0);
    QVERIFY(qAbs(format.seconds() - 1.0) < 0.01);
    // And back from that format into a WAV.
    const QString back = path(name + QStringLiteral(".wav"));
    QVERIFY2(SLoopExport::exportFile(target, back, &error), qPrintable(error));
    QVERIFY(SAudioFileInfo::read(back).readable);
}

void TestLoopExport::neverOntoItsSource()
{
    // The source bytes are taken before any attempt, so the final compare proves that no refused
    // export touched them.
    const QByteArray before = [this] {
        QFile f(m_source);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString error;
    QVERIFY(!SLoopExport::exportFile(m_source, m_source, &error));
    QVERIFY(error.contains(QStringLiteral("own file")));
    // Nor through another name for it.
    const QString link = path(QStringLiteral("alias.wav"));
    // A symbolic link names the same file by another path, so a check on path strings alone would
    // not refuse it.
    QVERIFY(QFile::link(m_source, link));
    QVERIFY(!SLoopExport::exportFile(m_source, link, &error));
    const QString hard = path(QStringLiteral("hard.wav"));
    // POSIX link() makes a hard link, a second directory entry for the same file with no link to
    // resolve. It returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(m_source).constData(), QFile::encodeName(hard).constData()), 0);
    QVERIFY(!SLoopExport::exportFile(m_source, hard, &error));
    QFile after(m_source);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestLoopExport::failedExportKeepsTheOldFile()
{
    const QString target = path(QStringLiteral("keep.wav"));
    // Known bytes in the target, compared after three failing exports to show that none of them
    // truncated or replaced it.
    QVERIFY(AudioFixtures::writeFile(target, "the old take"));
    // An unreadable source.
    const QString broken = path(QStringLiteral("broken.wav"));
    QVERIFY(AudioFixtures::writeFile(broken, "RIFF????WAVEnope"));
    QString error;
    QVERIFY(!SLoopExport::exportFile(broken, target, &error));
    QVERIFY(error.contains(QStringLiteral("broken.wav")));
    // A missing one.
    QVERIFY(!SLoopExport::exportFile(path(QStringLiteral("none.wav")), target, &error));
    QVERIFY(error.contains(QStringLiteral("does not exist")));
    // A folder that cannot be written.
    QVERIFY(!SLoopExport::exportFile(m_source, path(QStringLiteral("no/such/folder/x.wav")), &error));
    QVERIFY(!error.isEmpty());
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old take"));
    // A good export replaces it.
    QVERIFY(SLoopExport::exportFile(m_source, target, &error));
    QVERIFY(SAudioFileInfo::read(target).readable);
}

void TestLoopExport::flacTowardsThePedal()
{
    // A 48 kHz 24-bit FLAC becomes the pedal's WAV; a 32-bit float WAV exports to FLAC at 24 bits.
    const QString flac = path(QStringLiteral("hd.flac"));
    // One channel of 48000 samples at 48 kHz, one second, written through writeWithJuce at 24
    // bits.
    AudioFixtures::Channels mono {AudioFixtures::tone(48000, 440, 48000, 0.5)};
    QVERIFY(AudioFixtures::writeWithJuce(flac, mono, 48000, 24));
    QString converted;
    // The device format is expected as 44.1 kHz, 16-bit and two channels, so the mono source comes
    // out as stereo.
    QCOMPARE(SAudioFileOperations::convertToDeviceFormat(flac, converted, false),
             int(SAudioFileOperations::E_RESULT_SUCCESS));
    const AudioFixtures::Audio audio = AudioFixtures::read(converted);
    QVERIFY(audio.ok);
    QCOMPARE(audio.rate, 44100.0);
    QCOMPARE(audio.bits, 16);
    QCOMPARE(int(audio.data.size()), 2);

    const QString floatWav = path(QStringLiteral("float.wav"));
    QVERIFY(AudioFixtures::writeFile(floatWav, AudioFixtures::wavBytes(mono, 48000, AudioFixtures::Encoding::Float32)));
    QString error;
    QVERIFY2(SLoopExport::exportFile(floatWav, path(QStringLiteral("float.flac")), &error), qPrintable(error));
    // A float WAV has no integer depth to keep, and the FLAC made from it is expected to hold 24
    // bits.
    QCOMPARE(AudioFixtures::read(path(QStringLiteral("float.flac"))).bits, 24);
}

QTEST_GUILESS_MAIN(TestLoopExport)
#include "tst_loopexport.moc"
