#include "views/sdevicesection.h"

#include "core/slog.h"
#include "core/spedalmodels.h"
#include "device/sdevicehandler.h"
#include "device/sevent.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooplistrepository.h"
#include "sync/sdevicemirror.h"
#include "sync/slooplistuploader.h"
#include "views/sdevicenode.h"
#include "views/sprogressdialog.h"
#include "views/sresourceview.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
bool askYesNo(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}
} // namespace

SDeviceSection::SDeviceSection(QVBoxLayout* layout, std::function<QWidget*()> dialogParent, QObject* parent)
    : QObject(parent), m_layout(layout), m_dialogParent(std::move(dialogParent))
{
}

SDeviceSection::~SDeviceSection() = default;

bool SDeviceSection::show(const stDeviceData& device)
{
    SLOG_SCOPE();
    m_present = true;
    auto* node = new SDeviceNode(m_layout->parentWidget());
    m_node = node;
    node->setDeviceName(device.name);
    node->setHasExternalMemory(device.hasExternalMemory);
    node->setDeviceId(device.portName);
    node->onMemoryInfoChanged(0, 0, 0, 0);
    node->setEnabled(false);
    m_layout->addWidget(node);
    Q_EMIT nodeAdded(node);
    QCoreApplication::processEvents();

    // The worker reads both memories into this copy and mirrors them into the library.
    stDeviceData connectRecord = device;
    m_lastMirrorError.clear();
    {
        SProgressDialog dialog(SEvent::E_CONNECT, &connectRecord, m_dialogParent());
        dialog.execProgress();
    }
    if (m_node != node || !m_present) {
        SDeviceSlotRepository::removeDevice(connectRecord.portName);
        return false;
    }
    stDeviceData status;
    SDeviceHandler::instance()->readMemoryStatus(&status);
    node->onMemoryInfoChanged(status.freeInternal, status.usedInternal, status.freeExternal, status.usedExternal);
    node->setEnabled(true);
    return true;
}

void SDeviceSection::remove()
{
    m_present = false;
    SDeviceNode* node = m_node.data();
    if (!node)
        return;
    m_layout->removeWidget(node);
    Q_EMIT nodeRemoved(node);
    // The node takes the pedal's rows with it.
    delete node;
}

void SDeviceSection::mirror(const stDeviceData& device, bool internal)
{
    SLOG_SCOPE();
    // Without a port nothing was read: the record still holds the other memory's loops.
    if (!SDeviceHandler::instance()->port())
        return;
    SDeviceMirror mirror([this] { return m_present; }, [this](int stored) { Q_EMIT progress(stored, QString()); });
    if (!mirror.mirror(device, internal) && m_lastMirrorError.isEmpty())
        m_lastMirrorError = mirror.error();
}

bool SDeviceSection::sendLoopList(int loopListId, bool internal)
{
    SDeviceNode* node = m_node.data();
    if (!node || !m_present || (!internal && !node->hasExternalMemory()))
        return false;
    QWidget* parent = m_dialogParent();
    if (!askYesNo(tr("This operation can not be undone. Are you sure you want to replace the existing items in the "
                     "device?"),
                  parent))
        return false;
    bool ok = false;
    const QList<QSqlRecord> rows = SLoopListRepository::slotRows(loopListId, &ok);
    if (!ok || rows.isEmpty())
        return false;
    const int slots = SPedalModels::slotsForModel(node->deviceName());
    if (rows.size() > slots &&
        !askYesNo(tr("Only first %1 loops will be copied to the device. Do you want to proceed?").arg(slots), parent))
        return false;
    m_lastCopyError.clear();
    stLoopListCopyRequest request;
    request.records = rows;
    request.modelName = node->deviceName();
    request.internal = internal;
    {
        SProgressDialog dialog(SEvent::E_COPY_LOOPLIST_TO_DEVICE, &request, parent);
        dialog.execProgress();
    }
    Q_EMIT copyEnded();
    return m_lastCopyError.isEmpty();
}

void SDeviceSection::copyLoopList(const QList<QSqlRecord>& records, const QString& modelName, bool internal,
                                  QString& error, QString* currentName)
{
    SLOG_SCOPE();
    SLoopListUploader::stTarget target;
    target.deviceId = m_node ? m_node->deviceId() : QString();
    target.modelName = modelName;
    target.internal = internal;
    SLoopListUploader uploader(SDeviceHandler::instance(), target);
    uploader.setPresence([this] { return m_present; });
    uploader.setMemoryReport([this](const stDeviceData& status) {
        Q_EMIT memoryInfo(status.freeInternal, status.usedInternal, status.freeExternal, status.usedExternal);
    });
    uploader.setProgress(&SResourceView::progressCallback);
    uploader.upload(records, currentName);
    error = uploader.error();
    m_lastCopyError = error;
}
