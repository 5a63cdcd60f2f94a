#include "library/sloopedit.h"

#include "core/slog.h"

#include <algorithm>

SLoopEdit SLoopEdit::insertion(const QList<QSqlRecord>& records)
{
    return SLoopEdit(E_OPERATION_INSERT, {}, records);
}

SLoopEdit SLoopEdit::deletion(const QList<int>& ids)
{
    return SLoopEdit(E_OPERATION_DELETE, ids, {});
}

SLoopEdit SLoopEdit::emptying(const QList<int>& ids)
{
    return SLoopEdit(E_OPERATION_EMPTY_SLOTS, ids, {});
}

bool SLoopEdit::redo()
{
    return m_operation == E_OPERATION_INSERT ? putBack() : takeOut();
}

bool SLoopEdit::undo()
{
    return m_operation == E_OPERATION_INSERT ? takeOut() : putBack();
}

// Deletes or empties the rows, keeping what they held for putBack().
bool SLoopEdit::takeOut()
{
    m_affected = 0;
    if (m_operation != E_OPERATION_INSERT) {
        const SLoopRepository::E_KIND kind = m_operation == E_OPERATION_DELETE
                                                    ? SLoopRepository::E_KIND_LIBRARY
                                                    : SLoopRepository::E_KIND_LOOPLIST;
        // Only rows of the kind this edit is about are kept and changed.
        m_records.clear();
        QList<int> found;
        for (const QSqlRecord& row : SLoopRepository::rows(m_ids)) {
            const bool library = row.value(QStringLiteral("inlibrary")).toString() == QLatin1String("true");
            const bool loopList = !row.isNull(QStringLiteral("looplistid"));
            if (kind == SLoopRepository::E_KIND_LIBRARY ? library : (!library && loopList)) {
                m_records << row;
                found << row.value(QStringLiteral("id")).toInt();
            }
        }
        if (found.isEmpty()) {
            SLOG_WARN("None of the %d rows to change was found", int(m_ids.size()));
            return false;
        }
        const int changed = kind == SLoopRepository::E_KIND_LIBRARY
                                ? SLoopRepository::deleteLibraryRows(found)
                                : SLoopRepository::emptySlots(found, kind);
        m_affected = std::max(0, changed);
        return changed > 0;
    }
    QList<int> ids;
    for (const QSqlRecord& record : m_records)
        ids << record.value(QStringLiteral("id")).toInt();
    const int deleted = SLoopRepository::deleteLibraryRows(ids);
    m_affected = std::max(0, deleted);
    return deleted > 0;
}

bool SLoopEdit::putBack()
{
    m_affected = 0;
    if (m_records.isEmpty())
        return false;
    if (m_operation == E_OPERATION_EMPTY_SLOTS) {
        const int written = SLoopRepository::writeBack(m_records);
        m_affected = std::max(0, written);
        return written > 0;
    }
    QList<QSqlRecord> records = m_records;
    if (!SLoopRepository::insert(records))
        return false;
    m_records = records;
    if (m_operation == E_OPERATION_INSERT) {
        m_ids.clear();
        for (const QSqlRecord& record : m_records)
            m_ids << record.value(QStringLiteral("id")).toInt();
    }
    m_affected = int(m_records.size());
    return true;
}
