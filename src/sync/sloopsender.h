#pragma once

#include "device/progresscallback.h"
#include "device/stdevicedata.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;
class SDeviceHandler;

// Writes loops into the slots of one memory of the connected pedal: a loop's
// audio is brought into the pedal's format (read from the pedal first when the
// loop lives on one), the loop gets its identifiers, it is written when it fits,
// and the library's mirror of the slot follows what the pedal took. A batch
// converts the next loop while the current one is being sent, and keeps at most
// two converted files at a time whatever its length.
class SLoopSender
{
    Q_DECLARE_TR_FUNCTIONS(SLoopSender)

public:
    struct stTarget
    {
        QString deviceId;  // the pedal's port, as its mirror rows name it
        QString modelName; // decides mono or stereo
        bool internal = true;
    };
    // A loop row (library, LoopList or pedal) and the mirror row of the slot it goes to.
    struct stItem
    {
        QSqlRecord source;
        QSqlRecord slotRow;
    };
    enum E_REASON
    {
        E_REASON_READ,       // the loop could not be read from the pedal it lives on
        E_REASON_CONVERSION, // its audio could not be brought into the pedal's format
        E_REASON_SPACE,      // it does not fit into the memory
        E_REASON_REFUSED,    // the pedal did not take it
        E_REASON_GONE,       // the pedal was disconnected
        E_REASON_LIBRARY,    // written, but the library could not record it
        E_REASON_CANCELLED,
    };
    struct stFailure
    {
        QString name;
        int slot = 0;
        E_REASON reason = E_REASON_REFUSED;
        QString message; // for the user, naming the loop
    };

    // Whether the pedal is still connected; asked before each loop.
    using Presence = std::function<bool()>;
    // The memory figures after each loop of a batch.
    using MemoryReport = std::function<void(const stDeviceData& status)>;
    // Told the name of each loop as it starts.
    using Starting = std::function<void(const QString& name)>;
    // True once whoever started the write asked to stop; asked before each loop
    // and when a transfer ends early.
    using Cancelled = std::function<bool()>;

    SLoopSender(SDeviceHandler* handler, stTarget target);
    ~SLoopSender();
    SLoopSender(const SLoopSender&) = delete;
    SLoopSender& operator=(const SLoopSender&) = delete;

    void setPresence(Presence presence) { m_presence = std::move(presence); }
    void setMemoryReport(MemoryReport report) { m_memoryReport = std::move(report); }
    void setStarting(Starting starting) { m_starting = std::move(starting); }
    void setCancelled(Cancelled cancelled) { m_cancelled = std::move(cancelled); }
    // Progress of each transfer; its answer also stops a read from the pedal.
    void setProgress(ProgressCallback progress) { m_progress = progress; }

    // The audio of a local file as the pedal plays it: the file itself when it
    // already is in the pedal's format, otherwise a converted copy at outputFile
    // (or in the Convert folder), which the caller deletes.
    struct stAudio
    {
        int result = 0; // SAudioFileOperations::E_RESULT
        QString file;
        QString converted; // empty when file is the source itself
    };
    static stAudio prepareAudio(const QString& file, const QString& modelName, const QString& outputFile = QString());

    // Writes a loop whose filePath names its local audio (any format) into slot
    // loop.loopNumber, identifiers as given, and records it in the slot's mirror
    // row. lengthText, when given, is stored as the row's length.
    bool sendLoop(stLoop loop, const QSqlRecord& slotRow, const QString& lengthText = QString());
    // The loop of a row as it goes into slot, with its identifiers. A row
    // without any takes those of the library row on the same file, or a new one
    // as both guidoriginal and guidpatch; the next write stores them in that
    // row, in the library row and in every LoopList slot on the file that has
    // none, in the transaction that records the pedal's slot.
    stLoop identify(const QSqlRecord& source, int slot);
    // One loop row into the slot of slotRow, identified as above. A row sent
    // onto itself changes nothing.
    bool send(const QSqlRecord& source, const QSqlRecord& slotRow);
    // The loops in order, each into its slot; the ids of the rows written. Every
    // loop that was not written is in failures().
    QList<int> sendAll(const QList<stItem>& items);

    // Why the last loop failed.
    QString error() const { return m_failures.isEmpty() ? QString() : m_failures.last().message; }
    const QList<stFailure>& failures() const { return m_failures; }
    // One text naming each loop that was not written and why; empty when all were.
    QString summary(int requested) const;

private:
    struct stPending;
    bool present() const;
    bool cancelled() const;
    void fail(const QString& name, int slot, E_REASON reason, const QString& message);
    QString scratchFile(const QString& suffix);
    // The local audio of a loop row; a pedal's loop is read into the scratch folder.
    bool localAudio(const QSqlRecord& source, int slot, QString* file, bool mayRead);
    bool writePrepared(stLoop loop, const stAudio& audio, const QString& shownFile, QSqlRecord slotRow,
                       const QString& lengthText);
    // Starts the conversion of a file on a thread of its own.
    std::unique_ptr<stPending> convertAside(const QString& file);
    // Waits for a conversion, letting the window run meanwhile.
    stAudio finish(std::unique_ptr<stPending> pending);
    void reportMemory();

    SDeviceHandler* m_handler;
    stTarget m_target;
    Presence m_presence;
    MemoryReport m_memoryReport;
    Starting m_starting;
    Cancelled m_cancelled;
    ProgressCallback m_progress = nullptr;
    std::unique_ptr<QTemporaryDir> m_scratch;
    int m_scratchCount = 0;
    QList<stFailure> m_failures;
    // Identifiers that identify() gave and the next write stores in the library.
    struct stGiven
    {
        int sourceId = -1;
        QString filePath;
        QString patchId;
        QString originId;
    };
    std::optional<stGiven> m_given;
};

// E_COPY_LOOPS_TO_DEVICE: loops into slots of one pedal memory, built by the
// window; the worker's side fills in what happened.
struct stLoopsWriteRequest
{
    SLoopSender::stTarget target;
    QList<SLoopSender::stItem> items;
    // Afterwards: the ids of the rows written, what was not, the memory figures.
    QList<int> written;
    QList<SLoopSender::stFailure> failures;
    stDeviceData memory;
    bool memoryRead = false;
};
