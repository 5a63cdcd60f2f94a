// spoolbox-demo as a user starts and ends it: help on the terminal, a library of
// its own with loops and a LoopList, and a stop signal that ends the program and
// the virtual pedal it started.
#include "core/sglobals.h"
#include "testenv.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

class TestDemo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void help();
    void stopSignalEndsEverything_data();
    void stopSignalEndsEverything();
};

namespace {
bool programRunning()
{
    // The program holds its single-instance lock while it runs: a lock whose process is alive.
    QLockFile lock(SGlobals::instanceLockPath());
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) && pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
} // namespace

void TestDemo::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(QFile::exists(TestEnv::binary(QStringLiteral("spoolbox-demo"))));
}

void TestDemo::help()
{
    QProcess demo;
    demo.start(TestEnv::binary(QStringLiteral("spoolbox-demo")), {QStringLiteral("--help")});
    QVERIFY(demo.waitForFinished(20000));
    QCOMPARE(demo.exitCode(), 0);
    QVERIFY(demo.readAllStandardOutput().startsWith("Usage: spoolbox-demo"));
    // Nothing was started or made.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                  + QStringLiteral("/spoolbox-demo-pedal"))
                 .exists());
}

void TestDemo::stopSignalEndsEverything_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestDemo::stopSignalEndsEverything()
{
    QFETCH(int, signal);
    QProcess demo;
    // A failed check still ends the demo the way a user would, so nothing outlives the test.
    struct Ender
    {
        QProcess& process;
        ~Ender()
        {
            if (process.state() != QProcess::NotRunning) {
                ::kill(pid_t(process.processId()), SIGTERM);
                process.waitForFinished(30000);
            }
        }
    } ender {demo};
    demo.start(TestEnv::binary(QStringLiteral("spoolbox-demo")), {});
    QVERIFY(demo.waitForStarted(20000));
    // The pedal reports its port; then the program starts and takes its lock.
    QString said;
    QRegularExpressionMatch port;
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromLocal8Bit(demo.readAllStandardError()),
                              port = QRegularExpression(QStringLiteral("on (\\S+)\\n")).match(said))
                                 .hasMatch(),
                             TestEnv::settleTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(programRunning(), TestEnv::settleTimeoutMs);
    QVERIFY(QFile::exists(port.captured(1)));

    // The demo's own library: loops and a LoopList, beside the pedal's folders.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/spoolbox-demo-pedal/home");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(home + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("SELECT count(*) FROM loops WHERE inlibrary='true'")) && query.next(),
                 qPrintable(said));
        QVERIFY2(query.value(0).toInt() >= 3, qPrintable(query.value(0).toString() + said));
        QVERIFY(query.exec(QStringLiteral("SELECT name FROM looplists")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Demo Set"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    // The user's own library was not touched.
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/Vantorra/Spoolbox/Spoolbox.db.sqlite")));

    ::kill(pid_t(demo.processId()), signal);
    QVERIFY(demo.waitForFinished(TestEnv::settleTimeoutMs));
    QCOMPARE(demo.exitCode(), 128 + signal);
    QVERIFY(!programRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(port.captured(1)), TestEnv::settleTimeoutMs);
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
