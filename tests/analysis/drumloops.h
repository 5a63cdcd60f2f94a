#pragma once
// Drum loops at known tempos for the analysis tests: real drum samples (the
// Debian drum kit that scripts/deps installs) placed on a beat grid in a few
// common patterns, straight or swung, cut exactly on the loop's last beat or
// with a tail of ringing after it. Without the kit the instruments are
// synthesised (a pitched-down sine kick, a noisy snare, a high-passed noise
// hat), so the tests still run, with a warning.

#include <QString>

#include <vector>

namespace DrumLoops {

// Random: a groove of its own drawn from the seed (kick, snare and hats on
// random steps of a 16th grid, each bar the same), for libraries of many
// different loops.
enum class Pattern { Rock, Push, FourOnFloor, Sixteenths, HalfOpen, Random };

struct Spec
{
    double bpm = 120.0;
    int bars = 2;           // of 4 beats
    bool swing = false;     // off-beat 8ths (and 16ths) late, at two thirds
    double tailBeats = 0.0; // ringing after the last beat, 0..0.5
    Pattern pattern = Pattern::Rock;
    unsigned seed = 1;      // velocities and sample layers
    int rate = 44100;
};

// True when the real kit is there.
bool haveRealKit();
QString kitFolder();

// The loop's mono samples, -1..1.
std::vector<float> render(const Spec& spec);
// Another loop from the same kit: same instruments, another pattern and seed.
// Written as a 16-bit WAV; false on failure.
bool writeWav(const QString& path, const std::vector<float>& samples, int rate, int channels = 1, double gain = 1.0);

// The set the accuracy figure is taken on: tempos from 60 to 180 BPM, 2 and 4
// bars, straight and swung, cut exactly and with a tail of up to half a beat.
std::vector<Spec> tempoSet();

} // namespace DrumLoops
