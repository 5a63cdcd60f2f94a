#pragma once

#include "scli.h"

// The library on the computer, without a pedal: import audio files into it and
// list what it holds. Same library file and same rules as the program.
class SCliLibraryCommands
{
public:
    static QList<SCliCommand> commands();

private:
    explicit SCliLibraryCommands(SCli& cli);

    // False (with the error said) when the library cannot be opened.
    bool openLibrary();
    int import(const QStringList& paths);
    int list(bool json);

    SCli& m_cli;
};
