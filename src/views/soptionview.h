#pragma once

#include "device/stdevicedata.h"

#include <QDockWidget>
#include <QString>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SUndoStep;

// The "Options" dock: the playback options of the loop selected in the content
// view (rhythm type, stop mode, native tempo, time signature, single or loop,
// reverse). An edit of a library or LoopList loop is a step on the undo stack;
// an edit of a loop on the pedal is written to the pedal at once, and the
// library follows only when the pedal took it.
class SOptionView : public QDockWidget
{
    Q_OBJECT
public:
    enum E_OPTION : int
    {
        E_OPTION_RHYTHM = 1,
        E_OPTION_REVERSE = 2,
        E_OPTION_STOP_MODE = 3,
        E_OPTION_TEMPO = 4,
        E_OPTION_TIME_SIGNATURE = 5,
        E_OPTION_REPEAT = 6,
    };
    // Ids of the buttons in their groups.
    enum E_BUTTON : int
    {
        E_BUTTON_FINISH = 1,
        E_BUTTON_FADE = 2,
        E_BUTTON_INSTANT = 3,
        E_BUTTON_SINGLE = 4,
        E_BUTTON_LOOP = 5,
    };

    explicit SOptionView(const QString& title, QWidget* parent = nullptr);

    // Performs a step and keeps it on the window's undo stack (the content view's
    // pushCommand); true when it was done.
    using StepRunner = std::function<bool(SUndoStep* step)>;
    void setStepRunner(StepRunner runner) { m_runStep = std::move(runner); }
    // Re-reads the loop views after a pedal loop changed.
    void setRefresher(std::function<void()> refresh) { m_refresh = std::move(refresh); }

    // The record shown (a copy of the last one given), its row and where it lives.
    const stDeviceData& shownRecord() const { return m_shown; }
    int rowId() const { return m_rowId; }
    bool isInDevice() const { return m_inDevice; }
    // Shows row rowId again as the library holds it, when it is the row shown.
    void reloadRow(int rowId);

    QComboBox* rhythmComboBox() const { return m_rhythm; }
    QButtonGroup* stopModeGroup() const { return m_stopGroup; }
    QButtonGroup* repeatGroup() const { return m_repeatGroup; }
    QPushButton* reverseButton() const { return m_reverse; }
    QLineEdit* tempoEditor() const { return m_tempo; }
    // "detected" beside a library loop's tempo that came from the analysis.
    QLabel* tempoDetectedMark() const { return m_tempoDetected; }
    QLabel* timeSignatureDisplay() const { return m_timeSignature; }

    // The texts the library keeps for a stop-mode or repeat button id.
    static QString buttonValue(int id);
    // The combo index shown for a rhythm type text (-1 when none fits).
    static int rhythmIndex(const QString& rhythmType);
    static QStringList rhythmNames();

public Q_SLOTS:
    void updateUIComponents(stDeviceData* pLoopDetails, bool bIsInDevice);
    void dockLocationChanged(Qt::DockWidgetArea area);
    void rhythmComboBoxChanged(int iIndex);
    void stopModeButtonClicked(int iIndex);
    void timeSignatureValueChanged(int iValue);
    void repeatModeButtonClicked(int iIndex);
    void reverseButtonClicked(bool checked);
    void nativeTempoChanged();
    void hideAndShow();

private:
    void buildWidgets();
    void arrange(Qt::DockWidgetArea area);
    void showLoop(const stLoop& loop);
    void clear();
    // One option edited: the pedal or a step; false (and the old value shown) when it did not happen.
    bool edit(int kind, const QString& value);
    void tell(int icon, const QString& text);

    QWidget* m_main = nullptr;
    QWidget* m_rows[6] = {};
    QComboBox* m_rhythm = nullptr;
    QRadioButton* m_finish = nullptr;
    QRadioButton* m_fade = nullptr;
    QRadioButton* m_instant = nullptr;
    QButtonGroup* m_stopGroup = nullptr;
    QLineEdit* m_tempo = nullptr;
    QLabel* m_tempoDetected = nullptr;
    QLabel* m_timeSignature = nullptr;
    QPushButton* m_single = nullptr;
    QPushButton* m_loop = nullptr;
    QButtonGroup* m_repeatGroup = nullptr;
    QPushButton* m_reverse = nullptr;
    Qt::DockWidgetArea m_area = Qt::NoDockWidgetArea;

    stDeviceData m_shown;
    int m_stopId = 0;
    int m_repeatId = 0;
    int m_rhythmIndex = -1;
    int m_beatsPerMeasure = 0;
    bool m_reversed = false;
    int m_rowId = -1;
    QString m_tempoText;
    bool m_inDevice = false;

    StepRunner m_runStep;
    std::function<void()> m_refresh;
};
