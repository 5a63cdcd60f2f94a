// A library file that cannot be used must not keep the program from starting:
// the window shows, one message names the file and what is wrong, the file is
// left as it is, and a lock that goes away later is picked up.

#include "app/smainwindow.h"
#include "library/sdatabasemanager.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSqlDatabase>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Each row breaks the library file in one way before starting a full main window, then checks the
// message and, for the lock, recovery.
class TestUnusableLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void windowShowsAndSaysWhy_data();
    void windowShowsAndSaysWhy();

private:
    // Used for the read-only rows when running as the superuser, since permissions would not stop
    // it.
    void asOrdinaryUser();
};

namespace {
// Returns an empty array when the file cannot be opened, so in the folder row both snapshots are
// empty and compare equal.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMessageBox* libraryMessage(QWidget* window)
{
    // Looks up the message box by object name; it returns null until the window has created the
    // box.
    return window->findChild<QMessageBox*>(QStringLiteral("SMainWindowLibraryProblem"));
}
} // namespace

void TestUnusableLibrary::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestUnusableLibrary::cleanup()
{
    // Gives the owner write access back first, since the read-only folder row leaves the folder
    // unwritable and the removal would fail.
    QFile::setPermissions(SDatabaseManager::databaseFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(SDatabaseManager::databaseFolder()).removeRecursively();
}

void TestUnusableLibrary::windowShowsAndSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Reasons are matched as substrings of the message text.
    QTest::newRow("random bytes") << "random" << "it is not a library file, or it is damaged";
    QTest::newRow("folder in its place") << "folder" << "a folder is in its place";
    QTest::newRow("locked by another program") << "locked" << "another program is using it";
    QTest::newRow("read-only file") << "read-only file" << "it is read-only";
    QTest::newRow("read-only folder") << "read-only folder" << "is read-only";
}

void TestUnusableLibrary::windowShowsAndSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Delegates to a child process and returns, so the rest of this row never runs as the
    // superuser.
    if (kind.startsWith(QLatin1String("read-only")) && ::geteuid() == 0) {
        asOrdinaryUser();
        return;
    }
    const QString path = SDatabaseManager::databasePath();
    QVERIFY(QDir().mkpath(SDatabaseManager::databaseFolder()));
    // Declared outside the branches so the lock it holds lasts through the window's startup.
    QSqlDatabase holder;
    if (kind == QLatin1String("random")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes come from a fixed formula, so every run writes the same 64 KiB.
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        file.write(noise);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    } else {
        // A real library, then made unusable.
        {
            // The inner block ends every copy of the handle before removeDatabase, which Qt
            // expects for a connection that is no longer in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(SDatabaseManager::createLoopListsStatement));
            // This row is read back in the locked case to show the data survived.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO looplists VALUES(NULL,3,'Keep me')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        if (kind == QLatin1String("locked")) {
            // Another program in the middle of a long write.
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            // The exclusive transaction holds the file's lock until the ROLLBACK below.
            QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        } else if (kind == QLatin1String("read-only file")) {
            // The owner may only read, not write.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        } else {
            // Without owner write permission, nothing can be created in the folder.
            QVERIFY(QFile::setPermissions(SDatabaseManager::databaseFolder(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
    }
    // Snapshots taken before the window starts, compared after the recheck to show the file was
    // left unchanged.
    const QByteArray before = contents(path);
    const QDateTime modified = QFileInfo(path).lastModified();

    QElapsedTimer elapsed;
    elapsed.start();
    auto* window = new SMainWindow;
    // Closed and gone however the test ends, so the next row starts afresh.
    const auto closeWindow = qScopeGuard([window] {
        if (window->isVisible())
            window->close();
        delete window;
    });
    window->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(libraryMessage(window), 20000);
    const QString text = libraryMessage(window)->text();
    // The path must appear with native separators, together with the row's reason.
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(reason), qPrintable(text));
    // Exactly one message box: the problem is reported once.
    QCOMPARE(window->findChildren<QMessageBox*>().size(), 1);
    libraryMessage(window)->close();
    QTRY_VERIFY(!libraryMessage(window));

    // What needs the library says so; the file is never written, moved or replaced.
    QTest::qWait(SDatabaseManager::recheckIntervalMs);
    if (kind != QLatin1String("locked")) {
        // A query fails and brings the message back, while the file stays as it was.
        QVERIFY(!SDatabaseManager::execute(QStringLiteral("SELECT count(*) FROM looplists")));
        QTRY_VERIFY_WITH_TIMEOUT(libraryMessage(window), 20000);
        QCOMPARE(contents(path), before);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QFileInfo(path).isDir(), kind == QLatin1String("folder"));
    } else {
        // The other program finishes: the next use of the library picks it up.
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
        // Drops the last copy of the handle so removeDatabase finds the connection unused.
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // The next use reopens the now-unlocked file, and the row written earlier is still there.
        QVERIFY(SDatabaseManager::execute(QStringLiteral("SELECT count(*) FROM looplists")));
        QVERIFY(SDatabaseManager::instance()->isUsable());
        QSqlQuery q(SDatabaseManager::database());
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM looplists")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Keep me"));
    }
    QVERIFY(window->close());
}

// Permissions do not bind the superuser: the current row runs again in a process
// of an ordinary user (nobody), in a sandbox of its own.
void TestUnusableLibrary::asOrdinaryUser()
{
    // Set by the parent for the child; if the child is still the superuser, failing here stops it
    // from starting another child.
    if (qEnvironmentVariableIsSet("SPOOLBOX_TEST_AS_NOBODY"))
        QFAIL("still the superuser");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("permissions do not bind the superuser, and setpriv is missing");
    const QStringList asNobody {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")};
    const QString self = QCoreApplication::applicationFilePath();
    // Checks that the ordinary user can execute this test program before relying on it.
    if (QProcess::execute(setpriv, asNobody + QStringList {QStringLiteral("test"), QStringLiteral("-x"), self}) != 0)
        QSKIP("permissions do not bind the superuser, and an ordinary user cannot run this test's program");

    const QString sandbox = qEnvironmentVariable("SPOOLBOX_TEST_SANDBOX");
    // 0711 lets other users pass through the sandbox without listing it.
    QVERIFY(::chmod(QFile::encodeName(sandbox).constData(), 0711) == 0);
    // Spaces in the tag become dashes, so the "read-only file" row gets its own root ending in
    // "nobody-read-only-file".
    const QString root = sandbox + QStringLiteral("/nobody-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each variable gets its own folder under the root, owned by the same uid and gid that setpriv
    // switches to.
    const QList<std::pair<const char*, const char*>> folders {{"HOME", "home"}, {"TMPDIR", "tmp"},
                                                              {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                                              {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},
                                                              {"XDG_RUNTIME_DIR", "runtime"}};
    QVERIFY(QDir().mkpath(root));
    QVERIFY(::chown(QFile::encodeName(root).constData(), 65534, 65534) == 0);
    for (const auto& [variable, name] : folders) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        env.insert(QLatin1String(variable), folder);
    }
    // As for every test: no update check against the maker's server.
    const QString settings = root + QStringLiteral("/config/Vantorra");
    QVERIFY(QDir().mkpath(settings));
    QFile conf(settings + QStringLiteral("/Spoolbox HD.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write("[Settings]\nManualUpdate=true\n") > 0);
    conf.close();
    // Both the folder and the file are handed to the child's user so it can read its settings.
    for (const QString& own : {settings, conf.fileName()})
        QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
    // The child's sandbox is the new root, so its library folder lies inside it.
    env.insert(QStringLiteral("SPOOLBOX_TEST_SANDBOX"), root);
    env.insert(QStringLiteral("SPOOLBOX_TEST_AS_NOBODY"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs only the current row, named as function:tag.
    child.start(setpriv, asNobody + QStringList {self, QStringLiteral("windowShowsAndSaysWhy:%1").arg(QString::fromLatin1(QTest::currentDataTag()))});
    QVERIFY(child.waitForStarted(30000));
    // Killed after 180 seconds so a hung child cannot stall the run.
    if (!child.waitForFinished(180000))
        child.kill();
    const QByteArray output = child.readAll();
    // On failure, the last 3000 bytes of the child's output are shown.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(3000).constData());
    // A skipped row also exits with 0, so the PASS line is required as well.
    QVERIFY2(output.contains("PASS   : TestUnusableLibrary::windowShowsAndSaysWhy("), output.right(3000).constData());
}

QTEST_MAIN(TestUnusableLibrary)
#include "tst_unusablelibrary.moc"
