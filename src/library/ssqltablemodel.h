#pragma once

#include "library/sanalysisrepository.h"
#include "library/sloopedit.h"
#include "library/ssqliterows.h"
#include "library/ssqlitestatement.h"
#include "library/stableview.h"

#include <QPointer>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QVariant>

#include <functional>
#include <memory>

// One cell edit of a library or LoopList row, as handed to the undo stack.
struct stCellEdit
{
    STableView::E_CONTENTTYPE contentType = STableView::E_CONTENT_NONE;
    int rowId = -1;
    QString column;
    QVariant oldValue;
    QVariant newValue;
    QString oldGuidPatch;
    QString newGuidPatch; // empty when the row had no guidpatch
};

// The loops table as one view shows it: colours rows whose file is missing, decides
// which rows can be selected and edited, and routes cell edits to the pedal (device
// rows) or to the undo stack (library and LoopList rows).
class SSqlTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit SSqlTableModel(QObject* parent = nullptr, const QSqlDatabase& db = QSqlDatabase());

    void setView(STableView* view) { m_view = view; }
    STableView* view() const { return m_view.data(); }

    // After the loops table's own columns (whose layout stays as it is), the
    // analysis's figures of each loop: read-only, sortable, blank until known.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool select() override;
    // The model column of an analysis figure, or -1 when the model shows none.
    int figureColumn(SAnalysisRepository::E_FIGURE figure) const;
    // The figure a column shows, or -1 for the loops table's own columns.
    int figureOfColumn(int column) const;
    // Field names the column menu uses for the figures' columns.
    static QString figureField(SAnalysisRepository::E_FIGURE figure);
    // Reads the figures again (after an analysis run) without re-reading the rows.
    void refreshFigures();

    // The rows are read through SQLite's C API (SSqliteRows), a page at a time as
    // the view scrolls, not through QSqlQuery: query() stays inactive.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    void clear() override;
    // The statement of the last select, and whether it ran.
    QString lastStatement() const { return m_rows.statement(); }
    bool isSelected() const { return m_selected; }
    // The fetched row of the loop whose id is given, or -1.
    int rowOfId(int id) const { return m_rows.rowOf(m_idColumn, id); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool selectRow(int row) override;
    void setSort(int column, Qt::SortOrder order) override;

    void setTable(const QString& tableName) override;
    // Model columns of "Name", "Rating", "Genre", "Loop #" and "Length"; -1 before setTable.
    int nameColumn() const { return m_nameColumn; }
    int ratingColumn() const { return m_ratingColumn; }
    int genreColumn() const { return m_genreColumn; }
    int loopNumberColumn() const { return m_loopNumberColumn; }
    int lengthColumn() const { return m_lengthColumn; }

    // Row classes of a loops record.
    static bool isDeviceRow(const QSqlRecord& record);
    static bool isLoopListRow(const QSqlRecord& record);
    static bool isLibraryRow(const QSqlRecord& record);
    static bool isValidRow(const QSqlRecord& record);
    static bool hasFile(const QSqlRecord& record);
    // Shown in red: not on the device, file missing, and a library row or a valid LoopList slot.
    static bool isMissingFileRow(const QSqlRecord& record);

    // --- What the model needs from the rest of the program ---
    // Rewrites the loop of a device row on the pedal from the edited row; true when the
    // pedal took it. Without one, device edits are refused.
    using DeviceWriter = std::function<bool(const QSqlRecord& editedRow)>;
    // Performs a library or LoopList cell edit, normally by pushing an undoable command
    // whose redo and undo call applyCellEdit. Without one the edit is applied directly.
    using CellEditHandler = std::function<bool(const stCellEdit& edit)>;
    // Re-reads every loop view after a change (the content view's refresh). Without one
    // only the edited model is re-read.
    using RefreshHandler = std::function<void()>;
    // Handed in by whoever builds the views (the content view, shared by its panes),
    // never set process-wide; a model without them edits its own rows only.
    struct Seams
    {
        DeviceWriter deviceWriter;
        CellEditHandler cellEdit;
        RefreshHandler refresh;
    };
    void setSeams(std::shared_ptr<const Seams> seams) { m_seams = std::move(seams); }

    // The change of a cell edit: edit.column of row edit.rowId from the old value to
    // the new one, and a library row's guidpatch from the old to the new (LoopList
    // slots keep theirs). With checkOld its runs insist on the row still holding the
    // old values; without, the first run takes whatever the row holds as the old values.
    static SLoopEdit cellChange(const stCellEdit& edit, bool checkOld = true);
    // Applies a cell edit at once (without an undo stack), then refreshes the views.
    static bool applyCellEdit(const stCellEdit& edit, const RefreshHandler& refresh = {});
    // Re-reads this model and selects again the rows selected before.
    void reselect();

protected:
    // Empty LoopList and pedal slots follow the loops whichever way a column is
    // sorted, except by slot number, which keeps the slots' own order.
    QString orderByClause() const override;

private:
    bool setDeviceData(const QModelIndex& index, const QString& newText);
    bool setLibraryData(const QModelIndex& index, const QVariant& value);
    void focusMainWindow() const;

    bool showsFigures() const { return m_showsFigures; }
    void noteColumns();
    // The row classes of a fetched row, read from the cells (no record built).
    bool rowIsDevice(int row) const;
    bool rowIsLoopList(int row) const;
    bool rowIsValid(int row) const;
    bool rowHasFile(int row) const;
    bool rowIsMissingFile(int row) const;
    // Reads the figures of the rows fetched since they were last read. Done when
    // a figure is first asked for: a table that hides them never reads them.
    void readFigures() const;

    std::shared_ptr<const Seams> m_seams;
    int m_nameColumn = -1;
    int m_ratingColumn = -1;
    int m_genreColumn = -1;
    int m_loopNumberColumn = -1;
    int m_lengthColumn = -1;
    int m_idColumn = -1;
    int m_deviceIdColumn = -1;
    int m_loopListIdColumn = -1;
    int m_isValidColumn = -1;
    int m_filePathColumn = -1;
    int m_ownColumns = 0;
    bool m_showsFigures = false;

    SSqliteRows m_rows;
    bool m_selected = false;

    QPointer<STableView> m_view;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // The figures of the first m_figureRows rows fetched.
    mutable QHash<int, SAnalysisRepository::stFigures> m_figures;
    mutable SSqliteStatement m_figureReader;
    mutable int m_figureRows = 0;
};
