#include "sync/sloopmapper.h"

#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QVariant>

stLoop SLoopMapper::fromRecord(const QSqlRecord& row)
{
    const auto text = [&row](const char* column) { return row.value(QLatin1String(column)).toString(); };
    const auto number = [&row](const char* column) { return row.value(QLatin1String(column)).toUInt(); };
    stLoop loop;
    loop.rowId = row.value(QStringLiteral("id")).toInt();
    loop.inLibrary = SLoopRecord::isTrueText(row.value(QStringLiteral("inlibrary")));
    loop.loopNumber = number("Loop #");
    loop.name = text("Name");
    loop.length = float(SLoopRecord::secondsOfLength(text("Length")));
    loop.rating = row.value(QStringLiteral("Rating")).toInt();
    loop.description = text("Description");
    loop.artist = text("Artist");
    loop.genre = text("Genre");
    loop.tags = text("Tags");
    loop.stopMode = text("StopMode");
    loop.rhythmType = text("RhythmType");
    loop.beatsPerMeasure = quint16(number("bpMeasure"));
    loop.beatsPerMinute = SDatabaseManager::tempoFromBpMinute(row.value(QStringLiteral("bpMinute")).toLongLong());
    // 'true'/'false' as the library writes them, 1/0 as older rows may hold them.
    loop.reversed = row.value(QStringLiteral("isReversed")).toBool();
    loop.loop = row.value(QStringLiteral("isLoop")).toBool();
    loop.settingsVersion = quint16(number("settingsVersion"));
    loop.audioVersion = quint16(number("audioVersion"));
    loop.originId = text("guidoriginal");
    loop.patchId = text("guidpatch");
    loop.phraseId = text("guidphrase");
    loop.tempPath = text("temppath");
    loop.filePath = text("filepath");
    return loop;
}

stDeviceData SLoopMapper::deviceDataFromRecord(const QSqlRecord& row)
{
    stDeviceData device;
    device.name = row.value(QStringLiteral("devicename")).toString();
    device.portName = row.value(QStringLiteral("deviceid")).toString();
    device.isInternal = row.value(QStringLiteral("storagepath")).toString() == QLatin1String("internal");
    device.loops << fromRecord(row);
    return device;
}

void SLoopMapper::fillColumns(QSqlRecord& record, const stLoop& loop)
{
    using R = SLoopRecord;
    R::setText(record, QStringLiteral("Name"), loop.name);
    R::setText(record, QStringLiteral("Length"), R::lengthText(loop.length));
    R::setNumber(record, QStringLiteral("Rating"), loop.rating);
    R::setText(record, QStringLiteral("Genre"), loop.genre.isEmpty() ? QStringLiteral("unspecified") : loop.genre);
    R::setText(record, QStringLiteral("StopMode"), loop.stopMode);
    R::setText(record, QStringLiteral("RhythmType"), loop.rhythmType);
    R::setNumber(record, QStringLiteral("bpMeasure"), loop.beatsPerMeasure);
    R::setNumber(record, QStringLiteral("bpMinute"), SDatabaseManager::bpMinuteFromTempo(loop.beatsPerMinute));
    R::setText(record, QStringLiteral("isReversed"), R::boolText(loop.reversed));
    R::setText(record, QStringLiteral("isLoop"), R::boolText(loop.loop));
    R::setNumber(record, QStringLiteral("settingsVersion"), loop.settingsVersion);
    R::setNumber(record, QStringLiteral("audioVersion"), loop.audioVersion);
    R::setText(record, QStringLiteral("guidoriginal"), loop.originId);
    R::setText(record, QStringLiteral("guidpatch"), loop.patchId);
    R::setText(record, QStringLiteral("guidphrase"), loop.phraseId);
    R::setText(record, QStringLiteral("Artist"), loop.artist);
    R::setText(record, QStringLiteral("Description"), loop.description);
    R::setText(record, QStringLiteral("Tags"), loop.tags);
    R::setText(record, QStringLiteral("temppath"), loop.tempPath);
    R::setText(record, QStringLiteral("filepath"), loop.filePath);
}

QSqlRecord SLoopMapper::toRecord(const stLoop& loop)
{
    QSqlRecord record = SLoopRecord::blank();
    SLoopRecord::setText(record, QStringLiteral("isvalid"), QStringLiteral("true"));
    SLoopRecord::setText(record, QStringLiteral("inlibrary"), QStringLiteral("false"));
    fillColumns(record, loop);
    return record;
}
