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

    // The link's answers, worded as the archive words them.
    QString root(bool internal, QString* why) { return SPedalArchive::root(m_client, internal, why); }
    QString cause() { return SPedalArchive::cause(m_client); }
    QString transferCause(const QString& localPath) { return SPedalArchive::transferCause(m_client, localPath); }
    bool linkDown() { return SPedalArchive::linkDown(m_client); }
    // Whether the pedal's folder holds an entry of that name.
    bool remoteHas(const QString& folder, const QString& name);
    // Backup and restore report through the tool: its steps, notes and interruption.
    SPedalArchive::stHooks archiveHooks(const QString& doneWord);
    // The exit code of a backup or restore; done is printed unless it was stopped or failed.
    int archiveExit(const SPedalArchive::stResult& result, const QString& done);

    SCli& m_cli;
    SDeviceHandler* m_handler;
    AmbermeshClient& m_client;
    QTextStream& m_out;
    QTextStream& m_err;
};
