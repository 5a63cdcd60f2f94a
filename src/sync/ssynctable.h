#pragma once

#include "analysis/sfingerprint.h"
#include "device/stdevicedata.h"
#include "device/stloop.h"

#include <QList>
#include <QString>

#include <functional>

// One memory of the pedal held against the library by the loops' identifiers:
// which loops are offered, what is chosen for each, and the rules by which the
// choices of a row and of a column follow each other. No widgets: the dialog
// shows a table and the command line prints one.
class SSyncTable
{
public:
    // The choice columns, numbered as the dialog's table shows them.
    enum E_COLUMN
    {
        E_COLUMN_ADD = 2,                 // Add to Library
        E_COLUMN_REPLACE_ON_DEVICE = 3,   // Replace Loop on Ostino
        E_COLUMN_REPLACE_IN_LIBRARY = 4,  // Replace Loop in Library
    };
    // What the library holds of a device loop.
    enum E_STATE
    {
        E_STATE_NEW,            // nothing of it
        E_STATE_OTHER_VERSION,  // another version (same guidoriginal)
        E_STATE_NO_IDENTIFIERS, // the pedal gave it none: identifiers were made for it
        E_STATE_SAME_AUDIO,     // no identifiers the library knows, but a library loop has its samples
        E_STATE_SAME_SOUND,     // neither identifiers nor samples, but a library loop sounds the same (its print)
    };
    // A loop whose version the library already holds gets no row.

    struct stRow
    {
        QString name;        // the name when the table was built
        quint32 loopNumber = 0;
        E_STATE state = E_STATE_NEW;
        bool addToLibrary = false;
        bool replaceOnDevice = false;
        bool replaceInLibrary = false;
        bool newIdentifiers = false; // identifiers were generated while building
        stLoop loop;                 // the device loop, with generated identifiers and accepted renames
        // E_STATE_SAME_AUDIO and E_STATE_SAME_SOUND: the library's loop with
        // these samples, or with this sound. Add to Library then links the two
        // (the library row takes the pedal loop's identifiers) instead of
        // copying the audio a second time.
        int libraryId = -1;
        QString libraryName;
        bool isLibrarysLoop() const { return state == E_STATE_SAME_AUDIO || state == E_STATE_SAME_SOUND; }
        bool links() const { return isLibrarysLoop() && addToLibrary; }
        // The two Replace choices are offered only for another version.
        bool replaceOffered() const { return state == E_STATE_OTHER_VERSION; }
        bool choice(int column) const;
    };

    // The checksum of a device loop's samples (SAudioChecksum); false when it
    // cannot be had. Asked only for loops whose identifiers the library does not know.
    using AudioChecksum = std::function<bool(const stLoop& loop, qint64& checksum)>;
    // The sound print of a device loop's audio (SLoopAnalyzer); false when it
    // cannot be had. Asked only for loops that matched nothing else.
    using AudioPrint = std::function<bool(const stLoop& loop, SSoundPrint& print)>;

    // Builds the rows of one memory against the library. A null record builds
    // nothing (and is logged). With checksum given, a loop the library knows by
    // its samples alone is offered as the library's loop, never as a new one;
    // with print given, so is a loop that sounds like an analysed library loop
    // (another format, name or level). False when the library could not be asked.
    bool build(const stDeviceData* device, bool internal, const AudioChecksum& checksum = {},
               const AudioPrint& print = {});

    const QList<stRow>& rows() const { return m_rows; }
    const stRow& row(int index) const { return m_rows.at(index); }
    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // The memory as read, with the generated identifiers and accepted renames.
    const stDeviceData& device() const { return m_device; }
    bool isInternal() const { return m_internal; }
    // A table switched off (or without rows) is left alone by the apply step.
    bool isEnabled() const { return m_enabled && !m_rows.isEmpty(); }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The table of the other memory, for the duplicate names across memories.
    void setOther(const SSyncTable* other) { m_other = other; }

    // A user's choice in one row: Add to Library or Replace Loop on Ostino
    // clear Replace Loop in Library; Replace Loop in Library clears the other
    // two. A choice that is not offered stays off.
    void setChoice(int index, int column, bool checked);
    // The same choice for a whole column (only where it is offered).
    void setColumn(int column, bool checked);
    // What the column's header shows: every row has the choice (rows where it is
    // not offered are passed over; false when no row offers it).
    bool allChecked(int column) const;

    enum E_DUPLICATE
    {
        E_DUPLICATE_NONE,
        E_DUPLICATE_IN_TABLE,    // another row to replace in the library has the name
        E_DUPLICATE_IN_OTHER,    // a loop of the other memory has the name
    };
    // Run when Replace Loop in Library is chosen in a row (names compared ignoring case).
    E_DUPLICATE duplicateName(int index) const;

    // A rename accepted on the pedal: the row's loop and the memory take the name.
    void renameLoop(int index, const QString& name);
    // Identifiers the pedal has now taken: the row need not write them again.
    void identifiersWritten(int index);

    // A generated identifier: a random UUID without braces.
    static QString newIdentifier();

private:
    QList<stRow> m_rows;
    stDeviceData m_device;
    bool m_internal = true;
    bool m_enabled = true;
    const SSyncTable* m_other = nullptr;
};
