#pragma once

#include <QString>

struct stDeviceData;
// Payloads of the operations the views and the synchronisation library own,
// defined there: the worker only hands them on.
struct stLoopListCopyRequest;   // E_COPY_LOOPLIST_TO_DEVICE (sync/slooplistuploader.h)
struct stLoopsWriteRequest;     // E_COPY_LOOPS_TO_DEVICE (sync/sloopsender.h)
struct stLoopListCreateRequest; // E_CREATE_LOOPLIST (views/sresourceview.h)
struct stSynchronizationTable;  // one memory's part of E_SYNCHRONIZE
struct stPedalArchiveRequest;   // E_BACKUP_PEDAL, E_RESTORE_PEDAL (sync/spedalarchive.h)

// E_UPDATE_LOOP: a local file onto the pedal; E_READ_LOOP: a pedal file to a local one.
struct stFileTransfer
{
    QString source;
    QString target;
};

// E_SYNCHRONIZE: the tables of both memories; either may be missing.
struct stSynchronizeRequest
{
    stSynchronizationTable* internal = nullptr;
    stSynchronizationTable* external = nullptr;
};

// E_MULTIPLY: the source's audio written extraCopies + 1 times into target.
struct stMultiplyRequest
{
    QString source;
    QString target;
    int extraCopies = 1;
};

// The device worker carries out some operations through the library that does the
// work (copying a LoopList, writing loops, creating a LoopList, mirroring a
// device's loops, synchronising, multiplying): src/sync's SSyncOperations, which
// the views register with what it needs handed in. Without one the worker ends
// those operations with their failure results. Every payload belongs to whoever
// posted the operation and outlives it.
class SDeviceOperations
{
public:
    virtual ~SDeviceOperations() = default;

    // E_COPY_LOOPLIST_TO_DEVICE: name is the loop being copied (in/out); a non-empty error reports failure.
    virtual void copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error) = 0;
    // E_COPY_LOOPS_TO_DEVICE
    virtual bool writeToDevice(stLoopsWriteRequest& request, QString& error) = 0;
    // The name of the loop a write request copies, shown while it is copied.
    virtual QString writeRequestName(const stLoopsWriteRequest& request) = 0;
    // E_CREATE_LOOPLIST: fills the request's LoopList; false when it could not be created.
    virtual bool createLoopListWithRecords(stLoopListCreateRequest& request) = 0;
    // E_CONNECT: mirror the loops just read into the library database.
    virtual void updateDBWithDeviceLoops(const stDeviceData& device, bool internal) = 0;
    // E_SYNCHRONIZE: apply one synchronisation table.
    virtual void applySynchronization(stSynchronizationTable& table) = 0;
    // E_MULTIPLY
    virtual int multiply(stMultiplyRequest& request) = 0;
    // E_BACKUP_PEDAL and E_RESTORE_PEDAL: the whole pedal into a backup folder or
    // back from one; the request holds the outcome. Without an implementation
    // nothing happens and the request keeps its failure.
    virtual void archivePedal(stPedalArchiveRequest& request, bool restore)
    {
        (void)request;
        (void)restore;
    }
};
