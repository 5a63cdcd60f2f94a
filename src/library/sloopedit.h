#pragma once

#include "library/slooprepository.h"

#include <QList>
#include <QSqlRecord>
#include <QString>

// A change to the loops table that can be taken back: loops added to the
// library, library rows deleted, LoopList slots emptied. It keeps copies of the
// records it changed, so undo() restores exactly what redo() removed (with the
// same ids) and redo() after undo() does it again. The undo stack's commands
// wrap it; outside them it runs once.
class SLoopEdit
{
public:
    enum E_OPERATION
    {
        E_OPERATION_INSERT,        // records into the library
        E_OPERATION_DELETE,        // library rows by id
        E_OPERATION_EMPTY_SLOTS,   // LoopList slots by id
    };

    // Adds the records (their ids null) as library loops.
    static SLoopEdit insertion(const QList<QSqlRecord>& records);
    // Deletes the library rows of these ids.
    static SLoopEdit deletion(const QList<int>& ids);
    // Empties the LoopList slots of these ids.
    static SLoopEdit emptying(const QList<int>& ids);

    E_OPERATION operation() const { return m_operation; }
    // False when nothing was changed (a failed statement, or no row matched).
    // A partial match changes what it found; affected() says how much.
    bool redo();
    bool undo();
    // Rows the last redo() or undo() changed.
    int affected() const { return m_affected; }
    // Rows asked for.
    int requested() const { return int(m_ids.size()); }
    // The records as they were before the change (inserted ones with their ids).
    const QList<QSqlRecord>& records() const { return m_records; }
    QList<int> ids() const { return m_ids; }

private:
    SLoopEdit(E_OPERATION operation, const QList<int>& ids, const QList<QSqlRecord>& records)
        : m_operation(operation), m_ids(ids), m_records(records)
    {
    }
    bool takeOut();
    bool putBack();

    E_OPERATION m_operation;
    QList<int> m_ids;
    QList<QSqlRecord> m_records;
    int m_affected = 0;
};
