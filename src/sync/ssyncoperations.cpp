/*
 * Carries out the device worker's pedal-and-library operations by building the helper each one
 * needs (uploader, sender, mirror, synchronisation applier, file copier, pedal archive) and wiring
 * it to the hooks handed in at construction. Transfers that take only plain function pointers
 * reach those hooks through a Running scope, opened at the start of an operation. The static
 * transferProgress and audioProgress look up the operation that scope holds and do nothing when
 * there is none. A hook left empty is tolerated everywhere: no present hook counts as present, no
 * cancelled hook as never cancelled, and progress or batch reports are simply skipped.
 */
#include "sync/ssyncoperations.h"
#include "library/slooprecord.h"

#include "audio/saudiofileoperations.h"
#include "core/scurrentscope.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "sync/sdevicemirror.h"
#include "sync/slooplistuploader.h"
#include "sync/sloopsender.h"
#include "sync/spedalarchive.h"
#include "sync/ssyncapplier.h"

#include <QCoreApplication>

// The operation whose hooks the transfers' progress reaches while it runs.
using Running = SCurrentScope<SSyncOperations>;

SSyncOperations::SSyncOperations(stHooks hooks) : m_hooks(std::move(hooks))
{
}

SSyncOperations::~SSyncOperations()
{
    // Removes this object from the scope, so a progress call arriving after destruction cannot
    // reach its hooks.
    Running::forget(this);
}

bool SSyncOperations::present() const
{
    // An empty hook counts as present, so an operation run without one never stops for presence.
    return !m_hooks.present || m_hooks.present();
}

bool SSyncOperations::cancelled() const
{
    // An empty hook means the operation can never be cancelled.
    return m_hooks.cancelled && m_hooks.cancelled();
}

void SSyncOperations::progress(int percent) const
{
    if (m_hooks.progress)
        m_hooks.progress(percent);
}

bool SSyncOperations::transferProgress(int percent, const char* text)
{
    Q_UNUSED(text);
    // With no operation running the transfer is told to carry on. Otherwise the result tells it to
    // continue, turning false once the user has cancelled.
    const SSyncOperations* operations = Running::current();
    if (!operations)
        return true;
    operations->progress(percent);
    return !operations->cancelled();
}

bool SSyncOperations::audioProgress(int percent)
{
    // The multiply's progress: the bar moves, the operation never stops half-way.
    if (const SSyncOperations* operations = Running::current()) {
        operations->progress(percent);
        // Lets the bar repaint during a long copy while keeping user input events undelivered
        // until it ends.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

void SSyncOperations::copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error)
{
    // Whoever asked sums the outcome up from the request, failures included.
    Q_UNUSED(error);
    SLOG_SCOPE();
    // Held for the whole upload, so transferProgress reaches this object's hooks.
    Running scope(this);
    SLoopListUploader::stTarget target;
    target.deviceId = request.deviceId;
    target.modelName = request.modelName;
    target.internal = request.internal;
    SLoopListUploader uploader(SDeviceHandler::instance(), target);
    uploader.setPresence([this] { return present(); });
    uploader.setCancelled([this] { return cancelled(); });
    uploader.setMemoryReport(m_hooks.memory);
    uploader.setProgress(&SSyncOperations::transferProgress);
    if (m_hooks.beginBatch)
        m_hooks.beginBatch(SLoopListUploader::plan(target, request.records).loops);
    uploader.setStarting(m_hooks.nextInBatch);
    uploader.upload(request.records, &currentName);
    // Every outcome goes back into the request, which is why the error parameter stays unused.
    request.written = uploader.written();
    request.deleted = uploader.deleted();
    request.stoppedAt = uploader.stoppedAt();
    request.error = uploader.error();
}

bool SSyncOperations::writeToDevice(stLoopsWriteRequest& request, QString& error)
{
    SLOG_SCOPE();
    Running scope(this);
    SDeviceHandler* handler = SDeviceHandler::instance();
    SLoopSender sender(handler, request.target);
    sender.setProgress(&SSyncOperations::transferProgress);
    // Presence here is only whether the handler still has a port; the present hook is not asked.
    sender.setPresence([handler] { return handler->port() != nullptr; });
    sender.setCancelled([this] { return cancelled(); });
    if (m_hooks.beginBatch)
        m_hooks.beginBatch(int(request.items.size()));
    sender.setStarting([this](const QString& name) {
        if (m_hooks.nextInBatch)
            m_hooks.nextInBatch(name);
        // Each loop starts its own bar from zero.
        progress(0);
    });
    // Captures the request by reference; the sender holding this callback lives only inside this
    // call.
    sender.setMemoryReport([&request](const stDeviceData& status) {
        request.memory = status;
        request.memoryRead = true;
    });
    request.written = sender.sendAll(request.items);
    request.failures = sender.failures();
    // One message for the whole copy, naming each loop that was not written.
    error = sender.summary(int(request.items.size()));
    // True only when no loop failed; error carries the summary in either case.
    return request.failures.isEmpty();
}

QString SSyncOperations::writeRequestName(const stLoopsWriteRequest& request)
{
    // The first item's library name, or an empty string when there are no items.
    return request.items.isEmpty() ? QString()
                                   : request.items.first().source.value(LoopColumn::Name).toString();
}

bool SSyncOperations::createLoopListWithRecords(stLoopListCreateRequest& request)
{
    // False when no createLoopList hook was handed in.
    return m_hooks.createLoopList && m_hooks.createLoopList(request);
}

void SSyncOperations::updateDBWithDeviceLoops(const stDeviceData& device, bool internal)
{
    SLOG_SCOPE();
    // Without a port nothing was read: the record still holds the other memory's loops.
    if (!SDeviceHandler::instance()->port())
        return;
    // The mirror's progress reports loops stored, not a percentage.
    SDeviceMirror mirror([this] { return present(); }, [this](int stored) { progress(stored); });
    if (!mirror.mirror(device, internal) && m_hooks.mirrorFailed)
        m_hooks.mirrorFailed(mirror.error());
}

void SSyncOperations::applySynchronization(stSynchronizationTable& table)
{
    Running scope(this);
    // Cancellation reaches the applier both through transferProgress and through this explicit
    // callback.
    SSyncApplier::run(table, SDeviceHandler::instance(), &SSyncOperations::transferProgress,
                      [this] { return cancelled(); });
}

int SSyncOperations::multiply(stMultiplyRequest& request)
{
    SLOG_PLAIN("target file path: %s, source file path: %s", qUtf8Printable(request.target),
               qUtf8Printable(request.source));
    Running scope(this);
    // Returns copyAndAppend's result unchanged; audioProgress never asks it to stop.
    return SAudioFileOperations::copyAndAppend(request.source, request.target, request.extraCopies,
                                               &SSyncOperations::audioProgress);
}

void SSyncOperations::archivePedal(stPedalArchiveRequest& request, bool restore)
{
    SLOG_SCOPE();
    SPedalArchive::stHooks hooks;
    hooks.cancelled = [this] { return cancelled(); };
    hooks.progress = [this](int percent) { progress(percent); };
    hooks.planned = [this](int count) {
        if (m_hooks.beginBatch)
            m_hooks.beginBatch(count);
    };
    hooks.slotStarted = [this](int index, const QString& label) {
        Q_UNUSED(index);
        if (m_hooks.nextInBatch)
            m_hooks.nextInBatch(label);
        progress(0);
    };
    hooks.note = [&request](const QString& text) { request.notes << text; };
    SPedalArchive archive(SDeviceHandler::instance(), std::move(hooks));
    // Only a backup takes the request's onCancel; a restore reads from the folder without it.
    request.result = restore ? archive.restore(request.folder) : archive.backup(request.folder, request.onCancel);
}
