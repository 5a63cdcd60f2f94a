#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One statement prepared once on a connection through SQLite's C API and run
// again and again (reset between runs), for reads repeated so often that
// preparing them each time would show. The connection's close
// (SSqliteRows::releaseAll) lets go of it first; the next prepare after that
// prepares it afresh.
class SSqliteStatement
{
public:
    SSqliteStatement() = default;
    ~SSqliteStatement();
    SSqliteStatement(const SSqliteStatement&) = delete;
    SSqliteStatement& operator=(const SSqliteStatement&) = delete;

    // Ready to run text on db's connection: kept from before when it is the same
    // text on the same open connection, else prepared now. False when it cannot be.
    bool prepare(const QSqlDatabase& db, const QString& text);
    // The prepared statement (null before prepare); bind, step, then reset().
    sqlite3_stmt* handle() const { return m_stmt; }
    // Ready for the next run: rows forgotten, bindings cleared.
    void reset();
    // Lets go of the statement.
    void release();

    // The C API's handle of db's connection, or null when it is not an open SQLite one.
    static sqlite3* connectionOf(const QSqlDatabase& db);
    // Lets go of every statement kept on db's connection (before it closes).
    static void releaseAll(const QSqlDatabase& db);

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_text;
};
