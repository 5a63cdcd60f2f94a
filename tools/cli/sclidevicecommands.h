#pragma once

#include "scli.h"

#include "sync/spedalarchive.h"

struct stDeviceData;
class AmbermeshClient;

// The commands that talk to the pedal: info, list, pull, push, remove, backup and
// restore. Each one says on standard error what it could not do and why, and
// exits 1 when anything was left undone.
class SCliDeviceCommands
{
public:
    static QList<SCliCommand> commands();

private:
    SCliDeviceCommands(SCli& cli, SDeviceHandler* handler);

    int info(bool json);
    int list(bool internal, bool json);
    int pull(int slot, const QString& destination);
    int push(const QString& source, int slot);
    int remove(int slot);
    int backup(const QString& folder);
    int restore(const QString& folder);

    // The memory's root folder on the pedal; empty (with *why set) when it has none
    // or did not say.
    QString root(bool internal, QString* why);
    // Why the last request failed: the pedal went away, stopped answering, or
    // refused. Asks the pedal who it is to tell the last two apart.
    QString cause();
    // Why a transfer into localPath failed: the local disk or the pedal.
    QString transferCause(const QString& localPath);
    bool linkDown();
    // Whether the pedal's folder holds an entry of that name.
    bool remoteHas(const QString& folder, const QString& name);
    // Backup and restore report through the tool: its steps, notes and interruption.
    SPedalArchive::stHooks archiveHooks(const QString& doneWord);

    SCli& m_cli;
    SDeviceHandler* m_handler;
    AmbermeshClient& m_client;
    QTextStream& m_out;
    QTextStream& m_err;
};
