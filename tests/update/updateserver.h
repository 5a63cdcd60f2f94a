#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QObject;
class QThread;

// A small HTTP/1.1 server on 127.0.0.1 for the update tests, served on a thread of
// its own (the program downloads synchronously on the test's thread). Each path
// answers the way its route says, faults included.
class UpdateServer
{
public:
    struct Route
    {
        enum E_KIND
        {
            E_OK,        // 200 with Content-Length
            E_STATUS,    // `status` (e.g. 404) with body as an HTML page
            E_REDIRECT,  // 302 to `location`
            E_TRUNCATED, // Content-Length of the whole body, then `cutAt` bytes and a clean close
            E_DROPPED,   // chunked; `cutAt` bytes, then the connection is reset
            E_SLOW,      // 200 with Content-Length, `chunk` bytes every `intervalMs`
            E_HELD,      // 200 with Content-Length; `cutAt` bytes, the rest once release() is called
        };
        E_KIND kind = E_OK;
        QByteArray body;
        QByteArray contentType = "application/xml";
        int status = 404;
        QString location;
        qint64 cutAt = 0;
        int chunk = 1024;
        int intervalMs = 20;
    };

    UpdateServer();
    ~UpdateServer();

    bool start();
    quint16 port() const { return m_port; }
    QString url(const QString& path) const;

    void setRoute(const QString& path, const Route& route);
    void serve(const QString& path, const QByteArray& body, const QByteArray& type = "application/xml");
    // Lets held answers send the rest of their body.
    void release() { m_released = true; }
    // Held answers wait again (for the next test).
    void hold() { m_released = false; }
    // How many requests reached the path.
    int hits(const QString& path) const;

    // Used by the serving side.
    bool route(const QString& path, Route* out);
    bool released() const { return m_released.load(); }

private:
    class Core;
    QThread* m_thread = nullptr;
    QObject* m_anchor = nullptr; // lives on the serving thread
    Core* m_core = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_lock;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    std::atomic<bool> m_released {false};
};
