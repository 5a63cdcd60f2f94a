#pragma once

#include "device/stdevicedata.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class SDeviceFileReader;
class SDeviceOperations;
class SEvent;
struct stSettings;

// The device worker: carries out device operations posted to it as SEvents and
// polls for the pedal every two seconds. Despite its name it lives on the GUI
// thread; its events are handled by the GUI thread's event loop (in practice the
// modal loop of the progress dialog that posted them).
class SDeviceManagerThread : public QObject
{
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 2000;
    static constexpr int backgroundReadDone = 0;
    static constexpr int backgroundReadFailed = -1;
    static constexpr int backgroundReadCancelled = 1;
    // How long one step of a background read may hold the window.
    static constexpr int backgroundStepMs = 30;

    ~SDeviceManagerThread() override;

    // The singleton, created on first call (and its first poll posted).
    static SDeviceManagerThread* instance();
    // Deletes the singleton (the main window does this at close).
    static void destroyInstance();

    // The views' implementation of the operations they own; not owned.
    void setOperations(SDeviceOperations* operations) { m_operations = operations; }
    SDeviceOperations* operations() const { return m_operations; }
    // The clock of the monthly firmware reminder (tests inject their own).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    int currentKind() const { return m_currentKind; }
    QString currentName() const { return m_currentName; }
    void setCurrentName(const QString& name) { m_currentName = name; }
    // Several loops in one operation: progress then shows "Loop k of n", the
    // loop's name, the progress of the whole and the time left. Each loop begun
    // is announced with nextInBatch; the batch ends with the operation.
    void beginBatch(int count);
    void nextInBatch(const QString& name);
    int batchIndex() const { return m_batchIndex; }
    int batchCount() const { return m_batchCount; }
    // "About 3 minutes left" from the time spent on the part done; empty while
    // too little is done to tell.
    static QString timeLeftText(qint64 elapsedMs, int permille);
    // Forgets the connected pedal so that the next poll reports it as newly detected.
    void forgetDevice() { m_connected = false; }
    // True while an operation is being carried out (polls then touch no device).
    bool isBusy() const { return m_busy > 0; }
    // Holds polls back (the one due runs at release): the window shows first, and
    // only then is the pedal looked for.
    void holdPolls();
    void releasePolls();
    bool pollsHeld() const { return m_pollsHeld; }

    // Reads a pedal file without a dialog: a few blocks at a time between the
    // window's events, so the window stays usable. One at a time: a newer read
    // replaces the one in progress, which ends as cancelled. Polls run between its
    // steps; an operation first closes its file and it starts over afterwards.
    // Returns the id backgroundReadFinished names.
    quint64 readInBackground(const QString& remotePath, const QString& localPath, quint64 maxSize = 0);
    // Ends the read if it is still in progress (reported as cancelled).
    void cancelBackgroundRead(quint64 id);
    quint64 backgroundReadId() const { return m_backgroundId; }

    // Progress callback of device transfers: forwards to progress() and returns
    // whether to go on (false once the dialog's Cancel was clicked).
    static bool progressCallback(int percentage, const char* text);

Q_SIGNALS:
    void operationFinished(int iData);
    void operationFinished(bool bData);
    void operationFinished(bool bData, QString text);
    void progress(int percentage, QString text);
    // The pedal just found; receivers copy what they keep.
    void deviceDetected(const stDeviceData& device);
    void deviceRemoved();
    // A pedal is plugged in but this user may not open its port (once per plugging in).
    void deviceAccessDenied(const QString& port);
    void memoryStatus(int iMemoryFreeInt, int iMemoryUsedInt, int iMemoryFreeExt, int iMemoryUsedExt);
    void updateFirmware();
    // result: backgroundReadDone, backgroundReadFailed or backgroundReadCancelled.
    void backgroundReadFinished(quint64 id, int result);

public Q_SLOTS:
    void onProgress(int percentage, QString strFileName);
    void onThreadStarted();
    void onPollDevice();

protected:
    void customEvent(QEvent* event) override;

private:
    SDeviceManagerThread();
    void createPollTimer();
    void poll();
    void handleOperation(int kind, const SEvent& event);
    void stepBackgroundRead();
    void postBackgroundStep();
    void endBackgroundRead(int result);

    QString m_currentName;
    int m_currentKind = 1000;
    int m_batchCount = 0;
    int m_batchIndex = 0; // 1-based, 0 before the first loop
    int m_lastReported = -1; // the percent progress() last gave, -1 before a loop's first
    QElapsedTimer m_batchClock;
    QTimer* m_pollTimer = nullptr;
    SDeviceOperations* m_operations = nullptr;
    std::function<QDateTime()> m_clock;
    int m_busy = 0;
    bool m_pollsHeld = false;
    bool m_pollDue = false; // a poll came while held

    // State of the poll.
    bool m_connected = false;
    bool m_reminded = false; // the monthly firmware reminder was given for this connection
    QString m_reportedDenied;
    int m_lastFreeInternal = 0;
    int m_lastFreeExternal = 0;
    std::unique_ptr<stSettings> m_settings;

    // The background read, if any.
    std::unique_ptr<SDeviceFileReader> m_background;
    quint64 m_backgroundId = 0;
    quint64 m_lastBackgroundId = 0;
    bool m_backgroundStepPosted = false;
};
