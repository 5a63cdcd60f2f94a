// bench-transfer: puts and gets a 32 MiB file through the virtual pedal over a
// pseudo-terminal and compares each direction with a bare stop-and-wait exchange
// of the same message sizes over the same line (no protocol code on either end),
// which is the most the link allows. Also checks that the memory a transfer
// needs does not grow with the file.
//
// The client writes what it gets aside, syncs it and renames it over the target,
// which the bare exchange does not: gets are also compared with a second peer,
// the bare exchange that stores every block the same way.
//
// Ends with GOAL lines: client throughput as a fraction of the bare exchange in
// each direction, and for gets also of the bare exchange that writes its file
// (the median of 15 per-pair ratios, the order alternated, its spread printed
// beside it; target 0.9),
// with the virtual pedal on a CPU of its own, as a real pedal has its own
// processor, and with pedal and program sharing the CPUs; and the extra peak
// memory of a 32 MiB transfer over a 1 MiB one (target 8 MiB).

#include "sbenchprocess.h"
#include "device/ambermeshclient.h"
#include "sbareexchange.h"
#include "spedalsimulator.h"
#include "sspread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {
constexpr qint64 mib = 1024 * 1024;
qint64 largeSize = 32 * mib;
constexpr int block = 8169;
constexpr int header = 6;
// Whole messages of a block transfer: FileWrite request with a full block and
// its Success answer; FileRead request and its answer with a full block.
constexpr int writeRequest = header + 4 + 8 + 4 + block;
constexpr int writeAnswer = header + 4;
constexpr int readRequest = header + 4 + 8 + 4;
constexpr int readAnswer = header + 4 + 8 + 4 + block;
constexpr int readAnswerData = readAnswer - block;
// At least 15 pairs: single pairs spread by a third and more on a shared machine.
int rounds = 15;

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtWarningMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

bool makeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(qsizetype(mib), Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - done)) < 0)
            return false;
    }
    return true;
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(mib) != fb.read(mib))
            return false;
    }
    return true;
}

// Peak resident memory in KiB since the last reset.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double mibPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return double(bytes) / double(mib) / (double(nanoseconds) / 1e9);
}

void pinCurrentThread(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = int(std::thread::hardware_concurrency());
    for (int i = 0; i < count; ++i) {
        if (cpu < 0 || i == cpu)
            CPU_SET(i, &set);
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One direction's timed runs: the client's transfer and the bare exchange of
// the same message sizes, in ns, one pair per round.
struct Direction
{
    QList<double> ours;
    QList<double> bare;
    // The bare exchange storing what it gets (gets only).
    QList<double> bareWriting;

    SSpread oursSpeed() const { return speeds(ours); }
    SSpread bareSpeed() const { return speeds(bare); }
    // The client's speed as a fraction of the bare exchange's, pair by pair: the
    // two runs of a pair share the machine's load. The verdict is on its median.
    SSpread roundRatios() const { return SSpread::ofRatios(bare, ours); }
    double ratio() const { return roundRatios().median; }
    SSpread bareWritingSpeed() const { return speeds(bareWriting); }
    SSpread writingRatios() const { return SSpread::ofRatios(bareWriting, ours); }

private:
    static SSpread speeds(const QList<double>& ns)
    {
        QList<double> v;
        for (double t : ns)
            v.append(mibPerSecond(largeSize, qint64(t)));
        return SSpread::of(v);
    }
};

struct Figures
{
    bool ok = false;
    Direction put;
    Direction get;
};

// Each round times the four runs back to back, so a pair's ratio compares runs
// made under the same load from whatever else the machine is doing.
Figures timeRounds(AmbermeshClient& client, SPedalSimulator& pedal, int fd, const QString& largeFile,
                   const QString& remote, const QString& copy, const QString& bareCopy, int blocks)
{
    Figures f;
    // One client transfer and the bare exchange of its message sizes (and, with
    // `store`, the bare exchange writing its file), each peer next to the client's
    // run; false when one failed.
    const auto timePair = [&](const std::function<bool()>& transfer, int requestSize, int answerSize,
                              Direction& direction, bool bareFirst, bool store) {
        QElapsedTimer timer;
        const auto runOurs = [&] {
            timer.start();
            if (!transfer())
                return false;
            direction.ours.append(double(timer.nsecsElapsed()));
            return true;
        };
        const auto runBare = [&] {
            pedal.setBareExchange(requestSize, answerSize);
            timer.start();
            const bool ok = SBareExchange::run(fd, requestSize, answerSize, blocks);
            direction.bare.append(double(timer.nsecsElapsed()));
            pedal.setBareExchange(0, 0);
            return ok;
        };
        const auto runBareWriting = [&] {
            if (!store)
                return true;
            pedal.setBareExchange(requestSize, answerSize);
            timer.start();
            const bool ok = SBareExchange::runIntoFile(fd, requestSize, answerSize, blocks, readAnswerData, largeSize,
                                                       bareCopy);
            direction.bareWriting.append(double(timer.nsecsElapsed()));
            pedal.setBareExchange(0, 0);
            return ok;
        };
        return bareFirst ? runBare() && runOurs() && runBareWriting()
                         : runBareWriting() && runOurs() && runBare();
    };
    for (int round = 0; round < rounds; ++round) {
        // The order alternates from pair to pair.
        const bool bareFirst = round % 2 == 1;
        if (!timePair([&] { return client.putFile(largeFile, remote, nullptr) == 0; }, writeRequest, writeAnswer,
                      f.put, bareFirst, false)
            || !timePair([&] { return client.getFile(remote, copy, nullptr) == 0; }, readRequest, readAnswer,
                         f.get, bareFirst, true))
            return f;
    }
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    largeSize = SBenchProcess::size<qint64>(32, 2) * mib;
    rounds = SBenchProcess::size(15, 1);
    // Both memories and the local files in RAM when the system has a RAM folder:
    // the figures are about the link, not about the disk under the temporary folder.
    const QString ram = QStringLiteral("/dev/shm");
    QTemporaryDir root(QFileInfo(ram).isDir() && QFileInfo(ram).isWritable()
                           ? ram + QStringLiteral("/bench-transfer-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/bench-transfer-XXXXXX"));
    const QString internal = root.path() + QStringLiteral("/internal");
    const QString local = root.path() + QStringLiteral("/local");
    if (!root.isValid() || !QDir().mkpath(internal) || !QDir().mkpath(local)) {
        std::fprintf(stderr, "bench-transfer: cannot make working folders\n");
        return 1;
    }
    const QString smallFile = local + QStringLiteral("/small.bin");
    const QString largeFile = local + QStringLiteral("/large.bin");
    if (!makeFile(smallFile, mib) || !makeFile(largeFile, largeSize)) {
        std::fprintf(stderr, "bench-transfer: cannot write the test files\n");
        return 1;
    }

    SPedalConfig config;
    config.internalDir = internal;
    config.systemDir = root.path() + QStringLiteral("/system");
    SPedalSimulator pedal(config);
    QString error;
    if (!pedal.open(&error) || !pedal.start()) {
        std::fprintf(stderr, "bench-transfer: virtual pedal: %s\n", qUtf8Printable(error));
        return 1;
    }
    QSerialPort port(pedal.portPath());
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bench-transfer: %s\n", qUtf8Printable(port.errorString()));
        return 1;
    }
    port.setBaudRate(QSerialPort::Baud115200);
    port.setFlowControl(QSerialPort::HardwareControl);
    AmbermeshClient client;
    client.attachPort(&port);

    const QString remote = QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("large.bin");
    const QString copy = local + QStringLiteral("/copy.bin");
    const QString bareCopy = local + QStringLiteral("/bare-copy.bin");
    const int blocks = int((largeSize + block - 1) / block);
    std::printf("bench-transfer: %lld MiB in %d blocks of at most %d bytes, %d rounds\n", largeSize / mib,
                blocks, block, rounds);

    // Memory first, while nothing large has been touched yet.
    const bool canReset = resetPeak();
    const qint64 beforeSmall = peakKiB();
    bool ok = client.putFile(smallFile, QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("small.bin"), nullptr)
                  == 0
              && client.getFile(QLatin1String(SPedalConfig::internalRoot) + QStringLiteral("small.bin"),
                                local + QStringLiteral("/small-copy.bin"), nullptr)
                     == 0;
    const qint64 peakSmall = peakKiB();
    if (canReset)
        resetPeak();
    ok = ok && client.putFile(largeFile, remote, nullptr) == 0 && client.getFile(remote, copy, nullptr) == 0;
    const qint64 peakLarge = peakKiB();
    ok = ok && sameContent(largeFile, copy) && sameContent(largeFile, internal + QStringLiteral("/large.bin"));
    if (!ok) {
        std::fprintf(stderr, "bench-transfer: a transfer failed or its copy differs\n");
        return 1;
    }

    const int fd = int(port.handle());
    const auto measure = [&](const char* setting) {
        const QString loadBefore = SBenchProcess::loadAverage();
        const Figures f = timeRounds(client, pedal, fd, largeFile, remote, copy, bareCopy, blocks);
        if (f.ok) {
            std::printf("%s (medians of %d pairs, order alternated, range in brackets; load average %s before, %s "
                        "after):\n",
                        setting,
                        rounds, qPrintable(loadBefore), qPrintable(SBenchProcess::loadAverage()));
            for (const auto& [name, d] : {std::pair {"put (host to pedal)", &f.put}, {"get (pedal to host)", &f.get}}) {
                const SSpread ours = d->oursSpeed(), bare = d->bareSpeed(), r = d->roundRatios();
                std::printf("  %s: %.1f MiB/s [%.1f-%.1f]; bare exchange of the same sizes: %.1f MiB/s [%.1f-%.1f]; "
                            "ratio, median of the pairs %.3f (%.3f-%.3f)\n",
                            name, ours.median, ours.low, ours.high, bare.median, bare.low, bare.high, d->ratio(),
                            r.low, r.high);
            }
            const SSpread writing = f.get.bareWritingSpeed(), w = f.get.writingRatios();
            std::printf("  get, second peer: bare exchange writing aside, syncing and renaming its file: %.1f MiB/s "
                        "[%.1f-%.1f]; ratio, median of the pairs %.3f (%.3f-%.3f)\n",
                        writing.median, writing.low, writing.high, w.median, w.low, w.high);
        }
        return f;
    };
    // A pedal runs its firmware on a processor of its own. With two CPUs or more
    // the virtual pedal is kept on one and the program on another, so the figures
    // are the link's and the two ends' own, not those of one CPU switching
    // between them. The shared case follows for comparison.
    const bool apart = std::thread::hardware_concurrency() >= 2;
    if (apart) {
        pedal.stop();
        pinCurrentThread(0);
        pedal.setServingCpu(1);
        pedal.start();
    }
    const Figures own = measure(apart ? "pedal on a CPU of its own" : "one CPU");
    Figures shared;
    if (own.ok && apart) {
        pedal.stop();
        pinCurrentThread(-1);
        pedal.setServingCpu(-1);
        pedal.start();
        shared = measure("pedal and program sharing the CPUs");
    }
    if (!own.ok || (apart && !shared.ok)) {
        std::fprintf(stderr, "bench-transfer: a timed run failed\n");
        return 1;
    }
    // The second peer did all its work: the whole file is in place under its name.
    if (QFileInfo(bareCopy).size() != largeSize) {
        std::fprintf(stderr, "bench-transfer: the bare exchange's stored file has the wrong size\n");
        return 1;
    }
    const double growthMiB = double(peakLarge - peakSmall) / 1024.0;
    std::printf("peak memory: %.1f MiB at start, %.1f MiB with 1 MiB transfers, %.1f MiB with 32 MiB transfers%s\n",
                double(beforeSmall) / 1024.0, double(peakSmall) / 1024.0, double(peakLarge) / 1024.0,
                canReset ? "" : " (peak could not be reset between them)");
    const auto goal = [](const char* name, double ratio) { return SBenchProcess::goalAtLeast(name, ratio, 0.9); };
    bool pass = goal("put_vs_bare_link", own.put.ratio());
    pass &= goal("get_vs_bare_link", own.get.ratio());
    pass &= goal("get_vs_bare_link_writing_file", own.get.writingRatios().median);
    if (apart) {
        pass &= goal("put_vs_bare_link_shared_cpus", shared.put.ratio());
        pass &= goal("get_vs_bare_link_shared_cpus", shared.get.ratio());
        pass &= goal("get_vs_bare_link_writing_file_shared_cpus", shared.get.writingRatios().median);
    }
    pass &= SBenchProcess::goalAtMost("memory_growth_32mib_over_1mib_mib", growthMiB, 8.0);
    port.close();
    pedal.stop();
    return SBenchProcess::exitCode(pass);
}
