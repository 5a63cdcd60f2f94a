/*
 * Copies one pedal file to a local path in steps limited by time. The first step() opens the
 * remote file and a QSaveFile. Each step then pulls blocks through the client until its budget
 * runs out or the whole size has arrived, and the save file is committed only once every byte is
 * written. suspend() and fail() discard the save file's temporary copy, release the pedal handle
 * and reset the position, so the next step starts from the beginning. The destructor suspends, so
 * an abandoned read leaves the target untouched.
 */
#include "device/sdevicefilereader.h"

#include "core/slog.h"
#include "device/ambermeshclient.h"
#include "device/filereadrequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <limits>

SDeviceFileReader::SDeviceFileReader(AmbermeshClient& client, QString remotePath, QString localPath, quint64 maxSize)
    : m_client(client), m_remote(std::move(remotePath)), m_local(std::move(localPath)), m_maxSize(maxSize)
{
}

SDeviceFileReader::~SDeviceFileReader()
{
    suspend();
}

int SDeviceFileReader::percent() const
{
    // Integer percent of the bytes written: 4096 of 16384 gives 25, and a file not yet opened or
    // of size 0 gives 0.
    return m_size == 0 ? 0 : int(m_position * 100 / m_size);
}

void SDeviceFileReader::suspend()
{
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
    if (m_open)
        m_client.releaseHandle(m_handle);
    m_open = false;
    m_position = 0;
    m_emptyInARow = 0;
}

SDeviceFileReader::Step SDeviceFileReader::fail()
{
    suspend();
    return Step::Failed;
}

SDeviceFileReader::Step SDeviceFileReader::step(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_open) {
        if (!QDir().mkpath(QFileInfo(m_local).absolutePath()))
            return fail();
        if (m_client.openRemoteFile(m_remote, 1, &m_handle, &m_size) != 0)
            return fail();
        m_open = true;
        // m_open is already set at this point, so the suspend() inside fail() releases the handle
        // that the open just returned.
        if (m_maxSize > 0 && m_size > m_maxSize) {
            SLOG_WARN("Not reading %s: %llu bytes, more than %llu", qUtf8Printable(m_remote),
                      static_cast<unsigned long long>(m_size), static_cast<unsigned long long>(m_maxSize));
            return fail();
        }
        m_file = std::make_unique<QSaveFile>(m_local);
        // With the fallback off, a folder where no temporary file can be made fails the open
        // instead of writing straight into the target.
        m_file->setDirectWriteFallback(false);
        if (!m_file->open(QIODevice::WriteOnly)) {
            SLOG_WARN("Cannot write %s: %s", qUtf8Printable(m_local), qUtf8Printable(m_file->errorString()));
            return fail();
        }
    }
    QByteArray block;
    while (m_position < m_size) {
        block.resize(0);
        const quint64 left = m_size - m_position;
        if (m_client.readRemoteBlock(m_handle, qint64(qMin<quint64>(left, std::numeric_limits<qint64>::max())),
                                     &block) != 0)
            return fail();
        m_emptyInARow = block.isEmpty() ? m_emptyInARow + 1 : 0;
        if (m_emptyInARow >= AmbermeshClient::maxEmptyReads) {
            SLOG_WARN("The pedal sent no data %d times in a row reading %s", m_emptyInARow, qUtf8Printable(m_remote));
            return fail();
        }
        if (m_file->write(block) != block.size())
            return fail();
        m_position += quint64(block.size());
        // The budget is checked only after a block, so each call reads at least one block. A file
        // of size 0 skips the loop and commits an empty copy.
        if (clock.elapsed() >= budgetMs && m_position < m_size)
            return Step::More;
    }
    if (!m_file->commit()) {
        SLOG_WARN("Cannot complete %s: %s", qUtf8Printable(m_local), qUtf8Printable(m_file->errorString()));
        return fail();
    }
    m_file.reset();
    // m_open is cleared before the close, so a failed close is only logged and the copy still
    // counts as Done.
    m_open = false;
    if (m_client.closeRemoteFile(m_handle) != 0)
        SLOG_WARN("Handle %llu may still be open on the device", static_cast<unsigned long long>(m_handle));
    return Step::Done;
}
