#pragma once

#include "device/ambermeshclient.h"
#include "device/progresscallback.h"
#include "device/spedalproperties.h"
#include "device/stdevicedata.h"

#include <QPointer>
#include <QSerialPort>
#include <QString>

#include <functional>
#include <memory>

class SPortDiscovery;

// What a failed loop write left in the slot, for the caller's mirror and message.
struct stWriteReport
{
    enum E_OUTCOME
    {
        E_WRITTEN,   // the slot holds the new loop
        E_UNTOUCHED, // nothing on the pedal was changed
        E_RESTORED,  // the slot holds what it held before (its old loop, or nothing)
        E_EMPTIED,   // the old loop could not be put back: the slot was emptied
        E_DAMAGED,   // the pedal stopped answering: the slot holds no loop now
    };
    E_OUTCOME outcome = E_UNTOUCHED;
    quint32 slot = 0;
    bool internal = true;
    QString message; // for the user, naming the slot; empty once written
    bool noSpace = false; // refused before any change: the loop does not fit into the memory
};

// Owns the pedal's serial port, the protocol client and the cached contents of the
// pedal's two memories. Detects and opens the pedal, reads its identity and memory
// figures, and moves loops between the application and the pedal's slots.
class SDeviceHandler
{
public:
    // The pedal's properties (shared with the virtual pedal).
    using E_PROPERTY = SPedalProperties::E_PROPERTY;
    using enum SPedalProperties::E_PROPERTY;

    ~SDeviceHandler();
    static SDeviceHandler* instance();
    // Closes the port and forgets everything (tests start afresh with it).
    static void destroyInstance();

    // Where pedals are looked for (tests and demo mode point it at virtual pedals).
    void setPortDiscovery(std::unique_ptr<SPortDiscovery> discovery);

    // A pedal is plugged in, as the port discovery sees it (a virtual pedal counts
    // like one on USB). Asked between the steps of long operations.
    bool isDeviceConnected() const;
    // The open port of a usable pedal, or null. checkOnly: a pedal is connected;
    // only check that it is still there and unchanged.
    QSerialPort* detectDevice(bool checkOnly, stDeviceData* out);
    // The pedal's port that detection found but this user may not open, or empty.
    QString deniedPort() const { return m_deniedPort; }
    void closePort();
    void readMemoryStatus(stDeviceData* out);
    void queryMemoryStatus(int* freeInternal, int* usedInternal, int* freeExternal, int* usedExternal);
    // Hands the cached memories to the main window's synchronisation.
    void synchronize();
    using SynchronizeHandler = std::function<void(const stDeviceData* internal, const stDeviceData* external)>;
    void setSynchronizeHandler(SynchronizeHandler handler) { m_synchronizeHandler = std::move(handler); }

    // Loop exchange.
    bool readInternalMemory(stDeviceData& device, ProgressCallback callback);
    bool readExternalMemory(stDeviceData& device, ProgressCallback callback);
    bool readLoops(QStringList names, const QString& root, stDeviceData& device, ProgressCallback callback);
    // Checks the free space, reads the slot's old files aside, then writes audio
    // first and documents last; a write that fails part-way puts the old files
    // back (or empties the slot). report (optional) says what the slot holds.
    bool writeLoop(stDeviceData* device, QString* stagedAudioPath, QString* devicePath, ProgressCallback callback,
                   stWriteReport* report = nullptr);
    // The one way a slot is written, for the program and the command-line tool:
    // staging is a local slot folder (patch.xml, PhraseA/phrase.wav,
    // PhraseA/phrase.xml). Checks the space and reads the old files aside; the
    // old documents go first, the audio next, the patch document last, and each
    // file's size on the pedal is checked before the next. A write that fails or
    // is stopped through the callback puts the old files back (or empties the
    // slot); a pedal that stops answering leaves a slot without patch document,
    // which the next read names as an unfinished write.
    bool writeSlotFolder(const QString& staging, quint32 slot, bool internal, ProgressCallback callback,
                         stWriteReport* report = nullptr);
    // A loop's settings changed: its patch document (and, with phrase, its phrase
    // document) rewritten so that an interruption leaves the slot's old settings
    // or a slot without patch document (named unfinished by the next read);
    // never the new phrase under the old patch. report says which.
    bool writeSettings(const stDeviceData& device, const stLoop& loop, bool phrase, stWriteReport* report = nullptr);
    bool writePatchFile(const stDeviceData& device, const stLoop& loop, QString& folder, ProgressCallback callback);
    bool writePhraseFile(const stDeviceData& device, const stLoop& loop, QString& folder, ProgressCallback callback);
    int deleteLoop(const QString& deviceFolder, int loopNumber, bool internal);
    void cacheLoop(const stLoop& loop, bool internal);
    void uncacheLoop(int loopNumber, bool internal);
    static QString uniqueStagingName(const QString& name, const QString& memoryWord);

    // Fetches a device file to localPath (parent folders are created). A file
    // already there is replaced only by a complete copy; a failed or cancelled
    // read leaves it as it was.
    // maxSize (0: any) refuses a larger file before reading it.
    int downloadFile(const QString& remotePath, const QString& localPath, ProgressCallback callback,
                     quint64 maxSize = 0);
    // Replaces a device file: putFile between the two change commands.
    int updateFile(const QString& localPath, const QString& remotePath, ProgressCallback callback);
    // The two commands that bracket every change of a slot. endChange follows
    // every accepted beginChange, whatever happened in between.
    bool beginChange();
    bool endChange();

    AmbermeshClient& client() { return m_client; }
    QSerialPort* port() const { return m_port; }
    const stDeviceData* internalCache() const { return m_internalCache.get(); }
    const stDeviceData* externalCache() const { return m_externalCache.get(); }

private:
    SDeviceHandler();
    void disconnect();
    bool readMemory(stDeviceData& device, bool internal, ProgressCallback callback);
    std::unique_ptr<stDeviceData>& cache(bool internal) { return internal ? m_internalCache : m_externalCache; }
    QString memoryRoot(bool internal);
    // Names a slot folder whose patch document could not be read in device.incomplete.
    void noteIncomplete(const QString& folder, quint32 slot, const QString& phrase, stDeviceData& device,
                        bool emptyPatch = false);
    bool uploadDocument(const QString& local, const QString& remote, ProgressCallback callback);
    // Copies the files of a slot folder (and of its sub-folders) into local;
    // their paths relative to the slot go to files.
    bool readSlotAside(const QString& remote, const QString& local, QStringList* files);
    // Uploads the given files of a local slot folder, audio first, documents last.
    bool putSlotFiles(const QString& local, const QString& remote, QStringList files, ProgressCallback callback);
    bool writeSlot(const QString& staging, const QString& root, quint32 slot, bool internal,
                   ProgressCallback callback, stWriteReport* report);
    bool uploadSlot(const QString& staging, const QString& remote, const QStringList& oldFiles,
                    ProgressCallback callback);

    QPointer<QSerialPort> m_port;
    AmbermeshClient m_client;
    std::unique_ptr<stDeviceData> m_internalCache;
    std::unique_ptr<stDeviceData> m_externalCache;
    std::unique_ptr<SPortDiscovery> m_discovery;
    SynchronizeHandler m_synchronizeHandler;

    // State of detectDevice.
    int m_lastCount = 0;
    QString m_lastPortName;
    QString m_deniedPort;
    bool m_lastExternal = false;
};
