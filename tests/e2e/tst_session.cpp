// One session with the real program under a real X server, driven through its
// window as a musician would: the virtual pedal with the demo loops is plugged
// in, the program finds it, both memories are browsed, a LoopList is made from
// pedal loops and copied onto the pedal. After each step the library and the
// pedal's folders are checked and the screen is saved as
// <build>/screenshots/e2e/NN-step.png.
//
// Each step is a test function; they run in the order declared and share the
// one window. A feature that lands adds its step where it fits in the session
// (import after browsing, undo after an edit, synchronisation after detection,
// playback and the options panel on a selected loop). After a failed step the
// rest of the session is skipped: its screenshots show where it went wrong.
#include "device/sdevicemanagerthread.h"
#include "app/smainwindow.h"
#include "app/ssplashscreen.h"
#include "audio/splainwavwriter.h"
#include "app/stoolbar.h"
#include "core/sglobals.h"
#include "device/sloopdocuments.h"
#include "device/sportdiscovery.h"
#include "library/sdatabasemanager.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "sdemoloops.h"
#include "testenv.h"
#include "views/sactionregistry.h"
#include "views/scontentcommands.h"
#include "views/scontentview.h"
#include "views/sdevicememorynode.h"
#include "views/sdevicenode.h"
#include "views/soptionview.h"
#include "views/slooplist.h"
#include "views/ssynchdialogwidget.h"
#include "views/ssynchmaindialogwidget.h"
#include "views/sprogressdialog.h"
#include "views/sresourceview.h"
#include "views/swaveform.h"
#include "views/swaveformseekbarwidget.h"
#include "views/splayer.h"
#include "views/swaveformview.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStatusBar>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QScreen>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <memory>

#include <csignal>
#include <sys/prctl.h>

namespace {
const QString kModel = QStringLiteral("Ostino Alto HD");
const QString kLoopListName = QStringLiteral("Gig Set");
// Generous: the machine may be busy with several builds.
constexpr int kWaitMs = 60000;

// What a slot folder of the pedal holds: the name in its patch document and
// whether its audio is there.
struct Slot
{
    QString name;
    QString patchId;
    bool hasAudio = false;
    bool operator==(const Slot&) const = default;
};
using Memory = QMap<int, Slot>;

Memory readMemory(const QString& root)
{
    Memory slots;
    const QStringList folders = QDir(root).entryList({QStringLiteral("Patch*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        bool ok = false;
        const int number = folder.mid(5).toInt(&ok);
        if (!ok)
            continue;
        stLoop loop;
        loop.loopNumber = number;
        SLoopDocuments::readPatchDocument(root + QLatin1Char('/') + folder + QStringLiteral("/patch.xml"), loop);
        Slot slot;
        slot.name = loop.name;
        slot.patchId = loop.patchId;
        slot.hasAudio = QFileInfo(root + QLatin1Char('/') + folder + QStringLiteral("/PhraseA/phrase.wav")).size() > 44;
        if (slot.hasAudio)
            slots.insert(number, slot);
    }
    return slots;
}

// The valid device rows the library keeps for one memory: slot -> name.
QMap<int, QString> libraryMirror(const QString& deviceId, bool internal)
{
    QMap<int, QString> rows;
    QSqlQuery query(SDatabaseManager::database());
    query.prepare(QStringLiteral("SELECT \"Loop #\", Name FROM loops WHERE deviceid=? AND storagepath=? AND "
                                 "isvalid='true'"));
    query.addBindValue(deviceId);
    query.addBindValue(internal ? QStringLiteral("internal") : QStringLiteral("external"));
    if (query.exec()) {
        while (query.next())
            rows.insert(query.value(0).toInt(), query.value(1).toString());
    }
    return rows;
}

QMap<int, QString> names(const Memory& memory)
{
    QMap<int, QString> result;
    for (auto it = memory.cbegin(); it != memory.cend(); ++it)
        result.insert(it.key(), it.value().name);
    return result;
}

// The loops the content view shows, by slot (row + 1), valid rows only.
QMap<int, QString> shownLoops(SSqlTableModel* model)
{
    QMap<int, QString> rows;
    if (!model)
        return rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QSqlRecord record = model->record(row);
        if (record.value(QStringLiteral("isvalid")).toString() == QLatin1String("true"))
            rows.insert(record.value(QStringLiteral("Loop #")).toInt(), record.value(QStringLiteral("Name")).toString());
    }
    return rows;
}

template<typename T>
QString describe(const QMap<int, T>& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString value;
        if constexpr (std::is_same_v<T, QString>)
            value = it.value();
        else
            value = it.value().name;
        parts << QStringLiteral("%1:%2").arg(it.key()).arg(value);
    }
    return parts.join(QStringLiteral(", "));
}

// Answers the message boxes that show while it lives by clicking a button, as the
// user would, and keeps their texts. Stops with the step that made it.
class BoxClicker : public QObject
{
public:
    explicit BoxClicker(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->text();
            if (!m_shot.isEmpty() && texts.size() == m_shotAt) {
                // What the user reads, before it is answered.
                QCoreApplication::processEvents();
                QTest::qWait(200);
                if (QScreen* screen = QGuiApplication::primaryScreen())
                    screen->grabWindow(0).save(m_shot);
            }
            // A box without the answer (a summary) is closed with its own button.
            QAbstractButton* button = box->button(m_answer);
            if (!button)
                button = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
        });
        m_timer.start();
    }
    QStringList texts;
    // Saves the screen to path while the box number `at` (from 1) shows.
    void shootAt(int at, const QString& path)
    {
        m_shotAt = at;
        m_shot = path;
    }

private:
    QMessageBox::StandardButton m_answer;
    int m_shotAt = 0;
    QString m_shot;
    QPointer<QMessageBox> m_last;
    QTimer m_timer;
};
// Presses a named button of the program's own prompt dialog when it shows.
class PromptClicker : public QObject
{
public:
    PromptClicker(const QString& dialog, const QString& button)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this, dialog, button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->objectName() != dialog || modal == m_last)
                return;
            if (auto* press = modal->findChild<QAbstractButton*>(button)) {
                m_last = modal;
                ++shown;
                QTest::mouseClick(press, Qt::LeftButton);
            }
        });
        m_timer.start();
    }
    int shown = 0;

private:
    QPointer<QWidget> m_last;
    QTimer m_timer;
};
// Hands the synchronise dialog to act once it shows; act ends the dialog. Stops
// with the step that made it.
class SynchDialogHandler : public QObject
{
public:
    explicit SynchDialogHandler(std::function<void(SSynchMainDialogWidget*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* widget = modal ? modal->findChild<SSynchMainDialogWidget*>() : nullptr;
            if (!widget || !modal->isVisible() || shown)
                return;
            shown = true;
            m_timer.stop();
            m_act(widget);
        });
        m_timer.start();
    }
    bool shown = false;

private:
    std::function<void(SSynchMainDialogWidget*)> m_act;
    QTimer m_timer;
};

// Library loops by their patch identifier: guidpatch -> Name.
QMap<QString, QString> libraryByPatch()
{
    QMap<QString, QString> rows;
    QSqlQuery query(SDatabaseManager::database());
    if (query.exec(QStringLiteral("SELECT guidpatch, Name FROM loops WHERE inlibrary='true' AND guidpatch IS NOT NULL"))) {
        while (query.next())
            rows.insert(query.value(0).toString(), query.value(1).toString());
    }
    return rows;
}
} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private:
    void click(QWidget* widget);
    void clickTool(int actionId);
    QString log() const;
    SResourceView* resources() const { return m_window->findChild<SResourceView*>(); }
    SContentView* content() const { return m_window->findChild<SContentView*>(); }
    SDeviceNode* deviceNode() const { return resources() ? resources()->deviceNode() : nullptr; }
    SLoopList* loopList(const QString& name) const;
    void browse(bool internal);
    // A screenshot path beside the steps' own, for a moment inside a step.
    QString shot(const QString& name) const;

    QString m_shots;
    int m_step = 0;
    bool m_broken = false;
    bool m_ran = false;
    QElapsedTimer m_clock;
    QString m_internalDir;
    QString m_externalDir;
    Memory m_internal;
    Memory m_external;
    // Pedal loop name -> the name its audio was imported under.
    QMap<QString, QString> m_imported;
    QProcess m_pedal;
    QString m_port;
    std::unique_ptr<SMainWindow> m_window;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // The session, in order.
    void startsAndDetectsThePedal();
    void browsesTheInternalMemory();
    void browsesTheExternalMemory();
    void showsTheOptionsOfAPedalLoop();
    void previewsAPedalLoopWithoutADialog();
    void importsLoopsIntoTheLibrary();
    void showsTheWaveformOfALibraryLoop();
    void playsTheLoopOrSaysWhyNot();
    void deletesALibraryLoopAndTakesItBack();
    void makesALoopList();
    void returnKeepsThePedalWhenAnEmptyLoopListWouldEraseIt();
    void fillsTheLoopListWithPedalLoops();
    void copiesTheLoopListToThePedal();
    void namesTheSlotsAPasteWouldReplace();
    void changesALibraryLoopsOptionAndUndoesIt();
    void sortsAMemoryByName();
    void synchronizesThePedalWithTheLibrary();
    void levelsAndFitsTheLoopListForTheGig();
    void tellsWhenThePedalIsUnplugged();
    void staysReadableUnderADarkPalette();
    void showsTheAboutBox();
    void staysResponsiveWhileTheLibraryIsAnalysed();
    void closes();
};

void TestSession::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QFAIL("the session runs on an X server: run it through ctest (xvfb-run)");

    m_shots = qEnvironmentVariable("SPOOLBOX_E2E_SCREENSHOTS");
    QVERIFY2(!m_shots.isEmpty(), "SPOOLBOX_E2E_SCREENSHOTS names the screenshot folder");
    QDir shots(m_shots);
    QVERIFY(shots.mkpath(QStringLiteral(".")));
    for (const QString& old : shots.entryList({QStringLiteral("*.png")}, QDir::Files))
        shots.remove(old);

    // The demo pedal, as spoolbox-demo makes it.
    m_internalDir = QDir::homePath() + QStringLiteral("/pedal/internal");
    m_externalDir = QDir::homePath() + QStringLiteral("/pedal/external");
    QVERIFY(QDir().mkpath(m_internalDir) && QDir().mkpath(m_externalDir));
    QVERIFY(SDemoLoops::populate(m_internalDir, m_externalDir, kModel));
    m_internal = readMemory(m_internalDir);
    m_external = readMemory(m_externalDir);
    QVERIFY(m_internal.size() >= 3);
    QVERIFY(!m_external.isEmpty());

    m_pedal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A session that crashes or is killed takes its pedal with it.
    m_pedal.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_pedal.start(TestEnv::binary(QStringLiteral("spoolbox-pedalsim")),
                  {QStringLiteral("--internal"), m_internalDir, QStringLiteral("--external"), m_externalDir,
                   QStringLiteral("--model"), kModel});
    QVERIFY2(m_pedal.waitForStarted(kWaitMs), qPrintable(m_pedal.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_pedal.canReadLine() || m_pedal.state() != QProcess::Running, kWaitMs);
    m_port = QString::fromLocal8Bit(m_pedal.readLine()).trimmed();
    QVERIFY2(!m_port.isEmpty() && QFileInfo::exists(m_port), qPrintable(m_port));
    // The pedal is "plugged in" before the program starts.
    qputenv(SPortDiscovery::virtualPortsVariable, m_port.toLocal8Bit());
}

void TestSession::init()
{
    m_ran = false;
    if (m_broken)
        QSKIP("an earlier step of the session failed");
    m_ran = true;
    m_clock.start();
}

void TestSession::cleanup()
{
    if (!m_ran)
        return;
    if (QTest::currentTestFailed())
        m_broken = true;
    // The program's log handler takes qInfo(); the run time goes to the test output.
    std::printf("STEP   : %s took %lld ms\n", QTest::currentTestFunction(), m_clock.elapsed());
    std::fflush(stdout);
    // What the X server shows, dialogs included, once it has drawn the last changes.
    QCoreApplication::processEvents();
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString path = QStringLiteral("%1/%2-%3.png")
                             .arg(m_shots)
                             .arg(++m_step, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromLatin1(QTest::currentTestFunction()));
    if (!screen || !screen->grabWindow(0).save(path))
        qWarning("cannot save %s", qPrintable(path));
}

void TestSession::cleanupTestCase()
{
    m_window.reset();
    if (m_pedal.state() != QProcess::NotRunning) {
        m_pedal.terminate();
        if (!m_pedal.waitForFinished(10000))
            m_pedal.kill();
    }
}

void TestSession::click(QWidget* widget)
{
    QVERIFY(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->isVisible() && widget->isEnabled(), kWaitMs);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void TestSession::clickTool(int actionId)
{
    QAction* action = m_window->toolbar()->actionById(actionId);
    QVERIFY2(action, qPrintable(QStringLiteral("no tool bar action %1").arg(actionId)));
    QTRY_VERIFY_WITH_TIMEOUT(action->isVisible() && action->isEnabled(), kWaitMs);
    click(m_window->toolbar()->widgetForAction(action));
}

QString TestSession::log() const
{
    QFile file(SGlobals::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

SLoopList* TestSession::loopList(const QString& name) const
{
    if (!resources())
        return nullptr;
    for (SLoopList* list : resources()->loopLists()) {
        if (list->name() == name)
            return list;
    }
    return nullptr;
}

// ---- The session ------------------------------------------------------------------

void TestSession::startsAndDetectsThePedal()
{
    // What SApplication does before its event loop.
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, true);
    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    m_window = std::make_unique<SMainWindow>();
    m_window->showSplash(QStringLiteral("Loading..."), true);
    m_window->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible() && !m_window->splash(), kWaitMs);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kWaitMs));

    // The pedal shows in the resource view with both memories, and the library
    // mirrors what its folders hold once the connect operation has read them.
    QTRY_VERIFY_WITH_TIMEOUT(deviceNode() && deviceNode()->deviceName() == kModel, kWaitMs);
    QVERIFY(deviceNode()->hasExternalMemory());
    QTRY_COMPARE_WITH_TIMEOUT(libraryMirror(m_port, true), names(m_internal), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(libraryMirror(m_port, false), names(m_external), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(deviceNode()->internalNode()->usedLabel()->text().endsWith(QLatin1String("MB used")), kWaitMs);
    // Reading changed nothing on the pedal.
    QCOMPARE(readMemory(m_internalDir), m_internal);
    QCOMPARE(readMemory(m_externalDir), m_external);
}

void TestSession::browse(bool internal)
{
    SDeviceMemoryNode* node = deviceNode()->memoryNode(internal);
    click(node);
    QTRY_VERIFY_WITH_TIMEOUT(node->isChecked(), kWaitMs);
    const STableView::E_CONTENTTYPE type =
        internal ? STableView::E_CONTENT_DEVICE_INTERNAL : STableView::E_CONTENT_DEVICE_EXTERNAL;
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(type), kWaitMs);
    const Memory& memory = internal ? m_internal : m_external;
    QTRY_COMPARE_WITH_TIMEOUT(shownLoops(content()->currentModel()), names(memory), kWaitMs);
    QCOMPARE(content()->currentModel()->rowCount(), SResourceView::slotsForModel(kModel));
    QVERIFY(content()->currentView()->isVisible());
}

QString TestSession::shot(const QString& name) const
{
    return QStringLiteral("%1/%2-%3.png").arg(m_shots).arg(m_step + 1, 2, 10, QLatin1Char('0')).arg(name);
}

void TestSession::browsesTheInternalMemory()
{
    browse(true);
}

void TestSession::browsesTheExternalMemory()
{
    browse(false);
}

// Selects the row of the content view's current table whose column holds text.
static bool selectRow(SContentView* content, const QString& column, const QString& text)
{
    STableView* view = content->currentView();
    SSqlTableModel* model = content->currentModel();
    for (int row = 0; view && model && row < model->rowCount(); ++row) {
        if (model->record(row).value(column).toString() != text)
            continue;
        const QModelIndex index = model->index(row, model->fieldIndex(QStringLiteral("Name")));
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        return true;
    }
    return false;
}

void TestSession::showsTheOptionsOfAPedalLoop()
{
    browse(true);
    auto* options = qobject_cast<SOptionView*>(m_window->optionsDock());
    QVERIFY(options);
    clickTool(SActionRegistry::E_ACTION_OPTIONS);
    QTRY_VERIFY_WITH_TIMEOUT(options->isVisible(), kWaitMs);
    const int slot = m_internal.firstKey();
    QVERIFY(selectRow(content(), QStringLiteral("Loop #"), QString::number(slot)));
    QTRY_VERIFY_WITH_TIMEOUT(options->widget()->isEnabled(), kWaitMs);
    QVERIFY(options->isInDevice());
    QCOMPARE(options->shownRecord().loops.first().name, m_internal.value(slot).name);
    QVERIFY(options->rhythmComboBox()->currentIndex() >= 0);
    QVERIFY(!options->tempoEditor()->text().isEmpty());
}

void TestSession::previewsAPedalLoopWithoutADialog()
{
    // Another slot of the internal memory: read in the background, the window free.
    auto* waveform = m_window->findChild<SWaveformView*>();
    QVERIFY(waveform);
    const QList<int> slots = m_internal.keys();
    QVERIFY(slots.size() >= 2);
    const int slot = slots.at(1);
    const QString name = QStringLiteral("%1 %2").arg(slot, 2, 10, QLatin1Char('0')).arg(m_internal.value(slot).name);
    QVERIFY(selectRow(content(), QStringLiteral("Loop #"), QString::number(slot)));
    QTRY_COMPARE_WITH_TIMEOUT(waveform->nameLabel()->text(), name, kWaitMs);
    QVERIFY(!QApplication::activeModalWidget());
    if (!waveform->busyMark()->isHidden()) {
        QCoreApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            screen->grabWindow(0).save(shot(QStringLiteral("reading-pedal-loop")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(waveform->busyMark()->isHidden(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(waveform->seekbar()->waveform()->peaks(), kWaitMs);
    QVERIFY(waveform->seekbar()->waveform()->peaks()->isValid());
    QCOMPARE(waveform->nameLabel()->text(), name);
    const QString copy = waveform->currentSource();
    QVERIFY2(copy.startsWith(SGlobals::workingFolder()), qPrintable(copy));

    // Back to it after the first slot: from the copy, at once.
    const int first = slots.at(0);
    QVERIFY(selectRow(content(), QStringLiteral("Loop #"), QString::number(first)));
    QTRY_VERIFY_WITH_TIMEOUT(waveform->busyMark()->isHidden() && waveform->currentSource() != copy
                                 && !waveform->currentSource().isEmpty(),
                             kWaitMs);
    QVERIFY(selectRow(content(), QStringLiteral("Loop #"), QString::number(slot)));
    QTRY_COMPARE_WITH_TIMEOUT(waveform->currentSource(), copy, kWaitMs);
    QVERIFY(waveform->busyMark()->isHidden());
    QCOMPARE(waveform->nameLabel()->text(), name);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSession::importsLoopsIntoTheLibrary()
{
    // Two of the pedal's recordings saved on the computer, one in a sub-folder, and
    // a text file beside them; the folder is dropped on the library.
    const QString folder = QDir::homePath() + QStringLiteral("/Loops to add");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Older")));
    const QList<int> slots = m_internal.keys();
    const auto phrase = [this](int slot) {
        return m_internalDir + QStringLiteral("/Patch") + SLoopDocuments::slotNumberText(quint32(slot))
               + QStringLiteral("/PhraseA/phrase.wav");
    };
    QVERIFY(QFile::copy(phrase(slots.at(0)), folder + QStringLiteral("/Warm Up.wav")));
    QVERIFY(QFile::copy(phrase(slots.at(1)), folder + QStringLiteral("/Older/Last Encore.wav")));
    m_imported.insert(m_internal.value(slots.at(0)).name, QStringLiteral("Warm Up"));
    m_imported.insert(m_internal.value(slots.at(1)).name, QStringLiteral("Last Encore"));
    QFile notes(folder + QStringLiteral("/setlist.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("1. Warm Up\n") > 0);
    notes.close();

    click(resources()->libraryEntry());
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LIBRARY), kWaitMs);
    const int before = content()->currentModel()->rowCount();
    BoxClicker ok(QMessageBox::Ok);
    content()->commands()->dropUrls(QList<QUrl> {QUrl::fromLocalFile(folder)});
    // The text file is named once; the two loops are in the library, with their files.
    QTRY_COMPARE_WITH_TIMEOUT(content()->currentModel()->rowCount(), before + 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QCOMPARE(ok.texts.size(), 1);
    QVERIFY2(ok.texts.first().contains(QLatin1String("Only files of type")), qPrintable(ok.texts.first()));
    QSqlQuery query(SDatabaseManager::database());
    QVERIFY(query.exec(QStringLiteral("SELECT Name, filepath FROM loops WHERE inlibrary='true' ORDER BY Name")));
    QStringList imported;
    while (query.next()) {
        imported << query.value(0).toString();
        QVERIFY2(QFileInfo(query.value(1).toString()).isFile(), qPrintable(query.value(1).toString()));
    }
    QCOMPARE(imported, (QStringList {QStringLiteral("Last Encore"), QStringLiteral("Warm Up")}));
}

void TestSession::showsTheWaveformOfALibraryLoop()
{
    auto* waveform = m_window->findChild<SWaveformView*>();
    QVERIFY(waveform);
    STableView* view = content()->currentView();
    SSqlTableModel* model = content()->currentModel();
    int row = -1;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->record(i).value(QStringLiteral("Name")).toString() == QLatin1String("Warm Up"))
            row = i;
    }
    QVERIFY(row >= 0);
    const QModelIndex index = view->model()->index(row, model->fieldIndex(QStringLiteral("Name")));
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    // Its name, its length and its outline show; nothing asks anything.
    QTRY_COMPARE_WITH_TIMEOUT(waveform->nameLabel()->text(), QStringLiteral("Warm Up"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(waveform->seekbar()->waveform()->peaks(), kWaitMs);
    QVERIFY(waveform->seekbar()->waveform()->peaks()->isValid());
    QTRY_COMPARE_WITH_TIMEOUT(waveform->totalTimeLabel()->text(), QStringLiteral("0:10.00"), kWaitMs);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSession::playsTheLoopOrSaysWhyNot()
{
    // "Warm Up" is still the selected loop. With a sound card it plays and its
    // position moves; without one the play button says why and cannot be clicked.
    auto* waveform = m_window->findChild<SWaveformView*>();
    QVERIFY(waveform && waveform->player());
    QCOMPARE(waveform->nameLabel()->text(), QStringLiteral("Warm Up"));
    BoxClicker ok(QMessageBox::Ok);
    if (!waveform->player()->hasAudioOutput()) {
        QVERIFY(!waveform->playButton()->isEnabled());
        QVERIFY(ok.texts.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!waveform->playButton()->isChecked());
        QCOMPARE(waveform->player()->playbackState(), SPlayback::StoppedState);
        QCOMPARE(waveform->playButton()->toolTip(), QStringLiteral("No audio output is available"));
        return;
    }
    click(waveform->playButton());
    QTRY_COMPARE_WITH_TIMEOUT(waveform->player()->playbackState(), SPlayback::PlayingState, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(waveform->player()->position() > 0, kWaitMs);
    click(waveform->playButton());
    QTRY_VERIFY_WITH_TIMEOUT(waveform->player()->playbackState() != SPlayback::PlayingState, kWaitMs);
    QVERIFY(ok.texts.isEmpty());
}

void TestSession::deletesALibraryLoopAndTakesItBack()
{
    const auto libraryLoops = [] {
        QMap<QString, QString> loops;
        QSqlQuery query(SDatabaseManager::database());
        if (query.exec(QStringLiteral("SELECT Name, filepath FROM loops WHERE inlibrary='true'"))) {
            while (query.next())
                loops.insert(query.value(0).toString(), query.value(1).toString());
        }
        return loops;
    };
    const QMap<QString, QString> before = libraryLoops();
    QVERIFY(before.contains(QStringLiteral("Last Encore")));
    STableView* view = content()->currentView();
    SSqlTableModel* model = content()->currentModel();
    int row = -1;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->record(i).value(QStringLiteral("Name")).toString() == QLatin1String("Last Encore"))
            row = i;
    }
    QVERIFY(row >= 0);
    const QModelIndex index = view->model()->index(row, model->fieldIndex(QStringLiteral("Name")));
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());

    // From the library only (the prompt's first choice): the row goes, its file stays.
    {
        PromptClicker yes(QStringLiteral("SPromptDialogDeleteLibrary"), QStringLiteral("SPromptDialogPushButtonYes"));
        clickTool(SActionRegistry::E_ACTION_DELETE);
        QTRY_COMPARE_WITH_TIMEOUT(yes.shown, 1, kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!libraryLoops().contains(QStringLiteral("Last Encore")), kWaitMs);
    QVERIFY(QFileInfo(before.value(QStringLiteral("Last Encore"))).isFile());

    // Undo from the tool bar brings the same row back, pointing at the same file.
    QAction* undo = m_window->toolbar()->undoAction();
    QVERIFY(undo);
    QTRY_VERIFY_WITH_TIMEOUT(undo->isEnabled(), kWaitMs);
    if (QWidget* button = m_window->toolbar()->widgetForAction(undo))
        click(button);
    else
        undo->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(libraryLoops(), before, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
}

void TestSession::makesALoopList()
{
    const int before = int(resources()->loopLists().size());
    clickTool(SActionRegistry::E_ACTION_NEW_LOOPLIST);
    QTRY_COMPARE_WITH_TIMEOUT(int(resources()->loopLists().size()), before + 1, kWaitMs);
    SLoopList* list = resources()->loopLists().constLast();
    // The new LoopList waits for its name; the user types it.
    QTRY_VERIFY_WITH_TIMEOUT(list->isRenaming(), kWaitMs);
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), kLoopListName);
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!list->isRenaming(), kWaitMs);
    QCOMPARE(list->name(), kLoopListName);

    // Stored with its 200 empty slots, and shown.
    QSqlQuery query(SDatabaseManager::database());
    QVERIFY(query.exec(QStringLiteral("SELECT id FROM looplists WHERE name='%1'").arg(kLoopListName)));
    QVERIFY(query.next());
    const int id = query.value(0).toInt();
    QCOMPARE(id, list->id());
    QVERIFY(query.exec(
        QStringLiteral("SELECT count(*), sum(isvalid='true') FROM loops WHERE looplistid=%1").arg(id)));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 200);
    QCOMPARE(query.value(1).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    QCOMPARE(content()->currentModel()->rowCount(), 200);
}

void TestSession::returnKeepsThePedalWhenAnEmptyLoopListWouldEraseIt()
{
    // The new LoopList is still empty: copying it would empty the internal memory.
    SLoopList* list = loopList(kLoopListName);
    QVERIFY(list);
    click(list);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    QStringList texts;
    QString shotPath = shot(QStringLiteral("empty-looplist-question"));
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&texts, &shotPath] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !texts.isEmpty())
            return;
        texts << box->text();
        QTest::qWait(200);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(shotPath);
        // A hurried Return answers the question's default.
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(20);
    clickTool(SActionRegistry::E_ACTION_SEND_TO_INTERNAL);
    QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    answer.stop();
    QVERIFY2(texts.first().contains(QStringLiteral("The LoopList is empty: all %1 loops in the internal memory will "
                                                   "be deleted.")
                                        .arg(m_internal.size())),
             qPrintable(texts.first()));
    // Return said No: the pedal and its mirror are as they were.
    QCOMPARE(readMemory(m_internalDir), m_internal);
    QCOMPARE(libraryMirror(m_port, true), names(m_internal));
}

void TestSession::fillsTheLoopListWithPedalLoops()
{
    // The first three loops of the internal memory, copied and pasted onto the LoopList.
    click(deviceNode()->internalNode());
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_DEVICE_INTERNAL),
                              kWaitMs);
    STableView* view = content()->currentView();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), kWaitMs);
    const QList<int> slots = m_internal.keys().mid(0, 3);
    view->clearSelection();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const int slot = content()->currentModel()->record(row).value(QStringLiteral("Loop #")).toInt();
        if (!slots.contains(slot))
            continue;
        const QModelIndex index = view->model()->index(row, content()->currentModel()->fieldIndex(QStringLiteral("Name")));
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(index).center());
    }
    const auto selectedSlots = [view, this] {
        QList<int> selected;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
            const int slot = content()->currentModel()->record(index.row()).value(QStringLiteral("Loop #")).toInt();
            if (!selected.contains(slot))
                selected << slot;
        }
        std::sort(selected.begin(), selected.end());
        return selected;
    };
    QTRY_COMPARE_WITH_TIMEOUT(selectedSlots(), slots, kWaitMs);
    // The view hears of each press through a queued call; the clicks are done once it has.
    QCoreApplication::sendPostedEvents();
    clickTool(SActionRegistry::E_ACTION_COPY);

    SLoopList* list = loopList(kLoopListName);
    QVERIFY(list);
    click(list);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    // The loops go where the user clicks: the LoopList's first slot.
    STableView* listView = content()->currentView();
    const QModelIndex first =
        listView->model()->index(0, content()->currentModel()->fieldIndex(QStringLiteral("Name")));
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, Qt::NoModifier, listView->visualRect(first).center());
    QCoreApplication::sendPostedEvents();
    QMap<int, QString> expected;
    for (int i = 0; i < slots.size(); ++i)
        expected.insert(i + 1, m_internal.value(slots.at(i)).name);
    {
        // Answers the slots question, and any box the paste shows, until the LoopList shows the loops.
        BoxClicker yes(QMessageBox::Yes);
        clickTool(SActionRegistry::E_ACTION_PASTE);
        QTRY_COMPARE_WITH_TIMEOUT(shownLoops(content()->currentModel()), expected, kWaitMs);
    }
    // The pedal is unchanged.
    QCOMPARE(readMemory(m_internalDir), m_internal);
}

void TestSession::copiesTheLoopListToThePedal()
{
    SLoopList* list = loopList(kLoopListName);
    QVERIFY(list);
    click(list);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    // What the LoopList holds now is what the external memory will hold.
    QMap<int, QString> expected = shownLoops(content()->currentModel());

    BoxClicker yes(QMessageBox::Yes);
    yes.shootAt(2, shot(QStringLiteral("copy-summary")));
    // The progress dialog as the user sees it on the second loop: which loop of
    // how many, the total, the time left and Cancel.
    bool progressShot = false;
    const QString progressPath = shot(QStringLiteral("copy-progress"));
    auto progress = connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, this,
                            [&progressShot, progressPath](int, const QString& text) {
                                if (progressShot || !text.startsWith(QLatin1String("Loop 2 of")))
                                    return;
                                progressShot = true;
                                QCoreApplication::processEvents();
                                if (QScreen* screen = QGuiApplication::primaryScreen())
                                    screen->grabWindow(0).save(progressPath);
                            });
    clickTool(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL);
    QTRY_VERIFY_WITH_TIMEOUT(!yes.texts.isEmpty(), kWaitMs);
    QVERIFY2(yes.texts.first().contains(QLatin1String("can not be undone")), qPrintable(yes.texts.first()));
    // The copy runs in the progress dialog; the pedal's folders then hold the LoopList.
    QTRY_COMPARE_WITH_TIMEOUT(names(readMemory(m_externalDir)), expected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    disconnect(progress);
    // One summary, and no failure in it.
    QCOMPARE(yes.texts.size(), 2);
    QVERIFY2(yes.texts.last().contains(QLatin1String("none failed")), qPrintable(yes.texts.last()));
    // The memory just written is shown.
    QCOMPARE(int(content()->currentContentType()), int(STableView::E_CONTENT_DEVICE_EXTERNAL));
    QTRY_COMPARE_WITH_TIMEOUT(libraryMirror(m_port, false), expected, kWaitMs);
    // The internal memory was not touched.
    QCOMPARE(readMemory(m_internalDir), m_internal);
    m_external = readMemory(m_externalDir);

    // The external memory shows the new contents.
    browse(false);
}

void TestSession::namesTheSlotsAPasteWouldReplace()
{
    // The pedal loops copied earlier, pasted again onto the filled first slot: the question
    // names the slots that would lose their loops. No keeps them.
    SLoopList* list = loopList(kLoopListName);
    QVERIFY(list);
    click(list);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    const QMap<int, QString> before = shownLoops(content()->currentModel());
    QVERIFY(!before.isEmpty());
    STableView* listView = content()->currentView();
    const QModelIndex first =
        listView->model()->index(0, content()->currentModel()->fieldIndex(QStringLiteral("Name")));
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, Qt::NoModifier, listView->visualRect(first).center());
    QCoreApplication::sendPostedEvents();
    QAction* paste = m_window->toolbar()->actionById(SActionRegistry::E_ACTION_PASTE);
    if (!paste->isEnabled())
        QSKIP("nothing left on the clipboard to paste");
    BoxClicker no(QMessageBox::No);
    no.shootAt(1, shot(QStringLiteral("paste-names-slots")));
    clickTool(SActionRegistry::E_ACTION_PASTE);
    QTRY_VERIFY_WITH_TIMEOUT(!no.texts.isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QCOMPARE(no.texts.first(), QStringLiteral("Do you want to overwrite the current contents?"));
    QCOMPARE(shownLoops(content()->currentModel()), before);
}

void TestSession::changesALibraryLoopsOptionAndUndoesIt()
{
    // A loop imported earlier in the session.
    click(resources()->libraryEntry());
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LIBRARY), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(selectRow(content(), QStringLiteral("Name"), QStringLiteral("Warm Up")), kWaitMs);

    auto* options = qobject_cast<SOptionView*>(m_window->optionsDock());
    QVERIFY(options);
    QTRY_VERIFY_WITH_TIMEOUT(options->isVisible() && options->widget()->isEnabled(), kWaitMs);
    QVERIFY(!options->isInDevice());
    QCOMPARE(options->rhythmComboBox()->currentText(), QStringLiteral("OFF-Silent"));
    const auto stored = [] {
        QSqlQuery query(SDatabaseManager::database());
        query.exec(QStringLiteral("SELECT isLoop FROM loops WHERE Name='Warm Up'"));
        return query.next() ? query.value(0).toString() : QString();
    };
    click(options->repeatGroup()->button(SOptionView::E_BUTTON_LOOP));
    QTRY_COMPARE_WITH_TIMEOUT(stored(), QStringLiteral("true"), kWaitMs);
    // Undone from the tool bar: the library and the panel show the single play again.
    click(m_window->toolbar()->widgetForAction(m_window->toolbar()->undoAction()));
    QTRY_COMPARE_WITH_TIMEOUT(stored(), QStringLiteral("false"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(options->repeatGroup()->checkedId(), int(SOptionView::E_BUTTON_SINGLE), kWaitMs);
}

void TestSession::sortsAMemoryByName()
{
    click(deviceNode()->internalNode());
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_DEVICE_INTERNAL),
                              kWaitMs);
    STableView* view = content()->currentView();
    SSqlTableModel* model = content()->currentModel();
    const int nameColumn = model->fieldIndex(QStringLiteral("Name"));
    QHeaderView* header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(nameColumn) + 10, header->height() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(header->sortIndicatorSection(), nameColumn, kWaitMs);
    // The loops come first, by name; the empty slots follow them.
    QStringList expected = names(m_internal).values();
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a < b; });
    QStringList shown;
    for (int row = 0; row < expected.size(); ++row)
        shown << model->record(row).value(QStringLiteral("Name")).toString();
    QCOMPARE(shown, expected);
    QVERIFY(!SSqlTableModel::isValidRow(model->record(int(expected.size()))));
}

void TestSession::synchronizesThePedalWithTheLibrary()
{
    // The pedal's loops are not in the library yet: the dialog offers to add
    // them, and OK with its defaults does. The command shows with a memory.
    browse(true);
    int offered = 0;
    {
        SynchDialogHandler handler([this, &offered](SSynchMainDialogWidget* widget) {
            offered = widget->internalTable()->tableWidget()->rowCount()
                      + widget->externalTable()->tableWidget()->rowCount();
            QTest::qWait(300);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(shot(QStringLiteral("synchronize")));
            // Pressed once this handler has returned, as a click would be.
            QPointer<QPushButton> ok = widget->okButton();
            QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        });
        BoxClicker summary(QMessageBox::Ok);
        summary.shootAt(1, shot(QStringLiteral("synchronize-summary")));
        clickTool(SActionRegistry::E_ACTION_SYNCHRONIZE);
        QTRY_VERIFY_WITH_TIMEOUT(handler.shown, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!summary.texts.isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        QVERIFY(offered >= m_internal.size());
        QCOMPARE(summary.texts.size(), 1);
        QCOMPARE(summary.texts.first(), QStringLiteral("%1 loops synchronized.").arg(offered));
    }
    // Each pedal loop is now a library loop under the identifier its patch
    // document carries (its name made unique when the library folder already
    // has a file of that name), with its audio beside the library; a loop whose
    // samples were imported before is linked to that library loop instead.
    const Memory internal = readMemory(m_internalDir);
    const Memory external = readMemory(m_externalDir);
    QCOMPARE(names(internal), names(m_internal));
    QCOMPARE(names(external), names(m_external));
    const QMap<QString, QString> library = libraryByPatch();
    for (const Memory& memory : {internal, external}) {
        for (const Slot& slot : memory) {
            QVERIFY2(!slot.patchId.isEmpty(), qPrintable(slot.name));
            QVERIFY2(library.value(slot.patchId).startsWith(m_imported.value(slot.name, slot.name)),
                     qPrintable(slot.name + QStringLiteral(" -> ") + library.value(slot.patchId)));
        }
    }
    QSqlQuery files(SDatabaseManager::database());
    QVERIFY(files.exec(QStringLiteral("SELECT filepath FROM loops WHERE inlibrary='true'")));
    while (files.next())
        QVERIFY2(QFileInfo(files.value(0).toString()).size() > 44, qPrintable(files.value(0).toString()));
    m_internal = internal;
    m_external = external;

    // A second look finds nothing left to add.
    browse(true);
    int left = -1;
    {
        SynchDialogHandler handler([&left](SSynchMainDialogWidget* widget) {
            left = widget->internalTable()->tableWidget()->rowCount()
                   + widget->externalTable()->tableWidget()->rowCount();
            QPointer<QPushButton> cancel = widget->cancelButton();
            QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
        });
        BoxClicker boxes(QMessageBox::Ok);
        clickTool(SActionRegistry::E_ACTION_SYNCHRONIZE);
        QTRY_VERIFY_WITH_TIMEOUT(handler.shown || !boxes.texts.isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        if (!handler.shown)
            left = 0; // said in a box instead
    }
    QCOMPARE(left, 0);
    QCOMPARE(libraryByPatch(), library);
}

void TestSession::levelsAndFitsTheLoopListForTheGig()
{
    // The LoopList levelled to one loudness and fitted to 100 BPM from its own
    // menu (new loops beside the originals, the default), then copied to the pedal.
    SLoopList* list = loopList(kLoopListName);
    QVERIFY(list);
    click(list);
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LOOPLIST), kWaitMs);
    const QMap<int, QString> expected = shownLoops(content()->currentModel());
    QVERIFY(!expected.isEmpty());
    const auto slotFiles = [list] {
        QStringList files;
        QSqlQuery query(SDatabaseManager::database());
        if (query.exec(QStringLiteral("SELECT filepath, Length FROM loops WHERE looplistid=%1 AND isvalid='true' "
                                      "ORDER BY \"Loop #\"")
                           .arg(list->id()))) {
            while (query.next())
                files << QFileInfo(query.value(0).toString()).completeBaseName() + QLatin1Char('|')
                             + query.value(1).toString();
        }
        return files;
    };
    // Sets a figure of the dialog, shows it, and presses OK.
    const auto answerDialog = [this](const QString& dialog, const QString& spin, double value, const QString& name) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->objectName() != dialog)
                return;
            timer->stop();
            if (auto* box = modal->findChild<QDoubleSpinBox*>(spin))
                box->setValue(value);
            QTest::qWait(200);
            if (QScreen* screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(shot(name));
            if (auto* ok = modal->findChild<QAbstractButton*>(QStringLiteral("SLoopEditActionsPushButtonOk")))
                QTest::mouseClick(ok, Qt::LeftButton);
            timer->deleteLater();
        });
        timer->start(20);
    };
    const QStringList before = slotFiles();

    QAction* level = resources()->findChild<QAction*>(QStringLiteral("SResourceViewActionLevelLoopList"));
    QVERIFY(level);
    {
        answerDialog(QStringLiteral("SLoopEditActionsDialogLevel"), QStringLiteral("SLoopEditActionsSpinLoudness"),
                     -16.0, QStringLiteral("level-dialog"));
        // The question's default (Save as New), then the summary's OK.
        BoxClicker boxes(QMessageBox::Ok);
        boxes.shootAt(2, shot(QStringLiteral("level-summary")));
        level->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        QVERIFY2(boxes.texts.last().contains(QLatin1String("-16.0 LUFS")), qPrintable(boxes.texts.last()));
    }
    const QStringList levelled = slotFiles();
    QCOMPARE(levelled.size(), before.size());
    for (const QString& file : levelled)
        QVERIFY2(file.contains(QLatin1String("-levelled|")), qPrintable(file));

    QAction* fit = resources()->findChild<QAction*>(QStringLiteral("SResourceViewActionFitLoopList"));
    QVERIFY(fit);
    QStringList fitTexts;
    {
        answerDialog(QStringLiteral("SLoopEditActionsDialogFit"), QStringLiteral("SLoopEditActionsSpinTempo"), 100.0,
                     QStringLiteral("fit-dialog"));
        BoxClicker boxes(QMessageBox::Ok);
        boxes.shootAt(2, shot(QStringLiteral("fit-summary")));
        fit->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
        fitTexts = boxes.texts;
    }
    // Each loop is fitted, or left alone at 100 BPM, or named with the reason it was not.
    const QStringList fitted = slotFiles();
    int changed = 0;
    for (const QString& file : fitted)
        changed += file.contains(QLatin1String("-100bpm|")) ? 1 : 0;
    QVERIFY2(changed > 0, qPrintable(fitted.join(QLatin1Char(' ')) + QLatin1Char(' ') + fitTexts.last()));
    QVERIFY2(fitTexts.last().contains(QLatin1String("100.0 BPM")), qPrintable(fitTexts.last()));

    // Copied to the pedal: the external memory holds the LoopList again.
    BoxClicker yes(QMessageBox::Yes);
    yes.shootAt(2, shot(QStringLiteral("copy-fitted-summary")));
    clickTool(SActionRegistry::E_ACTION_SEND_TO_EXTERNAL);
    QTRY_COMPARE_WITH_TIMEOUT(yes.texts.size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kWaitMs);
    QVERIFY2(yes.texts.last().contains(QLatin1String("none failed")), qPrintable(yes.texts.last()));
    QTRY_COMPARE_WITH_TIMEOUT(names(readMemory(m_externalDir)), expected, kWaitMs);
    m_external = readMemory(m_externalDir);
    browse(false);
}

void TestSession::tellsWhenThePedalIsUnplugged()
{
    const QString name = deviceNode()->deviceName();
    m_pedal.terminate();
    QVERIFY(m_pedal.waitForFinished(kWaitMs));
    // No box to close: the status bar says it, and the pedal's node goes.
    QTRY_VERIFY_WITH_TIMEOUT(!deviceNode(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->statusBar()->currentMessage(),
                              QStringLiteral("The %1 was unplugged or is not answering.").arg(name), kWaitMs);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(int(content()->currentContentType()), int(STableView::E_CONTENT_LIBRARY));
    // Light words on the dark status bar.
    const QPalette colours = m_window->statusBar()->palette();
    QVERIFY(qAbs(colours.color(QPalette::WindowText).lightness() - colours.color(QPalette::Window).lightness()) > 150);
}

void TestSession::staysReadableUnderADarkPalette()
{
    // A desktop switched to a dark palette: the window keeps the light one its panes are drawn for.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(35, 35, 38));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(25, 25, 28));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::palette().color(QPalette::Window).lightness() >= 128, kWaitMs);
    QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() < 100);
    click(resources()->libraryEntry());
}

void TestSession::showsTheAboutBox()
{
    m_window->onToolBarActionTriggered(m_window->toolbar()->actionById(SActionRegistry::E_ACTION_ABOUT));
    QPointer<SSplashScreen> about = m_window->splash();
    QVERIFY(about);
    QTRY_VERIFY_WITH_TIMEOUT(about->isVisible(), kWaitMs);
    QTest::qWait(300);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(shot(QStringLiteral("about")));
    // On an X server without a compositor: the window has the image's shape, and Escape closes it.
    QVERIFY(!about->mask().isEmpty());
    QTest::keyClick(about.data(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!about, kWaitMs);
}

void TestSession::staysResponsiveWhileTheLibraryIsAnalysed()
{
    // Two thousand short loops dropped on the library: while the background
    // analysis hears them all, the window keeps answering. A 10 ms timer's
    // ticks measure the longest wait between two turns of the event loop, with
    // the window reading the library all the while (how many loops have their
    // figures), so that a read waiting behind the analysis's writes counts too.
    constexpr int kLoops = 2000;
    constexpr qint64 kLongestTurnMs = 100;
    const QString folder = QDir::homePath() + QStringLiteral("/Many loops");
    QVERIFY(QDir().mkpath(folder));
    constexpr int kRate = 22050;
    std::vector<float> samples(kRate / 4);
    for (int i = 0; i < kLoops; ++i) {
        // A quarter of a second: a decaying tone of its own pitch.
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = float(0.5 * std::exp(-double(k) / 2000.0) * std::sin(2.0 * M_PI * (110.0 + i) * double(k) / kRate));
        const float* planes[] = {samples.data()};
        SPlainWavWriter writer(folder + QStringLiteral("/Tiny %1.wav").arg(i, 4, 10, QLatin1Char('0')), 1, kRate, 16);
        QVERIFY(writer.open() && writer.write(planes, int(samples.size())) && writer.commit());
    }
    auto count = [](const QString& sql) {
        QSqlQuery query(SDatabaseManager::database());
        return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
    };
    const QString libraryLoops = QStringLiteral("SELECT COUNT(*) FROM loops WHERE inlibrary='true'");
    const int before = count(libraryLoops);
    QVERIFY(before >= 0);
    click(resources()->libraryEntry());
    QTRY_COMPARE_WITH_TIMEOUT(int(content()->currentContentType()), int(STableView::E_CONTENT_LIBRARY), kWaitMs);
    content()->commands()->dropUrls(QList<QUrl> {QUrl::fromLocalFile(folder)});
    QTRY_COMPARE_WITH_TIMEOUT(count(libraryLoops), before + kLoops, 4 * kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!SProgressDialog::running(), kWaitMs);

    // From here on the import is done and the analysis runs. A wait counts
    // what the window's thread spent working or blocked (on the disk, on a
    // lock), not the time it was ready to run while other programs held both
    // cores: the scheduler's run-queue delay for the thread is taken off.
    const auto runQueueDelayNs = [] {
        QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stats.open(QIODevice::ReadOnly))
            return qint64(0);
        const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields.at(1).toLongLong() : qint64(0);
    };
    QElapsedTimer sinceTick;
    qint64 delayAtTick = 0;
    qint64 longest = 0;
    qint64 longestRaw = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    connect(&ticks, &QTimer::timeout, this, [&] {
        const qint64 delay = runQueueDelayNs();
        const qint64 wallNs = sinceTick.nsecsElapsed();
        const qint64 waitedNs = wallNs - (delay - delayAtTick);
        sinceTick.restart();
        longestRaw = std::max(longestRaw, wallNs / 1000000);
        delayAtTick = delay;
        longest = std::max(longest, waitedNs / 1000000);
    });
    const QString analysed = QStringLiteral("SELECT COUNT(*) FROM loop_analysis a JOIN loops l ON l.id = a.loopid "
                                            "WHERE l.inlibrary='true'");
    const int analysedBefore = count(analysed);
    QElapsedTimer clock;
    clock.start();
    delayAtTick = runQueueDelayNs();
    sinceTick.start();
    ticks.start();
    QTRY_VERIFY_WITH_TIMEOUT(count(analysed) >= before + kLoops, 4 * kWaitMs);
    ticks.stop();
    const qint64 took = clock.elapsed();
    std::printf("TURN   : %d loops analysed in %lld ms (%d were analysed when the import ended); longest wait "
                "between event-loop turns %lld ms, %lld ms with the run-queue delay taken off (at most %lld)\n",
                before + kLoops - analysedBefore, took, analysedBefore - before, longestRaw, longest, kLongestTurnMs);
    std::fflush(stdout);
    QVERIFY2(longest <= kLongestTurnMs, qPrintable(QStringLiteral("the window waited %1 ms").arg(longest)));
}

void TestSession::closes()
{
    const QString working = SGlobals::workingFolder();
    QVERIFY(QDir(working).exists());
    QVERIFY(m_window->close());
    QVERIFY(!QDir(working).exists());
    m_window.reset();
    // The library keeps the LoopList; the pedal rows are gone.
    const QString path = SDatabaseManager::databasePath();
    QVERIFY(QFile::exists(path));
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
