#include "device/sdevicemanagerthread.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "core/stsettings.h"
#include "device/sdevicefilereader.h"
#include "device/sdevicehandler.h"
#include "device/sdeviceoperations.h"
#include "device/sevent.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {
SDeviceManagerThread*& singleton()
{
    static SDeviceManagerThread* worker = nullptr;
    return worker;
}

// Counts an operation in progress for as long as it lives.
class BusyScope
{
public:
    explicit BusyScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~BusyScope() { --m_counter; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& m_counter;
};
} // namespace

SDeviceManagerThread::SDeviceManagerThread() : m_clock([] { return QDateTime::currentDateTime(); })
{
    createPollTimer();
}

SDeviceManagerThread::~SDeviceManagerThread()
{
    m_background.reset();
    if (singleton() == this)
        singleton() = nullptr;
}

SDeviceManagerThread* SDeviceManagerThread::instance()
{
    if (!singleton()) {
        singleton() = new SDeviceManagerThread;
        QCoreApplication::postEvent(singleton(), new SEvent(SEvent::E_POLL_DEVICE));
    }
    return singleton();
}

void SDeviceManagerThread::destroyInstance()
{
    delete singleton();
}

void SDeviceManagerThread::createPollTimer()
{
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setInterval(pollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &SDeviceManagerThread::onPollDevice, Qt::QueuedConnection);
}

void SDeviceManagerThread::holdPolls()
{
    m_pollsHeld = true;
}

void SDeviceManagerThread::releasePolls()
{
    if (!m_pollsHeld)
        return;
    m_pollsHeld = false;
    if (m_pollDue) {
        m_pollDue = false;
        QCoreApplication::postEvent(this, new SEvent(SEvent::E_POLL_DEVICE));
    }
}

void SDeviceManagerThread::onPollDevice()
{
    QCoreApplication::postEvent(this, new SEvent(SEvent::E_POLL_DEVICE));
}

void SDeviceManagerThread::onThreadStarted()
{
    createPollTimer();
    QCoreApplication::postEvent(this, new SEvent(SEvent::E_POLL_DEVICE));
}

void SDeviceManagerThread::beginBatch(int count)
{
    m_batchCount = count;
    m_batchIndex = 0;
    m_lastReported = -1;
    m_batchClock.start();
}

void SDeviceManagerThread::nextInBatch(const QString& name)
{
    m_currentName = name;
    m_lastReported = -1;
    if (m_batchCount > 0 && m_batchIndex < m_batchCount)
        ++m_batchIndex;
}

QString SDeviceManagerThread::timeLeftText(qint64 elapsedMs, int permille)
{
    // Under 2 % done or 3 seconds spent, an estimate would jump about.
    if (permille < 20 || permille >= 1000 || elapsedMs < 3000)
        return QString();
    const qint64 seconds = elapsedMs * (1000 - permille) / permille / 1000;
    if (seconds < 60)
        return tr("Less than a minute left");
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 90)
        return tr("About %n minute(s) left", nullptr, int(minutes));
    return tr("About %n hour(s) left", nullptr, int((minutes + 30) / 60));
}

void SDeviceManagerThread::onProgress(int percentage, QString strFileName)
{
    Q_UNUSED(strFileName);
    const bool copying =
        m_currentKind == SEvent::E_COPY_LOOPLIST_TO_DEVICE || m_currentKind == SEvent::E_COPY_LOOPS_TO_DEVICE ||
        m_currentKind == SEvent::E_SYNCHRONIZE || m_currentKind == SEvent::E_BACKUP_PEDAL ||
        m_currentKind == SEvent::E_RESTORE_PEDAL;
    const bool batch = copying && m_batchCount > 1 && m_batchIndex > 0;
    const int step = std::clamp(percentage, 0, 100);
    const int permille = batch ? int((qint64(m_batchIndex - 1) * 1000 + step * 10) / m_batchCount) : step * 10;
    // Called for every block: the dialog hears of whole percents only, not of
    // thousands of blocks a file, each with its text laid out again.
    if (permille / 10 == m_lastReported)
        return;
    m_lastReported = permille / 10;
    if (batch) {
        // The bar shows the whole copy; the text which loop, and how long the rest takes.
        QString text = tr("Loop %1 of %2: <b>%3</b>")
                           .arg(m_batchIndex)
                           .arg(m_batchCount)
                           .arg(m_currentName.toHtmlEscaped());
        const QString left = timeLeftText(m_batchClock.elapsed(), permille);
        if (!left.isEmpty())
            text += QStringLiteral("<br>") + left;
        Q_EMIT progress(permille / 10, text);
        return;
    }
    QString text;
    if (m_currentKind == SEvent::E_COPY_LOOPLIST_TO_DEVICE || m_currentKind == SEvent::E_COPY_LOOPS_TO_DEVICE)
        text = (tr("Copying ") + QStringLiteral("<b>") + tr("%1 ") + QStringLiteral("</b>") + tr("to device"))
                   .arg(m_currentName.toHtmlEscaped());
    else if (m_currentKind == SEvent::E_READ_LOOP)
        text = (tr("Reading loop ") + QStringLiteral("<b>") + tr("%1 ") + QStringLiteral("</b>") + tr("from device"))
                   .arg(m_currentName.toHtmlEscaped());
    Q_EMIT progress(step, text);
}

bool SDeviceManagerThread::progressCallback(int percentage, const char* text)
{
    if (SDeviceManagerThread* worker = singleton())
        worker->onProgress(percentage, QString::fromUtf8(text));
    return SGlobals::continueOperation().load();
}

void SDeviceManagerThread::customEvent(QEvent* event)
{
    const int kind = static_cast<int>(event->type());
    if (kind <= QEvent::User || kind > SEvent::E_RESTORE_PEDAL)
        return QObject::customEvent(event);
    if (kind == SEvent::E_BACKGROUND_READ) {
        m_backgroundStepPosted = false;
        // During an operation the read waits; the operation posts its next step at its end.
        if (!isBusy())
            stepBackgroundRead();
        return;
    }
    if (kind == SEvent::E_POLL_DEVICE) {
        if (m_pollsHeld) {
            m_pollDue = true;
            return;
        }
        // A poll that arrives while an operation lets events run (a view showing
        // its progress) must not interleave its requests with the operation's.
        if (isBusy())
            m_pollTimer->start();
        else
            poll();
        return;
    }
    if (isBusy()) {
        // Only reachable from code that runs while the window is kept alive; a
        // nested operation would cut into the running one.
        SLOG_WARN("Device operation %d refused: another one is running", kind);
        return;
    }
    m_currentKind = kind;
    m_lastReported = -1;
    BusyScope busy(m_busy);
    // The one place where device work lets the window run: between blocks and
    // exchanges the bar moves, the window repaints and Cancel is seen. Polls
    // wait (isBusy) and no second operation can start.
    AmbermeshClient& client = SDeviceHandler::instance()->client();
    client.setIdleHandler([] { QCoreApplication::processEvents(); });
    m_batchCount = 0;
    m_batchIndex = 0;
    // The background read's handle is closed first: the operation's exchanges must
    // not meet it, and the pedal may be changed under it.
    if (m_background)
        m_background->suspend();
    handleOperation(kind, *static_cast<SEvent*>(event));
    m_batchCount = 0;
    m_batchIndex = 0;
    client.setIdleHandler({});
    postBackgroundStep();
}

quint64 SDeviceManagerThread::readInBackground(const QString& remotePath, const QString& localPath, quint64 maxSize)
{
    if (m_background)
        endBackgroundRead(backgroundReadCancelled);
    m_background = std::make_unique<SDeviceFileReader>(SDeviceHandler::instance()->client(), remotePath, localPath,
                                                       maxSize);
    m_backgroundId = ++m_lastBackgroundId;
    postBackgroundStep();
    return m_backgroundId;
}

void SDeviceManagerThread::cancelBackgroundRead(quint64 id)
{
    if (m_background && id == m_backgroundId)
        endBackgroundRead(backgroundReadCancelled);
}

void SDeviceManagerThread::endBackgroundRead(int result)
{
    // The reader closes its handle; a cancelled one leaves no file behind.
    m_background.reset();
    const quint64 id = m_backgroundId;
    m_backgroundId = 0;
    // Reported from the event loop: whoever ended it is not called back from inside.
    QMetaObject::invokeMethod(
        this, [this, id, result] { Q_EMIT backgroundReadFinished(id, result); }, Qt::QueuedConnection);
}

void SDeviceManagerThread::postBackgroundStep()
{
    if (!m_background || m_backgroundStepPosted)
        return;
    m_backgroundStepPosted = true;
    QCoreApplication::postEvent(this, new SEvent(SEvent::E_BACKGROUND_READ));
}

void SDeviceManagerThread::stepBackgroundRead()
{
    if (!m_background)
        return;
    // No idle handler here: nothing else reaches the link during a step, and a step
    // is short enough that the window only waits for it.
    switch (m_background->step(backgroundStepMs)) {
    case SDeviceFileReader::Step::More:
        postBackgroundStep();
        break;
    case SDeviceFileReader::Step::Done:
        endBackgroundRead(backgroundReadDone);
        break;
    case SDeviceFileReader::Step::Failed:
        SLOG_WARN("Reading %s from the pedal failed", qUtf8Printable(m_background->remotePath()));
        endBackgroundRead(backgroundReadFailed);
        break;
    }
}

void SDeviceManagerThread::handleOperation(int kind, const SEvent& event)
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    switch (kind) {
    case SEvent::E_COPY_LOOPLIST_TO_DEVICE: {
        QString error;
        if (auto* request = event.payload<stLoopListCopyRequest>(); request && m_operations)
            m_operations->copyListToDevice(*request, m_currentName, error);
        Q_EMIT operationFinished(true, error);
        break;
    }
    case SEvent::E_COPY_LOOPS_TO_DEVICE: {
        QString error;
        bool result = false;
        if (auto* request = event.payload<stLoopsWriteRequest>(); request && m_operations) {
            m_currentName = m_operations->writeRequestName(*request);
            result = m_operations->writeToDevice(*request, error);
        }
        Q_EMIT operationFinished(result, error);
        break;
    }
    case SEvent::E_UPDATE_LOOP: {
        int result = 0;
        if (const auto* transfer = event.payload<stFileTransfer>()) {
            m_currentName.clear();
            result = handler->updateFile(transfer->source, transfer->target, &SDeviceManagerThread::progressCallback);
        }
        Q_EMIT operationFinished(result);
        break;
    }
    case SEvent::E_READ_LOOP: {
        int result = 0;
        if (const auto* transfer = event.payload<stFileTransfer>()) {
            m_currentName.clear();
            result =
                handler->downloadFile(transfer->source, transfer->target, &SDeviceManagerThread::progressCallback);
        }
        Q_EMIT operationFinished(result);
        break;
    }
    case SEvent::E_CREATE_LOOPLIST: {
        bool created = false;
        if (auto* request = event.payload<stLoopListCreateRequest>(); request && m_operations)
            created = m_operations->createLoopListWithRecords(*request);
        Q_EMIT operationFinished(created);
        break;
    }
    case SEvent::E_CONNECT: {
        bool result = false;
        if (auto* device = event.payload<stDeviceData>()) {
            handler->readInternalMemory(*device, &SDeviceManagerThread::progressCallback);
            if (m_operations)
                m_operations->updateDBWithDeviceLoops(*device, true);
            result = handler->readExternalMemory(*device, &SDeviceManagerThread::progressCallback);
            if (m_operations)
                m_operations->updateDBWithDeviceLoops(*device, false);
        }
        Q_EMIT operationFinished(result);
        break;
    }
    case SEvent::E_SYNCHRONIZE: {
        SLOG_PLAIN("received event E_SYNCHRONIZE");
        if (const auto* request = event.payload<stSynchronizeRequest>(); request && m_operations) {
            for (stSynchronizationTable* table : {request->internal, request->external}) {
                if (table)
                    m_operations->applySynchronization(*table);
            }
        }
        Q_EMIT operationFinished(true);
        break;
    }
    case SEvent::E_MULTIPLY: {
        int result = 0;
        if (auto* request = event.payload<stMultiplyRequest>(); request && m_operations)
            result = m_operations->multiply(*request);
        Q_EMIT operationFinished(result);
        break;
    }
    case SEvent::E_BACKUP_PEDAL:
    case SEvent::E_RESTORE_PEDAL: {
        if (auto* request = event.payload<stPedalArchiveRequest>(); request && m_operations)
            m_operations->archivePedal(*request, kind == SEvent::E_RESTORE_PEDAL);
        Q_EMIT operationFinished(true);
        break;
    }
    default:
        break; // 1009 and 1010: nothing to do
    }
}

void SDeviceManagerThread::poll()
{
    SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData record;
    if (!m_settings)
        m_settings = std::make_unique<stSettings>();

    QSerialPort* port = handler->detectDevice(m_connected, &record);
    if (handler->deniedPort() != m_reportedDenied) {
        m_reportedDenied = handler->deniedPort();
        if (!m_reportedDenied.isEmpty())
            Q_EMIT deviceAccessDenied(m_reportedDenied);
    }
    if (!port) {
        if (m_connected) {
            m_connected = false;
            m_reminded = false;
            Q_EMIT deviceRemoved();
        }
    } else {
        if (!m_connected) {
            m_connected = true;
            Q_EMIT deviceDetected(record);
        }
        int freeInt = 0, usedInt = 0, freeExt = 0, usedExt = 0;
        handler->queryMemoryStatus(&freeInt, &usedInt, &freeExt, &usedExt);
        if (freeInt != m_lastFreeInternal || freeExt != m_lastFreeExternal)
            Q_EMIT memoryStatus(freeInt, usedInt, freeExt, usedExt);
        m_lastFreeInternal = freeInt;
        m_lastFreeExternal = freeExt;

        // The check stores its date once it has reached the server; until then a
        // pedal is reminded of once per connection, not at every poll.
        loadSettings(*m_settings);
        if (m_settings->monthlyUpdate && !m_reminded) {
            // An automatic check that found no connection waits its month as well.
            QDateTime last = m_settings->lastCheckedDate;
            if (m_settings->lastAttemptDate.isValid() && (!last.isValid() || m_settings->lastAttemptDate > last))
                last = m_settings->lastAttemptDate;
            if (!last.isValid() || last.daysTo(m_clock()) >= 30) {
                m_reminded = true;
                Q_EMIT updateFirmware();
            }
        }
    }
    m_pollTimer->start();
}
