/*
 * Builds the synchronise dialog's content from two SSynchDialogWidget tables, one per memory, and
 * drives the OK path. Each table's disableIntOrExtButton signal greys or enables its memory box
 * here, each box's clicks go back to its own table, and the two tables are linked to each other so
 * names can be checked across memories. OK first closes the dialog, then, if either table is
 * enabled, applies both operation parts in one stSynchronizeRequest under a modal progress dialog.
 * After that each table registers its LoopList, and one summary is built from the merged results.
 */
#include "views/ssynchmaindialogwidget.h"

#include "core/slog.h"
#include "device/sdeviceoperations.h"
#include "device/sevent.h"
#include "views/sprogressdialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Memory boxes start checked, so both tables start active.
QCheckBox* memoryBox(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setChecked(true);
    QPalette palette = box->palette();
    // Setting QPalette::All also covers the disabled colour group, so the label stays black when
    // onDisableIntOrExtButton greys the box.
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::black));
    box->setPalette(palette);
    return box;
}
} // namespace

SSynchMainDialogWidget::SSynchMainDialogWidget(const stDeviceData* internal, const stDeviceData* external,
                                               SSynchDialogWidget::stServices services, QWidget* parent)
    : QWidget(parent)
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(15, 15, 15, 15);
    m_mainLayout->setSpacing(0);

    m_internalBox = memoryBox(tr("Internal"), this);
    m_externalBox = memoryBox(tr("External"), this);
    m_label = new QLabel(tr("The following loops are available to be added to your library. Please select the "
                            "options you would like to take for each loop."),
                         this);
    m_label->setWordWrap(true);

    m_internalTable = new SSynchDialogWidget(services, this);
    // Connected before initializeUIComponents, so a disable emitted while the table is being built
    // already reaches the memory box.
    connect(m_internalTable, &SSynchDialogWidget::disableIntOrExtButton, this,
            &SSynchMainDialogWidget::onDisableIntOrExtButton, Qt::UniqueConnection);
    m_internalTable->initializeUIComponents(internal, true);
    m_externalTable = new SSynchDialogWidget(services, this);
    connect(m_externalTable, &SSynchDialogWidget::disableIntOrExtButton, this,
            &SSynchMainDialogWidget::onDisableIntOrExtButton, Qt::UniqueConnection);
    m_externalTable->initializeUIComponents(external, false);

    connect(m_internalBox, &QCheckBox::clicked, m_internalTable, &SSynchDialogWidget::onClickInternalOrExternal,
            Qt::UniqueConnection);
    connect(m_externalBox, &QCheckBox::clicked, m_externalTable, &SSynchDialogWidget::onClickInternalOrExternal,
            Qt::UniqueConnection);
    // Cross-linked after both tables exist, because each needs the other's rows for duplicate
    // names across memories.
    m_internalTable->setOtherTable(m_externalTable);
    m_externalTable->setOtherTable(m_internalTable);

    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("SSynchDialogWidgetPushButtonOk"));
    m_okButton->setMinimumWidth(100);
    // Not a default button and never focused, so Enter in a name editor edits the name instead of
    // pressing OK.
    m_okButton->setDefault(false);
    m_okButton->setAutoDefault(false);
    m_okButton->setFocusPolicy(Qt::NoFocus);
    connect(m_okButton, &QPushButton::clicked, this, &SSynchMainDialogWidget::onClickOk, Qt::UniqueConnection);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("SSynchDialogWidgetPushButtonCancel"));
    m_cancelButton->setMinimumWidth(100);
    connect(m_cancelButton, &QPushButton::clicked, this, &SSynchMainDialogWidget::onClickCancel,
            Qt::UniqueConnection);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->setContentsMargins(15, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    buttons->addSpacing(15);

    m_mainLayout->addWidget(m_label);
    m_mainLayout->addSpacing(15);
    m_mainLayout->addWidget(m_internalBox);
    m_mainLayout->addWidget(m_internalTable);
    m_mainLayout->addSpacing(20);
    m_mainLayout->addWidget(m_externalBox);
    m_mainLayout->addWidget(m_externalTable);
    m_mainLayout->addLayout(buttons);
    m_mainLayout->addSpacing(5);
}

SSyncApplier::stResult SSynchMainDialogWidget::result() const
{
    // Internal results come first, then external ones; stopped is true if either apply stopped.
    SSyncApplier::stResult all = m_internalTable->result();
    const SSyncApplier::stResult& external = m_externalTable->result();
    all.added << external.added;
    all.entries << external.entries;
    all.stopped = all.stopped || external.stopped;
    return all;
}

void SSynchMainDialogWidget::closeParent(int result)
{
    // Only a QDialog parent is closed; with any other parent the widget stays as it is.
    if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
        dialog->done(result);
}

void SSynchMainDialogWidget::onClickOk()
{
    SLOG_SCOPE();
    // done(1) accepts and hides the dialog before the long apply, so the progress dialog is the
    // only modal window shown.
    closeParent(1);
    // With both tables disabled nothing is sent to the device, but the LoopList step and the
    // summary still run.
    if (m_internalTable->isTableEnabled() || m_externalTable->isTableEnabled()) {
        stSynchronizeRequest request {m_internalTable->operationPart(), m_externalTable->operationPart()};
        // Parented to the closed dialog's owner window, because the dialog itself has just been
        // hidden.
        SProgressDialog progress(SEvent::E_SYNCHRONIZE, &request, window()->parentWidget());
        progress.execProgress();
    }
    m_internalTable->createLoopListAndAddToLibrary();
    m_externalTable->createLoopListAndAddToLibrary();
    showSummary(result());
}

void SSynchMainDialogWidget::showSummary(const SSyncApplier::stResult& result)
{
    // Nothing to report: no box appears when there are no entries and the apply was not stopped.
    if (result.entries.isEmpty() && !result.stopped)
        return;
    // A Warning icon appears when the merged result is not ok, for example when a single entry
    // failed or the apply was stopped.
    QMessageBox box(result.ok() ? QMessageBox::Information : QMessageBox::Warning, tr("Synchronize Library"),
                    SSyncApplier::headline(result), QMessageBox::Ok, window()->parentWidget());
    box.setObjectName(QStringLiteral("SSynchMainDialogWidgetMessageBoxSummary"));
    const QStringList lines = SSyncApplier::lines(result);
    // The failures are what the user must read; everything is one click away.
    QStringList failed;
    for (const SSyncApplier::stEntry& entry : result.entries) {
        if (!entry.ok)
            failed << lines.at(failed.size());
    }
    if (!failed.isEmpty())
        box.setInformativeText(failed.join(QLatin1Char('\n')));
    // The detailed text holds every line, successes included.
    box.setDetailedText(lines.join(QLatin1Char('\n')));
    box.exec();
}

void SSynchMainDialogWidget::onClickCancel()
{
    // done(0) rejects the dialog; nothing is applied.
    closeParent(0);
}

void SSynchMainDialogWidget::onDisableIntOrExtButton(bool bDisable, bool bIsInternal)
{
    // bDisable true greys the box of the memory named by bIsInternal.
    QCheckBox* box = bIsInternal ? m_internalBox : m_externalBox;
    if (box)
        box->setEnabled(!bDisable);
}
