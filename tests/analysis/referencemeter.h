#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>

// The loudness library's reference meter over a whole file (integrated
// loudness and its own true peak, every sample interpolated): what the tests
// hold the program's levelled files to, independent of how the program
// measured or skipped measuring.
namespace ReferenceMeter {

struct stReading
{
    double lufs = NAN;
    double truePeakDb = NAN;
    qint64 frames = 0;
};

stReading read(const QString& path);

} // namespace ReferenceMeter
