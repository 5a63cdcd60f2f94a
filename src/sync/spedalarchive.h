#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class AmbermeshClient;
class SDeviceHandler;

// The whole pedal copied into a folder (a backup), and a backup written back
// onto a pedal, for the window and the command-line tool alike.
//
// A backup is a folder holding manifest.json (the pedal's model, guid and
// firmware, when it was made, the slot folders saved per memory, and those not
// saved with why) and the slot folders as the pedal keeps them, under internal/
// and external/. It is written into "<folder>.partial" and renamed once its
// manifest is written; slots the pedal refused are named in the manifest. A
// backup the user stops either goes (the tool's way: no half backups) or is
// kept as "<folder>-incomplete" with its manifest naming every slot not saved.
//
// A restore writes each slot folder through the one slot writer
// (SDeviceHandler::writeSlotFolder): a slot it stops in holds its old loop, or
// is named unfinished by the next read. Audio another model cannot play is
// converted for the connected pedal on the way.
//
// Progress and cancelling are handed in; nothing here shows or asks anything.
class SPedalArchive
{
public:
    struct stHooks
    {
        // True once the user asked to stop; asked between slot folders and between blocks.
        std::function<bool()> cancelled;
        // Every slot folder there is to do, once known, then each one as it begins (index from 1).
        std::function<void(int count)> planned;
        std::function<void(int index, const QString& label)> slotStarted;
        // Progress of the file being moved.
        std::function<void(int percent)> progress;
        // Something the user should read: a slot left out, a backup of another model.
        std::function<void(const QString& text)> note;
        // Why converting a file failed (a conversion result code); a plain text when not given.
        std::function<QString(int code, const QString& file)> conversionError;
    };

    enum E_OUTCOME
    {
        E_OUTCOME_DONE,       // every slot folder saved or written
        E_OUTCOME_INCOMPLETE, // done, but some slot folders were not (named in notDone)
        E_OUTCOME_CANCELLED,  // stopped by the user
        E_OUTCOME_FAILED,     // nothing (or nothing more) could be done: message says why
    };
    enum E_ON_CANCEL
    {
        E_ON_CANCEL_REMOVE,          // a stopped backup leaves nothing
        E_ON_CANCEL_KEEP_INCOMPLETE, // a stopped backup stays, named and listed as incomplete
    };

    struct stResult
    {
        E_OUTCOME outcome = E_OUTCOME_FAILED;
        // Backup: the folder written (the target, or its incomplete name); restore: the backup read.
        QString folder;
        int done = 0;
        // "internal/Patch03: why", one per slot folder (or memory) not saved or not restored.
        QStringList notDone;
        int notDoneCount = 0;
        // Why it failed or stopped; empty when done.
        QString message;
        // Restore: the memories written into (a view of them shows old contents).
        bool wroteInternal = false;
        bool wroteExternal = false;
    };

    // What a backup folder says of itself.
    struct stManifest
    {
        bool valid = false;
        QString error; // why it is not a backup that can be read
        QString device;
        QString created;
        QStringList internal;
        QStringList external;
        int notSaved = 0; // slot folders (or memories) the backup names as left out
    };
    static stManifest readManifest(const QString& folder);
    // The folder a backup of target stopped by the user is kept as.
    static QString incompleteName(const QString& target);

    SPedalArchive(SDeviceHandler* handler, stHooks hooks);
    ~SPedalArchive();
    SPedalArchive(const SPedalArchive&) = delete;
    SPedalArchive& operator=(const SPedalArchive&) = delete;

    // Saves both memories into the new folder target (it must not exist).
    stResult backup(const QString& target, E_ON_CANCEL onCancel);
    // Writes the slot folders a backup holds into the connected pedal's memories.
    stResult restore(const QString& folder);

    // Why the last request failed: the pedal went away, stopped answering, or refused.
    QString cause();

    // The link's answers, for the archive and the command-line tool alike.
    // Why the last request on client failed; asks the pedal who it is to tell
    // "stopped answering" from "refused".
    static QString cause(AmbermeshClient& client);
    // Why a transfer into localPath failed: the local disk or the pedal.
    static QString transferCause(AmbermeshClient& client, const QString& localPath);
    static bool linkDown(AmbermeshClient& client);
    // The memory's root folder on the pedal; empty (with *why set) when it has
    // none or did not say.
    static QString root(AmbermeshClient& client, bool internal, QString* why);

private:
    bool cancelled() const;
    void note(const QString& text) const;
    bool linkDown() { return linkDown(m_client); }
    QString transferCause(const QString& localPath) { return transferCause(m_client, localPath); }
    QString root(bool internal, QString* why) { return root(m_client, internal, why); }
    QString fetchFolder(const QString& remote, const QString& local, const QString& label, int depth,
                        QStringList* skipped);
    QString playableSlot(const QString& local, const QString& label, bool mono, QString* upload);
    static bool transferProgress(int percent, const char* text);

    SDeviceHandler* m_handler;
    AmbermeshClient& m_client;
    stHooks m_hooks;
};

// E_BACKUP_PEDAL and E_RESTORE_PEDAL on the device worker: the folder, and what came of it.
struct stPedalArchiveRequest
{
    QString folder; // backup: the new folder to write; restore: the backup to read
    SPedalArchive::E_ON_CANCEL onCancel = SPedalArchive::E_ON_CANCEL_KEEP_INCOMPLETE;
    SPedalArchive::stResult result;
    QStringList notes; // what the archive said along the way
};
