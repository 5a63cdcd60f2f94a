/*
 * Manages the one pedal entry in the resource view's layout. show builds an SDeviceNode, runs the
 * connect progress dialog that reads and mirrors the pedal's memories, then fills in the real
 * memory figures; remove tears the entry down. sendLoopList plans a LoopList upload against the
 * mirrored slots, asks for confirmation, runs the copy under a progress dialog and shows a
 * summary. Each modal dialog spins the event loop, so m_present and the QPointer m_node are
 * checked again after it. m_lastMirrorError keeps the first error of a connect, and
 * m_lastCopyError keeps the last copy's error.
 */
#include "views/sdevicesection.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sevent.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooplistrepository.h"
#include "sync/slooplistuploader.h"
#include "views/sdevicememorynode.h"
#include "views/sdevicenode.h"
#include "views/sloopfileactions.h"
#include "views/sprogressdialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
// A question about something that cannot be undone: No is what Return chooses.
bool askYesNo(const QString& text, QWidget* parent, QMessageBox::Icon icon = QMessageBox::Question)
{
    QMessageBox box(icon, SLoopFileActions::programName(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("SDeviceSectionMessageBoxQuestion"));
    // Plain text, so names inside the question are shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString memoryWord(bool internal)
{
    return internal ? SDeviceSection::tr("internal memory") : SDeviceSection::tr("external memory");
}

// "1 loop" or "3 loops".
QString loopCount(int count)
{
    return count == 1 ? SDeviceSection::tr("1 loop") : SDeviceSection::tr("%1 loops").arg(count);
}
} // namespace

SDeviceSection::SDeviceSection(QVBoxLayout* layout, std::function<QWidget*()> dialogParent, QObject* parent)
    : QObject(parent), m_layout(layout), m_dialogParent(std::move(dialogParent))
{
    // From its primed pixmap: a QIcon made from a file name reads it at once.
    m_refreshAction =
        new QAction(QIcon(QPixmap(QStringLiteral(":/images/Resource/refresh.png"))), tr("Refresh Device"), this);
    m_refreshAction->setObjectName(QStringLiteral("SDeviceNodeActionRefresh"));
    // Disabled until show adds a node, and remove disables it again.
    m_refreshAction->setEnabled(false);
    // Only forwards to refreshRequested: the section itself does no refresh.
    connect(m_refreshAction, &QAction::triggered, this, &SDeviceSection::refreshRequested);
}

SDeviceSection::~SDeviceSection() = default;

bool SDeviceSection::show(const stDeviceData& device)
{
    SLOG_SCOPE();
    // Set before the dialog, so a remove during the dialog can be detected afterwards.
    m_present = true;
    auto* node = new SDeviceNode(m_layout->parentWidget());
    m_node = node;
    node->setDeviceName(device.name);
    node->setHasExternalMemory(device.hasExternalMemory);
    node->setDeviceId(device.portName);
    // Zero figures until the connect has read the real ones.
    node->onMemoryInfoChanged(0, 0, 0, 0);
    // Disabled while connecting, so its memories cannot be picked before they are mirrored.
    node->setEnabled(false);
    node->setMenuActions(QList<QAction*> {m_refreshAction} + m_nodeActions);
    m_refreshAction->setEnabled(true);
    m_layout->addWidget(node);
    Q_EMIT nodeAdded(node);
    // Lets the new node paint before the modal connect dialog starts.
    QCoreApplication::processEvents();

    // The worker reads both memories into this copy and mirrors them into the library.
    stDeviceData connectRecord = device;
    // Cleared so noteMirrorError keeps the first error of this connect.
    m_lastMirrorError.clear();
    {
        SProgressDialog dialog(SEvent::E_CONNECT, &connectRecord, m_dialogParent());
        dialog.execProgress();
    }
    // If remove ran, or another show replaced the node during the dialog, the rows just mirrored
    // belong to no node and are dropped here.
    if (m_node != node || !m_present) {
        SDeviceSlotRepository::removeDevice(connectRecord.portName);
        return false;
    }
    stDeviceData status;
    // The figures are read fresh from the handler after the connect.
    SDeviceHandler::instance()->readMemoryStatus(&status);
    node->onMemoryInfoChanged(status.freeInternal, status.usedInternal, status.freeExternal, status.usedExternal);
    node->setEnabled(true);
    return true;
}

void SDeviceSection::remove()
{
    m_present = false;
    m_refreshAction->setEnabled(false);
    SDeviceNode* node = m_node.data();
    if (!node)
        return;
    // Out of the layout first, then nodeRemoved while the node still exists, then the delete.
    m_layout->removeWidget(node);
    Q_EMIT nodeRemoved(node);
    // The node takes the pedal's rows with it.
    delete node;
}

void SDeviceSection::noteMirrorError(const QString& error)
{
    // The first failure is the one the user is told of.
    if (m_lastMirrorError.isEmpty())
        m_lastMirrorError = error;
}

QString SDeviceSection::copyQuestion(const QString& loopListName, const QString& modelName, bool internal, int loops,
                                    int pedalLoops, int replaced, int deleted, int added, bool known)
{
    const QString memory = memoryWord(internal);
    QStringList parts;
    parts << tr("Copy the LoopList \"%1\" onto the %2 of the %3?").arg(loopListName, memory, modelName);
    // Three cases: contents unreadable, LoopList empty, or otherwise one line for each kind of
    // change.
    if (!known) {
        parts << tr("What the %1 holds now could not be read; its loops may be replaced or deleted.").arg(memory);
    } else if (loops == 0) {
        parts << (pedalLoops == 0 ? tr("The LoopList is empty, and so is the %1: nothing will change.").arg(memory)
                  : deleted == 1  ? tr("The LoopList is empty: the only loop in the %1 will be deleted.").arg(memory)
                                  : tr("The LoopList is empty: all %1 in the %2 will be deleted.")
                                       .arg(loopCount(deleted), memory));
    } else {
        QStringList lines;
        if (replaced > 0)
            lines << tr("%1 on the pedal will be replaced.").arg(loopCount(replaced));
        if (deleted == 1)
            lines << tr("1 loop on the pedal will be deleted, because its slot is empty in the LoopList.");
        else if (deleted > 1)
            lines << tr("%1 loops on the pedal will be deleted, because their slots are empty in the LoopList.")
                         .arg(deleted);
        if (added == 1)
            lines << tr("1 loop will go into an empty slot.");
        else if (added > 1)
            lines << tr("%1 loops will go into empty slots.").arg(added);
        // States outright that nothing is lost. For example, replaced 0, deleted 0 and added 2
        // give "2 loops will go into empty slots." followed by this line.
        if (replaced == 0 && deleted == 0)
            lines << tr("No loop on the pedal will be replaced or deleted.");
        parts << lines.join(QLatin1Char('\n'));
    }
    parts << tr("This operation can not be undone. Are you sure you want to replace the existing items in the "
                "device?");
    return parts.join(QStringLiteral("\n\n"));
}

bool SDeviceSection::sendLoopList(int loopListId, bool internal)
{
    SDeviceNode* node = m_node.data();
    // An external send is refused without asking when the pedal has no external memory.
    if (!node || !m_present || (!internal && !node->hasExternalMemory()))
        return false;
    QWidget* parent = m_dialogParent();
    bool ok = false;
    const QList<QSqlRecord> rows = SLoopListRepository::slotRows(loopListId, &ok);
    // A failed read or a LoopList with no slot rows sends nothing and asks nothing.
    if (!ok || rows.isEmpty())
        return false;
    const QString listName = SLoopListRepository::name(loopListId);
    const QString model = node->deviceName();
    SLoopListUploader::stTarget target;
    target.deviceId = node->deviceId();
    target.modelName = model;
    target.internal = internal;
    const SLoopListUploader::stPlan plan = SLoopListUploader::plan(target, rows);
    // Warning icon whenever loops on the pedal may be lost, which includes the case where its
    // contents are unknown.
    const bool losing = !plan.known || plan.replaced > 0 || plan.deleted > 0;
    if (!askYesNo(copyQuestion(listName, model, internal, plan.loops, plan.pedalLoops, plan.replaced, plan.deleted,
                               plan.added, plan.known),
                  parent, losing ? QMessageBox::Warning : QMessageBox::Question))
        return false;
    const int slots = SPedalModels::slotsForModel(model);
    // A second question, asked only when the LoopList has more rows than the model has slots, for
    // example 130 rows for 128 slots.
    if (rows.size() > slots &&
        !askYesNo(tr("Only first %1 loops will be copied to the device. Do you want to proceed?").arg(slots), parent))
        return false;
    m_lastCopyError.clear();
    stLoopListCopyRequest request;
    request.records = rows;
    request.deviceId = target.deviceId;
    request.modelName = model;
    request.internal = internal;
    {
        SProgressDialog dialog(SEvent::E_COPY_LOOPLIST_TO_DEVICE, &request, parent);
        dialog.execProgress();
    }
    m_lastCopyError = request.error;
    // Emitted whatever the outcome, before the summary box.
    Q_EMIT copyEnded();

    // The memory just written is what the user wants to see next.
    if (m_node == node && m_present) {
        // setChecked does not emit clicked, so the click slot is called directly to announce the
        // memory.
        node->memoryNode(internal)->setChecked(true);
        if (internal)
            node->onClickedMemoryInternal();
        else
            node->onClickedMemoryExternal();
    }

    // One summary: what was written and deleted, and what failed.
    const QString memory = memoryWord(internal);
    // Names are HTML-escaped because the summary box shows rich text.
    const QString title = tr("Copied the LoopList \"%1\" onto the %2 of the %3.")
                              .arg(listName.toHtmlEscaped(), memory, model.toHtmlEscaped());
    QString text;
    if (request.error.isEmpty()) {
        // With written 2 and deleted 1, the text is "2 loops written, 1 deleted, none failed."
        if (request.written == 0 && request.deleted == 0)
            text = tr("No slot needed a change.");
        else if (request.deleted == 0)
            text = tr("%1 written, none deleted, none failed.").arg(loopCount(request.written));
        else
            text = tr("%1 written, %2 deleted, none failed.")
                       .arg(loopCount(request.written), QString::number(request.deleted));
        text = QStringLiteral("<p>%1</p><p>%2</p>").arg(title, text);
    } else {
        // A stoppedAt above zero names the slot that failed. Zero or less means no slot is named.
        const QString stopped =
            request.stoppedAt > 0
                ? tr("The copy of the LoopList \"%1\" onto the %2 stopped at slot %3.")
                      .arg(listName.toHtmlEscaped(), memory)
                      .arg(request.stoppedAt)
                : tr("The copy of the LoopList \"%1\" onto the %2 did not finish.").arg(listName.toHtmlEscaped(),
                                                                                           memory);
        const QString counts =
            request.stoppedAt > 0
                ? tr("Before that, %1 written and %2 deleted. Slot %3 failed; the slots after it were left as "
                     "they were.")
                      .arg(loopCount(request.written), QString::number(request.deleted))
                      .arg(request.stoppedAt)
                : tr("%1 written and %2 deleted.").arg(loopCount(request.written), QString::number(request.deleted));
        text = QStringLiteral("<p>%1</p><p>%2</p><p>%3</p>").arg(stopped, request.error, counts);
    }
    QMessageBox box(request.error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    SLoopFileActions::programName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("SDeviceSectionMessageBoxSummary"));
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // True only when the copy reported no error. Declines and early returns also give false.
    return m_lastCopyError.isEmpty();
}

QString SDeviceSection::loopsSummary() const
{
    SDeviceNode* node = m_node.data();
    // Empty when there is no node.
    if (!node)
        return QString();
    QList<int> internalSlots;
    QList<int> externalSlots;
    // The counts come from the library's slot rows for this device id, not from the pedal itself.
    SDeviceSlotRepository::filledSlots(node->deviceId(), true, internalSlots);
    // Without external memory only the internal count is given, for example "1 loop in the
    // internal memory".
    if (!node->hasExternalMemory())
        return tr("%1 in the internal memory").arg(loopCount(int(internalSlots.size())));
    SDeviceSlotRepository::filledSlots(node->deviceId(), false, externalSlots);
    return tr("%1 in the internal memory, %2 in the external memory")
        .arg(loopCount(int(internalSlots.size())), loopCount(int(externalSlots.size())));
}
