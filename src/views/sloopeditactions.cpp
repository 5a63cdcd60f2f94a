/*
 * Runs the loop edit commands on library rows: normalize or attenuate and multiply on the first
 * selected loop, and Level to Loudness and Fit to Tempo on the whole selection. Each command
 * gathers its figures or checks, then asks whether to replace the file or save the result as new.
 * run hands single-file edits to SLoopAudioEditor, and shape hands batches to SLoopShaper under a
 * cancellable progress dialog. Save-as paths pass through chooseSaveTarget. Integer commands
 * return -1 when nothing was done.
 */
#include "views/sloopeditactions.h"
#include "library/slooprecord.h"

#include "core/slog.h"
#include "core/stsettings.h"
#include "device/sevent.h"
#include "views/sprogressdialog.h"
#include "views/spromptdialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QVBoxLayout>

#include <cmath>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace {
// This is the default chooser; setSaveFileChooser can replace it, and passing it an empty chooser
// brings this one back.
QString chooseWithDialog(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    // The overwrite question is ours: it names the file and defaults to No.
    return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

// Level to Loudness and Fit to Tempo ask for their figures the same way: a
// few words on what happens, the figures, OK and Cancel.
class FiguresDialog
{
public:
    // The dialog is a member, so it and the widgets parented on it live as long as this object.
    // The form sits under the intro label and above the note and buttons that exec adds.
    FiguresDialog(QWidget* parent, const QString& objectName, const QString& title, const QString& intro)
        : m_dialog(parent), m_layout(new QVBoxLayout(&m_dialog)), m_form(new QFormLayout)
    {
        m_dialog.setObjectName(objectName);
        m_dialog.setWindowTitle(title);
        auto* label = new QLabel(intro, &m_dialog);
        label->setWordWrap(true);
        m_layout->addWidget(label);
        m_layout->addLayout(m_form);
    }

    // The range is set before the value, so a stored value outside it is clamped: a saved loudness
    // of -50 shows as -40 LUFS.
    QDoubleSpinBox* addFigure(const QString& objectName, const QString& label, double minimum, double maximum,
                              double step, const QString& suffix, double value)
    {
        auto* box = new QDoubleSpinBox(&m_dialog);
        box->setObjectName(objectName);
        box->setRange(minimum, maximum);
        box->setDecimals(1);
        box->setSingleStep(step);
        box->setSuffix(suffix);
        box->setValue(value);
        m_form->addRow(label, box);
        return box;
    }

    // note, when given, stands under the figures.
    bool exec(const QString& note = QString())
    {
        if (!note.isEmpty())
            m_layout->addWidget(new QLabel(note, &m_dialog));
        // The buttons are added here, after every figure and the note, so they end up at the
        // bottom of the dialog.
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &m_dialog);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("SLoopEditActionsPushButtonOk"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &m_dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &m_dialog, &QDialog::reject);
        m_layout->addWidget(buttons);
        return m_dialog.exec() == QDialog::Accepted;
    }

private:
    QDialog m_dialog;
    QVBoxLayout* m_layout;
    QFormLayout* m_form;
};

// Multiplication runs as a worker event behind a progress dialog. The request lives on this stack
// frame for the whole run, and the dialog's integer result is returned directly.
int multiplyWithWorker(const QString& source, const QString& destination, int extraCopies)
{
    stMultiplyRequest request {source, destination, extraCopies};
    SProgressDialog dialog(SEvent::E_MULTIPLY, &request, QApplication::activeWindow());
    dialog.execProgress();
    return dialog.intResult();
}
} // namespace

// Starts with the file-dialog chooser; setSaveFileChooser can swap it.
SLoopEditActions::SLoopEditActions(QWidget* owner) : QObject(owner), m_owner(owner), m_chooseSaveFile(&chooseWithDialog)
{
}

void SLoopEditActions::setSaveFileChooser(SaveFileChooser chooser)
{
    m_chooseSaveFile = chooser ? std::move(chooser) : SaveFileChooser(&chooseWithDialog);
}

QString SLoopEditActions::chooseSaveTarget(QString proposed, const QString& filter) const
{
    // Loops until the user cancels, picks a name that does not exist yet, or agrees to replace an
    // existing file.
    for (;;) {
        const QString chosen = m_chooseSaveFile(m_owner, tr("Save File"), proposed, filter);
        // An empty result means the chooser was cancelled and is returned as is. A path that does
        // not exist needs no question.
        if (chosen.isEmpty() || !QFileInfo::exists(chosen))
            return chosen;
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
            return chosen;
        // Answering No, or closing the prompt, opens the chooser again at the name just refused,
        // so the user can edit it.
        proposed = chosen;
    }
}

QWidget* SLoopEditActions::dialogParent() const
{
    // Null when there is no owner, so dialogs then open without a parent.
    return m_owner ? m_owner->window() : nullptr;
}

int SLoopEditActions::attenuate(int mode, float decibels, const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    // -1 tells the caller nothing was changed; any other value is the row id from the outcome.
    if (selected.isEmpty())
        return -1;
    if (selected.size() >= 2)
        QMessageBox::information(dialogParent(), QString(), tr("Only the first file will be normalized/attenuated."),
                                 QMessageBox::Ok);
    // Only mode 1 makes levelWork attenuate. The title is used for the failure message.
    return run(selected.first(), SLoopAudioEditor::levelWork(mode == 1, decibels),
               mode == 0 ? tr("Normalize") : tr("Attenuate"));
}

int SLoopEditActions::multiply(int extraCopies, const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    // extraCopies counts the copies added after the original, so at least one is needed for
    // anything to change.
    if (selected.isEmpty() || extraCopies < 1)
        return -1;
    if (selected.size() >= 2)
        QMessageBox::information(dialogParent(), QString(), tr("Only the first file will be multiplied."),
                                 QMessageBox::Ok);
    const QSqlRecord& row = selected.first();
    // The length check comes before any question, so a loop too long to multiply is refused before
    // the user is asked about replacing.
    if (!SLoopAudioEditor::multiplyFits(SLoopAudioEditor::loopMilliseconds(row), extraCopies)) {
        QMessageBox box(QMessageBox::Warning, tr("File length exceeds."),
                        tr("The file can not be multiplied as the resulting file length would exceed 10 minutes."),
                        QMessageBox::Ok, dialogParent());
        box.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxTooLong"));
        box.exec();
        return -1;
    }
    // The work captures only the copy count. run supplies the source and destination paths,
    // whether the user replaces the file or saves a new one.
    const SLoopAudioEditor::Work work = [extraCopies](const QString& source, const QString& destination) {
        SLOG_PLAIN("target file path: %s, source file path: %s", qUtf8Printable(destination), qUtf8Printable(source));
        return multiplyWithWorker(source, destination, extraCopies);
    };
    return run(row, work, tr("Multiply"));
}

int SLoopEditActions::run(const QSqlRecord& row, const SLoopAudioEditor::Work& work, const QString& title)
{
    // The source's path is read from the row. A .wav loop later gets *.wav as its save filter.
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
    // Only the two added buttons lead anywhere. Cancel, Escape or closing the box falls through to
    // -1.
    const QAbstractButton* clicked = question.clickedButton();

    SLoopAudioEditor::stOutcome outcome;
    if (clicked == replaceButton) {
        outcome = SLoopAudioEditor::replace(row, work);
    } else if (clicked == saveAsButton) {
        const QString filter = QStringLiteral("*.") + sourceInfo.suffix();
        QString proposed = SLoopAudioEditor::proposedSaveName(source);
        const QString chosen = chooseSaveTarget(proposed, filter);
        if (chosen.isEmpty())
            return -1;
        // saveAs gets the path the user confirmed, which may be an existing file they agreed to
        // replace.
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

int SLoopEditActions::askReplace(const QString& text)
{
    // The buttons say what they do; keeping the originals is the default.
    QMessageBox question(QMessageBox::Question, QStringLiteral("Spoolbox HD"), text, QMessageBox::NoButton,
                         dialogParent());
    question.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxReplace"));
    question.setInformativeText(tr("Replace changes the files' audio; Undo puts it back while Spoolbox HD stays open. "
                                   "Save as New keeps the files and saves the results as new loops beside them."));
    QPushButton* replaceButton = question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* saveAsButton = question.addButton(tr("Save as New"), QMessageBox::AcceptRole);
    question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(saveAsButton);
    question.exec();
    const QAbstractButton* clicked = question.clickedButton();
    // Maps the answer to 1 for Replace, 0 for Save as New, and -1 for Cancel or closing the box.
    // shape relies on these values.
    return clicked == replaceButton ? 1 : clicked == saveAsButton ? 0 : -1;
}

SLoopEditActions::stShapeOutcome SLoopEditActions::levelToLoudness(const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    if (selected.isEmpty())
        return {};
    // Every read and write of the stored loudness figures holds the settings lock.
    stSettings& preferences = applicationSettings();
    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_LEVEL;
    {
        QMutexLocker locker(&preferences.lock);
        settings.targetLufs = preferences.loudnessTarget;
        settings.ceilingDbtp = preferences.truePeakCeiling;
    }
    FiguresDialog dialog(dialogParent(), QStringLiteral("SLoopEditActionsDialogLevel"), tr("Level to Loudness"),
                         tr("Brings %n loop(s) to one integrated loudness. Where the gain alone would raise the "
                            "peaks over the ceiling, a limiter takes them down.",
                            nullptr, int(selected.size())));
    QDoubleSpinBox* loudness = dialog.addFigure(QStringLiteral("SLoopEditActionsSpinLoudness"),
                                                tr("Integrated loudness:"), -40.0, -5.0, 0.5, QStringLiteral(" LUFS"),
                                                settings.targetLufs);
    QDoubleSpinBox* ceiling = dialog.addFigure(QStringLiteral("SLoopEditActionsSpinCeiling"), tr("True peak ceiling:"),
                                               -12.0, 0.0, 0.5, QStringLiteral(" dBTP"), settings.ceilingDbtp);
    // Cancel returns an empty outcome and leaves the stored figures untouched. Only an accepted
    // dialog saves them.
    if (!dialog.exec(tr("These figures are kept for next time.")))
        return {};
    settings.targetLufs = loudness->value();
    settings.ceilingDbtp = ceiling->value();
    {
        QMutexLocker locker(&preferences.lock);
        preferences.loudnessTarget = settings.targetLufs;
        preferences.truePeakCeiling = settings.ceilingDbtp;
    }
    // The figures are saved before shaping starts, so they are kept even if the user then cancels
    // the replace question.
    saveLevelSettings(preferences);
    return shape(selected, settings, tr("Level to Loudness"));
}

SLoopEditActions::stShapeOutcome SLoopEditActions::fitToTempo(const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    if (selected.isEmpty())
        return {};
    // The first selected loop with a positive tempo supplies the proposal; loops before it without
    // one are skipped.
    double first = 0.0;
    for (const QSqlRecord& row : selected) {
        first = SLoopShaper::loopTempo(row);
        if (first > 0.0)
            break;
    }
    // Written as not-greater-than-zero, so a NaN tempo also counts as missing.
    if (!(first > 0.0)) {
        tellFailure(tr("Fit to Tempo"),
                    tr("No selected loop has a tempo to fit from: type one in the Tempo column, or let the analysis "
                       "detect it."));
        return {};
    }
    FiguresDialog dialog(dialogParent(), QStringLiteral("SLoopEditActionsDialogFit"), tr("Fit to Tempo"),
                         tr("Stretches %n loop(s) to one tempo with the pitch kept; each becomes a whole number "
                            "of beats long at it.",
                            nullptr, int(selected.size())));
    // The proposal is rounded to one decimal to match the box: 119.96 BPM shows as 120.0.
    QDoubleSpinBox* tempo = dialog.addFigure(QStringLiteral("SLoopEditActionsSpinTempo"), tr("Tempo:"), 30.0, 300.0,
                                             1.0, QStringLiteral(" BPM"), std::round(first * 10.0) / 10.0);
    if (!dialog.exec())
        return {};
    SLoopShaper::stSettings settings;
    settings.kind = SLoopShaper::E_FIT;
    settings.tempo = tempo->value();
    return shape(selected, settings, tr("Fit to Tempo"));
}

SLoopEditActions::stShapeOutcome SLoopEditActions::shape(const QList<QSqlRecord>& selected,
                                                         SLoopShaper::stSettings settings, const QString& title)
{
    // Both callers return early on an empty selection, so first() always has a row here. The file
    // name appears only in the single-loop question.
    const QString firstFile = QFileInfo(selected.first().value(QStringLiteral("filepath")).toString()).fileName();
    const int answer = askReplace(selected.size() == 1
                                      ? tr("Do you want to replace the file '%1'").arg(firstFile)
                                      : tr("Do you want to replace the files of %n loops?", nullptr,
                                           int(selected.size())));
    if (answer < 0)
        return {};
    settings.replace = answer == 1;
    QStringList targets;
    // targets stays empty for Replace and for several loops. Only a single loop saved as new
    // passes a chosen path.
    if (!settings.replace && selected.size() == 1) {
        // One loop: its new name is the user's, as with the other edits.
        const QString source = selected.first().value(QStringLiteral("filepath")).toString();
        const QString filter = QStringLiteral("*.") + QFileInfo(source).suffix();
        QString proposed = SLoopShaper::newFileName(source, SLoopShaper::fileTag(settings));
        const QString chosen = chooseSaveTarget(proposed, filter);
        if (chosen.isEmpty())
            return {};
        targets << chosen;
    }

    QList<int> ids;
    for (const QSqlRecord& row : selected)
        ids << row.value(QStringLiteral("id")).toInt();
    // Progress runs from 0 to the loop count. Being window-modal with no minimum duration, it
    // shows at once and blocks only the owner's window.
    QProgressDialog progress(title, tr("Cancel"), 0, int(ids.size()), dialogParent());
    progress.setObjectName(QStringLiteral("SLoopEditActionsProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    auto shaper = std::make_unique<SLoopShaper>();
    // The callback labels the loop about to be worked on, counting from 1: index 0 of 3 reads name
    // (1 of 3). It returns false once the user has cancelled.
    const bool changed = shaper->run(ids, settings, targets, [&progress](int index, int count, const QString& name) {
        progress.setLabelText(tr("%1 (%2 of %3)").arg(name).arg(index + 1).arg(count));
        progress.setValue(index);
        return !progress.wasCanceled();
    });
    // Setting the maximum closes the dialog, whether the run finished or stopped early.
    progress.setValue(int(ids.size()));
    stShapeOutcome outcome;
    outcome.title = title;
    // The summary is built from the shaper's reports even when nothing changed, so problems and
    // untouched loops are still reported.
    summarize(*shaper, settings, outcome);
    if (changed)
        outcome.shaper = std::move(shaper);
    return outcome;
}

void SLoopEditActions::summarize(const SLoopShaper& shaper, const SLoopShaper::stSettings& settings,
                                 stShapeOutcome& outcome)
{
    QStringList lines;
    QStringList heavy;
    bool trouble = !shaper.lastError().isEmpty();
    for (const SLoopShaper::stReport& report : shaper.reports()) {
        // Names are HTML-escaped because the summary is shown as rich text. A report's problem
        // text is added as it stands.
        const QString name = report.name.toHtmlEscaped();
        if (!report.problem.isEmpty()) {
            trouble = true;
            lines << report.problem;
        } else if (report.leftAlone) {
            lines << (settings.kind == SLoopShaper::E_FIT
                          ? tr("%1: already at %2 BPM, left as it was.").arg(name, QString::number(settings.tempo, 'f', 1))
                          : tr("%1: silent or already changed, left as it was.").arg(name));
        } else if (report.changed && settings.kind == SLoopShaper::E_LEVEL) {
            QString line = tr("%1: %2 LUFS, true peak %3 dBTP")
                               .arg(name, QString::number(report.lufsAfter, 'f', 1),
                                    QString::number(report.truePeakAfterDb, 'f', 1));
            // Limiting of 0.05 dB or less, which would print as 0.0 at one decimal, is reported as
            // no limiting.
            line += report.limitingDb > 0.05 ? tr(", %1 dB of limiting").arg(report.limitingDb, 0, 'f', 1)
                                             : tr(", no limiting");
            lines << line;
            // Loops limited by more than kWarnLimitingDb are collected for a closing warning, and
            // any one of them makes the box a warning.
            if (report.limitingDb > SLoopShaper::kWarnLimitingDb)
                heavy << name;
        } else if (report.changed) {
            // %n takes the beat count for the plural, and %1 to %3 take the name and the tempos
            // before and after: name: 100.0 → 120.0 BPM, 8 beats.
            lines << tr("%1: %2 → %3 BPM, %n beat(s)", nullptr, report.beats)
                         .arg(name, QString::number(report.fromBpm, 'f', 1), QString::number(report.toBpm, 'f', 1));
        }
    }
    QString text = lines.join(QStringLiteral("<br>"));
    // A general error from the shaper goes first, above the per-loop lines.
    if (!shaper.lastError().isEmpty())
        text.prepend(shaper.lastError().toHtmlEscaped() + QStringLiteral("<br>"));
    if (!heavy.isEmpty())
        text += QStringLiteral("<br><br>")
                + tr("More than %1 dB of limiting changes the sound of a loop: listen to %2 before a gig.")
                      .arg(SLoopShaper::kWarnLimitingDb, 0, 'f', 0)
                      .arg(heavy.join(QStringLiteral(", ")));
    outcome.summary = text;
    // A per-loop problem, a shaper error or heavy limiting each turns the box into a warning.
    outcome.warning = trouble || !heavy.isEmpty();
}

void SLoopEditActions::tellSummary(const stShapeOutcome& outcome)
{
    // An empty summary shows nothing, as with the default outcome returned when the user
    // cancelled.
    if (outcome.summary.isEmpty())
        return;
    QMessageBox box(outcome.warning ? QMessageBox::Warning : QMessageBox::Information, outcome.title,
                    outcome.summary, QMessageBox::Ok, dialogParent());
    box.setObjectName(QStringLiteral("SLoopEditActionsMessageBoxSummary"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}
