/*
 * Reduces repeated measurements to median, lowest, highest and count. SPairedRuns::run appends to
 * ours and peer together, so index i of each is the same pair, which ofRatios relies on.
 */
#include "sspread.h"

#include <algorithm>

SSpread SSpread::of(QList<double> values)
{
    // No values gives an all-zero spread with count 0.
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An even count takes the mean of the middle two.
    const double median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
    // Example: {3, 1, 2, 4} sorts to 1 2 3 4, giving median 2.5, low 1, high 4.
    return {median, values.front(), values.back(), int(n)};
}

SSpread SSpread::ofRatios(const QList<double>& numerators, const QList<double>& denominators)
{
    QList<double> ratios;
    for (qsizetype i = 0; i < qMin(numerators.size(), denominators.size()); ++i) {
        if (numerators.at(i) > 0.0 && denominators.at(i) > 0.0)
            ratios.append(numerators.at(i) / denominators.at(i));
    }
    return of(ratios);
}

bool SPairedRuns::run(int pairs, const std::function<double()>& oursRun, const std::function<double()>& peerRun)
{
    for (int pair = 0; pair < pairs; ++pair) {
        const bool oursFirst = pair % 2 == 0;
        const double first = oursFirst ? oursRun() : peerRun();
        if (first < 0.0)
            return false;
        const double second = oursFirst ? peerRun() : oursRun();
        // A failure in the second run leaves the whole pair out of both lists.
        if (second < 0.0)
            return false;
        ours.append(oursFirst ? first : second);
        peer.append(oursFirst ? second : first);
    }
    return true;
}
