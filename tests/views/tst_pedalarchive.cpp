// Back Up Pedal and Restore Pedal from the window, against the virtual pedal:
// the round trip, the question before a restore, a cancel half way, and a
// backup made on another model.

#include "app/stoolbar.h"
#include "audio/swavheader.h"
#include "core/sglobals.h"
#include "device/sdevicehandler.h"
#include "device/sdevicemanagerthread.h"
#include "device/sevent.h"
#include "dialogscript.h"
#include "modalwatch.h"
#include "pedalfixture.h"
#include "sync/spedalarchive.h"
#include "tst_resourceviewfixture.h"
#include "views/sdevicenode.h"
#include "views/sresourceview.h"
#include "views/spedalarchiveactions.h"
#include "views/sprogressdialog.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>

using namespace ResourceFixture;

namespace {
// Every file under folder, by relative path, with its bytes' digest.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Keys are paths relative to folder, so snapshots of two different roots compare equal when
    // their files match byte for byte.
    QMap<QString, QByteArray> files;
    // Hidden files are included and subfolders are searched. Folders themselves are not keys, so
    // an empty folder leaves no trace.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is left out instead of failing the snapshot.
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path),
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

QJsonObject manifestOf(const QString& folder)
{
    QFile file(folder + QStringLiteral("/manifest.json"));
    // A missing, unreadable or non-JSON manifest gives an empty object, so lookups on it return
    // empty values.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Builds a dialog step that expects a message box. It copies the box's text and, when details is
// given, its informative text, then accepts the box.
DialogScript::Step keepText(QString* text, QString* details = nullptr)
{
    return [text, details](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // On failure, QVERIFY returns from the lambda and leaves the box open.
        QVERIFY(box);
        *text = box->text();
        if (details)
            *details = box->informativeText();
        // The accept is queued to the event loop, so the step returns before the box closes.
        QTimer::singleShot(0, box, &QDialog::accept);
    };
}
} // namespace

// Each test opens a fresh main window in init and closes it in cleanup, which also tears down the
// device handler and the simulated pedal. Backups go into m_files, which cleanup empties. The
// folder picker is replaced by one that returns m_picked, so a test chooses the backup or restore
// folder by setting it.
class TestPedalArchive : public QObject
{
    Q_OBJECT
private:
    // Builds a simulated pedal of the given model with a loop in each listed slot, starts it and
    // polls once. Returns true only if the resource view then has a device node.
    bool showPedal(const QString& model, const QList<int>& filled);
    // Reads the pedal again (as Refresh Device does) and waits for its mirror to hold a loop of that name.
    void readAgain(const QString& name);
    // sendEvent delivers the poll at once in the calling thread, not through the event queue.
    static void poll()
    {
        SEvent event(SEvent::E_POLL_DEVICE);
        QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &event);
    }
    SPedalArchiveActions* actions() const { return m_window->pedalArchiveActions(); }
    // The slot number is padded to two digits: slot 3 gives ".../Patch03".
    QString pedalSlot(int slot) const
    {
        return m_pedal->dir(true) + QStringLiteral("/Patch%1").arg(slot, 2, 10, QLatin1Char('0'));
    }

    QTemporaryDir m_files;
    // A QPointer becomes null when the window is deleted.
    QPointer<SMainWindow> m_window;
    std::unique_ptr<PedalFixture> m_pedal;
    // Read by the folder picker on each call; init points it at m_files, and tests change it
    // before a restore.
    QString m_picked;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void backUpAndRestore();
    void restoreAnsweredNo();
    void cancelHalfWay_data();
    void cancelHalfWay();
    void anotherModelsBackup();
};

bool TestPedalArchive::showPedal(const QString& model, const QList<int>& filled)
{
    m_pedal = std::make_unique<PedalFixture>(model, false);
    // Slots are made before start, so the pedal starts with them.
    for (int slot : filled) {
        if (!m_pedal->makeSlot(true, slot, QStringLiteral("Old%1").arg(slot)))
            return false;
    }
    if (!m_pedal->start())
        return false;
    SEvent poll(SEvent::E_POLL_DEVICE);
    QCoreApplication::sendEvent(SDeviceManagerThread::instance(), &poll);
    // Without a device node the pedal was not seen, and the caller's QVERIFY fails.
    return SResourceView::instance()->deviceNode() != nullptr;
}

void TestPedalArchive::readAgain(const QString& name)
{
    SResourceView::instance()->refreshDevice();
    poll();
    // Waits until the device node is back and exactly one device row has that name; quote turns
    // the name into a SQL literal.
    QTRY_VERIFY_WITH_TIMEOUT(SResourceView::instance()->deviceNode() != nullptr
                                 && count(QStringLiteral("deviceid IS NOT NULL AND Name=%1")
                                              .arg(SDatabaseManager::quote(name)))
                                        == 1,
                             TestEnv::settleTimeoutMs);
}

void TestPedalArchive::initTestCase()
{
    new ModalWatch(this);
    TESTENV_REQUIRE_ISOLATION();
    // All backups and folder picks in these tests use this folder.
    QVERIFY(m_files.isValid());
}

void TestPedalArchive::init()
{
    // Background analysis is turned off in the settings before the window starts.
    QSettings(QStringLiteral("Vantorra"), QStringLiteral("Spoolbox HD"))
        .setValue(QStringLiteral("Settings/BackgroundAnalysis"), false);
    m_window = startWindow();
    QVERIFY(m_window);
    // The lambda reads m_picked when it is called, so later changes to it take effect.
    actions()->setFolderPicker([this](QWidget*, const QString&) { return m_picked; });
    SDeviceHandler::instance()->client().setTimeout(TestEnv::pedalTimeoutMs);
    m_picked = m_files.path();
}

void TestPedalArchive::cleanup()
{
    SDatabaseManager::execute(QStringLiteral("DELETE FROM loops"));
    // The window goes first, then the device handler, then the simulated pedal.
    closeWindow(m_window);
    SDeviceHandler::destroyInstance();
    m_pedal.reset();
    QDir(m_files.path()).removeRecursively();
    // The temporary folder is emptied by removing and recreating it, so its path stays valid for
    // the next test.
    QDir().mkpath(m_files.path());
}

void TestPedalArchive::backUpAndRestore()
{
    QVERIFY(showPedal(QStringLiteral("Ostino Alto HD"), {1, 2, 3}));
    // The pedal's internal memory before any backup, kept for byte comparison.
    const QMap<QString, QByteArray> before = snapshot(m_pedal->dir(true));
    // Offered where the pedal's commands are, once a pedal is there.
    QVERIFY(m_window->toolbar()->backUpPedalAction()->isEnabled());
    QVERIFY(m_window->toolbar()->restorePedalAction()->isEnabled());
    // Back Up Pedal is also in the device menu.
    QVERIFY(m_window->toolbar()->deviceMenu()->actions().contains(m_window->toolbar()->backUpPedalAction()));

    QString summary;
    QString where;
    {
        // The script answers the one box that follows a backup, the summary, keeping its text and
        // its informative text.
        DialogScript script({keepText(&summary, &where)});
        QVERIFY(actions()->backUp());
        // done() is true once every step has run; on failure the dialogs seen are printed.
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    const SPedalArchive::stResult backup = actions()->lastRequest().result;
    QCOMPARE(backup.outcome, SPedalArchive::E_OUTCOME_DONE);
    // Three filled slots give three saved.
    QCOMPARE(backup.done, 3);
    QVERIFY2(summary.contains(QStringLiteral("3 slots saved")), qPrintable(summary));
    QVERIFY(QFileInfo(backup.folder).isDir());
    // The backup is a new folder directly inside the picked one, named after the model.
    QCOMPARE(QFileInfo(backup.folder).dir().path(), QDir(m_files.path()).path());
    QVERIFY2(QFileInfo(backup.folder).fileName().startsWith(QStringLiteral("Ostino Alto HD Backup ")),
             qPrintable(backup.folder));
    // Its internal folder matches the pedal's memory file by file.
    QCOMPARE(snapshot(backup.folder + QStringLiteral("/internal")), before);
    const QJsonObject manifest = manifestOf(backup.folder);
    QCOMPARE(manifest.value(QStringLiteral("device")).toString(), QStringLiteral("Ostino Alto HD"));
    // The manifest names the model and lists the three slots.
    QCOMPARE(manifest.value(QStringLiteral("internal")).toArray().size(), 3);

    // The pedal changes: slot 1 gets another loop, slot 2 goes, slot 5 is new.
    QVERIFY(QDir(pedalSlot(1)).removeRecursively() && m_pedal->makeSlot(true, 1, QStringLiteral("Newer")));
    QVERIFY(QDir(pedalSlot(2)).removeRecursively());
    QVERIFY(m_pedal->makeSlot(true, 5, QStringLiteral("Five")));
    // Reading the pedal again lets the restore question list "Newer" as a loop that will be lost.
    readAgain(QStringLiteral("Newer"));

    m_picked = backup.folder;
    QString question;
    QString lost;
    {
        // The first box is the question. Its default button must be No, and Yes is clicked from
        // the event loop.
        DialogScript script({[&question, &lost](QWidget* widget) {
                                 auto* box = qobject_cast<QMessageBox*>(widget);
                                 QVERIFY(box);
                                 question = box->text();
                                 lost = box->informativeText();
                                 QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                                 QTimer::singleShot(0, box->button(QMessageBox::Yes), &QAbstractButton::click);
                             },
                             keepText(&summary)});
        QVERIFY(actions()->restore());
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // The question counts the slots the backup fills and warns that the restore cannot be undone.
    QVERIFY2(question.contains(QStringLiteral("It writes 3 slots of the internal memory.")), qPrintable(question));
    QVERIFY2(question.contains(QStringLiteral("can not be undone")), qPrintable(question));
    // What is lost: the loops in the slots the backup fills, not the others.
    QVERIFY2(lost.contains(QStringLiteral("1 (Newer)")) && lost.contains(QStringLiteral("3 (Old3)")), qPrintable(lost));
    // Slot 5 is not in the backup, so it is not listed.
    QVERIFY2(!lost.contains(QStringLiteral("Five")), qPrintable(lost));
    QVERIFY2(summary.contains(QStringLiteral("3 slots written")), qPrintable(summary));
    QCOMPARE(actions()->lastRequest().result.outcome, SPedalArchive::E_OUTCOME_DONE);
    // Slot 2 is back and slot 5 is kept, because only the backup's slots are written.
    QCOMPARE(m_pedal->slots(true), (QList<int> {1, 2, 3, 5}));
    for (int slot : {1, 2, 3}) {
        const QString name = QStringLiteral("Patch%1").arg(slot, 2, 10, QLatin1Char('0'));
        // Each restored slot matches the backup's folder byte for byte.
        QCOMPARE(snapshot(pedalSlot(slot)), snapshot(backup.folder + QStringLiteral("/internal/") + name));
    }
    // The memory views follow the pedal (read again once the next poll finds it).
    poll();
    // The mirror holds Old1 again and no longer holds Newer.
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("deviceid IS NOT NULL AND Name='Old1'")) == 1
                                 && count(QStringLiteral("deviceid IS NOT NULL AND Name='Newer'")) == 0,
                             TestEnv::settleTimeoutMs);
}

void TestPedalArchive::restoreAnsweredNo()
{
    QVERIFY(showPedal(QStringLiteral("Ostino Alto HD"), {1, 2}));
    {
        // The summary box after the backup is answered Ok.
        DialogScript script({DialogScript::answer(QMessageBox::Ok)});
        QVERIFY(actions()->backUp());
    }
    const QString folder = actions()->lastRequest().result.folder;
    // Slot 1 changes, so a restore would show up in the snapshot.
    QVERIFY(QDir(pedalSlot(1)).removeRecursively() && m_pedal->makeSlot(true, 1, QStringLiteral("Keep")));
    const QMap<QString, QByteArray> before = snapshot(m_pedal->dir(true));
    m_picked = folder;
    {
        DialogScript script({DialogScript::answer(QMessageBox::No, QMessageBox::No)});
        // Answering No makes restore return false.
        QVERIFY(!actions()->restore());
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // The pedal is untouched.
    QCOMPARE(snapshot(m_pedal->dir(true)), before);
    // A folder that is not a backup is refused before any question.
    m_picked = m_files.path();
    QString refusal;
    DialogScript refused({keepText(&refusal)});
    QVERIFY(!actions()->restore());
    // The refusal text is checked, and the pedal is still untouched.
    QVERIFY2(refused.seen.join(QString()).contains(QStringLiteral("not a backup that can be restored")),
             qPrintable(refused.seen.join(QString())));
    QCOMPARE(snapshot(m_pedal->dir(true)), before);
}

void TestPedalArchive::cancelHalfWay_data()
{
    // The same cancel is checked on a backup and on a restore.
    QTest::addColumn<bool>("restore");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

void TestPedalArchive::cancelHalfWay()
{
    QFETCH(bool, restore);
    QVERIFY(showPedal(QStringLiteral("Ostino Alto HD"), {1, 2, 3}));
    QString backupFolder;
    // A restore needs a backup first. After it, all of the pedal's loops are replaced, so restored
    // slots differ from the current ones.
    if (restore) {
        DialogScript script({DialogScript::answer(QMessageBox::Ok)});
        QVERIFY(actions()->backUp());
        backupFolder = actions()->lastRequest().result.folder;
        // The pedal's loops now differ from the backup's.
        for (int slot : {1, 2, 3})
            QVERIFY(QDir(pedalSlot(slot)).removeRecursively()
                    && m_pedal->makeSlot(true, slot, QStringLiteral("Now%1").arg(slot)));
        // The mirror must show the new loops before the restore question is asked.
        readAgain(QStringLiteral("Now1"));
        m_picked = backupFolder;
    }
    // Taken after the changes, these snapshots are what a cancel has to keep.
    const QMap<QString, QByteArray> slot3Before = snapshot(pedalSlot(3));
    const QMap<QString, QByteArray> slot2Before = snapshot(pedalSlot(2));
    // Each answer slow, so that Cancel lands inside the second slot folder.
    SPedalFault slow;
    slow.mode = SPedalFault::E_DELAY;
    slow.arg = 20;
    // The delay applies to each of the pedal's answers until it is cleared below.
    m_pedal->sim->setFault(slow);
    QStringList texts;
    // Collects every progress text and clicks Cancel once, when progress reaches loop 2; the
    // cancelRequested check keeps a later text from clicking again.
    auto connection = connect(SDeviceManagerThread::instance(), &SDeviceManagerThread::progress, this,
                              [&texts](int, const QString& text) {
                                  texts << text;
                                  SProgressDialog* dialog = SProgressDialog::running();
                                  if (dialog && text.startsWith(QStringLiteral("Loop 2 of 3"))
                                      && !dialog->cancelRequested())
                                      QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                              });
    QString summary;
    QString details;
    QList<DialogScript::Step> steps;
    // A restore first asks its question, which is answered Yes; both runs end in a summary box.
    if (restore)
        steps << DialogScript::answer(QMessageBox::Yes, QMessageBox::No);
    steps << keepText(&summary, &details);
    {
        DialogScript script(steps);
        // Return values are not checked, because a cancelled run is the expected outcome.
        if (restore)
            actions()->restore();
        else
            actions()->backUp();
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // The connection and the fault are removed before the checks, so a failing check does not
    // leave them in place.
    disconnect(connection);
    m_pedal->sim->setFault(SPedalFault());
    // The cancel does not outlast the operation.
    QVERIFY(SGlobals::continueOperation());
    QVERIFY2(texts.contains(QStringLiteral("Loop 1 of 3: <b>internal/Patch01</b>")), qPrintable(texts.join('\n')));
    // Loop 1 was reported, and loop 3 never started.
    QVERIFY(texts.filter(QStringLiteral("Loop 3 of 3")).isEmpty());
    const SPedalArchive::stResult result = actions()->lastRequest().result;
    QCOMPARE(result.outcome, SPedalArchive::E_OUTCOME_CANCELLED);
    // The summary names what was not done.
    QVERIFY2(details.contains(QStringLiteral("internal/Patch03")), qPrintable(details));
    if (!restore) {
        QVERIFY2(summary.contains(QStringLiteral("The backup was stopped")), qPrintable(summary));
        // Kept, and named, as incomplete; its manifest lists what it lacks.
        QVERIFY2(result.folder.endsWith(QStringLiteral("-incomplete")), qPrintable(result.folder));
        // Slot 1 was saved and slot 2 was not.
        QVERIFY(QFileInfo::exists(result.folder + QStringLiteral("/internal/Patch01/patch.xml")));
        QVERIFY(!QFileInfo::exists(result.folder + QStringLiteral("/internal/Patch02")));
        const QJsonObject manifest = manifestOf(result.folder);
        // The manifest lists only Patch01 and counts two slots as not saved; readManifest reads
        // the same count.
        QCOMPARE(manifest.value(QStringLiteral("internal")).toArray(), QJsonArray {QStringLiteral("Patch01")});
        QCOMPARE(manifest.value(QStringLiteral("notSaved")).toArray().size(), 2);
        QCOMPARE(SPedalArchive::readManifest(result.folder).notSaved, 2);
        // Nothing of a partial folder is left beside it.
        QCOMPARE(QDir(m_files.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    } else {
        QVERIFY2(summary.contains(QStringLiteral("The restore was stopped")), qPrintable(summary));
        // done is 1 or 2, depending on whether slot 2 had finished when the cancel took effect.
        QVERIFY(result.done == 1 || result.done == 2);
        // Slot 1 was written whole from the backup.
        QCOMPARE(snapshot(pedalSlot(1)), snapshot(backupFolder + QStringLiteral("/internal/Patch01")));
        // Slot 2 was stopped inside or had just been written: it holds its old
        // loop, the backup's whole, or (cut off) no patch document - never half of each.
        const QMap<QString, QByteArray> slot2 = snapshot(pedalSlot(2));
        const QMap<QString, QByteArray> backup2 = snapshot(backupFolder + QStringLiteral("/internal/Patch02"));
        QVERIFY(slot2 == slot2Before || slot2 == backup2 || !slot2.contains(QStringLiteral("patch.xml")));
        // Slot 2 matches the backup exactly when it was counted as done.
        QCOMPARE(slot2 == backup2, result.done == 2);
        // Slot 3 was never touched.
        QCOMPARE(snapshot(pedalSlot(3)), slot3Before);
    }
}

void TestPedalArchive::anotherModelsBackup()
{
    QVERIFY(showPedal(QStringLiteral("Ostino Alto HD"), {1}));
    // A backup of a mono model's slot 1, as that pedal keeps it.
    const QString folder = m_files.filePath(QStringLiteral("alto"));
    const QString slot = folder + QStringLiteral("/internal/Patch01");
    // The backup folder is built by hand: slot 1's documents are copied from the pedal, and a mono
    // WAV is written as its audio.
    QVERIFY(QDir().mkpath(slot + QStringLiteral("/PhraseA")));
    QVERIFY(QFile::copy(pedalSlot(1) + QStringLiteral("/patch.xml"), slot + QStringLiteral("/patch.xml")));
    QVERIFY(QFile::copy(pedalSlot(1) + QStringLiteral("/PhraseA/phrase.xml"), slot + QStringLiteral("/PhraseA/phrase.xml")));
    QVERIFY(writeWav(slot + QStringLiteral("/PhraseA/phrase.wav"), 1, 4410));
    QFile manifest(folder + QStringLiteral("/manifest.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    // The manifest names the other model and lists Patch01.
    manifest.write(QJsonDocument(QJsonObject {{QStringLiteral("device"), QStringLiteral("Ostino Alto")},
                                              {QStringLiteral("internal"), QJsonArray {QStringLiteral("Patch01")}}})
                       .toJson());
    manifest.close();
    const QMap<QString, QByteArray> before = snapshot(m_pedal->dir(true));

    m_picked = folder;
    QString details;
    {
        // The question's default button is No, and No is clicked.
        DialogScript script({[&details](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            details = box->informativeText();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QTimer::singleShot(0, box->button(QMessageBox::No), &QAbstractButton::click);
        }});
        QVERIFY(!actions()->restore());
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // The question warns that the backup comes from another model and that its audio will be
    // converted.
    QVERIFY2(details.contains(QStringLiteral("Warning: this backup was made on a Ostino Alto, not on this Ostino Alto HD. "
                                             "Its mono audio is converted to stereo.")),
             qPrintable(details));
    // Answered No, the restore leaves the pedal unchanged.
    QCOMPARE(snapshot(m_pedal->dir(true)), before);

    // Said Yes to, the audio goes onto the pedal in its format.
    {
        QString told;
        // The question is answered Yes, and then the summary text is kept.
        DialogScript script({DialogScript::answer(QMessageBox::Yes, QMessageBox::No), keepText(&told)});
        QVERIFY(actions()->restore());
        QVERIFY2(script.done(), qPrintable(script.seen.join(QLatin1Char('\n'))));
    }
    // The restored WAV has two channels, the pedal's own format.
    QCOMPARE(SWavHeader::read(pedalSlot(1) + QStringLiteral("/PhraseA/phrase.wav")).channels, quint16(2));
    // The request's notes name the other model.
    QVERIFY(actions()->lastRequest().notes.join(QString()).contains(QStringLiteral("Ostino Alto")));
}

QTEST_MAIN(TestPedalArchive)
#include "tst_pedalarchive.moc"
