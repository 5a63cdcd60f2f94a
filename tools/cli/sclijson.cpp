/*
 * Turns loops and figures into JSON values for the tool's --json output: loop builds an object
 * with fixed keys, passing the length and tempo through rounded, and firmwareVersion gives the
 * hexadecimal text.
 */
#include "sclijson.h"

#include "device/stloop.h"

#include <cmath>

QJsonObject SCliJson::loop(const stLoop& loop)
{
    QJsonObject object {{QStringLiteral("name"), loop.name},
                        {QStringLiteral("length"), rounded(double(loop.length))},
                        {QStringLiteral("tempo"), rounded(double(loop.beatsPerMinute))},
                        {QStringLiteral("beatsPerMeasure"), int(loop.beatsPerMeasure)},
                        {QStringLiteral("rhythm"), loop.rhythmType},
                        {QStringLiteral("stopMode"), loop.stopMode},
                        {QStringLiteral("loop"), loop.loop},
                        {QStringLiteral("reversed"), loop.reversed},
                        {QStringLiteral("patchId"), loop.patchId},
                        {QStringLiteral("phraseId"), loop.phraseId},
                        {QStringLiteral("originId"), loop.originId}};
    // A library loop has no slot: the field is left out rather than written as 0.
    if (loop.loopNumber > 0)
        object.insert(QStringLiteral("slot"), int(loop.loopNumber));
    return object;
}

// Non-finite values become 0, since JSON numbers cannot hold NaN or infinity; 12.3456 rounds to
// 12346 / 1000 and comes back as 12.346 through "12.346".
double SCliJson::rounded(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    // Through the decimal text: the double nearest to the three-decimal value.
    return QString::number(std::round(value * 1000.0) / 1000.0, 'f', 3).toDouble();
}

QString SCliJson::firmwareVersion(quint32 version)
{
    // 0x120 gives "120", padded to "0120"; a version with more than four hexadecimal digits keeps
    // them all, since rightJustified does not cut by default.
    return QString::number(version, 16).rightJustified(4, QLatin1Char('0'));
}
