// bench-backup: `spoolbox-cli backup` of a pedal with 99 slots of 30-second stereo
// loops, and `spoolbox-cli pull` of one 100 MiB file, each timed as a whole process
// against the virtual pedal's own process, next to a bare stop-and-wait exchange
// of the same data blocks over the same kind of line, also as two whole
// processes (`spoolbox-pedalsim --bare-exchange` and this program as the host).
// The bare exchange carries only the file read blocks, full size: the opens,
// closes, listings and documents the tool needs on top are its own cost. The
// tool writes what it pulls aside, syncs it and renames it over FILE, which the
// bare exchange does not: the pull is also compared with a second peer, the bare
// exchange's host storing every block the same way.
//
// Each pair runs the tool and the bare exchange back to back, the order
// alternated from pair to pair, so a pair's ratio compares runs under the same
// load; the GOAL lines give the median of at least 15 per-pair ratios, the
// spread is printed beside it. The rounds are run twice: with
// the processes placed wherever the system puts them, and (with two CPUs or
// more) with every virtual pedal on a CPU of its own and the host on the others,
// as a real pedal runs on a processor of its own. Both have goals.

#include "sbenchprocess.h"
#include "device/sloopdocuments.h"
#include "device/stdevicedata.h"
#include "sbareexchange.h"
#include "ssandbox.h"
#include "sspread.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int block = 8169;
constexpr int header = 6;
constexpr int readRequest = header + 4 + 8 + 4;
constexpr int readAnswer = header + 4 + 8 + 4 + block;
constexpr int readAnswerData = readAnswer - block;
constexpr qint64 mib = 1024 * 1024;

QString g_cli; // --cli PATH: another build's tool, for figures before a change
int g_pedalCpu = -1; // the virtual pedal's own CPU, -1 for none
int g_cpuCount = 1;

// Keeps the calling process (a child about to start) on the pedal's CPU or off it.
void placeProcess(bool pedal)
{
    if (g_pedalCpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < g_cpuCount; ++cpu) {
        if ((cpu == g_pedalCpu) == pedal)
            CPU_SET(cpu, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

QString bin(const QString& name)
{
    if (name == QLatin1String("spoolbox-cli") && !g_cli.isEmpty())
        return g_cli;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool writeWav(const QString& path, qint64 dataBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray h("RIFF");
    const auto put32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xFF)); };
    const auto put16 = [&](quint16 v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
    put32(quint32(36 + dataBytes));
    h.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    h.append("data");
    put32(quint32(dataBytes));
    if (file.write(h) != h.size())
        return false;
    QByteArray chunk(qsizetype(mib), Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 31 + (i >> 9)) & 0xFF);
    for (qint64 done = 0; done < dataBytes; done += chunk.size()) {
        if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), dataBytes - done)) < 0)
            return false;
    }
    return true;
}

// A memory of `slots` slots; every phrase.wav is a hard link of one file, which the
// virtual pedal sees as ordinary files.
bool makeMemory(const QString& root, int slots, qint64 audioBytes)
{
    const QString audio = root + QStringLiteral("/../audio.wav");
    if (!QDir().mkpath(root) || !writeWav(audio, audioBytes))
        return false;
    stDeviceData device;
    device.name = QStringLiteral("Ostino Alto HD");
    for (int slot = 1; slot <= slots; ++slot) {
        stLoop loop;
        loop.name = QStringLiteral("Loop %1").arg(slot);
        loop.loopNumber = quint32(slot);
        loop.beatsPerMinute = 120.0f;
        loop.beatsPerMeasure = 4;
        const QString folder = root + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot));
        if (!QDir().mkpath(folder + QStringLiteral("/PhraseA"))
            || !SLoopDocuments::writePatchDocument(device, loop, folder)
            || !SLoopDocuments::writePhraseDocument(device, loop, folder + QStringLiteral("/PhraseA"))
            || ::link(QFile::encodeName(audio).constData(),
                      QFile::encodeName(folder + QStringLiteral("/PhraseA/phrase.wav")).constData())
                   != 0)
            return false;
    }
    return true;
}

// Read round trips a backup of the folder needs: one per started block of each file.
qint64 readBlocks(const QString& root)
{
    qint64 blocks = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        blocks += (it.fileInfo().size() + block - 1) / block;
    }
    return blocks;
}

struct Pedal
{
    QProcess process;
    QString port;
    bool start(const QStringList& args)
    {
        // Placed before it starts: its serving thread inherits the placement.
        process.setChildProcessModifier([] { placeProcess(true); });
        process.start(bin(QStringLiteral("spoolbox-pedalsim")), args);
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000))
            return false;
        port = QString::fromLocal8Bit(process.readLine().trimmed());
        return !port.isEmpty();
    }
    ~Pedal()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
};

// Runs a whole process to its end; its wall time in ns, or -1 when it failed.
qint64 timeProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([] { placeProcess(false); });
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed();
}

// The bare exchange's host as its own process: open the port as the tool does,
// then count round trips of the read sizes.
int bareHost(const QString& port, qint64 count)
{
    QSerialPort serial(port);
    if (!serial.open(QIODevice::ReadWrite))
        return 1;
    serial.setBaudRate(QSerialPort::Baud115200);
    serial.setFlowControl(QSerialPort::HardwareControl);
    return SBareExchange::run(int(serial.handle()), readRequest, readAnswer, int(count)) ? 0 : 1;
}

// The same host storing the `bytes` it gets in `path`, written aside, synced and renamed.
int bareHostWriting(const QString& port, qint64 count, qint64 bytes, const QString& path)
{
    QSerialPort serial(port);
    if (!serial.open(QIODevice::ReadWrite))
        return 1;
    serial.setBaudRate(QSerialPort::Baud115200);
    serial.setFlowControl(QSerialPort::HardwareControl);
    return SBareExchange::runIntoFile(int(serial.handle()), readRequest, readAnswer, int(count), readAnswerData, bytes,
                                      path)
               ? 0
               : 1;
}

struct Series
{
    QList<double> ours;  // seconds
    QList<double> bares; // seconds
    QList<double> writingBares; // seconds, the bare exchange storing its file (pulls only)
    // The bare exchange's time over the tool's, pair by pair: the tool's speed as a
    // fraction of the link's.
    SSpread ratios() const { return SSpread::ofRatios(bares, ours); }
    SSpread writingRatios() const { return SSpread::ofRatios(writingBares, ours); }
};

// One pair: the tool's run on a fresh pedal process and the bare exchange on a
// bare one, the bare exchange first when `bareFirst`. With a `stored` file of
// `storedBytes`, also the bare exchange writing it, on the tool's other side.
// False when a run failed.
bool round(const QString& memory, const QStringList& tool, const std::function<void()>& cleanUp, qint64 blocks,
           bool bareFirst, Series* series, const QString& stored = QString(), qint64 storedBytes = 0)
{
    const auto runTool = [&]() -> qint64 {
        qint64 ns = -1;
        {
            Pedal pedal;
            if (!pedal.start({QStringLiteral("--internal"), memory}))
                return -1;
            ns = timeProcess(bin(QStringLiteral("spoolbox-cli")), QStringList {QStringLiteral("--port"), pedal.port} + tool);
        }
        cleanUp();
        return ns;
    };
    const auto runBare = [&]() -> qint64 {
        Pedal pedal;
        if (!pedal.start({QStringLiteral("--internal"), memory, QStringLiteral("--bare-exchange"),
                          QStringLiteral("%1:%2").arg(readRequest).arg(readAnswer)}))
            return -1;
        return timeProcess(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--bare-host"), pedal.port, QString::number(blocks)});
    };
    const auto runBareWriting = [&]() -> qint64 {
        if (stored.isEmpty())
            return 0;
        qint64 ns = -1;
        {
            Pedal pedal;
            if (!pedal.start({QStringLiteral("--internal"), memory, QStringLiteral("--bare-exchange"),
                              QStringLiteral("%1:%2").arg(readRequest).arg(readAnswer)}))
                return -1;
            ns = timeProcess(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--bare-host-writing"), pedal.port, QString::number(blocks),
                              QString::number(storedBytes), stored});
        }
        // The peer did all its work: the whole file under its name.
        if (ns >= 0 && QFileInfo(stored).size() != storedBytes)
            ns = -1;
        QFile::remove(stored);
        return ns;
    };
    qint64 ours = -1;
    qint64 bare = -1;
    qint64 writing = -1;
    // Both peers run next to the tool, each before it in one pair and after it in the next.
    if (bareFirst) {
        bare = runBare();
        ours = bare < 0 ? -1 : runTool();
        writing = ours < 0 ? -1 : runBareWriting();
    } else {
        writing = runBareWriting();
        ours = writing < 0 ? -1 : runTool();
        bare = ours < 0 ? -1 : runBare();
    }
    if (ours < 0 || bare < 0 || writing < 0)
        return false;
    series->ours.append(double(ours) / 1e9);
    series->bares.append(double(bare) / 1e9);
    if (!stored.isEmpty())
        series->writingBares.append(double(writing) / 1e9);
    return true;
}

void report(const char* what, const Series& s, qint64 bytes)
{
    const double mb = double(bytes) / double(mib);
    const SSpread ours = SSpread::of(s.ours), bare = SSpread::of(s.bares), ratio = s.ratios();
    std::printf("%s: tool %.2f s median (%.2f-%.2f), %.1f MiB/s; bare exchange %.2f s median (%.2f-%.2f), %.1f MiB/s\n",
                what, ours.median, ours.low, ours.high, mb / ours.median, bare.median, bare.low, bare.high,
                mb / bare.median);
    std::printf("  bare/tool per pair:");
    for (qsizetype i = 0; i < s.ours.size(); ++i)
        std::printf(" %.3f", s.bares.at(i) / s.ours.at(i));
    std::printf("; median of %d pairs %.3f, spread %.3f-%.3f\n", ratio.count, ratio.median, ratio.low, ratio.high);
    if (s.writingBares.isEmpty())
        return;
    const SSpread writing = SSpread::of(s.writingBares), w = s.writingRatios();
    std::printf("  second peer, bare exchange writing aside, syncing and renaming its file: %.2f s median (%.2f-%.2f), "
                "%.1f MiB/s\n  bare writing/tool per pair:",
                writing.median, writing.low, writing.high, mb / writing.median);
    for (qsizetype i = 0; i < s.ours.size(); ++i)
        std::printf(" %.3f", s.writingBares.at(i) / s.ours.at(i));
    std::printf("; median of %d pairs %.3f, spread %.3f-%.3f\n", w.count, w.median, w.low, w.high);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_cpuCount = qMax(1, int(std::thread::hardware_concurrency()));
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--bare-host"))
        return bareHost(args.at(2), args.at(3).toLongLong());
    if (args.size() == 6 && args.at(1) == QLatin1String("--bare-host-writing"))
        return bareHostWriting(args.at(2), args.at(3).toLongLong(), args.at(4).toLongLong(), args.at(5));

    // At least 15 pairs: single pairs spread by a third and more on a shared machine.
    int rounds = SBenchProcess::size(15, 1);
    int slots = SBenchProcess::size(99, 2);
    double seconds = SBenchProcess::size(30.0, 1.0);
    qint64 pullBytes = SBenchProcess::size<qint64>(100, 1) * mib;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--slots"))
            slots = qBound(1, args.at(i + 1).toInt(), 200);
        else if (args.at(i) == QLatin1String("--seconds"))
            seconds = qMax(0.1, args.at(i + 1).toDouble());
        else if (args.at(i) == QLatin1String("--cli"))
            g_cli = QFileInfo(args.at(i + 1)).absoluteFilePath();
        else if (args.at(i) == QLatin1String("--pull-mib"))
            pullBytes = qMax<qint64>(1, args.at(i + 1).toLongLong()) * mib;
    }
    if (SSandbox::enter(QStringLiteral("bench-backup")).isEmpty()) {
        std::fprintf(stderr, "bench-backup: cannot make a sandbox\n");
        return 1;
    }
    // Pedal memories and backups in RAM when the system has a RAM folder: the
    // figures are about the link and the tool, not about the disk.
    const QString ram = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(ram).isDir() && QFileInfo(ram).isWritable() ? ram : QDir::tempPath();
    const QString work = base + QStringLiteral("/bench-backup-%1").arg(::getpid());
    const auto removeWork = [&] { QDir(work).removeRecursively(); };
    struct Cleanup { std::function<void()> f; ~Cleanup() { f(); } } cleanup {removeWork};

    const qint64 loopBytes = qint64(seconds * 44100.0) * 4;
    const QString backupMemory = work + QStringLiteral("/backup-pedal/internal");
    const QString pullMemory = work + QStringLiteral("/pull-pedal/internal");
    if (!makeMemory(backupMemory, slots, loopBytes) || !makeMemory(pullMemory, 1, pullBytes - 44)) {
        std::fprintf(stderr, "bench-backup: cannot write the pedal's memories under %s\n", qPrintable(work));
        return 1;
    }
    const qint64 backupBlocks = readBlocks(backupMemory);
    const qint64 pullBlocks = (pullBytes + block - 1) / block;
    qint64 backupBytes = 0;
    QDirIterator files(backupMemory, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        backupBytes += files.fileInfo().size();
    }
    std::printf("bench-backup: %d slots of %.0f s stereo loops (%.1f MiB, %lld read blocks), pull of %.0f MiB; "
                "%d rounds, files in %s\n",
                slots, seconds, double(backupBytes) / double(mib), backupBlocks, double(pullBytes) / double(mib),
                rounds, qPrintable(base));
    std::fflush(stdout);

    const QString backupFolder = work + QStringLiteral("/backup");
    const QString pulledFile = work + QStringLiteral("/pulled.wav");
    const QString barePulledFile = work + QStringLiteral("/bare-pulled.wav");
    // All rounds of one placement; false when a run failed.
    const auto measure = [&](const char* placement, Series* backup, Series* pull) {
        std::printf("%s, load average before: %s\n", placement, qPrintable(SBenchProcess::loadAverage()));
        std::fflush(stdout);
        for (int r = 0; r < rounds; ++r) {
            // The order alternates from pair to pair.
            const bool bareFirst = r % 2 == 1;
            if (!round(backupMemory, {QStringLiteral("backup"), backupFolder},
                       [&] { QDir(backupFolder).removeRecursively(); }, backupBlocks, bareFirst, backup)) {
                std::fprintf(stderr, "bench-backup: a backup round failed\n");
                return false;
            }
            if (!round(pullMemory, {QStringLiteral("pull"), QStringLiteral("1"), pulledFile},
                       [&] { QFile::remove(pulledFile); }, pullBlocks, bareFirst, pull, barePulledFile, pullBytes)) {
                std::fprintf(stderr, "bench-backup: a pull round failed\n");
                return false;
            }
        }
        std::printf("load average after: %s\n", qPrintable(SBenchProcess::loadAverage()));
        report("  backup", *backup, backupBytes);
        report("  pull", *pull, pullBytes);
        std::fflush(stdout);
        return true;
    };
    Series backup;
    Series pull;
    if (!measure("processes where the system puts them", &backup, &pull))
        return 1;
    Series ownBackup;
    Series ownPull;
    const bool apart = g_cpuCount >= 2;
    if (apart) {
        g_pedalCpu = g_cpuCount - 1;
        if (!measure("virtual pedal on a CPU of its own, host on the others", &ownBackup, &ownPull))
            return 1;
    }
    // The verdict is on the median of the per-pair ratios.
    const auto goal = [](const char* name, const Series& s, double target) {
        return SBenchProcess::goalAtLeast(name, s.ratios().median, target);
    };
    const auto writingGoal = [](const char* name, const Series& s, double target) {
        return SBenchProcess::goalAtLeast(name, s.writingRatios().median, target);
    };
    bool pass = goal("backup_vs_bare_exchange", backup, 0.9);
    pass &= goal("pull_vs_bare_exchange", pull, 0.95);
    pass &= writingGoal("pull_vs_bare_exchange_writing_file", pull, 0.95);
    if (apart) {
        pass &= goal("backup_vs_bare_exchange_pedal_own_cpu", ownBackup, 0.9);
        pass &= goal("pull_vs_bare_exchange_pedal_own_cpu", ownPull, 0.95);
        pass &= writingGoal("pull_vs_bare_exchange_writing_file_pedal_own_cpu", ownPull, 0.95);
    }
    return SBenchProcess::exitCode(pass);
}
