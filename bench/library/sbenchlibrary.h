#pragma once
// A musician's library at scale, shared by the benchmarks that start the program
// on it.

#include <QString>

namespace SBenchLibrary {

constexpr int kLoops = 100000;
constexpr int kLoopLists = 50;
constexpr int kSlots = 200;

// Fills the open library database (its tables made): kLoops library loops whose
// audio files lie in a folder of 1,000 empty files, and kLoopLists LoopLists of
// kSlots slots with every other slot filled from the library.
bool build(const QString& audioFolder);

} // namespace SBenchLibrary
