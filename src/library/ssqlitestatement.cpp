#include "library/ssqlitestatement.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Every statement kept, by connection, for releaseAll.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::pair<sqlite3*, SSqliteStatement*>>& registry()
{
    static std::vector<std::pair<sqlite3*, SSqliteStatement*>> kept;
    return kept;
}
} // namespace

SSqliteStatement::~SSqliteStatement()
{
    release();
}

sqlite3* SSqliteStatement::connectionOf(const QSqlDatabase& db)
{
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
    if (m_stmt && connection == m_db && text == m_text)
        return true;
    release();
    if (!connection)
        return false;
    const QByteArray bytes = text.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(connection, bytes.constData(), int(bytes.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK ||
        !stmt) {
        sqlite3_finalize(stmt);
        return false;
    }
    m_db = connection;
    m_stmt = stmt;
    m_text = text;
    const std::lock_guard<std::mutex> lock(registryMutex());
    registry().emplace_back(m_db, this);
    return true;
}

void SSqliteStatement::reset()
{
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SSqliteStatement::release()
{
    if (!m_stmt)
        return;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        auto& kept = registry();
        kept.erase(std::remove_if(kept.begin(), kept.end(), [this](const auto& entry) { return entry.second == this; }),
                   kept.end());
    }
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
    std::vector<SSqliteStatement*> holding;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        for (const auto& [connection, statement] : registry()) {
            if (connection == handle)
                holding.push_back(statement);
        }
    }
    for (SSqliteStatement* statement : holding)
        statement->release();
}
