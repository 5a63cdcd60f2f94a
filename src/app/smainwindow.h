#pragma once

#include "library/sanalysisrepository.h"
#include "sync/slibraryanalysis.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "app/ssplashscreen.h"
#include "device/stdevicedata.h"

class QDockWidget;
class QTimer;
class QMessageBox;
class QUndoStack;
class SDatabaseManager;

class SToolbar;
class SPedalArchiveActions;
class SContentView;
class SDeviceManagerThread;
class SMediaPlayer;
class SWaveformView;

// The single top-level window: tool bar, waveform dock, content view with the
// options dock, and the resource view dock; start-up and orderly shutdown.
class SAnalysisWorker;
class SAnalysisStatus;

class SMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit SMainWindow(QWidget* parent = nullptr);
    ~SMainWindow() override;

    // The one main window (published by the constructor), or nullptr.
    static SMainWindow* instance();

    void initialize();
    void showSplash(const QString& text, bool persistent);
    // Runs the "Synchronize Library" dialog for the detected device's loops.
    int synchronizeLibrary(const QList<stLoop>& internalLoops, const QList<stLoop>& externalLoops);
    // The "Device Details" dialog: the connected pedal's identity.
    void showDeviceDetails(QWidget* parent = nullptr);

    SToolbar* toolbar() const { return m_toolbar; }
    // Back Up Pedal and Restore Pedal.
    SPedalArchiveActions* pedalArchiveActions() const { return m_pedalArchive; }
    QUndoStack* undoStack() const { return m_undoStack; }
    QMainWindow* innerWindow() const { return m_innerWindow; }
    QDockWidget* waveformDock() const { return m_waveformDock; }
    SWaveformView* waveformView() const { return m_waveformView; }
    QDockWidget* resourceDock() const { return m_resourceDock; }
    // Built once the window has been painted, or here when asked for sooner.
    QDockWidget* optionsDock();
    SSplashScreen* splash() const { return m_splash.data(); }
    // True once the window has been painted and the pedal is being looked for.
    bool startupFinished() const { return m_startupFinished; }

Q_SIGNALS:
    void deviceDetected(const stDeviceData& device);
    void deviceRemoved();
    void memoryStatus(int, int, int, int);

public Q_SLOTS:
    void onToolBarActionTriggered(QObject* pObject);
    void appExit();
    void finishSplashTimer();
    void onDeviceDetected(const stDeviceData& device);
    void onUpdateFirmware();
    // One message naming the library file and what is wrong with it.
    void showLibraryProblem(const QString& problem);
    // Tells the user how to get access to a pedal whose port the system refuses.
    void onDeviceAccessDenied(const QString& port);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Each dock's view is built by its own subsystem; these are the seams where
    // the main window obtains them.
    QWidget* createWaveformView();
    void connectWaveformView(SContentView* content);
    QWidget* createContentView();
    QDockWidget* createOptionView(SContentView* content);
    void connectDeviceWorker();
    bool deleteDeviceRows();
    // Closing while a device operation runs: asks, then cancels it and closes
    // once it has stopped. True when the window may close now.
    bool mayCloseDuringTransfer();
    QTimer* m_closeWhenIdle = nullptr;
    void restoreWindowGeometry();
    // The strip between the waveform pane and the content: a dock separator with nothing to resize.
    QRect waveformSeparator() const;
    void saveWindowGeometry() const;
    void onFirstPaint();
    // Once the window has been painted (or a second after it was shown): the
    // splash goes, and what the user need not wait for (the pedal, the sound
    // system) starts. Does nothing the second time.
    void finishStartup();
    // The widget the user worked in, kept while dialogs come and go.
    void rememberFocus(QWidget* now);
    // A dark desktop palette is replaced by the style's light one, which the style sheet is drawn for.
    void keepPaletteReadable();
    // After a dialog: the keyboard goes back where the user was (or to the shown
    // loops), never to the search field.
    void restoreFocus();

    SToolbar* m_toolbar = nullptr;
    SPedalArchiveActions* m_pedalArchive = nullptr;
    QUndoStack* m_undoStack = nullptr;
    QMainWindow* m_innerWindow = nullptr;
    QDockWidget* m_waveformDock = nullptr;
    SWaveformView* m_waveformView = nullptr;
    QPointer<SMediaPlayer> m_heldPlayer;
    QPointer<QWidget> m_workFocus;
    bool m_settingPalette = false;
    QPointer<SDeviceManagerThread> m_heldWorker;
    QDockWidget* m_resourceDock = nullptr;
    QDockWidget* m_optionsDock = nullptr;
    SDatabaseManager* m_database = nullptr;
    // Listens to the library's loops in the background once the window is up.
    void startAnalysis();
    // Keeps the results the analysis handed back since the last call, in one transaction.
    void keepHeardResults();
    SAnalysisWorker* m_analysis = nullptr;
    SAnalysisStatus* m_analysisStatus = nullptr;
    QList<SAnalysisRepository::stTempoChange> m_detectedTempos; // of the current run, for one undo step
    bool m_figuresChanged = false; // loops analysed in the current run
    QList<SLibraryAnalysis::stHeard> m_heard; // handed back, not kept yet
    QPointer<SSplashScreen> m_splash;
    QPointer<QMessageBox> m_libraryMessage;
    QPointer<QMessageBox> m_accessMessage;
    bool m_deviceSeen = false;
    QElapsedTimer m_created;
    bool m_painted = false;
    bool m_startupFinished = false;
};
