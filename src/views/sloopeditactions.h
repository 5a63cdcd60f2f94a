#pragma once

#include "sync/sloopaudioeditor.h"
#include "sync/sloopshaper.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlRecord>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The window's side of the Convert menu: Normalize, "Attenuate by 3dB / 6dB"
// and "2x" … "8x" on the first selected library loop; "Level to Loudness…" and
// "Fit to Tempo…" on every selected loop (or a whole LoopList). Asks whether to replace
// the file or save the result under a new name, shows why an edit failed, and
// leaves the work to SLoopAudioEditor.
class SLoopEditActions : public QObject
{
    Q_OBJECT
public:
    // Dialogs and messages belong to owner's window; the save dialog to owner.
    explicit SLoopEditActions(QWidget* owner);

    // Normalise (mode 0) or attenuate (mode 1) by decibels; the loop's row id
    // that shows the result, or -1 when nothing changed.
    int attenuate(int mode, float decibels, const QList<QSqlRecord>& selected);
    // extraCopies 1 … 7 ("2x" … "8x"); refused when the result would pass ten minutes.
    int multiply(int extraCopies, const QList<QSqlRecord>& selected);

    // What a Level to Loudness or Fit to Tempo did: the shaper for the undo step
    // (null when no loop changed) and what happened to each loop, for tellSummary.
    struct stShapeOutcome
    {
        std::unique_ptr<SLoopShaper> shaper;
        QString title;
        QString summary; // rich text; empty when the user cancelled before the work
        bool warning = false;
    };
    // Level to Loudness and Fit to Tempo: the figures, Replace or Save as New and
    // the work under a progress dialog.
    stShapeOutcome levelToLoudness(const QList<QSqlRecord>& selected);
    stShapeOutcome fitToTempo(const QList<QSqlRecord>& selected);
    // Shows the outcome's summary; called once the tables show the result, so the
    // box never stands over the old values.
    void tellSummary(const stShapeOutcome& outcome);

    // --- Seams ---
    // The save dialog: the chosen path, or empty when cancelled.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)>;
    // nullptr gives back the program's save dialog.
    void setSaveFileChooser(SaveFileChooser chooser);

private:
    QWidget* dialogParent() const;
    // The file a Save as New writes: the save dialog from proposed until the user
    // picks a new name or agrees to replace the one picked; empty when cancelled.
    QString chooseSaveTarget(QString proposed, const QString& filter) const;
    // The replace-or-save-as question and its paths; the row id or -1.
    int run(const QSqlRecord& row, const SLoopAudioEditor::Work& work, const QString& title);
    void tellFailure(const QString& title, const QString& text);
    // Replace (1), Save as New (0) or cancelled (-1).
    int askReplace(const QString& text);
    stShapeOutcome shape(const QList<QSqlRecord>& selected, SLoopShaper::stSettings settings, const QString& title);
    static void summarize(const SLoopShaper& shaper, const SLoopShaper::stSettings& settings, stShapeOutcome& outcome);

    QPointer<QWidget> m_owner;
    SaveFileChooser m_chooseSaveFile;
};
