#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

// One row's part in a change that can be taken back: the columns the row holds
// before and after it (an empty record: there is no row). An update names the
// same columns in both; an insert has no before, a delete no after.
struct stRowChange
{
    int id = -1; // -1 for a row still to be inserted: SQLite numbers it
    QSqlRecord before;
    QSqlRecord after;
};

// Rows of the loops table: the filters that say which rows a source shows, edits
// of single rows, and rows added, deleted and emptied by id (several at once).
class SLoopRepository
{
public:
    // Filters of the sources over the loops table; values are quoted here.
    static QString libraryFilter();
    static QString loopListFilter(int loopListId);
    static QString deviceFilter(const QString& deviceId, bool internal);
    // The search over the descriptive columns: the text matches itself literally
    // (quotes, % and _ included).
    static QString searchFilter(const QString& text);
    // A search filter that lets empty slots through as well.
    static QString withEmptySlots(const QString& searchFilter);
    // "(" view filter ") AND (" search filter ")".
    static QString combinedFilter(const QString& viewFilter, const QString& searchFilter);

    // Writes the given columns into the row with that id.
    static bool update(const QVariant& rowId, const QSqlRecord& values);
    // Removes a library row.
    static bool remove(const QVariant& rowId);
    // Empties a LoopList slot: the slot stays, without a loop.
    static bool emptyLoopListSlot(const QVariant& rowId, const QVariant& loopListId, const QVariant& loopNumber);

    // Which rows an operation may touch: only those of the kind the view shows.
    enum E_KIND
    {
        E_KIND_LIBRARY,  // inlibrary 'true'
        E_KIND_LOOPLIST, // a LoopList's slot
        E_KIND_DEVICE,   // a device memory's slot
    };

    // --- Rows by id, several at a time: each call is all or nothing, values are bound ---
    // Inserts the records in one go; a record whose id is set gets that id back
    // (taking back a delete), otherwise SQLite assigns one. On success every
    // record's id holds its row's id; on failure nothing was inserted.
    static bool insert(QList<QSqlRecord>& records);

    // The rows of these ids, in the order given; ids without a row are left out.
    static QList<QSqlRecord> rows(const QList<int>& ids);

    // Deletes the library rows of these ids (rows of other kinds stay). Returns
    // how many rows went, or -1 when a statement failed (then none went).
    static int deleteLibraryRows(const QList<int>& ids);

    // Turns the slots of these ids into empty slots: not valid, rating 0, every
    // loop column null; the slot number and its LoopList or device stay. Only
    // rows of the given kind are touched. Count or -1 as above.
    static int emptySlots(const QList<int>& ids, E_KIND kind);

    // Writes each record over the row of its id (taking back emptySlots). Count
    // of rows written, or -1 when a statement failed (then none was written).
    static int writeBack(const QList<QSqlRecord>& records);

    // Applies the changes forward (before -> after) or backward (after -> before),
    // all of them or none. Every row must hold what its change starts from (the
    // columns compared as stored, nulls included); a row that does not, or a
    // failed statement, rolls all of them back. On success inserted rows have
    // their ids.
    enum E_APPLY
    {
        E_APPLY_DONE,
        E_APPLY_CONFLICT, // a row no longer holds what the change expects
        E_APPLY_FAILED,   // a statement failed
    };
    static E_APPLY applyChanges(QList<stRowChange>& changes, bool forward, int* conflictIndex = nullptr);

    // --- Many rows, the same columns (an edit of many loops at once) ---
    // The given columns (and id) of the library and LoopList rows of these ids,
    // by id; rows of other kinds and missing ids are left out. False when a
    // statement failed.
    static bool columnsOf(const QList<int>& ids, const QStringList& columns, QHash<int, QSqlRecord>& found);
    // Applies changes of library and LoopList rows that all name the same
    // columns, forward or backward, all of them or none. The columns taking one
    // value on every row are one statement for all of them; those whose values
    // differ row by row (a way back) one statement bound per row. Every row
    // must still hold what its change starts from, as in applyChanges.
    static E_APPLY applyColumnBatch(const QList<stRowChange>& changes, bool forward, int* conflictIndex = nullptr);

    // Whether row (as read from the table) holds expected's values in expected's
    // columns; numeric columns compare by number, as SQLite stores them.
    static bool holds(const QSqlRecord& row, const QSqlRecord& expected);

    // How many rows, other than those in exclude, point at this file.
    static int rowsUsingFile(const QString& filePath, const QSet<int>& exclude);
    // The id of the first library row that points at this file, or -1.
    static int libraryRowForFile(const QString& filePath);

    // Every library row, by id, positioned before the first.
    static bool libraryRows(QSqlQuery& query);

    // --- Library rows by a loop's identifiers (exact, case-sensitive; values bound) ---
    struct stIdentifiers
    {
        QString patchId;  // guidpatch: this version
        QString originId; // guidoriginal: the loop it descends from
    };
    struct stVersionMatch
    {
        bool sameVersion = false; // a library row holds this guidpatch
        int otherVersionId = -1;  // the first library row of the same guidoriginal, or -1
    };
    // One match per pair, in order. Empty identifiers match nothing. False when a
    // statement failed (matches then holds the pairs looked up before).
    static bool matchVersions(const QList<stIdentifiers>& ids, QList<stVersionMatch>& matches);
    // The first library row descending from this original; an empty record when
    // there is none (or originId is empty, or the statement failed: ok says which).
    static QSqlRecord libraryRowByOrigin(const QString& originId, bool* ok = nullptr);
    // The first library row holding this version (guidpatch); empty when there is none.
    static QSqlRecord libraryRowByPatch(const QString& patchId);

    // --- A loop's one identity across the rows that copy it ---
    // Gives the identifiers to the row of sourceId and to every library and
    // LoopList row on filePath, where they have none yet (rows that already
    // carry identifiers, and the pedal's mirror rows, keep theirs). Runs in the
    // caller's transaction when there is one. The ids of the rows changed go to
    // changed when given.
    static bool giveIdentifiers(int sourceId, const QString& filePath, const QString& patchId,
                                const QString& originId, QList<int>* changed = nullptr);
    // The library row of libraryId takes a pedal loop's identifiers, and so do
    // the LoopList rows on its file that carry none or the row's old ones.
    static bool linkIdentifiers(int libraryId, const QString& patchId, const QString& originId,
                                const QString& phraseId);
    // The first library row on this file that carries identifiers; an empty record when none does.
    static QSqlRecord identifiedLibraryRowForFile(const QString& filePath);

    // --- Library rows by the checksum of their samples (filechecksum) ---
    // The id of the first library row whose samples have this checksum, or -1.
    static int libraryRowForChecksum(qint64 checksum);
    struct stChecksumMatch
    {
        int id = -1; // the first library row with the checksum, or -1
        QString name;
    };
    // One match per checksum, in order; false when a statement failed.
    static bool libraryRowsForChecksums(const QList<qint64>& checksums, QList<stChecksumMatch>& found);
    // Whether any library row has a checksum (false also when it cannot be told).
    static bool anyChecksums();
    // The library and LoopList rows on this file (the pedal's mirror rows are left out).
    static QList<QSqlRecord> rowsOnFile(const QString& filePath, bool* ok = nullptr);

private:
    static int changeEach(const QList<int>& ids, const QString& statement);
};
