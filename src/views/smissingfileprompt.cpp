/*
 * Handles a loop row whose file is gone. ask first checks applies, then shows a warning box
 * offering Locate, Delete and Cancel, and either removes the row or opens a file dialog and
 * repoints the row through locate. remove deletes a library row outright and otherwise empties the
 * LoopList slot the row sits in. locate rewrites name, path, description, optionally length, and a
 * fresh patch id when the row had one, then writes the record back through SLoopRepository keyed
 * by the row's id.
 */
#include "views/smissingfileprompt.h"

#include "audio/saudiofileinfo.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "library/ssqltablemodel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

double SMissingFilePrompt::headerLength(const QString& path)
{
    return SAudioFileInfo::read(path).seconds();
}

bool SMissingFilePrompt::applies(const QSqlRecord& row)
{
    // Pedal rows never ask, nor rows whose file is still present; of the rest, only library rows
    // and rows passing isValidRow ask.
    if (SSqlTableModel::isDeviceRow(row) || SSqlTableModel::hasFile(row))
        return false;
    return SSqlTableModel::isLibraryRow(row) || SSqlTableModel::isValidRow(row);
}

SMissingFilePrompt::E_OUTCOME SMissingFilePrompt::ask(const QSqlRecord& row, QWidget* dialogParent,
                                                      const LengthMeasurer& measure)
{
    if (!applies(row))
        return E_NOTHING;
    const QString path = row.value(LoopColumn::FilePath).toString();
    // The path is HTML-escaped because the box shows rich text, so a name holding < or & is not
    // read as markup.
    QMessageBox box(QMessageBox::Warning, tr("File not found."),
                    tr("The file ") + QStringLiteral("<b>") + QStringLiteral("%1 ").arg(path.toHtmlEscaped()) +
                        QStringLiteral("</b>") + tr("could not be found. ") +
                        tr("Would you like to locate the file or delete it from the library?"),
                    QMessageBox::NoButton, nullptr);
    box.setObjectName(QStringLiteral("SContentViewMessageBoxFileNotFound"));
    box.setTextFormat(Qt::RichText);
    QPushButton* locateButton = box.addButton(tr("Locate"), QMessageBox::ActionRole);
    QPushButton* removeButton = box.addButton(tr("Delete"), QMessageBox::ActionRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // Any result other than Delete or Locate, including Cancel or closing the box, returns
    // E_NOTHING and changes nothing.
    if (box.clickedButton() == removeButton) {
        remove(row);
        return E_DELETED;
    }
    if (box.clickedButton() != locateButton)
        return E_NOTHING;

    // The dialog opens in the folder the missing file was in, filtered to the loop file patterns;
    // ExistingFile mode lets only one existing file be chosen.
    QFileDialog dialog(dialogParent, tr("Locate File"), QFileInfo(path).absolutePath(),
                       SAudioFileInfo::loopFilePatterns());
    dialog.setObjectName(QStringLiteral("SContentViewFileDialogLocate"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return E_NOTHING;
    const QString chosen = dialog.selectedFiles().first();
    // A path that is not a regular file, such as one removed since it was picked, gives E_NOTHING.
    if (!QFileInfo(chosen).isFile())
        return E_NOTHING;
    locate(row, chosen, measure);
    return E_LOCATED;
}

bool SMissingFilePrompt::locate(const QSqlRecord& row, const QString& chosen, const LengthMeasurer& measure)
{
    const QFileInfo info(chosen);
    QSqlRecord updated = row;
    // completeBaseName drops only the last suffix, so "/x/drum.loop.wav" gives the name
    // "drum.loop".
    updated.setValue(LoopColumn::Name, info.completeBaseName());
    updated.setValue(LoopColumn::FilePath, chosen);
    updated.setValue(LoopColumn::Description, QStringLiteral("Imported from ") + chosen);
    // Without a measurer the stored Length stays; with one, a file no reader opens measures 0 and
    // that is written through lengthText.
    if (measure)
        updated.setValue(LoopColumn::Length, SLoopRecord::lengthText(measure(chosen)));
    // Only a row that already carried a patch id gets a new one; an empty GuidPatch stays empty.
    if (!updated.value(LoopColumn::GuidPatch).toString().isEmpty())
        updated.setValue(LoopColumn::GuidPatch, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QVariant id = row.value(LoopColumn::Id);
    // The id is taken out of the record so update changes only the other columns, with the id
    // selecting the row.
    updated.remove(updated.indexOf(LoopColumn::Id));
    return SLoopRepository::update(id, updated);
}

bool SMissingFilePrompt::remove(const QSqlRecord& row)
{
    const QVariant id = row.value(LoopColumn::Id);
    // Library rows are deleted; any other row is a LoopList slot, kept in place and only emptied,
    // found by its list id and slot number.
    if (SSqlTableModel::isLibraryRow(row))
        return SLoopRepository::remove(id);
    return SLoopRepository::emptyLoopListSlot(id, row.value(LoopColumn::LoopListId),
                                              row.value(LoopColumn::SlotNumber));
}
