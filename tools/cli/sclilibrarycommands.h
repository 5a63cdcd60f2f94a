#pragma once

#include "scli.h"

// The library on the computer, without a pedal: import audio files into it and
// list what it holds. Same library file and same rules as the program.
class SCliLibraryCommands
{
public:
    static QList<SCliCommand> commands();
    // Opens (making it on first use) the program's library; false (with the
    // error said) when it cannot be opened.
    static bool openLibrary(SCli& cli);

private:
    explicit SCliLibraryCommands(SCli& cli);

    bool openLibrary() { return openLibrary(m_cli); }
    int import(const QStringList& paths);
    int list(bool json);

    SCli& m_cli;
};
