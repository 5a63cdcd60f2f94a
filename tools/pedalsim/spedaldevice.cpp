/*
 * Serves the virtual pedal's side of the protocol. respond reads the header (id, payload size,
 * serial), counts the request, finishes deferred work, and then dispatch hands the payload to the
 * handler for that id. The handler answers with its own response, Success or Failure. Paths are
 * checked by refusePath against the mounted SPedalFileSystem, whose handles the host uses. A write
 * is stored one request late, and a full-block read makes idle() read the next block ahead. For
 * that reason every request first flushes the pending write and, unless it is a read, undoes the
 * read-ahead. Only the statistics are guarded by a mutex.
 */
#include "spedaldevice.h"

#include "spedalwirereader.h"
#include "spedalwirewriter.h"

#include "device/spedalproperties.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

using namespace SPedalProperties;

namespace {
// Ids of the header's first field. Each *_RESPONSE is one more than its request; requests without
// one are answered with E_SUCCESS or E_FAILURE.
enum E_ID : quint16
{
    E_WHO_AM_I = 0,
    E_WHO_AM_I_RESPONSE = 1,
    E_SUCCESS = 2,
    E_FAILURE = 3,
    E_ENTRY_INFO = 4,
    E_ENTRY_INFO_RESPONSE = 5,
    E_ENTRY_CREATE = 7,
    E_ENTRY_DELETE = 9,
    E_FILE_OPEN = 10,
    E_FILE_OPEN_RESPONSE = 11,
    E_FILE_READ = 12,
    E_FILE_READ_RESPONSE = 13,
    E_FILE_WRITE = 14,
    E_FILE_SEEK = 15,
    E_FILE_CLOSE = 16,
    E_FOLDER_CONTENTS = 17,
    E_FOLDER_CONTENTS_RESPONSE = 18,
    E_GET_PROPERTIES = 19,
    E_GET_PROPERTIES_RESPONSE = 20,
    E_ISSUE_COMMAND = 22,
    E_GET_PROPERTY = 26,
    E_GET_PROPERTY_RESPONSE = 27,
};

// Rounds up to whole KiB: 0 bytes give 0, 1 gives 1, 1024 gives 1, 1025 gives 2.
quint32 kib(qint64 bytes)
{
    return quint32((bytes + 1023) / 1024);
}
} // namespace

SPedalDevice::SPedalDevice(const SPedalConfig& config) : m_config(config)
{
}

SPedalDevice::~SPedalDevice() = default;

bool SPedalDevice::setUp(QString* error)
{
    // The internal memory is required; an external folder is checked only when one is configured.
    if (m_config.internalDir.isEmpty() || !QFileInfo(m_config.internalDir).isDir()) {
        *error = QStringLiteral("internal memory folder missing: %1").arg(m_config.internalDir);
        return false;
    }
    if (!m_config.externalDir.isEmpty() && !QFileInfo(m_config.externalDir).isDir()) {
        *error = QStringLiteral("external memory folder missing: %1").arg(m_config.externalDir);
        return false;
    }
    m_systemDir = m_config.systemDir;
    // Without a configured system folder the device makes a temporary one and owns it, so by
    // QTemporaryDir's default it is removed with the device.
    if (m_systemDir.isEmpty()) {
        m_ownSystemDir = std::make_unique<QTemporaryDir>();
        m_systemDir = m_ownSystemDir->path();
    }
    if (!QDir().mkpath(m_systemDir)) {
        *error = QStringLiteral("cannot make system folder %1").arg(m_systemDir);
        return false;
    }
    if (m_config.guid.isEmpty()) {
        const QByteArray where = QFileInfo(m_config.internalDir).canonicalFilePath().toUtf8();
        // A name-based UUID of the internal folder's canonical path, so the same folder yields the
        // same guid on every run.
        m_config.guid = QUuid::createUuidV5(QUuid(), where).toString(QUuid::WithoutBraces);
    }
    // Internal and system memories are mounted first and the external one only when configured;
    // any failed mount gives the same error text.
    bool ok = m_fs.mount(QLatin1String(SPedalConfig::internalRoot), m_config.internalDir)
              && m_fs.mount(QLatin1String(SPedalConfig::systemRoot), m_systemDir);
    if (ok && !m_config.externalDir.isEmpty())
        ok = m_fs.mount(QLatin1String(SPedalConfig::externalRoot), m_config.externalDir);
    if (!ok)
        *error = QStringLiteral("cannot use the memory folders");
    return ok;
}

void SPedalDevice::setFailPattern(const QString& wildcard)
{
    // Called for every request: only a change of pattern builds a new expression.
    if (wildcard == m_failWildcard)
        return;
    m_failWildcard = wildcard;
    // The unanchored conversion lets the wildcard match any part of a device path, not only the
    // whole of it.
    m_failPattern = wildcard.isEmpty()
                        ? QRegularExpression()
                        : QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                              wildcard, QRegularExpression::UnanchoredWildcardConversion));
}

SPedalDevice::stStats SPedalDevice::stats() const
{
    QMutexLocker lock(&m_statsLock);
    return m_stats;
}

QByteArray SPedalDevice::respond(const QByteArray& message)
{
    SPedalWireReader in(message);
    const quint16 id = in.u16();
    in.u32(); // payload size, checked by the framing
    const quint32 serial = in.u32();
    // A message too short for its header gets no answer at all, not even Failure, as there is no
    // serial to answer to.
    if (!in.ok())
        return QByteArray();
    {
        QMutexLocker lock(&m_statsLock);
        ++m_stats.requests;
        ++m_stats.requestsById[id];
    }
    // A pending write is stored first, so this request sees its effect and any error it left. Any
    // request but a read drops the block read ahead and restores the file position.
    flushWrite();
    if (id != E_FILE_READ)
        dropReadAhead();
    QByteArray answer = dispatch(id, serial, in);
    {
        QMutexLocker lock(&m_statsLock);
        // Taken after dispatch, so an open or close done by this request is already counted.
        m_stats.openFiles = m_fs.openCount();
    }
    return answer;
}

void SPedalDevice::reset()
{
    // A pending write is dropped, not stored, and a held write error is forgotten.
    m_behind = stWriteBehind();
    m_ahead = stReadAhead();
    m_writeError.clear();
    m_writeErrorHandle = 0;
    m_fs.closeAll();
    QMutexLocker lock(&m_statsLock);
    m_stats.openFiles = 0;
}

void SPedalDevice::idle()
{
    flushWrite();
    if (!m_ahead.wanted)
        return;
    // Cleared before reading, so a read that finds nothing is not tried again at the next idle.
    m_ahead.wanted = false;
    QFile* file = m_fs.file(m_ahead.handle);
    if (!file)
        return;
    const qint64 offset = file->pos();
    // Serial 0 here; fileRead puts the real serial in when it hands the answer out. The length is
    // first written as 0, because the number of bytes read is not yet known.
    SPedalWireWriter out(E_FILE_READ_RESPONSE, 0, 12 + maxBlock);
    out.u64(quint64(offset)).u32(0);
    const qint64 got = out.readFrom(file, maxBlock);
    // At end of file or on a read error nothing is held and the position is put back.
    if (got <= 0) {
        file->seek(offset);
        m_ahead = stReadAhead();
        return;
    }
    // The length goes into bytes 18 to 21, after the ten-byte header and the eight-byte offset,
    // low byte first: 8169 becomes E9 1F 00 00.
    m_ahead.answer = out.message();
    // The length field, now that it is known.
    for (int i = 0; i < 4; ++i)
        m_ahead.answer[18 + i] = char((quint32(got) >> (8 * i)) & 0xFF);
    // An offset of 0 or more marks a block as held; fileRead and dropReadAhead test it.
    m_ahead.offset = offset;
    m_ahead.size = got;
}

void SPedalDevice::flushWrite()
{
    if (!m_behind.handle)
        return;
    QFile* file = m_fs.file(m_behind.handle);
    // A short write, or a handle closed in the meantime, leaves the error against that handle for
    // its next write, seek or close. Only one error is held, so a newer one replaces an older one.
    if (!file || file->write(m_behind.data) != m_behind.data.size()) {
        m_writeErrorHandle = m_behind.handle;
        m_writeError = QStringLiteral("Write error");
    }
    m_behind = stWriteBehind();
}

void SPedalDevice::dropReadAhead()
{
    // Put the file position back where the reader left it.
    if (m_ahead.offset >= 0) {
        // Only a block actually read moved the position; a handle closed since then is skipped.
        if (QFile* file = m_fs.file(m_ahead.handle))
            file->seek(m_ahead.offset);
    }
    m_ahead = stReadAhead();
}

bool SPedalDevice::takeWriteError(quint64 handle, QString* text)
{
    // An error is handed out once, and only to a request on the handle it belongs to; requests on
    // other handles leave it in place.
    if (m_writeError.isEmpty() || m_writeErrorHandle != handle)
        return false;
    *text = m_writeError;
    m_writeError.clear();
    m_writeErrorHandle = 0;
    return true;
}

QByteArray SPedalDevice::dispatch(quint16 id, quint32 serial, SPedalWireReader& in)
{
    // Ids with no handler, answer ids included, get Failure naming the id.
    switch (id) {
    case E_WHO_AM_I:
        return whoAmI(serial);
    case E_ENTRY_INFO:
        return entryInfo(serial, in);
    case E_ENTRY_CREATE:
        return entryCreate(serial, in);
    case E_ENTRY_DELETE:
        return entryDelete(serial, in);
    case E_FILE_OPEN:
        return fileOpen(serial, in);
    case E_FILE_READ:
        return fileRead(serial, in);
    case E_FILE_WRITE:
        return fileWrite(serial, in);
    case E_FILE_SEEK:
        return fileSeek(serial, in);
    case E_FILE_CLOSE:
        return fileClose(serial, in);
    case E_FOLDER_CONTENTS:
        return folderContents(serial, in);
    case E_GET_PROPERTIES:
        return getProperties(serial, in);
    case E_ISSUE_COMMAND:
        return issueCommand(serial, in);
    case E_GET_PROPERTY:
        return getProperty(serial, in);
    default:
        return failure(serial, QStringLiteral("Unknown request %1").arg(id));
    }
}

QByteArray SPedalDevice::failure(quint32 serial, const QString& text) const
{
    return SPedalWireWriter(E_FAILURE, serial).string(text).message();
}

QByteArray SPedalDevice::success(quint32 serial) const
{
    return SPedalWireWriter(E_SUCCESS, serial).message();
}

QByteArray SPedalDevice::refusePath(quint32 serial, const SPedalWireReader& in, const QString& path,
                                    SPedalFileSystem::stResolved* where) const
{
    // Checks run in this order: a malformed request, then the refused-path pattern against the
    // path as sent, then the file system's own error for the resolved path.
    if (!in.ok())
        return failure(serial, QStringLiteral("Malformed request"));
    *where = m_fs.resolve(path);
    if (!m_failWildcard.isEmpty() && m_failPattern.match(path).hasMatch())
        return failure(serial, QStringLiteral("Access denied"));
    if (!where->error.isEmpty())
        return failure(serial, where->error);
    return QByteArray();
}

QByteArray SPedalDevice::whoAmI(quint32 serial)
{
    return SPedalWireWriter(E_WHO_AM_I_RESPONSE, serial)
        .u16(m_config.familyId)
        .u16(m_config.effectiveDeviceId())
        .u16(m_config.protocolVersion)
        .u16(m_config.firmwareVersion)
        .string(m_config.guid)
        .string(m_config.model)
        .message();
}

QByteArray SPedalDevice::entryInfo(quint32 serial, SPedalWireReader& in)
{
    in.u8(); // flag
    const QString path = in.string();
    SPedalFileSystem::stResolved where;
    if (const QByteArray refusal = refusePath(serial, in, path, &where); !refusal.isEmpty())
        return refusal;
    // The name is the last segment of the resolved device path.
    const QString name = where.devicePath.section(QLatin1Char('/'), -1);
    SPedalWireWriter out(E_ENTRY_INFO_RESPONSE, serial);
    out.boolean(true).string(name);
    // A virtual folder is reported as existing, size 0, a folder, read-only, with null date-times.
    if (where.virtualFolder) {
        const QDateTime never;
        return out.boolean(true).u64(0).boolean(true).boolean(true).dateTime(never).dateTime(never).dateTime(never)
            .message();
    }
    // Read-only is reported only for an entry that exists and is not writable. Creation time falls
    // back to the last modification when the file system keeps no birth time.
    const QFileInfo info(where.hostPath);
    // The flag after the size says "folder"; the host keeps its inverse.
    return out.boolean(info.exists())
        .u64(info.isFile() ? quint64(info.size()) : 0)
        .boolean(info.isDir())
        .boolean(info.exists() && !info.isWritable())
        .dateTime(info.birthTime().isValid() ? info.birthTime() : info.lastModified())
        .dateTime(info.lastModified())
        .dateTime(info.lastRead())
        .message();
}

QByteArray SPedalDevice::entryCreate(quint32 serial, SPedalWireReader& in)
{
    in.u8();
    const QString path = in.string();
    in.u8(); // 1: a folder
    SPedalFileSystem::stResolved where;
    if (const QByteArray refusal = refusePath(serial, in, path, &where); !refusal.isEmpty())
        return refusal;
    // Creating a folder that already exists, or a virtual folder, succeeds, so the request can be
    // repeated.
    if (where.virtualFolder || QFileInfo(where.hostPath).isDir())
        return success(serial);
    const QFileInfo info(where.hostPath);
    if (info.exists())
        return failure(serial, QStringLiteral("A file of that name exists"));
    if (!info.dir().exists())
        return failure(serial, QStringLiteral("No such folder"));
    // Only one level is made, so the parent must exist; a folder is made whatever the flag read
    // above says.
    if (!info.dir().mkdir(info.fileName()))
        return failure(serial, QStringLiteral("Cannot create folder"));
    return success(serial);
}

QByteArray SPedalDevice::entryDelete(quint32 serial, SPedalWireReader& in)
{
    in.u8();
    const QString path = in.string();
    in.u8();
    in.u8();
    SPedalFileSystem::stResolved where;
    if (const QByteArray refusal = refusePath(serial, in, path, &where); !refusal.isEmpty())
        return refusal;
    // Virtual folders and the memories' roots are never removed.
    if (where.virtualFolder || where.mountRoot)
        return failure(serial, QStringLiteral("Cannot delete a memory"));
    const QFileInfo info(where.hostPath);
    // A dangling link does not exist to QFileInfo but is still deleted.
    if (!info.exists() && !info.isSymLink())
        return failure(serial, QStringLiteral("No such file or folder"));
    // A link to a folder is removed as a link; only a real folder is removed with its contents.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(where.hostPath).removeRecursively()
                                                            : QFile::remove(where.hostPath);
    return removed ? success(serial) : failure(serial, QStringLiteral("Cannot delete"));
}

QByteArray SPedalDevice::fileOpen(quint32 serial, SPedalWireReader& in)
{
    const QString path = in.string();
    const quint8 access = in.u8();
    const quint8 readFlag = in.u8();
    SPedalFileSystem::stResolved where;
    if (const QByteArray refusal = refusePath(serial, in, path, &where); !refusal.isEmpty())
        return refusal;
    // Only two combinations are accepted: access 1 with flag 1 reads, and access 2 with flag 0
    // writes.
    const bool reading = access == 1 && readFlag == 1;
    const bool writing = access == 2 && readFlag == 0;
    if (!reading && !writing)
        return failure(serial, QStringLiteral("Invalid access mode"));
    if (where.virtualFolder || where.mountRoot)
        return failure(serial, QStringLiteral("Is a folder"));
    QString error;
    const quint64 handle = m_fs.open(where.hostPath, writing, &error);
    if (!handle)
        return failure(serial, error);
    // The answer carries the new handle and the file's size at open; handle 0 means the open
    // failed and error holds why.
    return SPedalWireWriter(E_FILE_OPEN_RESPONSE, serial).u64(handle).u64(quint64(m_fs.file(handle)->size())).message();
}

QByteArray SPedalDevice::fileRead(quint32 serial, SPedalWireReader& in)
{
    const quint64 handle = in.u64();
    // A size above 0x7FFFFFFF turns negative here and is refused as malformed.
    const qint32 wanted = qint32(in.u32());
    if (!in.ok() || wanted < 0) {
        dropReadAhead();
        return failure(serial, QStringLiteral("Malformed request"));
    }
    // An answer never exceeds the largest payload, whatever was asked.
    const qint64 length = m_zeroReads ? 0 : qMin<qint64>(wanted, maxBlock);
    // The block read ahead is the answer when it is what was asked for: all that
    // is left of the file, or a whole block.
    const bool ahead = m_ahead.offset >= 0 && m_ahead.handle == handle && length >= m_ahead.size;
    if (!ahead && m_ahead.offset >= 0 && length > 0)
        dropReadAhead();
    QFile* file = m_fs.file(handle);
    if (!file || !file->isReadable())
        return failure(serial, QStringLiteral("Invalid handle"));
    QByteArray answer;
    if (ahead) {
        answer = std::move(m_ahead.answer);
        // The held answer is reused whole and only its serial changes; the file position is
        // already past the block.
        SPedalWireWriter::setSerial(answer, serial);
        m_ahead = stReadAhead();
    } else {
        const quint64 offset = quint64(file->pos());
        // Clamped to what is left after the position, so at or past the end the answer is an empty
        // block, not a failure.
        const qint64 available = qMax<qint64>(0, qMin(length, file->size() - qint64(offset)));
        SPedalWireWriter out(E_FILE_READ_RESPONSE, serial, 12 + available);
        out.u64(offset).u32(quint32(available));
        if (out.readFrom(file, available) != available)
            return failure(serial, QStringLiteral("Read error"));
        answer = out.message();
    }
    // Only a request for a full block arms read-ahead, and idle() then reads the next block after
    // this answer. Zero reads give length 0 and never arm it.
    if (length == maxBlock) {
        m_ahead.handle = handle;
        m_ahead.wanted = true;
    }
    return answer;
}

QByteArray SPedalDevice::fileWrite(quint32 serial, SPedalWireReader& in)
{
    const quint64 handle = in.u64();
    const qint32 n = qint32(in.u32());
    QByteArray data = in.bytes(n);
    if (!in.ok())
        return failure(serial, QStringLiteral("Malformed request"));
    QFile* file = m_fs.file(handle);
    if (!file || !file->isWritable())
        return failure(serial, QStringLiteral("Invalid handle"));
    QString error;
    // A failed earlier write on this handle makes this write fail too, and its data is discarded.
    if (takeWriteError(handle, &error))
        return failure(serial, error);
    // Stored after the answer went out (idle), as the pedal's flash writes lag too;
    // a failure is reported to the next request on the file.
    m_behind.handle = handle;
    // Success goes out before the data is stored. respond or idle stores it, so at most one write
    // is ever pending.
    m_behind.data = std::move(data);
    return success(serial);
}

QByteArray SPedalDevice::fileSeek(quint32 serial, SPedalWireReader& in)
{
    const quint64 handle = in.u64();
    const qint64 offset = qint64(in.u64());
    const quint8 origin = in.u8();
    if (!in.ok())
        return failure(serial, QStringLiteral("Malformed request"));
    QFile* file = m_fs.file(handle);
    if (!file)
        return failure(serial, QStringLiteral("Invalid handle"));
    QString error;
    if (takeWriteError(handle, &error))
        return failure(serial, error);
    // Origin 0 counts from the start, 1 from the position and 2 from the end. The unsigned offset,
    // read as signed, can go backwards: origin 2 with -10 on a 100-byte file gives 90.
    qint64 target = offset;
    if (origin == 1)
        target += file->pos();
    else if (origin == 2)
        target += file->size();
    else if (origin != 0)
        return failure(serial, QStringLiteral("Invalid origin"));
    if (target < 0 || !file->seek(target))
        return failure(serial, QStringLiteral("Invalid offset"));
    return success(serial);
}

QByteArray SPedalDevice::fileClose(quint32 serial, SPedalWireReader& in)
{
    const quint64 handle = in.u64();
    if (!in.ok())
        return failure(serial, QStringLiteral("Malformed request"));
    QString error;
    // The write error is taken before closing, so the file is closed even after a failed last
    // write, and that failure is what the close reports.
    const bool failed = takeWriteError(handle, &error);
    if (!m_fs.close(handle))
        return failure(serial, QStringLiteral("Invalid handle"));
    return failed ? failure(serial, error) : success(serial);
}

QByteArray SPedalDevice::folderContents(quint32 serial, SPedalWireReader& in)
{
    const QString path = in.string();
    SPedalFileSystem::stResolved where;
    if (const QByteArray refusal = refusePath(serial, in, path, &where); !refusal.isEmpty())
        return refusal;
    QStringList files;
    // A virtual folder lists only its virtual children and no files.
    QStringList folders = where.virtualChildren;
    if (!where.virtualFolder) {
        const QDir dir(where.hostPath);
        if (!QFileInfo(where.hostPath).isDir())
            return failure(serial, QStringLiteral("No such folder"));
        // The pedal's own file system has no links: the folders' links are not shown.
        // Nor does it know of hidden files: a "._patch.xml" a computer left is listed.
        files = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        folders = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    }
    SPedalWireWriter out(E_FOLDER_CONTENTS_RESPONSE, serial);
    out.u32(quint32(files.size()));
    for (const QString& name : files)
        out.string(name);
    out.u32(quint32(folders.size()));
    for (const QString& name : folders)
        out.string(name);
    // The whole listing must fit one payload; a folder whose names exceed maxPayload fails
    // outright.
    if (out.payloadSize() > maxPayload)
        return failure(serial, QStringLiteral("Folder too large"));
    return out.message();
}

bool SPedalDevice::intProperty(quint16 id, quint32* value) const
{
    // Without an external folder, its free space and capacity both read 0.
    const bool external = !m_config.externalDir.isEmpty();
    // Free space is what the folders really hold against the configured capacity.
    const auto freeOf = [](quint32 capacity, const QString& dir) {
        const quint32 used = kib(SPedalFileSystem::usedBytes(dir));
        // Used space above the capacity gives 0, not a wrapped value. Example: a capacity of
        // 2097152 KiB with 3000 bytes used gives 2097149.
        return capacity > used ? capacity - used : 0u;
    };
    switch (id) {
    case E_PROP_HAS_EXTERNAL:
        *value = external ? 1 : 0;
        return true;
    case E_PROP_CHANNELS:
        *value = m_config.channelCount();
        return true;
    case E_PROP_FREE_INTERNAL:
        *value = freeOf(m_config.internalCapacityKiB, m_config.internalDir);
        return true;
    case E_PROP_CAPACITY_INTERNAL:
        *value = m_config.internalCapacityKiB;
        return true;
    case E_PROP_FREE_EXTERNAL:
        *value = external ? freeOf(m_config.externalCapacityKiB, m_config.externalDir) : 0;
        return true;
    case E_PROP_CAPACITY_EXTERNAL:
        *value = external ? m_config.externalCapacityKiB : 0;
        return true;
    case E_PROP_STATUS:
        *value = m_config.property15;
        return true;
    default:
        return false;
    }
}

QList<quint16> SPedalDevice::intPropertyIds()
{
    // This order is the order of integer values in a full GetProperties answer.
    return {E_PROP_HAS_EXTERNAL,     E_PROP_CHANNELS, E_PROP_FREE_INTERNAL, E_PROP_CAPACITY_INTERNAL,
            E_PROP_FREE_EXTERNAL, E_PROP_CAPACITY_EXTERNAL, E_PROP_STATUS};
}

QMap<quint16, QString> SPedalDevice::stringProperties() const
{
    QMap<quint16, QString> values{{E_PROP_INTERNAL_ROOT, QLatin1String(SPedalConfig::internalRoot)}};
    if (!m_config.externalDir.isEmpty())
        values.insert(E_PROP_EXTERNAL_ROOT, QLatin1String(SPedalConfig::externalRoot));
    return values;
}

QByteArray SPedalDevice::getProperties(quint32 serial, SPedalWireReader& in)
{
    // The count is a signed byte, so 128 to 255 read as negative, read no ids and are refused.
    const int count = qint8(in.u8());
    QList<quint16> ids;
    for (int i = 0; i < count; ++i)
        ids.append(in.u16());
    if (!in.ok() || count < 0)
        return failure(serial, QStringLiteral("Malformed request"));
    const QMap<quint16, QString> strings = stringProperties();
    QList<QPair<quint16, quint32>> intValues;
    QList<quint16> stringIds;
    // An empty id list asks for everything: every integer property, then each string one offered.
    // Unknown ids are skipped silently, and a repeated id is answered again.
    for (quint16 id : ids.isEmpty() ? intPropertyIds() + strings.keys() : ids) {
        quint32 value = 0;
        if (intProperty(id, &value))
            intValues.append({id, value});
        else if (strings.contains(id))
            stringIds.append(id);
    }
    SPedalWireWriter out(E_GET_PROPERTIES_RESPONSE, serial);
    out.u16(quint16(intValues.size()));
    for (const auto& [id, value] : intValues)
        out.u16(id).u32(value);
    out.u16(quint16(stringIds.size()));
    for (quint16 id : stringIds)
        out.u16(id).string(strings.value(id));
    return out.message();
}

QByteArray SPedalDevice::issueCommand(quint32 serial, SPedalWireReader& in)
{
    const quint16 command = in.u16();
    in.u64(); // argument
    if (!in.ok())
        return failure(serial, QStringLiteral("Malformed request"));
    {
        QMutexLocker lock(&m_statsLock);
        // Every command succeeds; only its count is kept.
        ++m_stats.commands[command];
    }
    return success(serial);
}

QByteArray SPedalDevice::getProperty(quint32 serial, SPedalWireReader& in)
{
    const int count = qint8(in.u8());
    for (int i = 0; i < count; ++i)
        in.u16(); // selectors
    // Selectors are skipped; only the id after them chooses the property.
    const quint16 id = in.u16();
    if (!in.ok() || count < 0)
        return failure(serial, QStringLiteral("Malformed request"));
    SPedalWireWriter out(E_GET_PROPERTY_RESPONSE, serial);
    if (SPedalProperties::isStringProperty(id)) {
        const QMap<quint16, QString> strings = stringProperties();
        // Without external memory the external root is not offered, so asking for it fails like an
        // unknown id.
        if (!strings.contains(id))
            return failure(serial, QStringLiteral("Unknown property %1").arg(id));
        return out.u16(id).string(strings.value(id)).message();
    }
    quint32 value = 0;
    if (!intProperty(id, &value))
        return failure(serial, QStringLiteral("Unknown property %1").arg(id));
    return out.u16(id).u32(value).message();
}
