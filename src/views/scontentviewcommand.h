#pragma once

#include "library/sloopedit.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "views/sundostep.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

// The content view's record operations as steps on the window's undo stack:
// delete, insert, copy into a view, move (cut and paste) and cell edit. Rows are
// found by id; each run is one transaction; rows changed by other means since
// make a run fail (nothing is overwritten). Build one with the functions below and
// hand it to SContentView::pushCommand, which performs it:
//     view->pushCommand(SContentViewCommand::copy(records, sourceType, STableView::E_CONTENT_LIBRARY));
class SContentViewCommand : public SUndoStep
{
public:
    enum E_KIND : int
    {
        E_DELETE = 1,
        E_INSERT = 2,
        E_COPY = 3,
        E_MOVE = 4,
        E_CELL_EDIT = 5,
    };

    // Library rows deleted, or LoopList slots emptied, as the view shows them.
    static SContentViewCommand* deletion(const QList<QSqlRecord>& shown, STableView::E_CONTENTTYPE target);
    // New library loops (records without ids).
    static SContentViewCommand* insertion(const QList<QSqlRecord>& records);
    // Loops (rows as a view of sourceType shows them) copied into the library, or
    // over LoopList slots (targetSlots: the slot rows as shown, one per record; extra
    // records are left out). Loops of the pedal get their audio file in the library
    // folder on the first run only.
    static SContentViewCommand* copy(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType,
                                     STableView::E_CONTENTTYPE target, const QList<QSqlRecord>& targetSlots = {});
    // As copy, and the sources leave their library or LoopList (cut and paste).
    static SContentViewCommand* move(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType,
                                     STableView::E_CONTENTTYPE target, const QList<QSqlRecord>& targetSlots = {});
    // One cell of a library or LoopList row.
    static SContentViewCommand* cellEdit(const stCellEdit& edit);
    // A prepared edit of the loops table (imports and deletes).
    static SContentViewCommand* fromEdit(int kind, const SLoopEdit& edit, const QString& text);

    int kind() const { return m_kind; }
    STableView::E_CONTENTTYPE sourceType() const { return m_sourceType; }
    STableView::E_CONTENTTYPE targetType() const { return m_targetType; }
    const SLoopEdit& edit() const { return m_edit; }
    // Rows the last run changed.
    int affected() const { return m_edit.affected(); }
    // Names of pedal loops the first run could not read (left out of the step).
    QStringList unreadLoops() const { return m_unread; }

    // Reads a pedal loop's audio into a local file; the default runs the device
    // worker's read under a progress dialog.
    using PedalReader = std::function<bool(const QString& devicePath, const QString& localPath, QWidget* parent)>;
    // nullptr gives back the program's reader.
    void setPedalReader(PedalReader reader);

protected:
    bool run(bool forward, bool first) override;
    QString failureText(bool forward, bool first) const override;

private:
    SContentViewCommand(int kind, const QString& text);
    bool prepareTransfer();

    PedalReader m_readPedal;
    int m_kind;
    SLoopEdit m_edit;
    STableView::E_CONTENTTYPE m_sourceType = STableView::E_CONTENT_NONE;
    STableView::E_CONTENTTYPE m_targetType = STableView::E_CONTENT_NONE;
    // Copy and move: what the first run builds the edit from.
    QList<QSqlRecord> m_sources;
    QList<QSqlRecord> m_targetSlots;
    QStringList m_unread;
    QStringList m_fetchedFiles;
    bool m_toldAlready = false;
};
