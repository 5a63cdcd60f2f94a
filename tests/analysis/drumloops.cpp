/*
 * Renders drum loops as mono float samples at a chosen tempo, length, swing and output rate for
 * the analysis tests. The first call to kit() loads three velocity layers of four instruments
 * through readMono, and each file that is missing or unreadable is replaced by synthesise. bar (or
 * randomBar) yields one bar of hits. render repeats that bar, moves swung notes, draws a layer and
 * a gain for each hit from spec.seed, and mixes the interpolated kit sample into the output.
 * tempoSet lists the specs the accuracy test runs, and writeWav stores a loop as 16-bit WAV. All
 * randomness comes from fixed seeds, so a Spec renders the same samples on every run with the same
 * kit.
 */
#include "drumloops.h"

#include "audio/saudioblockreader.h"
#include "audiofixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <cmath>
#include <map>
#include <random>

namespace DrumLoops {

namespace {

// The values index Kit::layers and feed the synthesis seeds; InstrumentCount sizes the arrays, so
// it must stay last.
enum Instrument { Kick, Snare, HatClosed, HatOpen, InstrumentCount };

// Filled once by kit(): each instrument gets three layers in the order Hard, Med, Soft, which
// render picks with a draw of 0..2.
struct Kit
{
    // Velocity layers of each instrument at 44.1 kHz.
    std::vector<std::vector<float>> layers[InstrumentCount];
};

std::vector<float> readMono(const QString& path)
{
    std::vector<float> out;
    SAudioBlockReader reader(path);
    if (reader.status() != SAudioBlockReader::E_OK || reader.sampleRate() != 44100.0)
        return out;
    // Reads until next() returns zero or less; count is the frame count of the current block.
    for (int count; (count = reader.next()) > 0;) {
        for (int i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < reader.channels(); ++c)
                sum += reader.channel(c)[i];
            out.push_back(sum / float(reader.channels()));
        }
    }
    return out;
}

std::vector<float> synthesise(Instrument what, int layer)
{
    constexpr double rate = 44100.0;
    // Each instrument and layer gets its own noise, but the same noise every run; for example,
    // Snare layer 2 seeds 1234 + 10 + 2 = 1246.
    std::mt19937 random(1234u + unsigned(what) * 10u + unsigned(layer));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Layers 0, 1 and 2 get levels 0.9, 0.75 and 0.6, matching the Hard, Med, Soft order.
    const double level = 0.9 - 0.15 * layer;
    std::vector<float> out;
    switch (what) {
    case Kick: {
        out.resize(size_t(0.4 * rate));
        double phase = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            // The pitch falls from 150 Hz towards 50 Hz (about 55 Hz after 0.1 s); accumulating
            // the phase keeps the sweep continuous where sin(2πft) with a changing f would jump.
            phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t * 30.0)) / rate;
            // The body decays at 8 per second, and a noise click decaying at 200 per second gives
            // the attack.
            out[i] = float(level * std::sin(phase) * std::exp(-t * 8.0) + 0.2 * level * noise(random) * std::exp(-t * 200.0));
        }
        break;
    }
    case Snare: {
        out.resize(size_t(0.3 * rate));
        float smooth = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            // A one-pole lowpass of the noise softens the rattle, mixed with a 190 Hz tone that
            // dies faster.
            smooth = 0.6f * smooth + 0.4f * noise(random);
            out[i] = float(level * (0.5 * std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t * 25.0)
                                    + 0.6 * smooth * std::exp(-t * 15.0)));
        }
        break;
    }
    case HatClosed:
    case HatOpen: {
        // That is 22050 samples for the open hat and 3528 for the closed one.
        out.resize(size_t((what == HatOpen ? 0.5 : 0.08) * rate));
        float last = 0.0f;
        const double decay = what == HatOpen ? 8.0 : 60.0;
        for (size_t i = 0; i < out.size(); ++i) {
            const float n = noise(random);
            // The difference of successive noise values boosts the highs; last carries the
            // previous value for the next sample.
            out[i] = float(0.4 * level * (n - last) * std::exp(-double(i) / rate * decay));
            last = n;
        }
        break;
    }
    default:
        break;
    }
    return out;
}

const Kit& kit()
{
    // A function-local static is initialised once even across threads, so every render in the
    // process shares one kit.
    static const Kit loaded = [] {
        Kit k;
        const char* names[InstrumentCount] = {"Kick", "Snare", "HatClosed", "HatOpen"};
        const char* layers[] = {"Hard", "Med", "Soft"};
        const QDir folder(kitFolder());
        for (int i = 0; i < InstrumentCount; ++i) {
            for (const char* layer : layers) {
                // haveRealKit checks a single file, so any other missing file is synthesised on
                // its own here, with no warning.
                std::vector<float> samples = haveRealKit()
                    ? readMono(folder.filePath(QStringLiteral("%1-%2.wav").arg(QLatin1String(names[i]), QLatin1String(layer))))
                    : std::vector<float>();
                if (samples.empty())
                    samples = synthesise(Instrument(i), int(k.layers[i].size()));
                k.layers[i].push_back(std::move(samples));
            }
        }
        if (!haveRealKit())
            qWarning("No drum kit in %s: the drum loops use synthesised instruments", qUtf8Printable(kitFolder()));
        return k;
    }();
    return loaded;
}

struct Hit
{
    double beat; // from the loop's start
    Instrument instrument;
    double velocity;
};

std::vector<Hit> randomBar(unsigned seed)
{
    std::mt19937 random(seed * 2654435761u + 17u);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<Hit> hits;
    // One draw per bar: about 40% of seeds give 16th hats, the rest hats on 8ths only.
    const bool sixteenthHats = chance(random) < 0.4;
    for (int step = 0; step < 16; ++step) {
        const double beat = step * 0.25;
        const bool onBeat = step % 4 == 0, eighth = step % 2 == 0;
        // Step 0 always kicks and skips a draw through ||; every later value depends on how many
        // chance() calls came before, so reordering these tests changes every random groove for a
        // given seed.
        if (step == 0 || chance(random) < (eighth ? 0.3 : 0.1))
            hits.push_back({beat, Kick, 0.7 + 0.3 * chance(random)});
        // Steps 4 and 12 are beats 1 and 3.
        if ((step == 4 || step == 12) ? chance(random) < 0.8 : chance(random) < 0.08)
            hits.push_back({beat, Snare, 0.5 + 0.5 * chance(random)});
        if (sixteenthHats || eighth) {
            if (chance(random) < 0.85)
                hits.push_back({beat, chance(random) < 0.12 ? HatOpen : HatClosed, onBeat ? 0.8 : 0.3 + 0.4 * chance(random)});
        }
    }
    return hits;
}

// One bar's hits; positions in beats, 8ths at .5, 16ths at .25/.75.
std::vector<Hit> bar(Pattern pattern, unsigned seed)
{
    std::vector<Hit> hits;
    // Eight hats at beats 0, 0.5 … 3.5, with velocity 0.85 on the beat and 0.6 between.
    auto eighthHats = [&](Instrument hat) {
        for (int i = 0; i < 8; ++i)
            hits.push_back({i * 0.5, hat, i % 2 ? 0.6 : 0.85});
    };
    switch (pattern) {
    case Pattern::Rock:
        eighthHats(HatClosed);
        hits.push_back({0, Kick, 1.0});
        hits.push_back({2, Kick, 0.95});
        hits.push_back({1, Snare, 1.0});
        hits.push_back({3, Snare, 1.0});
        break;
    case Pattern::Push:
        eighthHats(HatClosed);
        hits.push_back({0, Kick, 1.0});
        hits.push_back({1.5, Kick, 0.8});
        hits.push_back({2, Kick, 0.95});
        hits.push_back({1, Snare, 1.0});
        hits.push_back({3, Snare, 1.0});
        hits.push_back({3.5, Snare, 0.35});
        break;
    case Pattern::FourOnFloor:
        for (int i = 0; i < 4; ++i) {
            hits.push_back({double(i), Kick, 1.0});
            hits.push_back({i + 0.5, HatOpen, 0.7});
        }
        hits.push_back({1, Snare, 0.9});
        hits.push_back({3, Snare, 0.9});
        break;
    case Pattern::Sixteenths:
        for (int i = 0; i < 16; ++i)
            hits.push_back({i * 0.25, HatClosed, i % 4 == 0 ? 0.8 : (i % 2 ? 0.45 : 0.6)});
        hits.push_back({0, Kick, 1.0});
        hits.push_back({2.5, Kick, 0.9});
        hits.push_back({1, Snare, 1.0});
        hits.push_back({3, Snare, 1.0});
        break;
    case Pattern::Random:
        // Random returns at once; the other cases fall through to the shared return.
        return randomBar(seed);
    case Pattern::HalfOpen:
        for (int i = 0; i < 8; ++i)
            hits.push_back({i * 0.5, i == 7 ? HatOpen : HatClosed, i % 2 ? 0.55 : 0.8});
        hits.push_back({0, Kick, 1.0});
        hits.push_back({0.5, Kick, 0.7});
        hits.push_back({2.5, Kick, 0.9});
        hits.push_back({1, Snare, 1.0});
        hits.push_back({3, Snare, 1.0});
        break;
    }
    return hits;
}

// Where a note lands when swung: the off-beat 8th at two thirds of the beat,
// the 16ths between proportionally.
double swung(double beat)
{
    const double whole = std::floor(beat);
    const double part = beat - whole;
    // For example, 1.5 becomes 1.667, 0.25 becomes 0.333 and 0.75 becomes 0.833, while whole beats
    // stay put.
    const double moved = part <= 0.5 ? part * (2.0 / 3.0) / 0.5 : 2.0 / 3.0 + (part - 0.5) * (1.0 / 3.0) / 0.5;
    return whole + moved;
}

} // namespace

QString kitFolder()
{
    return QStringLiteral("/usr/share/hydrogen/data/drumkits/GMRockKit");
}

bool haveRealKit()
{
    // Only the hard kick file marks the kit as present.
    return QFileInfo::exists(kitFolder() + QStringLiteral("/Kick-Hard.wav"));
}

std::vector<float> render(const Spec& spec)
{
    const Kit& k = kit();
    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<double> vary(0.85, 1.0);
    std::uniform_int_distribution<int> layer(0, 2);
    // For example, 120 BPM at 44100 Hz gives 22050 frames per beat.
    const double beatFrames = 60.0 * spec.rate / spec.bpm;
    const int beats = spec.bars * 4;
    // Two bars with no tail at 120 BPM make 8 × 22050 = 176400 frames; a tail adds its fraction of
    // a beat.
    const size_t frames = size_t(std::llround((beats + spec.tailBeats) * beatFrames));
    std::vector<float> out(frames, 0.0f);
    // At 48 kHz the step is 0.91875, so a kit sample is read at a slower pace to keep its pitch.
    const double step = 44100.0 / spec.rate; // kit samples are at 44.1 kHz
    // The bar is built once and repeated, but velocity variation and layer are drawn anew for each
    // hit in each bar.
    const std::vector<Hit> hits = bar(spec.pattern, spec.seed);
    for (int b = 0; b < spec.bars; ++b) {
        for (const Hit& hit : hits) {
            const double at = b * 4 + (spec.swing ? swung(hit.beat) : hit.beat);
            const std::vector<float>& sample = k.layers[hit.instrument][size_t(layer(random))];
            // Halving the gain leaves room for overlapping hits.
            const double gain = hit.velocity * vary(random) * 0.5;
            const size_t start = size_t(std::llround(at * beatFrames));
            // Hits ringing past the end are cut off, not wrapped to the start; tailBeats lengthens
            // the buffer so they can ring.
            for (size_t i = 0; start + i < frames; ++i) {
                const double source = i * step;
                const size_t s = size_t(source);
                // Interpolation reads sample[s + 1], so the last source sample is never used as s.
                if (s + 1 >= sample.size())
                    break;
                const double frac = source - s;
                // Overlapping hits add up.
                out[start + i] += float(gain * ((1.0 - frac) * sample[s] + frac * sample[s + 1]));
            }
        }
    }
    return out;
}

bool writeWav(const QString& path, const std::vector<float>& samples, int rate, int channels, double gain)
{
    AudioFixtures::Channels data(size_t(channels), samples);
    for (auto& channel : data)
        for (float& s : channel)
            s = float(std::clamp(s * gain, -1.0, 1.0));
    return AudioFixtures::writeFile(path, AudioFixtures::wavBytes(data, rate, AudioFixtures::Encoding::Int16));
}

std::vector<Spec> tempoSet()
{
    std::vector<Spec> set;
    const Pattern patterns[] = {Pattern::Rock, Pattern::Push, Pattern::FourOnFloor, Pattern::Sixteenths,
                                Pattern::HalfOpen};
    // A fixed seed makes the set identical on every run.
    std::mt19937 random(20261213u);
    std::uniform_real_distribution<double> tail(0.05, 0.5);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    unsigned index = 0;
    // 25 tempos × 2 bar counts × straight and swung × cut and tailed make 200 specs.
    for (double bpm = 60.0; bpm <= 180.0; bpm += 5.0) {
        for (int bars : {2, 4}) {
            for (bool swing : {false, true}) {
                for (bool cutExactly : {true, false}) {
                    Spec spec;
                    // Not only whole tempos: every third loop is off by a fraction.
                    spec.bpm = index % 3 == 1 ? bpm + std::round(fraction(random) * 10.0) / 10.0 : bpm;
                    spec.bars = bars;
                    spec.swing = swing;
                    // tail is drawn only for tailed loops, so changing this order shifts every
                    // later draw.
                    spec.tailBeats = cutExactly ? 0.0 : tail(random);
                    // The patterns cycle by index; Random is not among them.
                    Pattern pattern = patterns[index % 5];
                    // Sixteenth hats belong to slower grooves.
                    if (pattern == Pattern::Sixteenths && spec.bpm > 120.0)
                        pattern = Pattern::Rock;
                    spec.pattern = pattern;
                    // The seeds are 100 to 299, one per loop.
                    spec.seed = 100u + index;
                    set.push_back(spec);
                    ++index;
                }
            }
        }
    }
    return set;
}

} // namespace DrumLoops
