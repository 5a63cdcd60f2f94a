/*
 * Holds one prepared statement for reuse across calls. prepare compiles the text on a
 * QSqlDatabase's SQLite connection only when the connection or text has changed, and registers the
 * statement in SOpenStatements. reset rewinds and unbinds it between uses, release finalizes and
 * unregisters it, and releaseAll releases every one on a connection before it closes.
 */
#include "library/ssqlitestatement.h"

#include "library/sopenstatements.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

SSqliteStatement::~SSqliteStatement()
{
    release();
}

sqlite3* SSqliteStatement::connectionOf(const QSqlDatabase& db)
{
    // A closed database, or a driver whose handle is not a sqlite3*, yields nullptr.
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool SSqliteStatement::prepare(const QSqlDatabase& db, const QString& text)
{
    sqlite3* connection = connectionOf(db);
    // The same connection and text reuse the compiled statement; otherwise the old one is released
    // first, even if no new connection is available.
    if (m_stmt && connection == m_db && text == m_text)
        return true;
    release();
    if (!connection)
        return false;
    const QByteArray bytes = text.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // Text with no statement in it leaves stmt null and counts as failure here, unlike
    // SSqliteRows::start.
    if (sqlite3_prepare_v3(connection, bytes.constData(), int(bytes.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK ||
        !stmt) {
        sqlite3_finalize(stmt);
        return false;
    }
    m_db = connection;
    m_stmt = stmt;
    m_text = text;
    SOpenStatements<SSqliteStatement>::add(m_db, this);
    return true;
}

void SSqliteStatement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bindings, so they are cleared to NULL explicitly.
    sqlite3_clear_bindings(m_stmt);
}

void SSqliteStatement::release()
{
    if (!m_stmt)
        return;
    SOpenStatements<SSqliteStatement>::remove(this);
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = nullptr;
    m_text.clear();
}

void SSqliteStatement::releaseAll(const QSqlDatabase& db)
{
    sqlite3* handle = connectionOf(db);
    if (!handle)
        return;
    for (SSqliteStatement* statement : SOpenStatements<SSqliteStatement>::on(handle))
        statement->release();
}
