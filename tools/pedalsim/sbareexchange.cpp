/*
 * Runs the host side of a fixed-size stop-and-wait exchange on a non-blocking port descriptor. run
 * only checks that every answer arrives, while runIntoFile also stores a slice of each answer. The
 * port helpers wait with poll for at most 2000 ms whenever the descriptor is not ready; the file
 * helper only retries interrupted writes.
 */
#include "sbareexchange.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
bool sendAll(int fd, const QByteArray& request)
{
    for (qsizetype done = 0; done < request.size();) {
        const ssize_t n = ::write(fd, request.constData() + done, size_t(request.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A zero-byte write, EAGAIN or EINTR waits for the port to take more; a poll timeout or
        // error ends the send with false.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, 2000) <= 0)
            return false;
    }
    return true;
}

bool receiveAll(int fd, QByteArray& answer)
{
    for (qsizetype got = 0; got < answer.size();) {
        pollfd in{fd, POLLIN, 0};
        // Polls before each read, so 2000 ms without data fails; a zero-byte read loops back to
        // poll.
        if (poll(&in, 1, 2000) <= 0)
            return false;
        const ssize_t n = ::read(fd, answer.data() + got, size_t(answer.size() - got));
        if (n > 0)
            got += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    return true;
}

bool storeAll(int file, const char* data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(file, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}
} // namespace

bool SBareExchange::run(int fd, int requestSize, int answerSize, int count)
{
    // One answer buffer serves every round trip; a count of zero or less sends nothing and returns
    // true.
    const QByteArray request(requestSize, '\x5a');
    QByteArray answer(answerSize, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        if (!sendAll(fd, request) || !receiveAll(fd, answer))
            return false;
    }
    return true;
}

bool SBareExchange::runIntoFile(int fd, int requestSize, int answerSize, int count, int dataOffset, qint64 bytes,
                                const QString& path)
{
    if (dataOffset < 0 || dataOffset > answerSize || bytes < 0)
        return false;
    // mkstemp fills in the X's in place, making a unique file in the target's folder, so the final
    // rename stays in one file system.
    QByteArray temporary = QFile::encodeName(path) + ".bare-XXXXXX";
    const int file = ::mkstemp(temporary.data());
    if (file < 0)
        return false;
    const QByteArray request(requestSize, '\x5a');
    QByteArray answer(answerSize, Qt::Uninitialized);
    qint64 left = bytes;
    bool ok = count <= 0 || sendAll(fd, request);
    for (int i = 0; ok && i < count; ++i) {
        // Example: answerSize 100, dataOffset 12 and bytes 200 store 88, 88 and 24 bytes, then 0
        // for any later answer.
        ok = receiveAll(fd, answer) && (i + 1 == count || sendAll(fd, request));
        const qint64 data = qMin<qint64>(answerSize - dataOffset, left);
        ok = ok && storeAll(file, answer.constData() + dataOffset, data);
        left -= data;
    }
    // The data reaches the disk before the rename. close runs even after a failure, and ok sits on
    // the right so the close is not skipped.
    ok = ok && ::fdatasync(file) == 0;
    ok = ::close(file) == 0 && ok;
    ok = ok && std::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}
