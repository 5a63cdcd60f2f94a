/*
 * Drives the window's import, export and delete actions against a real loops table and WAV files
 * written into a temporary folder. Each modal dialog those actions open is answered by a
 * DialogScript. The script polls every 5 ms for a new active modal widget, records its class and
 * text, and runs the next scripted step. A dialog that is not in the script is rejected, so a
 * wrong turn fails the test instead of hanging it. Steps click through queued calls or zero-delay
 * timers, so the click lands inside the dialog's own event loop after the step returns. init
 * empties the table and resets the edit runner before every test.
 */
#include "audiofixtures.h"
#include "library/sdatabasemanager.h"
#include "library/sloopedit.h"
#include "library/slooprecord.h"
#include "library/slooprepository.h"
#include "views/sloopfileactions.h"
#include "views/spromptdialog.h"
#include "modalwatch.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <optional>

// Answers the modal dialogs that show while it lives, one step each, in order,
// and keeps what each said. Stops with the test: no dialog is left waiting.
class DialogScript : public QObject
{
public:
    using Step = std::function<void(QWidget* dialog)>;
    // Adds one to ModalWatch::answerers for as long as it lives, and the destructor takes that
    // back. The timer starts at once, so a dialog opened by the very next call is answered.
    explicit DialogScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        ++ModalWatch::answerers();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    ~DialogScript() override { --ModalWatch::answerers(); }
    QStringList seen; // "ClassName: text"
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer fires many times while one dialog is open. Remembering the last one gives each
        // dialog one step. m_last is a QPointer, so it clears when that dialog is deleted, and a
        // new dialog at the same address is not skipped.
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        if (m_steps.isEmpty()) {
            // Not in the script: closed at once, so a wrong turn fails instead of hanging.
            seen << QStringLiteral("unexpected ") + QString::fromLatin1(modal->metaObject()->className());
            // Queued, so the reject runs in the dialog's own loop once this poll returns.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        // Message boxes are recorded as text|informative text, prompts by their label, progress
        // dialogs by their label text. Other dialogs, such as file dialogs, are recorded with
        // their class name and an empty text.
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text = box->text() + QLatin1Char('|') + box->informativeText();
        else if (auto* prompt = qobject_cast<SPromptDialog*>(modal))
            text = prompt->textLabel()->text();
        else if (auto* progress = qobject_cast<QProgressDialog*>(modal))
            text = progress->labelText();
        seen << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(": ") + text;
        // Taken off before it runs, so done() turns true as soon as the last step has been handed
        // its dialog.
        const Step step = m_steps.takeFirst();
        step(modal);
    }
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

namespace {
DialogScript::Step chooseFile(const QString& path, const QString& filter = QString())
{
    // The filter is selected before the name is typed, so a name without an extension gets the
    // filter's one. If no child named fileNameEdit is found, nothing is typed and the dialog is
    // still accepted.
    return [path, filter](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

DialogScript::Step reject()
{
    return [](QWidget* widget) { QMetaObject::invokeMethod(widget, "reject", Qt::QueuedConnection); };
}

// The default button must be No; then clicks the wanted answer.
DialogScript::Step answerBox(QMessageBox::StandardButton answer, std::optional<QMessageBox::StandardButton> wantDefault = {})
{
    // A failing QVERIFY or QCOMPARE only returns from this lambda. It still fails the running
    // test, but the box is then left for the unscripted-dialog rejection.
    return [answer, wantDefault](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QVERIFY(box);
        if (wantDefault)
            QCOMPARE(box->standardButton(box->defaultButton()), *wantDefault);
        // A zero-delay timer on the button, so the click happens after this step returns and
        // inside the box's event loop.
        QTimer::singleShot(0, box->button(answer), &QAbstractButton::click);
    };
}

DialogScript::Step ok()
{
    // No default is checked. The Ok button is simply clicked.
    return answerBox(QMessageBox::Ok);
}

// An SPromptDialog: No must be the default; picks the radio button (if any) and clicks the button.
DialogScript::Step answerPrompt(const QString& button, const QString& radio = QString())
{
    return [button, radio](QWidget* widget) {
        auto* prompt = qobject_cast<SPromptDialog*>(widget);
        QVERIFY(prompt);
        QPushButton* no = prompt->findChild<QPushButton*>(QStringLiteral("SPromptDialogPushButtonNo"));
        // Every prompt step requires No to be the default, whatever button it then clicks.
        QVERIFY(no && no->isDefault());
        if (!radio.isEmpty()) {
            // Radio buttons are matched by their visible text. A text that matches none leaves the
            // prompt's own choice.
            for (QRadioButton* each : prompt->findChildren<QRadioButton*>()) {
                if (each->text() == radio)
                    each->setChecked(true);
            }
        }
        // Every push button with that text is clicked, each through its own zero-delay timer.
        for (QPushButton* each : prompt->findChildren<QPushButton*>()) {
            if (each->text() == button)
                QTimer::singleShot(0, each, &QAbstractButton::click);
        }
    };
}
} // namespace

// The window's side of import, export and delete, on a plain window: the file
// dialogs, the questions and their defaults, the messages, progress and cancel.
class TestLoopFileActions : public QObject
{
    Q_OBJECT
private:
    SDatabaseManager m_db;
    // Holds every WAV and text file the tests write. It is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QWidget* m_window = nullptr;
    SLoopFileActions* m_actions = nullptr;
    // A running serial across all tests, so no two files made by wav() share samples.
    int m_files = 0;

    QString wav(const QString& relative, int frames, int rate = 1000);
    static int count(const QString& where);
    static QList<QSqlRecord> rows(const QString& where);

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void addWithDialogRemembersFolder();
    void droppedFolder();
    void largeImportShowsProgressAndCancelKeepsWhatWasRead();
    void exportNamesAndReplacePrompt();
    void exportOntoItsSourceIsRefused();
    void deleteLibraryOnlyCanBeTakenBack();
    void deleteLibraryAndComputer();
    void deleteLoopListSlots();
    void deviceDeleteTellsWhichSlotFailed();
};

QString TestLoopFileActions::wav(const QString& relative, int frames, int rate)
{
    const QString file = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Near-silent, yet each file's samples its own: the same samples are not imported twice.
    AudioFixtures::Channels data {std::vector<float>(size_t(qMax(frames, 3)), 0.0f)};
    // The serial is written as three base-200 digits, shifted to -100..99. Example: serial 201
    // gives digits 1, 1 and 0, so the samples are -99/127, -99/127 and -100/127. This keeps files
    // distinct up to 8,000,000.
    for (int k = 0, serial = ++m_files; k < 3; ++k, serial /= 200)
        data[0][size_t(k)] = float(serial % 200 - 100) / 127.0f;
    // Eight-bit mono, so each frame is one byte after the 44-byte WAV header.
    AudioFixtures::writeFile(file, AudioFixtures::wavBytes(data, rate, AudioFixtures::Encoding::Int8));
    return file;
}

// where is raw SQL, and "1" counts every row. A failed query gives -1, so it can never pass as an
// empty table.
int TestLoopFileActions::count(const QString& where)
{
    QSqlQuery query(SDatabaseManager::database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM loops WHERE ") + where) || !query.next())
        return -1;
    return query.value(0).toInt();
}

QList<QSqlRecord> TestLoopFileActions::rows(const QString& where)
{
    QList<QSqlRecord> found;
    QSqlQuery query(SDatabaseManager::database());
    // Ordered by id, so first() is the earliest inserted row and last() the latest.
    if (query.exec(QStringLiteral("SELECT * FROM loops WHERE ") + where + QStringLiteral(" ORDER BY id"))) {
        while (query.next())
            found << query.record();
    }
    return found;
}

void TestLoopFileActions::initTestCase()
{
    new ModalWatch(this, true);
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_db.openDatabase());
    // Only the loops table is created. Each test works on that table alone.
    QVERIFY(m_db.createTable(SDatabaseManager::E_TABLE_LOOPS));
    m_window = new QWidget;
    m_window->resize(800, 600);
    m_window->show();
    m_actions = new SLoopFileActions(m_window);
}

void TestLoopFileActions::init()
{
    // Every test starts with no rows, so its counts are its own.
    QVERIFY(SDatabaseManager::execute(QStringLiteral("DELETE FROM loops")));
    // Clears any runner an earlier test installed with references into that test's locals, which
    // no longer exist.
    m_actions->setEditRunner({});
}

void TestLoopFileActions::cleanupTestCase()
{
    delete m_window;
}

void TestLoopFileActions::addWithDialogRemembersFolder()
{
    // 2500 frames at 1000 Hz is 2.5 s, which shows as "00:02.500".
    const QString file = wav(QStringLiteral("dialog/take.wav"), 2500);
    // 601000 frames at 1000 Hz is 601 s, just over the 10-minute limit in the expected message.
    const QString tooLong = wav(QStringLiteral("dialog/long.wav"), 601000);
    // Both chosen at once; the long one gets its message and the other is added.
    DialogScript script({[&](QWidget* widget) {
                             auto* dialog = qobject_cast<QFileDialog*>(widget);
                             QVERIFY(dialog);
                             QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Files"));
                             QVERIFY(dialog->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.flac")));
                             dialog->setDirectory(QFileInfo(file).absolutePath());
                             auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                             QVERIFY(name);
                             // Both names quoted in the name field select the two files at once,
                             // from the folder set just above.
                             name->setText(QStringLiteral("\"take.wav\" \"long.wav\""));
                             QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                         },
                         ok()});
    // Returns once the import is done: only take.wav is counted. The long file gets a message
    // instead.
    QCOMPARE(m_actions->addWithDialog(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
    // The folder of the chosen files is kept for the next file dialog.
    QCOMPARE(m_actions->importFolder(), QFileInfo(file).absolutePath());
    QVERIFY2(script.seen.last().contains(QStringLiteral("can not be added to library as its length exceeds 10 minutes")),
             qPrintable(script.seen.join(QLatin1Char('\n'))));
    QVERIFY(script.seen.last().contains(tooLong));
    const QList<QSqlRecord> added = rows(QStringLiteral("inlibrary='true'"));
    QCOMPARE(added.size(), 1);
    // The near-silent samples from wav() give the Silence rhythm type.
    QCOMPARE(added.first().value(QStringLiteral("RhythmType")).toString(), QStringLiteral("Silence"));
    QCOMPARE(added.first().value(QStringLiteral("Length")).toString(), QStringLiteral("00:02.500"));
}

void TestLoopFileActions::droppedFolder()
{
    // Two readable WAVs, one in a subfolder, so the dropped folder is walked recursively. The two
    // text files and a 4-byte "RIFF" stub cannot be imported.
    wav(QStringLiteral("dropped/a.wav"), 1000);
    wav(QStringLiteral("dropped/sub/b.wav"), 1000);
    AudioFixtures::writeFile(m_dir.filePath(QStringLiteral("dropped/notes.txt")), "x");
    AudioFixtures::writeFile(m_dir.filePath(QStringLiteral("dropped/sub/more.txt")), "x");
    AudioFixtures::writeFile(m_dir.filePath(QStringLiteral("dropped/sub/broken.wav")), "RIFF");
    // One message for the two text files, one for the unreadable file.
    DialogScript script({ok(), ok()});
    // Only the two real WAVs are added. The two .txt files share one message and the unreadable
    // WAV gets its own.
    QCOMPARE(m_actions->addDropped({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("dropped")))}), 2);
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
    QCOMPARE(script.seen.size(), 2);
    QVERIFY(script.seen.at(0).contains(
        QStringLiteral("Only files of type \"*.wav *.aif *.aiff *.ogg *.flac\" will be imported.")));
    QVERIFY(script.seen.at(1).contains(QStringLiteral("broken.wav")));
    QCOMPARE(count(QStringLiteral("RhythmType='OFF-Silence'")), 2);
}

void TestLoopFileActions::largeImportShowsProgressAndCancelKeepsWhatWasRead()
{
    // 2500 files of 100 frames, spread over 25 subfolders of 100 each.
    constexpr int files = 2500;
    for (int i = 0; i < files; ++i)
        wav(QStringLiteral("many/%1/loop%2.wav").arg(i / 100).arg(i), 100);
    std::optional<SLoopEdit> taken;
    QString stepText;
    // Keeps the edit and its step text, applies it with redo and reports how many rows it changed,
    // so the test can later undo exactly that edit.
    m_actions->setEditRunner([&](SLoopEdit edit, const QString& text) {
        stepText = text;
        taken = edit;
        return taken->redo() ? taken->affected() : 0;
    });
    // Cancel is pressed the second time the dialog lets events through: some
    // files have been read by then, and most are not.
    QString label;
    int seen = 0;
    QObject guard; // takes any timer still waiting with it when the test ends
    // Re-arms itself on a zero-delay timer. A timer can only fire while the import lets events
    // through, so each visible sighting of the progress dialog counts one such pass.
    std::function<void()> watch = [&] {
        QTimer::singleShot(0, &guard, [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (progress && progress->isVisible() && ++seen == 2) {
                label = progress->labelText();
                progress->cancel();
                return;
            }
            watch();
        });
    };
    // Armed before the blocking call, because nothing else runs until the import hands events
    // back.
    watch();
    const int added = m_actions->addDropped({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("many")))});
    QCOMPARE(seen, 2);
    // The label counts files against the total, here 2500.
    QVERIFY2(label.contains(QStringLiteral(" of 2500\n")), qPrintable(label));
    QVERIFY(added > 0);
    QVERIFY(added < files);
    // Cancel keeps what had been read: the table holds exactly the rows that were reported added.
    QCOMPARE(count(QStringLiteral("1")), added);
    // What was added is one step.
    QCOMPARE(stepText, QStringLiteral("Add To Library"));
    QVERIFY(taken);
    // A single undo takes every added row back, so the import was one edit.
    QVERIFY(taken->undo());
    QCOMPARE(count(QStringLiteral("1")), 0);
}

void TestLoopFileActions::exportNamesAndReplacePrompt()
{
    const QString source = wav(QStringLiteral("export/source.wav"), 3000, 8000);
    const QString folder = m_dir.filePath(QStringLiteral("export/out"));
    QDir().mkpath(folder);
    // A blank record with only its file path set is enough to export from.
    QSqlRecord row = SLoopRecord::blank();
    row.setValue(QStringLiteral("filepath"), source);

    // A name without extension with the "*.aif" filter is written with ".aif".
    {
        // "take" with the *.aif filter is written as take.aif, in AIFF format.
        DialogScript script({chooseFile(folder + QStringLiteral("/take"), QStringLiteral("*.aif"))});
        QVERIFY(m_actions->exportLoop({row}));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/take.aif")));
        QCOMPARE(m_actions->exportFolder(), folder);
    }
    // Onto it again: No shows the dialog again, cancelling it writes nothing.
    QFile existing(folder + QStringLiteral("/take.aif"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    {
        // Three rows give the "only the first file" message first. Then come the file dialog, No
        // to replace, the file dialog again, and a rejection that writes nothing.
        DialogScript script({ok(), chooseFile(folder + QStringLiteral("/take"), QStringLiteral("*.aif")),
                             answerPrompt(QStringLiteral("No")), reject()});
        QVERIFY(!m_actions->exportLoop({row, row, row}));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
        QVERIFY(script.seen.at(0).contains(QStringLiteral("Only the first file will be exported.")));
    }
    QVERIFY(existing.open(QIODevice::ReadOnly));
    // The earlier contents remain.
    QCOMPARE(existing.readAll(), QByteArray("old"));
    existing.close();
    // Yes replaces it.
    {
        // This time the name already carries .aif, and the replace prompt is the second dialog
        // seen.
        DialogScript script({chooseFile(folder + QStringLiteral("/take.aif"), QStringLiteral("*.aif")),
                             answerPrompt(QStringLiteral("Yes"))});
        QVERIFY(m_actions->exportLoop({row}));
        QVERIFY(script.seen.at(1).contains(QStringLiteral("take.aif already exists.\nDo you want to replace it?")));
    }
    QVERIFY(existing.open(QIODevice::ReadOnly));
    // An AIFF file begins with the IFF "FORM" chunk, so the old contents were replaced.
    QVERIFY(existing.readAll().startsWith("FORM"));
}

void TestLoopFileActions::exportOntoItsSourceIsRefused()
{
    const QString source = wav(QStringLiteral("self/source.wav"), 3000, 8000);
    QSqlRecord row = SLoopRecord::blank();
    row.setValue(QStringLiteral("filepath"), source);
    // Picks the source file itself and confirms the replace. The refusal message then ends the
    // export.
    DialogScript script({chooseFile(source, QStringLiteral("*.wav")), answerPrompt(QStringLiteral("Yes")), ok()});
    QVERIFY(!m_actions->exportLoop({row}));
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
    QVERIFY(script.seen.last().contains(QStringLiteral("own file")));
    // Unchanged size: a 44-byte header plus 3000 one-byte frames, so nothing was written over the
    // source.
    QCOMPARE(QFileInfo(source).size(), qint64(44 + 3000));
}

void TestLoopFileActions::deleteLibraryOnlyCanBeTakenBack()
{
    const QString file = wav(QStringLiteral("del/a.wav"), 1000);
    m_actions->importFiles({file}, SLoopImporter::E_ORIGIN_DROP);
    // A second row on the same file, as a library of an earlier version may hold.
    QList<QSqlRecord> second {SLoopImporter::recordFor(file, 1.0, SLoopImporter::E_ORIGIN_DROP)};
    QVERIFY(SLoopRepository::insert(second));
    const QList<QSqlRecord> both = rows(QStringLiteral("1"));
    QCOMPARE(both.size(), 2);
    std::optional<SLoopEdit> taken;
    m_actions->setEditRunner([&](SLoopEdit edit, const QString&) {
        taken = edit;
        return taken->redo() ? taken->affected() : 0;
    });
    // No: nothing happens.
    {
        DialogScript script({answerPrompt(QStringLiteral("No"))});
        // Answering No returns false and leaves both rows.
        QVERIFY(!m_actions->deleteLibraryLoops({both.last()}));
        QCOMPARE(count(QStringLiteral("1")), 2);
    }
    DialogScript script({answerPrompt(QStringLiteral("Yes"))});
    // Only the later row is deleted. The surviving row keeps the first id, and the shared file
    // stays on disk.
    QVERIFY(m_actions->deleteLibraryLoops({both.last()}));
    QVERIFY(script.seen.first().contains(QStringLiteral("Are you sure you want to delete this file?")));
    QCOMPARE(count(QStringLiteral("1")), 1);
    QCOMPARE(rows(QStringLiteral("1")).first().value(QStringLiteral("id")), both.first().value(QStringLiteral("id")));
    QVERIFY(QFile::exists(file));
    // The runner kept the edit, and undoing it brings the deleted row back.
    QVERIFY(taken && taken->undo());
    QCOMPARE(count(QStringLiteral("1")), 2);
}

void TestLoopFileActions::deleteLibraryAndComputer()
{
    const QString a = wav(QStringLiteral("gone/a.wav"), 1000);
    const QString b = wav(QStringLiteral("gone/b.wav"), 1000);
    m_actions->importFiles({a, b}, SLoopImporter::E_ORIGIN_DROP);
    const QList<QSqlRecord> both = rows(QStringLiteral("1"));
    // The irreversible question defaults to No, and No keeps everything.
    {
        // The radio choice leads to a second, irreversible question, whose default must be No.
        DialogScript script({answerPrompt(QStringLiteral("Yes"), QStringLiteral("Delete from library and computer")),
                             answerBox(QMessageBox::No, QMessageBox::No)});
        QVERIFY(!m_actions->deleteLibraryLoops(both));
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
        QVERIFY(script.seen.at(0).contains(QStringLiteral("Are you sure you want to delete selected files?")));
        QVERIFY(script.seen.at(1).contains(QStringLiteral("This operation can not be undone. Do you want to proceed?")));
        // The question names the files it would remove.
        QVERIFY(script.seen.at(1).contains(QStringLiteral("a.wav")));
        QVERIFY(QFile::exists(a));
        QCOMPARE(count(QStringLiteral("1")), 2);
    }
    DialogScript script({answerPrompt(QStringLiteral("Yes"), QStringLiteral("Delete from library and computer")),
                         answerBox(QMessageBox::Yes, QMessageBox::No)});
    QVERIFY(m_actions->deleteLibraryLoops(both));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(b));
    // Both files left their folder, and both rows are gone.
    QCOMPARE(count(QStringLiteral("1")), 0);
    // The question said where the files go, and they went there: the desktop's trash.
    QVERIFY(script.seen.at(1).contains(QStringLiteral("trash")));
    // The per-user trash folder in the freedesktop layout, under the generic data location.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/");
    QVERIFY2(QFile::exists(trash + QStringLiteral("a.wav")), qPrintable(trash));
    QVERIFY(QFile::exists(trash + QStringLiteral("b.wav")));
}

void TestLoopFileActions::deleteLoopListSlots()
{
    QSqlRecord slot = SLoopRecord::blank();
    // A slot of a LoopList rather than a library row: not in the library, with a slot number and a
    // name.
    slot.setValue(QStringLiteral("looplistid"), 4);
    slot.setValue(QStringLiteral("isvalid"), QStringLiteral("true"));
    slot.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    slot.setValue(QStringLiteral("Loop #"), 8);
    slot.setValue(QStringLiteral("Name"), QStringLiteral("Verse"));
    QList<QSqlRecord> records {slot};
    QVERIFY(SLoopRepository::insert(records));
    DialogScript script({answerPrompt(QStringLiteral("Yes"))});
    QVERIFY(m_actions->deleteLoopListLoops(records));
    // It says what happens: the LoopList loses the loop, the file is not touched.
    QVERIFY2(script.seen.first().contains(QStringLiteral("Remove this loop from the LoopList?\nThe loop stays in the "
                                                          "library and on your computer.")),
             qPrintable(script.seen.first()));
    const QSqlRecord emptied = rows(QStringLiteral("1")).first();
    // The slot row stays with its number. It is only marked invalid and its name is cleared.
    QCOMPARE(emptied.value(QStringLiteral("Loop #")).toInt(), 8);
    QCOMPARE(emptied.value(QStringLiteral("isvalid")).toString(), QStringLiteral("false"));
    QVERIFY(emptied.isNull(QStringLiteral("Name")));
}

void TestLoopFileActions::deviceDeleteTellsWhichSlotFailed()
{
    QSqlRecord slot = SLoopRecord::blank();
    // A device path with no pedal behind it, so the erase must fail.
    slot.setValue(QStringLiteral("deviceid"), QStringLiteral("/dev/none"));
    slot.setValue(QStringLiteral("devicename"), QStringLiteral("Ostino Alto HD"));
    slot.setValue(QStringLiteral("storagepath"), QStringLiteral("internal"));
    slot.setValue(QStringLiteral("isvalid"), QStringLiteral("true"));
    slot.setValue(QStringLiteral("inlibrary"), QStringLiteral("false"));
    slot.setValue(QStringLiteral("Loop #"), 3);
    slot.setValue(QStringLiteral("Name"), QStringLiteral("Chorus"));
    QList<QSqlRecord> records {slot};
    QVERIFY(SLoopRepository::insert(records));
    // Without a pedal nothing can be deleted: the row stays and the slot is named.
    DialogScript script({answerBox(QMessageBox::Yes, QMessageBox::No), ok()});
    SDeviceSlotEraser::stOutcome outcome;
    QVERIFY(!m_actions->deleteDeviceLoops(records, true, nullptr, &outcome));
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 20000);
    // The question names the slot as its two-digit number followed by its name.
    QVERIFY(script.seen.at(0).contains(QStringLiteral("03 Chorus")));
    QVERIFY2(script.seen.at(1).contains(QStringLiteral("slot(s) 3 of its internal memory")), qPrintable(script.seen.at(1)));
    // The failed erase leaves the row as it was.
    QCOMPARE(rows(QStringLiteral("1")).first().value(QStringLiteral("Name")).toString(), QStringLiteral("Chorus"));
}

QTEST_MAIN(TestLoopFileActions)
#include "tst_loopfileactions.moc"
