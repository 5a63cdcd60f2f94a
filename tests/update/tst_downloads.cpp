#include "update/downloadimagethread.h"
#include "update/targetsinfodownloadthread.h"
#include "testenv.h"
#include "updateserver.h"

#include <QTcpServer>
#include <QtTest>

#include <atomic>

// Downloads against a real HTTP server on 127.0.0.1: only a whole answer with a
// success status counts.
class TestDownloads : public QObject
{
    Q_OBJECT
private:
    UpdateServer m_server;
    static QByteArray body(int size);

private Q_SLOTS:
    void initTestCase();
    void wholeAnswers_data();
    void wholeAnswers();
    void failedAnswers_data();
    void failedAnswers();
    void targetsDocumentChecks_data();
    void targetsDocumentChecks();
    void progressOfSlowDownload();
    void stalledServerTimesOut();
    void imageThreadStatus_data();
    void imageThreadStatus();
    void imageThreadStopsWhileBlocked();
};

// Bytes that follow from their index, so any dropped, repeated or shifted block makes the
// comparison unequal. For example, i = 300 gives (2100 + 1) & 0xFF = 53. The i / 251 term shifts
// the pattern every 251 bytes, so it does not repeat every 256.
QByteArray TestDownloads::body(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 7 + i / 251) & 0xFF));
    return bytes;
}

void TestDownloads::initTestCase()
{
    TESTENV_REQUIRE_ISOLATION();
    QVERIFY(m_server.start());
    // The timeout is static and holds for every FileDownloader. stalledServerTimesOut lowers it
    // and then puts 3000 back.
    FileDownloader::setTimeoutMs(3000);
    m_server.serve(QStringLiteral("/doc.xml"), "<Config/>");
    m_server.serve(QStringLiteral("/big.bin"), body(300000), "application/octet-stream");
    UpdateServer::Route redirect;
    redirect.kind = UpdateServer::Route::E_REDIRECT;
    redirect.location = m_server.url(QStringLiteral("/big.bin"));
    m_server.setRoute(QStringLiteral("/moved.bin"), redirect);
    UpdateServer::Route loop;
    loop.kind = UpdateServer::Route::E_REDIRECT;
    loop.location = m_server.url(QStringLiteral("/loop"));
    // A route that redirects to itself. The downloader must give up with E_HTTP_STATUS rather than
    // follow it for ever.
    m_server.setRoute(QStringLiteral("/loop"), loop);
    UpdateServer::Route truncated;
    truncated.kind = UpdateServer::Route::E_TRUNCATED;
    truncated.body = body(300000);
    // The full 300000-byte body is announced, but the answer stops at 150000. The length mismatch
    // must read as E_TRUNCATED, not as a short success.
    truncated.cutAt = 150000;
    m_server.setRoute(QStringLiteral("/truncated.bin"), truncated);
    UpdateServer::Route dropped;
    dropped.kind = UpdateServer::Route::E_DROPPED;
    dropped.body = body(300000);
    // The connection is dropped partway through the body, which the rows expect as E_DROPPED, a
    // different failure from the truncated answer.
    dropped.cutAt = 100000;
    m_server.setRoute(QStringLiteral("/dropped.bin"), dropped);
    UpdateServer::Route error;
    error.kind = UpdateServer::Route::E_STATUS;
    error.status = 500;
    m_server.setRoute(QStringLiteral("/error.xml"), error);
}

void TestDownloads::wholeAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/big.bin";
    QTest::newRow("redirect followed") << "/moved.bin";
}

void TestDownloads::wholeAnswers()
{
    QFETCH(QString, path);
    FileDownloader downloader;
    const auto bytes = downloader.download(m_server.url(path), {}, nullptr, 1024);
    // On failure the downloader's own text is printed, so a broken redirect shows its cause.
    QVERIFY2(bytes, qPrintable(downloader.failureText()));
    QCOMPARE(*bytes, body(300000));
    QCOMPARE(downloader.failure(), FileDownloader::E_NONE);
}

void TestDownloads::failedAnswers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("failure");
    QTest::newRow("404") << "/missing.xml" << int(FileDownloader::E_HTTP_STATUS);
    QTest::newRow("500") << "/error.xml" << int(FileDownloader::E_HTTP_STATUS);
    QTest::newRow("cut short of Content-Length") << "/truncated.bin" << int(FileDownloader::E_TRUNCATED);
    QTest::newRow("dropped mid-body") << "/dropped.bin" << int(FileDownloader::E_DROPPED);
    QTest::newRow("endless redirects") << "/loop" << int(FileDownloader::E_HTTP_STATUS);
    // PORT is replaced with a port that was free a moment ago; see failedAnswers.
    QTest::newRow("nobody listening") << "http://127.0.0.1:PORT/doc.xml" << int(FileDownloader::E_NO_CONNECTION);
    QTest::newRow("file scheme") << "file:///etc/hostname" << int(FileDownloader::E_BAD_ADDRESS);
    QTest::newRow("ftp scheme") << "ftp://127.0.0.1/doc.xml" << int(FileDownloader::E_BAD_ADDRESS);
    // A plain path that is not sent to the server, because failedAnswers only routes paths that do
    // not start with /nonexistent.
    QTest::newRow("missing local file") << "/nonexistent/doc.xml" << int(FileDownloader::E_NO_CONNECTION);
}

void TestDownloads::failedAnswers()
{
    QFETCH(QString, address);
    QFETCH(int, failure);
    if (address.contains(QLatin1String("PORT"))) {
        // A port that was just free: nobody answers there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        address.replace(QLatin1String("PORT"), QString::number(probe.serverPort()));
        probe.close();
    } else if (address.startsWith(QLatin1Char('/')) && !address.startsWith(QLatin1String("/nonexistent"))) {
        address = m_server.url(address);
    }
    FileDownloader downloader;
    QVERIFY(!downloader.download(address, {}, nullptr, 1024));
    QCOMPARE(int(downloader.failure()), failure);
    QVERIFY(!downloader.failureText().isEmpty());
    if (failure == FileDownloader::E_HTTP_STATUS)
        QVERIFY(downloader.failureText().contains(QString::number(downloader.httpStatus())));
}

void TestDownloads::targetsDocumentChecks_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("document");
    QTest::newRow("xml") << QByteArray("<Config/>") << true;
    QTest::newRow("web page") << QByteArray("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html></html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blank") << QByteArray("  \r\n") << false;
}

void TestDownloads::targetsDocumentChecks()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, document);
    // Served as text/html in every row, so only the body decides whether it counts as a document.
    m_server.serve(QStringLiteral("/answer.xml"), answer, "text/html");
    const QString address = m_server.url(QStringLiteral("/answer.xml"));
    // The address list given to the constructor is not used by downloadTargets, which takes its
    // address as a parameter.
    TargetsInfoDownloadThread targets({address});
    const auto text = targets.downloadTargets(address);
    QCOMPARE(bool(text), document);
    if (document)
        QCOMPARE(*text, answer);
    else
        QCOMPARE(targets.failure(), FileDownloader::E_NOT_A_DOCUMENT);
    // A file too large for a targets document is refused while it comes in.
    UpdateServer::Route huge;
    // 5 MiB of spaces, served with the route's default kind. It must be refused for its size,
    // E_TOO_LARGE, and not for being blank.
    huge.body = QByteArray(5 * 1024 * 1024, ' ');
    m_server.setRoute(QStringLiteral("/huge.xml"), huge);
    TargetsInfoDownloadThread hugeTargets({});
    QVERIFY(!hugeTargets.downloadTargets(m_server.url(QStringLiteral("/huge.xml"))));
    QCOMPARE(hugeTargets.failure(), FileDownloader::E_TOO_LARGE);
}

void TestDownloads::progressOfSlowDownload()
{
    UpdateServer::Route slow;
    slow.kind = UpdateServer::Route::E_SLOW;
    slow.body = body(40 * 1024);
    // 40 KiB sent in 2048-byte chunks every 25 ms: 20 chunks over about half a second, which
    // leaves room for the at-least-10 progress calls checked below.
    slow.chunk = 2048;
    slow.intervalMs = 25;
    m_server.setRoute(QStringLiteral("/slow.bin"), slow);
    FileDownloader downloader;
    QList<int> percentages;
    QStringList texts;
    const auto bytes = downloader.download(m_server.url(QStringLiteral("/slow.bin")), {}, nullptr, 1024,
                                           [&](int percentage, const QString& text) {
                                               percentages << percentage;
                                               texts << text;
                                           });
    QVERIFY2(bytes, qPrintable(downloader.failureText()));
    QCOMPARE(bytes->size(), 40 * 1024);
    QVERIFY(percentages.size() >= 10);
    // Percentages may repeat but must never go down, and the last one is 100.
    QVERIFY(std::is_sorted(percentages.cbegin(), percentages.cend()));
    QCOMPARE(percentages.last(), 100);
    // The final text gives the size in whole KB: 40 * 1024 bytes reads as "40 KB".
    QCOMPARE(texts.last(), QStringLiteral("Downloaded 40 KB..."));
}

void TestDownloads::stalledServerTimesOut()
{
    UpdateServer::Route held;
    held.kind = UpdateServer::Route::E_HELD;
    held.body = body(50000);
    // The server sends the first 1000 bytes and then holds the rest, so only the downloader's
    // timeout can end the wait.
    held.cutAt = 1000;
    m_server.setRoute(QStringLiteral("/stalled.bin"), held);
    FileDownloader::setTimeoutMs(1000);
    FileDownloader downloader;
    const auto bytes = downloader.download(m_server.url(QStringLiteral("/stalled.bin")), {}, nullptr, 1024);
    // The default is put back before any check, so a failure here does not leave the short timeout
    // on later tests.
    FileDownloader::setTimeoutMs(3000);
    QVERIFY(!bytes);
    // A stall may be reported as either kind of cut answer; both are accepted.
    QVERIFY(downloader.failure() == FileDownloader::E_TRUNCATED || downloader.failure() == FileDownloader::E_DROPPED);
}

void TestDownloads::imageThreadStatus_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    // One row starts with the text shown and is expected as E_IMAGE; an HTML page and an empty
    // answer are both expected as E_NOT_AN_IMAGE.
    QTest::newRow("image") << QByteArray("mnt/nandfs/usr/") + body(5000) << int(DownloadImageThread::E_IMAGE);
    QTest::newRow("not an image") << QByteArray("<html>sorry</html>") << int(DownloadImageThread::E_NOT_AN_IMAGE);
    QTest::newRow("nothing") << QByteArray() << int(DownloadImageThread::E_NOT_AN_IMAGE);
}

void TestDownloads::imageThreadStatus()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    m_server.serve(QStringLiteral("/image.tar"), answer, "application/x-tar");
    DownloadImageThread thread(m_server.url(QStringLiteral("/image.tar")));
    std::atomic<int> finished {0};
    // The sink runs on the download thread, hence the atomic. It must be called exactly once per
    // run.
    thread.setFinishedSink([&finished] { ++finished; });
    QVERIFY(thread.start());
    QVERIFY(thread.waitForStop(60000));
    QCOMPARE(finished.load(), 1);
    QCOMPARE(thread.status(), status);
    // image() holds the served bytes only when the status is 0; in every other case it must be
    // absent or empty.
    QCOMPARE(thread.image() ? *thread.image() : QByteArray(), status == 0 ? answer : QByteArray());
    // A failed download is status 2.
    DownloadImageThread missing(m_server.url(QStringLiteral("/missing.tar")));
    // run() is called directly on the test's thread, with no start(), so the status can be read as
    // soon as it returns.
    missing.run();
    QCOMPARE(missing.status(), int(DownloadImageThread::E_NOTHING));
    QCOMPARE(missing.failure(), FileDownloader::E_HTTP_STATUS);
}

void TestDownloads::imageThreadStopsWhileBlocked()
{
    UpdateServer::Route held;
    held.kind = UpdateServer::Route::E_HELD;
    // The body starts with the text shown and is held after 20000 bytes, so the thread blocks in a
    // read partway through.
    held.body = QByteArray("mnt/") + body(100000);
    held.cutAt = 20000;
    m_server.setRoute(QStringLiteral("/held.tar"), held);
    DownloadImageThread thread(m_server.url(QStringLiteral("/held.tar")));
    std::atomic<int> reported {0};
    // Counts progress reports; reaching 10 shows the thread is well into the download before it is
    // stopped.
    thread.setProgressSink([&reported](int, const QString&) { ++reported; });
    QVERIFY(thread.start());
    // Blocked in a read, waiting for bytes the server holds back.
    QTRY_VERIFY_WITH_TIMEOUT(reported.load() >= 10, 30000);
    QVERIFY(thread.isRunning());
    // A stop must end a thread that is still waiting for bytes. The result is E_ABORTED, with no
    // status and no image kept.
    thread.requestStop();
    QVERIFY(thread.waitForStop(30000));
    QCOMPARE(thread.status(), int(DownloadImageThread::E_NOTHING));
    QCOMPARE(thread.failure(), FileDownloader::E_ABORTED);
    QVERIFY(!thread.image());
}

QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
