#pragma once

#include "scli.h"

// "spoolbox-cli completion bash|zsh": shell completion written from the command
// table, so a new command or option completes without touching a script. The
// build installs both scripts where bash-completion and zsh look for them.
class SCliCompletion
{
public:
    static QList<SCliCommand> commands();
    static QString bash(const QList<SCliCommand>& commands, const QList<QCommandLineOption>& global);
    static QString zsh(const QList<SCliCommand>& commands, const QList<QCommandLineOption>& global);
};
