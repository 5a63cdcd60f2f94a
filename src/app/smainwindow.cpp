// Longer than the app's other files: the start-up order (splash, docks, first
// paint, then the pedal and the analysis), the keyboard's way back after
// dialogs and the orderly shutdown (a transfer asked to stop first) all work on
// the window's own state; what the window shows is built by the views.

#include "app/smainwindow.h"

#include "core/stranslations.h"

#include "app/csettingsdlg.h"
#include "app/sdialog.h"
#include "app/ssplashscreen.h"
#include "app/stoolbar.h"
#include "core/sglobals.h"
#include "core/slog.h"
#include "core/stsettings.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "library/sdatabasemanager.h"
#include "library/sdeviceslotrepository.h"
#include "library/ssqltablemodel.h"
#include "views/cfirmwareupdate.h"
#include "views/scontentview.h"
#include "views/slineedit.h"
#include "sync/sdevicecellwriter.h"
#include "views/sdevicedetailswidget.h"
#include "views/sdevicesection.h"
#include "views/spedalarchiveactions.h"
#include "views/sprogressdialog.h"
#include "views/sresourceview.h"
#include "views/soptionview.h"
#include "views/sresourceviewcommand.h"
#include "views/ssynchmaindialogwidget.h"
#include "views/smediaplayer.h"
#include "views/swaveformview.h"
#include "views/sanalysisstatus.h"
#include "views/sdetectedtempostep.h"
#include "sync/sanalysisworker.h"
#include "sync/spedalpreview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include "audio/sjuceruntime.h"

namespace {

// Tool bar ids the main window handles.
enum : int
{
    E_ACTION_RESTORE_LAYOUT = 23,
    E_ACTION_OPTIONS = 24,
    E_ACTION_ABOUT = 28,
};

const QString kGeometryKey = QStringLiteral("Window/Geometry");
// How long the analysis's results gather before they are kept together.
constexpr int kKeepAnalysisEveryMs = 250;

QPointer<SMainWindow>& published()
{
    static QPointer<SMainWindow> window;
    return window;
}
} // namespace

SMainWindow::SMainWindow(QWidget* parent) : QMainWindow(parent)
{
    m_created.start();
    SGlobals::setApplicationFolder(QCoreApplication::applicationDirPath());
    SGlobals::prepareWorkingFolder();
    const QString logPath = SGlobals::logFilePath();
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    SLog::setLogFilePath(logPath);
    SLog::installHandler();
    published() = this;

    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("SMainWindow"));
    setWindowTitle(QStringLiteral("Spoolbox HD"));
    setFocusPolicy(Qt::StrongFocus);
    keepPaletteReadable();
}

SMainWindow::~SMainWindow()
{
    SLOG_PLAIN("MainWindow Destroyed");
    delete m_splash.data();
    if (published() == this)
        published() = nullptr;
    if (SDatabaseManager::instance() == m_database)
        SDatabaseManager::setInstance(nullptr);
}

SMainWindow* SMainWindow::instance()
{
    return published().data();
}

void SMainWindow::initialize()
{
    SLOG_SCOPE();
    QElapsedTimer startup;
    startup.start();
    // Also for the tools that show the window from a plain QApplication.
    STranslations::install(QCoreApplication::instance());

    // The pedal is looked for once the window has been painted.
    m_heldWorker = SDeviceManagerThread::instance();
    m_heldWorker->holdPolls();

    resize(960, 640);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect geometry = screen->geometry();
        move((geometry.width() - 960) / 2, (geometry.height() - 640) / 2);
    }
    // Where the user left the window last time, maximised or not.
    restoreWindowGeometry();
    SLOG_PLAIN("Application path: %s", qUtf8Printable(SGlobals::applicationFolder()));

    m_database = new SDatabaseManager(this);
    m_database->openDatabase();
    SDatabaseManager::setInstance(m_database);

    m_undoStack = new QUndoStack(this);
    m_undoStack->setUndoLimit(10);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { rememberFocus(now); });

    m_toolbar = new SToolbar(QStringLiteral("Toolbar"), this);
    m_toolbar->setObjectName(QStringLiteral("SMainWindowToolBarTop"));
    m_toolbar->initializeUIComponents();
    m_toolbar->setMovable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(m_toolbar);
    connect(m_toolbar, &SToolbar::actionTriggered, this, &SMainWindow::onToolBarActionTriggered,
            Qt::UniqueConnection);
    connect(m_toolbar, &SToolbar::closeApp, this, &SMainWindow::appExit, Qt::UniqueConnection);
    // Synchronize works on what was last read from the pedal's two memories.
    m_toolbar->setDeviceLoopsProvider([](QList<stLoop>& internalLoops, QList<stLoop>& externalLoops) {
        const SDeviceHandler* handler = SDeviceHandler::instance();
        internalLoops = handler->internalCache() ? handler->internalCache()->loops : QList<stLoop>();
        externalLoops = handler->externalCache() ? handler->externalCache()->loops : QList<stLoop>();
    });
    // A new preferences dialog each time; it reloads the stored values and goes when closed.
    m_toolbar->setPreferencesHandler([](QWidget* parent) {
        auto* dialog = new CSettingsDlg(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    m_toolbar->setDeviceDetailsHandler([this](QWidget* parent) { showDeviceDetails(parent); });

    m_innerWindow = new QMainWindow(this);
    // A child, not a window of its own, before anything is put in it: turned into
    // one afterwards, everything in it would be styled over again.
    m_innerWindow->setWindowFlags(Qt::Widget);

    m_waveformDock = new QDockWidget(QStringLiteral("Waveform Pane"), this);
    m_waveformDock->setObjectName(QStringLiteral("SMainWindowDockWidgetWaveformView"));
    m_waveformDock->setWidget(createWaveformView());
    m_waveformDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_waveformDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    m_waveformDock->setMinimumWidth(960);
    m_waveformDock->setMaximumHeight(100);
    // Its height is its content's: the separator below it moves nothing.
    m_waveformDock->setMinimumHeight(qMin(100, m_waveformDock->sizeHint().height()));
    m_waveformDock->setTitleBarWidget(new QWidget(m_waveformDock));
    addDockWidget(Qt::TopDockWidgetArea, m_waveformDock, Qt::Horizontal);

    QWidget* content = createContentView();
    m_innerWindow->setObjectName(QStringLiteral("SMainWindow"));
    m_innerWindow->setCentralWidget(content);
    setCentralWidget(m_innerWindow);
    connectWaveformView(static_cast<SContentView*>(content));

    SResourceView* resources = SResourceView::instance(tr("Resources"), this);
    m_resourceDock = resources;
    // Styled before its entries exist: a style sheet set later polishes every one of them again.
    m_resourceDock->setStyleSheet(QStringLiteral("QDockWidget{border: 2px solid darkgray}"));
    m_resourceDock->setObjectName(QStringLiteral("SMainWindowDockWidetResourceView"));
    m_resourceDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_resourceDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_resourceDock->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_resourceDock->setMinimumWidth(256);
    resources->setupDatabase();
    resources->setActionRegistry(m_toolbar->registry());
    // The LoopLists' entries are built once the window has been painted (finishStartup).
    resources->setLoopListsLater(true);
    resources->initializeUIComponents();
    // LoopLists made, deleted, duplicated and renamed can be taken back.
    SResourceViewCommand::install(m_undoStack, resources);
    connect(this, &SMainWindow::deviceDetected, resources, &SResourceView::onDeviceDetected, Qt::UniqueConnection);
    connect(this, &SMainWindow::deviceRemoved, resources, &SResourceView::onDeviceRemoved, Qt::UniqueConnection);
    connect(this, &SMainWindow::memoryStatus, resources, &SResourceView::updateMemoryStatus, Qt::UniqueConnection);
    // What happens to the pedal is said in the status bar, without a box to close.
    statusBar()->setObjectName(QStringLiteral("SMainWindowStatusBar"));
    connect(resources, &SResourceView::notice, this,
            [this](const QString& text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); });
    m_analysisStatus = new SAnalysisStatus(this);
    statusBar()->addPermanentWidget(m_analysisStatus);
    if (QAction* refresh = m_toolbar->refreshDeviceAction()) {
        connect(refresh, &QAction::triggered, resources, &SResourceView::refreshDevice);
        connect(resources, &SResourceView::deviceNodeAdded, refresh, [refresh] { refresh->setEnabled(true); });
        connect(resources, &SResourceView::deviceRemoved, refresh, [refresh] { refresh->setEnabled(false); });
    }
    // The whole pedal into a backup folder and back, from the Device menu and the device node.
    m_pedalArchive = new SPedalArchiveActions(this);
    m_pedalArchive->setRefresher([resources] { resources->refreshDevice(); });
    QList<QAction*> archiveActions;
    for (QAction* action : {m_toolbar->backUpPedalAction(), m_toolbar->restorePedalAction()}) {
        if (!action)
            continue;
        archiveActions << action;
        connect(resources, &SResourceView::deviceNodeAdded, action, [action] { action->setEnabled(true); });
        connect(resources, &SResourceView::deviceRemoved, action, [action] { action->setEnabled(false); });
    }
    if (QAction* backUp = m_toolbar->backUpPedalAction())
        connect(backUp, &QAction::triggered, m_pedalArchive, [this] { m_pedalArchive->backUp(); });
    if (QAction* restore = m_toolbar->restorePedalAction())
        connect(restore, &QAction::triggered, m_pedalArchive, [this] { m_pedalArchive->restore(); });
    if (SDeviceSection* section = resources->deviceSection())
        section->setNodeActions(archiveActions);
    // The content view follows what the resource view chooses.
    SContentView::instance()->connectResourceView(resources);
    addDockWidget(Qt::LeftDockWidgetArea, m_resourceDock, Qt::Vertical);
    SContentView::instance()->restoreViewMode();

    // The options dock starts hidden: it is built once the window has been painted.

    SJuceRuntime::startMessageManager();

    connectDeviceWorker();

    if (!deleteDeviceRows())
        SLOG_WARN("SqlError: %s", qUtf8Printable(m_database->lastError().text()));
    // The window appears whatever the library's state; what is wrong with it is
    // said once it shows, and again when an action needs the library.
    connect(m_database, &SDatabaseManager::unusable, this, &SMainWindow::showLibraryProblem, Qt::QueuedConnection);
    // Device rows left by an earlier run could not be cleared at start: now they can.
    connect(m_database, &SDatabaseManager::usableAgain, this, [this] { deleteDeviceRows(); }, Qt::QueuedConnection);
    const qint64 remaining = qMax<qint64>(0, 10 - startup.elapsed());
    QTimer::singleShot(remaining, this, &SMainWindow::finishSplashTimer);
}

void SMainWindow::showLibraryProblem(const QString& problem)
{
    if (m_libraryMessage || problem.isEmpty())
        return;
    // Not modal: nothing waits on it, and the window stays usable meanwhile.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Library"), problem, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SMainWindowLibraryProblem"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_libraryMessage = box;
    box->open();
}

QWidget* SMainWindow::createWaveformView()
{
    // The sound output (a module, Qt Multimedia, the sound server) starts once the window has been painted.
    m_heldPlayer = new SMediaPlayer(nullptr, true);
    // Made in its dock: moved there afterwards, it would be styled twice.
    m_waveformView = new SWaveformView(m_waveformDock, m_heldPlayer);
    m_waveformView->initializeUIComponents();
    // Pedal loops are read for listening by the device worker, without a dialog.
    m_waveformView->setPedalPreview(new SPedalPreview(SDeviceManagerThread::instance(), m_waveformView));
    return m_waveformView;
}

QWidget* SMainWindow::createContentView()
{
    SContentView* content = SContentView::instance(m_innerWindow);
    content->setupDatabase();
    content->setActionRegistry(m_toolbar->registry());
    content->setUndoStack(m_undoStack);
    content->setDeviceWriter(&SDeviceCellWriter::write);
    content->setShapeActions(m_toolbar->levelLoudnessAction(), m_toolbar->fitTempoAction());
    content->initializeUIComponents();
    if (QAction* duplicates = m_toolbar->findDuplicatesAction())
        connect(duplicates, &QAction::triggered, content, &SContentView::findDuplicates);
    return content;
}

void SMainWindow::connectWaveformView(SContentView* content)
{
    // The player follows the selection, and its previous/next walk the same table.
    connect(content, &SContentView::loopDetails, m_waveformView, &SWaveformView::setCurrentSource,
            Qt::UniqueConnection);
    connect(m_waveformView, &SWaveformView::forwardClicked, content, &SContentView::onForwardClicked,
            Qt::UniqueConnection);
    connect(m_waveformView, &SWaveformView::backwardClicked, content, &SContentView::onBackwardClicked,
            Qt::UniqueConnection);
    connect(m_waveformView, &SWaveformView::reloadRequested, content, [content] {
        if (SSqlTableModel* model = content->currentModel())
            model->select();
    });
    // The content view chose its first row before the pane listened: show it.
    stDeviceData shown = content->loopDetailRecord();
    const STableView::E_CONTENTTYPE type = content->currentContentType();
    m_waveformView->setCurrentSource(&shown, type == STableView::E_CONTENT_DEVICE_INTERNAL
                                                 || type == STableView::E_CONTENT_DEVICE_EXTERNAL);
}

QDockWidget* SMainWindow::createOptionView(SContentView* content)
{
    auto* options = new SOptionView(tr("Options"), m_innerWindow);
    // It follows the selection; its library edits are steps on the undo stack.
    connect(content, &SContentView::loopDetails, options, &SOptionView::updateUIComponents, Qt::UniqueConnection);
    options->setStepRunner([content](SUndoStep* step) { return content->pushCommand(step); });
    options->setRefresher([content] { content->refreshViews(); });
    stDeviceData shown = content->loopDetailRecord();
    const STableView::E_CONTENTTYPE type = content->currentContentType();
    options->updateUIComponents(&shown, type == STableView::E_CONTENT_DEVICE_INTERNAL
                                            || type == STableView::E_CONTENT_DEVICE_EXTERNAL);
    return options;
}

void SMainWindow::connectDeviceWorker()
{
    SDeviceManagerThread* worker = SDeviceManagerThread::instance();
    connect(worker, &SDeviceManagerThread::deviceDetected, this, &SMainWindow::onDeviceDetected,
            Qt::UniqueConnection);
    connect(worker, &SDeviceManagerThread::deviceRemoved, this, &SMainWindow::deviceRemoved, Qt::UniqueConnection);
    connect(worker, &SDeviceManagerThread::memoryStatus, this, &SMainWindow::memoryStatus, Qt::UniqueConnection);
    connect(worker, &SDeviceManagerThread::updateFirmware, this, &SMainWindow::onUpdateFirmware,
            Qt::UniqueConnection);
    connect(worker, &SDeviceManagerThread::deviceAccessDenied, this, &SMainWindow::onDeviceAccessDenied,
            Qt::UniqueConnection);
    QPointer<SMainWindow> self(this);
    SDeviceHandler::instance()->setSynchronizeHandler([self](const stDeviceData* internal,
                                                             const stDeviceData* external) {
        if (self)
            self->synchronizeLibrary(internal ? internal->loops : QList<stLoop>(),
                                     external ? external->loops : QList<stLoop>());
    });
}

bool SMainWindow::deleteDeviceRows()
{
    return m_database && SDeviceSlotRepository::removeAll();
}

void SMainWindow::finishSplashTimer()
{
    // The splash stays until the window has been painted (onFirstPaint). Its own
    // finish() would wait for the window in steps of 10 ms sleeps.
    show();
    // A window that is never painted (shown minimised) keeps no splash over the
    // desktop and still finds the pedal.
    QTimer::singleShot(1000, this, &SMainWindow::finishStartup);
    if (m_database && !m_database->isUsable())
        showLibraryProblem(m_database->problem());
}

QDockWidget* SMainWindow::optionsDock()
{
    if (m_optionsDock || !m_innerWindow)
        return m_optionsDock;
    m_optionsDock = createOptionView(SContentView::instance());
    m_optionsDock->setObjectName(QStringLiteral("SMainWindowDockWidetOptionView"));
    m_optionsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    m_optionsDock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    m_optionsDock->setContextMenuPolicy(Qt::PreventContextMenu);
    m_optionsDock->setMinimumWidth(200);
    m_optionsDock->setMinimumHeight(150);
    m_innerWindow->addDockWidget(Qt::RightDockWidgetArea, m_optionsDock);
    m_optionsDock->hide();
    return m_optionsDock;
}

void SMainWindow::finishStartup()
{
    m_startupFinished = true;
    optionsDock();
    if (auto* resources = qobject_cast<SResourceView*>(m_resourceDock))
        resources->showLoopLists();
    if (m_splash && m_splash->isPersistent())
        delete m_splash.data();
    if (m_heldPlayer)
        m_heldPlayer->release();
    m_heldPlayer.clear();
    if (m_heldWorker)
        m_heldWorker->releasePolls();
    m_heldWorker.clear();
    startAnalysis();
}

void SMainWindow::startAnalysis()
{
    if (m_analysis || !m_database || !m_database->isUsable())
        return;
    // "Settings/BackgroundAnalysis" false keeps the library as it is (a session
    // whose undo steps must all be the user's own, as in scripted checks).
    if (!QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
             .value(QStringLiteral("Settings/BackgroundAnalysis"), true)
             .toBool())
        return;
    // A thread of its own with a connection of its own: a file takes a while
    // to decode and analyse, and the window never waits for it.
    m_analysis = new SAnalysisWorker(SDatabaseManager::databasePath(), this);
    // The results are kept on the window's own connection: its table views
    // hold a read open on the library while they fetch rows a screen at a
    // time, which the worker's writes would wait for (and the window's next
    // reads behind them). The results of a quarter of a second are kept in
    // one transaction: each commit waits for the disk twice or more, which a
    // busy or slow disk can make last long, and the window waits with it.
    m_analysis->handResultsBack(true);
    auto* keepSoon = new QTimer(this);
    keepSoon->setSingleShot(true);
    keepSoon->setInterval(kKeepAnalysisEveryMs);
    connect(keepSoon, &QTimer::timeout, this, &SMainWindow::keepHeardResults);
    connect(m_analysis, &SAnalysisWorker::heard, this,
            [this, keepSoon](const SAnalysisRepository::stLoop& loop, const SLibraryAnalysis::stOutcome& outcome) {
                if (!keepSoon->isActive())
                    keepSoon->start();
                m_heard.append({loop, outcome});
            });
    connect(m_analysis, &SAnalysisWorker::progress, m_analysisStatus, &SAnalysisStatus::setProgress);
    connect(m_analysisStatus, &SAnalysisStatus::pauseRequested, m_analysis, [this](bool pause) {
        if (pause)
            m_analysis->pause();
        else
            m_analysis->resume();
    });
    connect(m_analysis, &SAnalysisWorker::loopAnalysed, this, [this](int loopId, qint64 from, qint64 to) {
        m_figuresChanged = true;
        if (from > 0)
            m_detectedTempos.append({loopId, from, to});
    });
    // The tempos written in one run are one step to take back.
    connect(m_analysis, &SAnalysisWorker::idle, this, [this] {
        keepHeardResults();
        m_analysisStatus->setProgress(0, 0);
        if (m_figuresChanged && SContentView::instance())
            SContentView::instance()->refreshFigures();
        m_figuresChanged = false;
        if (m_detectedTempos.isEmpty())
            return;
        auto* step = new SDetectedTempoStep(m_detectedTempos);
        m_detectedTempos.clear();
        auto* content = SContentView::instance();
        step->setWindow(this);
        step->setAfterRun([content] { content->refreshViews(); });
        SUndoStep::push(m_undoStack, step);
    });
    // Imports (and whatever else changes the library) bring loops to analyse.
    connect(m_undoStack, &QUndoStack::indexChanged, m_analysis, [this] { m_analysis->start(); });
    m_analysis->start();
}

void SMainWindow::keepHeardResults()
{
    if (m_heard.isEmpty())
        return;
    QList<SLibraryAnalysis::stHeard> heard = std::exchange(m_heard, {});
    if (!SLibraryAnalysis::keepAll(heard, SDatabaseManager::database()))
        SLOG_WARN("The analysis's figures of %d loops were not kept", int(heard.size()));
    m_figuresChanged = true;
    for (const SLibraryAnalysis::stHeard& each : std::as_const(heard)) {
        if (each.outcome.tempoWrittenFrom > 0)
            m_detectedTempos.append({each.loop.id, each.outcome.tempoWrittenFrom, each.outcome.row.tempoWritten});
    }
}

void SMainWindow::onFirstPaint()
{
    // The widget count lets a launch be compared with a bare program that builds as many.
    SLOG_PLAIN("Main window painted %lld ms after it was created, %d widgets",
               static_cast<long long>(m_created.elapsed()), int(QApplication::allWidgets().size()));
    finishStartup();
}

void SMainWindow::showSplash(const QString& text, bool persistent)
{
    delete m_splash.data();
    auto* splash = new SSplashScreen(this, SSplashScreen::image(), text, persistent);
    m_splash = splash;
    splash->setWindowFlags(splash->windowFlags() | Qt::FramelessWindowHint);
    splash->setAttribute(Qt::WA_TranslucentBackground);
    splash->setWindowModality(Qt::ApplicationModal);
    if (persistent) {
        splash->setWindowFlags(splash->windowFlags() | Qt::WindowStaysOnTopHint);
    } else {
        int x = this->x() + (width() - splash->width()) / 2;
        int y = this->y() + (height() - splash->height()) / 2;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            x = qMax(area.left(), qMin(x, area.right() + 1 - splash->width()));
            y = qMax(area.top(), qMin(y, area.bottom() + 1 - splash->height()));
        }
        splash->move(x, y);
    }
    splash->show();
    if (!persistent) {
        // Keys go to the About box, so that Escape closes it.
        splash->activateWindow();
        splash->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void SMainWindow::onToolBarActionTriggered(QObject* pObject)
{
    if (!m_toolbar || !pObject)
        return;
    if (pObject == m_toolbar->actionById(E_ACTION_RESTORE_LAYOUT)) {
        addDockWidget(Qt::LeftDockWidgetArea, m_resourceDock);
        if (QAction* options = m_toolbar->actionById(E_ACTION_OPTIONS))
            options->setChecked(false);
        optionsDock()->hide();
        m_resourceDock->setFloating(false);
    } else if (pObject == m_toolbar->actionById(E_ACTION_OPTIONS)) {
        optionsDock()->setVisible(static_cast<QAction*>(pObject)->isChecked());
    } else if (pObject == m_toolbar->actionById(E_ACTION_ABOUT)) {
        QString about;
        QFile file(QStringLiteral(":/config/about.txt"));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            about = QString::fromUtf8(file.readAll());
            SLOG_PLAIN("Version is : %s", qUtf8Printable(about));
        }
        showSplash(about, false);
    }
}

void SMainWindow::appExit()
{
    close();
}

void SMainWindow::onDeviceDetected(const stDeviceData& device)
{
    // Access was granted meanwhile: the advice is stale.
    if (m_accessMessage)
        m_accessMessage->close();
    Q_EMIT deviceDetected(device);
    // A firmware transfer cut short on this pedal comes first: until it is finished
    // or removed, the pedal must not be power-cycled.
    CFirmwareUpdate(this).resumeCutTransfer();
    stSettings& settings = applicationSettings();
    loadSettings(settings);
    if (!m_deviceSeen) {
        m_deviceSeen = true;
        // The check stores its date itself, once it has reached the update server.
        if (!settings.manualUpdate && !settings.monthlyUpdate)
            onUpdateFirmware();
    }
    if (settings.autoSync)
        SDeviceHandler::instance()->synchronize();
}

void SMainWindow::onDeviceAccessDenied(const QString& port)
{
    if (m_accessMessage)
        m_accessMessage->close();
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QStringLiteral("$USER");
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Pedal Not Accessible"),
                                QStringLiteral("A pedal is plugged in on %1, but you do not have permission to use it.")
                                    .arg(port),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SMainWindowMessageBoxAccess"));
    box->setInformativeText(
        QStringLiteral("Unplug the pedal and plug it in again: the Spoolbox HD package gives the person logged in "
                       "access to it.<br><br>If that does not help, add yourself to the \"dialout\" group with"
                       "<br><tt>sudo usermod -aG dialout %1</tt><br>then log out and log in again.")
            .arg(user.toHtmlEscaped()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_accessMessage = box;
    box->open();
}

void SMainWindow::onUpdateFirmware()
{
    // The program's own check: without a connection it says so here, not in a box
    // at every start, and waits for the next due check.
    CFirmwareUpdate update(this);
    update.checkForUpdate(SFirmwareUpdateProcedure::E_AUTOMATIC);
    if (update.wasOffline())
        statusBar()->showMessage(tr("The firmware check could not reach the update server; it is tried again at "
                                    "the next check."),
                                 15000);
}

int SMainWindow::synchronizeLibrary(const QList<stLoop>& internalLoops, const QList<stLoop>& externalLoops)
{
    if (internalLoops.isEmpty() && externalLoops.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Synchronization Failed"),
                        QStringLiteral("Either the device is not connected or the loops are not available in the "
                                       "device for Synchronization with the Library."),
                        QMessageBox::Ok, this);
        box.setModal(true);
        return box.exec();
    }
    // The memories as last read, with the loops handed in.
    const SDeviceHandler* handler = SDeviceHandler::instance();
    stDeviceData internal = handler->internalCache() ? *handler->internalCache() : stDeviceData();
    stDeviceData external = handler->externalCache() ? *handler->externalCache() : stDeviceData();
    internal.loops = internalLoops;
    external.loops = externalLoops;

    SSynchDialogWidget::stServices services;
    services.handler = SDeviceHandler::instance();
    services.createLoopList = [](const QList<stLoop>& loops, const QString& name, bool preserve) {
        if (SResourceView* view = SResourceView::existing())
            view->createNewLoopList(loops, name, preserve);
    };
    services.refreshViews = [] { SContentView::instance()->refreshViews(); };

    SDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowTitle(QStringLiteral("Synchronize Library"));
    dialog.setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    dialog.setMinimumSize(700, 650);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* widget = new SSynchMainDialogWidget(&internal, &external, services, &dialog);
    layout->addWidget(widget);
    connect(this, &SMainWindow::deviceRemoved, widget, &SSynchMainDialogWidget::onClickCancel, Qt::UniqueConnection);
    return dialog.exec();
}

void SMainWindow::restoreWindowGeometry()
{
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        SLOG_WARN("The stored window geometry could not be used");
}

void SMainWindow::saveWindowGeometry() const
{
    QSettings settings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"));
    settings.setValue(kGeometryKey, saveGeometry());
}

void SMainWindow::showDeviceDetails(QWidget* parent)
{
    QDialog dialog(parent ? parent : this);
    dialog.setModal(true);
    dialog.setWindowTitle(QStringLiteral("Device Details"));
    dialog.setMinimumSize(400, 300);
    dialog.setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* widget = new SDeviceDetailsWidget(SDeviceHandler::instance(), &dialog);
    layout->addWidget(widget);
    connect(this, &SMainWindow::deviceRemoved, widget, &SDeviceDetailsWidget::onClickOk, Qt::UniqueConnection);
    dialog.exec();
}

void SMainWindow::closeEvent(QCloseEvent* event)
{
    SLOG_PLAIN("Close Event");
    if (!mayCloseDuringTransfer()) {
        event->ignore();
        return;
    }
    saveWindowGeometry();
    // An unusable library holds no device rows of this run: nothing keeps the window open.
    if (m_database && m_database->isUsable() && !deleteDeviceRows()) {
        SLOG_WARN("SqlError: %s", qUtf8Printable(m_database ? m_database->lastError().text() : QString()));
        return;
    }
    // What the analysis heard since its results were last kept (they are kept a
    // quarter of a second at a time) is kept before the library closes.
    keepHeardResults();
    m_database->closeDatabase();
    SDeviceManagerThread::destroyInstance();
    SGlobals::removeWorkingFolder();
    SJuceRuntime::shutdown();
    QMainWindow::closeEvent(event);
}

bool SMainWindow::mayCloseDuringTransfer()
{
    if (m_closeWhenIdle)
        return false; // already asked: closes once the operation has stopped
    SProgressDialog* transfer = SProgressDialog::running();
    if (!transfer)
        return true;
    if (!SProgressDialog::isCancellable(transfer->code())) {
        QMessageBox::information(this, tr("Device operation running"),
                                 tr("The device is busy with \"%1\", which cannot be stopped half-way. Close Spoolbox HD "
                                    "when it has finished.")
                                     .arg(transfer->windowTitle()));
        return false;
    }
    QMessageBox box(QMessageBox::Question, tr("Quit during a transfer"),
                    tr("\"%1\" is still running. Stop it and quit?").arg(transfer->windowTitle()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("The loop being written stops after its current block and stays as it was on the "
                              "device or is marked unfinished; the loops not yet written are not copied. What "
                              "was finished stays."));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return false;
    SLOG_PLAIN("Closing during a device operation: cancelling it first");
    // It may have ended while the user read.
    if (SProgressDialog* still = SProgressDialog::running())
        still->onCancelClicked();
    // The operation's caller is still running below this event and has its
    // summary to show: close once it has returned to the main loop.
    m_closeWhenIdle = new QTimer(this);
    m_closeWhenIdle->setInterval(100);
    connect(m_closeWhenIdle, &QTimer::timeout, this, [this] {
        if (SProgressDialog::running() || QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1)
            return;
        m_closeWhenIdle->stop();
        m_closeWhenIdle->deleteLater();
        m_closeWhenIdle = nullptr;
        close();
    });
    m_closeWhenIdle->start();
    return false;
}

QRect SMainWindow::waveformSeparator() const
{
    if (!m_waveformDock || !m_waveformDock->isVisible() || !centralWidget())
        return QRect();
    const QRect dock = m_waveformDock->geometry();
    const int top = dock.bottom() + 1;
    const int bottom = centralWidget()->geometry().top() - 1;
    return bottom < top ? QRect() : QRect(0, top, width(), bottom - top + 1);
}

void SMainWindow::keepPaletteReadable()
{
    // The style sheet draws light panes and leaves text to the palette: under a dark desktop
    // palette the pedal's name came out white on near-white. The style's light palette takes over.
    const QPalette palette = QApplication::palette();
    if (m_settingPalette || palette.color(QPalette::Window).lightness() >= 128)
        return;
    m_settingPalette = true;
    QApplication::setPalette(style()->standardPalette());
    m_settingPalette = false;
}

void SMainWindow::rememberFocus(QWidget* now)
{
    if (!now || now->window() != this || (m_toolbar && now == m_toolbar->searchField()))
        return;
    m_workFocus = now;
}

void SMainWindow::restoreFocus()
{
    if (QApplication::activeModalWidget() || !isVisible())
        return;
    // Without a window manager to hand it back, the window takes the keyboard itself.
    if (!QApplication::activeWindow())
        activateWindow();
    QWidget* target = m_workFocus.data();
    const auto usable = [this](QWidget* widget) {
        return widget && widget->window() == this && widget->isVisible() && widget->isEnabled()
               && widget->focusPolicy() != Qt::NoFocus;
    };
    // The widget may have gone with what the dialog did (a deleted LoopList): the loops shown take it.
    if (!usable(target))
        target = SContentView::instance() ? SContentView::instance()->currentView() : nullptr;
    if (usable(target) && QApplication::focusWidget() != target)
        target->setFocus(Qt::ActiveWindowFocusReason);
}

bool SMainWindow::event(QEvent* event)
{
    // The separator under the waveform pane offers no resize cursor and no drag.
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
        keepPaletteReadable();
        break;
    case QEvent::WindowUnblocked:
        // Once the dialog's own window has gone and this one is active again.
        QTimer::singleShot(0, this, &SMainWindow::restoreFocus);
        break;
    case QEvent::HoverMove:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPointF position = event->type() == QEvent::HoverMove
                                     ? static_cast<QHoverEvent*>(event)->position()
                                     : static_cast<QMouseEvent*>(event)->position();
        if (waveformSeparator().contains(position.toPoint())) {
            unsetCursor();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::event(event);
}

void SMainWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // No grip where nothing can be dragged: the window's own background instead.
    if (const QRect strip = waveformSeparator(); !strip.isEmpty() && event->region().intersects(strip)) {
        QPainter painter(this);
        painter.setClipRect(strip);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        if (!testAttribute(Qt::WA_StyledBackground))
            painter.fillRect(strip, palette().window());
    }
    if (m_painted)
        return;
    m_painted = true;
    // Once the whole window, children included, has been drawn.
    QTimer::singleShot(0, this, &SMainWindow::onFirstPaint);
}

void SMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    setFocus(Qt::ActiveWindowFocusReason);
}
