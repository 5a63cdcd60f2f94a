#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The rows of one SELECT, read straight through SQLite's C API a page at a time
// into a compact cache: a fixed-size cell per value and the texts side by side in
// one buffer. A value becomes a QVariant only when it is asked for, with the types
// Qt's own SQLite driver gives (qlonglong, double, QString, QByteArray, and a null
// QString for NULL), so callers see what a QSqlQuery would have shown them.
//
// The statement stays open only while rows are left to read (as a QSqlQuery's
// would); the connection's close (SDatabaseManager::closeDatabase) lets go of it first.
class SSqliteRows
{
public:
    SSqliteRows();
    ~SSqliteRows();
    SSqliteRows(const SSqliteRows&) = delete;
    SSqliteRows& operator=(const SSqliteRows&) = delete;

    // Forgets the rows held, prepares statement on db's connection and reads up to
    // firstRows rows. False (with error()) when it cannot be prepared or read.
    bool start(const QSqlDatabase& db, const QString& statement, int firstRows);
    // Reads up to count more rows; the number read.
    int fetch(int count);
    // Forgets the rows and lets go of the statement.
    void clear();

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    // No more rows to read.
    bool atEnd() const { return m_stmt == nullptr; }
    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    // A text cell as it is stored (empty for other types).
    QByteArrayView text(int row, int column) const;
    // The first row read whose integer cell in column is key, or -1. The rows are
    // indexed by that column as it is first asked for, and the index grows with them.
    int rowOf(int column, qint64 key) const;
    QSqlError error() const { return m_error; }
    QString statement() const { return m_statement; }

    // Lets go of every open statement on the connection whose handle this is,
    // before it closes (an open statement would keep it from closing).
    static void releaseAll(const QSqlDatabase& db);

private:
    enum E_TYPE : quint8
    {
        E_NULL,
        E_INTEGER,
        E_FLOAT,
        E_TEXT,
        E_BLOB,
    };
    struct Cell
    {
        E_TYPE type = E_NULL;
        quint32 size = 0;
        union
        {
            qint64 integer = 0;
            double real;
            quint64 offset;
        };
    };

    const Cell* cell(int row, int column) const;
    void finish();
    void fail(const QString& text);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_statement;
    QSqlError m_error;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<Cell> m_cells;
    std::string m_bytes;
    mutable QHash<qint64, int> m_keyRows;
    mutable int m_keyColumn = -1;
    mutable int m_keyedRows = 0;
};
