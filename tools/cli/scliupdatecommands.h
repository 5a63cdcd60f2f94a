#pragma once

#include "scli.h"

// spoolbox-cli firmware check|update and app check: the update procedures of the
// program, answered on the terminal.
namespace SCliUpdateCommands {
QList<SCliCommand> commands();
}
