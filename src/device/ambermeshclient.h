#pragma once

#include "device/ambermeshclientresponse.h"
#include "device/progresscallback.h"
#include "device/stdeviceinfo.h"
#include "device/stfilesystementryinfo.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>

#include <QElapsedTimer>

#include <functional>
#include <memory>

class AmbermeshClientOutputMessage;
class AmbermeshRxMessageStream;
class QDataStream;

// Host end of the pedal link. It owns no port: the device handler opens one and
// attaches it. One request at a time, answered synchronously; every call returns
// 0 or -1 (or a null response) and logs why it failed.
class AmbermeshClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 2000;
    // Device commands that bracket every change of a slot.
    static constexpr quint16 commandBeginChange = 0x1002;
    static constexpr quint16 commandEndChange = 0x1001;
    // A read that keeps returning no data ends after this many empty blocks in a row.
    static constexpr int maxEmptyReads = 8;
    // However the bytes trickle in, one response takes at most this many time-outs.
    static constexpr int responseWindowFactor = 5;

    explicit AmbermeshClient(QObject* parent = nullptr);
    ~AmbermeshClient() override;

    void attachPort(QSerialPort* port);
    QSerialPort* port() const { return m_port; }

    // Time-out of every typed call and transfer block.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    // Sends request and waits for the answer with its serial number; null on
    // time-out, a foreign serial number, an undecodable answer or a Failure.
    std::unique_ptr<AmbermeshClientResponse> transact(AmbermeshClientOutputMessage& request, int timeoutMs);
    std::unique_ptr<AmbermeshClientResponse> receiveResponse(const AmbermeshClientOutputMessage& request,
                                                             int timeoutMs);

    int whoAmI(stDeviceInfo& out);
    int getProperties(const QList<quint16>& ids, QMap<int, int>* intMap, QMap<int, QString>* stringMap);
    int getIntProperty(const QList<quint16>& selectors, quint16 id, int* value);
    int getStringProperty(const QList<quint16>& selectors, quint16 id, QString* value);
    // readMode non-zero opens for reading, zero creates the file for writing.
    int openRemoteFile(const QString& path, int readMode, quint64* handle, quint64* size = nullptr);
    int closeRemoteFile(quint64 handle);
    // Closes a handle after a failed transfer, unless the pedal is gone.
    void releaseHandle(quint64 handle);
    int deleteRemoteEntry(const QString& path);
    // Creates a folder; one that already exists is fine.
    int createRemoteFolder(const QString& path);
    int listRemoteFolder(const QString& path, QStringList* files, QStringList* folders);
    int getRemoteEntryInfo(const QString& path, int flag, stFileSystemEntryInfo* info);
    int issueCommand(quint16 command, quint64 argument);
    // Length in seconds of a device WAV file, from its header's data size.
    // shortened (optional): the file holds fewer samples than its header says.
    int remoteWaveLength(const QString& path, float* seconds, bool* shortened = nullptr);

    // maxSize (0: any): a larger file is refused from its size before any of it is read.
    int getFile(const QString& remotePath, const QString& localPath, ProgressCallback callback, quint64 maxSize = 0);
    // A callback answering false stops the transfer after the block just sent.
    int putFile(const QString& localPath, const QString& remotePath, ProgressCallback callback);
    int putFolder(const QString& localFolder, const QString& remoteFolder, ProgressCallback callback);
    // One block of a file opened for reading, appended to out; wanted is what is
    // still to come. For readers that stop between blocks (SDeviceFileReader).
    int readRemoteBlock(quint64 handle, qint64 wanted, QByteArray* out);

    // While set, called between blocks of a transfer and after exchanges, at most
    // every idleIntervalMs (the device worker lets the window run there). A call
    // into the client from inside it is refused: it would cut into a transfer.
    static constexpr int idleIntervalMs = 10;
    void setIdleHandler(std::function<void()> handler);

    // True once the port reported that the pedal went away, until the next attachPort.
    bool isLinkLost() const { return m_linkLost; }

Q_SIGNALS:
    // The port reported that the pedal went away; later calls fail at once.
    void linkLost();

public Q_SLOTS:
    void onSerialPortError(QSerialPort::SerialPortError error);

private:
    template <class T>
    std::unique_ptr<T> call(AmbermeshClientOutputMessage& request);
    template <class T>
    static std::unique_ptr<T> expect(std::unique_ptr<AmbermeshClientResponse> response,
                                     const AmbermeshClientOutputMessage& request);
    // The two halves of transact, for transfers that ask for the next block
    // before storing the last one. Each takes the lock itself.
    bool sendRequest(AmbermeshClientOutputMessage& request);
    std::unique_ptr<AmbermeshClientResponse> awaitResponse(const AmbermeshClientOutputMessage& request, int timeoutMs);
    bool sendLocked(AmbermeshClientOutputMessage& request);
    std::unique_ptr<AmbermeshClientResponse> awaitLocked(const AmbermeshClientOutputMessage& request, int timeoutMs);
    void discardStaleInput();
    // Waits up to waitMs for the line and reads what it has into the message: the
    // bytes read, 0 after a silent wait, -1 when the port must do it (no direct
    // access here, bytes still to write, an error or a hang-up to report).
    int readFromLine(int waitMs);
    // Writes straight to the line when the port holds nothing to write; the bytes
    // written (0 when the port must do it, fewer than size when the line is full).
    qint64 writeToLine(const char* data, qint64 size);
    void idle();
    bool refusedWhileIdle(const AmbermeshClientOutputMessage& request) const;
    static void status(const QString& text);

    QPointer<QSerialPort> m_port;
    // Each request is put together here, then written to the port in one piece.
    QBuffer m_txBuffer;
    std::unique_ptr<QDataStream> m_out;
    std::unique_ptr<AmbermeshRxMessageStream> m_rxStream;
    // Bytes read from the line past the message being received: the start of the
    // next one. They come before anything still on the line or in the port.
    QByteArray m_carry;
    QMutex m_lock;
    int m_timeoutMs = defaultTimeoutMs;
    // Set when the port reported that the pedal went away; cleared by attachPort.
    bool m_linkLost = false;
    std::function<void()> m_idleHandler;
    QElapsedTimer m_idleClock;
    bool m_inIdle = false;
};
