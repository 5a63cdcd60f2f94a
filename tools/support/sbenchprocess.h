#pragma once

#include <QString>

// What the benchmarks read about their own process and the machine, and how
// they print a goal.
namespace SBenchProcess {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; -1 when unknown.
double statusMb(const char* field);
// The peak (VmHWM) starts again from the current size; false where the kernel does not allow it.
bool resetPeakMemory();
// The 1, 5 and 15 minute load averages, printed beside figures taken on a shared machine.
QString loadAverage();

// A smoke run (SPOOLBOX_BENCH_SMOKE set, as CTest runs every benchmark): tiny
// sizes and few rounds, so that a benchmark that no longer runs is noticed;
// its goals are printed but not judged.
bool smoke();
// `full` for a real run, `tiny` for a smoke run.
template <typename T>
T size(T full, T tiny)
{
    return smoke() ? tiny : full;
}

// Prints "GOAL name measured target PASS|FAIL" and returns whether it passed. A
// smoke run prints NOT-JUDGED in place of the verdict and returns true.
bool goal(const char* name, double measured, double target, bool pass);
// A goal that measured must not exceed.
bool goalAtMost(const char* name, double measured, double target);
// A goal that measured must reach.
bool goalAtLeast(const char* name, double measured, double target);
// The benchmark's exit code: 0 when every goal passed, 2 when one failed.
int exitCode(bool allGoalsPassed);

} // namespace SBenchProcess
