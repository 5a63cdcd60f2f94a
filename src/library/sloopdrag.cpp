/*
 * Builds and reads the two in-process drag payloads. A records drag stores its record list and
 * source widget in a static registry under a random nonzero 64-bit token, and only the token and
 * press row travel in the mime data. A drop reads them with readRecordsData, may ask sourceOf, and
 * then either take hands the list over or discard drops it; either way the token is forgotten. A
 * LoopList drag carries only its id.
 */
#include "library/sloopdrag.h"

#include "library/ssqltablemodel.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <unordered_map>

const QString SLoopDrag::recordsFormat = QStringLiteral("Application/Vantorra/Spoolbox/DragnDropFiles");
const QString SLoopDrag::loopListFormat = QStringLiteral("Application/Vantorra/Spoolbox/DragnDropLoopList");

namespace {
struct Entry
{
    QList<QSqlRecord> records;
    QPointer<QWidget> source;
};

std::unordered_map<quint64, Entry>& registry()
{
    // Each entry's QPointer turns null when its source widget is destroyed, which sourceOf then
    // reports as nullptr.
    static std::unordered_map<quint64, Entry> entries;
    return entries;
}

// QDataStream writes a quint64 handle as 8 bytes and the qint32 press row as 4.
constexpr qsizetype kRecordsPayloadSize = 8 + 4;
constexpr qsizetype kLoopListPayloadSize = 4;

// The bytes of format, or nothing when they are missing or not exactly size long.
QByteArray payloadOf(const QMimeData* data, const QString& format, qsizetype size)
{
    if (!data || !data->hasFormat(format))
        return QByteArray();
    const QByteArray payload = data->data(format);
    // A payload that is longer or shorter than expected is refused before any streaming.
    return payload.size() == size ? payload : QByteArray();
}
} // namespace

QMimeData* SLoopDrag::createRecordsData(QList<QSqlRecord> records, QWidget* source, int pressRow, quint64* token)
{
    quint64 handle = 0;
    // Drawing again until the value is nonzero and unused keeps every live token distinct and 0
    // never handed out.
    do {
        handle = QRandomGenerator::system()->generate64();
    } while (handle == 0 || registry().count(handle) != 0);
    registry().emplace(handle, Entry {std::move(records), source});

    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << handle << qint32(pressRow);
    auto* data = new QMimeData;
    data->setData(recordsFormat, payload);
    // The loops' files as well, for the desktop's file manager and other programs;
    // inside the program the records format wins. A pedal loop's file is on the pedal.
    QList<QUrl> urls;
    // records was moved into the registry, so the list is read back from there.
    for (const QSqlRecord& record : registry().at(handle).records) {
        const QFileInfo file(record.value(QStringLiteral("filepath")).toString());
        if (!SSqlTableModel::isDeviceRow(record) && file.isAbsolute() && file.isFile())
            urls << QUrl::fromLocalFile(file.absoluteFilePath());
    }
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (token)
        *token = handle;
    return data;
}

bool SLoopDrag::readRecordsData(const QMimeData* data, quint64& token, qint32& pressRow)
{
    const QByteArray payload = payloadOf(data, recordsFormat, kRecordsPayloadSize);
    if (payload.isEmpty())
        return false;
    QDataStream in(payload);
    in >> token >> pressRow;
    return in.status() == QDataStream::Ok;
}

QWidget* SLoopDrag::sourceOf(quint64 token)
{
    const auto it = registry().find(token);
    return it == registry().end() ? nullptr : it->second.source.data();
}

bool SLoopDrag::take(quint64 token, QList<QSqlRecord>& records)
{
    auto it = registry().find(token);
    if (it == registry().end())
        return false;
    // The list is moved out and the entry erased, so each token can be taken once.
    records = std::move(it->second.records);
    registry().erase(it);
    return true;
}

void SLoopDrag::discard(quint64 token)
{
    // Erasing by key does nothing for a token that is not registered.
    registry().erase(token);
}

QMimeData* SLoopDrag::createLoopListData(int loopListId)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << qint32(loopListId);
    auto* data = new QMimeData;
    data->setData(loopListFormat, payload);
    return data;
}

bool SLoopDrag::readLoopListData(const QMimeData* data, int& loopListId)
{
    const QByteArray payload = payloadOf(data, loopListFormat, kLoopListPayloadSize);
    if (payload.isEmpty())
        return false;
    QDataStream in(payload);
    qint32 id = 0;
    in >> id;
    if (in.status() != QDataStream::Ok)
        return false;
    // loopListId is left unchanged unless the payload was read in full.
    loopListId = id;
    return true;
}
