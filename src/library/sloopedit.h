#pragma once

#include "library/slooprepository.h"

#include <QList>
#include <QSqlRecord>
#include <QString>

// A change to the loops table that can be taken back: loops added to the
// library, library rows deleted, LoopList slots emptied or filled, columns of
// one row changed, or several of these as one step (a move). It keeps copies of
// what it changed, so undo() restores exactly what redo() replaced (with the
// same ids) and redo() after undo() does it again. Every run is all or nothing:
// when a row no longer holds what the run starts from (changed by other means
// since) or a statement fails, nothing is changed. The undo stack's commands
// wrap it; outside them it runs once.
class SLoopEdit
{
public:
    enum E_OPERATION
    {
        E_OPERATION_INSERT,      // records into the library
        E_OPERATION_DELETE,      // library rows by id
        E_OPERATION_EMPTY_SLOTS, // LoopList slots by id
        E_OPERATION_FILL_SLOTS,  // loops written over LoopList slots
        E_OPERATION_COLUMNS,     // columns of one row
    };

    // Adds the records (their ids null) as library loops.
    static SLoopEdit insertion(const QList<QSqlRecord>& records);
    // Deletes the library rows of these ids; ids without a library row are left
    // out on the first run (affected() tells how many were found).
    static SLoopEdit deletion(const QList<int>& ids);
    // Empties the LoopList slots of these ids, leaving out the same way.
    static SLoopEdit emptying(const QList<int>& ids);
    // Deletes library rows or empties LoopList slots that must still hold what
    // the records (as a view showed them) hold.
    static SLoopEdit deletionOf(const QList<QSqlRecord>& shown);
    static SLoopEdit emptyingOf(const QList<QSqlRecord>& shown);
    // Writes each record over the LoopList slot row of its id. With expected
    // (the slots as a view showed them, in the same order) the first run also
    // insists that the slots still hold that.
    static SLoopEdit slotFilling(const QList<QSqlRecord>& records, const QList<QSqlRecord>& expected = {});
    // Sets the columns of row rowId from before's values to after's (same columns); an
    // empty before takes what the row holds on the first run.
    static SLoopEdit columns(int rowId, const QSqlRecord& before, const QSqlRecord& after);

    // The parts of other run after this one's, in the same step.
    void append(const SLoopEdit& other);

    // The operation of the first part.
    E_OPERATION operation() const { return m_parts.isEmpty() ? E_OPERATION_INSERT : m_parts.first().operation; }
    // False when nothing was changed: a failed statement, a row that changed
    // meanwhile (conflict()), or nothing found to change.
    bool redo();
    bool undo();
    // Rows the last redo() or undo() changed.
    int affected() const { return m_affected; }
    // Rows asked for.
    int requested() const;
    // The last run failed because a row no longer held what it expected; the
    // name of its loop (may be empty).
    bool conflict() const { return m_conflict; }
    QString conflictName() const { return m_conflictName; }
    // Whether the first run happened.
    bool hasRun() const { return m_resolved; }
    // The records as they were before the change (inserted ones as they are after it), with their ids.
    QList<QSqlRecord> records() const;
    // The rows changed, in order (inserted ones once they have their ids).
    QList<int> ids() const;

private:
    struct stPart
    {
        E_OPERATION operation = E_OPERATION_INSERT;
        int id = -1;
        QSqlRecord record;   // inserted or written values; for columns, the values after
        QSqlRecord expected; // what the row must hold on the first run (empty: whatever it holds)
        bool strict = false; // a missing row is a conflict rather than left out
    };
    bool resolve();
    bool apply(bool forward);

    QList<stPart> m_parts;
    QList<stRowChange> m_changes;
    bool m_resolved = false;
    bool m_conflict = false;
    QString m_conflictName;
    int m_affected = 0;
};
