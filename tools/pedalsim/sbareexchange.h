#pragma once

#include <QString>
#include <QtGlobal>

// The host end of a bare stop-and-wait exchange with a virtual pedal switched to
// SPedalSimulator::setBareExchange: fixed-size messages, no protocol code on
// either end. Benchmarks measure the link's own limit with it.
class SBareExchange
{
public:
    // count round trips of requestSize bytes out and answerSize bytes back on the
    // port's descriptor; false on an error or a 2 s silence.
    static bool run(int fd, int requestSize, int answerSize, int count);

    // The same exchange by a host that keeps what it gets, as a program that must
    // never leave a half-written file does: the data of every answer (all after its
    // first dataOffset bytes, `bytes` in all) goes into a file written aside in the
    // folder of `path`, synced and renamed over `path` at the end. The next request
    // goes out before a block is stored. False on an error; nothing is left under
    // the temporary name then.
    static bool runIntoFile(int fd, int requestSize, int answerSize, int count, int dataOffset, qint64 bytes,
                            const QString& path);
};
