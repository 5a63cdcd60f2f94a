/*
 * Runs a small HTTP/1.1 server on a thread of its own and answers each request from a route looked
 * up by path. start() puts an anchor object on a new thread, queues the creation of the listening
 * Core there, and blocks until the port is known. Each accepted socket gets an Exchange that
 * buffers the request up to the blank line, asks route() for the path, and writes the answer at
 * once or over time from a timer. Routes and hit counts are shared between the test thread and the
 * serving thread under m_lock, and the release flag is an atomic.
 */
#include "updateserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
// Any code without a listed phrase gets the word "Status", so 403 gives "HTTP/1.1 403 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// One request on one connection.
class Exchange : public QObject
{
public:
    // The Exchange is a child of its socket, so it and its timer go when the socket is deleted,
    // which happens later on disconnect. The timer runs only for slow and held answers.
    Exchange(QTcpSocket* socket, UpdateServer& server) : QObject(socket), m_socket(socket), m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
    }

private:
    // Bytes pile up until the header's blank line arrives; after that m_answered makes further
    // data a no-op, so a connection gets at most one answer.
    void onRead()
    {
        m_request += m_socket->readAll();
        if (m_answered || !m_request.contains("\r\n\r\n"))
            return;
        m_answered = true;
        // The second space-separated word of the request line is the path; if the line has no
        // space, value(1) gives an empty path.
        const QList<QByteArray> words = m_request.left(m_request.indexOf("\r\n")).split(' ');
        const QString path = QString::fromLatin1(words.value(1));
        // An unknown path becomes a 404 with the default page, and route() has still counted the
        // hit.
        if (!m_server.route(path, &m_route)) {
            m_route = UpdateServer::Route();
            m_route.kind = UpdateServer::Route::E_STATUS;
            m_route.status = 404;
        }
        answer();
    }

    void head(int status, const QByteArray& extra)
    {
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" + extra
                        + "Connection: close\r\n\r\n");
    }

    void answer()
    {
        using R = UpdateServer::Route;
        // The length is always that of the whole body, so truncated and held answers announce more
        // than they send at first.
        const QByteArray length = "Content-Length: " + QByteArray::number(m_route.body.size()) + "\r\n";
        const QByteArray type = "Content-Type: " + m_route.contentType + "\r\n";
        switch (m_route.kind) {
        case R::E_OK:
            head(200, type + length);
            m_socket->write(m_route.body);
            finish();
            break;
        case R::E_STATUS: {
            const QByteArray page = m_route.body.isEmpty()
                                        ? QByteArray("<!DOCTYPE HTML><html><body>Not here</body></html>")
                                        : m_route.body;
            head(m_route.status, "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size())
                                     + "\r\n");
            m_socket->write(page);
            finish();
            break;
        }
        case R::E_REDIRECT:
            head(302, "Location: " + m_route.location.toLatin1() + "\r\nContent-Length: 0\r\n");
            finish();
            break;
        case R::E_TRUNCATED:
            head(200, type + length);
            // With a 1000-byte body and cutAt 300, Content-Length says 1000 but only 300 bytes
            // come before a normal close.
            m_socket->write(m_route.body.left(m_route.cutAt));
            finish();
            break;
        case R::E_DROPPED: {
            // No length is announced; the single chunk carries its size in hex (300 bytes as
            // "12c") and no closing zero chunk follows.
            head(200, type + "Transfer-Encoding: chunked\r\n");
            const QByteArray part = m_route.body.left(m_route.cutAt);
            m_socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
            m_socket->flush();
            // Give the bytes a moment on the wire, then reset the connection.
            QTimer::singleShot(100, m_socket, [socket = m_socket] { socket->abort(); });
            break;
        }
        // A slow answer starts from byte 0, chunk bytes per tick; a held answer sends cutAt bytes
        // now and polls every 10 ms for release().
        case R::E_SLOW:
        case R::E_HELD:
            head(200, type + length);
            if (m_route.kind == R::E_HELD) {
                m_socket->write(m_route.body.left(m_route.cutAt));
                m_sent = m_route.cutAt;
            }
            m_timer.setInterval(m_route.kind == R::E_SLOW ? m_route.intervalMs : 10);
            m_timer.start();
            break;
        }
    }

    // A 2500-byte slow body with chunk 1024 leaves in ticks of 1024, 1024 and 452 bytes; m_sent
    // reaches 3072, which is at least the size, so the timer stops.
    void step()
    {
        if (m_route.kind == UpdateServer::Route::E_HELD) {
            if (!m_server.released())
                return;
            m_socket->write(m_route.body.mid(m_sent));
            m_sent = m_route.body.size();
        } else {
            m_socket->write(m_route.body.mid(m_sent, m_route.chunk));
            m_sent += m_route.chunk;
        }
        if (m_sent >= m_route.body.size()) {
            m_timer.stop();
            finish();
        }
    }

    // Because every answer says Connection: close, closing right after flushing ends the exchange.
    void finish()
    {
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    UpdateServer& m_server;
    UpdateServer::Route m_route;
    QByteArray m_request;
    bool m_answered = false;
    qint64 m_sent = 0;
    QTimer m_timer;
};
} // namespace

class UpdateServer::Core : public QTcpServer
{
public:
    explicit Core(UpdateServer& owner) : m_owner(owner)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Loops, since one newConnection signal can stand for several pending sockets.
            while (QTcpSocket* socket = nextPendingConnection())
                new Exchange(socket, m_owner);
        });
    }

private:
    UpdateServer& m_owner;
};

UpdateServer::UpdateServer() = default;

// Core is deleted on its own thread through the anchor, blocking until done, before the thread
// quits; the anchor and the thread are deleted only after wait() returns.
UpdateServer::~UpdateServer()
{
    if (m_thread) {
        QMetaObject::invokeMethod(m_anchor, [this] { delete m_core; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_anchor;
        delete m_thread;
    }
}

bool UpdateServer::start()
{
    // The lambda below runs on the serving thread but writes ready and listening on this stack;
    // that is valid only because acquire() waits for its release(). Port 0 lets the system choose
    // a free port.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("UpdateServer"));
    m_anchor = new QObject;
    m_anchor->moveToThread(m_thread);
    m_thread->start();
    QSemaphore ready;
    bool listening = false;
    QMetaObject::invokeMethod(
        m_anchor,
        [this, &ready, &listening] {
            m_core = new Core(*this);
            listening = m_core->listen(QHostAddress::LocalHost, 0);
            m_port = m_core->serverPort();
            ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
    return listening;
}

QString UpdateServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void UpdateServer::setRoute(const QString& path, const Route& route)
{
    QMutexLocker locker(&m_lock);
    // Replaces an earlier route for the same path.
    m_routes.insert(path, route);
}

void UpdateServer::serve(const QString& path, const QByteArray& body, const QByteArray& type)
{
    Route route;
    route.body = body;
    route.contentType = type;
    setRoute(path, route);
}

bool UpdateServer::route(const QString& path, Route* out)
{
    QMutexLocker locker(&m_lock);
    // Counted before the lookup, so unknown paths are counted too; the route is copied out so the
    // Exchange keeps it after the lock is released.
    ++m_hits[path];
    const auto found = m_routes.constFind(path);
    if (found == m_routes.constEnd())
        return false;
    *out = *found;
    return true;
}

int UpdateServer::hits(const QString& path) const
{
    QMutexLocker locker(&m_lock);
    // Zero for a path never requested.
    return m_hits.value(path);
}
