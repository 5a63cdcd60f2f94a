/*
 * Handles the window's side of importing audio files into the library, exporting a loop to a file,
 * and deleting loops from the library, a LoopList or the pedal. Each action first asks through a
 * file dialog, an SPromptDialog or a QMessageBox parented to the owner's window. It then hands the
 * work to SLoopImporter, SLoopExport, SLibraryEraser or SDeviceSlotEraser and reports partial
 * results through tell. Library and LoopList changes go through runEdit, which uses the installed
 * EditRunner when there is one and otherwise runs the SLoopEdit once itself. The import and export
 * folders start at the user's music folder (or home) and then follow each path the user picks.
 */
#include "views/sloopfileactions.h"
#include "library/slooprecord.h"

#include "audio/saudiofileinfo.h"
#include "audio/sloopexport.h"
#include "core/slog.h"
#include "library/sdeviceslotrepository.h"
#include "library/slibraryeraser.h"
#include "views/spromptdialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStyle>

#include <memory>

namespace {
// At most this many names in a message; the rest are counted.
constexpr int kListedNames = 12;

// Joins the first kListedNames paths, with native separators, one per line. When html is set, each
// path is HTML-escaped and the lines are joined with <br>. Any remaining paths are counted in a
// translated "and %n more" line; for example, 15 paths give 12 lines plus "and 3 more".
QString nameList(const QStringList& paths, bool html)
{
    QStringList shown;
    for (const QString& path : paths.mid(0, kListedNames))
        shown << (html ? QDir::toNativeSeparators(path).toHtmlEscaped() : QDir::toNativeSeparators(path));
    QString text = shown.join(html ? QStringLiteral("<br>") : QStringLiteral("\n"));
    if (paths.size() > kListedNames)
        text += (html ? QStringLiteral("<br>") : QStringLiteral("\n"))
                + QCoreApplication::translate("SLoopFileActions", "and %n more", nullptr,
                                              int(paths.size() - kListedNames));
    return text;
}

// Renders a style's standard icon as a 32×32 pixmap, the form the prompts' setIconPixmap takes.
QPixmap standardIcon(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

// Yes and No on a prompt, No the default: Enter never confirms by accident.
QPushButton* addYesNo(SPromptDialog& prompt)
{
    // Only Yes is returned, because callers compare clickedButton() against it: closing the prompt
    // any other way counts as No.
    QPushButton* yes = prompt.addButton(QCoreApplication::translate("SLoopFileActions", "Yes"));
    yes->setObjectName(QStringLiteral("SPromptDialogPushButtonYes"));
    QPushButton* no = prompt.addButton(QCoreApplication::translate("SLoopFileActions", "No"));
    no->setObjectName(QStringLiteral("SPromptDialogPushButtonNo"));
    no->setDefault(true);
    no->setFocus();
    return yes;
}

// Collects each row's LoopColumn::Id in selection order; an id that does not convert to a number
// becomes 0 through toInt.
QList<int> idsOf(const QList<QSqlRecord>& rows)
{
    QList<int> ids;
    for (const QSqlRecord& row : rows)
        ids << row.value(LoopColumn::Id).toInt();
    return ids;
}

// A row counts as holding a loop only when its IsValid column reads exactly "true"; any other text
// counts as an empty slot.
bool holdsLoop(const QSqlRecord& row)
{
    return row.value(LoopColumn::IsValid).toString() == QLatin1String("true");
}

// A pedal slot a write left unfinished: no loop, but files to clear.
bool holdsFiles(const QSqlRecord& row)
{
    // Device deletion filters with this, so half-written slots are offered for deletion along with
    // real loops.
    return holdsLoop(row) || SDeviceSlotRepository::isIncompleteRow(row);
}
} // namespace

// The QObject parent ties this object's lifetime to owner. m_owner is a QPointer, so dialogParent
// gives nullptr once the owner is gone.
SLoopFileActions::SLoopFileActions(QWidget* owner) : QObject(owner), m_owner(owner)
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Falls back to the home folder when the music location is not an existing folder.
    m_importFolder = QFileInfo(music).isDir() ? music : QDir::homePath();
    m_exportFolder = m_importFolder;
}

void SLoopFileActions::setEditRunner(EditRunner runner)
{
    // An empty runner makes runEdit run each edit directly, with no undo step.
    m_runner = std::move(runner);
}

QString SLoopFileActions::programName()
{
    // Used as the title of the questions and messages this class shows.
    return QStringLiteral("Spoolbox HD");
}

QString SLoopFileActions::deletePrompt(int count)
{
    return count == 1 ? tr("Are you sure you want to delete this file?")
                      : tr("Are you sure you want to delete selected files?");
}

QString SLoopFileActions::removeFromLoopListPrompt(int count)
{
    // Only the slots are emptied: the library and the files keep their loops.
    return count == 1 ? tr("Remove this loop from the LoopList?\nThe loop stays in the library and on your computer.")
                      : tr("Remove these %1 loops from the LoopList?\nThe loops stay in the library and on your "
                           "computer.")
                            .arg(count);
}

QWidget* SLoopFileActions::dialogParent() const
{
    // Dialogs are parented to the owner's top-level window rather than to the owner widget itself.
    // The result is null once the owner is gone, leaving the dialogs without a parent.
    return m_owner ? m_owner->window() : nullptr;
}

int SLoopFileActions::runEdit(const SLoopEdit& edit, const QString& text)
{
    // With a runner, the edit goes to it and its return value is the count of rows changed.
    if (m_runner)
        return m_runner(edit, text);
    // Without a runner, a copy is redone once and its affected() count returned. A failed redo
    // gives 0, which every caller treats as failure.
    SLoopEdit now = edit;
    return now.redo() ? now.affected() : 0;
}

bool SLoopFileActions::askIrreversible(const QString& details)
{
    QMessageBox box(QMessageBox::Question, programName(),
                    tr("This operation can not be undone. Do you want to proceed?"),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setObjectName(QStringLiteral("SLoopFileActionsMessageBoxIrreversible"));
    // No is the default, so pressing Enter never confirms a step that cannot be taken back.
    box.setDefaultButton(QMessageBox::No);
    box.setInformativeText(details);
    return box.exec() == QMessageBox::Yes;
}

void SLoopFileActions::tell(int icon, const QString& title, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::Ok, dialogParent());
    box.setObjectName(QStringLiteral("SLoopFileActionsMessageBox"));
    // Rich text is forced only when the text carries <br> or <b> tags.
    if (text.contains(QLatin1String("<br>")) || text.contains(QLatin1String("<b>")))
        box.setTextFormat(Qt::RichText);
    box.setInformativeText(details);
    box.exec();
}

// ---- Import -----------------------------------------------------------------------------------

int SLoopFileActions::addWithDialog()
{
    SLOG_SCOPE();
    // Opens in the last import folder, filtered to the loop file patterns, and accepts several
    // existing files.
    QFileDialog dialog(dialogParent(), tr("Select Files"), m_importFolder, SAudioFileInfo::loopFilePatterns());
    dialog.setObjectName(QStringLiteral("SContentViewFileDialogAdd"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Cancelling, or accepting with nothing selected, imports nothing and leaves m_importFolder
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QStringList chosen = dialog.selectedFiles();
    // The next Add opens in the folder of the first chosen file.
    m_importFolder = QFileInfo(chosen.first()).absolutePath();
    // A name typed into the dialog is held to the same rule as a drop.
    bool rejected = false;
    QStringList badNames;
    // collectFiles sets rejected when some paths are not loop files, and fills badNames with names
    // it could not take. Both are reported before the remaining files are imported.
    const QStringList files = SLoopImporter::collectFiles(chosen, &rejected, nullptr, &badNames);
    if (rejected)
        tell(QMessageBox::Information, programName(),
             tr("Only files of type \"%1\" will be imported.").arg(SAudioFileInfo::loopFilePatterns()));
    tellBadNames(badNames);
    return importFiles(files, SLoopImporter::E_ORIGIN_DIALOG);
}

int SLoopFileActions::addDropped(const QList<QUrl>& urls)
{
    SLOG_SCOPE();
    QStringList paths;
    bool rejected = false;
    // A URL that is not a local file cannot be read; it only marks the drop as partly rejected.
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            rejected = true;
    }
    bool rejectedFile = false;
    QStringList badNames;
    const QStringList files = SLoopImporter::collectFiles(paths, &rejectedFile, nullptr, &badNames);
    // One notice covers both kinds of rejection: non-local URLs and files of another type.
    if (rejected || rejectedFile)
        tell(QMessageBox::Information, programName(),
             tr("Only files of type \"%1\" will be imported.").arg(SAudioFileInfo::loopFilePatterns()));
    tellBadNames(badNames);
    return importFiles(files, SLoopImporter::E_ORIGIN_DROP);
}

void SLoopFileActions::tellBadNames(const QStringList& names)
{
    if (names.isEmpty())
        return;
    QStringList shown;
    // Shows at most ten names, a fixed count separate from kListedNames; for example, 14 names
    // show ten lines plus "and 4 more".
    for (const QString& name : names.mid(0, 10))
        shown << QDir::toNativeSeparators(name);
    if (names.size() > shown.size())
        shown << tr("and %n more", nullptr, int(names.size() - shown.size()));
    tell(QMessageBox::Information, programName(),
         tr("These files and folders were not imported because their names are not valid UTF-8. Rename them to "
            "import them:\n%1")
             .arg(shown.join(QLatin1Char('\n'))));
}

int SLoopFileActions::importFiles(const QStringList& files, SLoopImporter::E_ORIGIN origin)
{
    SLOG_SCOPE();
    if (files.isEmpty())
        return 0;
    std::unique_ptr<QProgressDialog> progress;
    // Imports of fewer than kProgressFrom (20) files get no dialog, and the step callback then
    // always answers true, so they cannot be cancelled.
    if (files.size() >= kProgressFrom) {
        progress = std::make_unique<QProgressDialog>(tr("Adding loops to the library..."), tr("Cancel"), 0,
                                                     int(files.size()), dialogParent());
        progress->setObjectName(QStringLiteral("SLoopFileActionsProgressDialogImport"));
        progress->setWindowTitle(tr("Add To Library"));
        progress->setWindowModality(Qt::WindowModal);
        // The dialog shows at once. Auto-close and auto-reset are off, so reaching the maximum
        // neither hides nor rewinds it while the importer is still reporting. The dialog goes away
        // only at progress.reset().
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumWidth(420);
        progress->setValue(0);
    }
    QElapsedTimer sinceShown;
    // The importer calls this with the count of files done so far, the total and the current file;
    // returning false asks it to stop.
    const auto step = [&](int done, int total, const QString& file) {
        if (!progress)
            return true;
        // Repainting for every file would cost more than reading it; every 100
        // files or 40 ms keeps the window and Cancel answering.
        if (done == 0 || done == total || done % 100 == 0 || sinceShown.elapsed() >= 40) {
            // The label names the next file, counted from 1: at done 4 of 30 it reads "Adding loop
            // 5 of 30". It is left alone at done == total.
            if (done < total)
                progress->setLabelText(tr("Adding loop %1 of %2\n%3")
                                           .arg(done + 1)
                                           .arg(total)
                                           .arg(QFileInfo(file).fileName()));
            progress->setValue(done);
            // Restarts the 40 ms window after each repaint.
            sinceShown.start();
        }
        // Cancel is polled on every call, including the calls that skip the repaint.
        return !progress->wasCanceled();
    };
    // After a cancel, batch.records still holds what was read up to that point, and it is added
    // below.
    const SLoopImporter::stBatch batch = SLoopImporter::read(files, origin, step);
    // The dialog is closed before the edit and the messages, so it never stands over them.
    progress.reset();
    if (batch.cancelled)
        SLOG_DEBUG("Import cancelled after %d of %d files", int(batch.records.size()), int(files.size()));

    int added = 0;
    if (!batch.records.isEmpty()) {
        // All the records go in as one edit, so one undo takes back the whole import.
        added = runEdit(SLoopEdit::insertion(batch.records), tr("Add To Library"));
        if (added <= 0)
            tell(QMessageBox::Warning, programName(), tr("The loops could not be added to the library."));
    }
    // Each file over the length limit gets its own sentence with its path in bold. The path is
    // HTML-escaped because the box forces rich text.
    if (!batch.tooLong.isEmpty()) {
        QStringList sentences;
        for (const QString& path : batch.tooLong)
            sentences << tr("The file ") + QStringLiteral("<b>") + QStringLiteral("%1 ").arg(path.toHtmlEscaped())
                             + QStringLiteral("</b>") + tr("can not be added to library as its length exceeds 10 minutes.");
        QMessageBox box(QMessageBox::Warning, tr("File length exceeds."), sentences.join(QStringLiteral("<br>")),
                        QMessageBox::Ok, dialogParent());
        box.setObjectName(QStringLiteral("SLoopFileActionsMessageBoxLength"));
        box.setTextFormat(Qt::RichText);
        box.exec();
    }
    // The unreadable paths go into the box's details, as plain lines.
    if (!batch.unreadable.isEmpty())
        tell(QMessageBox::Warning, programName(),
             tr("These files could not be read as audio and were not added to library:"),
             nameList(batch.unreadable, false));
    // Said once for all of them: the library holds these files or their samples already.
    if (!batch.alreadyInLibrary.isEmpty()) {
        const int count = int(batch.alreadyInLibrary.size());
        tell(QMessageBox::Information, programName(),
             count == 1 ? tr("Already in the library: 1 file") : tr("Already in the library: %1 files").arg(count),
             nameList(batch.alreadyInLibrary, false));
    }
    // Only loops actually inserted count, not files left out or loops skipped by a cancel.
    return added;
}

// ---- Export -----------------------------------------------------------------------------------

bool SLoopFileActions::exportLoop(const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    if (selected.isEmpty())
        return false;
    // With several rows selected, the user is told and the export continues with the first row.
    if (selected.size() > 1)
        tell(QMessageBox::Information, programName(), tr("Only the first file will be exported."));
    const QSqlRecord& row = selected.first();
    const QString source = row.value(LoopColumn::FilePath).toString();

    QString target;
    // The save dialog comes back until the user picks a free name, agrees to replace a taken one,
    // or cancels.
    for (;;) {
        QFileDialog dialog(dialogParent(), tr("Save As"), m_exportFolder, SLoopExport::dialogFilter());
        dialog.setObjectName(QStringLiteral("SContentViewFileDialogExport"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt's own overwrite check is off. The path that matters is the one targetPath derives
        // from the typed name and the chosen filter, and that path is checked below.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()
            || dialog.selectedFiles().first().isEmpty())
            return false;
        const QString chosen = dialog.selectedFiles().first();
        // Remembered even if the user cancels on a later round of the loop.
        m_exportFolder = QFileInfo(chosen).absolutePath();
        target = SLoopExport::targetPath(chosen, dialog.selectedNameFilter());
        // A dangling symbolic link counts as taken: exists() follows the link and reports false
        // for it, so isSymLink catches it.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            break;
        SPromptDialog prompt(tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(target).fileName()),
                             dialogParent());
        prompt.setObjectName(QStringLiteral("SPromptDialogReplace"));
        prompt.setWindowTitle(programName());
        prompt.setIconPixmap(standardIcon(QStyle::SP_MessageBoxWarning));
        QPushButton* yes = addYesNo(prompt);
        prompt.exec();
        // Any answer other than Yes, including closing the prompt, reopens the save dialog.
        if (prompt.clickedButton() == yes)
            break;
    }
    QString error;
    // On failure, exportFile fills error, which the warning shows as its details.
    if (SLoopExport::exportFile(source, target, &error))
        return true;
    tell(QMessageBox::Warning, programName(), tr("The loop could not be exported."), error);
    return false;
}

// ---- Delete -----------------------------------------------------------------------------------

bool SLoopFileActions::deleteLibraryLoops(const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    const QList<int> ids = idsOf(selected);
    if (ids.isEmpty())
        return false;
    SPromptDialog prompt(deletePrompt(int(ids.size())), dialogParent());
    prompt.setObjectName(QStringLiteral("SPromptDialogDeleteLibrary"));
    prompt.setWindowTitle(programName());
    prompt.setIconPixmap(standardIcon(QStyle::SP_MessageBoxQuestion));
    QRadioButton* libraryOnly = prompt.addRadioButton(tr("Delete from library only"));
    libraryOnly->setObjectName(QStringLiteral("SPromptDialogRadioButtonLibraryOnly"));
    QRadioButton* withFiles = prompt.addRadioButton(tr("Delete from library and computer"));
    withFiles->setObjectName(QStringLiteral("SPromptDialogRadioButtonLibraryAndComputer"));
    QPushButton* yes = addYesNo(prompt);
    prompt.exec();
    if (prompt.clickedButton() != yes)
        return false;

    // Anything but the second choice, including no choice at all, deletes from the library only.
    if (prompt.selectedRadioButton() != withFiles) {
        // This path goes through runEdit, so it can be undone; the files are not touched.
        const int deleted = runEdit(SLoopEdit::deletion(ids), tr("Delete"));
        if (deleted <= 0) {
            tell(QMessageBox::Warning, programName(), tr("The selected loops could not be deleted from the library."));
            return false;
        }
        // Fewer rows changed than ids selected means some loops were already gone. For example, 3
        // of 5 deleted gives a warning but still returns true.
        if (deleted < ids.size())
            tell(QMessageBox::Warning, programName(),
                 tr("%1 of the %2 selected loops were deleted; the others were no longer in the library.")
                     .arg(deleted)
                     .arg(ids.size()));
        return true;
    }

    QStringList files;
    // Distinct non-empty file paths, in selection order, listed in the confirmation.
    for (const QSqlRecord& row : selected) {
        const QString path = row.value(LoopColumn::FilePath).toString();
        if (!path.isEmpty() && !files.contains(path))
            files << path;
    }
    // Deleting with files bypasses runEdit and leaves no undo step, hence this second, stricter
    // question.
    if (!askIrreversible(tr("The loops leave the library and these files leave their folder for the desktop's "
                            "trash, or are deleted where there is no trash (a file that other loops still use is "
                            "kept):\n")
                         + nameList(files, false)))
        return false;
    // The eraser reports which rows left the library, which files were deleted and which of those
    // went to the trash, plus any failures.
    const SLibraryEraser::stOutcome outcome = SLibraryEraser::erase(ids);
    // Failures are reported in preference to the "no longer in the library" warning; only one of
    // the two warnings is shown.
    if (!outcome.failures.isEmpty())
        tell(QMessageBox::Warning, programName(),
             tr("%n loop(s) could not be deleted and stay in the library:", nullptr, int(outcome.failures.size())),
             outcome.failures.join(QLatin1Char('\n')));
    else if (outcome.deletedRows.isEmpty())
        tell(QMessageBox::Warning, programName(), tr("The selected loops were no longer in the library."));
    QStringList untrashed;
    // Files deleted but not moved to the trash are gone for good, so they are named separately.
    for (const QString& file : outcome.deletedFiles) {
        if (!outcome.trashedFiles.contains(file))
            untrashed << file;
    }
    if (!untrashed.isEmpty())
        tell(QMessageBox::Information, programName(), tr("There was no trash for these files; they were deleted:"),
             nameList(untrashed, false));
    // True when any row left the library, even if others failed.
    return !outcome.deletedRows.isEmpty();
}

bool SLoopFileActions::deleteLoopListLoops(const QList<QSqlRecord>& selected)
{
    SLOG_SCOPE();
    QList<QSqlRecord> loops;
    // Only slots holding a loop are kept; when none remain, nothing is asked.
    for (const QSqlRecord& row : selected) {
        if (holdsLoop(row))
            loops << row;
    }
    if (loops.isEmpty())
        return false;
    SPromptDialog prompt(removeFromLoopListPrompt(int(loops.size())), dialogParent());
    prompt.setObjectName(QStringLiteral("SPromptDialogDeleteLoopList"));
    prompt.setWindowTitle(programName());
    prompt.setIconPixmap(standardIcon(QStyle::SP_MessageBoxQuestion));
    QPushButton* yes = addYesNo(prompt);
    prompt.exec();
    if (prompt.clickedButton() != yes)
        return false;
    // The emptying edit clears the slots only, and it can be undone through runEdit.
    if (runEdit(SLoopEdit::emptying(idsOf(loops)), tr("Delete")) <= 0) {
        tell(QMessageBox::Warning, programName(), tr("The selected slots could not be emptied."));
        return false;
    }
    return true;
}

bool SLoopFileActions::deleteDeviceLoops(const QList<QSqlRecord>& selected, bool internal, SDeviceHandler* handler,
                                         SDeviceSlotEraser::stOutcome* outcome)
{
    SLOG_SCOPE();
    QList<QSqlRecord> loops;
    QStringList slotNames;
    for (const QSqlRecord& row : selected) {
        // Keeps slots with a loop and slots left incomplete by an unfinished write; every other
        // row is skipped.
        if (!holdsFiles(row))
            continue;
        loops << row;
        // Zero-pads the slot number to two digits before the name; for example, slot 7 named
        // "Intro" becomes "07 Intro".
        slotNames << QStringLiteral("%1 %2").arg(row.value(LoopColumn::SlotNumber).toInt(), 2, 10, QLatin1Char('0'))
                         .arg(row.value(LoopColumn::Name).toString());
    }
    if (loops.isEmpty())
        return false;
    const QString memory = internal ? tr("internal memory") : tr("external memory");
    if (!askIrreversible(tr("These loops are deleted from the pedal's %1:\n").arg(memory)
                         + nameList(slotNames, false)))
        return false;
    // Only the filtered rows reach the eraser. The result is copied to outcome before any message,
    // so the caller gets the memory figures even when some slots failed.
    const SDeviceSlotEraser::stOutcome result = SDeviceSlotEraser::erase(handler, loops, internal);
    if (outcome)
        *outcome = result;
    if (!result.failedSlots.isEmpty()) {
        QStringList slots;
        for (int slot : result.failedSlots)
            slots << QString::number(slot);
        // The failed slot numbers are listed comma-separated, together with the memory's name.
        tell(QMessageBox::Warning, programName(),
             tr("The pedal did not delete slot(s) %1 of its %2; they keep their loops.")
                 .arg(slots.join(QStringLiteral(", ")), memory));
    }
    // True when at least one slot was emptied, even if others failed.
    return !result.emptiedSlots.isEmpty();
}
