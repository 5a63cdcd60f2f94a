/*
 * Shows one pedal memory as a table of loops with three choice columns (add to library, replace on
 * the pedal, replace in library) and options for a LoopList made from the loops that were added.
 * m_table, an SSyncTable, holds the rows and choices, and the widgets only mirror it: a ticked box
 * goes into the table through checkBoxChanged, showChoices redraws a row from the table, and
 * emitHeaderStates sends each column's all-checked state to the header. initializeUIComponents
 * must run first, because it builds the table and every widget the other methods use. onClickOk
 * applies the choices through SSyncApplier, and createLoopListAndAddToLibrary then gathers the
 * added loops into a new LoopList.
 */
#include "views/ssynchdialogwidget.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "views/scheckedheaderview.h"
#include "views/ssynchdialoglineedit.h"
#include "views/stablewidgetcheckbox.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
void paintBlack(QWidget* widget)
{
    // Both text roles are set in all colour groups, so the text stays black even while the widget
    // is disabled.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::black));
    palette.setBrush(QPalette::All, QPalette::Text, QBrush(Qt::black));
    widget->setPalette(palette);
}
} // namespace

SSynchDialogWidget::SSynchDialogWidget(stServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    // m_part points at the member table and is handed whole to SSyncApplier::run in onClickOk.
    m_part.table = &m_table;
    if (!m_services.handler)
        m_services.handler = SDeviceHandler::instance();
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
}

SSynchDialogWidget::~SSynchDialogWidget()
{
    // The row data belong to this widget; each name editor only holds a pointer to its own row's
    // data.
    qDeleteAll(m_rowData);
}

QString SSynchDialogWidget::defaultLoopListName()
{
    // The C locale keeps the weekday and month names in English whatever the system language:
    // weekday, month name, day, then a four-digit year.
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("dddd, MMMM d, yyyy"));
}

void SSynchDialogWidget::setOtherTable(SSynchDialogWidget* other)
{
    // Passing null unlinks the tables; warnDuplicate's E_DUPLICATE_IN_OTHER case is about names
    // that also occur in the other storage.
    m_table.setOther(other ? &other->m_table : nullptr);
}

void SSynchDialogWidget::initializeUIComponents(const stDeviceData* data, bool isInternal)
{
    SLOG_SCOPE();
    // A pedal loop the library knows only by its samples, or by its sound, is shown as the library's loop.
    m_table.build(data, isInternal, SSyncApplier::deviceChecksum(m_services.handler, isInternal),
                  SSyncApplier::devicePrint(m_services.handler, isInternal));

    auto* inner = new QWidget(this);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(15);
    m_mainLayout->addWidget(inner);

    // The columns are the loop number, the name and the three choices; columns 2 to 4 are used
    // directly as the SSyncTable column values.
    m_tableWidget = new QTableWidget(0, 5, inner);
    m_header = new SCheckedHeaderView(Qt::Horizontal, m_tableWidget);
    m_header->setSectionsClickable(true);
    m_tableWidget->setHorizontalHeader(m_header);
    connect(m_header, &SCheckedHeaderView::addToLibraryBtnClicked, this, &SSynchDialogWidget::onClickAddToLibrary,
            Qt::UniqueConnection);
    connect(m_header, &SCheckedHeaderView::replaceinLibraryBtnClicked, this,
            &SSynchDialogWidget::onClickReplaceinLibrary, Qt::UniqueConnection);
    connect(m_header, &SCheckedHeaderView::replaceOnOstinoBtnClicked, this,
            &SSynchDialogWidget::onClickReplaceOnOstino, Qt::UniqueConnection);
    // The int and bool overload carries a column and whether all its rows are checked, so the
    // header can show one tick for the whole column.
    connect(this, qOverload<int, bool>(&SSynchDialogWidget::checkBoxChanged), m_header,
            &SCheckedHeaderView::checkBoxChanged, Qt::UniqueConnection);
    m_tableWidget->setHorizontalHeaderLabels({QStringLiteral("    "), tr("Loop Name"), tr("     Add to Library"),
                                              tr("     Replace Loop on Ostino"), tr("     Replace Loop in Library")});
    m_header->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_header->setStretchLastSection(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tableWidget->verticalHeader()->hide();
    m_tableWidget->verticalHeader()->setDefaultSectionSize(20);
    QPalette palette = m_tableWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(Qt::gray));
    palette.setBrush(QPalette::All, QPalette::AlternateBase, QBrush(Qt::white));
    m_tableWidget->setPalette(palette);
    m_tableWidget->setAlternatingRowColors(true);
    m_tableWidget->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableWidget->setObjectName(QStringLiteral("SSynchDialogWidgetTableWidgetSynch"));

    for (int i = 0; i < m_table.count(); ++i)
        addRow(i);
    // Headers get their first state only after every row exists.
    emitHeaderStates({2, 3, 4});

    m_loopListBox = new QCheckBox(tr("Create new Looplist from loops selected for 'Add to Library'"), inner);
    m_loopListBox->setChecked(true);
    paintBlack(m_loopListBox);

    auto* options = new QHBoxLayout;
    options->setSpacing(15);
    options->setContentsMargins(0, 0, 0, 0);
    m_loopListLabel = new QLabel(tr("Looplist name"), inner);
    paintBlack(m_loopListLabel);
    m_loopListName = new QLineEdit(inner);
    m_loopListName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(SSynchDialogLineEdit::namePattern), m_loopListName));
    m_loopListName->setMaximumWidth(180);
    // Filled with today's date so that the LoopList has a name; onLoopListNameEdited restores this
    // if the field is cleared.
    m_loopListName->setText(defaultLoopListName());
    connect(m_loopListName, &QLineEdit::editingFinished, this, &SSynchDialogWidget::onLoopListNameEdited,
            Qt::UniqueConnection);
    m_preserveBox = new QCheckBox(tr("Preserve loop locations"), inner);
    m_preserveBox->setChecked(false);
    paintBlack(m_preserveBox);
    connect(m_preserveBox, &QCheckBox::clicked, this, &SSynchDialogWidget::onClickPreserveLoop, Qt::UniqueConnection);
    options->addWidget(m_loopListLabel);
    options->addWidget(m_loopListName);
    options->addWidget(m_preserveBox);
    options->addStretch();

    layout->addWidget(m_tableWidget);
    layout->addWidget(m_loopListBox);
    layout->addLayout(options);

    // An empty memory leaves nothing to choose, so the table and options are disabled and the
    // dialog is told through disableIntOrExtButton(true, isInternal).
    if (m_table.isEmpty()) {
        setTableUsable(false);
        Q_EMIT disableIntOrExtButton(true, isInternal);
    }
}

void SSynchDialogWidget::addRow(int index)
{
    const SSyncTable::stRow& row = m_table.row(index);
    m_tableWidget->insertRow(index);

    auto* number = new QLabel(QString::number(row.loopNumber), m_tableWidget);
    number->setAlignment(Qt::AlignCenter);
    paintBlack(number);
    m_tableWidget->setCellWidget(index, 0, number);

    // Fields in declaration order: the row's name, its index, 1 and the loop number;
    // onFinishedEditing finds the table row through the index.
    auto* data = new stRowData {row.name, index, 1, row.loopNumber};
    m_rowData << data;
    auto* name = new SSynchDialogLineEdit(data, row.loop.name, m_tableWidget);
    name->setStyleSheet(QStringLiteral(
        "QLineEdit {border: 0px;border-radius: 0px;padding: 0 8px;background: transparent; color: black;}"));
    name->setCursorPosition(0);
    connect(name, &SSynchDialogLineEdit::finishedEditing, this, &SSynchDialogWidget::onFinishedEditing,
            Qt::UniqueConnection);
    m_tableWidget->setCellWidget(index, 1, name);
    if (row.state == SSyncTable::E_STATE_SAME_AUDIO)
        name->setToolTip(tr("The library holds this audio as '%1'. Add to Library links the two instead of copying "
                            "it again.")
                             .arg(row.libraryName));
    else if (row.state == SSyncTable::E_STATE_SAME_SOUND)
        name->setToolTip(tr("This loop sounds like the library's '%1' (another format, name or level). Add to "
                            "Library links the two instead of copying it again.")
                             .arg(row.libraryName));

    // Each box carries its own row and column, so a single slot handles every one of them.
    for (int column = 2; column <= 4; ++column) {
        auto* box = new STableWidgetCheckBox(index, column, m_tableWidget);
        connect(box, &STableWidgetCheckBox::checkBoxChanged, this,
                qOverload<int, int, bool>(&SSynchDialogWidget::checkBoxChanged), Qt::UniqueConnection);
        m_tableWidget->setCellWidget(index, column, box);
    }
    showChoices(index);
}

STableWidgetCheckBox* SSynchDialogWidget::checkBox(int iRow, int iCol) const
{
    return m_tableWidget ? qobject_cast<STableWidgetCheckBox*>(m_tableWidget->cellWidget(iRow, iCol)) : nullptr;
}

QLineEdit* SSynchDialogWidget::nameEditor(int iRow) const
{
    return m_tableWidget ? qobject_cast<QLineEdit*>(m_tableWidget->cellWidget(iRow, 1)) : nullptr;
}

void SSynchDialogWidget::showChoices(int iRow)
{
    const SSyncTable::stRow& row = m_table.row(iRow);
    for (int column = 2; column <= 4; ++column) {
        STableWidgetCheckBox* box = checkBox(iRow, column);
        if (!box)
            continue;
        // Add is always selectable, the two replace columns only where the row offers replacing;
        // the tick shows whatever the table now holds.
        box->setEnabled(column == SSyncTable::E_COLUMN_ADD || row.replaceOffered());
        box->setChecked(row.choice(column));
    }
}

void SSynchDialogWidget::showAllChoices()
{
    for (int i = 0; i < m_table.count(); ++i)
        showChoices(i);
}

void SSynchDialogWidget::emitHeaderStates(const QList<int>& columns)
{
    for (int column : columns)
        Q_EMIT checkBoxChanged(column, checkForAllRowsChecked(column));
}

bool SSynchDialogWidget::checkForAllRowsChecked(int iCol)
{
    return m_table.allChecked(iCol);
}

void SSynchDialogWidget::checkBoxChanged(int iRow, int iCol, bool bIsChecked)
{
    if (iRow < 0 || iRow >= m_table.count())
        return;
    // The table takes the choice first, then the row is redrawn from it, so the boxes show the
    // table's result rather than the click.
    m_table.setChoice(iRow, iCol, bIsChecked);
    showChoices(iRow);
    switch (iCol) {
    case SSyncTable::E_COLUMN_ADD:
        emitHeaderStates({2, 4});
        break;
    case SSyncTable::E_COLUMN_REPLACE_ON_DEVICE:
        emitHeaderStates({3, 4});
        break;
    case SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY:
        // Replace in Library refreshes all three headers and, when ticked, checks the loop's name
        // for clashes.
        emitHeaderStates({4, 3, 2});
        if (bIsChecked)
            warnDuplicate(iRow);
        break;
    default:
        break;
    }
}

void SSynchDialogWidget::warnDuplicate(int iRow)
{
    const QString name = m_table.row(iRow).loop.name;
    // The table reports whether the name clashes within this table or with the other storage, and
    // each case gets its own warning.
    switch (m_table.duplicateName(iRow)) {
    case SSyncTable::E_DUPLICATE_IN_TABLE:
        QMessageBox::warning(this, tr("Duplicate Names"),
                             tr("There are more than one loop with name '%1' which you have selected for Replacing in "
                                "Library. Please rename the loops with a unique name if you wish to synchronize all "
                                "the loops.")
                                 .arg(name));
        break;
    case SSyncTable::E_DUPLICATE_IN_OTHER:
        QMessageBox::warning(this, tr("Duplicate Names found across Internal & External storage"),
                             tr("More than one loop with name '%1' is detected in both Internal & External storage. "
                                "Please rename the loops with a unique name if you wish to synchronize all the loops.")
                                 .arg(name));
        break;
    case SSyncTable::E_DUPLICATE_NONE:
        break;
    }
}

void SSynchDialogWidget::onClickAddToLibrary(bool bChecked)
{
    // A header click sets the whole column in the table; every row is then redrawn from it, and
    // headers are not re-sent for an empty table.
    m_table.setColumn(SSyncTable::E_COLUMN_ADD, bChecked);
    showAllChoices();
    if (!m_table.isEmpty())
        emitHeaderStates({2, 3, 4});
}

void SSynchDialogWidget::onClickReplaceOnOstino(bool bChecked)
{
    m_table.setColumn(SSyncTable::E_COLUMN_REPLACE_ON_DEVICE, bChecked);
    showAllChoices();
    if (!m_table.isEmpty())
        emitHeaderStates({2, 3, 4});
}

void SSynchDialogWidget::onClickReplaceinLibrary(bool bChecked)
{
    m_table.setColumn(SSyncTable::E_COLUMN_REPLACE_IN_LIBRARY, bChecked);
    showAllChoices();
    if (!m_table.isEmpty())
        emitHeaderStates({2, 3, 4});
}

void SSynchDialogWidget::onClickPreserveLoop(bool bChecked)
{
    // Preserving locations only applies to a new LoopList, so ticking it also ticks the creation
    // box; unticking it leaves that box alone.
    if (bChecked && !m_loopListBox->isChecked())
        m_loopListBox->setChecked(true);
}

void SSynchDialogWidget::onClickInternalOrExternal(bool bChecked)
{
    // The table records whether this memory takes part, and the widgets follow.
    m_table.setEnabled(bChecked);
    setTableUsable(bChecked);
}

void SSynchDialogWidget::setTableUsable(bool usable)
{
    m_tableWidget->setEnabled(usable);
    // The LoopList options belong to the table's loops.
    for (QWidget* widget : {static_cast<QWidget*>(m_loopListBox), static_cast<QWidget*>(m_loopListLabel),
                            static_cast<QWidget*>(m_loopListName), static_cast<QWidget*>(m_preserveBox)}) {
        if (widget)
            widget->setEnabled(usable);
    }
}

void SSynchDialogWidget::onTextChanged(QString strText)
{
    Q_UNUSED(strText);
}

void SSynchDialogWidget::onScrollBarMoved(int)
{
}

void SSynchDialogWidget::onLoopListNameEdited()
{
    if (!m_loopListName->text().isEmpty())
        return;
    // Blocked so that the restored text sends no signals.
    const QSignalBlocker blocker(m_loopListName);
    m_loopListName->setText(defaultLoopListName());
}

void SSynchDialogWidget::onFinishedEditing(SSynchDialogWidget::stRowData* pRowData, QString strNewText)
{
    // The row index stored in the data is checked against the table before it is used.
    if (!pRowData || pRowData->row < 0 || pRowData->row >= m_table.count())
        return;
    const int index = pRowData->row;
    // Kept before the rename so that a failure can restore it in the editor and name it in the
    // message.
    const QString previous = m_table.row(index).loop.name;
    SSyncApplier applier(m_services.handler);
    QString error;
    auto* editor = qobject_cast<SSynchDialogLineEdit*>(nameEditor(index));
    if (!applier.rename(m_table, index, strNewText, &error)) {
        if (editor)
            editor->revert(previous);
        QMessageBox::warning(this, tr("Rename Failed"),
                             tr("The loop '%1' could not be renamed.").arg(previous) + QLatin1Char(' ') + error);
        return;
    }
    if (editor)
        editor->revert(m_table.row(index).loop.name);
    if (m_services.refreshViews)
        m_services.refreshViews();
}

void SSynchDialogWidget::onClickOk()
{
    SLOG_SCOPE();
    // Runs with the device manager's progress callback; the cancel check returns true once the
    // global continue flag has been cleared.
    SSyncApplier::run(m_part, m_services.handler, &SDeviceManagerThread::progressCallback,
                      [] { return !SGlobals::continueOperation().load(); });
}

void SSynchDialogWidget::createLoopListAndAddToLibrary()
{
    SLOG_SCOPE();
    // The apply registered the copies already; the LoopList gathers them.
    if (m_loopListBox->isChecked() && !m_table.isEmpty() && !m_part.result.added.isEmpty() && m_services.createLoopList)
        m_services.createLoopList(m_part.result.added, m_loopListName->text(), m_preserveBox->isChecked());
    // The views are refreshed even when no LoopList is made.
    if (m_services.refreshViews)
        m_services.refreshViews();
}
