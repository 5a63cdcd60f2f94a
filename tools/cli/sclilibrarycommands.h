#pragma once

#include "scli.h"
#include "sync/sloopshaper.h"

// The library on the computer, without a pedal: import audio files into it,
// list what it holds, listen to its loops (tempo, loudness, fingerprints), find
// the loops that sound the same, and send its loops to the pedal. Same library
// file and same rules as the program.
class SCliLibraryCommands
{
public:
    static QList<SCliCommand> commands();
    // Opens (making it on first use) the program's library; false (with its cause
    // said) when it cannot be opened. A writer waits up to kLockWaitSeconds for a
    // lock another program holds; a reader takes a read-only or locked library.
    static bool openLibrary(SCli& cli, bool write = true);
    static constexpr int kLockWaitSeconds = 5;

private:
    explicit SCliLibraryCommands(SCli& cli);

    bool openLibrary(bool write = true) { return openLibrary(m_cli, write); }
    int import(const QStringList& given);
    int list(bool json);
    int analyze(const QStringList& ids, bool json);
    int duplicates(bool json);
    // Library loops into the pedal's slots (from firstSlot on, or else into
    // its empty slots) through the window's own path.
    int send(const QList<int>& ids, int firstSlot);
    // Levels or fits library loops, each reported on a line: "ID<TAB>name<TAB>figures"
    // with the id of the row that shows the result.
    int shape(const QList<int>& ids, const SLoopShaper::stSettings& settings);

    SCli& m_cli;
};
