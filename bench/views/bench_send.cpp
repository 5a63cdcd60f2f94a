// bench-send: how long a musician waits when pasting loops that need converting
// onto the pedal.
//
// Pastes 20 library loops of 30 s each, recorded at 48 kHz / 24-bit stereo (so
// each is converted to the pedal's 44.1 kHz / 16-bit), onto a virtual pedal's
// internal memory through the content view's paste (the question answered, the
// device worker under its progress dialog, offscreen). Beside it, in the same
// run: converting the 20 files alone, and pasting 20 files already in the
// pedal's format (the converted size) over the same link alone. Medians over
// several rounds, the three runs back to back in each round.
//
// GOAL lines: the paste within 1.1x the sum of its two parts (and, as the
// stretch, below the sum: the next loop is converted while the current one is
// sent); the extra peak memory of pasting 20 loops over pasting 5 under 8 MB.

#include "sbenchprocess.h"
#include "audiofixtures.h"
#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "device/svirtualportdiscovery.h"
#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "library/sloopclipboard.h"
#include "app/smainwindow.h"
#include "spedalsimulator.h"
#include "ssandbox.h"
#include "sspread.h"
#include "sync/sdevicemirror.h"
#include "sync/sloopmapper.h"
#include "sync/sloopsender.h"
#include "views/scontentcommands.h"
#include "views/scontentview.h"
#include "views/sdevicenode.h"
#include "views/sresourceview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
int kLoops = 20;
int kSeconds = 30;
constexpr int kRate = 48000;
int kRounds = 3;

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

// A 48 kHz / 24-bit stereo WAV of kSeconds: a pad, its channels apart.
bool writeSource(const QString& path, int index)
{
    using namespace AudioFixtures;
    const int frames = kSeconds * kRate;
    Channels data(2, std::vector<float>(size_t(frames)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            data[size_t(c)][size_t(i)] = padSample(c + index, i, kRate);
    return writeFile(path, wavBytes(data, kRate, Encoding::Int24));
}

QList<QSqlRecord> libraryLoops(const QStringList& files)
{
    QList<QSqlRecord> records;
    for (const QString& file : files) {
        stLoop loop;
        loop.name = QFileInfo(file).completeBaseName();
        loop.filePath = file;
        loop.length = float(kSeconds);
        loop.patchId = QStringLiteral("patch-") + loop.name;
        loop.originId = loop.patchId;
        QSqlRecord record = SLoopMapper::toRecord(loop);
        SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("false"));
        SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("true"));
        records << record;
    }
    if (!SLoopRepository::insert(records))
        return {};
    return records;
}

// Answers every question with Yes while it lives.
class YesSayer : public QObject
{
public:
    YesSayer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct Bench
{
    SPedalSimulator* pedal = nullptr;
    QString internalDir;
    SDeviceNode* node = nullptr;

    // Empties the pedal's memory and its mirror, so that every paste starts alike.
    bool emptyPedal() const
    {
        for (const QString& slot : QDir(internalDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(internalDir + QLatin1Char('/') + slot).removeRecursively();
        stDeviceData device;
        SDeviceHandler::instance()->readInternalMemory(device, nullptr);
        return SDeviceMirror().mirror(device, true);
    }

    // The paste of records onto row 0 of the internal memory; seconds, or -1.
    double paste(const QList<QSqlRecord>& records) const
    {
        if (!emptyPedal())
            return -1.0;
        SContentView* content = SContentView::instance();
        content->populateDeviceInternal(node, content->model(SContentView::E_PANE_UPPER),
                                        content->view(SContentView::E_PANE_UPPER));
        content->refreshViews();
        YesSayer yes;
        QElapsedTimer timer;
        timer.start();
        content->commands()->paste(records, STableView::E_CONTENT_LIBRARY, content->view(SContentView::E_PANE_UPPER), 0);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const int written = int(QDir(internalDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        if (written != records.size()) {
            std::fprintf(stderr, "only %d of %d loops reached the pedal\n", written, int(records.size()));
            return -1.0;
        }
        return seconds;
    }
};
} // namespace

int main(int argc, char** argv)
{
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-send"));
    if (sandbox.isEmpty())
        return 1;
    // No firmware reminder or update check in the way: the figures are about the paste.
    {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", sandbox + QStringLiteral("/config"));
        QDir().mkpath(config + QStringLiteral("/Vantorra"));
        QFile settings(config + QStringLiteral("/Vantorra/Spoolbox HD.conf"));
        if (!settings.open(QIODevice::WriteOnly) || settings.write("[Settings]\nManualUpdate=true\n") < 0)
            return 1;
    }
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    kLoops = SBenchProcess::size(20, 2);
    kSeconds = SBenchProcess::size(30, 2);
    kRounds = SBenchProcess::size(3, 1);

    QStringList sources;
    for (int i = 0; i < kLoops; ++i) {
        sources << sandbox + QStringLiteral("/Loop%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!writeSource(sources.last(), i)) {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(sources.last()));
            return 1;
        }
    }

    SPedalConfig config;
    config.model = QStringLiteral("Ostino Alto HD");
    config.internalDir = sandbox + QStringLiteral("/pedal-internal");
    QDir().mkpath(config.internalDir);
    SPedalSimulator pedal(config);
    QString error;
    if (!pedal.open(&error) || !pedal.start()) {
        std::fprintf(stderr, "cannot start the virtual pedal: %s\n", qUtf8Printable(error));
        return 1;
    }
    SDeviceHandler::instance()->setPortDiscovery(
        std::make_unique<SVirtualPortDiscovery>(QStringList {pedal.portPath()}));

    auto* window = new SMainWindow;
    window->initialize();
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
    // The pedal's node arrives through the device worker's queued signals.
    QDeadlineTimer deadline(60000);
    while (!SResourceView::instance()->deviceNode() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    Bench bench {&pedal, config.internalDir, SResourceView::instance()->deviceNode()};
    if (!bench.node) {
        std::fprintf(stderr, "the virtual pedal was not found\n");
        return 1;
    }

    // The library: the loops as recorded, and the same loops already in the pedal's format.
    const QList<QSqlRecord> recorded = libraryLoops(sources);
    QStringList converted;
    for (int i = 0; i < kLoops; ++i) {
        converted << sandbox + QStringLiteral("/Ready%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (SLoopSender::prepareAudio(sources.at(i), config.model, converted.last()).result != 0) {
            std::fprintf(stderr, "cannot convert %s\n", qUtf8Printable(sources.at(i)));
            return 1;
        }
    }
    const QList<QSqlRecord> ready = libraryLoops(converted);
    if (recorded.size() != kLoops || ready.size() != kLoops) {
        std::fprintf(stderr, "cannot fill the library\n");
        return 1;
    }
    qint64 convertedBytes = 0;
    for (const QString& file : converted)
        convertedBytes += QFileInfo(file).size();

    QList<double> totals, conversions, sends, ratios;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kLoops; ++i) {
            const QString out = sandbox + QStringLiteral("/bare.wav");
            if (SLoopSender::prepareAudio(sources.at(i), config.model, out).result != 0)
                return 1;
            QFile::remove(out);
        }
        const double convert = double(timer.nsecsElapsed()) / 1e9;
        const double send = bench.paste(ready);
        const double total = bench.paste(recorded);
        if (send < 0 || total < 0)
            return 1;
        conversions << convert;
        sends << send;
        totals << total;
        ratios << total / (convert + send);
        std::printf("round %d: paste %.2f s, convert alone %.2f s, send alone %.2f s, ratio %.3f (load %s)\n",
                    round + 1, total, convert, send, ratios.last(), qUtf8Printable(SBenchProcess::loadAverage()));
        std::fflush(stdout);
    }
    const SSpread t = SSpread::of(totals), c = SSpread::of(conversions), s = SSpread::of(sends),
                  r = SSpread::of(ratios);
    std::printf("%d loops of %d s at 48 kHz/24-bit, %.1f MiB once converted, %d rounds, load %s\n", kLoops,
                kSeconds, double(convertedBytes) / 1048576.0, kRounds, qUtf8Printable(SBenchProcess::loadAverage()));
    std::printf("paste %.2f s (%.2f-%.2f)  convert alone %.2f s (%.2f-%.2f)  send alone %.2f s (%.2f-%.2f)  "
                "sum %.2f s  ratio %.3f (%.3f-%.3f)\n",
                t.median, t.low, t.high, c.median, c.low, c.high, s.median, s.low, s.high, c.median + s.median,
                r.median, r.low, r.high);

    // Memory: pasting 20 loops may not hold more than pasting 5.
    const bool resettable = SBenchProcess::resetPeakMemory();
    double before = SBenchProcess::statusMb("VmRSS:");
    if (bench.paste(recorded.mid(0, qMin(5, kLoops))) < 0)
        return 1;
    const double five = SBenchProcess::statusMb("VmHWM:") - before;
    SBenchProcess::resetPeakMemory();
    before = SBenchProcess::statusMb("VmRSS:");
    if (bench.paste(recorded) < 0)
        return 1;
    const double twenty = SBenchProcess::statusMb("VmHWM:") - before;
    std::printf("peak memory growth: 5 loops %.2f MB, 20 loops %.2f MB%s\n", five, twenty,
                resettable ? "" : " [peak not resettable]");

    bool pass = SBenchProcess::goalAtMost("send_paste_vs_parts", r.median, 1.1);
    SBenchProcess::goalAtMost("send_paste_below_parts_stretch", r.median, 1.0);
    pass &= SBenchProcess::goalAtMost("send_memory_20_over_5_mb", twenty - five, 8.0);
    window->close();
    delete window;
    return SBenchProcess::exitCode(pass);
}
