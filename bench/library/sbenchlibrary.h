#pragma once
// A musician's library at scale, shared by the benchmarks that start the program
// on it.

#include <QString>

namespace SBenchLibrary {

constexpr int kSlots = 200;

// 100,000 library loops and 50 LoopLists; 2,000 and 4 in a smoke run.
int loops();
int loopLists();

// Fills the open library database (its tables made): loops() library loops whose
// audio files lie in a folder of 1,000 empty files, and loopLists() LoopLists of
// kSlots slots with every other slot filled from the library.
bool build(const QString& audioFolder);

// Gives every library loop the figures a finished background analysis leaves
// (tempo, loudness, peaks, a short print), as a library the program has listened to.
bool analyseAll();

} // namespace SBenchLibrary
