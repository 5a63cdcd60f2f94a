#pragma once

#include "sync/spedalarchive.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// "Back Up Pedal…" and "Restore Pedal…": the folder chosen, the question before
// a restore (what it replaces, a backup of another model said plainly, No the
// default), the work on the device worker behind the progress dialog (Loop k of
// n, Cancel), and a summary that names every slot folder not saved or not
// written. The memory views are read again after a restore.
class SPedalArchiveActions : public QObject
{
    Q_OBJECT
public:
    explicit SPedalArchiveActions(QWidget* owner);

    // Where the folders come from (a folder dialog); tests hand in their own. An
    // empty answer means the user cancelled.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& caption)>;
    // nullptr gives back the program's folder dialog.
    void setFolderPicker(FolderPicker picker);
    // Re-reads the pedal's memories into their views.
    void setRefresher(std::function<void()> refresh) { m_refresh = std::move(refresh); }

    // A new backup folder inside a folder the user picks; false when nothing was saved.
    bool backUp();
    // A backup the user picks written onto the pedal; false when nothing was written.
    bool restore();

    // The last operation's request (its folder, outcome and notes).
    const stPedalArchiveRequest& lastRequest() const { return m_request; }
    // The name of a new backup folder: the model and the time ("Ostino Alto HD Backup 2026-12-13 23-30-05").
    static QString backupFolderName(const QString& model, const QDateTime& when);
    // The question before restoring the backup in folder onto the connected pedal (text | details).
    static QString restoreQuestion(const SPedalArchive::stManifest& manifest, const QString& folder, QString* details);

private:
    QWidget* dialogParent() const;
    void tell(bool warning, const QString& text, const QString& details);
    void run(int code);

    QPointer<QWidget> m_owner;
    FolderPicker m_pickFolder;
    std::function<void()> m_refresh;
    stPedalArchiveRequest m_request;
};
