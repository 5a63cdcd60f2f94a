/*
 * Runs the spoolbox-cli binary as a child process against a local update server and a virtual
 * pedal, then checks its exit code, standard output, standard error and its --json object.
 * initTestCase starts the server once and serves the image and a failing route. init starts a
 * fresh pedal before every test function and data row, so no firmware file written earlier is seen
 * later. Each test serves its own targets document at /targets.xml, then calls cli with common(),
 * which points the program at the pedal's port and at that document.
 */
#include "../tools/clijsonschema.h"
#include "update/sfirmwareupdateprocedure.h"
#include "updatefixture.h"
#include "testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace UpdateFixture;

// spoolbox-cli firmware check|update and app check against the local update
// server and the virtual pedal: the same procedures as the window.
class TestCliUpdate : public QObject
{
    Q_OBJECT
private:
    // Started once and shared by all tests. A route set by one test stays served until it is
    // replaced, so every test serves /targets.xml itself before it runs the program.
    UpdateServer m_server;
    // Replaced by init for every row, so the pedal's firmware folder starts empty each time.
    std::unique_ptr<Pedal> m_pedal;
    struct Run
    {
        // -1 when the program did not start or did not finish in time; -2 when it ended
        // abnormally; otherwise its exit code.
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    // Starts the program with args, writes input to its standard input and closes it, then waits
    // up to 120 s and collects both output streams. The caller's comparison of code then fails on
    // a hang or a crash instead of blocking the test.
    Run cli(const QStringList& args, const QByteArray& input = QByteArray());
    QStringList common() const
    {
        // The arguments shared by the firmware commands. appCheck builds its own list without
        // --port, because the app check needs no pedal.
        return {QStringLiteral("--port"), m_pedal->sim->portPath(), QStringLiteral("--targets-url"),
                m_server.url(QStringLiteral("/targets.xml"))};
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void firmwareCheck_data();
    void firmwareCheck();
    void firmwareUpdate_data();
    void firmwareUpdate();
    void updateNamesTheCheckCause_data();
    void updateNamesTheCheckCause();
    void appCheck();
};

TestCliUpdate::Run TestCliUpdate::cli(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    process.start(TestEnv::binary(QStringLiteral("spoolbox-cli")), args);
    Run run;
    if (!process.waitForStarted(30000))
        return run;
    // Closing the write channel sends end of file. An empty input therefore reads as no answer to
    // the prompt rather than a wait; the "no answer" row expects exit code 1 and nothing written.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return run;
    // A crash is kept apart from an exit code, so a crash never matches an expected 0 or 1.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestCliUpdate::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_server.start());
    m_server.serve(QStringLiteral("/fw/upd_alto_130.tar"), image(), "application/x-tar");
    // An E_STATUS route for gone.tar. The "404" row of firmwareUpdate points the targets document
    // at it, and the route must make the download fail before anything is written.
    UpdateServer::Route gone;
    gone.kind = UpdateServer::Route::E_STATUS;
    m_server.setRoute(QStringLiteral("/fw/gone.tar"), gone);
}

void TestCliUpdate::init()
{
    m_pedal = startPedal();
    QVERIFY(m_pedal);
}

void TestCliUpdate::firmwareCheck_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");
    QTest::newRow("newer") << "1.3.0" << true;
    // The program reports the installed version as "1203" (checked below) and does not count
    // "1.02.03" as newer than it.
    QTest::newRow("not newer") << "1.02.03" << false;
}

void TestCliUpdate::firmwareCheck()
{
    QFETCH(QString, version);
    QFETCH(bool, newer);
    m_server.serve(QStringLiteral("/targets.xml"),
                   document({{version, m_server.url(QStringLiteral("/fw/upd_alto_130.tar"))}}));
    // The JSON object must pass the shared schema before its fields are read, so a missing or
    // renamed key fails here with the schema's own message.
    const Run json = cli(common() + QStringList {QStringLiteral("firmware"), QStringLiteral("check"), QStringLiteral("--json")});
    QCOMPARE(json.code, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QVERIFY2(CliJsonSchema::violation(object).isEmpty(), qPrintable(CliJsonSchema::violation(object)));
    QCOMPARE(object.value(QStringLiteral("installed")).toString(), QStringLiteral("1203"));
    QCOMPARE(object.value(QStringLiteral("newest")).toString(), version);
    QCOMPARE(object.value(QStringLiteral("newer")).toBool(), newer);
    QCOMPARE(object.value(QStringLiteral("product")).toString(), QStringLiteral("Ostino Alto HD"));
    const Run plain = cli(common() + QStringList {QStringLiteral("firmware"), QStringLiteral("check")});
    QCOMPARE(plain.code, 0);
    // Plain output lays out labels in a fixed-width column, so the spacing is part of what is
    // matched.
    QVERIFY(plain.out.contains(newer ? "newer     yes" : "newer     no"));
    // A check writes nothing.
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());

    // No server: a failure, said on standard error.
    QTcpServer probe;
    // Port 0 makes the system pick a free port. Closing the probe right after leaves an address
    // where nothing listens, so the connection is refused at once rather than timing out.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString dead = QStringLiteral("http://127.0.0.1:%1/targets.xml").arg(probe.serverPort());
    probe.close();
    const Run offline = cli({QStringLiteral("--port"), m_pedal->sim->portPath(), QStringLiteral("--targets-url"), dead,
                             QStringLiteral("firmware"), QStringLiteral("check")});
    QCOMPARE(offline.code, 1);
    QVERIFY2(offline.err.contains("no targets file"), offline.err.constData());
}

void TestCliUpdate::firmwareUpdate_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");
    QTest::newRow("--yes") << "upd_alto_130.tar" << QStringList {"--yes"} << QByteArray() << 0 << true;
    QTest::newRow("answered y") << "upd_alto_130.tar" << QStringList() << QByteArray("y\n") << 0 << true;
    // Empty input meets end of file at the prompt, and the program then declines: exit code 1, and
    // no file on the pedal.
    QTest::newRow("no answer") << "upd_alto_130.tar" << QStringList() << QByteArray() << 1 << false;
    QTest::newRow("answered n") << "upd_alto_130.tar" << QStringList() << QByteArray("n\n") << 1 << false;
    QTest::newRow("404") << "gone.tar" << QStringList {"--yes"} << QByteArray() << 1 << false;
}

void TestCliUpdate::updateNamesTheCheckCause_data()
{
    QTest::addColumn<QByteArray>("targets"); // empty: not served (404)
    QTest::newRow("404") << QByteArray();
    QTest::newRow("HTML answer") << QByteArray("<!DOCTYPE html><html><body>Sign in</body></html>");
    QTest::newRow("not XML") << QByteArray("\x01\x02 garbage");
}

// firmware update stops with the words firmware check uses, never "check your
// internet connection" for a server that answered.
void TestCliUpdate::updateNamesTheCheckCause()
{
    QFETCH(QByteArray, targets);
    UpdateServer::Route route;
    // An empty row body means no document at all: the route answers with a status instead of a
    // body.
    route.kind = targets.isEmpty() ? UpdateServer::Route::E_STATUS : UpdateServer::Route::E_OK;
    route.body = targets;
    // Every row is served as text/html, so the document is judged by its bytes and not by its
    // content type.
    route.contentType = "text/html";
    m_server.setRoute(QStringLiteral("/targets.xml"), route);
    const Run check = cli(common() + QStringList {QStringLiteral("firmware"), QStringLiteral("check")});
    const Run update = cli(common() + QStringList {QStringLiteral("firmware"), QStringLiteral("update"),
                                                   QStringLiteral("--yes")});
    QCOMPARE(check.code, 1);
    QCOMPARE(update.code, 1);
    // An update stops with exactly the one-line message that a check gives for the same document.
    QCOMPARE(update.err, check.err);
    QCOMPARE(update.err.count('\n'), 1);
    QVERIFY2(!update.err.contains("internet connection"), update.err.constData());
    QCOMPARE(m_pedal->firmwareFiles(), QStringList());
}

void TestCliUpdate::firmwareUpdate()
{
    QFETCH(QString, image);
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(bool, written);
    m_server.serve(QStringLiteral("/targets.xml"),
                   document({{QStringLiteral("1.3.0"), m_server.url(QStringLiteral("/fw/") + image)}}));
    // The flags and the standard input together decide whether the transfer is confirmed.
    const Run run = cli(common() + QStringList {QStringLiteral("firmware"), QStringLiteral("update")} + flags, input);
    QVERIFY2(run.code == code, run.err.constData());
    QVERIFY(run.out.contains("Firmware Version 1.3.0 is available"));
    if (written) {
        QVERIFY(run.out.contains("Update Transfer Succeeded"));
        // A written image must match the served bytes exactly, under the image's own file name.
        QCOMPARE(m_pedal->firmwareFile(image), UpdateFixture::image());
    } else {
        QCOMPARE(m_pedal->firmwareFiles(), QStringList());
        QVERIFY(!run.out.contains("Succeeded"));
        QVERIFY(!run.err.isEmpty());
    }
}

void TestCliUpdate::appCheck()
{
    // A document with no firmware entries and application version 2.6.0, so only the app check has
    // anything to compare.
    m_server.serve(QStringLiteral("/targets.xml"), document({}, QStringLiteral("2.6.0")));
    const QStringList args {QStringLiteral("--targets-url"), m_server.url(QStringLiteral("/targets.xml")),
                            QStringLiteral("app"), QStringLiteral("check"), QStringLiteral("--json")};
    Run run = cli(args);
    QCOMPARE(run.code, 0);
    QJsonObject object = QJsonDocument::fromJson(run.out).object();
    QVERIFY2(CliJsonSchema::violation(object).isEmpty(), qPrintable(CliJsonSchema::violation(object)));
    QCOMPARE(object.value(QStringLiteral("newest")).toString(), QStringLiteral("2.6.0"));
    QVERIFY(object.value(QStringLiteral("newer")).toBool());
    QVERIFY(object.value(QStringLiteral("page")).toString().startsWith(QStringLiteral("https://")));
    // The installed version the program has just reported is served as the newest, so it must not
    // be offered as newer.
    m_server.serve(QStringLiteral("/targets.xml"), document({}, object.value(QStringLiteral("installed")).toString()));
    run = cli(args);
    QCOMPARE(run.code, 0);
    QVERIFY(!QJsonDocument::fromJson(run.out).object().value(QStringLiteral("newer")).toBool());
    // The app entry is listed only under product 8 here, so the check exits with 1 and says the
    // product is "not listed".
    m_server.serve(QStringLiteral("/targets.xml"), document({}, QStringLiteral("2.6.0"), -1, 8));
    run = cli(args);
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains("not listed"));
}

QTEST_GUILESS_MAIN(TestCliUpdate)
#include "tst_cliupdate.moc"
