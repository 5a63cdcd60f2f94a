// The working folder lives in a shared temporary folder: whatever another user
// plants there (links, folders of their own) must never make the program touch
// anything outside its own folder.

#include "core/sglobals.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A folder of someone else's files that a planted link points at.
struct Victim
{
    QTemporaryDir dir;
    bool make()
    {
        return QDir().mkpath(dir.filePath(QStringLiteral("sub"))) && writeFile(dir.filePath(QStringLiteral("keep.txt")), "a")
               && writeFile(dir.filePath(QStringLiteral("sub/keep.txt")), "b");
    }
    bool intact() const
    {
        QFile a(dir.filePath(QStringLiteral("keep.txt")));
        QFile b(dir.filePath(QStringLiteral("sub/keep.txt")));
        return a.open(QIODevice::ReadOnly) && a.readAll() == "a" && b.open(QIODevice::ReadOnly) && b.readAll() == "b";
    }
};

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

class TestWorkingFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void plantedLinks_data();
    void plantedLinks();
    void ownerOnlyAndPerUser();
    void folderOfAnotherUserIsRefused();
};

void TestWorkingFolder::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
}

void TestWorkingFolder::cleanup()
{
    SGlobals::removeTree(SGlobals::userFolder(), true);
}

void TestWorkingFolder::plantedLinks_data()
{
    QTest::addColumn<QString>("where"); // relative to the user folder
    QTest::newRow("the user folder is a link") << QString();
    QTest::newRow("the working folder is a link") << QStringLiteral("Spoolbox");
    QTest::newRow("a link inside the working folder") << QStringLiteral("Spoolbox/Convert");
}

void TestWorkingFolder::plantedLinks()
{
    QFETCH(QString, where);
    Victim victim;
    QVERIFY(victim.make());
    const QString link = where.isEmpty() ? SGlobals::userFolder() : SGlobals::userFolder() + QLatin1Char('/') + where;
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(victim.dir.path(), link));

    // Preparing (every start) and removing (every close) leave the target alone.
    QVERIFY(SGlobals::prepareWorkingFolder());
    QVERIFY(victim.intact());
    const QFileInfo working(SGlobals::workingFolder());
    QVERIFY(working.isDir() && !working.isSymLink());
    QVERIFY(!QFileInfo(SGlobals::userFolder()).isSymLink());
    QCOMPARE(QDir(SGlobals::workingFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());

    QVERIFY(QFile::link(victim.dir.path(), SGlobals::workingFolder() + QStringLiteral("/again")));
    SGlobals::removeWorkingFolder();
    QVERIFY(victim.intact());
    QVERIFY(!QFileInfo::exists(SGlobals::workingFolder()));
    // A dangling link in the working folder's place goes as well, nothing is created through it.
    const QString nowhere = victim.dir.filePath(QStringLiteral("created-through-link"));
    QVERIFY(QFile::link(nowhere, SGlobals::workingFolder()));
    QVERIFY(SGlobals::prepareWorkingFolder());
    QVERIFY(!QFileInfo::exists(nowhere));
}

void TestWorkingFolder::ownerOnlyAndPerUser()
{
    QVERIFY(SGlobals::prepareWorkingFolder());
    QCOMPARE(modeOf(SGlobals::userFolder()), mode_t(0700));
    QCOMPARE(modeOf(SGlobals::workingFolder()), mode_t(0700));
    // Another user's folder and lock have other names in the same temporary folder.
    QVERIFY(SGlobals::userFolder().endsWith(QLatin1Char('-') + QString::number(::geteuid())));
    QCOMPARE(QFileInfo(SGlobals::instanceLockPath()).path(), SGlobals::userFolder());
    // A loose mode left by someone is tightened again.
    QVERIFY(QFile::setPermissions(SGlobals::workingFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                                 QFileDevice::WriteOther | QFileDevice::ExeOther));
    QVERIFY(SGlobals::prepareWorkingFolder());
    QCOMPARE(modeOf(SGlobals::workingFolder()), mode_t(0700));
}

void TestWorkingFolder::folderOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs to hand a folder to another user");
    QVERIFY(QDir().mkpath(SGlobals::userFolder()));
    QVERIFY(writeFile(SGlobals::userFolder() + QStringLiteral("/theirs.txt"), "theirs"));
    QCOMPARE(::chown(QFile::encodeName(SGlobals::userFolder()).constData(), 4242, 4242), 0);
    QString error;
    QVERIFY(!SGlobals::prepareWorkingFolder(&error));
    QVERIFY2(error.contains(QStringLiteral("belongs to another user")), qPrintable(error));
    QVERIFY(QFile::exists(SGlobals::userFolder() + QStringLiteral("/theirs.txt")));
    QCOMPARE(::chown(QFile::encodeName(SGlobals::userFolder()).constData(), ::geteuid(), ::getegid()), 0);
}

QTEST_GUILESS_MAIN(TestWorkingFolder)
#include "tst_workingfolder.moc"
