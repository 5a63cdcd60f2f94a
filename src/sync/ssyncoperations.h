#pragma once

#include "device/sdeviceoperations.h"

#include <QString>

#include <functional>

struct stDeviceData;

// The device worker's operations that cross the pedal and the library: copying a
// LoopList or loops onto the pedal, mirroring a memory just read, applying a
// synchronisation, multiplying a loop's audio. Whoever registers it with the
// worker hands in what it must know from outside (is the pedal still there, where
// progress goes, has the user asked to stop) and the one operation that makes a
// LoopList with widgets; nothing here reaches up for a view or a global flag.
class SSyncOperations : public SDeviceOperations
{
public:
    struct stHooks
    {
        // Whether the pedal is still shown as connected; asked before each loop.
        std::function<bool()> present;
        // Progress of the running operation (percent; while mirroring, loops stored).
        std::function<void(int percent)> progress;
        // True once the user asked to stop; asked between loops and blocks.
        std::function<bool()> cancelled;
        // Several loops in one operation: their number, then each name as it begins.
        std::function<void(int count)> beginBatch;
        std::function<void(const QString& name)> nextInBatch;
        // The pedal's memory figures after each slot of a LoopList copy.
        std::function<void(const stDeviceData& status)> memory;
        // Mirroring a memory failed; the text names the loop.
        std::function<void(const QString& error)> mirrorFailed;
        // E_CREATE_LOOPLIST: fills the request's LoopList; false when it could not be created.
        std::function<bool(stLoopListCreateRequest& request)> createLoopList;
    };

    explicit SSyncOperations(stHooks hooks);
    ~SSyncOperations() override;
    SSyncOperations(const SSyncOperations&) = delete;
    SSyncOperations& operator=(const SSyncOperations&) = delete;

    void copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error) override;
    bool writeToDevice(stLoopsWriteRequest& request, QString& error) override;
    QString writeRequestName(const stLoopsWriteRequest& request) override;
    bool createLoopListWithRecords(stLoopListCreateRequest& request) override;
    void updateDBWithDeviceLoops(const stDeviceData& device, bool internal) override;
    void applySynchronization(stSynchronizationTable& table) override;
    int multiply(stMultiplyRequest& request) override;
    void archivePedal(stPedalArchiveRequest& request, bool restore) override;

private:
    bool present() const;
    bool cancelled() const;
    void progress(int percent) const;
    // The transfers below take plain function pointers: these reach the hooks of
    // the operation running (the worker runs one at a time).
    static bool transferProgress(int percent, const char* text);
    static bool audioProgress(int percent);

    stHooks m_hooks;
};
