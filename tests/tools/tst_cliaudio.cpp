/*
 * Runs the built spoolbox-cli as a child process on WAV and FLAC files created in a temporary
 * directory. It then reads the 44-byte canonical header, or an SWavHeader, of what the tool wrote.
 * initTestCase must run first: it creates the half-second 48 kHz tone in both formats that later
 * tests share through m_tone and m_flac, while other tests write their own inputs into the same
 * directory. The push tests start an SPedalSimulator with its own internal folder and pass its
 * port to the tool. Several tests also check that a run leaves neither the output nor a .partial
 * file behind when it should not.
 */
#include "audio/swavheader.h"
#include "audiofixtures.h"
#include "device/sloopdocuments.h"
#include "spedalsimulator.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <sys/stat.h>

// spoolbox-cli's audio commands, and push converting a file on its way to the pedal.
class TestCliAudio : public QObject
{
    Q_OBJECT
private:
    // Holds every input and output; the directory goes away with the test object.
    QTemporaryDir m_dir;
    QString m_tone; // 48 kHz, 24-bit stereo: not the pedal's format
    QString m_flac; // the same as FLAC, which the library imports as well

    // Writes a PCM WAV with the 44-byte header layout: a 440 Hz sine at the given fraction of full
    // scale. Returns true only when every byte was written.
    static bool writeWav(const QString& path, int rate, int bits, int channels, double seconds, double amplitude);
    // Returns the first 44 bytes, or an empty array if the file cannot be opened. Offsets into it
    // are only meaningful for the canonical layout that writeWav produces.
    static QByteArray header(const QString& path);
    // A WAV of any layout: fmt fields as given, an optional chunk between fmt and
    // data, and a data size field that may claim more than the samples written.
    static bool writeLayout(const QString& path, quint16 bits, quint16 blockAlign, const QByteArray& samples,
                            const QByteArray& extraChunk, quint32 claimedDataSize);
    // Returns the sample bytes at the data offset SWavHeader finds, or the text <unreadable>, so a
    // comparison with real samples fails.
    static QByteArray samplesOf(const QString& path);
    // Returns spoolbox-cli's exit code, -100 if the run takes longer than 60 s, or -101 if the
    // process does not exit normally. When err is given, stderr is copied into it.
    int cli(const QStringList& args, QByteArray* err = nullptr);

private Q_SLOTS:
    void initTestCase();
    void convertToDeviceFormat_data();
    void convertToDeviceFormat();
    void levelAndMultiply_data();
    void levelAndMultiply();
    void errorsLeaveNoOutput_data();
    void errorsLeaveNoOutput();
    void pushConverts();
    void refusesWhatItCannotDoRight_data();
    void refusesWhatItCannotDoRight();
    void plainHeaderWrittenForPedalSamples_data();
    void plainHeaderWrittenForPedalSamples();
};

bool TestCliAudio::writeWav(const QString& path, int rate, int bits, int channels, double seconds, double amplitude)
{
    // The frame count is truncated; for example, 48000 * 0.5 gives 24000.
    const int frames = int(rate * seconds);
    const int bytes = bits / 8;
    QByteArray data;
    data.reserve(frames * channels * bytes);
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * 440.0 * i / rate);
        // Scaled to the largest positive value of the bit depth, 8388607 at 24 bits, so amplitude
        // 0.25 peaks near 2097152. Every channel gets the same value.
        const qint32 sample = qint32(std::lround(v * ((1 << (bits - 1)) - 1)));
        for (int c = 0; c < channels; ++c) {
            char b[4];
            // The first bytes of the little-endian 32-bit value hold the low part of the sample,
            // so appending only that many bytes writes 3-byte samples at 24 bits.
            qToLittleEndian(sample, b);
            data.append(b, bytes);
        }
    }
    QByteArray out("RIFF");
    auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk with its header
    // (24), the data chunk header (8) and the data.
    put32(quint32(36 + data.size()));
    out.append("WAVEfmt ");
    put32(16);
    // Format tag 1 (PCM), then channels, rate, byte rate, block align and bits, in fmt chunk
    // order.
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * channels * bytes));
    put16(quint16(channels * bytes));
    put16(quint16(bits));
    out.append("data");
    put32(quint32(data.size()));
    out.append(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

QByteArray TestCliAudio::header(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(44) : QByteArray();
}

int TestCliAudio::cli(const QStringList& args, QByteArray* err)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")), args);
    if (!process.waitForFinished(60000))
        return -100;
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

bool TestCliAudio::writeLayout(const QString& path, quint16 bits, quint16 blockAlign, const QByteArray& samples,
                               const QByteArray& extraChunk, quint32 claimedDataSize)
{
    QByteArray out("RIFF");
    auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    // The RIFF size uses the real byte counts even when claimedDataSize differs, so only the data
    // chunk's own field misstates the length.
    put32(quint32(36 + extraChunk.size() + samples.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1);
    // The file is always stereo at 44100 Hz. The caller's blockAlign also sets the byte rate, so
    // the caller chooses the container size.
    put16(2);
    put32(44100);
    put32(44100u * blockAlign);
    put16(blockAlign);
    put16(bits);
    // extraChunk goes between fmt and data, which moves the data chunk away from offset 36.
    out.append(extraChunk);
    out.append("data");
    put32(claimedDataSize);
    out.append(samples);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

QByteArray TestCliAudio::samplesOf(const QString& path)
{
    const SWavHeader h = SWavHeader::read(path);
    QFile file(path);
    if (!h.isWav || !file.open(QIODevice::ReadOnly) || !file.seek(h.dataOffset))
        return QByteArray("<unreadable>");
    return file.read(h.dataSize);
}

void TestCliAudio::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    m_tone = m_dir.filePath(QStringLiteral("tone48k.wav"));
    QVERIFY(writeWav(m_tone, 48000, 24, 2, 0.5, 0.25));
    m_flac = m_dir.filePath(QStringLiteral("tone48k.flac"));
    // 24000 frames at 48 kHz is the same half second as the WAV. One vector per channel makes the
    // file stereo.
    const std::vector<float> tone = AudioFixtures::tone(24000, 440.0, 48000.0, 0.25);
    QVERIFY(AudioFixtures::writeWithJuce(m_flac, {tone, tone}, 48000, 24));
}

void TestCliAudio::convertToDeviceFormat_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("flac");
    QTest::newRow("stereo model") << QStringLiteral("Ostino Alto HD") << 2 << false;
    QTest::newRow("mono model") << QStringLiteral("Ostino Alto") << 1 << false;
    QTest::newRow("FLAC source") << QStringLiteral("Ostino Alto HD") << 2 << true;
}

void TestCliAudio::convertToDeviceFormat()
{
    QFETCH(QString, model);
    QFETCH(int, channels);
    QFETCH(bool, flac);
    const QString out = m_dir.filePath(QStringLiteral("converted.wav"));
    // Removed first so that a file left by an earlier row cannot pass the checks.
    QFile::remove(out);
    QCOMPARE(cli({QStringLiteral("convert"), flac ? m_flac : m_tone, out, QStringLiteral("--model"), model}), 0);
    const QByteArray h = header(out);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    // "data" at byte 36 confirms the canonical layout that the offsets below assume: channels at
    // 22, rate at 24, bits at 34 and data size at 40.
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 22), quint16(channels));
    QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 24), 44100u);
    QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 34), quint16(16));
    // Each 16-bit frame takes 2 bytes per channel. Half a second at 44100 Hz is 22050 frames, and
    // resampling may move the count slightly, hence the tolerance of 16.
    const quint32 frames = qFromLittleEndian<quint32>(h.constData() + 40) / quint32(2 * channels);
    QVERIFY2(qAbs(int(frames) - 22050) < 16, qPrintable(QString::number(frames)));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
}

void TestCliAudio::levelAndMultiply_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<double>("sizeFactor");
    QTest::newRow("normalize") << QStringList {QStringLiteral("level"), QStringLiteral("--normalize")} << 1.0;
    QTest::newRow("attenuate 6") << QStringList {QStringLiteral("level"), QStringLiteral("--attenuate"), QStringLiteral("6")} << 1.0;
    QTest::newRow("multiply 3") << QStringList {QStringLiteral("multiply"), QStringLiteral("--times"), QStringLiteral("3")} << 3.0;
}

void TestCliAudio::levelAndMultiply()
{
    QFETCH(QStringList, args);
    QFETCH(double, sizeFactor);
    const QString in = m_dir.filePath(QStringLiteral("device.wav"));
    // The input is already 44100 Hz, 16-bit stereo: 11025 frames, or 44100 data bytes.
    QVERIFY(writeWav(in, 44100, 16, 2, 0.25, 0.25));
    const QString out = m_dir.filePath(QStringLiteral("out.wav"));
    QFile::remove(out);
    QStringList full = args;
    // The source and target go straight after the command name, before its options.
    full.insert(1, in);
    full.insert(2, out);
    QCOMPARE(cli(full), 0);
    const quint32 inData = qFromLittleEndian<quint32>(header(in).constData() + 40);
    const quint32 outData = qFromLittleEndian<quint32>(header(out).constData() + 40);
    // level keeps the length; multiply --times 3 must give exactly three times the data bytes,
    // which is 132300 here.
    QCOMPARE(double(outData), double(inData) * sizeFactor);
}

void TestCliAudio::errorsLeaveNoOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    const QString missing = QStringLiteral("/nonexistent/in.wav");
    // TEXT and OUT are placeholders that the test replaces with paths in the temporary directory.
    QTest::newRow("missing source") << QStringList {QStringLiteral("convert"), missing, QStringLiteral("OUT")} << 1;
    QTest::newRow("text file") << QStringList {QStringLiteral("convert"), QStringLiteral("TEXT"), QStringLiteral("OUT")} << 1;
    // These rows expect code 2 even though TEXT is not audio, so the option value must be refused
    // before the input is read.
    QTest::newRow("attenuate 4") << QStringList {QStringLiteral("level"), QStringLiteral("TEXT"), QStringLiteral("OUT"),
                                                 QStringLiteral("--attenuate"), QStringLiteral("4")} << 2;
    QTest::newRow("times 9") << QStringList {QStringLiteral("multiply"), QStringLiteral("TEXT"), QStringLiteral("OUT"),
                                             QStringLiteral("--times"), QStringLiteral("9")} << 2;
}

void TestCliAudio::errorsLeaveNoOutput()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    const QString text = m_dir.filePath(QStringLiteral("notes.wav"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    const QString out = m_dir.filePath(QStringLiteral("never.wav"));
    args.replaceInStrings(QStringLiteral("TEXT"), text);
    args.replaceInStrings(QStringLiteral("OUT"), out);
    QCOMPARE(cli(args), code);
    // Neither the target nor its .partial file may exist after a failed run.
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
}

void TestCliAudio::pushConverts()
{
    SPedalConfig config;
    config.internalDir = m_dir.filePath(QStringLiteral("pedal/internal"));
    config.systemDir = m_dir.filePath(QStringLiteral("pedal/system"));
    // The mono model, so the phrase must arrive with a single channel.
    config.model = QStringLiteral("Ostino Alto");
    QVERIFY(QDir().mkpath(config.internalDir));
    SPedalSimulator pedal(config);
    QString error;
    QVERIFY2(pedal.open(&error) && pedal.start(), qPrintable(error));
    // Slot 9 is written to Patch09/PhraseA, and the 48 kHz, 24-bit stereo tone must arrive there
    // at 44100 Hz.
    QCOMPARE(cli({QStringLiteral("--port"), pedal.portPath(), QStringLiteral("push"), m_tone, QStringLiteral("9")}), 0);
    const QByteArray h = header(config.internalDir + QStringLiteral("/Patch09/PhraseA/phrase.wav"));
    QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 24), 44100u);
    QCOMPARE(qFromLittleEndian<quint16>(h.constData() + 22), quint16(1)); // the mono model
    QVERIFY(QFileInfo::exists(config.internalDir + QStringLiteral("/Patch09/patch.xml")));

    QCOMPARE(cli({QStringLiteral("--port"), pedal.portPath(), QStringLiteral("push"), m_flac, QStringLiteral("10")}), 0);
    const SWavHeader flac = SWavHeader::read(config.internalDir + QStringLiteral("/Patch10/PhraseA/phrase.wav"));
    QVERIFY(flac.plain && flac.sampleRate == 44100 && flac.channels == 1 && flac.bitsPerSample == 16);
    // 22050 mono 16-bit frames make 44100 bytes; the margin of 64 bytes allows for resampling.
    QVERIFY(qAbs(qint64(flac.dataSize) - 22050 * 2) < 64);
}

void TestCliAudio::refusesWhatItCannotDoRight_data()
{
    QTest::addColumn<int>("bits"); // 0: not audio, -1: a FIFO
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("why");
    // Bit depths the reader would count wrongly: refused, never 1.2-2x too long.
    QTest::newRow("7-bit") << 7 << "odd.wav" << "out.wav" << 1 << "7-bit samples cannot be read";
    QTest::newRow("12-bit") << 12 << "odd.wav" << "out.wav" << 1 << "12-bit samples cannot be read";
    QTest::newRow("20-bit") << 20 << "odd.wav" << "out.wav" << 1 << "20-bit samples cannot be read";
    // A format it cannot write is refused, never a WAV under another name.
    QTest::newRow("mp3 output") << 16 << "fine.wav" << "out.mp3" << 2 << "convert writes WAV files only";
    // The input's own problem, not the output's.
    QTest::newRow("text input") << 0 << "notes.txt" << "out.wav" << 1 << "not an audio file it can read (*.wav";
    // Opening a FIFO would wait for a writer for ever.
    QTest::newRow("FIFO named wav") << -1 << "pipe.wav" << "out.wav" << 1 << "pipe.wav: not a regular file";
    QTest::newRow("text named wav") << 0 << "notes.wav" << "out.wav" << 1 << "not a WAV file";
}

void TestCliAudio::refusesWhatItCannotDoRight()
{
    QFETCH(int, bits);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(int, code);
    QFETCH(QString, why);
    const QString source = m_dir.filePath(in);
    // mkfifo fails if the path already exists, so any earlier file is removed first.
    if (bits < 0) {
        QFile::remove(source);
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else if (bits == 0) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not audio at all") > 0);
    } else {
        // Bytes per sample are rounded up: 7 bits take 1 byte, 12 take 2 and 20 take 3. A stereo
        // frame takes twice that, and 4410 frames make 0.1 s.
        const quint16 container = quint16((bits + 7) / 8);
        QVERIFY(writeLayout(source, quint16(bits), quint16(2 * container), QByteArray(4410 * 2 * container, '\x11'),
                            QByteArray(), quint32(4410 * 2 * container)));
    }
    const QString target = m_dir.filePath(out);
    QFile::remove(target);
    QByteArray err;
    QCOMPARE(cli({QStringLiteral("convert"), source, target}, &err), code);
    // stderr must hold exactly one line, starting with the program name.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("spoolbox-cli: ") && err.contains(why.toUtf8()), err.constData());
    QVERIFY(!QFileInfo::exists(target));
    // No file named out*, whether .wav, .mp3 or a partial, may remain.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("out*")}), QStringList());
}

void TestCliAudio::plainHeaderWrittenForPedalSamples_data()
{
    QTest::addColumn<QByteArray>("extraChunk");
    QTest::addColumn<qint64>("claimed"); // -1: the true size
    QByteArray list("LIST");
    // An INFO list with one ISFT entry: 4 + 4 + 4 size bytes + 14 text bytes = 26, which is the
    // size written below.
    const QByteArray info("INFOISFT\x0e\0\0\0Some Editor 9\0", 26);
    char size[4];
    qToLittleEndian(quint32(info.size()), size);
    list.append(size, 4).append(info);
    QTest::newRow("LIST chunk") << list << qint64(-1);
    // Data size fields far larger than the 44100 bytes actually written.
    QTest::newRow("header claims 2 GiB") << QByteArray() << qint64(0x80000000LL);
    QTest::newRow("header claims 4 GiB") << QByteArray() << qint64(0xFFFFFFF0LL);
}

void TestCliAudio::plainHeaderWrittenForPedalSamples()
{
    QFETCH(QByteArray, extraChunk);
    QFETCH(qint64, claimed);
    // 44100 bytes make 11025 stereo 16-bit frames. The (i * 7) pattern makes any dropped or
    // shifted byte show up in the byte-by-byte comparison.
    QByteArray samples(44100 / 4 * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 7) & 0xFF);
    const QString source = m_dir.filePath(QStringLiteral("pedal-samples.wav"));
    // A claimed value of -1 writes the true sample size into the data chunk.
    QVERIFY(writeLayout(source, 16, 4, samples, extraChunk, claimed < 0 ? quint32(samples.size()) : quint32(claimed)));

    // convert writes the plain header over the same samples.
    const QString out = m_dir.filePath(QStringLiteral("plain.wav"));
    QFile::remove(out);
    QByteArray err;
    QCOMPARE(cli({QStringLiteral("convert"), source, out}, &err), 0);
    QVERIFY2(err.isEmpty(), err.constData());
    const SWavHeader h = SWavHeader::read(out);
    QVERIFY(h.plain);
    // The output's size must be the bytes actually present, not the size the source header
    // claimed.
    QCOMPARE(h.dataSize, qint64(samples.size()));
    QCOMPARE(samplesOf(out), samples);

    // push does the same on its way to the pedal.
    SPedalConfig config;
    config.internalDir = m_dir.filePath(QStringLiteral("pedal-plain/internal"));
    config.systemDir = m_dir.filePath(QStringLiteral("pedal-plain/system"));
    // Cleared because every data row starts a pedal in the same folder.
    QDir(m_dir.filePath(QStringLiteral("pedal-plain"))).removeRecursively();
    QVERIFY(QDir().mkpath(config.internalDir));
    SPedalSimulator pedal(config);
    QString error;
    QVERIFY2(pedal.open(&error) && pedal.start(), qPrintable(error));
    // Slot 4 is written to Patch04, and stderr must stay empty here too.
    QCOMPARE(cli({QStringLiteral("--port"), pedal.portPath(), QStringLiteral("push"), source, QStringLiteral("4")}, &err),
             0);
    QVERIFY2(err.isEmpty(), err.constData());
    const QString onPedal = config.internalDir + QStringLiteral("/Patch04/PhraseA/phrase.wav");
    QVERIFY(SWavHeader::read(onPedal).plain);
    QCOMPARE(samplesOf(onPedal), samples);
}

QTEST_GUILESS_MAIN(TestCliAudio)
#include "tst_cliaudio.moc"
