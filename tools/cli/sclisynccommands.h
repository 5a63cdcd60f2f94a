#pragma once

#include "scli.h"

class SSyncTable;

// The pedal held against the library, as the "Synchronize Library" dialog
// does it: which loops the library lacks and what would be chosen for them, or
// the pedal's new loops copied into the library straight away.
class SCliSyncCommands
{
public:
    static QList<SCliCommand> commands();

private:
    explicit SCliSyncCommands(SCli& cli);

    // Reads both memories and builds their tables; false (error said) on failure.
    bool buildTables(SSyncTable& internal, SSyncTable& external);
    int plan(bool json);
    int addNew();

    SCli& m_cli;
};
