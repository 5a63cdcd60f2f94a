/*
 * Edits a loop name in a synchronise table row, limited by namePattern, and remembers the last
 * name it accepted so it can report a change or put that name back.
 */
#include "views/ssynchdialoglineedit.h"

#include <QRegularExpressionValidator>

const QString SSynchDialogLineEdit::namePattern =
    QStringLiteral("^[A-Za-z0-9 ~`!@#\\$%\\^&()\\[\\]\\{\\}\\-_,.;]{0,30}$");

SSynchDialogLineEdit::SSynchDialogLineEdit(SSynchDialogWidget::stRowData* pRowData, const QString& name,
                                           QWidget* parent)
    : QLineEdit(name, parent), m_rowData(pRowData), m_accepted(name)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(namePattern), this));
    connect(this, &QLineEdit::editingFinished, this, &SSynchDialogLineEdit::onFinishedEditing, Qt::UniqueConnection);
}

void SSynchDialogLineEdit::onFinishedEditing()
{
    const QString typed = text();
    // For example, with 'Loop1' accepted, typing 'LOOP1' compares as equal, so 'Loop1' is shown
    // again and nothing is emitted.
    if (!typed.isEmpty() && typed.compare(m_accepted, Qt::CaseInsensitive) != 0) {
        m_accepted = typed;
        Q_EMIT finishedEditing(m_rowData, typed);
        return;
    }
    setText(m_accepted);
}

void SSynchDialogLineEdit::revert(const QString& name)
{
    m_accepted = name;
    setText(name);
}
