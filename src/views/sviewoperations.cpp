/*
 * Implements SDeviceOperations for the views. Each method is the body of a device-worker operation
 * and hands its request to the resource view's device section, SLoopSender, SSyncApplier or
 * SAudioFileOperations. Methods that need the resource view do nothing, or report failure, when no
 * such view exists. Progress is routed through SDeviceManagerThread, so the worker's progress
 * display follows each operation.
 */
#include "views/sviewoperations.h"

#include "audio/saudiofileoperations.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "sync/sloopsender.h"
#include "views/sdevicesection.h"
#include "views/slooplist.h"
#include "views/sresourceview.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "sync/ssyncapplier.h"

#include <QCoreApplication>

namespace {
// The multiply's progress: the bar moves, the operation never stops half-way.
bool multiplyProgress(int percent)
{
    // Without a worker the copy still runs, just with no progress. processEvents skips user input
    // so the bar repaints while clicks wait.
    if (SDeviceManagerThread* worker = SDeviceManagerThread::instance()) {
        worker->onProgress(percent, QString());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}
} // namespace

void SViewOperations::copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error)
{
    // The section tells the outcome in one summary of its own, failures included.
    Q_UNUSED(error);
    // Without a resource view or device section nothing is copied and currentName is left
    // unchanged.
    if (SResourceView* view = SResourceView::existing(); view && view->deviceSection())
        view->deviceSection()->copyLoopList(request, &currentName);
}

bool SViewOperations::writeToDevice(stLoopsWriteRequest& request, QString& error)
{
    SLOG_SCOPE();
    SDeviceHandler* handler = SDeviceHandler::instance();
    SDeviceManagerThread* worker = SDeviceManagerThread::instance();
    SLoopSender sender(handler, request.target);
    sender.setProgress(&SDeviceManagerThread::progressCallback);
    // Presence is whether the handler still has a port, so an unplugged pedal shows up as absence
    // during the send.
    sender.setPresence([handler] { return handler->port() != nullptr; });
    // The batch size is the item count. Each item's start advances the batch to its name and
    // resets the bar to 0.
    worker->beginBatch(int(request.items.size()));
    sender.setStarting([worker](const QString& name) {
        worker->nextInBatch(name);
        worker->onProgress(0, QString());
    });
    // The last memory status the sender reports is kept in the request, with memoryRead marking
    // that one arrived.
    sender.setMemoryReport([&request](const stDeviceData& status) {
        request.memory = status;
        request.memoryRead = true;
    });
    request.written = sender.sendAll(request.items);
    request.failures = sender.failures();
    // One message for the whole copy, naming each loop that was not written.
    error = sender.summary(int(request.items.size()));
    // Success means no item failed; error holds the sender's summary in every case.
    return request.failures.isEmpty();
}

QString SViewOperations::writeRequestName(const stLoopsWriteRequest& request)
{
    // The first item's "Name" field labels the whole request; an empty request gives an empty
    // name.
    return request.items.isEmpty() ? QString()
                                   : request.items.first().source.value(QStringLiteral("Name")).toString();
}

bool SViewOperations::createLoopListWithRecords(stLoopListCreateRequest& request)
{
    SResourceView* view = SResourceView::existing();
    // No resource view means nothing is created and the operation reports false.
    request.created = view ? view->createLoopListWithRecords(request.loopList, request.records) : nullptr;
    return request.created != nullptr;
}

void SViewOperations::updateDBWithDeviceLoops(const stDeviceData& device, bool internal)
{
    if (SResourceView* view = SResourceView::existing(); view && view->deviceSection())
        view->deviceSection()->mirror(device, internal);
}

void SViewOperations::applySynchronization(stSynchronizationTable& table)
{
    // Runs the apply on the worker's thread; its results stay in the table for the dialog to read
    // afterwards.
    SSyncApplier::run(table, SDeviceHandler::instance(), &SDeviceManagerThread::progressCallback);
}

int SViewOperations::multiply(stMultiplyRequest& request)
{
    SLOG_PLAIN("target file path: %s, source file path: %s", qUtf8Printable(request.target),
               qUtf8Printable(request.source));
    // The count returned by copyAndAppend is passed through unchanged.
    return SAudioFileOperations::copyAndAppend(request.source, request.target, request.extraCopies,
                                               &multiplyProgress);
}
