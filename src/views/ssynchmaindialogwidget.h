#pragma once

#include "views/ssynchdialogwidget.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The content of the "Synchronize Library" dialog: one table per memory of the
// pedal, each under its "Internal" or "External" box, and OK and Cancel. OK
// closes the dialog, applies both tables under a progress dialog, registers the
// copies and says in one summary what was done and what failed.
class SSynchMainDialogWidget : public QWidget
{
    Q_OBJECT
public:
    // parent: the dialog the widget fills (closed with done()).
    SSynchMainDialogWidget(const stDeviceData* internal, const stDeviceData* external,
                           SSynchDialogWidget::stServices services, QWidget* parent = nullptr);

    SSynchDialogWidget* internalTable() const { return m_internalTable; }
    SSynchDialogWidget* externalTable() const { return m_externalTable; }
    QCheckBox* internalCheckBox() const { return m_internalBox; }
    QCheckBox* externalCheckBox() const { return m_externalBox; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The apply of both tables, once OK ran.
    SSyncApplier::stResult result() const;

public Q_SLOTS:
    void onClickOk();
    void onClickCancel();
    void onDisableIntOrExtButton(bool bDisable, bool bIsInternal);

private:
    void closeParent(int result);
    void showSummary(const SSyncApplier::stResult& result);

    QVBoxLayout* m_mainLayout = nullptr;
    QLabel* m_label = nullptr;
    SSynchDialogWidget* m_internalTable = nullptr;
    SSynchDialogWidget* m_externalTable = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QCheckBox* m_internalBox = nullptr;
    QCheckBox* m_externalBox = nullptr;
};
