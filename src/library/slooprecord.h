#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

// The loops table's columns, one spelling of each for every layer: a row of
// the library, of a LoopList slot and of a pedal slot alike.
namespace LoopColumn {
inline const QString Id = QStringLiteral("id");
inline const QString LoopListId = QStringLiteral("looplistid");
inline const QString IsValid = QStringLiteral("isvalid");
inline const QString DeviceId = QStringLiteral("deviceid");
inline const QString DeviceName = QStringLiteral("devicename");
inline const QString StoragePath = QStringLiteral("storagepath");
inline const QString InLibrary = QStringLiteral("inlibrary");
inline const QString SlotNumber = QStringLiteral("Loop #");
inline const QString Name = QStringLiteral("Name");
inline const QString Length = QStringLiteral("Length");
inline const QString Rating = QStringLiteral("Rating");
inline const QString Description = QStringLiteral("Description");
inline const QString Artist = QStringLiteral("Artist");
inline const QString Genre = QStringLiteral("Genre");
inline const QString Tags = QStringLiteral("Tags");
inline const QString StopMode = QStringLiteral("StopMode");
inline const QString RhythmType = QStringLiteral("RhythmType");
inline const QString BeatsPerMeasure = QStringLiteral("bpMeasure");
inline const QString BeatsPerMinute = QStringLiteral("bpMinute");
inline const QString IsReversed = QStringLiteral("isReversed");
inline const QString IsLoop = QStringLiteral("isLoop");
inline const QString SettingsVersion = QStringLiteral("settingsVersion");
inline const QString AudioVersion = QStringLiteral("audioVersion");
inline const QString GuidOriginal = QStringLiteral("guidoriginal");
inline const QString GuidPatch = QStringLiteral("guidpatch");
inline const QString GuidPhrase = QStringLiteral("guidphrase");
inline const QString FileChecksum = QStringLiteral("filechecksum");
inline const QString PropChecksum = QStringLiteral("propchecksum");
inline const QString TempPath = QStringLiteral("temppath");
inline const QString FilePath = QStringLiteral("filepath");
} // namespace LoopColumn

// Building and reading rows of the loops table. The library keeps its booleans
// as 'true'/'false' text, which a field typed BOOL would turn into 1/0: these
// helpers set a column together with the type it is written as.
class SLoopRecord
{
public:
    // An empty loops record without its id column (the database numbers new rows).
    static QSqlRecord blank();

    static void setText(QSqlRecord& record, const QString& column, const QString& value);
    static void setNumber(QSqlRecord& record, const QString& column, qint64 value);
    static void setNull(QSqlRecord& record, const QStringList& columns);
    static QString boolText(bool value);
    // The record with every field typed BOOL holding 'true' or 'false' as text.
    static QSqlRecord withTextBooleans(QSqlRecord record);
    static bool isTrueText(const QVariant& value);

    // "mm:ss.zzz" of a length in seconds, as the Length column holds it.
    static QString lengthText(double seconds);
    // Seconds of a "mm:ss.zzz" length; 0 for anything else.
    static double secondsOfLength(const QString& text);

    // --- For the repositories: statements over loops records ---
    // "UPDATE loops SET …" and "INSERT INTO loops …" of a record, booleans as text.
    static QString updateStatement(const QSqlRecord& record);
    static QString insertStatement(const QSqlRecord& record);
    // Runs a statement, logging it first with logFormat when given (one %s) and its failure after.
    static bool run(const QString& sql, const char* logFormat = nullptr);
    // All rows of a query, read before anything else runs on the connection.
    static QList<QSqlRecord> selectAll(const QString& sql, bool* ok = nullptr);
    // Inserts empty slot rows 1..count in one statement: firstPart names the columns
    // before "Loop #" and takes the slot as %1, unionPart the same for each further slot.
    static bool insertEmptySlots(const QString& firstPart, const QString& unionPart, int count);
    // The id field alone: the key of a row.
    static QSqlRecord idKey(const QVariant& id);
};
