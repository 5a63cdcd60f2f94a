#pragma once

#include "device/stloop.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

// Copies of pedal loops read for listening, in a folder of the working folder,
// each named after what identifies the slot's audio (memory, path, identifiers,
// versions and length), so a changed slot is never answered with its old audio.
// A copy is written aside and renamed over its name once complete, so a file
// found here is whole. Bounded: past maxBytes the least recently used copies go.
class SLoopPreviewCache
{
public:
    static constexpr qint64 defaultMaxBytes = 512ll * 1024 * 1024;

    // folder empty: "Preview" in the working folder.
    explicit SLoopPreviewCache(QString folder = QString(), qint64 maxBytes = defaultMaxBytes);

    static QString keyFor(bool internal, const stLoop& loop);
    // The complete copy for key, or empty; a copy found counts as just used.
    QString find(const QString& key);
    // Where the copy for key goes.
    QString pathFor(const QString& key) const;
    // Removes the least recently used copies until the rest fit, never keep.
    void trim(const QString& keep = QString());

    QString folder() const { return m_folder; }
    qint64 maxBytes() const { return m_maxBytes; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

private:
    QString m_folder;
    qint64 m_maxBytes;
    quint64 m_clock = 0;
    QHash<QString, quint64> m_used; // file name -> when last used
};
