// Renders the main window with sample loops, a LoopList and a virtual pedal with
// demo loops to PNG files, off screen, in a throw-away home folder.
// Usage: spoolbox-screenshot OUT_DIR
//   OUT_DIR/mainwindow.png   the whole window
//   OUT_DIR/content-library.png, content-split.png, content-device.png
//                            the library, a LoopList over the pedal's internal memory
//                            in split view, and a pedal memory, at 960 x 640
//   OUT_DIR/content-*-max.png the same in a maximised window (1920 x 1040)
//   OUT_DIR/toolbar-left-x3.png, toolbar-right-x3.png
//                            the tool bar in two halves, three times enlarged, Copy under the pointer
//   OUT_DIR/icons-x4.png     every tool bar image and its hover image, four times enlarged
//   OUT_DIR/menu-edit.png    the Edit menu
//   OUT_DIR/import-progress.png  a drop of 1,500 files onto the library, while it is read
//   OUT_DIR/delete-library.png, delete-library-computer.png, delete-device.png
//                            the questions before deleting from the library (and the
//                            computer) and from the pedal, over the window
//   OUT_DIR/incomplete-slot-menu.png  a pedal slot a write left unfinished, with its menu
//   OUT_DIR/transfer-progress.png, transfer-cancelled.png
//                            three loops pasted onto the pedal: the second under way
//                            with its Cancel, and the summary after Escape
//   OUT_DIR/synchronize.png, device-details.png  the synchronise dialog (new loops,
//                            another version, one already in the library) and the pedal's details
#include "ssandbox.h"
#include "core/slog.h"
#include "library/slooprecord.h"
#include "app/sappstyle.h"
#include "app/simagecache.h"
#include "app/smainwindow.h"
#include "app/stoolbar.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "device/sloopdocuments.h"
#include "device/svirtualportdiscovery.h"
#include "library/sdatabasemanager.h"
#include "library/ssqltablemodel.h"
#include "library/stableview.h"
#include "sdemoloops.h"
#include "spedalsimulator.h"
#include "views/scontentcommands.h"
#include "views/scontentview.h"
#include "views/sprogressdialog.h"
#include "views/scontentviewtitlebar.h"
#include "views/sdevicenode.h"
#include "views/spromptdialog.h"
#include "views/sresourceview.h"
#include "views/swaveformview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QPointer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {
void settle(int ms = 50)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A mono 8 kHz WAV; with a tone, a plucked 110 Hz note every half second, so the
// waveform has something to show.
QByteArray sampleWav(int seconds, bool tone)
{
    const quint32 frames = quint32(seconds) * 8000;
    const quint32 bytes = frames * 2;
    QByteArray wav("RIFF");
    const auto put = [&wav](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            wav.append(char((value >> (8 * i)) & 0xff));
    };
    put(36 + bytes, 4);
    wav.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    wav.append("data");
    put(bytes, 4);
    if (!tone) {
        wav.append(QByteArray(qsizetype(bytes), '\0'));
        return wav;
    }
    for (quint32 i = 0; i < frames; ++i) {
        const double t = double(i % 4000) / 8000.0;
        const double value = 0.6 * std::exp(-6.0 * t) * std::sin(2.0 * M_PI * 110.0 * double(i) / 8000.0);
        put(quint32(quint16(qint16(value * 32767.0))), 2);
    }
    return wav;
}

QByteArray quietWav(int seconds)
{
    return sampleWav(seconds, false);
}

void addSampleLoops(const QString& folder)
{
    struct Sample
    {
        const char* name;
        const char* length;
        int rating;
        const char* description;
        const char* artist;
        const char* genre;
        const char* tags;
        bool fileExists;
    };
    const Sample samples[] = {
        {"Groove 01", "00:08.000", 4, "Tight pocket groove", "M. Reyes", "Funk", "drums bass", true},
        {"Ambient Swell", "00:32.500", 5, "Volume swells, long tail", "Lina Ortmann", "New Age", "pad", true},
        {"Blues Shuffle in A", "00:12.250", 3, "12 bars, medium", "J. Carter", "Blues", "shuffle", true},
        {"Clave 3-2", "00:04.000", 2, "Son clave", "", "Latin", "percussion", true},
        {"Drop D Riff", "00:06.750", 0, "Imported from riff.wav", "Koa", "Metal", "riff", false},
        {"Folk Strum", "00:10.000", 3, "Open G strumming", "E. Lind", "Folk", "acoustic", true},
        {"Hip Hop Beat 90", "00:10.667", 4, "Boom bap, 90 BPM", "DJ Patch", "Hip Hop", "beat", true},
        {"Jazz Walk", "00:16.000", 1, "Walking bass in F", "T. Monroe", "Jazz", "bass", true},
        {"Rock Verse", "00:09.600", 5, "Power chords", "The Spools", "Rock", "guitar", true},
        {"Techno Pulse", "00:07.500", 2, "Four on the floor", "Unit 7", "Techno", "synth", true},
    };
    for (const Sample& s : samples) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(s.name) + QStringLiteral(".wav");
        if (s.fileExists) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(sampleWav(QString::fromLatin1(s.length).mid(3, 2).toInt() + 1, true));
        }
        QSqlQuery query(SDatabaseManager::database());
        query.prepare(QStringLiteral("INSERT INTO loops (isvalid, inlibrary, Name, Length, Rating, Description, "
                                     "Artist, Genre, Tags, filepath) VALUES ('true', 'true', ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant& value :
             {QVariant(QString::fromUtf8(s.name)), QVariant(QString::fromLatin1(s.length)), QVariant(s.rating),
              QVariant(QString::fromUtf8(s.description)), QVariant(QString::fromUtf8(s.artist)),
              QVariant(QString::fromUtf8(s.genre)), QVariant(QString::fromUtf8(s.tags)), QVariant(path)})
            query.addBindValue(value);
        query.exec();
    }
}

// A LoopList "Live Set" whose odd slots hold the sample loops.
void addSampleLoopList()
{
    QSqlQuery query(SDatabaseManager::database());
    query.exec(QStringLiteral("INSERT INTO looplists (id, color, name) VALUES (1, 2, 'Live Set')"));
    query.exec(QStringLiteral("INSERT INTO loops (looplistid, isvalid, inlibrary, \"Loop #\", Rating) WITH RECURSIVE "
                              "slot(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM slot WHERE n < 200) SELECT 1, "
                              "'false', 'false', n, 0 FROM slot"));
    // Slots 1, 3, 5 ... hold the library's loops in the order they were added.
    QList<int> ids;
    query.exec(QStringLiteral("SELECT id FROM loops WHERE inlibrary='true' ORDER BY id"));
    while (query.next())
        ids << query.value(0).toInt();
    for (int i = 0; i < ids.size(); ++i)
        query.exec(QStringLiteral("UPDATE loops SET isvalid='true', (Name, Length, Rating, Description, Artist, Genre, "
                                  "Tags, filepath) = (SELECT Name, Length, Rating, Description, Artist, Genre, Tags, "
                                  "filepath FROM loops WHERE id=%1) WHERE looplistid=1 AND \"Loop #\"=%2")
                       .arg(ids.at(i))
                       .arg(2 * i + 1));
}

// Shows one view of the content view at a window size and saves the window.
bool saveContent(SMainWindow& window, const QSize& size, const QString& path)
{
    window.resize(size);
    settle(150);
    return window.grab().save(path);
}

// A mono 8 kHz 16-bit WAV of silence.
// The window with a dialog drawn where it shows (each is a window of its own).
bool saveWithDialog(QWidget& window, QWidget* dialog, const QString& path)
{
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    const QPoint at = dialog->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
    painter.fillRect(QRect(at, dialog->size()).adjusted(-1, -1, 1, 1), Qt::darkGray);
    painter.drawPixmap(at, dialog->grab());
    painter.end();
    return shot.save(path);
}

// Runs start; each time a modal dialog shows, the next step gets it (to save it
// and answer it). Dialogs beyond the steps are closed.
void withDialogs(const std::function<void()>& start, QList<std::function<void(QWidget*)>> steps)
{
    QTimer poll;
    QPointer<QWidget> last;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last)
            return;
        last = modal;
        if (steps.isEmpty()) {
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            return;
        }
        steps.takeFirst()(modal);
    });
    poll.start();
    start();
    settle(100);
}

void clickButton(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            QTimer::singleShot(0, button, &QAbstractButton::click);
            return;
        }
    }
}

void saveIconSheet(const QString& path)
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/images/ToolBar"), {QStringLiteral("*.png")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QStringList normals;
    for (const QString& file : std::as_const(files)) {
        if (!file.contains(QLatin1String("_mo.")) && !file.contains(QLatin1String("tool_bg")))
            normals << file;
    }
    // Four icons a row; each shows normal and hover on the strip, then normal on white.
    const int cell = 34;
    const int scale = 4;
    const int perRow = 4;
    const int rows = int((normals.size() + perRow - 1) / perRow);
    QImage sheet(QSize(cell * 3 * perRow, cell * rows) * scale, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.scale(scale, scale);
    const QPixmap strip(QStringLiteral(":/images/ToolBar/tool_bg_02.png"));
    for (int i = 0; i < normals.size(); ++i) {
        const int x = (i % perRow) * cell * 3;
        const int y = (i / perRow) * cell;
        QString hover = normals.at(i);
        hover.replace(QLatin1String("_nm.png"), QLatin1String(".png"));
        hover.replace(QLatin1String(".png"), QLatin1String("_mo.png"));
        painter.drawPixmap(QRect(x, y, cell * 2, cell), strip);
        painter.drawPixmap(x + 4, y + 3, QPixmap(normals.at(i)));
        painter.drawPixmap(x + cell + 4, y + 3, QPixmap(hover));
        painter.drawPixmap(x + 2 * cell + 4, y + 3, QPixmap(normals.at(i)));
    }
    painter.end();
    sheet.save(path);
}
} // namespace

int main(int argc, char* argv[])
{
    const QString home = SSandbox::enter(QStringLiteral("spoolbox-screenshot"));
    // What the library logs while the sample loops are set up goes to a log in
    // the sandbox, as the window's own does once it is made: the terminal hears
    // only what went wrong with the pictures.
    if (!home.isEmpty()) {
        SLog::installHandler();
        SLog::setLogFilePath(home + QStringLiteral("/spoolbox-screenshot.log"));
    }
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (home.isEmpty() || app.arguments().size() < 2) {
        err << "usage: spoolbox-screenshot OUT_DIR\n";
        return 2;
    }
    const QString outDir = app.arguments().at(1);
    QDir().mkpath(outDir);

    // The program's style under its style sheet, as at its start.
    app.setStyle(new SAppStyle);
    QFile styleSheet(QStringLiteral(":/skin/SpoolboxApp.qss"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    // As the program starts: its images from the pixels stored with them.
    SImageCache::prime();

    int result = 0;
    {
        // The library and a LoopList exist before the program starts.
        {
            SDatabaseManager manager;
            manager.openDatabase();
            manager.createMissingTables();
            addSampleLoops(home + QStringLiteral("/home"));
            addSampleLoopList();
        }
        // A virtual pedal with the demo loops in both memories.
        SPedalConfig config;
        config.internalDir = home + QStringLiteral("/pedal/internal");
        config.externalDir = home + QStringLiteral("/pedal/external");
        config.systemDir = home + QStringLiteral("/pedal/system");
        for (const QString& dir : {config.internalDir, config.externalDir, config.systemDir})
            QDir().mkpath(dir);
        SDemoLoops::populate(config.internalDir, config.externalDir, config.model);
        // Slot 15: a write cut off before its patch document, of a loop the library knows.
        {
            const QString phrase = config.internalDir + QStringLiteral("/Patch15/PhraseA");
            QDir().mkpath(phrase);
            QFile audio(config.internalDir + QStringLiteral("/Patch01/PhraseA/phrase.wav"));
            QFile cut(phrase + QStringLiteral("/phrase.wav"));
            if (audio.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly))
                cut.write(audio.read(96 * 1024));
            stLoop loop;
            loop.patchId = QStringLiteral("jazz-walk-take-2");
            loop.beatsPerMinute = 120.0f;
            loop.beatsPerMeasure = 4;
            SLoopDocuments::writePhraseDocument(stDeviceData(), loop, phrase);
            QSqlQuery mark(SDatabaseManager::database());
            mark.exec(QStringLiteral("UPDATE loops SET guidpatch='jazz-walk-take-2' WHERE Name='Jazz Walk'"));
        }
        SPedalSimulator pedal(config);
        if (!pedal.open() || !pedal.start())
            err << "no virtual pedal: the device shots show no pedal\n";
        else
            SDeviceHandler::instance()->setPortDiscovery(
                std::make_unique<SVirtualPortDiscovery>(QStringList {pedal.portPath()}));

        // No update check: there is no network here, and its message would wait for a click.
        QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
            .setValue(QStringLiteral("Settings/ManualUpdate"), true);

        SMainWindow window;
        window.initialize();
        // Nothing here may wait for a click: a loop that cannot be played is only reported.
        window.waveformView()->setNotifier([&err](QWidget*, const QString& text) { err << "notice: " << text << '\n'; });
        settle(100);
        window.show();
        settle(200);

        if (!window.grab().save(outDir + QStringLiteral("/mainwindow.png")))
            result = 1;

        // The pedal is detected and read (the connect runs in its progress dialog).
        SEvent poll(SEvent::E_POLL_DEVICE);
        QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
        settle(200);
        SContentView* content = SContentView::instance();
        auto* resources = qobject_cast<SResourceView*>(window.resourceDock());
        SDeviceNode* node = resources ? resources->findChild<SDeviceNode*>() : nullptr;
        const QSize sizes[] = {QSize(960, 640), QSize(1920, 1040)};
        for (const QSize& size : sizes) {
            const QString suffix = size.width() > 960 ? QStringLiteral("-max.png") : QStringLiteral(".png");
            content->onClickedSplitView(SContentView::E_VIEW_SINGLE);
            content->onSelectedLibrary();
            if (!saveContent(window, size, outDir + QStringLiteral("/content-library") + suffix))
                result = 1;
            if (node) {
                node->onClickedMemoryInternal();
                if (!saveContent(window, size, outDir + QStringLiteral("/content-device") + suffix))
                    result = 1;
            }
            // Split view: the LoopList above, the pedal's internal memory below.
            content->onClickedSplitView(SContentView::E_VIEW_SPLIT);
            QComboBox* upper = content->comboBox(SContentView::E_PANE_UPPER);
            QComboBox* lower = content->comboBox(SContentView::E_PANE_LOWER);
            upper->setCurrentIndex(upper->findText(QStringLiteral("Live Set")));
            lower->setCurrentIndex(lower->findText(config.model + QStringLiteral(" Internal")));
            if (!saveContent(window, size, outDir + QStringLiteral("/content-split") + suffix))
                result = 1;
            content->onClickedSplitView(SContentView::E_VIEW_SINGLE);
        }
        window.resize(960, 640);
        settle(100);

        // The same tool bar with the pointer over Copy.
        if (auto* copy = window.findChild<QToolButton*>(QStringLiteral("SToolbarWidgetCopyAction"))) {
            copy->setAttribute(Qt::WA_UnderMouse, true);
            copy->update();
        }
        settle(50);
        const QPixmap bar = window.toolbar()->grab();
        const int half = bar.width() / 2;
        const QRect halves[] = {QRect(0, 0, half, bar.height()), QRect(half, 0, bar.width() - half, bar.height())};
        for (int i = 0; i < 2; ++i)
            bar.copy(halves[i])
                .scaled(halves[i].size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .save(outDir + QStringLiteral("/toolbar-%1-x3.png").arg(i ? QStringLiteral("right") : QStringLiteral("left")));
        saveIconSheet(outDir + QStringLiteral("/icons-x4.png"));

        // A drop of 1,500 loops onto the library, caught while it is read.
        const QString drop = home + QStringLiteral("/drop");
        for (int i = 0; i < 1500; ++i) {
            const QString folder = drop + QStringLiteral("/Session %1").arg(i / 100 + 1);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/Take %1.wav").arg(i + 1, 4, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly))
                file.write(quietWav(2 + i % 5));
        }
        content->onSelectedLibrary();
        settle(100);
        withDialogs([&] { content->commands()->dropUrls(QList<QUrl> {QUrl::fromLocalFile(drop)}); },
                    {[&](QWidget* dialog) {
                        if (!saveWithDialog(window, dialog, outDir + QStringLiteral("/import-progress.png")))
                            result = 1;
                    }});
        settle(200);

        // The questions before deleting, answered No.
        STableView* table = content->view(SContentView::E_PANE_UPPER);
        table->selectRow(0);
        withDialogs([&] { content->commands()->deleteSelection(); },
                    {[&](QWidget* dialog) {
                         saveWithDialog(window, dialog, outDir + QStringLiteral("/delete-library.png"));
                         for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
                             if (radio->text() == QStringLiteral("Delete from library and computer"))
                                 radio->setChecked(true);
                         }
                         clickButton(dialog, QStringLiteral("Yes"));
                     },
                     [&](QWidget* dialog) {
                         saveWithDialog(window, dialog, outDir + QStringLiteral("/delete-library-computer.png"));
                         clickButton(dialog, QStringLiteral("No"));
                     }});
        if (node) {
            node->onClickedMemoryInternal();
            settle(150);
            table = content->currentView();
            table->selectRow(1);
            withDialogs([&] { content->commands()->deleteSelection(); },
                        {[&](QWidget* dialog) {
                            saveWithDialog(window, dialog, outDir + QStringLiteral("/delete-device.png"));
                            clickButton(dialog, QStringLiteral("No"));
                        }});
        }

        // The unfinished slot and its menu, then three loops pasted onto the pedal.
        if (node) {
            node->onClickedMemoryInternal();
            settle(150);
            STableView* pedalView = content->currentView();
            SSqlTableModel* model = qobject_cast<SSqlTableModel*>(pedalView->model());
            int row = -1;
            for (int i = 0; model && i < model->rowCount(); ++i) {
                if (model->record(i).value(LoopColumn::SlotNumber).toInt() == 15)
                    row = i;
            }
            if (row >= 0) {
                pedalView->scrollTo(model->index(row, 0));
                settle(100);
                const QPoint at = pedalView->visualRect(model->index(row, model->fieldIndex(LoopColumn::Name))).center();
                QTimer::singleShot(150, [&] {
                    QMenu* menu = content->contextMenu();
                    menu->setActiveAction(content->writeAgainAction());
                    settle(50);
                    if (!saveWithDialog(window, menu, outDir + QStringLiteral("/incomplete-slot-menu.png")))
                        result = 1;
                    menu->close();
                });
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, pedalView->viewport()->mapToGlobal(at));
                QApplication::sendEvent(pedalView->viewport(), &event);
                settle(100);
            } else {
                err << "no row for slot 15\n";
                result = 1;
            }

            QList<QSqlRecord> records;
            QSqlQuery library(SDatabaseManager::database());
            if (library.exec(QStringLiteral("SELECT * FROM loops WHERE inlibrary='true' AND Name IN "
                                            "('Groove 01', 'Techno Pulse', 'Rock Verse') ORDER BY Name")))
                while (library.next())
                    records << library.record();
            QPointer<QWidget> progress;
            bool shot = false;
            auto watch = QObject::connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress,
                                          [&](int total, const QString& text) {
                                              if (!progress)
                                                  progress = SProgressDialog::running();
                                              if (shot || !progress || !text.startsWith(QStringLiteral("Loop 2 of 3")) ||
                                                  total < 45)
                                                  return;
                                              shot = true;
                                              if (!saveWithDialog(window, progress, outDir + QStringLiteral("/transfer-progress.png")))
                                                  result = 1;
                                              QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                              QApplication::sendEvent(progress, &escape);
                                          });
            // The progress dialog blocks input without being modal, so it is not
            // among the dialogs withDialogs sees: it is taken as the running one
            // when its progress arrives. Any question before it is answered Yes,
            // the summary after it is saved.
            const auto answer = [&](QWidget* dialog) {
                if (!shot) {
                    clickButton(dialog, QStringLiteral("Yes"));
                } else {
                    settle(50);
                    if (!saveWithDialog(window, dialog, outDir + QStringLiteral("/transfer-cancelled.png")))
                        result = 1;
                    clickButton(dialog, QStringLiteral("OK"));
                }
            };
            withDialogs([&] { content->commands()->paste(records, STableView::E_CONTENT_LIBRARY, pedalView, 19); },
                        {answer, answer, answer});
            QObject::disconnect(watch);
            if (!shot) {
                err << "the transfer's progress was not caught\n";
                result = 1;
            }
        }

        // Synchronising with the pedal: one pedal loop has another version in the
        // library and one is there already, the rest are new. Then the pedal's details.
        {
            QSqlQuery pedalLoops(SDatabaseManager::database());
            QList<QPair<QString, QString>> ids;
            if (pedalLoops.exec(QStringLiteral("SELECT guidoriginal, guidpatch FROM loops WHERE deviceid IS NOT NULL "
                                               "AND isvalid='true' AND storagepath='internal' ORDER BY \"Loop #\"")))
                while (pedalLoops.next())
                    ids << qMakePair(pedalLoops.value(0).toString(), pedalLoops.value(1).toString());
            const QStringList libraryNames {QStringLiteral("Groove 01"), QStringLiteral("Rock Verse")};
            for (int i = 0; i < ids.size() && i < libraryNames.size(); ++i) {
                QSqlQuery mark(SDatabaseManager::database());
                mark.prepare(QStringLiteral("UPDATE loops SET guidoriginal=?, guidpatch=? WHERE inlibrary='true' AND Name=?"));
                mark.addBindValue(ids.at(i).first);
                mark.addBindValue(i == 0 ? QStringLiteral("an-older-take") : ids.at(i).second);
                mark.addBindValue(libraryNames.at(i));
                mark.exec();
            }
        }
        const QList<QPair<SToolbar::E_ACTION, QString>> dialogs {
            {SToolbar::E_ACTION_SYNCHRONIZE, QStringLiteral("/synchronize.png")},
            {SToolbar::E_ACTION_DEVICE_DETAILS, QStringLiteral("/device-details.png")}};
        for (const auto& [id, file] : dialogs) {
            QAction* command = window.toolbar()->actionById(id);
            if (!command || !command->isEnabled()) {
                err << "not available: " << file << '\n';
                continue;
            }
            withDialogs([&] { command->trigger(); },
                        {[&, file = file](QWidget* dialog) {
                            settle(100);
                            if (!dialog->grab().save(outDir + file))
                                result = 1;
                            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                        }});
            settle(100);
        }

        QMenu* edit = window.toolbar()->editMenu();
        edit->popup(window.mapToGlobal(QPoint(90, 30)));
        settle(50);
        edit->setActiveAction(window.toolbar()->actionById(SToolbar::E_ACTION_COPY));
        settle(50);
        edit->grab().save(outDir + QStringLiteral("/menu-edit.png"));
        edit->hide();
        window.close();
    }
    QDir(home).removeRecursively();
    return result;
}
