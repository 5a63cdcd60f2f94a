#pragma once

#include "device/progresscallback.h"
#include "device/stloop.h"
#include "sync/ssynctable.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <optional>

class SDeviceHandler;

struct stSynchronizationTable;

// Carries out the choices of a synchronisation table, loop by loop: device
// loops copied into the library folder and registered, the pedal's loop replaced
// by the library's version (converted to the pedal's format), the library's
// version replaced by the pedal's. Every loop ends with one entry saying what was
// done or why not. No widgets: the dialog and the command line share it.
class SSyncApplier
{
    Q_DECLARE_TR_FUNCTIONS(SSyncApplier)

public:
    enum E_ACTION
    {
        E_ACTION_ADD,
        E_ACTION_REPLACE_ON_DEVICE,
        E_ACTION_REPLACE_IN_LIBRARY,
        E_ACTION_LINK, // the library's loop with the same samples takes the pedal loop's identifiers
    };
    struct stEntry
    {
        QString name;
        quint32 slot = 0;
        bool internal = true;
        E_ACTION action = E_ACTION_ADD;
        bool ok = false;
        QString message; // what was done, or why it was not
    };
    struct stResult
    {
        QList<stLoop> added;    // registered in the library (file path: the copy)
        QList<stEntry> entries; // in the order the loops were visited
        bool stopped = false;   // the pedal went away; later loops were left alone
        bool cancelled = false; // the user stopped it; later loops were left alone
        int failures() const;
        bool ok() const { return !stopped && !cancelled && failures() == 0; }
    };
    // Whether the pedal is still there; asked before a table and after each loop.
    using Presence = std::function<bool()>;

    // libraryFolder: where copies of the pedal's loops go (created when missing).
    explicit SSyncApplier(SDeviceHandler* handler, QString libraryFolder = QString());
    void setPresence(Presence presence) { m_presence = std::move(presence); }
    void setProgress(ProgressCallback progress) { m_progress = progress; }
    // True once whoever started it asked to stop; asked before each loop.
    using Cancelled = std::function<bool()>;
    void setCancelled(Cancelled cancelled) { m_cancelled = std::move(cancelled); }

    // Applies one table (nothing when it is switched off or the pedal is gone).
    // The loops it copied are registered in the library before it returns, also
    // when the pedal went away meanwhile; a copy the library would not take is
    // removed again.
    void apply(SSyncTable& table, stResult& result);

    // Renames a device loop from its table row: the slot's patch document on the
    // pedal first, then the library's mirror of the slot. False (error set) when
    // the name is not usable or the pedal did not take it.
    bool rename(SSyncTable& table, int index, const QString& name, QString* error = nullptr);

    // The synchronise operation's part for one memory, run by the device worker:
    // applied when it is switched on and the pedal is connected.
    static void run(stSynchronizationTable& part, SDeviceHandler* handler, ProgressCallback progress,
                    Cancelled cancelled = {});

    // The checksum of a pedal loop's samples for SSyncTable::build: its local
    // copy when there is one, otherwise its audio read from the pedal into the
    // preview cache (where listening to it and playing it find it again).
    static SSyncTable::AudioChecksum deviceChecksum(SDeviceHandler* handler, bool internal = true);
    // The sound print of a pedal loop for SSyncTable::build, from the same copy.
    static SSyncTable::AudioPrint devicePrint(SDeviceHandler* handler, bool internal = true);

    // One line per entry, failures first, for a message or the terminal.
    static QString headline(const stResult& result);
    static QStringList lines(const stResult& result);

private:
    bool present() const;
    // A loop copied into the library folder, waiting to be registered, and its entry.
    struct stPending
    {
        stLoop loop;
        qsizetype entry = 0;
        std::optional<qint64> checksum; // of its samples, read with its header
    };
    void addToLibrary(SSyncTable& table, int index, stResult& result, QList<stPending>& pending);
    void link(SSyncTable& table, int index, stResult& result);
    // The library row of the loop descending from originId (another version of a device loop);
    // empty, with the reason in missing, when there is none or it cannot be read.
    static QSqlRecord libraryVersion(const QString& originId, QString& missing);
    void replaceOnDevice(const SSyncTable& table, int index, stResult& result);
    void replaceInLibrary(const SSyncTable& table, int index, stResult& result);
    void registerCopies(const QList<stPending>& pending, stResult& result);
    // Writes the loop into the library's mirror row of its slot, when the
    // library mirrors this pedal. audio: the slot now holds other audio.
    static void updateMirror(const SSyncTable& table, const stLoop& loop, const QString& length, bool audio);
    // A file in the library folder for a loop name that no file there has yet.
    QString freshTarget(const QString& name, QString* usedName = nullptr) const;

    SDeviceHandler* m_handler;
    QString m_folder;
    Presence m_presence;
    Cancelled m_cancelled;
    ProgressCallback m_progress = nullptr;
};

// One memory's part of the synchronise operation (E_SYNCHRONIZE): its table and
// what applying it did.
struct stSynchronizationTable
{
    SSyncTable* table = nullptr;
    SSyncApplier::stResult result;
};
