/*
 * Helpers for records of the loops table: blank records from the live schema, typed field setters,
 * length text in both directions, INSERT and UPDATE text from the Qt driver, query runners, and
 * the bulk insert of empty slots. Statements are generated from QSqlRecord fields after BOOL
 * fields are rewritten as the text 'true' or 'false', the form isTrueText reads back.
 */
#include "library/slooprecord.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {
const QString kLoopsTable = QStringLiteral("loops");

// The columns after "Loop #" of an empty slot: no loop, rating 0.
const QString kEmptyTail = QStringLiteral(
    "NULL AS 'Name', NULL AS 'Length', '0' AS 'Rating', NULL AS 'Description', NULL AS 'Artist', NULL AS 'Genre', "
    "NULL AS 'Tags', NULL AS 'StopMode', NULL AS 'RhythmType', NULL AS 'bpMeasure', NULL AS 'bpMinute', NULL AS "
    "'isReversed', NULL AS 'isLoop', NULL AS 'settingsVersion', NULL AS 'audioVersion', NULL AS 'guidoriginal', "
    "NULL AS 'guidpatch', NULL AS 'guidphrase', NULL AS 'filechecksum', NULL AS 'propchecksum', NULL AS 'temppath', "
    "NULL AS 'filepath'");
// The same 22 values in the same order without aliases, since UNION takes column names from the
// first SELECT.
const QString kEmptyUnionTail = QStringLiteral(
    "NULL, NULL, '0', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL");

// The field's type changes along with its value, so the driver formats it as that type; a missing
// column is left alone.
void setAs(QSqlRecord& record, const QString& column, const QVariant& value, QMetaType::Type type)
{
    const int index = record.indexOf(column);
    if (index < 0)
        return;
    QSqlField field = record.field(index);
    field.setMetaType(QMetaType(type));
    field.setValue(value);
    record.replace(index, field);
}

} // namespace

QSqlRecord SLoopRecord::blank()
{
    // The field layout comes from the live table; id is removed so an insert built from it gets a
    // new id.
    QSqlRecord record = SDatabaseManager::database().record(kLoopsTable);
    record.remove(record.indexOf(QStringLiteral("id")));
    return record;
}

void SLoopRecord::setText(QSqlRecord& record, const QString& column, const QString& value)
{
    setAs(record, column, value, QMetaType::QString);
}

void SLoopRecord::setNumber(QSqlRecord& record, const QString& column, qint64 value)
{
    setAs(record, column, value, QMetaType::LongLong);
}

void SLoopRecord::setNull(QSqlRecord& record, const QStringList& columns)
{
    // Columns the record lacks are skipped.
    for (const QString& column : columns) {
        if (record.contains(column))
            record.setNull(column);
    }
}

QSqlRecord SLoopRecord::withTextBooleans(QSqlRecord record)
{
    // The driver writes fields typed BOOL as 1/0, and SQLite's numeric affinity
    // turns the text '1' into 1 as well; the library's flags are 'true'/'false'.
    for (int i = 0; i < record.count(); ++i) {
        // Null BOOL fields stay null rather than becoming 'false'.
        if (record.field(i).metaType().id() == QMetaType::Bool && !record.isNull(i))
            setText(record, record.fieldName(i), boolText(record.value(i).toBool()));
    }
    return record;
}

QString SLoopRecord::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool SLoopRecord::isTrueText(const QVariant& value)
{
    return value.toString() == QLatin1String("true");
}

QString SLoopRecord::lengthText(double seconds)
{
    // Negative, NaN and infinite lengths become 0, and the cap keeps the millisecond count in
    // range.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        seconds = 0.0;
    seconds = std::min(seconds, 1e9);
    // Whole milliseconds, truncated; the nudge keeps 600.999 (stored as 600.99899...) at .999.
    const qint64 ms = qint64(std::floor(seconds * 1000.0 + 1e-6));
    // 61.5 s gives 61500 ms and "01:01.500"; minutes widen past two digits, so 6000 s gives
    // "100:00.000".
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

double SLoopRecord::secondsOfLength(const QString& text)
{
    // Reverse of lengthText: "01:01.500" gives 61.5; any other shape, or a part that does not
    // parse, gives 0.
    const QStringList minutesRest = text.split(QLatin1Char(':'));
    if (minutesRest.size() != 2)
        return 0.0;
    bool okMinutes = false, okSeconds = false;
    const int minutes = minutesRest.at(0).toInt(&okMinutes);
    const double seconds = minutesRest.at(1).toDouble(&okSeconds);
    return okMinutes && okSeconds ? minutes * 60.0 + seconds : 0.0;
}

QString SLoopRecord::updateStatement(const QSqlRecord& record)
{
    QSqlDatabase db = SDatabaseManager::database();
    // false asks for the values written into the text instead of placeholders.
    return db.driver()->sqlStatement(QSqlDriver::UpdateStatement, kLoopsTable, withTextBooleans(record), false);
}

QString SLoopRecord::insertStatement(const QSqlRecord& record)
{
    QSqlDatabase db = SDatabaseManager::database();
    return db.driver()->sqlStatement(QSqlDriver::InsertStatement, kLoopsTable, withTextBooleans(record), false);
}

bool SLoopRecord::run(const QString& sql, const char* logFormat)
{
    // A null logFormat logs nothing; otherwise it must hold one %s for the statement.
    if (logFormat)
        SLOG_PLAIN(logFormat, qUtf8Printable(sql));
    QSqlQuery query(SDatabaseManager::database());
    if (query.exec(sql))
        return true;
    SLOG_WARN("Sql Error: %s", qUtf8Printable(query.lastError().text()));
    return false;
}

QList<QSqlRecord> SLoopRecord::selectAll(const QString& sql, bool* ok)
{
    QList<QSqlRecord> rows;
    QSqlQuery query(SDatabaseManager::database());
    const bool done = SDatabaseManager::execute(query, sql);
    if (done) {
        while (query.next())
            rows.append(query.record());
    }
    // ok tells a failed query from a query that found no rows, since both return an empty list.
    if (ok)
        *ok = done;
    return rows;
}

bool SLoopRecord::insertEmptySlots(const QString& firstPart, const QString& unionPart, int count)
{
    // Each piece holds one %1 for the slot number: count 2 gives firstPart.arg(1) plus kEmptyTail,
    // then unionPart.arg(2) plus kEmptyUnionTail.
    if (count < 1)
        return false;
    QString sql = firstPart.arg(1) + kEmptyTail;
    for (int slot = 2; slot <= count; ++slot)
        sql += unionPart.arg(slot) + kEmptyUnionTail;
    QSqlDatabase db = SDatabaseManager::database();
    QSqlQuery query(db);
    if (!SDatabaseManager::execute(query, sql)) {
        SLOG_WARN("sql error: %d", query.lastError().nativeErrorCode().toInt());
        return false;
    }
    return true;
}

QSqlRecord SLoopRecord::idKey(const QVariant& id)
{
    QSqlRecord key;
    // A one-field record typed Int and tied to the loops table, used to put a row's id back in
    // front of its values.
    QSqlField field(QStringLiteral("id"), QMetaType(QMetaType::Int), kLoopsTable);
    field.setValue(id);
    key.append(field);
    return key;
}
