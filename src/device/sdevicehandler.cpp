/*
 * Holds the single connection to the pedal. It finds and opens the pedal's serial port, reads the
 * loops in internal or external memory, and writes loops, slot folders and single documents back.
 * Reads go through downloadFile into the working folder and fill a stDeviceData, a copy of which
 * is kept as that memory's cache; writes then update or drop the matching cache entry. Slot and
 * document writes are bracketed by beginChange and endChange. writeSlot and writeSettings also
 * keep a local copy of what the slot held and order the documents so that an interruption leaves
 * either the old loop or a folder without a patch document.
 */
#include "device/sdevicehandler.h"

#include "core/sglobals.h"
#include "core/slog.h"
#include "device/sloopdocuments.h"
#include "device/sportdiscovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRegularExpression>

#include <algorithm>

namespace {
// Holds the process-wide handler pointer in a function-local static. It returns a reference so
// that instance() can set the pointer and the destructor can clear it.
SDeviceHandler*& singleton()
{
    static SDeviceHandler* handler = nullptr;
    return handler;
}

QString errorName(QSerialPort::SerialPortError error)
{
    // Turns the port error code into its enumerator name for the log, using Qt's meta-enum for
    // QSerialPort::SerialPortError.
    return QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
}

QString workingPath(const QString& name)
{
    // Path of name inside the application's working folder. Every staging, backup and download
    // target below is built from it.
    return SGlobals::workingFolder() + QDir::separator() + name;
}

QString memoryWord(bool internal)
{
    // Folder name that keeps the staging and backup copies of the two memories apart.
    return internal ? QStringLiteral("Internal") : QStringLiteral("External");
}
} // namespace

SDeviceHandler::SDeviceHandler() : m_discovery(SPortDiscovery::create()) {}

SDeviceHandler::~SDeviceHandler()
{
    closePort();
    // The shared pointer is cleared only when it points at this object, so deleting any other
    // handler leaves the singleton's pointer as it is.
    if (singleton() == this)
        singleton() = nullptr;
}

SDeviceHandler* SDeviceHandler::instance()
{
    // Created on first use. destroyInstance deletes it and the destructor resets the pointer, so a
    // later call creates a new handler.
    if (!singleton())
        singleton() = new SDeviceHandler;
    return singleton();
}

void SDeviceHandler::destroyInstance()
{
    delete singleton();
}

void SDeviceHandler::setPortDiscovery(std::unique_ptr<SPortDiscovery> discovery)
{
    m_discovery = std::move(discovery);
}

bool SDeviceHandler::isDeviceConnected() const
{
    // Counts as connected when discovery reports at least one matching port; the port need not be
    // open.
    return m_discovery && !m_discovery->matchingPorts().isEmpty();
}

void SDeviceHandler::closePort()
{
    if (m_port) {
        // The port is closed before it is deleted, and the member is nulled in every case, so
        // later calls see no port.
        m_port->close();
        delete m_port.data();
    }
    m_port = nullptr;
}

void SDeviceHandler::disconnect()
{
    closePort();
    // With both caches dropped, synchronize hands out null pointers until a memory is read again.
    m_internalCache.reset();
    m_externalCache.reset();
}

QSerialPort* SDeviceHandler::detectDevice(bool checkOnly, stDeviceData* out)
{
    // Without a discovery object no port matches, which takes the same path as an unplugged pedal.
    const QStringList ports = m_discovery ? m_discovery->matchingPorts() : QStringList();
    const int n = int(ports.size());
    // No matching port: the port count and the refused port are forgotten, so the permission
    // warning can appear again, and everything is closed.
    if (n == 0) {
        m_lastCount = 0;
        m_deniedPort.clear();
        disconnect();
        return nullptr;
    }
    // m_lastCount holds how many matching ports the previous call saw. When there are fewer now,
    // the connection is kept only if the first port is still the one it was opened on. For
    // example, 2 ports followed by 1 port that is not m_lastPortName disconnects.
    if (n < m_lastCount) {
        // A matching port went away: only the one in use matters.
        const bool ours = ports.first() == m_lastPortName;
        m_lastCount = n;
        if (!ours) {
            disconnect();
            return nullptr;
        }
    } else {
        m_lastCount = n;
    }

    // checkOnly probes the link that is already open instead of opening one. out is written here
    // only when the property read succeeds.
    if (checkOnly) {
        int external = 0;
        if (m_client.getIntProperty({}, E_PROP_HAS_EXTERNAL, &external) == 0) {
            out->hasExternalMemory = external == 1;
            // m_lastExternal holds what the last full detection found. A change forces a fresh
            // detection by zeroing the count and closing the port.
            if (out->hasExternalMemory != m_lastExternal) {
                // A card came or went: report the pedal afresh at the next poll.
                m_lastExternal = false;
                m_lastCount = 0;
                disconnect();
                return nullptr;
            }
        }
        stDeviceInfo info;
        // A pedal that still answers whoAmI keeps its port; any other answer counts as the pedal
        // being gone.
        if (m_client.whoAmI(info) == 0)
            return m_port;
        m_lastCount = 0;
        disconnect();
        return nullptr;
    }

    out->portName = ports.first();
    if (!m_port) {
        m_lastPortName = ports.first();
        // A port the process may not open is refused without trying. m_deniedPort makes the
        // warning appear once per port rather than on every poll.
        if (m_discovery && !m_discovery->mayOpen(ports.first())) {
            if (m_deniedPort != ports.first())
                SLOG_WARN("No permission to open the pedal's port %s", qUtf8Printable(ports.first()));
            m_deniedPort = ports.first();
            return nullptr;
        }
        m_deniedPort.clear();
        auto* port = new QSerialPort(ports.first());
        if (!port->open(QIODevice::ReadWrite)) {
            SLOG_PLAIN("ERROR in opening the port: %s", qUtf8Printable(errorName(port->error())));
            delete port;
            return nullptr;
        }
        // The line settings are applied only after a successful open: 115200 baud, 8 data bits, no
        // parity, one stop bit and hardware flow control.
        port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::HardwareControl);
        m_port = port;
    }
    // The client is attached on every full detection, including when the port was already open.
    m_client.attachPort(m_port);
    int status = 0;
    // The status value is not used here; only the whoAmI call below decides whether a pedal
    // answered.
    m_client.getIntProperty({}, E_PROP_STATUS, &status);

    stDeviceInfo info;
    if (m_client.whoAmI(info) != 0) {
        m_lastCount = 0;
        disconnect();
        return nullptr;
    }
    int external = 0;
    // External memory counts as present only when the property reads and equals 1. A failed read
    // counts as absent.
    const bool hasExternal = m_client.getIntProperty({}, E_PROP_HAS_EXTERNAL, &external) == 0 && external == 1;
    out->hasExternalMemory = hasExternal;
    m_lastExternal = hasExternal;
    out->portName = ports.first();
    out->name = info.name;
    return m_port;
}

void SDeviceHandler::readMemoryStatus(stDeviceData* out)
{
    int status = 0;
    m_client.getIntProperty({}, E_PROP_STATUS, &status);
    int freeInt = 0, capInt = 0, freeExt = 0, capExt = 0;
    m_client.getIntProperty({}, E_PROP_FREE_INTERNAL, &freeInt);
    m_client.getIntProperty({}, E_PROP_CAPACITY_INTERNAL, &capInt);
    m_client.getIntProperty({}, E_PROP_FREE_EXTERNAL, &freeExt);
    m_client.getIntProperty({}, E_PROP_CAPACITY_EXTERNAL, &capExt);
    // Negative free values are clamped to zero before the integer division by 1024. For example,
    // capacity 10240 and free 3072 give free 3 and used 7. A failed read leaves its value at 0.
    const int fi = std::max(freeInt, 0);
    const int fe = std::max(freeExt, 0);
    out->freeInternal = fi / 1024;
    out->usedInternal = (capInt - fi) / 1024;
    out->freeExternal = fe / 1024;
    out->usedExternal = (capExt - fe) / 1024;
}

void SDeviceHandler::queryMemoryStatus(int* freeInternal, int* usedInternal, int* freeExternal, int* usedExternal)
{
    // All four reads must succeed. The loop stops at the first failure and every value is then
    // zeroed, so the caller sees 0 rather than a mix of old and new values.
    int values[4] = {0, 0, 0, 0};
    const quint16 ids[4] = {E_PROP_FREE_INTERNAL, E_PROP_CAPACITY_INTERNAL, E_PROP_FREE_EXTERNAL,
                            E_PROP_CAPACITY_EXTERNAL};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = m_client.getIntProperty({}, ids[i], &values[i]) == 0;
    if (!ok)
        std::fill(std::begin(values), std::end(values), 0);
    // Only the external values are clamped at zero; the internal ones are divided as read.
    const int fe = std::max(values[2], 0);
    const int capExt = std::max(values[3], 0);
    *freeInternal = values[0] / 1024;
    *usedInternal = (values[1] - values[0]) / 1024;
    *freeExternal = fe / 1024;
    *usedExternal = (capExt - fe) / 1024;
}

void SDeviceHandler::synchronize()
{
    // The callback receives the cached copies of both memories. Either one is null when that
    // memory has not been read since the last disconnect.
    if (m_synchronizeHandler)
        m_synchronizeHandler(m_internalCache.get(), m_externalCache.get());
}

bool SDeviceHandler::readInternalMemory(stDeviceData& device, ProgressCallback callback)
{
    SLOG_SCOPE();
    return readMemory(device, true, callback);
}

bool SDeviceHandler::readExternalMemory(stDeviceData& device, ProgressCallback callback)
{
    SLOG_SCOPE();
    return readMemory(device, false, callback);
}

bool SDeviceHandler::readMemory(stDeviceData& device, bool internal, ProgressCallback callback)
{
    // Nothing is read without an open port, and the device data is then left as it was, including
    // its loops.
    if (!m_port)
        return false;
    readMemoryStatus(&device);
    // Loops and incomplete slots are rebuilt from scratch, while the memory figures just read by
    // readMemoryStatus are kept.
    device.loops.clear();
    device.incomplete.clear();
    bool result = false;
    QMap<int, int> ints;
    QMap<int, QString> strings;
    if (m_client.getProperties({}, &ints, &strings) == 0) {
        // The root path comes from the string property of the chosen memory. Each sub-folder of
        // the root is a candidate slot; the files beside them are ignored.
        const QString root = strings.value(internal ? E_PROP_INTERNAL_ROOT : E_PROP_EXTERNAL_ROOT);
        QStringList files;
        QStringList folders;
        if (m_client.listRemoteFolder(root, &files, &folders) == 0)
            result = readLoops(folders, root, device, callback);
    }
    // A copy of the result is cached even when reading failed, so the cache reflects this read
    // whether it is empty or not.
    cache(internal) = std::make_unique<stDeviceData>(device);
    return result;
}

bool SDeviceHandler::readLoops(QStringList names, const QString& root, stDeviceData& device,
                               ProgressCallback callback)
{
    // A memory with no folders returns false, the same as a failed listing.
    if (names.isEmpty())
        return false;
    // Sorted so that loops are read and reported in folder-name order.
    std::sort(names.begin(), names.end());
    const QString stagedPatch = workingPath(QStringLiteral("temp.xml"));
    const QString stagedPhrase = workingPath(QStringLiteral("phrase.xml"));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        // Only "Patch" and the slot's own digits name a slot: "XPatch01" or
        // "Patch 1" must never stand in for slot 1.
        const quint32 slot = SLoopDocuments::slotFromFolderName(name);
        // slotFromFolderName returns 0 for any name that is not a slot folder, so such folders are
        // skipped with a warning.
        if (slot == 0) {
            SLOG_WARN("Not a slot folder: %s", qUtf8Printable(name));
            continue;
        }
        const QString folder = root + QLatin1Char('/') + name;
        const QString audio = folder + QStringLiteral("/PhraseA/phrase.wav");
        const QString phrase = folder + QStringLiteral("/PhraseA/phrase.xml");
        QString patch = folder + QStringLiteral("/patch.xml");
        // Collapses the doubled slash that appears when root already ends with one; only the patch
        // path is cleaned this way.
        patch.replace(QStringLiteral("//"), QStringLiteral("/"));

        float seconds = 0.0f;
        bool cut = false;
        // An unreadable audio header leaves the length at 0 rather than skipping the slot.
        if (m_client.remoteWaveLength(audio, &seconds, &cut) != 0)
            seconds = 0.0f;

        // The staged copy is removed first, so the size check below sees only what this download
        // wrote and not a file left over from the previous slot.
        QFile::remove(stagedPatch);
        // Documents are refused from their size, before any of them is read.
        int read = downloadFile(patch, stagedPatch, nullptr, SLoopDocuments::maxDocumentSize);
        if (read != 0 || QFileInfo(stagedPatch).size() == 0) {
            // An empty patch document is one whose write was cut off after it was opened.
            SLOG_PLAIN("Read remote file error: %d", read);
            // read == 0 here means the patch document arrived but was empty, and noteIncomplete
            // takes that as a sign of an unfinished write.
            noteIncomplete(folder, slot, phrase, device, read == 0);
            continue;
        }
        QFile::remove(stagedPhrase);
        read = downloadFile(phrase, stagedPhrase, callback, SLoopDocuments::maxDocumentSize);
        // A missing or unreadable phrase document skips the slot without noting it as incomplete.
        if (read != 0) {
            SLOG_PLAIN("Read remote file error: %d", read);
            continue;
        }

        stLoop loop;
        loop.length = seconds;
        loop.loopNumber = slot;
        loop.filePath = audio;
        SLOG_PLAIN("Loop %u: %f s, %s", slot, double(seconds), qUtf8Printable(audio));
        SLoopDocuments::readPatchDocument(stagedPatch, loop);
        SLoopDocuments::readPhraseDocument(stagedPhrase, loop);
        // remoteWaveLength sets cut when the audio is shorter than its header says. Such a slot is
        // reported as incomplete, with the patch's ID, instead of being listed as a loop.
        if (cut) {
            // Whole documents beside cut audio: the pedal would play a cut loop.
            SLOG_WARN("Slot %u: its audio is shorter than its header says", slot);
            device.incomplete.append({slot, true,
                                      QCoreApplication::translate("SDeviceHandler", "unfinished write: its audio is cut short"),
                                      loop.patchId});
            continue;
        }
        device.loops.append(loop);
        // Progress uses the index before it is incremented, so 4 folders report 0, 25, 50 and 75
        // and never 100. Skipped folders report nothing.
        if (callback)
            callback(int(i * 100 / names.size()), "");
    }
    return true;
}

void SDeviceHandler::noteIncomplete(const QString& folder, quint32 slot, const QString& phrase, stDeviceData& device,
                                    bool emptyPatch)
{
    // With the link lost, the listing below would fail too, so nothing is recorded.
    if (m_client.isLinkLost())
        return;
    QStringList files;
    QStringList folders;
    if (m_client.listRemoteFolder(folder, &files, &folders) != 0)
        return;
    stIncompleteSlot incomplete;
    incomplete.slot = slot;
    // The patch document is removed first and written last: a slot folder without
    // it is a write that did not finish. One that is there but unreadable is damage.
    incomplete.unfinished = emptyPatch || !files.contains(QStringLiteral("patch.xml"));
    incomplete.reason = incomplete.unfinished
                            ? QCoreApplication::translate("SDeviceHandler", "unfinished write: the loop's settings were never written")
                            : QCoreApplication::translate("SDeviceHandler", "its documents are missing or unreadable");
    if (incomplete.unfinished) {
        // The phrase document names the loop that was being written (its ID is the patch's).
        const QString staged = workingPath(QStringLiteral("phrase.xml"));
        QFile::remove(staged);
        // If the phrase download fails, the entry keeps its default patchId.
        if (downloadFile(phrase, staged, nullptr, SLoopDocuments::maxDocumentSize) == 0) {
            stLoop loop;
            loop.loopNumber = slot;
            SLoopDocuments::readPhraseDocument(staged, loop);
            incomplete.patchId = loop.phraseId;
        }
    }
    device.incomplete.append(incomplete);
}

QString SDeviceHandler::memoryRoot(bool internal)
{
    QString root;
    if (m_client.getStringProperty({}, internal ? E_PROP_INTERNAL_ROOT : E_PROP_EXTERNAL_ROOT, &root) != 0)
        root.clear();
    return root;
}

QString SDeviceHandler::uniqueStagingName(const QString& name, const QString& memoryWord)
{
    // Names of the staging folders that already exist for this memory.
    const QStringList existing =
        QDir(workingPath(memoryWord)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    qsizetype digits = name.size();
    // Splits the trailing digits from the prefix: Loop_07 gives the prefix Loop_ and the number 7.
    // A name without trailing digits gives 0.
    while (digits > 0 && name.at(digits - 1).isDigit())
        --digits;
    const QString prefix = name.left(digits);
    const long long number = name.mid(digits).toLongLong();
    // Tries the following numbers, padded to at least two digits: if Loop_08 is taken, Loop_07
    // yields Loop_09. The first name not in the listing is returned, and since the listing is
    // finite the loop always ends.
    for (long long candidate = number + 1;; ++candidate) {
        const QString attempt = prefix + QStringLiteral("%1").arg(candidate, 2, 10, QLatin1Char('0'));
        if (!existing.contains(attempt))
            return attempt;
    }
}

bool SDeviceHandler::writeLoop(stDeviceData* device, QString* stagedAudioPath, QString* devicePath,
                               ProgressCallback callback, stWriteReport* report)
{
    SLOG_SCOPE();
    stWriteReport local;
    stWriteReport& out = report ? *report : local;
    // The report is reset whether it belongs to the caller or is the local one, so every outcome
    // and message comes from this call.
    out = stWriteReport();
    if (!device)
        return false;
    out.internal = device->isInternal;
    const QString root = memoryRoot(device->isInternal);
    const QString word = memoryWord(device->isInternal);
    QString staging = workingPath(word) + QDir::separator() + QStringLiteral("Loop_");
    // Without a loop, devicePath is set to the memory root and nothing is written. devicePath and
    // stagedAudioPath must be non-null.
    if (device->loops.isEmpty()) {
        *devicePath = root;
        return false;
    }
    stLoop loop = device->loops.first();
    out.slot = loop.loopNumber;
    const QString nn = SLoopDocuments::slotNumberText(loop.loopNumber);
    const QString where = (device->isInternal ? QCoreApplication::translate("SDeviceHandler", "internal memory")
                                              : QCoreApplication::translate("SDeviceHandler", "external memory"));
    const auto fail = [&](stWriteReport::E_OUTCOME outcome, const QString& message) {
        out.outcome = outcome;
        out.message = message;
        SLOG_WARN("Slot %u of the %s: %s", loop.loopNumber, qUtf8Printable(where), qUtf8Printable(message));
        return false;
    };
    staging += nn;
    // A staging folder that cannot be removed is left in place, and a free numbered name beside it
    // is used instead.
    if (QFileInfo::exists(staging) && !QDir(staging).removeRecursively())
        staging = workingPath(word) + QDir::separator() + uniqueStagingName(QStringLiteral("Loop_") + nn, word);

    const QString phraseFolder = staging + QDir::separator() + QStringLiteral("PhraseA");
    if (!QDir().mkpath(phraseFolder))
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The loop could not be prepared for the device."));

    // Never upload a slot without its audio: the pedal would hold an empty loop.
    if (!QFileInfo::exists(loop.filePath)) {
        SLOG_WARN("Loop File not found!");
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The loop's audio file was not found."));
    }
    const QString target = phraseFolder + QDir::separator() + QStringLiteral("phrase.wav");
    // The target is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(loop.filePath, target)) {
        SLOG_WARN("Cannot copy Loop File to temp loaction!");
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The loop could not be prepared for the device."));
    }
    *stagedAudioPath = target;
    if (!SLoopDocuments::writePatchDocument(*device, loop, staging) ||
        !SLoopDocuments::writePhraseDocument(*device, loop, phraseFolder))
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The loop could not be prepared for the device."));

    QString remote = root;
    // Slot 0 skips the upload. The loop is still cached and the call succeeds, with devicePath set
    // to the memory root.
    if (loop.loopNumber != 0) {
        if (!writeSlot(staging, root, loop.loopNumber, device->isInternal, callback, &out))
            return false;
        remote = root + SLoopDocuments::slotFolderName(loop.loopNumber) + QStringLiteral("/PhraseA/phrase.wav");
    }
    loop.filePath = remote;
    // The cached loop points at the pedal's audio path, not at the local file it came from.
    cacheLoop(loop, device->isInternal);
    *devicePath = remote;
    out.outcome = stWriteReport::E_WRITTEN;
    return true;
}

bool SDeviceHandler::writeSlotFolder(const QString& staging, quint32 slot, bool internal, ProgressCallback callback,
                                    stWriteReport* report)
{
    SLOG_SCOPE();
    stWriteReport local;
    stWriteReport& out = report ? *report : local;
    out = stWriteReport();
    out.internal = internal;
    out.slot = slot;
    const QString root = memoryRoot(internal);
    // Slots run from 1 to maxSlot. An unknown root, or a staging path that is not a folder, fails
    // before the pedal is touched, and the outcome keeps its default.
    if (root.isEmpty() || slot == 0 || slot > SLoopDocuments::maxSlot || !QFileInfo(staging).isDir()) {
        out.message = QCoreApplication::translate("SDeviceHandler", "The slot could not be read from the device.");
        return false;
    }
    return writeSlot(staging, root, slot, internal, callback, &out);
}

bool SDeviceHandler::writeSlot(const QString& staging, const QString& root, quint32 slot, bool internal,
                               ProgressCallback callback, stWriteReport* report)
{
    // report must be non-null; both callers pass either their caller's report or a local one.
    stWriteReport& out = *report;
    out.internal = internal;
    out.slot = slot;
    const QString where = internal ? QCoreApplication::translate("SDeviceHandler", "internal memory")
                                   : QCoreApplication::translate("SDeviceHandler", "external memory");
    const auto fail = [&](stWriteReport::E_OUTCOME outcome, const QString& message) {
        out.outcome = outcome;
        out.message = message;
        SLOG_WARN("Slot %u of the %s: %s", slot, qUtf8Printable(where), qUtf8Printable(message));
        return false;
    };
    const QString remote = root + SLoopDocuments::slotFolderName(slot);
    // What the slot holds now, read aside so that it can be put back.
    stFileSystemEntryInfo info;
    // Asks with flag 1 about the slot folder. The answer's exists field tells whether there is an
    // old loop to keep.
    if (m_client.getRemoteEntryInfo(remote, 1, &info) != 0)
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The slot could not be read from the device."));
    const QString word = memoryWord(internal);
    const QString backup = workingPath(QStringLiteral("Backup")) + QLatin1Char('/') + word + QLatin1Char('/') +
                           SLoopDocuments::slotFolderName(slot);
    // A backup left from an earlier write is cleared, so oldFiles lists only what this call reads.
    QDir(backup).removeRecursively();
    QStringList oldFiles;
    // When the slot is empty, oldFiles stays empty, and a failed upload then deletes the folder
    // instead of restoring it.
    if (info.exists && !readSlotAside(remote, backup, &oldFiles))
        return fail(stWriteReport::E_UNTOUCHED,
                    QCoreApplication::translate("SDeviceHandler", "The loop already in the slot could not be read, so it was left as it was."));

    // Enough room for the new loop once the old one is gone?
    qint64 needed = 0;
    QDirIterator staged(staging, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (staged.hasNext())
        needed += staged.nextFileInfo().size();
    qint64 freed = 0;
    for (const QString& file : std::as_const(oldFiles))
        freed += QFileInfo(backup + QLatin1Char('/') + file).size();
    int freeKiB = 0;
    if (m_client.getIntProperty({}, internal ? E_PROP_FREE_INTERNAL : E_PROP_FREE_EXTERNAL, &freeKiB) != 0)
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The free space of the device could not be read."));
    // The free property is multiplied by 1024, and the old loop's bytes are added because they
    // will be replaced. For example, 5,000,000 bytes needed against 4000 free and 1,000,000 freed
    // gives 4,096,000 + 1,000,000, which is enough.
    out.noSpace = needed > qint64(std::max(freeKiB, 0)) * 1024 + freed;
    if (out.noSpace)
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "There is not enough free space on the device."));

    // Nothing before this point changed the pedal, so each failure so far reports E_UNTOUCHED.
    if (!beginChange())
        return fail(stWriteReport::E_UNTOUCHED, QCoreApplication::translate("SDeviceHandler", "The device did not accept the change."));
    const bool uploaded = uploadSlot(staging, remote, oldFiles, callback);
    bool restored = false;
    bool emptied = false;
    // With the link lost, no repair is tried. Neither restored nor emptied is set, so the outcome
    // below is E_DAMAGED.
    if (!uploaded && !m_client.isLinkLost()) {
        // Put the old loop back; failing that, leave no half loop behind. A new
        // patch document goes first, so that this too can stop anywhere.
        if (oldFiles.isEmpty()) {
            restored = m_client.deleteRemoteEntry(remote) == 0;
        } else {
            m_client.deleteRemoteEntry(remote + QStringLiteral("/patch.xml"));
            restored = putSlotFiles(backup, remote, oldFiles, nullptr);
        }
        if (!restored)
            emptied = m_client.deleteRemoteEntry(remote) == 0;
    }
    // endChange is sent whatever the upload did, unless the link is gone, and its failure is only
    // logged.
    if (!m_client.isLinkLost() && !endChange())
        SLOG_WARN("The device did not confirm the change of slot %u", slot);
    QDir(backup).removeRecursively();
    if (uploaded) {
        out.outcome = stWriteReport::E_WRITTEN;
        return true;
    }
    const QString slotText = QString::number(slot);
    if (restored)
        return fail(stWriteReport::E_RESTORED,
                    QCoreApplication::translate("SDeviceHandler", "Slot %1 of the %2 keeps what it held before.").arg(slotText, where));
    // Any outcome other than a restore means the cached loop no longer matches the pedal.
    uncacheLoop(int(slot), internal);
    if (emptied)
        return fail(stWriteReport::E_EMPTIED,
                    QCoreApplication::translate("SDeviceHandler", "Slot %1 of the %2 is now empty: its previous loop could not be put back.").arg(slotText, where));
    return fail(stWriteReport::E_DAMAGED,
                QCoreApplication::translate("SDeviceHandler", "Slot %1 of the %2 may no longer hold a loop: the device stopped answering while it was written.").arg(slotText, where));
}

bool SDeviceHandler::readSlotAside(const QString& remote, const QString& local, QStringList* files)
{
    // A slot is a folder of files with one level of sub-folders (PhraseA).
    QStringList pending {QString()};
    // pending starts with the empty path, which stands for the slot folder itself. Sub-folders are
    // queued only from that level, so deeper folders are never read.
    while (!pending.isEmpty()) {
        const QString relative = pending.takeFirst();
        const QString folder = relative.isEmpty() ? remote : remote + QLatin1Char('/') + relative;
        QStringList names;
        QStringList folders;
        if (m_client.listRemoteFolder(folder, &names, &folders) != 0)
            return false;
        for (const QString& name : std::as_const(names)) {
            // Names that isPlainName rejects are not downloaded, so they are also missing from
            // files and are never put back.
            if (!SLoopDocuments::isPlainName(name)) {
                SLOG_WARN("Not reading %s in %s", qUtf8Printable(name), qUtf8Printable(folder));
                continue;
            }
            const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            // Any failed listing or download stops the whole copy with false, and files may then
            // hold a partial list.
            if (downloadFile(remote + QLatin1Char('/') + path, local + QLatin1Char('/') + path, nullptr) != 0)
                return false;
            // Paths are relative to the slot, for example PhraseA/phrase.wav.
            files->append(path);
        }
        if (relative.isEmpty()) {
            for (const QString& name : std::as_const(folders)) {
                if (SLoopDocuments::isPlainName(name))
                    pending.append(name);
            }
        }
    }
    return true;
}

bool SDeviceHandler::putSlotFiles(const QString& local, const QString& remote, QStringList files,
                                  ProgressCallback callback)
{
    // The documents make a folder a loop: they go last, the patch document last of all.
    const auto rank = [](const QString& path) {
        if (path == QLatin1String("patch.xml"))
            return 2;
        return path.endsWith(QLatin1String(".xml")) ? 1 : 0;
    };
    // A stable sort keeps the given order within each rank. For example, patch.xml,
    // PhraseA/phrase.xml, PhraseA/phrase.wav becomes PhraseA/phrase.wav, PhraseA/phrase.xml,
    // patch.xml. Only the top-level patch.xml gets rank 2.
    std::stable_sort(files.begin(), files.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    QStringList made;
    // The slot folder is created first, and a failure to create it ends the upload.
    if (m_client.createRemoteFolder(remote) != 0)
        return false;
    for (const QString& file : std::as_const(files)) {
        // The parent part of the relative path: PhraseA for PhraseA/phrase.wav and empty for
        // patch.xml. Each parent is created only once, tracked in made.
        const QString folder = file.section(QLatin1Char('/'), 0, -2);
        if (!folder.isEmpty() && !made.contains(folder)) {
            if (m_client.createRemoteFolder(remote + QLatin1Char('/') + folder) != 0)
                return false;
            made.append(folder);
        }
        const QString target = remote + QLatin1Char('/') + file;
        if (m_client.putFile(local + QLatin1Char('/') + file, target, callback) != 0)
            return false;
        // Only a file the pedal holds whole lets the next one follow: the patch
        // document must never stand beside cut audio.
        stFileSystemEntryInfo info;
        const qint64 sent = QFileInfo(local + QLatin1Char('/') + file).size();
        // Flag 0 asks about the file itself. A missing file, or a size different from the local
        // one, stops everything after it.
        if (m_client.getRemoteEntryInfo(target, 0, &info) != 0 || !info.exists || info.size != quint64(sent)) {
            SLOG_WARN("%s holds %llu bytes on the device instead of %lld", qUtf8Printable(target),
                      static_cast<unsigned long long>(info.size), sent);
            return false;
        }
    }
    return true;
}

bool SDeviceHandler::uploadSlot(const QString& staging, const QString& remote, const QStringList& oldFiles,
                                ProgressCallback callback)
{
    // The old documents go first: from here on an interrupted write leaves a slot
    // that is no loop at all, never the old settings over half the new audio.
    for (const QString& document : {QStringLiteral("patch.xml"), QStringLiteral("PhraseA/phrase.xml")}) {
        // Only the documents the old slot had are deleted, and a failed delete stops before any
        // new file is sent.
        if (oldFiles.contains(document) && m_client.deleteRemoteEntry(remote + QLatin1Char('/') + document) != 0)
            return false;
    }
    QStringList files;
    QDirIterator it(staging, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(staging).relativeFilePath(it.next()));
    if (!putSlotFiles(staging, remote, files, callback))
        return false;
    // Old files the new loop does not have would make it a mixture.
    for (const QString& file : oldFiles) {
        // Old files whose relative path the new loop also has were overwritten by putSlotFiles;
        // only the others are removed.
        if (!files.contains(file) && m_client.deleteRemoteEntry(remote + QLatin1Char('/') + file) != 0)
            return false;
    }
    return true;
}

bool SDeviceHandler::beginChange()
{
    // Begin and end are device commands sent with argument 0. writeSlot, writeSettings,
    // uploadDocument and updateFile send them around their changes.
    if (m_client.issueCommand(AmbermeshClient::commandBeginChange, 0) == 0)
        return true;
    SLOG_WARN("The device refused to begin a change");
    return false;
}

bool SDeviceHandler::endChange()
{
    if (m_client.issueCommand(AmbermeshClient::commandEndChange, 0) == 0)
        return true;
    SLOG_WARN("The device did not confirm the end of a change");
    return false;
}

bool SDeviceHandler::uploadDocument(const QString& local, const QString& remote, ProgressCallback callback)
{
    // Opening the remote document for writing empties it: keep the old one to put back.
    const QString backup = local + QStringLiteral(".previous");
    QFile::remove(backup);
    // kept records whether a copy exists; without one there is nothing to put back.
    const bool kept = downloadFile(remote, backup, nullptr) == 0;
    // A refused begin returns before anything is sent to the pedal.
    if (!beginChange())
        return false;
    bool written = m_client.putFile(local, remote, callback) == 0;
    // The previous document is put back only when the write failed, a copy was kept and the link
    // still answers.
    if (!written && kept && !m_client.isLinkLost() && m_client.putFile(backup, remote, nullptr) != 0)
        SLOG_WARN("%s could not be put back and may be empty", qUtf8Printable(remote));
    if (!m_client.isLinkLost() && !endChange())
        written = false;
    QFile::remove(backup);
    return written;
}

bool SDeviceHandler::writeSettings(const stDeviceData& device, const stLoop& loop, bool phrase, stWriteReport* report)
{
    SLOG_SCOPE();
    stWriteReport local;
    stWriteReport& out = report ? *report : local;
    out = stWriteReport();
    out.internal = device.isInternal;
    out.slot = loop.loopNumber;
    const QString where = device.isInternal ? QCoreApplication::translate("SDeviceHandler", "internal memory")
                                            : QCoreApplication::translate("SDeviceHandler", "external memory");
    const QString slotText = QString::number(loop.loopNumber);
    const auto fail = [&](stWriteReport::E_OUTCOME outcome, const QString& message) {
        out.outcome = outcome;
        out.message = message;
        SLOG_WARN("Settings of slot %u of the %s: %s", loop.loopNumber, qUtf8Printable(where), qUtf8Printable(message));
        return false;
    };
    const QString untouched =
        QCoreApplication::translate("SDeviceHandler", "Slot %1 of the %2 keeps its previous settings.").arg(slotText, where);
    // Slot 0 and slots past maxSlot are refused before any local or remote work.
    if (loop.loopNumber == 0 || loop.loopNumber > SLoopDocuments::maxSlot)
        return fail(stWriteReport::E_UNTOUCHED, untouched);
    const QString staging = workingPath(QStringLiteral("Settings"));
    const QString backup = workingPath(QStringLiteral("SettingsBefore"));
    QDir(staging).removeRecursively();
    QDir(backup).removeRecursively();
    QStringList files {QStringLiteral("patch.xml")};
    // The phrase document is listed first; putSlotFiles sorts the patch document last in any case.
    if (phrase)
        files.prepend(QStringLiteral("PhraseA/phrase.xml"));
    if (!QDir().mkpath(staging + QStringLiteral("/PhraseA")) ||
        !SLoopDocuments::writePatchDocument(device, loop, staging) ||
        (phrase && !SLoopDocuments::writePhraseDocument(device, loop, staging + QStringLiteral("/PhraseA"))))
        return fail(stWriteReport::E_UNTOUCHED, untouched);
    const QString root = memoryRoot(device.isInternal);
    if (root.isEmpty())
        return fail(stWriteReport::E_UNTOUCHED, untouched);
    const QString remote = root + SLoopDocuments::slotFolderName(loop.loopNumber);
    // The documents as they are, to be put back when the new ones cannot be written.
    for (const QString& file : std::as_const(files)) {
        // Each document the pedal holds now is copied to SettingsBefore. A document that cannot be
        // read stops the call and leaves the slot untouched.
        if (downloadFile(remote + QLatin1Char('/') + file, backup + QLatin1Char('/') + file, nullptr,
                         SLoopDocuments::maxDocumentSize) != 0)
            return fail(stWriteReport::E_UNTOUCHED, untouched);
    }
    if (!beginChange())
        return fail(stWriteReport::E_UNTOUCHED, untouched);
    // The patch document goes first and comes back last: cut off anywhere, the
    // slot is its old self or a folder the next read names as unfinished.
    const QString patch = remote + QStringLiteral("/patch.xml");
    // Removing the patch document first makes the slot read as unfinished until the new one
    // arrives.
    bool written = m_client.deleteRemoteEntry(patch) == 0 && putSlotFiles(staging, remote, files, nullptr);
    bool restored = false;
    if (!written && !m_client.isLinkLost()) {
        // A new patch document may already be on the pedal if a later step failed, so it is
        // removed again before the old files go back.
        m_client.deleteRemoteEntry(patch);
        restored = putSlotFiles(backup, remote, files, nullptr);
    }
    if (!m_client.isLinkLost() && !endChange())
        SLOG_WARN("The device did not confirm the change of slot %u", loop.loopNumber);
    QDir(backup).removeRecursively();
    if (written) {
        cacheLoop(loop, device.isInternal);
        out.outcome = stWriteReport::E_WRITTEN;
        return true;
    }
    if (restored)
        return fail(stWriteReport::E_RESTORED, untouched);
    // Without a restore, the cached loop is dropped because the slot may hold no patch document.
    uncacheLoop(int(loop.loopNumber), device.isInternal);
    return fail(stWriteReport::E_DAMAGED,
                QCoreApplication::translate("SDeviceHandler", "Slot %1 of the %2 holds no loop until it is written again: the device stopped answering while its settings were written.")
                    .arg(slotText, where));
}

bool SDeviceHandler::writePatchFile(const stDeviceData& device, const stLoop& loop, QString& folder,
                                    ProgressCallback callback)
{
    SLOG_SCOPE();
    // folder is both input and output. Empty means a fresh Patch folder in the working folder; on
    // success it holds the path of the written patch.xml.
    if (folder.isEmpty()) {
        folder = workingPath(QStringLiteral("Patch"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // Slot 0 is refused after the local document has been written, so nothing is sent to the
    // pedal.
    if (!SLoopDocuments::writePatchDocument(device, loop, folder) || loop.loopNumber == 0)
        return false;
    folder = folder + QDir::separator() + QStringLiteral("patch.xml");
    const QString remote = memoryRoot(device.isInternal) + SLoopDocuments::slotFolderName(loop.loopNumber) +
                           QStringLiteral("/patch.xml");
    // The cache shows what the pedal holds: only a document it took.
    if (!uploadDocument(folder, remote, callback))
        return false;
    cacheLoop(loop, device.isInternal);
    return true;
}

bool SDeviceHandler::writePhraseFile(const stDeviceData& device, const stLoop& loop, QString& folder,
                                     ProgressCallback callback)
{
    SLOG_SCOPE();
    // Same in-and-out folder rule as writePatchFile, with a fresh PhraseA working folder when
    // folder is empty.
    if (folder.isEmpty()) {
        folder = workingPath(QStringLiteral("PhraseA"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    if (!SLoopDocuments::writePhraseDocument(device, loop, folder) || loop.loopNumber == 0)
        return false;
    folder = folder + QDir::separator() + QStringLiteral("phrase.xml");
    const QString remote = memoryRoot(device.isInternal) + SLoopDocuments::slotFolderName(loop.loopNumber) +
                           QStringLiteral("/PhraseA/phrase.xml");
    if (!uploadDocument(folder, remote, callback))
        return false;
    cacheLoop(loop, device.isInternal);
    return true;
}

int SDeviceHandler::deleteLoop(const QString& deviceFolder, int loopNumber, bool internal)
{
    // Returns the client's code, and the loop is removed from the cache only when the pedal
    // reported success.
    const int result = m_client.deleteRemoteEntry(deviceFolder);
    if (result == 0)
        uncacheLoop(loopNumber, internal);
    return result;
}

void SDeviceHandler::cacheLoop(const stLoop& loop, bool internal)
{
    stDeviceData* memory = cache(internal).get();
    if (!memory)
        return;
    // Replaces the cached loop that has the same number, or appends the loop if there is none.
    // Nothing happens when the memory was never read.
    for (stLoop& cached : memory->loops) {
        if (cached.loopNumber == loop.loopNumber) {
            cached = loop;
            return;
        }
    }
    memory->loops.append(loop);
}

void SDeviceHandler::uncacheLoop(int loopNumber, bool internal)
{
    stDeviceData* memory = cache(internal).get();
    if (!memory)
        return;
    for (qsizetype i = 0; i < memory->loops.size(); ++i) {
        // Only the first loop with that number is removed.
        if (int(memory->loops.at(i).loopNumber) == loopNumber) {
            memory->loops.removeAt(i);
            return;
        }
    }
}

int SDeviceHandler::downloadFile(const QString& remotePath, const QString& localPath, ProgressCallback callback,
                                 quint64 maxSize)
{
    // The file already there is left alone: getFile renames the complete copy over it.
    if (!QDir().mkpath(QFileInfo(localPath).absolutePath())) {
        SLOG_WARN("Cannot make the folder of %s", qUtf8Printable(localPath));
        return -1;
    }
    // maxSize is passed on to getFile. -1 means the local folder could not be made.
    return m_client.getFile(remotePath, localPath, callback, maxSize);
}

int SDeviceHandler::updateFile(const QString& localPath, const QString& remotePath, ProgressCallback callback)
{
    if (!beginChange())
        return -1;
    const int result = m_client.putFile(localPath, remotePath, callback);
    // After a lost link no end command is sent, and the call reports -1 whatever putFile returned.
    if (m_client.isLinkLost())
        return -1;
    // The putFile result is returned only when the end is confirmed, so a failed put with a
    // confirmed end still returns its own code.
    return endChange() ? result : -1;
}
