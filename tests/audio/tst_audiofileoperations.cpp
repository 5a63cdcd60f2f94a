/*
 * Exercises SAudioFileOperations on files built by AudioFixtures in one temporary folder:
 * device-format conversion, format and channel conversion, copying with crossfaded repeats,
 * levelling, WAV header repair, the sample checksum and the exported C functions. Each operation
 * returns an integer code that the tests compare: 0 for success, 5 when the progress callback
 * stops it, and others for failures listed in errorCodes_data. Results are read back through
 * AudioFixtures::read and compared by RMS, peak, frame count or raw header bytes. The progress
 * callback writes into globals that init clears before every test, and the working folder is
 * prepared once first. After each operation, tests also check that no temporary tempFile* remains
 * in the Convert folder.
 */
#include "audio/saudiochecksum.h"
#include "audio/saudioexports.h"
#include "audio/saudiofileinfo.h"
#include "audio/saudiofileoperations.h"
#include "audiofixtures.h"
#include "core/sglobals.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

using namespace AudioFixtures;
using Ops = SAudioFileOperations;

namespace {

// Every percent passed to the callback, in order; tests check that it ends at 100 and never
// decreases.
std::vector<int> g_progress;
int g_cancelAfter = -1; // calls before the callback says stop; -1: never

// Returning false asks the operation to stop. With g_cancelAfter 1, the first call (size 1)
// continues and the second (size 2) stops, so exactly cancelAfter + 1 calls are recorded.
bool recordProgress(int percent)
{
    g_progress.push_back(percent);
    return g_cancelAfter < 0 || int(g_progress.size()) <= g_cancelAfter;
}

void resetProgress(int cancelAfter = -1)
{
    g_progress.clear();
    g_cancelAfter = cancelAfter;
}

// Reads four bytes at a byte offset with no bounds check. verifyCanonicalWav checks for at least
// 44 bytes before reading offsets up to 40.
quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// A file that can't be opened yields an empty array, so comparing it with expected content fails
// instead of throwing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Least-squares fit of c + a·sin + b·cos at freq; returns the residual (what is
// not the tone, its DC included) in out.
void removeTone(const std::vector<float>& y, size_t from, size_t to, double freq, double rate,
                std::vector<double>& residual)
{
    // Normal equations of the least-squares fit: rows and columns 0–2 sum the basis products, and
    // column 3 sums basis·y.
    double m[3][4] = {};
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * freq * double(i) / rate;
        const double basis[3] = {1.0, std::sin(w), std::cos(w)};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * y[i];
        }
    }
    // Elimination without pivoting leaves m diagonal, so each coefficient is m[r][3]/m[r][r].
    for (int p = 0; p < 3; ++p) // Gauss-Jordan; the basis is well conditioned
        for (int r = 0; r < 3; ++r) {
            if (r == p)
                continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c)
                m[r][c] -= f * m[p][c];
        }
    // Only the sine and cosine parts are subtracted. The constant term is left in the residual, so
    // a DC offset from truncation shows up as a nonzero mean.
    const double a = m[1][3] / m[1][1], b = m[2][3] / m[2][2];
    residual.clear();
    // The phase uses the absolute index i, as in the fit above, so the subtracted tone lines up
    // with the fitted one.
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * freq * double(i) / rate;
        residual.push_back(y[i] - a * std::sin(w) - b * std::cos(w));
    }
}

// Lists the temporary files that the operations create in the Convert folder. Every test that runs
// an operation expects none after success, failure or cancellation.
QStringList convertFolderLeftovers()
{
    return QDir(Ops::convertFolder()).entryList({QStringLiteral("tempFile*")}, QDir::Files);
}

} // namespace

// The operations under test, one signature for the data tables.
using Operation = std::function<int(const QString& source, const QString& destination)>;
// Registers std::function with Qt's metatype system so it can be a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestAudioFileOperations : public QObject
{
    Q_OBJECT
private:
    // One folder for the whole test object: rows reuse file names and overwrite them.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Stereo (or mono) fixture: left a 1 kHz tone at 0.5, right the same at 0.25.
    QString makeFixture(const QString& name, int rate, int channels, Encoding encoding, int frames,
                        bool extensible = false);
    // Checks the 44-byte layout with nothing else in it: a 16-byte PCM fmt chunk at offset 12,
    // data at 36, and sizes that match the file length. For example, stereo 16-bit at 44100 Hz
    // needs byte rate 176400 and block align 4.
    void verifyCanonicalWav(const QString& file, int channels, int rate, int bits);

private Q_SLOTS:
    void initTestCase();
    void init();
    void deviceFormat_data();
    void deviceFormat();
    void convertKeepsSourceFormat_data();
    void convertKeepsSourceFormat();
    void convertChannels_data();
    void convertChannels();
    void errorCodes_data();
    void errorCodes();
    void truncatedAndLyingHeaders_data();
    void truncatedAndLyingHeaders();
    void listedEntries_data();
    void listedEntries();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void multiply_data();
    void multiply();
    void level_data();
    void level();
    void integerOutputRounds_data();
    void integerOutputRounds();
    void integerOutputSaturates_data();
    void integerOutputSaturates();
    void sourceIsNeverOverwritten();
    void headerFixUp();
    void sampleChecksumIsStable_data();
    void sampleChecksumIsStable();
    void exportedCFunctions();
};

void TestAudioFileOperations::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_dir.isValid());
    // Prepared once, before any operation writes into the Convert folder.
    QVERIFY(SGlobals::prepareWorkingFolder());
}

void TestAudioFileOperations::init()
{
    resetProgress();
}

// .wav goes through wavBytes with any encoding. Other extensions go through JUCE at 24 bits for
// Int24 and 16 otherwise, so float, 8-bit or 32-bit requests become 16-bit there. Write failures
// surface later, when the read fails.
QString TestAudioFileOperations::makeFixture(const QString& name, int rate, int channels, Encoding encoding,
                                             int frames, bool extensible)
{
    Channels data{tone(frames, 1000, rate, 0.5)};
    if (channels == 2)
        data.push_back(tone(frames, 1000, rate, 0.25));
    const QString file = path(name);
    if (name.endsWith(QLatin1String(".wav")))
        writeFile(file, wavBytes(data, rate, encoding, extensible));
    else
        writeWithJuce(file, data, rate, encoding == Encoding::Int24 ? 24 : 16);
    return file;
}

void TestAudioFileOperations::verifyCanonicalWav(const QString& file, int channels, int rate, int bits)
{
    const QByteArray b = fileBytes(file);
    QVERIFY(b.size() >= 44);
    QCOMPARE(b.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(b, 4), quint32(b.size() - 8));
    QCOMPARE(b.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(b, 16), 16u);
    QCOMPARE(le16(b, 20), quint16(1));
    QCOMPARE(le16(b, 22), quint16(channels));
    QCOMPARE(le32(b, 24), quint32(rate));
    QCOMPARE(le32(b, 28), quint32(rate * channels * bits / 8));
    QCOMPARE(le16(b, 32), quint16(channels * bits / 8));
    QCOMPARE(le16(b, 34), quint16(bits));
    QCOMPARE(b.mid(36, 4), QByteArray("data"));
    // Data right to the end: a trailing chunk or pad byte would make this differ.
    QCOMPARE(le32(b, 40), quint32(b.size() - 44));
}

void TestAudioFileOperations::deviceFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("extensible");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("unchanged");
    // Stored as int because QTest columns need a registered type.
    const int i8 = int(Encoding::Int8), i16 = int(Encoding::Int16), i24 = int(Encoding::Int24),
              i32 = int(Encoding::Int32), f32 = int(Encoding::Float32);
    // Only a 44.1 kHz 16-bit WAV whose channel count already suits the model is left unchanged;
    // every other row must produce a new 44100 Hz 16-bit file.
    QTest::newRow("pedal format stereo") << "a.wav" << 44100 << 2 << i16 << false << false << true;
    QTest::newRow("pedal format mono") << "b.wav" << 44100 << 1 << i16 << false << true << true;
    QTest::newRow("stereo for the mono model") << "c.wav" << 44100 << 2 << i16 << false << true << false;
    QTest::newRow("mono for a stereo model") << "d.wav" << 44100 << 1 << i16 << false << false << false;
    QTest::newRow("8-bit 8 kHz") << "e.wav" << 8000 << 1 << i8 << false << false << false;
    QTest::newRow("24-bit 48 kHz") << "f.wav" << 48000 << 2 << i24 << false << false << false;
    QTest::newRow("32-bit 96 kHz") << "g.wav" << 96000 << 2 << i32 << false << false << false;
    QTest::newRow("float 192 kHz") << "h.wav" << 192000 << 1 << f32 << false << true << false;
    QTest::newRow("extensible 24-bit 88.2 kHz") << "i.wav" << 88200 << 2 << i24 << true << false << false;
    QTest::newRow("float 384 kHz") << "j.wav" << 384000 << 2 << f32 << false << false << false;
    QTest::newRow("aiff 22.05 kHz") << "k.aiff" << 22050 << 2 << i16 << false << false << false;
    QTest::newRow("aif 32 kHz mono") << "l.aif" << 32000 << 1 << i24 << false << true << false;
    QTest::newRow("ogg 44.1 kHz") << "m.ogg" << 44100 << 2 << i16 << false << false << false;
}

void TestAudioFileOperations::deviceFormat()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, encoding);
    QFETCH(bool, extensible);
    QFETCH(bool, mono);
    QFETCH(bool, unchanged);
    // 0.2 s of audio at any rate, for example 8820 frames at 44100 Hz.
    const int frames = rate / 5;
    const QString source = makeFixture(name, rate, channels, Encoding(encoding), frames, extensible);
    // Preset to a nonempty value, so the unchanged case proves the call cleared it.
    QString output = QStringLiteral("unset");
    QCOMPARE(Ops::convertToDeviceFormat(source, output, mono), 0);
    if (unchanged) {
        QVERIFY(output.isEmpty());
        return;
    }
    QCOMPARE(QFileInfo(output).absolutePath(), QFileInfo(Ops::convertFolder()).absoluteFilePath());
    const int outChannels = mono ? 1 : 2;
    verifyCanonicalWav(output, outChannels, 44100, 16);
    const Audio a = read(output);
    QVERIFY(a.ok);
    const bool lossy = name.endsWith(QLatin1String(".ogg"));
    // After resampling, frames·44100/rate is 8820 for every row. Ogg is allowed 2048 frames of
    // difference, the other formats 4.
    QVERIFY2(std::abs(a.frames() - frames * 44100.0 / rate) <= (lossy ? 2048 : 4), qPrintable(QString::number(a.frames())));
    // Levels survive: left keeps its tone; right is the source's right or silence.
    const size_t from = size_t(a.frames() / 4), to = size_t(a.frames() * 3 / 4);
    const double tolerance = lossy ? 0.1 : (encoding == int(Encoding::Int8) ? 0.02 : 0.005);
    // In the "stereo for the mono model" row the mono output still measures 0.5/√2 ≈ 0.354, so
    // mono keeps the left channel rather than averaging it with the quieter right.
    QVERIFY2(std::fabs(rms(a.data[0], from, to) - 0.5 / std::sqrt(2)) < tolerance,
             qPrintable(QString::number(rms(a.data[0], from, to))));
    if (outChannels == 2) {
        // A mono source on a stereo model must leave the right channel silent.
        const double right = channels == 2 ? 0.25 / std::sqrt(2) : 0.0;
        QVERIFY(std::fabs(rms(a.data[1], from, to) - right) < tolerance);
    }
    QVERIFY(convertFolderLeftovers().isEmpty());
}

void TestAudioFileOperations::convertKeepsSourceFormat_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("exact");
    // exact rows compare every sample; the lossy Ogg row only checks rate and channel count.
    QTest::newRow("wav 24 -> aiff") << "s1.wav" << "d1.aiff" << 24 << true;
    QTest::newRow("flac 24 -> wav") << "s2.flac" << "d2.wav" << 24 << true;
    QTest::newRow("aiff 16 -> WAV") << "s3.aiff" << "d3.WAV" << 16 << true;
    QTest::newRow("wav 16 -> ogg") << "s4.wav" << "d4.ogg" << 16 << false;
}

void TestAudioFileOperations::convertKeepsSourceFormat()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(int, bits);
    QFETCH(bool, exact);
    // A full-range sweep and seeded noise, 0.25 s at 48 kHz, so every frequency band has to
    // survive.
    const Channels data{sweep(12000, 20, 20000, 48000, 0.7), noise(12000, 0.5, 3)};
    if (source.endsWith(QLatin1String(".wav")))
        QVERIFY(writeFile(path(source), wavBytes(data, 48000, bits == 24 ? Encoding::Int24 : Encoding::Int16)));
    else
        QVERIFY(writeWithJuce(path(source), data, 48000, bits));
    // As the checks below show, zero channels, bits and rate keep the source's values.
    QCOMPARE(Ops::convert(path(source), path(destination), 0, false, 0, 0, nullptr), 0);
    const Audio in = read(path(source)), out = read(path(destination));
    QVERIFY(out.ok);
    QCOMPARE(out.rate, 48000.0);
    QCOMPARE(out.data.size(), size_t(2));
    if (!exact)
        return;
    QCOMPARE(out.bits, bits);
    // The writer's float to integer scaling may move a sample by one step.
    const double step = std::ldexp(1.0, 1 - bits) * 1.01;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < in.data[c].size(); ++i)
            if (std::fabs(out.data[c][i] - in.data[c][i]) > step)
                QFAIL(qPrintable(QStringLiteral("%1/%2: %3 %4").arg(c).arg(i).arg(out.data[c][i]).arg(in.data[c][i])));
    // The uppercase extension is still recognised as WAV and written in the plain layout.
    if (destination.endsWith(QLatin1String(".WAV")))
        verifyCanonicalWav(path(destination), 2, 48000, bits);
}

void TestAudioFileOperations::convertChannels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("mix");
    QTest::addColumn<double>("left");  // rms of the written left channel
    QTest::addColumn<double>("right"); // -1: no right channel
    // A sine's RMS is its amplitude times 1/√2. The mix row is (0.5 + 0.25)/2 = 0.375, because
    // both tones are in phase.
    const double s = 1 / std::sqrt(2.0);
    QTest::newRow("keep") << 0 << false << 0.5 * s << 0.25 * s;
    QTest::newRow("mono keeps left") << 1 << false << 0.5 * s << -1.0;
    QTest::newRow("mono mixes") << 1 << true << 0.375 * s << -1.0;
    QTest::newRow("stereo ignores mix") << 2 << true << 0.5 * s << 0.25 * s;
    QTest::newRow("four channels, two silent") << 4 << false << 0.5 * s << 0.25 * s;
}

void TestAudioFileOperations::convertChannels()
{
    QFETCH(int, channels);
    QFETCH(bool, mix);
    QFETCH(double, left);
    QFETCH(double, right);
    const QString source = makeFixture(QStringLiteral("ch.wav"), 44100, 2, Encoding::Float32, 20000);
    const QString destination = path(QStringLiteral("ch-out.wav"));
    QCOMPARE(Ops::convert(source, destination, channels, mix, 16, 0, nullptr), 0);
    const Audio a = read(destination);
    // Zero channels keeps the source's two.
    QCOMPARE(int(a.data.size()), channels ? channels : 2);
    QCOMPARE(a.frames(), 20000);
    QVERIFY(std::fabs(rms(a.data[0], 0, 20000) - left) < 0.002);
    if (right >= 0)
        QVERIFY(std::fabs(rms(a.data[1], 0, 20000) - right) < 0.002);
    // Channels added beyond the source's two must be exactly zero, not merely quiet.
    for (size_t c = 2; c < a.data.size(); ++c)
        QCOMPARE(peak(a.data[c]), 0.0);
}

void TestAudioFileOperations::errorCodes_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("expected");
    // The table's expected codes: 1 for a missing source, 2 for content that can't be read as
    // audio, 3 for a missing destination folder and 4 for an unknown type or a refused parameter.
    const Operation convert = [](const QString& s, const QString& d) {
        return Ops::convert(s, d, 2, false, 16, 44100, nullptr);
    };
    const Operation copy = [](const QString& s, const QString& d) { return Ops::copyAndAppend(s, d, 2, nullptr); };
    const Operation level = [](const QString& s, const QString& d) { return Ops::level(false, -1, s, d, nullptr); };
    // The destination argument is ignored; the device conversion picks its own output path.
    const Operation device = [](const QString& s, const QString&) {
        QString out;
        return Ops::convertToDeviceFormat(s, out, false);
    };
    const Operation toRate1 = [](const QString& s, const QString& d) {
        return Ops::convert(s, d, 2, false, 16, 1, nullptr);
    };
    const Operation bits0 = [](const QString& s, const QString& d) { return Ops::convert(s, d, 2, false, 0, 0, nullptr); };
    const std::vector<std::pair<const char*, Operation>> ops = {
        {"convert", convert}, {"copy", copy}, {"level", level}, {"device", device}};
    for (const auto& [name, op] : ops) {
        QTest::addRow("%s: missing source", name) << op << "missing.wav" << "out.wav" << 1;
        QTest::addRow("%s: text named .wav", name) << op << "text.wav" << "out.wav" << 2;
        QTest::addRow("%s: empty file", name) << op << "empty.wav" << "out.wav" << 2;
        QTest::addRow("%s: zero rate header", name) << op << "zerorate.wav" << "out.wav" << 2;
        QTest::addRow("%s: text named .ogg", name) << op << "text.ogg" << "out.wav" << 2;
        QTest::addRow("%s: unknown source type", name) << op << "good.xyz" << "out.wav" << 4;
    }
    // These rows vary the destination, so the device operation, which takes none, is left out.
    for (const auto& [name, op] : ops) {
        if (op.target<int (*)(const QString&, const QString&)>() || std::string(name) == "device")
            continue;
        QTest::addRow("%s: unknown destination type", name) << op << "good.wav" << "out.xyz" << 4;
        QTest::addRow("%s: destination folder missing (wav)", name) << op << "good.wav" << "no/such/out.wav" << 3;
        QTest::addRow("%s: destination folder missing (aiff)", name) << op << "good.wav" << "no/such/out.aiff" << 3;
    }
    // A 1 Hz target rate is refused with 4.
    QTest::newRow("convert: absurd rate") << toRate1 << "good.wav" << "out.wav" << 4;
    // With two channels requested, 0 bits is refused with 4 too.
    QTest::newRow("convert: 0 bits") << bits0 << "good.wav" << "out.wav" << 4;
}

void TestAudioFileOperations::errorCodes()
{
    QFETCH(Operation, operation);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(int, expected);
    // Fixtures are rewritten for every row, so a row that damaged one cannot affect the next.
    QVERIFY(writeFile(path(QStringLiteral("text.wav")), "This is not audio, only text that says it is.\n"));
    QVERIFY(writeFile(path(QStringLiteral("text.ogg")), "OggS? no."));
    QVERIFY(writeFile(path(QStringLiteral("empty.wav")), QByteArray()));
    QByteArray zeroRate = wavBytes({tone(100, 1000, 44100, 0.5)}, 44100, Encoding::Int16);
    // Offset 24 is the sample rate in the 44-byte header: 12 (RIFF header) + 8 ("fmt " header) + 2
    // (format) + 2 (channels).
    qToLittleEndian<quint32>(0, zeroRate.data() + 24);
    QVERIFY(writeFile(path(QStringLiteral("zerorate.wav")), zeroRate));
    const QByteArray good = wavBytes({tone(1000, 1000, 48000, 0.5)}, 48000, Encoding::Int16);
    QVERIFY(writeFile(path(QStringLiteral("good.wav")), good));
    // The same bytes as good.wav, so code 4 comes from the extension, not the content.
    QVERIFY(writeFile(path(QStringLiteral("good.xyz")), good));
    // Removed first, so the check below proves that the failing operation created nothing.
    QFile::remove(path(destination));

    QCOMPARE(operation(path(source), path(destination)), expected);
    QVERIFY(!QFileInfo::exists(path(destination)));
    QVERIFY(convertFolderLeftovers().isEmpty());
}

void TestAudioFileOperations::truncatedAndLyingHeaders_data()
{
    QTest::addColumn<long long>("claimed");
    QTest::addColumn<int>("cutBytes");
    // 4000 stereo 16-bit frames are 16000 data bytes. Cutting 3001 leaves 13043 bytes, ending
    // mid-sample, so (13043 − 44)/4 = 3249 whole frames are held.
    QTest::newRow("truncated") << -1LL << 3001;
    // 40000 frames claim 160000 bytes, ten times what the file holds.
    QTest::newRow("claims ten times more") << 40000LL << 0;
    // 0x7ffffff0 frames times 4 bytes exceeds 32 bits, so wavBytes writes its cap of 0xfffffff0.
    QTest::newRow("claims 4 GiB") << 0x7ffffff0LL << 0;
}

void TestAudioFileOperations::truncatedAndLyingHeaders()
{
    QFETCH(long long, claimed);
    QFETCH(int, cutBytes);
    const int frames = 4000;
    QByteArray bytes = wavBytes({tone(frames, 1000, 44100, 0.5), tone(frames, 500, 44100, 0.5)}, 44100,
                                Encoding::Int16, false, claimed);
    bytes.chop(cutBytes);
    const QString source = path(QStringLiteral("lying.wav"));
    QVERIFY(writeFile(source, bytes));
    const QString destination = path(QStringLiteral("lying-out.wav"));
    QCOMPARE(Ops::convert(source, destination, 0, false, 0, 0, nullptr), 0);
    const Audio a = read(destination);
    // What the file holds, plus at most the header's worth of frames.
    const int held = (int(bytes.size()) - 44) / 4;
    QVERIFY2(a.frames() >= held && a.frames() <= held + 11, qPrintable(QString::number(a.frames())));
    // One extra copy doubles the length, within the same slack.
    QCOMPARE(Ops::copyAndAppend(source, destination, 1, nullptr), 0);
    QVERIFY(read(destination).frames() <= 2 * (held + 11));
}

// Markers, comments, cue points and sample loops: a loop has a few, and a list
// that claims more than its chunk holds (a fifty-byte header claiming 21,000
// markers kept the readers busy for seconds) or far more than a loop has is
// refused before any reader sees it.
void TestAudioFileOperations::listedEntries_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("count");   // what the chunk says
    QTest::addColumn<int>("present"); // entries really there
    QTest::addColumn<bool>("readable");
    QTest::newRow("aiff, three markers") << "aif" << QByteArray("MARK") << 3 << 3 << true;
    // The count field alone claims 21065 markers with no entry bytes after it.
    QTest::newRow("aiff, 21065 markers claimed, none there") << "aif" << QByteArray("MARK") << 21065 << 0 << false;
    // Count −1 leaves the chunk body empty, with not even a count field.
    QTest::newRow("aiff, empty marker chunk") << "aif" << QByteArray("MARK") << -1 << 0 << false;
    // All 5000 entries are really there, yet still refused, because the count exceeds what a loop
    // has.
    QTest::newRow("aiff, 5000 markers all there") << "aif" << QByteArray("MARK") << 5000 << 5000 << false;
    QTest::newRow("aiff, two comments") << "aif" << QByteArray("COMT") << 2 << 2 << true;
    QTest::newRow("aiff, 600 comments claimed") << "aif" << QByteArray("COMT") << 600 << 1 << false;
    QTest::newRow("wav, two cue points") << "wav" << QByteArray("cue ") << 2 << 2 << true;
    QTest::newRow("wav, 100000 cue points claimed") << "wav" << QByteArray("cue ") << 100000 << 2 << false;
    QTest::newRow("wav, one sample loop") << "wav" << QByteArray("smpl") << 1 << 1 << true;
    QTest::newRow("wav, 70000 sample loops claimed") << "wav" << QByteArray("smpl") << 70000 << 0 << false;
}

void TestAudioFileOperations::listedEntries()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, id);
    QFETCH(int, count);
    QFETCH(int, present);
    QFETCH(bool, readable);
    // RIFF numbers are little-endian and AIFF numbers big-endian; number and the outer size follow
    // this flag.
    const bool riff = suffix == QLatin1String("wav");
    const Channels audio {tone(4410, 440, 44100, 0.5)};
    const QString target = path(QStringLiteral("listed.") + suffix);
    QByteArray bytes;
    if (riff) {
        bytes = wavBytes(audio, 44100, Encoding::Int16);
    } else {
        // JUCE writes the AIFF, then its bytes are reread so the extra chunk can be appended.
        QVERIFY(writeWithJuce(target, audio, 44100, 16));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        bytes = written.readAll();
    }
    auto number = [riff](QByteArray& out, quint32 value, int size) {
        char raw[4];
        if (size == 2)
            riff ? qToLittleEndian<quint16>(quint16(value), raw) : qToBigEndian<quint16>(quint16(value), raw);
        else
            riff ? qToLittleEndian<quint32>(value, raw) : qToBigEndian<quint32>(value, raw);
        out.append(raw, size);
    };
    QByteArray body;
    if (count >= 0) {
        if (id == "smpl") {
            // In a smpl chunk 28 bytes of fields precede the loop count and 4 follow it, all left
            // zero here.
            body.fill('\0', 28);
            number(body, quint32(count), 4);
            body.append(4, '\0');
        } else {
            // Cue points have a 4-byte count, AIFF markers and comments a 2-byte one.
            number(body, quint32(count), id == "cue " ? 4 : 2);
        }
        for (int entry = 0; entry < present; ++entry) {
            if (id == "MARK") {
                // A marker is an id (2), a position (4) and a Pascal-string name; an empty name is
                // a zero length byte plus a pad byte.
                number(body, quint32(entry + 1), 2);
                number(body, quint32(entry * 100), 4);
                body.append(2, '\0'); // an empty name, padded
            } else if (id == "COMT") {
                // A comment: time stamp (4), marker id (2), text length (2), then two bytes of
                // text.
                number(body, 0, 4);
                number(body, 0, 2);
                number(body, 2, 2);
                body.append("ok");
            } else {
                // Cue points and sample loops are both 24-byte entries.
                body.append(24, '\0');
            }
        }
    }
    QByteArray chunk = id;
    number(chunk, quint32(body.size()), 4);
    chunk.append(body);
    // RIFF and AIFF both pad an odd chunk to an even length, without counting the pad in its size.
    if (body.size() & 1)
        chunk.append('\0');
    bytes.append(chunk);
    char outer[4];
    // The container size at offset 4 must cover the appended chunk, so it becomes the file length
    // minus 8.
    riff ? qToLittleEndian<quint32>(quint32(bytes.size() - 8), outer) : qToBigEndian<quint32>(quint32(bytes.size() - 8), outer);
    bytes.replace(4, 4, QByteArray(outer, 4));
    QVERIFY(writeFile(target, bytes));

    // The quick size check and the full read must agree on every row.
    QCOMPARE(SAudioFileInfo::chunkSizesFit(target), readable);
    QCOMPARE(SAudioFileInfo::read(target).readable, readable);
}

void TestAudioFileOperations::cancelLeavesNothing_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("cancelAfter");
    const Operation convert = [](const QString& s, const QString& d) {
        return Ops::convert(s, d, 1, true, 16, 44100, recordProgress);
    };
    const Operation copy = [](const QString& s, const QString& d) {
        return Ops::copyAndAppend(s, d, 3, recordProgress);
    };
    const Operation level = [](const QString& s, const QString& d) {
        return Ops::level(true, -6, s, d, recordProgress);
    };
    // Cancels on the first callback, or right after the first one.
    for (int after : {0, 1}) {
        QTest::addRow("convert after %d", after) << convert << after;
        QTest::addRow("copy after %d", after) << copy << after;
        QTest::addRow("level after %d", after) << level << after;
    }
}

void TestAudioFileOperations::cancelLeavesNothing()
{
    QFETCH(Operation, operation);
    QFETCH(int, cancelAfter);
    // 80000 stereo frames at 48 kHz, so every operation reports progress before finishing.
    const QString source = makeFixture(QStringLiteral("long.wav"), 48000, 2, Encoding::Int16, 80000);
    for (const QString& name : {QStringLiteral("cancel.wav"), QStringLiteral("cancel.aiff")}) {
        const QString destination = path(name);
        // Old content in the destination proves that a cancelled operation neither truncates nor
        // replaces it.
        QVERIFY(writeFile(destination, "previous content"));
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        resetProgress(cancelAfter);
        // 5 is the cancellation code, returned for both WAV and AIFF destinations.
        QCOMPARE(operation(source, destination), 5);
        QCOMPARE(int(g_progress.size()), cancelAfter + 1);
        QCOMPARE(fileBytes(destination), QByteArray("previous content"));
        QVERIFY(convertFolderLeftovers().isEmpty());
        // Nothing half-written is left beside the destination either.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }
}

void TestAudioFileOperations::multiply_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("extra");
    QTest::newRow("one second, one extra copy") << 44100 << 1;
    QTest::newRow("no extra copy") << 1000 << 0;
    QTest::newRow("several blocks, three extra") << 70000 << 3;
    // With 300 frames the fade spans the whole copy.
    QTest::newRow("shorter than a fade") << 300 << 2;
    // −1 extra copies gives (−1 + 1)·1000 = 0 frames, and the remaining checks are skipped.
    QTest::newRow("negative count") << 1000 << -1;
}

void TestAudioFileOperations::multiply()
{
    QFETCH(int, frames);
    QFETCH(int, extra);
    const QString source = path(QStringLiteral("mul.wav"));
    // Constant float values, so any gain applied shows exactly in every sample.
    QVERIFY(writeFile(source, wavBytes({std::vector<float>(size_t(frames), 0.5f), std::vector<float>(size_t(frames), -0.25f)},
                                       44100, Encoding::Float32)));
    const QString destination = path(QStringLiteral("mul-out.wav"));
    QCOMPARE(Ops::copyAndAppend(source, destination, extra, recordProgress), 0);
    const Audio a = read(destination);
    QVERIFY(a.ok);
    QCOMPARE(a.frames(), std::max(0, (extra + 1) * frames));
    if (extra < 0)
        return;
    QVERIFY(a.isFloat);
    QCOMPARE(g_progress.back(), 100);
    QVERIFY(std::is_sorted(g_progress.begin(), g_progress.end()));
    // Crossfade length: min(529, frames) frames. Every copy but the first fades in over its first
    // g frames and every copy but the last fades out over its last g.
    const int g = std::min(529, frames);
    for (int copy = 0; copy <= extra; ++copy) {
        for (int k = 0; k < frames; ++k) {
            float gain = 1.0f;
            // Gain rises as k/g. For example, k = 0 of the second copy is silent.
            if (copy > 0 && k < g)
                gain *= float(k) / float(g);
            if (copy < extra && k >= frames - g)
                gain *= 1.0f - float(k - (frames - g)) / float(g);
            const size_t at = size_t(copy) * size_t(frames) + size_t(k);
            // Compared exactly, with no tolerance.
            if (a.data[0][at] != 0.5f * gain || a.data[1][at] != -0.25f * gain)
                QFAIL(qPrintable(QStringLiteral("copy %1 sample %2: %3").arg(copy).arg(k).arg(a.data[0][at])));
        }
    }
}

void TestAudioFileOperations::level_data()
{
    QTest::addColumn<bool>("attenuate");
    QTest::addColumn<float>("decibels");
    QTest::addColumn<float>("high");
    QTest::addColumn<float>("low");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<double>("gain");
    const int f32 = int(Encoding::Float32), i16 = int(Encoding::Int16);
    QTest::newRow("normalise -0.3 dB, peak 0.5") << false << -0.3f << 0.5f << -0.4f << f32 << std::pow(10.0, -0.3 / 20) / 0.5; // about 1.932
    // The negative peak −0.8 is larger than +0.5 in magnitude, so normalising to 0 dB gives 1/0.8
    // = 1.25.
    QTest::newRow("negative peak counts") << false << 0.0f << 0.5f << -0.8f << f32 << 1.25;
    QTest::newRow("negative peak, 16-bit, no clipping") << false << 0.0f << 0.3f << -0.9f << i16 << 1.0 / 0.9;
    // Attenuation ignores the peak and applies 10^(−6/20) ≈ 0.501.
    QTest::newRow("attenuate -6 dB") << true << -6.0f << 0.5f << -0.5f << f32 << std::pow(10.0, -6.0 / 20);
    QTest::newRow("attenuate 0 dB copies") << true << 0.0f << 0.5f << -0.5f << f32 << 1.0;
    // All-zero input has no peak to scale, so gain 1 leaves it silent.
    QTest::newRow("silence stays silent") << false << -0.3f << 0.0f << 0.0f << f32 << 1.0;
}

void TestAudioFileOperations::level()
{
    QFETCH(bool, attenuate);
    QFETCH(float, decibels);
    QFETCH(float, high);
    QFETCH(float, low);
    QFETCH(int, encoding);
    QFETCH(double, gain);
    // A quiet 0.1 tone plus one spike per channel: high on the left at frame 1000 and low on the
    // right at 40000, which set the peak. The silence row zeroes the tone too.
    std::vector<float> left = tone(50000, 440, 44100, high == 0.0f ? 0.0 : 0.1), right(50000, 0.0f);
    left[1000] = high;
    right[40000] = low;
    const QString source = path(QStringLiteral("lvl.wav"));
    QVERIFY(writeFile(source, wavBytes({left, right}, 44100, Encoding(encoding))));
    // Expected values come from the source as read, so 16-bit quantisation of the input is already
    // included.
    const Audio in = read(source);
    const QString destination = path(QStringLiteral("lvl-out.wav"));
    QCOMPARE(Ops::level(attenuate, decibels, source, destination, recordProgress), 0);
    QCOMPARE(g_progress.back(), 100);
    const Audio out = read(destination);
    QCOMPARE(out.frames(), 50000);
    // Two 16-bit steps for integer files, 1e−6 for float ones.
    const double tolerance = encoding == int(Encoding::Int16) ? 2.0 / 32768 : 1e-6;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 50000; i += 7)
            QVERIFY2(std::fabs(out.data[c][i] - in.data[c][i] * gain) <= tolerance,
                     qPrintable(QStringLiteral("%1/%2: %3 %4").arg(c).arg(i).arg(out.data[c][i], 0, 'g', 9).arg(in.data[c][i], 0, 'g', 9)));
    QVERIFY(peak(out.data[0]) <= 1.0 && peak(out.data[1]) <= 1.0);
    // After normalising, the larger channel peak must equal 10^(dB/20).
    if (!attenuate && high != 0.0f)
        QVERIFY(std::fabs(std::max(peak(out.data[0]), peak(out.data[1])) - std::pow(10.0, decibels / 20.0)) < tolerance);
}

void TestAudioFileOperations::integerOutputRounds_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("rate");
    QTest::newRow("float 44.1 kHz, no resampling") << int(Encoding::Float32) << 44100;
    QTest::newRow("24-bit 48 kHz, resampled") << int(Encoding::Int24) << 48000;
}

void TestAudioFileOperations::integerOutputRounds()
{
    // A quiet tone (about 20 steps of 16 bits) written as 16-bit: rounding to the
    // nearest step leaves an error of zero mean and about 0.29 steps RMS;
    // truncation would add half a step of DC (-95 dBFS of error in all).
    QFETCH(int, encoding);
    QFETCH(int, rate);
    const double step = 1.0 / 32768;
    const double freq = 997.0;
    const QString source = path(QStringLiteral("quiet.wav"));
    // One second of tone at 20.3 steps of amplitude. The 48 kHz row must also be resampled to
    // 44100 Hz.
    QVERIFY(writeFile(source, wavBytes({tone(rate, freq, rate, 20.3 * step)}, rate, Encoding(encoding))));
    const QString destination = path(QStringLiteral("quiet-16.wav"));
    QCOMPARE(Ops::convert(source, destination, 1, false, 16, 44100, nullptr), 0);
    const Audio out = read(destination);
    QCOMPARE(out.bits, 16);
    // Enough frames for the fit range 2000..42000; the first 2000 are skipped so the resampler's
    // start doesn't count.
    QVERIFY(out.frames() > 42000);
    std::vector<double> residual;
    removeTone(out.data[0], 2000, 42000, freq, 44100, residual);
    double sum = 0, squares = 0;
    for (double e : residual) {
        sum += e;
        squares += e * e;
    }
    const double meanSteps = sum / double(residual.size()) / step;
    // Error RMS in dBFS: 0.29 steps is 0.29/32768 ≈ 8.9e−6, about −101 dBFS, inside the −99 bound.
    const double errorDbfs = 20 * std::log10(std::sqrt(squares / double(residual.size())));
    QVERIFY2(std::fabs(meanSteps) < 0.05, qPrintable(QStringLiteral("mean error %1 steps").arg(meanSteps)));
    QVERIFY2(errorDbfs < -99.0, qPrintable(QStringLiteral("error %1 dBFS").arg(errorDbfs)));
}

void TestAudioFileOperations::integerOutputSaturates_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::newRow("16-bit mono") << 1 << 16;
    QTest::newRow("16-bit stereo") << 2 << 16;
    QTest::newRow("24-bit mono, odd byte count") << 1 << 24;
    QTest::newRow("24-bit stereo") << 2 << 24;
}

void TestAudioFileOperations::integerOutputSaturates()
{
    // Out-of-range samples clip to the extremes of the format instead of wrapping,
    // NaN is silence, and halves round to even. Nine frames take both the vector
    // and the scalar path; the right channel is the left one negated.
    QFETCH(int, channels);
    QFETCH(int, bits);
    // One integer step on the −1..1 scale: 2^−15 for 16 bits, 2^−23 for 24 bits.
    const float step = std::ldexp(1.0f, 1 - bits);
    // 0.99999999f is 1.0f as a float. 0.5 step rounds to even 0 and 1.5 steps to 2.
    const std::vector<float> left{1.5f, -1.5f, 1.0f, -1.0f, 0.99999999f, 1e9f, std::nanf(""), 0.5f * step, 1.5f * step};
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float v) { return -v; });
    // For example, top is 32767 and bottom −32768 at 16 bits.
    const qint32 top = (1 << (bits - 1)) - 1, bottom = -top - 1;
    const qint32 expectedLeft[] = {top, bottom, top, bottom, top, top, 0, 0, 2};
    const qint32 expectedRight[] = {bottom, top, bottom, top, bottom, bottom, 0, 0, -2};
    Channels data{left};
    if (channels == 2)
        data.push_back(right);
    const QString source = path(QStringLiteral("loud.wav"));
    QVERIFY(writeFile(source, wavBytes(data, 44100, Encoding::Float32)));
    const QString destination = path(QStringLiteral("loud-int.wav"));
    QCOMPARE(Ops::convert(source, destination, channels, false, bits, 0, nullptr), 0);
    const QByteArray bytes = fileBytes(destination);
    const int width = bits / 8;
    // Nine mono 24-bit frames are 27 bytes, so a pad byte follows and the file is 44 + 27 + 1 = 72
    // bytes.
    const int dataBytes = int(left.size()) * channels * width;
    QCOMPARE(bytes.size(), 44 + dataBytes + (dataBytes & 1));
    QCOMPARE(le32(bytes, 4), quint32(bytes.size() - 8));
    QCOMPARE(le32(bytes, 40), quint32(dataBytes));
    QCOMPARE(le16(bytes, 22), quint16(channels));
    QCOMPARE(le16(bytes, 34), quint16(bits));
    for (int i = 0; i < int(left.size()); ++i) {
        for (int c = 0; c < channels; ++c) {
            const char* at = bytes.constData() + 44 + (i * channels + c) * width;
            // The 24-bit value takes its sign from the top byte through qint8.
            const qint32 sample = bits == 16 ? qFromLittleEndian<qint16>(at)
                                             : (qint32(quint8(at[0])) | qint32(quint8(at[1])) << 8
                                                | qint32(qint8(at[2])) << 16);
            QCOMPARE(sample, c == 0 ? expectedLeft[i] : expectedRight[i]);
        }
    }
}

void TestAudioFileOperations::sourceIsNeverOverwritten()
{
    // A source in the Convert folder called like the temporary file.
    QDir().mkpath(Ops::convertFolder());
    // A source named like the Convert folder's temporary file, so that writing it there would
    // overwrite the source.
    const QString tempNamed = Ops::convertFolder() + QStringLiteral("/tempFile.wav");
    const QByteArray bytes = wavBytes({tone(20000, 1000, 48000, 0.5)}, 48000, Encoding::Int16);
    QVERIFY(writeFile(tempNamed, bytes));
    QCOMPARE(Ops::convert(tempNamed, path(QStringLiteral("t1.wav")), 0, false, 0, 44100, nullptr), 0);
    QCOMPARE(fileBytes(tempNamed), bytes);
    QString output;
    QCOMPARE(Ops::convertToDeviceFormat(tempNamed, output, true), 0);
    QVERIFY(!output.isEmpty() && output != tempNamed);
    QCOMPARE(fileBytes(tempNamed), bytes);
    // 20000 frames at 48 kHz resample to 20000·44100/48000 = 18375 exactly.
    QCOMPARE(read(output).frames(), 18375);

    // Levelling a file onto itself.
    const QString inPlace = path(QStringLiteral("self.wav"));
    QVERIFY(writeFile(inPlace, wavBytes({tone(20000, 1000, 48000, 0.25)}, 48000, Encoding::Int16)));
    // Normalising in place takes the 0.25 peak to 1.0.
    QCOMPARE(Ops::level(false, 0.0f, inPlace, inPlace, nullptr), 0);
    QVERIFY(std::fabs(peak(read(inPlace).data[0]) - 1.0) < 1e-4);
    // −6.0206 dB is a factor of 0.5, so the AIFF holds a 0.5 peak; attenuating it in place by 0 dB
    // must keep that.
    QCOMPARE(Ops::level(true, -6.0206f, inPlace, path(QStringLiteral("self.aiff")), nullptr), 0);
    QCOMPARE(Ops::level(true, 0.0f, path(QStringLiteral("self.aiff")), path(QStringLiteral("self.aiff")), nullptr), 0);
    QVERIFY(std::fabs(peak(read(path(QStringLiteral("self.aiff"))).data[0]) - 0.5) < 1e-4);
}

void TestAudioFileOperations::headerFixUp()
{
    const Channels data{tone(1001, 1000, 44100, 0.5)};
    // An already plain file is copied byte for byte.
    const QByteArray plain = wavBytes(data, 44100, Encoding::Int16);
    // fixWavHeader takes the data from this file and leaves no file at its path afterwards.
    const QString temp = path(QStringLiteral("fix-temp.wav"));
    QVERIFY(writeFile(temp, plain));
    QVERIFY(Ops::fixWavHeader(temp, path(QStringLiteral("fix-plain.wav"))));
    QCOMPARE(fileBytes(path(QStringLiteral("fix-plain.wav"))), plain);
    QVERIFY(!QFileInfo::exists(temp));

    // The writer's reserved JUNK chunk is dropped, the sizes follow.
    const QString written = path(QStringLiteral("fix-juce.wav"));
    QVERIFY(writeWithJuce(written, data, 44100, 16));
    const QByteArray withJunk = fileBytes(written);
    // JUCE's writer puts a JUNK chunk right after "WAVE", at offset 12.
    QCOMPARE(withJunk.mid(12, 4), QByteArray("JUNK"));
    QVERIFY(Ops::fixWavHeader(written, path(QStringLiteral("fix-out.wav"))));
    verifyCanonicalWav(path(QStringLiteral("fix-out.wav")), 1, 44100, 16);
    // From the fmt chunk on, the bytes match, so the 60 bytes at offsets 12 to 71 are the removed
    // JUNK chunk.
    QCOMPARE(fileBytes(path(QStringLiteral("fix-out.wav"))).mid(12), withJunk.mid(72));

    // A destination that cannot be written keeps the data.
    QVERIFY(writeFile(temp, withJunk));
    // A missing destination folder fails, and the temporary file keeps its bytes.
    QVERIFY(!Ops::fixWavHeader(temp, path(QStringLiteral("no/such/folder/x.wav"))));
    QCOMPARE(fileBytes(temp), withJunk);
}

// The checksum of a file's samples is kept in the library and compared with
// files read later (the pedal's, a re-located file): it may never change with
// the reader's block size or a faster way of computing it.
void TestAudioFileOperations::sampleChecksumIsStable_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("golden");
    // Fixed values that every later run must reproduce for the same fixture.
    QTest::newRow("mono") << 1 << Q_INT64_C(-4771318426708711658);
    QTest::newRow("stereo") << 2 << Q_INT64_C(2523732830107828416);
    QTest::newRow("three channels") << 3 << Q_INT64_C(-8243583571012761778);
}

void TestAudioFileOperations::sampleChecksumIsStable()
{
    QFETCH(int, channels);
    QFETCH(qint64, golden);
    // Longer than one block of the reader, so that the blocks' seams count.
    constexpr int kFrames = 70001;
    // 70001 frames span more than one block of the reader. Each channel gets its own multiple of
    // 220 Hz, so swapping channels changes the checksum.
    Channels data;
    for (int c = 0; c < channels; ++c)
        data.push_back(tone(kFrames, 220.0 * (c + 1), 44100, 0.5));
    const QString wav = path(QStringLiteral("sum-%1.wav").arg(channels));
    QVERIFY(writeFile(wav, wavBytes(data, 44100, Encoding::Int16)));
    qint64 checksum = 0;
    QVERIFY(SAudioChecksum::ofFile(wav, checksum));
    QCOMPARE(checksum, golden);
}

void TestAudioFileOperations::exportedCFunctions()
{
    // A path with a space and a non-ASCII letter, passed to the C functions in the local 8-bit
    // encoding.
    const QString source = makeFixture(QStringLiteral("c api ü.wav"), 48000, 2, Encoding::Int24, 4800);
    const QByteArray src = source.toLocal8Bit();
    const QByteArray dst = path(QStringLiteral("c api out.wav")).toLocal8Bit();
    QCOMPARE(ConvertAudioFile(src.constData(), dst.constData(), 1, true, 16, 44100, nullptr), 0);
    verifyCanonicalWav(QString::fromLocal8Bit(dst), 1, 44100, 16);
    QCOMPARE(CopyAndAppendAudioFile(src.constData(), dst.constData(), 1, nullptr), 0);
    // The 4800-frame source plus one copy gives 9600 frames.
    QCOMPARE(read(QString::fromLocal8Bit(dst)).frames(), 9600);
    QCOMPARE(LevelAudioFile(true, -3.0f, src.constData(), dst.constData(), nullptr), 0);
    // A null source path returns 1.
    QCOMPARE(LevelAudioFile(true, -3.0f, nullptr, dst.constData(), nullptr), 1);
}

QTEST_GUILESS_MAIN(TestAudioFileOperations)
#include "tst_audiofileoperations.moc"
