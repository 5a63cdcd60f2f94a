/*
 * Declares the views' implementation of the device worker's operations; each override takes the
 * worker's request by reference and, where the operation has an outcome, writes it back through
 * that reference.
 */
#pragma once

#include "device/sdeviceoperations.h"

// The views' side of the device worker's operations.
class SViewOperations : public SDeviceOperations
{
public:
    void copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error) override;
    // Returns true only when every loop was written; error always receives the summary text.
    bool writeToDevice(stLoopsWriteRequest& request, QString& error) override;
    QString writeRequestName(const stLoopsWriteRequest& request) override;
    bool createLoopListWithRecords(stLoopListCreateRequest& request) override;
    void updateDBWithDeviceLoops(const stDeviceData& device, bool internal) override;
    void applySynchronization(stSynchronizationTable& table) override;
    int multiply(stMultiplyRequest& request) override;
};
