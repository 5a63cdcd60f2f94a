/*
 * Chooses how pedals are found and whether a port may be opened: a non-empty virtual ports
 * variable selects virtual ports, split on colons, and otherwise USB is used.
 */
#include "device/sportdiscovery.h"

#include "device/susbportdiscovery.h"
#include "device/svirtualportdiscovery.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

std::unique_ptr<SPortDiscovery> SPortDiscovery::create()
{
    const QString ports = qEnvironmentVariable(virtualPortsVariable);
    if (!ports.isEmpty())
        return std::make_unique<SVirtualPortDiscovery>(ports.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return std::make_unique<SUsbPortDiscovery>();
}

bool SPortDiscovery::mayOpen(const QString& port) const
{
    // Serial ports are listed by name ("ttyACM0"), virtual ones by path.
    const QString path = port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return true;
    // Only a permission refusal blocks opening; a missing port or any other failure still lets it
    // be tried.
    return errno != EACCES && errno != EPERM;
}
