#pragma once

#include <QList>

// The median of repeated measurements with their range, as the benchmarks
// report them.
struct SSpread
{
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    int count = 0;

    static SSpread of(QList<double> values);
};
