#pragma once

#include <QList>

#include <functional>

// The median of repeated measurements with their range, as the benchmarks
// report them. Every benchmark takes its medians here, so that all of them
// agree (an even count takes the mean of the middle two).
struct SSpread
{
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    int count = 0;

    static SSpread of(QList<double> values);
    // The spread of the per-pair quotients numerators[i] / denominators[i]: two runs
    // made one after the other share the machine's load, a median of each side
    // divided by the other would not. Pairs with a side not above zero are left out.
    static SSpread ofRatios(const QList<double>& numerators, const QList<double>& denominators);
};

// Pairs of runs of the program's way and its peer, the order alternated from pair
// to pair so that neither side always runs on a warmer cache or a quieter moment.
struct SPairedRuns
{
    QList<double> ours;
    QList<double> peer;

    // ours[i] / peer[i] per pair.
    SSpread ratio() const { return SSpread::ofRatios(ours, peer); }
    // Runs `pairs` pairs; each function returns its figure, negative on failure.
    // False (and nothing more is run) when a run failed.
    bool run(int pairs, const std::function<double()>& oursRun, const std::function<double()>& peerRun);
};
