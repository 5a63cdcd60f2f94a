/*
 * Asks the user before loops are written into a pedal's slots, then runs the write under a
 * progress dialog. copyToDevice is the entry point. It returns early for empty input or for loops
 * dropped onto their own slots, asks the irreversible question, then lets confirmSlots ask about
 * overwritten slots and overflow, and hands the accepted loop and slot pairs to writeWithWorker.
 * Every question defaults to No and is parented to the owner's window, and each lists at most
 * twelve filled slots by number and name.
 */
#include "views/slooptransferactions.h"

#include "core/slog.h"
#include "device/sevent.h"
#include "library/slooprecord.h"
#include "views/sprogressdialog.h"

#include <QMessageBox>

namespace {
// Runs the copy modally. The callback captures request by reference, so it is given the request
// itself, not a copy, when the dialog calls it.
void writeWithWorker(stLoopsWriteRequest& request, QWidget* parent,
                     const std::function<void(const stLoopsWriteRequest&)>& written)
{
    SProgressDialog dialog(SEvent::E_COPY_LOOPS_TO_DEVICE, &request, parent);
    if (written)
        dialog.setBeforeReport([&] { written(request); });
    dialog.execProgress();
}

// A slot counts as filled when its IsValid column holds text that SLoopRecord accepts as true.
bool holdsLoop(const QSqlRecord& row)
{
    return SLoopRecord::isTrueText(row.value(LoopColumn::IsValid));
}
} // namespace

SLoopTransferActions::SLoopTransferActions(QWidget* owner) : QObject(owner), m_owner(owner)
{
}

QWidget* SLoopTransferActions::dialogParent() const
{
    // Without an owner, or once it is destroyed (m_owner is a QPointer), the boxes have no parent.
    return m_owner ? m_owner->window() : nullptr;
}

bool SLoopTransferActions::ask(const QString& objectName, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Spoolbox HD"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    box.setObjectName(objectName);
    box.setDefaultButton(QMessageBox::No);
    box.setInformativeText(details);
    return box.exec() == QMessageBox::Yes;
}

int SLoopTransferActions::confirmSlots(int count, const QList<QSqlRecord>& slotRows)
{
    // Only as many loops as there are slot rows can go in: 5 loops onto 3 rows give fitting 3, and
    // the last-slot question below then covers the 2 left out.
    const int fitting = int(qMin<qsizetype>(count, slotRows.size()));
    if (fitting <= 0)
        return 0;
    // A quick drag can take more rows than meant: the question names the slots that lose their loop.
    QStringList filled;
    for (int i = 0; i < fitting; ++i) {
        if (holdsLoop(slotRows.at(i)))
            filled << QStringLiteral("%1 (%2)").arg(slotRows.at(i).value(LoopColumn::SlotNumber).toString(),
                                                    slotRows.at(i).value(LoopColumn::Name).toString());
    }
    if (!filled.isEmpty()) {
        // With 15 filled slots the details name the first 12 and add " and 3 more".
        QString details = filled.size() == 1 ? tr("1 filled slot is replaced: %1").arg(filled.constFirst())
                                             : tr("%1 filled slots are replaced: %2")
                                                   .arg(filled.size())
                                                   .arg(filled.mid(0, 12).join(QStringLiteral(", ")));
        if (filled.size() > 12)
            details += tr(" and %1 more").arg(filled.size() - 12);
        if (!ask(QStringLiteral("SLoopTransferActionsMessageBoxOverwrite"),
                 tr("Do you want to overwrite the current contents?"), details + QLatin1Char('.')))
            return 0;
    }
    // Asked only when some loops fall past the last slot; a No here cancels the whole copy, not
    // just the overflow.
    if (fitting < count && !ask(QStringLiteral("SLoopTransferActionsMessageBoxLastSlot"),
                                tr("Only the loops that do not exceed the last slot will be copied. Do you want to "
                                   "proceed?")))
        return 0;
    return fitting;
}

bool SLoopTransferActions::askIrreversible(int count, const QList<QSqlRecord>& slotRows, bool internal)
{
    // With no rows fitting is 0, the loop is skipped, and the details speak of empty slots.
    const int fitting = int(qMin<qsizetype>(count, slotRows.size()));
    QStringList replaced;
    for (int i = 0; i < fitting; ++i) {
        if (holdsLoop(slotRows.at(i)))
            replaced << QStringLiteral("%1 (%2)").arg(slotRows.at(i).value(LoopColumn::SlotNumber).toString(),
                                                      slotRows.at(i).value(LoopColumn::Name).toString());
    }
    const QString memory = internal ? tr("internal memory") : tr("external memory");
    QString details = replaced.isEmpty()
                          ? tr("The loops are written into empty slots of the device's %1.").arg(memory)
                          : tr("These loops on the device's %1 are replaced for good: %2")
                                .arg(memory, replaced.mid(0, 12).join(QStringLiteral(", ")));
    if (replaced.size() > 12)
        details += tr(" and %n more", nullptr, int(replaced.size() - 12));
    return ask(QStringLiteral("SLoopTransferActionsMessageBoxIrreversible"),
               tr("This operation can not be undone. Do you want to proceed?"), details);
}

stLoopsWriteRequest SLoopTransferActions::copyToDevice(const QList<QSqlRecord>& records,
                                                       const QList<QSqlRecord>& slotRows,
                                                       const SLoopSender::stTarget& target,
                                                       const std::function<void(const stLoopsWriteRequest&)>& written)
{
    SLOG_SCOPE();
    stLoopsWriteRequest request;
    request.target = target;
    if (records.isEmpty() || slotRows.isEmpty())
        return request;
    // Loops dropped back onto their own slots: nothing to ask, nothing to do.
    bool ontoThemselves = records.size() <= slotRows.size();
    for (int i = 0; i < records.size() && ontoThemselves; ++i)
        ontoThemselves = records.at(i).value(LoopColumn::Id) == slotRows.at(i).value(LoopColumn::Id);
    if (ontoThemselves)
        return request;

    // The irreversible question comes first, then the overwrite and last-slot questions; a No at
    // any of them leaves request.items empty.
    if (!askIrreversible(int(records.size()), slotRows, target.internal))
        return request;
    const int count = confirmSlots(int(records.size()), slotRows);
    // count never exceeds either list's size, so at(i) stays in range for both.
    for (int i = 0; i < count; ++i)
        request.items << SLoopSender::stItem {records.at(i), slotRows.at(i)};
    // The target is set even when nothing is written, so a declined request still carries it.
    if (!request.items.isEmpty())
        writeWithWorker(request, dialogParent(), written);
    return request;
}
