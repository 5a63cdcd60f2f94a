/*
 * Serves pedal loop previews: request answers from the cache or starts a background read on the
 * worker. m_readId and m_token describe the one read in flight. onReadFinished accepts only the
 * worker's signal whose id matches m_readId, then emits ready or failed with that token.
 * readingChanged fires only when the busy state actually flips.
 */
#include "sync/spedalpreview.h"

#include "core/slog.h"
#include "device/sdevicemanagerthread.h"

#include <QDir>

SPedalPreview::SPedalPreview(SDeviceManagerThread* worker, QObject* parent, SLoopPreviewCache cache)
    : QObject(parent), m_worker(worker), m_cache(std::move(cache))
{
    if (m_worker)
        connect(m_worker, &SDeviceManagerThread::backgroundReadFinished, this, &SPedalPreview::onReadFinished);
}

QString SPedalPreview::request(int token, bool internal, const stLoop& loop)
{
    const QString key = SLoopPreviewCache::keyFor(internal, loop);
    const QString cached = m_cache.find(key);
    // A cache hit cancels any older read so that its result is never delivered.
    if (!cached.isEmpty()) {
        cancel();
        return cached;
    }
    const bool wasReading = isReading();
    m_token = token;
    m_path = m_cache.pathFor(key);
    if (!m_worker || !QDir().mkpath(m_cache.folder())) {
        SLOG_WARN("No place to read %s into", qUtf8Printable(loop.filePath));
        m_readId = 0;
        // failed is queued, so the caller gets the empty return first and the signal afterwards,
        // just as on the asynchronous path.
        QMetaObject::invokeMethod(this, [this, token] { Q_EMIT failed(token); }, Qt::QueuedConnection);
        if (wasReading)
            Q_EMIT readingChanged(false);
        return QString();
    }
    // A read in progress for an older request ends as cancelled.
    m_readId = m_worker->readInBackground(loop.filePath, m_path, maxFileBytes);
    // Replacing a running read keeps the view busy, so readingChanged(true) is emitted only when
    // idle before.
    if (!wasReading)
        Q_EMIT readingChanged(true);
    return QString();
}

void SPedalPreview::cancel()
{
    const quint64 id = m_readId;
    m_readId = 0;
    m_token = 0;
    if (id == 0)
        return;
    if (m_worker)
        m_worker->cancelBackgroundRead(id);
    Q_EMIT readingChanged(false);
}

void SPedalPreview::onReadFinished(quint64 id, int result)
{
    // An id of 0 never matches, because m_readId is 0 exactly when no read is pending.
    if (id == 0 || id != m_readId)
        return; // a replaced read, or someone else's
    m_readId = 0;
    const int token = m_token;
    m_token = 0;
    Q_EMIT readingChanged(false);
    if (result == SDeviceManagerThread::backgroundReadDone) {
        m_cache.trim(m_path);
        Q_EMIT ready(token, m_path);
    } else {
        Q_EMIT failed(token);
    }
}
