#include "library/sdbtransaction.h"

#include "core/slog.h"
#include "library/sdatabasemanager.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// One name serves every level: SQLite releases and rolls back to the innermost
// savepoint of a name, and these end in the order they began.
const QString kBegin = QStringLiteral("SAVEPOINT spoolbox_tx");
const QString kRelease = QStringLiteral("RELEASE spoolbox_tx");
const QString kRollback = QStringLiteral("ROLLBACK TO spoolbox_tx");

bool run(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    SLOG_WARN("%s failed: %s", qUtf8Printable(statement), qUtf8Printable(query.lastError().text()));
    return false;
}
} // namespace

SDbTransaction::SDbTransaction(QSqlDatabase db) : m_db(db)
{
    m_active = m_db.isOpen() && run(m_db, kBegin);
}

SDbTransaction::SDbTransaction(SDatabaseManager* manager)
    : SDbTransaction(manager ? SDatabaseManager::database() : QSqlDatabase())
{
}

SDbTransaction::~SDbTransaction()
{
    if (!m_active)
        return;
    run(m_db, kRollback);
    run(m_db, kRelease);
}

bool SDbTransaction::commit()
{
    if (!m_active)
        return false;
    if (run(m_db, kRelease)) {
        m_active = false;
        return true;
    }
    // The outermost release commits: a busy or full database leaves it all undone.
    m_active = false;
    run(m_db, kRollback);
    run(m_db, kRelease);
    return false;
}
