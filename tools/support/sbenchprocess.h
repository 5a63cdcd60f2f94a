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
// Prints "GOAL name measured target PASS|FAIL" and returns whether it passed.
bool goal(const char* name, double measured, double target, bool pass);
// A goal that measured must not exceed.
bool goalAtMost(const char* name, double measured, double target);

} // namespace SBenchProcess
