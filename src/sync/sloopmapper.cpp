/*
 * Converts between rows of the loops table and stLoop, in both directions. fromRecord reads each
 * column through QVariant conversions, so a missing or unconvertible column gives 0, empty text or
 * false. deviceDataFromRecord wraps one such loop with the pedal's name, port and memory.
 * fillColumns writes the loop's own columns back into a record, and toRecord starts from a blank
 * record marked valid and outside the library before filling it. Length and tempo are stored in
 * row form and converted through SLoopRecord and SDatabaseManager in each direction.
 */
#include "sync/sloopmapper.h"

#include "library/sdatabasemanager.h"
#include "library/slooprecord.h"

#include <QVariant>

stLoop SLoopMapper::fromRecord(const QSqlRecord& row)
{
    const auto text = [&row](const QString& column) { return row.value(column).toString(); };
    const auto number = [&row](const QString& column) { return row.value(column).toUInt(); };
    stLoop loop;
    loop.rowId = row.value(LoopColumn::Id).toInt();
    loop.inLibrary = SLoopRecord::isTrueText(row.value(LoopColumn::InLibrary));
    loop.loopNumber = number(LoopColumn::SlotNumber);
    loop.name = text(LoopColumn::Name);
    // The row keeps the length as text; it is turned into seconds and then narrowed to float.
    loop.length = float(SLoopRecord::secondsOfLength(text(LoopColumn::Length)));
    loop.rating = row.value(LoopColumn::Rating).toInt();
    loop.description = text(LoopColumn::Description);
    loop.artist = text(LoopColumn::Artist);
    loop.genre = text(LoopColumn::Genre);
    loop.tags = text(LoopColumn::Tags);
    loop.stopMode = text(LoopColumn::StopMode);
    loop.rhythmType = text(LoopColumn::RhythmType);
    // The cast keeps only 16 bits: a stored 70000 would come back as 4464.
    loop.beatsPerMeasure = quint16(number(LoopColumn::BeatsPerMeasure));
    // The row holds the tempo as an integer; fillColumns uses bpMinuteFromTempo for the way back.
    loop.beatsPerMinute = SDatabaseManager::tempoFromBpMinute(row.value(LoopColumn::BeatsPerMinute).toLongLong());
    // 'true'/'false' as the library writes them, 1/0 as older rows may hold them.
    loop.reversed = row.value(LoopColumn::IsReversed).toBool();
    loop.loop = row.value(LoopColumn::IsLoop).toBool();
    loop.settingsVersion = quint16(number(LoopColumn::SettingsVersion));
    loop.audioVersion = quint16(number(LoopColumn::AudioVersion));
    loop.originId = text(LoopColumn::GuidOriginal);
    loop.patchId = text(LoopColumn::GuidPatch);
    loop.phraseId = text(LoopColumn::GuidPhrase);
    loop.tempPath = text(LoopColumn::TempPath);
    loop.filePath = text(LoopColumn::FilePath);
    return loop;
}

stDeviceData SLoopMapper::deviceDataFromRecord(const QSqlRecord& row)
{
    stDeviceData device;
    device.name = row.value(LoopColumn::DeviceName).toString();
    device.portName = row.value(LoopColumn::DeviceId).toString();
    // The memory is internal only when the storage path is exactly "internal"; any other value,
    // empty included, means external.
    device.isInternal = row.value(LoopColumn::StoragePath).toString() == QLatin1String("internal");
    device.loops << fromRecord(row);
    return device;
}

// Leaves the row id, slot number, validity, library flag and the pedal columns as the record had
// them; the caller sets those.
void SLoopMapper::fillColumns(QSqlRecord& record, const stLoop& loop)
{
    using R = SLoopRecord;
    R::setText(record, LoopColumn::Name, loop.name);
    R::setText(record, LoopColumn::Length, R::lengthText(loop.length));
    R::setNumber(record, LoopColumn::Rating, loop.rating);
    R::setText(record, LoopColumn::Genre, loop.genre.isEmpty() ? QStringLiteral("unspecified") : loop.genre);
    R::setText(record, LoopColumn::StopMode, loop.stopMode);
    R::setText(record, LoopColumn::RhythmType, loop.rhythmType);
    R::setNumber(record, LoopColumn::BeatsPerMeasure, loop.beatsPerMeasure);
    R::setNumber(record, LoopColumn::BeatsPerMinute, SDatabaseManager::bpMinuteFromTempo(loop.beatsPerMinute));
    // Booleans are written as text through boolText, which fromRecord reads back with toBool.
    R::setText(record, LoopColumn::IsReversed, R::boolText(loop.reversed));
    R::setText(record, LoopColumn::IsLoop, R::boolText(loop.loop));
    R::setNumber(record, LoopColumn::SettingsVersion, loop.settingsVersion);
    R::setNumber(record, LoopColumn::AudioVersion, loop.audioVersion);
    R::setText(record, LoopColumn::GuidOriginal, loop.originId);
    R::setText(record, LoopColumn::GuidPatch, loop.patchId);
    R::setText(record, LoopColumn::GuidPhrase, loop.phraseId);
    R::setText(record, LoopColumn::Artist, loop.artist);
    R::setText(record, LoopColumn::Description, loop.description);
    R::setText(record, LoopColumn::Tags, loop.tags);
    R::setText(record, LoopColumn::TempPath, loop.tempPath);
    R::setText(record, LoopColumn::FilePath, loop.filePath);
}

QSqlRecord SLoopMapper::toRecord(const stLoop& loop)
{
    // Validity and the library flag are set here because fillColumns never writes them.
    QSqlRecord record = SLoopRecord::blank();
    SLoopRecord::setText(record, LoopColumn::IsValid, QStringLiteral("true"));
    SLoopRecord::setText(record, LoopColumn::InLibrary, QStringLiteral("false"));
    fillColumns(record, loop);
    return record;
}
