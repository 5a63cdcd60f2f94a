// bench-waveform: how long a musician waits for a loop's waveform.
//
// For a 10-second and a 10-minute stereo WAV (44.1 kHz, 16-bit) in a throw-away
// folder, times selecting the loop in the waveform widget until its outline is
// ready to draw (with the session's cache emptied each round), next to a bare
// decode of the same file with the same reader and block size in the same run.
// Medians over several rounds, alternating the two so both see the same disk
// cache. Then the memory the 10-minute outline costs at its peak, and selecting
// the 10-minute loop again once its outline is known (with the repaint).
//
// GOAL lines: waveform ready within 1.5x the bare decode for both files; peak
// memory growth for the 10-minute file under 16 MB; the second selection under
// 20 ms.

#include "sbenchprocess.h"
#include "audiofixtures.h"
#include "audio/swaveformpeaks.h"
#include "ssandbox.h"
#include "views/swaveform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Stats
{
    double median = 0, low = 0, high = 0;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Selects path in the widget and waits until its outline is there.
double selectUntilReady(SWaveform& waveform, const QString& path, bool* ok)
{
    QEventLoop loop;
    bool loaded = false;
    const auto connection = QObject::connect(&waveform, &SWaveform::sourceLoaded, &loop,
                                             [&](const QString&, bool good) {
                                                 loaded = true;
                                                 *ok = good;
                                                 loop.quit();
                                             });
    QElapsedTimer timer;
    timer.start();
    waveform.setCurrentSource(path);
    if (!loaded) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

double decodeMs(const QString& path, qint64* frames)
{
    QElapsedTimer timer;
    timer.start();
    *frames = SWaveformPeakReader::decodeOnly(path);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const QString sandbox = SSandbox::enter(QStringLiteral("bench-waveform"));
    if (sandbox.isEmpty())
        return 1;
    // The widget's log lines would interleave with the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    const int rate = 44100;
    const QString shortPath = sandbox + QStringLiteral("/drums-10s.wav");
    const QString longPath = sandbox + QStringLiteral("/pad-10min.wav");
    auto pad = [rate](int channel, long long frame) { return AudioFixtures::padSample(channel, frame, rate); };
    if (!AudioFixtures::writeLongWav(shortPath, 10LL * rate, 2, rate, pad)
        || !AudioFixtures::writeLongWav(longPath, 600LL * rate, 2, rate, pad)) {
        std::fprintf(stderr, "cannot write the test files in %s\n", qUtf8Printable(sandbox));
        return 1;
    }

    SWaveform waveform;
    waveform.resize(1200, 48);
    waveform.show();
    bool allPass = true;
    struct Case
    {
        const char* label;
        const char* goal;
        QString path;
        int rounds;
    };
    const Case cases[] = {{"10 s", "waveform_ready_vs_decode_10s", shortPath, 21},
                          {"10 min", "waveform_ready_vs_decode_10min", longPath, 7}};
    for (const Case& c : cases) {
        std::vector<double> ready, decode, ratios;
        for (int round = 0; round < c.rounds; ++round) {
            qint64 frames = 0;
            const double bare = decodeMs(c.path, &frames);
            SWaveformPeakCache::instance().clear();
            waveform.setCurrentSource(QString());
            bool ok = false;
            const double shown = selectUntilReady(waveform, c.path, &ok);
            if (!ok || frames <= 0) {
                std::fprintf(stderr, "%s: the waveform did not load\n", c.label);
                return 1;
            }
            decode.push_back(bare);
            ready.push_back(shown);
            ratios.push_back(shown / bare);
        }
        const Stats r = stats(ready), d = stats(decode), q = stats(ratios);
        std::printf("%-7s waveform ready %8.2f ms (%.2f-%.2f)  bare decode %8.2f ms (%.2f-%.2f)  ratio %.2f "
                    "(%.2f-%.2f), %d rounds\n",
                    c.label, r.median, r.low, r.high, d.median, d.low, d.high, q.median, q.low, q.high, c.rounds);
        allPass &= SBenchProcess::goalAtMost(c.goal, q.median, 1.5);
    }

    // Peak memory of reading the 10-minute outline, over what the process holds before.
    SWaveformPeakCache::instance().clear();
    waveform.setCurrentSource(QString());
    const bool measured = SBenchProcess::resetPeakMemory();
    const double before = SBenchProcess::statusMb("VmRSS:");
    bool ok = false;
    selectUntilReady(waveform, longPath, &ok);
    const double growth = SBenchProcess::statusMb("VmHWM:") - before;
    const double outlineKb =
        waveform.peaks() ? double(waveform.peaks()->bytes()) / 1024.0 : 0.0;
    std::printf("10 min  peak memory growth %.2f MB (outline itself %.0f KiB)%s\n", growth, outlineKb,
                measured ? "" : " [peak not resettable: growth since start]");
    allPass &= SBenchProcess::goalAtMost("waveform_10min_peak_memory_mb", growth, 16.0);

    // Selecting it again, after another loop: from the session's cache, with the repaint.
    std::vector<double> again;
    for (int round = 0; round < 15; ++round) {
        selectUntilReady(waveform, shortPath, &ok);
        QElapsedTimer timer;
        timer.start();
        selectUntilReady(waveform, longPath, &ok);
        waveform.repaint();
        again.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Stats a = stats(again);
    std::printf("10 min  second selection %.3f ms (%.3f-%.3f), 15 rounds\n", a.median, a.low, a.high);
    allPass &= SBenchProcess::goalAtMost("waveform_second_selection_ms", a.median, 20.0);
    return allPass ? 0 : 2;
}
