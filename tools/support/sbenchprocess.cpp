/*
 * Reads memory figures and load averages from Linux /proc files and prints benchmark goals as GOAL
 * lines on stdout. goalAtMost and goalAtLeast only supply the comparison to goal, which a smoke
 * run turns into an unjudged pass.
 */
#include "sbenchprocess.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>

double SBenchProcess::statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1.0;
}

bool SBenchProcess::resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // The kernel takes "5" as a reset of the peak resident size.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QString SBenchProcess::loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

bool SBenchProcess::smoke()
{
    // Read once, on the first call.
    static const bool set = !qEnvironmentVariableIsEmpty("SPOOLBOX_BENCH_SMOKE");
    return set;
}

bool SBenchProcess::goal(const char* name, double measured, double target, bool pass)
{
    if (smoke()) {
        std::printf("GOAL %s %.3f %.3f NOT-JUDGED\n", name, measured, target);
        return true;
    }
    std::printf("GOAL %s %.3f %.3f %s\n", name, measured, target, pass ? "PASS" : "FAIL");
    return pass;
}

bool SBenchProcess::goalAtMost(const char* name, double measured, double target)
{
    return goal(name, measured, target, measured <= target);
}

bool SBenchProcess::goalAtLeast(const char* name, double measured, double target)
{
    return goal(name, measured, target, measured >= target);
}

int SBenchProcess::exitCode(bool allGoalsPassed)
{
    // Flushed so every GOAL line is out before the process exits.
    std::fflush(stdout);
    return allGoalsPassed ? 0 : 2;
}
