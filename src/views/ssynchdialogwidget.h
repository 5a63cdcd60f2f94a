#pragma once

#include "sync/ssyncapplier.h"
#include "sync/ssynctable.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QVBoxLayout;
class SCheckedHeaderView;
class SDeviceHandler;
class STableWidgetCheckBox;

// One memory of the pedal in the "Synchronize Library" dialog: a row per loop
// the library lacks in this version, with its name (editable: a rename goes to
// the pedal at once) and the three choices, and the LoopList options under the
// table. The rows and the rules between choices are SSyncTable's; the apply is
// SSyncApplier's. This widget shows them and collects the user's clicks.
class SSynchDialogWidget : public QWidget
{
    Q_OBJECT
public:
    // A row of the table, as its name editor knows it.
    struct stRowData
    {
        QString name; // the loop's name when the table was built
        int row = 0;
        int column = 1;
        quint32 loopNumber = 0;
    };
    // What the dialog is given to reach beyond itself.
    struct stServices
    {
        SDeviceHandler* handler = nullptr;
        // A new LoopList from the loops added (name, keep their slot numbers).
        std::function<void(const QList<stLoop>& loops, const QString& name, bool preserve)> createLoopList;
        // The library's views read their rows again.
        std::function<void()> refreshViews;
    };

    explicit SSynchDialogWidget(stServices services, QWidget* parent = nullptr);
    ~SSynchDialogWidget() override;

    void initializeUIComponents(const stDeviceData* data, bool isInternal);
    // The other memory's table (for the duplicate names across memories).
    void setOtherTable(SSynchDialogWidget* other);

    const SSyncTable& table() const { return m_table; }
    bool isTableEnabled() const { return m_table.isEnabled(); }
    bool isInternal() const { return m_table.isInternal(); }
    // What the last apply did.
    const SSyncApplier::stResult& result() const { return m_part.result; }
    // The table as the synchronise operation carries it.
    stSynchronizationTable* operationPart() { return &m_part; }
    // Today's default LoopList name, e.g. "Monday, December 8, 2025".
    static QString defaultLoopListName();

    // For the look and for tests.
    QTableWidget* tableWidget() const { return m_tableWidget; }
    SCheckedHeaderView* header() const { return m_header; }
    STableWidgetCheckBox* checkBox(int iRow, int iCol) const;
    QLineEdit* nameEditor(int iRow) const;
    QCheckBox* loopListCheckBox() const { return m_loopListBox; }
    QCheckBox* preserveCheckBox() const { return m_preserveBox; }
    QLineEdit* loopListNameEditor() const { return m_loopListName; }

Q_SIGNALS:
    void checkBoxChanged(int iCol, bool bChecked);
    void disableIntOrExtButton(bool bDisable, bool bIsInternal);

public Q_SLOTS:
    void checkBoxChanged(int iRow, int iCol, bool bIsChecked);
    bool checkForAllRowsChecked(int iCol);
    // The apply step of this table (run by the device worker).
    void onClickOk();
    // Registers what the apply copied as a LoopList, after the progress dialog.
    void createLoopListAndAddToLibrary();
    void onClickAddToLibrary(bool bChecked);
    void onClickReplaceOnOstino(bool bChecked);
    void onClickReplaceinLibrary(bool bChecked);
    void onClickPreserveLoop(bool bChecked);
    void onClickInternalOrExternal(bool bChecked);
    void onTextChanged(QString strText);
    void onFinishedEditing(SSynchDialogWidget::stRowData* pRowData, QString strNewText);
    void onScrollBarMoved(int);
    void onLoopListNameEdited();

private:
    void addRow(int index);
    // Puts the row's boxes to what the table holds.
    void showChoices(int iRow);
    void showAllChoices();
    void emitHeaderStates(const QList<int>& columns);
    void warnDuplicate(int iRow);
    void setTableUsable(bool usable);

    stServices m_services;
    SSyncTable m_table;
    stSynchronizationTable m_part;
    QList<stRowData*> m_rowData;
    QVBoxLayout* m_mainLayout = nullptr;
    QTableWidget* m_tableWidget = nullptr;
    SCheckedHeaderView* m_header = nullptr;
    QLabel* m_loopListLabel = nullptr;
    QCheckBox* m_loopListBox = nullptr;
    QCheckBox* m_preserveBox = nullptr;
    QLineEdit* m_loopListName = nullptr;
};
