#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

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
