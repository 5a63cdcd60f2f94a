#pragma once

#include "device/progresscallback.h"
#include "device/stdevicedata.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <functional>

class SDeviceHandler;

// Copies a LoopList onto one memory of the connected pedal, slot by slot: a
// filled slot is converted to the pedal's format and written, an empty one
// empties the pedal's slot. The library's mirror of the pedal follows each slot
// only once the pedal took it, so that both agree when the copy stops early.
class SLoopListUploader
{
    Q_DECLARE_TR_FUNCTIONS(SLoopListUploader)

public:
    struct stTarget
    {
        QString deviceId;  // the pedal's port, as its mirror rows name it
        QString modelName;
        bool internal = true;
    };
    // Whether the pedal is still connected; asked before each slot.
    using Presence = std::function<bool()>;
    // The memory figures after each slot (and once more after a copy that stopped early).
    using MemoryReport = std::function<void(const stDeviceData& status)>;

    // What a copy would do to the memory, as the library's mirror knows it.
    struct stPlan
    {
        int loops = 0;       // filled LoopList slots that fit the model
        int pedalLoops = 0;  // loops the memory holds now
        int replaced = 0;    // pedal loops overwritten by a LoopList loop
        int deleted = 0;     // pedal loops deleted by an empty LoopList slot
        int added = 0;       // LoopList loops going into empty pedal slots
        bool known = false;  // false when the mirror could not be read
    };
    static stPlan plan(const stTarget& target, const QList<QSqlRecord>& records);

    SLoopListUploader(SDeviceHandler* handler, stTarget target);
    void setPresence(Presence presence) { m_presence = std::move(presence); }
    void setMemoryReport(MemoryReport report) { m_memoryReport = std::move(report); }
    void setProgress(ProgressCallback progress) { m_progress = progress; }
    // Told the name of each loop as its write begins.
    using Starting = std::function<void(const QString& name)>;
    void setStarting(Starting starting) { m_starting = std::move(starting); }
    // True once whoever started the copy asked to stop; asked before each slot.
    using Cancelled = std::function<bool()>;
    void setCancelled(Cancelled cancelled) { m_cancelled = std::move(cancelled); }

    // Copies the LoopList's rows (in slot order; at most the model's slots).
    // currentName receives the name of each loop as it is copied. False when the
    // copy stopped; error() then says at which slot and why.
    bool upload(const QList<QSqlRecord>& records, QString* currentName = nullptr);
    QString error() const { return m_error; }
    // What the last upload did: loops written and pedal loops deleted, and the
    // slot at which it stopped (0 when it did not stop early).
    int written() const { return m_written; }
    int deleted() const { return m_deleted; }
    int stoppedAt() const { return m_stoppedAt; }

private:
    bool present() const { return !m_presence || m_presence(); }
    void reportMemory();
    // Deletes a slot on the pedal, then empties its mirror row.
    bool deleteSlot(int slot, const QSqlRecord& row);
    // Writes one filled LoopList slot onto the pedal and into its mirror row.
    bool writeSlot(int slot, const QSqlRecord& record, QSqlRecord row, QString* currentName);

    SDeviceHandler* m_handler;
    stTarget m_target;
    Presence m_presence;
    MemoryReport m_memoryReport;
    Starting m_starting;
    Cancelled m_cancelled;
    ProgressCallback m_progress = nullptr;
    QString m_root;
    bool m_rootRead = false;
    QString m_error;
    int m_written = 0;
    int m_deleted = 0;
    int m_stoppedAt = 0;
};

// Payload of E_COPY_LOOPLIST_TO_DEVICE: a LoopList's rows in slot order and the memory to replace.
struct stLoopListCopyRequest
{
    QList<QSqlRecord> records;
    QString deviceId; // the pedal's port, as its mirror rows name it
    QString modelName;
    bool internal = true;
    // What the copy did: loops written, pedal loops deleted, the slot it stopped
    // at (0 when it went through) and why.
    int written = 0;
    int deleted = 0;
    int stoppedAt = 0;
    QString error;
};
