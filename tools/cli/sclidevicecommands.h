#pragma once

#include "scli.h"

struct stDeviceData;

// The commands that talk to the pedal: info, list, pull, push, remove, backup and
// restore.
class SCliDeviceCommands
{
public:
    static QList<SCliCommand> commands();

private:
    SCliDeviceCommands(SCli& cli, SDeviceHandler* handler);

    int info();
    int list(bool internal, bool json);
    int pull(int slot, const QString& file);
    int push(const QString& file, int slot);
    int remove(int slot);
    int backup(const QString& folder);
    int restore(const QString& folder);

    bool readMemory(bool internal, stDeviceData& data);
    QString root(bool internal);
    QString slotFolder(bool internal, int slot);
    bool fetchFolder(const QString& remote, const QString& local);

    SCli& m_cli;
    SDeviceHandler* m_handler;
    QTextStream& m_out;
    QTextStream& m_err;
};
