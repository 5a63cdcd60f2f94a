// Throughput and quality of FixedRateConverter120dB against libsoxr, all measured
// in this run on the same input: against its true peer, soxr's high quality
// (about 120 dB, float), and against its very-high quality (about 170 dB,
// double), a class above, as a figure only. Each round runs all three
// converters, the order reversed every other round; a speed ratio is the median
// of the per-round ratios, printed with its range.
//
// Quality figures, per input rate:
//   - alias: tones between the output's and the input's Nyquist frequency, and
//     everything they leave in the whole output band (to 22.05 kHz);
//   - images: tones in the upper half of the band both rates share, and
//     everything other than the tone in the whole output band;
//   - passband ripple from 20 Hz to 19.5 kHz, and the response at 19.5 and
//     20 kHz against 1 kHz;
//   - THD+N of a 1 kHz tone at -1 dBFS.

#include "audio/fixedrateconverter120db.h"
#include "benchsignal.h"
#include "sbenchprocess.h"
#include "sspread.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace BenchSignal;

namespace {

constexpr int kOutRate = 44100;
constexpr double kSeconds = 60.0;
constexpr unsigned kBlock = 32768; // what the file conversion hands over per call

// Converts a mono signal and returns the whole output.
std::vector<float> convertMono(const std::vector<float>& in, float ratio)
{
    FixedRateConverter120dB c(ratio);
    std::vector<float> out(c.maxOutput(unsigned(in.size())) + 16);
    size_t made = 0;
    for (size_t pos = 0; pos < in.size(); pos += kBlock) {
        const unsigned n = unsigned(std::min<size_t>(kBlock, in.size() - pos));
        made += size_t(c.process(in.data() + pos, n, out.data() + made));
    }
    out.resize(made);
    return out;
}

double oursCpuSeconds(const std::vector<float>& left, const std::vector<float>& right, float ratio)
{
    FixedRateConverter120dB l(ratio), r(ratio);
    std::vector<float> outL(l.maxOutput(kBlock)), outR(outL.size());
    const double t0 = threadCpuSeconds();
    size_t made = 0;
    for (size_t pos = 0; pos < left.size(); pos += kBlock) {
        const unsigned n = unsigned(std::min<size_t>(kBlock, left.size() - pos));
        made += size_t(FixedRateConverter120dB::processPair(l, r, left.data() + pos, right.data() + pos, n,
                                                            outL.data(), outR.data()));
    }
    const double t = threadCpuSeconds() - t0;
    if (made == 0)
        std::printf("no output\n");
    return t;
}

double soxrCpuSeconds(const std::vector<float>& left, const std::vector<float>& right, double inRate,
                      unsigned long recipe)
{
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t s = soxr_create(inRate, kOutRate, 2, &error, &io, &quality, &runtime);
    if (!s) {
        std::printf("soxr: %s\n", error);
        return 0;
    }
    const size_t outCap = size_t(double(kBlock) * kOutRate / inRate) + 64;
    std::vector<float> outL(outCap), outR(outCap);
    const double t0 = threadCpuSeconds();
    for (size_t pos = 0; pos < left.size(); pos += kBlock) {
        const size_t n = std::min<size_t>(kBlock, left.size() - pos);
        const float* in[2] = {left.data() + pos, right.data() + pos};
        float* out[2] = {outL.data(), outR.data()};
        size_t done = 0;
        soxr_process(s, in, n, nullptr, out, outCap, &done);
    }
    const double t = threadCpuSeconds() - t0;
    soxr_delete(s);
    return t;
}

constexpr double kOutNyquist = kOutRate / 2.0;
constexpr int kTones = 24;

// Worst rejection (dB) over kTones tones from lo to hi Hz of everything they
// leave in the whole output band, the tone itself (when it lies in the band)
// excepted. 0 when the range is empty.
double worstProducts(int inRate, float ratio, double lo, double hi)
{
    if (hi <= lo)
        return 0;
    double worst = 1e9;
    for (int i = 0; i < kTones; ++i) {
        const double f = lo + (hi - lo) * i / (kTones - 1.0);
        const std::vector<float> out = convertMono(tone(size_t(inRate) * 3 / 4, f, inRate, 0.5), ratio);
        const size_t n = 16384;
        const double p = bandPower(out, out.size() - n, n, kOutRate, kOutNyquist, f < kOutNyquist ? f : -1.0, 10);
        worst = std::min(worst, -10 * std::log10(std::max(p, 1e-30) / (0.5 * 0.5 / 2)));
    }
    return worst;
}

// Tones the converter must remove: between the output's Nyquist frequency and the input's.
double aliasRejection(int inRate, float ratio)
{
    return worstProducts(inRate, ratio, kOutNyquist + 50, inRate / 2.0 * 0.995);
}

// Tones it must keep, in the upper half of the band both rates share.
double imageRejection(int inRate, float ratio)
{
    const double top = std::min(kOutNyquist, inRate / 2.0);
    return worstProducts(inRate, ratio, top * 0.5, top * 0.995);
}

// Gain (dB) at freq against the gain at 1 kHz; NaN when freq is above the input's band.
double responseAt(int inRate, float ratio, double freq)
{
    if (freq >= inRate / 2.0 * 0.999)
        return std::nan("");
    auto gain = [&](double f) {
        const std::vector<float> out = convertMono(tone(size_t(inRate) / 5, f, inRate, 0.5), ratio);
        return fitSineRefined(out, out.size() / 3, out.size(), f, kOutRate).amplitude / 0.5;
    };
    return 20 * std::log10(gain(freq) / gain(1000.0));
}

// Peak-to-peak gain variation (dB) from 20 Hz to 19.5 kHz (or 95% of the input
// Nyquist frequency when that is lower).
double passbandRipple(int inRate, float ratio)
{
    const double top = std::min(19500.0, inRate / 2.0 * 0.95);
    double gmin = 1e9, gmax = -1e9;
    for (int i = 0; i <= 40; ++i) {
        const double f = 20.0 * std::pow(top / 20.0, i / 40.0);
        const std::vector<float> out = convertMono(tone(size_t(inRate) / 5, f, inRate, 0.5), ratio);
        const size_t from = out.size() / 3;
        const double g = 20 * std::log10(fitSineRefined(out, from, out.size(), f, kOutRate).amplitude / 0.5);
        gmin = std::min(gmin, g);
        gmax = std::max(gmax, g);
    }
    return gmax - gmin;
}

// THD+N of a 1 kHz tone at -1 dBFS: dB of the residual below the tone.
double thdPlusNoise(int inRate, float ratio)
{
    const double amplitude = std::pow(10.0, -1.0 / 20);
    const std::vector<float> out = convertMono(tone(size_t(inRate), 1000.0, inRate, amplitude), ratio);
    const Fit fit = fitSineRefined(out, out.size() / 4, out.size(), 1000.0, kOutRate);
    return -20 * std::log10(fit.residual / (fit.amplitude / std::sqrt(2.0)));
}

std::string figure(double value, const char* format)
{
    if (std::isnan(value) || value == 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

int main()
{
    // Pairs of rounds; each round runs all three converters, the order reversed
    // every other round.
    const int kRounds = SBenchProcess::size(9, 1);
    const double seconds = SBenchProcess::size(kSeconds, 2.0);
    struct Row
    {
        int rate;
        SSpread ours, hq, vhq; // seconds of audio per CPU second
        SSpread vsHq, vsVhq;   // per-round ratios of the speeds
        double alias, images, ripple, at19k5, at20k, thdn;
        bool preFilter;
    };
    std::vector<Row> rows;
    std::printf("%6s  %-26s %-26s %-26s %-20s %-20s  %7s %7s %8s %7s %7s %6s\n", "input", "ours s/CPU s [range]",
                "soxr HQ", "soxr VHQ", "vs HQ [range]", "vs VHQ [range]", "alias", "images", "ripple", "19.5k",
                "20k", "THD+N");
    const std::vector<int> rates = SBenchProcess::smoke() ? std::vector<int> {48000}
                                                          : std::vector<int> {48000, 96000, 22050, 88200, 32000,
                                                                              192000, 384000};
    for (int inRate : rates) {
        const float ratio = float(double(kOutRate) / inRate);
        const size_t frames = size_t(seconds * inRate);
        std::vector<float> left(frames), right(frames);
        noise(left, 1, 0.5f);
        noise(right, 2, 0.5f);
        QList<double> ours, hq, vhq;
        for (int run = 0; run < kRounds; ++run) {
            const auto runOurs = [&] { ours << seconds / oursCpuSeconds(left, right, ratio); };
            const auto runHq = [&] { hq << seconds / soxrCpuSeconds(left, right, inRate, SOXR_HQ); };
            const auto runVhq = [&] { vhq << seconds / soxrCpuSeconds(left, right, inRate, SOXR_VHQ); };
            if (run % 2 == 0) {
                runOurs();
                runHq();
                runVhq();
            } else {
                runVhq();
                runHq();
                runOurs();
            }
        }
        for (const QList<double>* speeds : {&ours, &hq, &vhq}) {
            for (double speed : *speeds) {
                if (!std::isfinite(speed) || speed <= 0) {
                    std::fprintf(stderr, "bench-resampler: a conversion at %d Hz failed\n", inRate);
                    return 1;
                }
            }
        }
        Row row {inRate, SSpread::of(ours), SSpread::of(hq), SSpread::of(vhq), SSpread::ofRatios(ours, hq),
                 SSpread::ofRatios(ours, vhq), 0, 0, 0, 0, 0, 0, false};
        const FixedRateConverter120dB probe(ratio);
        for (const FixedRateConverter120dB* c = &probe; c; c = c->nextConverter())
            row.preFilter = row.preFilter || c->preFilterEnabled();
        row.alias = aliasRejection(inRate, ratio);
        row.images = imageRejection(inRate, ratio);
        row.ripple = passbandRipple(inRate, ratio);
        row.at19k5 = responseAt(inRate, ratio, 19500.0);
        row.at20k = responseAt(inRate, ratio, 20000.0);
        row.thdn = thdPlusNoise(inRate, ratio);
        auto speed = [](const SSpread& s, const char* format) {
            char text[48];
            std::snprintf(text, sizeof text, format, s.median, s.low, s.high);
            return std::string(text);
        };
        std::printf("%6d  %-26s %-26s %-26s %-20s %-20s  %7s %7s %8.4f %7s %7s %6.1f%s\n", inRate,
                    speed(row.ours, "%7.1f [%.1f-%.1f]").c_str(), speed(row.hq, "%7.1f [%.1f-%.1f]").c_str(),
                    speed(row.vhq, "%7.1f [%.1f-%.1f]").c_str(), speed(row.vsHq, "%.2f [%.2f-%.2f]").c_str(),
                    speed(row.vsVhq, "%.2f [%.2f-%.2f]").c_str(), figure(row.alias, "%.1f").c_str(),
                    figure(row.images, "%.1f").c_str(), row.ripple, figure(row.at19k5, "%+.3f").c_str(),
                    figure(row.at20k, "%+.3f").c_str(), row.thdn, row.preFilter ? "  (pre-filter)" : "");
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("(alias, images and THD+N in dB below the tone; ripple, 19.5k and 20k in dB; alias n/a where the\n"
                " input has nothing above the output's Nyquist frequency; speed ratios are medians of the per-round\n"
                " ratios; load average %s)\n",
                qPrintable(SBenchProcess::loadAverage()));

    // The speed goal is against the true peer, soxr's high quality. The very-high
    // quality mode is a class above (170 dB, double): its ratios are figures only.
    bool pass = true;
    for (const Row& r : rows) {
        if (r.rate == 48000 || r.rate == 96000) {
            const std::string name = "throughput_vs_soxr_hq_" + std::to_string(r.rate);
            pass &= SBenchProcess::goalAtLeast(name.c_str(), r.vsHq.median, 1.0);
        }
    }
    // Rates converted through the pre-filter answer for its rejection; the others'
    // figures are in the table.
    for (const Row& r : rows) {
        if (r.preFilter) {
            const std::string name = "alias_rejection_db_" + std::to_string(r.rate);
            pass &= SBenchProcess::goalAtLeast(name.c_str(), r.alias, 118.0);
        }
    }
    return SBenchProcess::exitCode(pass);
}
