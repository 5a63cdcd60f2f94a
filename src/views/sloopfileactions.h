#pragma once

#include "sync/sloopimporter.h"
#include "sync/sdevicesloteraser.h"
#include "library/sloopedit.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;
class SDeviceHandler;

// The window's side of bringing audio files into the library, writing a loop
// out as a file and deleting loops: the file dialogs, the questions, the
// progress of large imports and the messages. The work itself is done by the
// importer, the exporter and the repositories; this class asks and tells.
class SLoopFileActions : public QObject
{
    Q_OBJECT
public:
    // Dialogs and messages belong to owner's window.
    explicit SLoopFileActions(QWidget* owner);

    // Runs an edit of the loops table that can be taken back: the undo stack
    // pushes a command that owns it; without one it runs at once. text names
    // the step ("Add To Library", "Delete"). Returns the rows its first run
    // changed (0 when it failed).
    using EditRunner = std::function<int(SLoopEdit edit, const QString& text)>;
    void setEditRunner(EditRunner runner);

    QString importFolder() const { return m_importFolder; }
    QString exportFolder() const { return m_exportFolder; }
    // Imports at least this large show their progress.
    static constexpr int kProgressFrom = 20;

    // "&Add To Library...": the open dialog, then the import. Loops added.
    int addWithDialog();
    // Files and folders dropped on a table view. Loops added.
    int addDropped(const QList<QUrl>& urls);
    // Imports files with the rhythm of their origin, one step whatever the
    // count; long imports show progress and may be cancelled (what was read
    // until then is added). Loops added.
    int importFiles(const QStringList& files, SLoopImporter::E_ORIGIN origin);

    // "&Export Loop...": the first of the selected rows goes out as a file.
    bool exportLoop(const QList<QSqlRecord>& selected);

    // Delete asked for in a pane; true when anything changed.
    bool deleteLibraryLoops(const QList<QSqlRecord>& selected);
    bool deleteLoopListLoops(const QList<QSqlRecord>& selected);
    // On the pedal: each slot goes there first; outcome has the memory figures.
    bool deleteDeviceLoops(const QList<QSqlRecord>& selected, bool internal, SDeviceHandler* handler,
                           SDeviceSlotEraser::stOutcome* outcome);

    // Texts of the questions and messages.
    static QString programName();
    static QString deletePrompt(int count);
    static QString removeFromLoopListPrompt(int count);

private:
    QWidget* dialogParent() const;
    int runEdit(const SLoopEdit& edit, const QString& text);
    // Yes/No with No as the default and the Warning icon.
    bool askIrreversible(const QString& details);
    void tell(int icon, const QString& title, const QString& text, const QString& details = QString());
    // Names the files and folders an import had to leave out for their names.
    void tellBadNames(const QStringList& names);

    QPointer<QWidget> m_owner;
    EditRunner m_runner;
    QString m_importFolder;
    QString m_exportFolder;
};
