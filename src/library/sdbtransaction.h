#pragma once

#include <QSqlDatabase>

class SDatabaseManager;

// All or nothing for the statements made while it lives: rolls back unless
// commit() succeeded. Nests: inside a caller's transaction it is a savepoint
// of it (its rollback undoes its own statements only, the caller decides the
// rest); with none around it starts the transaction, and its commit commits.
class SDbTransaction
{
public:
    explicit SDbTransaction(QSqlDatabase db);
    // The library's connection of the calling thread; none (no manager) is inactive.
    explicit SDbTransaction(SDatabaseManager* manager);
    ~SDbTransaction();
    SDbTransaction(const SDbTransaction&) = delete;
    SDbTransaction& operator=(const SDbTransaction&) = delete;

    bool isActive() const { return m_active; }
    bool commit();

private:
    QSqlDatabase m_db;
    bool m_active = false;
};
