#include "views/sloopeditactions.h"
#include "library/slooprecord.h"

#include "core/slog.h"
#include "device/sevent.h"
#include "views/sprogressdialog.h"
#include "views/spromptdialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace {
QString chooseWithDialog(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    // The overwrite question is ours: it names the file and defaults to No.
    return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

int multiplyWithWorker(const QString& source, const QString& destination, int extraCopies)
{
    stMultiplyRequest request {source, destination, extraCopies};
    SProgressDialog dialog(SEvent::E_MULTIPLY, &request, QApplication::activeWindow());
    dialog.execProgress();
    return dialog.intResult();
}

SLoopEditActions::SaveFileChooser& saveFileChooser()
{
    static SLoopEditActions::SaveFileChooser chooser = &chooseWithDialog;
    return chooser;
}
} // namespace

SLoopEditActions::SLoopEditActions(QWidget* owner) : QObject(owner), m_owner(owner)
{
}

void SLoopEditActions::setSaveFileChooser(SaveFileChooser chooser)
{
    saveFileChooser() = chooser ? std::move(chooser) : SaveFileChooser(&chooseWithDialog);
}

QWidget* SLoopEditActions::dialogParent() const
{
    return m_owner ? m_owner->window() : nullptr;
}

int SLoopEditActions::attenuate(int mode, float decibels, const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    if (selected.isEmpty())
        return -1;
    if (selected.size() >= 2)
        QMessageBox::information(dialogParent(), QString(), tr("Only the first file will be normalized/attenuated."),
                                 QMessageBox::Ok);
    return run(selected.first(), SLoopAudioEditor::levelWork(mode == 1, decibels),
               mode == 0 ? tr("Normalize") : tr("Attenuate"));
}

int SLoopEditActions::multiply(int extraCopies, const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    if (selected.isEmpty() || extraCopies < 1)
        return -1;
    if (selected.size() >= 2)
        QMessageBox::information(dialogParent(), QString(), tr("Only the first file will be multiplied."),
                                 QMessageBox::Ok);
    const QSqlRecord& row = selected.first();
    if (!SLoopAudioEditor::multiplyFits(SLoopAudioEditor::loopMilliseconds(row), extraCopies)) {
        QMessageBox box(QMessageBox::Warning, tr("File length exceeds."),
                        tr("The file can not be multiplied as the resulting file length would exceed 10 minutes."),
                        QMessageBox::Ok, dialogParent());
        box.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxTooLong"));
        box.exec();
        return -1;
    }
    const SLoopAudioEditor::Work work = [extraCopies](const QString& source, const QString& destination) {
        SLOG_PLAIN("target file path: %s, source file path: %s", qUtf8Printable(destination), qUtf8Printable(source));
        return multiplyWithWorker(source, destination, extraCopies);
    };
    return run(row, work, tr("Multiply"));
}

int SLoopEditActions::run(const QSqlRecord& row, const SLoopAudioEditor::Work& work, const QString& title)
{
    const QString source = row.value(LoopColumn::FilePath).toString();
    const QFileInfo sourceInfo(source);
    // The buttons say what they do; keeping the original is the default.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Spoolbox HD"),
                         tr("Do you want to replace the file '%1'").arg(sourceInfo.fileName()), QMessageBox::NoButton,
                         dialogParent());
    question.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxReplace"));
    question.setInformativeText(tr("Replace changes the file's audio; this can not be undone. "
                                   "Save as New keeps the file and saves the result as a new one."));
    QPushButton* replaceButton = question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* saveAsButton = question.addButton(tr("Save as New"), QMessageBox::AcceptRole);
    question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(saveAsButton);
    question.exec();
    const QAbstractButton* clicked = question.clickedButton();

    SLoopAudioEditor::stOutcome outcome;
    if (clicked == replaceButton) {
        outcome = SLoopAudioEditor::replace(row, work);
    } else if (clicked == saveAsButton) {
        const QString filter = QStringLiteral("*.") + sourceInfo.suffix();
        QString proposed = SLoopAudioEditor::proposedSaveName(source);
        QString chosen;
        for (;;) {
            chosen = saveFileChooser()(m_owner, tr("Save File"), proposed, filter);
            if (chosen.isEmpty())
                return -1;
            if (!QFileInfo::exists(chosen))
                break;
            // The file that would be lost is the one named.
            SPromptDialog prompt(tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(chosen).fileName()),
                                 dialogParent());
            prompt.setIconPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
            QPushButton* yes = prompt.addButton(tr("Yes"));
            yes->setObjectName(QStringLiteral("SPromptDialogPushButtonYes"));
            QPushButton* no = prompt.addButton(tr("No"));
            no->setObjectName(QStringLiteral("SPromptDialogPushButtonNo"));
            no->setDefault(true);
            no->setFocus();
            prompt.exec();
            if (prompt.clickedButton() == yes)
                break;
            proposed = chosen;
        }
        outcome = SLoopAudioEditor::saveAs(row, chosen, work);
    } else {
        return -1;
    }
    if (!outcome.ok) {
        tellFailure(title, outcome.error);
        return -1;
    }
    return outcome.rowId;
}

void SLoopEditActions::tellFailure(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, dialogParent());
    box.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxFailed"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}
