/*
 * Writes loop rows into the slots of one pedal memory and keeps the library's mirror of each slot
 * in step with what the pedal took. For each item, sendAll finds the loop's local audio,
 * downloading a pedal's loop into a numbered scratch folder when needed. It converts that audio on
 * a worker thread (convertAside, then finish), gives the loop identifiers through identify, and
 * has writePrepared write it through the handler and then store the slot row and identifiers in
 * one transaction. identify leaves its identifiers in m_given for the very next writePrepared, so
 * the two must run in that order for the same loop. Every failure goes into m_failures, which
 * summary turns into one text.
 */
#include "sync/sloopsender.h"

#include "audio/saudiofileoperations.h"
#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sdevicehandler.h"
#include "library/sdatabasemanager.h"
#include "library/sdbtransaction.h"
#include "library/sdeviceslotrepository.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "sync/sloopmapper.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlField>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <utility>

namespace {
// Names are shown as they are, markup characters included.
QString bold(const QString& text)
{
    // The name is HTML-escaped so that a loop called "a<b" or "x&y" shows those characters
    // literally inside the bold markup the messages use.
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

bool isDeviceRow(const QSqlRecord& row)
{
    // A row with a non-empty DeviceId column is handled as a loop living on the pedal; any other
    // row is read from its filepath column.
    return !row.value(LoopColumn::DeviceId).toString().isEmpty();
}

QString text(const QSqlRecord& row, const char* column)
{
    // A column the record lacks gives an invalid QVariant, so the result is then an empty string.
    return row.value(QLatin1String(column)).toString();
}

// The file a message names: the library's file, or the loop's name for a loop
// that lives on a pedal (its local copy has a name of our making).
QString shownFile(const QSqlRecord& source)
{
    // A pedal row named "Intro" shows as "Intro.wav"; any other row shows only the file part of
    // its filepath, so "/music/a.wav" shows as "a.wav".
    if (isDeviceRow(source))
        return text(source, "Name") + QStringLiteral(".wav");
    return QFileInfo(text(source, "filepath")).fileName();
}

// Removes a file of ours when it goes out of scope.
struct DropFile
{
    QString path;
    ~DropFile()
    {
        // An empty path disarms the guard, which is how callers pass "nothing to remove".
        if (!path.isEmpty())
            QFile::remove(path);
    }
};
} // namespace

// A conversion running on a thread of its own.
struct SLoopSender::stPending
{
    // Stays -1 until sendAll records the position of the item this conversion was started for;
    // finish is only used on it when that position is reached.
    int index = -1;
    // The unconverted file, which sendAll reuses as the item's file when it takes this conversion
    // over.
    QString source;
    stAudio audio;
    // The thread writes into audio through a raw pointer to this object, so the object must
    // outlive the thread.
    std::unique_ptr<QThread> thread;

    ~stPending()
    {
        // Never left running behind a sender that stopped early.
        if (thread) {
            // Waiting here keeps the thread from writing into freed memory; afterwards, a
            // converted file that finish never handed over belongs to nobody else and is removed.
            thread->wait();
            if (!audio.converted.isEmpty())
                QFile::remove(audio.converted);
        }
    }
};

// The handler is kept as a plain pointer, used by every send and never deleted here, so it must
// outlive the sender.
SLoopSender::SLoopSender(SDeviceHandler* handler, stTarget target) : m_handler(handler), m_target(std::move(target))
{
}

// Defined here, where stPending and QTemporaryDir are complete types, so their unique_ptr members
// can be destroyed.
SLoopSender::~SLoopSender() = default;

SLoopSender::stAudio SLoopSender::prepareAudio(const QString& file, const QString& modelName,
                                               const QString& outputFile)
{
    stAudio audio;
    QString converted;
    // Static and touching no member, so convertAside can run it on a worker thread; converted is
    // filled only when a copy was written.
    audio.result = SAudioFileOperations::convertToDeviceFormat(file, converted,
                                                               SAudioFileOperations::isMonoModel(modelName), outputFile);
    if (audio.result != SAudioFileOperations::E_RESULT_SUCCESS) {
        // A failed conversion may have left a partial copy; it is removed, and the result goes
        // back with an empty file.
        if (!converted.isEmpty())
            QFile::remove(converted);
        return audio;
    }
    audio.converted = converted;
    // An empty converted path means the source is already in the pedal's format, so the source
    // itself is sent.
    audio.file = converted.isEmpty() ? file : converted;
    return audio;
}

bool SLoopSender::cancelled() const
{
    // With no callback set, the sender never counts as cancelled.
    return m_cancelled && m_cancelled();
}

bool SLoopSender::present() const
{
    // A lost link reported by the handler's client wins over the callback; with no callback set,
    // the pedal counts as present while the link holds.
    return !m_handler->client().isLinkLost() && (!m_presence || m_presence());
}

void SLoopSender::fail(const QString& name, int slot, E_REASON reason, const QString& message)
{
    SLOG_WARN("Loop '%s' not written to slot %d: %s", qUtf8Printable(name), slot, qUtf8Printable(message));
    // Every failure path goes through here, so failures(), error() and summary() each see every
    // loop that was not written.
    m_failures << stFailure {name, slot, reason, message};
}

QString SLoopSender::scratchFile(const QString& suffix)
{
    // The scratch folder is made on first need only. QTemporaryDir removes it and its contents
    // when the sender is destroyed.
    if (!m_scratch) {
        const QString folder = SGlobals::workingFolder();
        // The working folder is created first, because only the folder named by the template is
        // created.
        QDir().mkpath(folder);
        m_scratch = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/Send-XXXXXX"));
    }
    // Callers get an empty path when the folder could not be made: localAudio then skips the
    // download, and convertAside hands prepareAudio no output file.
    if (!m_scratch->isValid())
        return QString();
    // Numbered, never named after a loop: two loops called alike never meet.
    return m_scratch->filePath(QString::number(++m_scratchCount) + suffix);
}

bool SLoopSender::localAudio(const QSqlRecord& source, int slot, QString* file, bool mayRead)
{
    // A library or LoopList row's file is returned as it is; whether it exists is left to the
    // conversion.
    if (!isDeviceRow(source)) {
        *file = text(source, "filepath");
        return true;
    }
    const QString staged = text(source, "temppath");
    // A pedal loop's copy staged by an earlier write is reused while it still exists, so nothing
    // is read from the pedal.
    if (!staged.isEmpty() && QFileInfo(staged).isFile()) {
        *file = staged;
        return true;
    }
    // The lookahead calls with mayRead false: nothing is downloaded and no failure is recorded,
    // and the loop is read when its own turn comes.
    if (!mayRead)
        return false;
    const QString name = text(source, "Name");
    const QString local = scratchFile(QStringLiteral(".wav"));
    // A downloadFile result of 0 counts as success, and only when the file is really there; -1
    // stands in for a scratch folder that could not be made.
    const int read = local.isEmpty() ? -1 : m_handler->downloadFile(text(source, "filepath"), local, m_progress);
    if (read == 0 && QFileInfo(local).isFile()) {
        *file = local;
        return true;
    }
    // Removes whatever a failed or cancelled download left behind.
    QFile::remove(local);
    // A failed or cancelled read writes nothing.
    if (cancelled())
        fail(name, slot, E_REASON_CANCELLED,
             tr("The loop '%1' was not copied to slot %2: reading it from the device was cancelled.")
                 .arg(bold(name), QString::number(slot)));
    else if (!present())
        fail(name, slot, E_REASON_GONE,
             tr("The device was disconnected before the loop '%1' was copied to slot %2.")
                 .arg(bold(name), QString::number(slot)));
    else
        fail(name, slot, E_REASON_READ,
             tr("The loop '%1' could not be read from the device, so it was not copied to slot %2.")
                 .arg(bold(name), QString::number(slot)));
    return false;
}

stLoop SLoopSender::identify(const QSqlRecord& source, int slot)
{
    // Cleared first, so identifiers from an earlier loop that were never written cannot be stored
    // against this one.
    m_given.reset();
    stLoop loop = SLoopMapper::fromRecord(source);
    loop.loopNumber = quint32(slot);
    // Runs when either identifier is missing, and then both are replaced together so they always
    // come from the same source.
    if (loop.originId.isEmpty() || loop.patchId.isEmpty()) {
        // A LoopList slot made before loops carried identifiers is the library's
        // loop on the same file: it takes the identity that loop already has.
        const QString file = isDeviceRow(source) ? QString() : text(source, "filepath");
        // A pedal row passes an empty path here, since its filepath names a place on the pedal
        // rather than a library file.
        const QSqlRecord library = SLoopRepository::identifiedLibraryRowForFile(file);
        if (!library.isEmpty()) {
            loop.patchId = text(library, "guidpatch");
            loop.originId = text(library, "guidoriginal");
        } else {
            // Its first time on a pedal: the loop and this version of it get one identifier.
            loop.patchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            loop.originId = loop.patchId;
        }
        const QVariant id = source.value(LoopColumn::Id);
        // A row without an id is recorded as -1; writePrepared hands these values to
        // giveIdentifiers in the same transaction as the slot row.
        m_given = stGiven {id.isNull() ? -1 : id.toInt(), file, loop.patchId, loop.originId};
    }
    // A loop without a phrase identifier uses its patch identifier.
    if (loop.phraseId.isEmpty())
        loop.phraseId = loop.patchId;
    return loop;
}

bool SLoopSender::sendLoop(stLoop loop, const QSqlRecord& slotRow, const QString& lengthText)
{
    SLOG_SCOPE();
    // Unlike sendAll, this path uses the loop's identifiers as given and does not call identify;
    // its conversion is waited for at once, with no lookahead.
    const QString shown = QFileInfo(loop.filePath).fileName();
    // Checked before converting, so no audio is converted for a pedal that is already gone.
    if (!present()) {
        fail(loop.name, int(loop.loopNumber), E_REASON_GONE,
             tr("The device was disconnected before the loop '%1' was copied to slot %2.")
                 .arg(bold(loop.name), QString::number(loop.loopNumber)));
        return false;
    }
    const stAudio audio = finish(convertAside(loop.filePath));
    return writePrepared(std::move(loop), audio, shown, slotRow, lengthText);
}

bool SLoopSender::send(const QSqlRecord& source, const QSqlRecord& slotRow)
{
    // Success means exactly one id came back; a row sent onto its own slot counts as written.
    return sendAll({stItem {source, slotRow}}).size() == 1;
}

QList<int> SLoopSender::sendAll(const QList<stItem>& items)
{
    SLOG_SCOPE();
    QList<int> written;
    std::unique_ptr<stPending> next;
    for (int i = 0; i < items.size(); ++i) {
        const stItem& item = items.at(i);
        const QString name = text(item.source, "Name");
        const int slot = item.slotRow.value(LoopColumn::SlotNumber).toInt();
        const QVariant sourceId = item.source.value(LoopColumn::Id);
        // A row sent onto its own slot already holds the loop, so it counts as written without any
        // transfer; a row without an id never matches.
        if (!sourceId.isNull() && sourceId == item.slotRow.value(LoopColumn::Id)) {
            // A slot sent onto itself already holds the loop.
            written << sourceId.toInt();
            continue;
        }
        if (cancelled() || !present()) {
            // Every loop that was not reached is named.
            const bool stopped = cancelled();
            // Counting starts at the current item, so failures() holds every item that was neither
            // written nor skipped earlier.
            for (int rest = i; rest < items.size(); ++rest) {
                const QString restName = text(items.at(rest).source, "Name");
                const QString restSlot = items.at(rest).slotRow.value(LoopColumn::SlotNumber).toString();
                if (stopped)
                    fail(restName, restSlot.toInt(), E_REASON_CANCELLED,
                         tr("The loop '%1' was not copied to slot %2: the copy was cancelled.")
                             .arg(bold(restName), restSlot));
                else
                    fail(restName, restSlot.toInt(), E_REASON_GONE,
                         tr("The device was disconnected before the loop '%1' was copied to slot %2.")
                             .arg(bold(restName), restSlot));
            }
            break;
        }
        if (m_starting)
            m_starting(name);

        QString file;
        stAudio audio;
        // The lookahead is used only if it was started for this very item. If item i+1 was skipped
        // as sent onto itself, a conversion started for i+1 is still pending at i+2; it is then
        // dropped, and its destructor waits for it and removes its file.
        if (next && next->index == i) {
            file = next->source;
            // The converted file passes to audio; the DropFile in writePrepared removes it.
            audio = finish(std::move(next));
        } else {
            next.reset();
            // localAudio has already recorded why; the memory figures are still reported before
            // moving on.
            if (!localAudio(item.source, slot, &file, true)) {
                reportMemory();
                continue;
            }
            // The current loop's copy is then held by audio and the next loop's by next, so a
            // batch of any length never holds more than two converted files.
            audio = finish(convertAside(file));
        }
        // The scratch copy of a pedal's loop goes once it is sent.
        DropFile downloaded {m_scratch && file.startsWith(m_scratch->path()) ? file : QString()};

        // The next loop is converted while this one travels.
        if (i + 1 < items.size() && audio.result == SAudioFileOperations::E_RESULT_SUCCESS) {
            QString nextFile;
            // A pedal loop with no staged copy is not read ahead. The slot 0 passed here never
            // shows in a message, because with mayRead false no failure is recorded.
            if (localAudio(items.at(i + 1).source, 0, &nextFile, false)) {
                next = convertAside(nextFile);
                // The index is set after the thread starts; this is possible because the thread
                // only writes audio.
                next->index = i + 1;
            }
        }

        // identify runs immediately before writePrepared so that m_given holds this loop's
        // identifiers when they are stored.
        stLoop loop = identify(item.source, slot);
        if (writePrepared(loop, audio, shownFile(item.source), item.slotRow, text(item.source, "Length")))
            written << sourceId.toInt();
        // Reported after every attempted write, failed or not.
        reportMemory();
    }
    return written;
}

bool SLoopSender::writePrepared(stLoop loop, const stAudio& audio, const QString& shownFile, QSqlRecord slotRow,
                                const QString& lengthText)
{
    // The converted copy is removed on every return from here on, successful or not.
    DropFile converted {audio.converted};
    const QString name = loop.name;
    const int slot = int(loop.loopNumber);
    const QString slotText = QString::number(slot);
    // Checked before the presence test, so a failed conversion is reported as such even if the
    // pedal has since gone.
    if (audio.result != SAudioFileOperations::E_RESULT_SUCCESS) {
        fail(name, slot, E_REASON_CONVERSION,
             tr("The file '%1' for slot %2 could not be converted to the device format.").arg(bold(shownFile), slotText));
        return false;
    }
    if (!present()) {
        fail(name, slot, E_REASON_GONE,
             tr("The device was disconnected before the loop '%1' was copied to slot %2.").arg(bold(name), slotText));
        return false;
    }

    loop.filePath = audio.file;
    stDeviceData target;
    target.name = m_target.modelName;
    target.portName = m_target.deviceId;
    target.isInternal = m_target.internal;
    target.loops = {loop};
    QString staged;
    QString devicePath;
    stWriteReport report;
    // writeLoop fills staged with the local copy it keeps and devicePath with the loop's place on
    // the pedal; the slot row below stores both.
    if (!m_handler->writeLoop(&target, &staged, &devicePath, m_progress, &report)) {
        // The handler put the old loop back or emptied the slot; the mirror follows.
        if (report.outcome == stWriteReport::E_EMPTIED || report.outcome == stWriteReport::E_DAMAGED) {
            // A slot the pedal stopped answering in is shown as the unfinished write it is.
            SDbTransaction transaction(SDatabaseManager::instance());
            // An emptied slot gets an empty mirror row; a damaged one is recorded as an unfinished
            // write under the new patch id.
            const bool stored = report.outcome == stWriteReport::E_EMPTIED
                                    ? SDeviceSlotRepository::emptyRow(m_target.deviceId, slotRow)
                                    : SDeviceSlotRepository::writeIncomplete(
                                          m_target.deviceId, m_target.internal, slot,
                                          tr("unfinished write: the device stopped answering while it was written"),
                                          loop.patchId);
            // A mirror that could not be updated is only logged; the loop's own failure is still
            // reported below.
            if (!stored || (transaction.isActive() && !transaction.commit()))
                SLOG_WARN("The library could not record what slot %d holds now", slot);
        }
        // No space takes precedence over cancellation and disconnection; report.message is only
        // appended in the other two cases.
        if (report.noSpace) {
            const QString file = bold(shownFile);
            fail(name, slot, E_REASON_SPACE,
                 m_target.internal ? tr("There is not enough space on internal storage to copy the file '%1'. Please "
                                        "free some space and try again.")
                                         .arg(file)
                                   : tr("There is not enough space on external storage to copy the file '%1'. Please "
                                        "free some space and try again.")
                                         .arg(file));
        } else if (cancelled() && present()) {
            // Stopped by the user between two blocks: the handler put the old loop back.
            fail(name, slot, E_REASON_CANCELLED,
                 tr("The loop '%1' was not copied to slot %2: the copy was cancelled.").arg(bold(name), slotText) +
                     QLatin1Char(' ') + report.message);
        } else {
            // The pedal's presence decides whether a failed write is reported as refused or as
            // gone.
            fail(name, slot, present() ? E_REASON_REFUSED : E_REASON_GONE,
                 tr("The loop '%1' could not be written to slot %2 of the device.").arg(bold(name), slotText) +
                     QLatin1Char(' ') + report.message);
        }
        return false;
    }

    // LoopListId is nulled before fillColumns; any column not set by fillColumns or by the lines
    // below keeps the mirror row's earlier value.
    SLoopRecord::setNull(slotRow, {LoopColumn::LoopListId});
    SLoopMapper::fillColumns(slotRow, loop);
    // The source's own length text, not one recomputed through a float.
    if (!lengthText.isEmpty())
        SLoopRecord::setText(slotRow, LoopColumn::Length, lengthText);
    SLoopRecord::setText(slotRow, LoopColumn::TempPath, staged);
    SLoopRecord::setText(slotRow, LoopColumn::FilePath, devicePath);
    SLoopRecord::setText(slotRow, LoopColumn::IsValid, QStringLiteral("true"));
    SLoopRecord::setText(slotRow, LoopColumn::InLibrary, QStringLiteral("false"));
    // The rows that copy the loop learn the identifiers the pedal now carries,
    // together with the slot's row: never one without the other.
    const std::optional<stGiven> given = std::exchange(m_given, std::nullopt);
    SDbTransaction transaction(SDatabaseManager::instance());
    // giveIdentifiers, writeRow and commit form one transaction: if any step fails, the loop is on
    // the pedal but neither the slot row nor the new identifiers are in the library.
    if ((given && !SLoopRepository::giveIdentifiers(given->sourceId, given->filePath, given->patchId,
                                                    given->originId)) ||
        !SDeviceSlotRepository::writeRow(m_target.deviceId, slotRow) ||
        (transaction.isActive() && !transaction.commit())) {
        // The pedal holds the loop although the library does not say so, hence the advice to
        // refresh.
        fail(name, slot, E_REASON_LIBRARY,
             tr("The loop '%1' was copied to slot %2 of the device, but the library could not record it. "
                "Please refresh the device.")
                 .arg(bold(name), slotText));
        return false;
    }
    return true;
}

std::unique_ptr<SLoopSender::stPending> SLoopSender::convertAside(const QString& file)
{
    auto pending = std::make_unique<stPending>();
    pending->source = file;
    // The output name is reserved in the scratch folder before the thread starts, so two
    // conversions never share a file.
    const QString output = scratchFile(QStringLiteral("-pedal.wav"));
    const QString model = m_target.modelName;
    stPending* target = pending.get();
    // Only values and the raw target pointer are captured; stPending's destructor waits for the
    // thread, which keeps that pointer valid.
    pending->thread.reset(QThread::create([target, file, model, output] {
        target->audio = prepareAudio(file, model, output);
    }));
    pending->thread->start();
    return pending;
}

SLoopSender::stAudio SLoopSender::finish(std::unique_ptr<stPending> pending)
{
    QThread* thread = pending->thread.get();
    // A nested event loop keeps the window's events running while the conversion ends.
    if (!thread->isFinished()) {
        QEventLoop loop;
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        // Checked again after connecting: a thread that finished between the first check and the
        // connect would never wake the loop.
        if (!thread->isFinished())
            loop.exec();
    }
    // Joins the thread fully, so audio is complete before it is read.
    thread->wait();
    stAudio audio = pending->audio;
    // Handed over: the caller removes the converted file.
    pending->audio.converted.clear();
    return audio;
}

void SLoopSender::reportMemory()
{
    // Skipped when nobody listens or the pedal is gone; otherwise fresh figures are read after
    // each loop.
    if (!m_memoryReport || !present())
        return;
    stDeviceData status;
    m_handler->readMemoryStatus(&status);
    m_memoryReport(status);
}

QString SLoopSender::summary(int requested) const
{
    if (m_failures.isEmpty())
        return QString();
    // A single requested loop with a single failure shows just that message, without the counting
    // header.
    if (requested <= 1 && m_failures.size() == 1)
        return m_failures.first().message;
    QStringList lines;
    bool cancelled = false;
    for (const stFailure& failure : m_failures) {
        lines << failure.message;
        cancelled = cancelled || failure.reason == E_REASON_CANCELLED;
    }
    // A cancelled copy says what it did before it stopped, too.
    const QString done = cancelled ? tr("The copy was cancelled: %1 of %2 loops were copied to the device.")
                                             .arg(requested - m_failures.size())
                                             .arg(requested) +
                                         QStringLiteral("<br><br>")
                                   : QString();
    return done + tr("%1 of %2 loops were not copied to the device:").arg(m_failures.size()).arg(requested) +
           QStringLiteral("<br><br>") + lines.join(QStringLiteral("<br>"));
}
