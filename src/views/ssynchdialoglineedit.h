#pragma once

#include "views/ssynchdialogwidget.h"

#include <QLineEdit>

// The name editor of a synchronise table row: a new name (other than the
// accepted one, ignoring case, and not empty) is reported when editing ends;
// anything else puts the accepted name back.
class SSynchDialogLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    SSynchDialogLineEdit(SSynchDialogWidget::stRowData* pRowData, const QString& name, QWidget* parent = nullptr);

    QString acceptedName() const { return m_accepted; }
    // A rename the pedal refused: the editor shows the name it had.
    void revert(const QString& name);

    // Up to 30 letters, digits, blanks and ~`!@#$%^&()[]{}-_,.; characters.
    static const QString namePattern;

Q_SIGNALS:
    void finishedEditing(SSynchDialogWidget::stRowData* pRowData, QString strNewText);

public Q_SLOTS:
    void onFinishedEditing();

private:
    SSynchDialogWidget::stRowData* m_rowData;
    QString m_accepted;
};
