#pragma once

#include "device/stloop.h"
#include "sync/slooppreviewcache.h"

#include <QObject>
#include <QPointer>
#include <QString>

class SDeviceManagerThread;

// Pedal loops made ready for listening and drawing without a dialog. A copy in
// the cache is answered at once; otherwise the device worker reads the loop in
// the background into the cache and ready or failed follows. The newest request
// wins: a read still running for an older one is replaced.
class SPedalPreview : public QObject
{
    Q_OBJECT
public:
    // The largest pedal file read for listening (ten minutes of 24-bit stereo at 96 kHz is about 350 MB).
    static constexpr quint64 maxFileBytes = 400ull * 1024 * 1024;

    explicit SPedalPreview(SDeviceManagerThread* worker, QObject* parent = nullptr,
                           SLoopPreviewCache cache = SLoopPreviewCache());

    // The copy's path when it is cached; otherwise empty, and the read starts
    // (token comes back with ready or failed).
    QString request(int token, bool internal, const stLoop& loop);
    // Forgets the current request; its read stops.
    void cancel();
    bool isReading() const { return m_readId != 0; }
    int pendingToken() const { return m_token; }
    SLoopPreviewCache& cache() { return m_cache; }

Q_SIGNALS:
    void ready(int token, const QString& path);
    void failed(int token);
    // A read started or ended (the view shows that it is busy).
    void readingChanged(bool reading);

private:
    void onReadFinished(quint64 id, int result);

    QPointer<SDeviceManagerThread> m_worker;
    SLoopPreviewCache m_cache;
    quint64 m_readId = 0;
    int m_token = 0;
    QString m_path;
};
