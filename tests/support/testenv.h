#pragma once

#include <QString>

// Shared helpers for the test programs.
namespace TestEnv {
// True when HOME and TMPDIR point into the sandbox made by tests/isolate.sh.
bool isIsolated();
// build/bin, where the program, tools and helpers are.
QString binDir();
// Path of an executable in build/bin.
QString binary(const QString& name);

// How long a test lets the virtual pedal take to answer one request. Generous:
// on a busy machine a round trip can take far longer than on an idle one.
constexpr int pedalTimeoutMs = 2000;
// How long a test waits for something that takes a moment (a window to show).
constexpr int settleTimeoutMs = 30000;

// Returns once the event loop has handled everything posted before the call
// (queued slot calls, posted events), and what those posted in turn, to the
// given depth: the sync point after which "nothing happened" can be checked.
// False when that took longer than settleTimeoutMs.
bool handlePosted(int rounds = 2);
} // namespace TestEnv

// Refuses to run a test outside its sandbox: tests never touch the user's files.
#define TESTENV_REQUIRE_ISOLATION()                                                   \
    do {                                                                              \
        if (!TestEnv::isIsolated())                                                   \
            QFAIL("not isolated: run through ctest (tests/isolate.sh)");              \
    } while (false)
