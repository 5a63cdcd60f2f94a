/*
 * Builds the synchronisation table for one pedal memory and keeps its per-row choices consistent.
 * build gives loops without identifiers fresh ones and asks the library which version of each loop
 * it holds. For loops still unmatched it tries sample checksums, then sound prints, and turns each
 * loop into a row with a state and default choices. Loops the library already holds in the same
 * version get no row, so row indices are positions in the table, not pedal slot numbers. The
 * setters keep Replace in Library exclusive of the other two choices, while Add and Replace on
 * Device may be checked together.
 */
#include "sync/ssynctable.h"

#include "core/slog.h"
#include "library/sanalysisrepository.h"
#include "library/sdatabasemanager.h"
#include "library/slooprepository.h"

#include <QUuid>

#include <utility>

bool SSyncTable::stRow::choice(int column) const
{
    // Any column other than the three choices reads as unchecked.
    switch (column) {
    case E_COLUMN_ADD:
        return addToLibrary;
    case E_COLUMN_REPLACE_ON_DEVICE:
        return replaceOnDevice;
    case E_COLUMN_REPLACE_IN_LIBRARY:
        return replaceInLibrary;
    default:
        return false;
    }
}

QString SSyncTable::newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {
// The analysed library loop that sounds like this print: of those of about its
// length that are the same loop by SFingerprint::sameLoop, the closest.
SLoopRepository::stChecksumMatch librarysLoopSounding(const SSoundPrint& print)
{
    SLoopRepository::stChecksumMatch best;
    if (print.isEmpty())
        return best;
    // Only library prints whose length lies in the range lengthRange gives for this print's
    // seconds are fetched and compared.
    const auto [shortest, longest] = SFingerprint::lengthRange(print.seconds);
    double closest = -1.0;
    for (const SAnalysisRepository::stPrint& candidate :
         SAnalysisRepository::libraryPrints(shortest, longest, SDatabaseManager::database())) {
        const SSoundPrint other = SSoundPrint::fromBytes(candidate.fingerprint);
        if (!SFingerprint::sameLoop(print, other))
            continue;
        const double similarity = SFingerprint::similarity(print.chroma, other.chroma);
        // Starting at -1.0 lets the first same-loop candidate win when its similarity exceeds it;
        // the strict comparison keeps the earlier of two equal candidates.
        if (similarity > closest) {
            closest = similarity;
            best.id = candidate.loopId;
            best.name = candidate.name;
        }
    }
    return best;
}
} // namespace

bool SSyncTable::build(const stDeviceData* device, bool internal, const AudioChecksum& checksum,
                       const AudioPrint& print)
{
    // Each build starts over: rows dropped and the table switched on again.
    m_rows.clear();
    m_internal = internal;
    m_enabled = true;
    // No device data gives an empty table for this memory, reported as asked (true) with no rows.
    if (!device) {
        SLOG_WARN("Synch data is invalid");
        m_device = stDeviceData();
        m_device.isInternal = internal;
        return true;
    }
    m_device = *device;
    m_device.isInternal = internal;

    QList<bool> generated(m_device.loops.size(), false);
    QList<SLoopRepository::stIdentifiers> ids;
    ids.reserve(m_device.loops.size());
    for (qsizetype i = 0; i < m_device.loops.size(); ++i) {
        stLoop& loop = m_device.loops[i];
        if (loop.patchId.isEmpty()) {
            // The fresh patch identifier doubles as the origin, and the generated flag later marks
            // the row as needing identifiers written to the pedal.
            loop.patchId = newIdentifier();
            loop.originId = loop.patchId;
            generated[i] = true;
        }
        ids << SLoopRepository::stIdentifiers {loop.patchId, loop.originId};
    }
    QList<SLoopRepository::stVersionMatch> matches;
    // False when the library could not be asked; both audio passes below are then skipped, and
    // every loop with identifiers becomes a new row.
    bool asked = SLoopRepository::matchVersions(ids, matches);

    // Loops the library knows by no identifier may still be its loops: the
    // same samples put on the pedal some other way. Their audio is asked for
    // only when the library has checksums to compare with.
    QList<SLoopRepository::stChecksumMatch> sameAudio(m_device.loops.size());
    if (checksum && asked) {
        QList<qsizetype> unknown;
        QList<qint64> sums;
        bool any = false;
        bool anyKnown = false;
        for (qsizetype i = 0; i < m_device.loops.size(); ++i) {
            const SLoopRepository::stVersionMatch match = matches.value(i);
            if (match.sameVersion || match.otherVersionId >= 0)
                continue;
            // std::exchange makes the checksum query run once, on the first unmatched loop; a
            // library with no checksums ends the pass there.
            if (!std::exchange(any, true))
                anyKnown = SLoopRepository::anyChecksums();
            if (!anyKnown)
                break;
            qint64 sum = 0;
            // A loop whose checksum cannot be read is left out, keeping unknown and sums parallel.
            // Example: unmatched loops 1 and 3 both read give unknown {1, 3}, so found[0] belongs
            // to loop 1 and found[1] to loop 3.
            if (checksum(m_device.loops.at(i), sum)) {
                unknown << i;
                sums << sum;
            }
        }
        QList<SLoopRepository::stChecksumMatch> found;
        if (!sums.isEmpty() && SLoopRepository::libraryRowsForChecksums(sums, found)) {
            for (qsizetype k = 0; k < unknown.size(); ++k)
                sameAudio[unknown.at(k)] = found.value(k);
        }
    }

    // Then by sound: what is left may be a library loop converted to the
    // pedal's format, renamed or made quieter. Its audio is heard only when
    // nothing else matched it and the library has prints to compare with.
    QList<bool> soundsSame(m_device.loops.size(), false);
    if (print && asked) {
        // Three states: -1 not yet asked, 1 the library has prints, 0 it has none (the pass
        // stops). The database is asked at most once.
        int anyPrints = -1;
        for (qsizetype i = 0; i < m_device.loops.size(); ++i) {
            const SLoopRepository::stVersionMatch match = matches.value(i);
            // Loops already tied to the library by identifier or checksum are not listened to
            // again.
            if (match.sameVersion || match.otherVersionId >= 0 || sameAudio.at(i).id >= 0)
                continue;
            if (anyPrints < 0)
                anyPrints = SAnalysisRepository::anyPrints(SDatabaseManager::database()) ? 1 : 0;
            if (anyPrints == 0)
                break;
            SSoundPrint heard;
            if (!print(m_device.loops.at(i), heard))
                continue;
            const SLoopRepository::stChecksumMatch found = librarysLoopSounding(heard);
            if (found.id >= 0) {
                sameAudio[i] = found;
                soundsSame[i] = true;
            }
        }
    }

    for (qsizetype i = 0; i < m_device.loops.size(); ++i) {
        const stLoop& loop = m_device.loops.at(i);
        stRow row;
        row.name = loop.name;
        row.loopNumber = loop.loopNumber;
        row.loop = loop;
        // A checksum or sound match wins over the identifier result, so the row points at that
        // library loop with Add checked.
        if (sameAudio.at(i).id >= 0) {
            // Shown as the library's loop: linking is what Add to Library does for it.
            row.state = soundsSame.at(i) ? E_STATE_SAME_SOUND : E_STATE_SAME_AUDIO;
            row.newIdentifiers = generated.at(i);
            row.addToLibrary = true;
            row.libraryId = sameAudio.at(i).id;
            row.libraryName = sameAudio.at(i).name;
        } else if (generated.at(i)) {
            row.state = E_STATE_NO_IDENTIFIERS;
            row.newIdentifiers = true;
            row.addToLibrary = true;
        } else {
            // A library that could not be asked offers every loop as new: nothing is lost by a copy.
            const SLoopRepository::stVersionMatch match = matches.value(i);
            if (match.sameVersion)
                continue;
            if (match.otherVersionId >= 0) {
                row.state = E_STATE_OTHER_VERSION;
                row.replaceInLibrary = true;
            } else {
                row.state = E_STATE_NEW;
                row.addToLibrary = true;
            }
        }
        m_rows << row;
    }
    return asked;
}

void SSyncTable::setChoice(int index, int column, bool checked)
{
    // An index out of range is ignored; the replace columns ignore rows where replace is not
    // offered.
    if (index < 0 || index >= m_rows.size())
        return;
    stRow& row = m_rows[index];
    switch (column) {
    case E_COLUMN_ADD:
        row.addToLibrary = checked;
        if (checked)
            row.replaceInLibrary = false;
        break;
    case E_COLUMN_REPLACE_ON_DEVICE:
        if (!row.replaceOffered())
            return;
        row.replaceOnDevice = checked;
        if (checked)
            row.replaceInLibrary = false;
        break;
    case E_COLUMN_REPLACE_IN_LIBRARY:
        if (!row.replaceOffered())
            return;
        row.replaceInLibrary = checked;
        if (checked) {
            row.replaceOnDevice = false;
            row.addToLibrary = false;
        }
        break;
    default:
        break;
    }
}

void SSyncTable::setColumn(int column, bool checked)
{
    // Same rules as setChoice applied to every row; rows without a replace offer keep their
    // replace flags.
    for (stRow& row : m_rows) {
        switch (column) {
        case E_COLUMN_ADD:
            row.addToLibrary = checked;
            if (checked)
                row.replaceInLibrary = false;
            break;
        case E_COLUMN_REPLACE_ON_DEVICE:
            if (row.replaceOffered()) {
                row.replaceOnDevice = checked;
                if (checked)
                    row.replaceInLibrary = false;
            }
            break;
        case E_COLUMN_REPLACE_IN_LIBRARY:
            if (row.replaceOffered()) {
                row.replaceInLibrary = checked;
                if (checked) {
                    row.replaceOnDevice = false;
                    row.addToLibrary = false;
                }
            }
            break;
        default:
            break;
        }
    }
}

bool SSyncTable::allChecked(int column) const
{
    // An empty table is never all checked. For the replace columns only rows offering replace
    // count, and the result is false when none does.
    if (m_rows.isEmpty())
        return false;
    if (column == E_COLUMN_ADD) {
        for (const stRow& row : m_rows) {
            if (!row.addToLibrary)
                return false;
        }
        return true;
    }
    bool offered = false;
    for (const stRow& row : m_rows) {
        if (!row.replaceOffered())
            continue;
        offered = true;
        if (!row.choice(column))
            return false;
    }
    return offered;
}

SSyncTable::E_DUPLICATE SSyncTable::duplicateName(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return E_DUPLICATE_NONE;
    // The names the loops carry now: a rename from the table is the cure the warning suggests.
    const QString name = m_rows.at(index).loop.name;
    for (int i = 0; i < m_rows.size(); ++i) {
        // Only other rows marked Replace in Library clash, compared without case, so "Intro"
        // against "intro" counts.
        if (i != index && m_rows.at(i).replaceInLibrary &&
            m_rows.at(i).loop.name.compare(name, Qt::CaseInsensitive) == 0)
            return E_DUPLICATE_IN_TABLE;
    }
    if (m_other) {
        // Any loop of the other memory's table with the same name, whatever its choices.
        for (const stLoop& loop : m_other->device().loops) {
            if (loop.name.compare(name, Qt::CaseInsensitive) == 0)
                return E_DUPLICATE_IN_OTHER;
        }
    }
    return E_DUPLICATE_NONE;
}

void SSyncTable::renameLoop(int index, const QString& name)
{
    if (index < 0 || index >= m_rows.size())
        return;
    stRow& row = m_rows[index];
    row.loop.name = name;
    // The slot's entry in the device data is found by loop number and renamed too, keeping both
    // copies of the name in step.
    for (stLoop& loop : m_device.loops) {
        if (loop.loopNumber == row.loopNumber)
            loop.name = name;
    }
}

void SSyncTable::identifiersWritten(int index)
{
    if (index >= 0 && index < m_rows.size())
        m_rows[index].newIdentifiers = false;
}
