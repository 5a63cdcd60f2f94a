#pragma once

#include <QSaveFile>
#include <QString>
#include <QtGlobal>

#include <memory>

class AmbermeshClient;

// Reads one pedal file a few blocks at a time, so that whoever drives it can let
// the window run between steps without another exchange cutting into a block.
// The copy is written under a temporary name beside the target and renamed over
// it once complete: a stopped or failed read never leaves a file that looks whole.
class SDeviceFileReader
{
public:
    enum class Step
    {
        More,   // call step() again
        Done,   // the target holds the whole file
        Failed, // nothing was written to the target
    };

    // maxSize (0: any): a larger file is refused from its size before any of it is read.
    SDeviceFileReader(AmbermeshClient& client, QString remotePath, QString localPath, quint64 maxSize = 0);
    ~SDeviceFileReader();
    SDeviceFileReader(const SDeviceFileReader&) = delete;
    SDeviceFileReader& operator=(const SDeviceFileReader&) = delete;

    // Reads blocks for about budgetMs (at least one). Opens the file on the first
    // step and after suspend().
    Step step(int budgetMs);
    // Closes the pedal's handle and drops what was read: another exchange may use
    // the link now, and the next step starts over.
    void suspend();
    bool isOpen() const { return m_open; }
    int percent() const;
    QString remotePath() const { return m_remote; }
    QString localPath() const { return m_local; }

private:
    Step fail();

    AmbermeshClient& m_client;
    QString m_remote;
    QString m_local;
    quint64 m_maxSize = 0;
    std::unique_ptr<QSaveFile> m_file;
    quint64 m_handle = 0;
    quint64 m_size = 0;
    quint64 m_position = 0;
    int m_emptyInARow = 0;
    bool m_open = false;
};
