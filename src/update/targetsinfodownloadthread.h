#pragma once

#include "update/filedownloader.h"
#include "update/targetproduct.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Fetches the update targets document. Both checks call downloadTargets() on the
// GUI thread and parse the text themselves; run() tries every address in turn and
// keeps the parsed result (status 0 parsed, 1 parse error, 2 no document).
class TargetsInfoDownloadThread : public FileDownloader
{
public:
    TargetsInfoDownloadThread(const QStringList& addresses, void* caller = nullptr,
                              DownloadListener* listener = nullptr);
    ~TargetsInfoDownloadThread() override;

    // The document's text, or null when there is none: no connection, an error
    // status, an empty answer or a web page in its place (failure() says which).
    std::unique_ptr<QByteArray> downloadTargets(const QString& address);

    void run();
    int status() const { return m_status; }
    const QList<TargetProduct>* result() const { return m_result.get(); }
    QString errorText() const { return m_errorText; }
    void* caller() const { return m_caller; }

private:
    QStringList m_addresses;
    DownloadListener* m_listener = nullptr;
    void* m_caller = nullptr;
    int m_status = 3;
    std::unique_ptr<QList<TargetProduct>> m_result;
    QString m_errorText;
};
