#pragma once

#include "device/stloop.h"
#include "library/stableview.h"
#include "views/scontentviewcommand.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSqlRecord>
#include <QUrl>

#include <functional>

class QWidget;
struct stLoopsWriteRequest;
class SLoopEditActions;
class SLoopFileActions;
class SLoopTransferActions;
class SSqlTableModel;
class SUndoStep;

// What the content view's commands do, apart from its widgets: the tool bar's
// loop commands, the clipboard, pastes and drops, deletes, imports, exports and
// loop edits, and the pedal slot commands of the context menu. It owns the
// helpers that ask the questions (import, export and delete; copies and moves;
// loop edits) and reaches the panes only through the host it is handed.
class SContentCommands : public QObject
{
    Q_OBJECT
public:
    // What the commands need of the view showing the tables.
    struct stHost
    {
        // The model behind a table the view shows; nullptr for any other table.
        std::function<SSqlTableModel*(const STableView* view)> modelOf;
        std::function<STableView*()> currentView;
        std::function<int()> currentRow;
        // Every pane reads its rows again.
        std::function<void()> refresh;
        // Runs an undo step and keeps it on the window's stack (false when it failed).
        std::function<bool(SUndoStep* step, bool quiet)> push;
        // The selection of a table changed under it: details and options follow.
        std::function<void(STableView* view)> selectionChanged;
        // The edit commands may be enabled differently now.
        std::function<void()> editStateChanged;
        // The loop shown in the details may be gone.
        std::function<void()> detailsCleared;
        // After a loop edit: the loop with this id is the one selected in the table.
        std::function<void(STableView* view, int id)> showLoop;
    };

    // Dialogs and messages belong to owner's window.
    SContentCommands(stHost host, QWidget* owner);
    ~SContentCommands() override;

    SLoopFileActions* fileActions() const { return m_fileActions; }
    SLoopEditActions* editActions() const { return m_editActions; }
    // How the copies from the pedal read its loops; nullptr gives back the program's reader.
    void setPedalReader(SContentViewCommand::PedalReader reader) { m_readPedal = std::move(reader); }
    SLoopTransferActions* transferActions() const { return m_transferActions; }

    // A command of the window's registry; false when it is none of these.
    bool run(int actionId);

    void copySelection();
    void cutSelection();
    // The clipboard's loops into the current table from its current row.
    void pasteHere();
    void deleteSelection();
    // Records copied (or moved, when they were cut) into a table from startRow.
    bool paste(QList<QSqlRecord> records, STableView::E_CONTENTTYPE sourceType, STableView* target, int startRow);
    // The selected rows of a table deleted, the pedal's slots first; false when something failed.
    bool deleteRows(STableView* view);
    // Rows dragged from one table onto another (or onto itself).
    void dropRecords(QPoint droppedAt, QList<QSqlRecord> records, QWidget* source, QWidget* destination);
    // Files and folders dropped on a table.
    void dropUrls(QList<QUrl> urls);
    void importWithDialog();
    void exportSelection();
    // Normalise, attenuate or multiply the selected loops.
    void editLoops(int actionId);
    // Level to Loudness (level) or Fit to Tempo for the selected loops, or for a LoopList's.
    void shapeSelection(bool level);
    void editLoopList(int loopListId, bool level);
    // A pedal slot a write left unfinished: its files removed, or the library's
    // loop of that version written into it again.
    void clearIncomplete(STableView* view, const QSqlRecord& row);
    void writeAgain(STableView* view, const QSqlRecord& row, const QSqlRecord& library);
    // The records of a table's selected rows, in row order; empty when the table is not shown.
    QList<QSqlRecord> selectedRecords(const STableView* view) const;

Q_SIGNALS:
    // The pedal's memory figures after it was written to.
    void memoryInfo(int freeInternal, int usedInternal, int freeExternal, int usedExternal);

private:
    // Level or fit records, as one undo step; the changed loop is shown in view (optional).
    void shapeLoops(STableView* view, bool level, const QList<QSqlRecord>& records);
    // What Copy and Cut put on the clipboard: the table's selected records.
    bool collectSelection(QList<QSqlRecord>& records, STableView* view) const;
    // Every row of a table from startRow on, whether fetched yet or not.
    QList<QSqlRecord> rowsFrom(const STableView* view, int startRow) const;
    // Records onto a pedal memory's rows from startRow; the ids of the records written.
    QList<int> copyToDevice(const QList<QSqlRecord>& records, STableView* target, int startRow);
    // The pedal's memory and tables after loops were written to it.
    void showWritten(const stLoopsWriteRequest& request);
    // Records into the library, or into a LoopList's rows from startRow after its
    // questions, as one undo step (a move takes them from where they were cut).
    bool copyIntoTable(const QList<QSqlRecord>& records, STableView::E_CONTENTTYPE sourceType, STableView* target,
                       int startRow, bool move);

    stHost m_host;
    SLoopFileActions* m_fileActions = nullptr;
    SLoopEditActions* m_editActions = nullptr;
    SContentViewCommand::PedalReader m_readPedal;
    SLoopTransferActions* m_transferActions = nullptr;
};
