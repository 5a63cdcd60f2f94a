#include "app/simagecache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QResource>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
constexpr qint64 kHeader = 16;
constexpr quint32 kMaxSide = 4096;

// As Qt writes numbers into its pixmap keys: the bytes in memory order, each as
// its low and then its high hex digit.
template <typename T>
QString hexBytes(T value)
{
    static const char digits[] = "0123456789abcdef";
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    QString text;
    text.reserve(int(sizeof(T)) * 2);
    for (const unsigned char byte : bytes) {
        text += QLatin1Char(digits[byte & 0xf]);
        text += QLatin1Char(digits[byte >> 4]);
    }
    return text;
}

// QPixmap::load's key: path, modification time, size and the kind of pixmap (0,
// a pixmap, for one loaded from a file).
QString key(const QString& path, const QDateTime& modified, qint64 size)
{
    return QStringLiteral("qt_pixmap") + path + hexBytes<uint>(uint(modified.toSecsSinceEpoch()))
           + hexBytes<quint64>(quint64(size)) + hexBytes<uint>(0);
}
} // namespace

QString SImageCache::pixmapKey(const QString& fileName)
{
    const QFileInfo info(fileName);
    return key(info.absoluteFilePath(), info.lastModified(), info.size());
}

QImage SImageCache::pixels(const QString& resource)
{
    const QResource stored(resource);
    if (stored.compressionAlgorithm() == QResource::NoCompression)
        return pixels(stored.data(), stored.size()); // in place: resources live as long as the program
    // Unpacked here: the image takes its own copy.
    const QByteArray unpacked = stored.uncompressedData();
    return pixels(reinterpret_cast<const uchar*>(unpacked.constData()), unpacked.size()).copy();
}

QImage SImageCache::pixels(const uchar* data, qint64 size)
{
    if (!data || size < kHeader || std::memcmp(data, "SBXI", 4) != 0)
        return QImage();
    const quint32 width = qFromLittleEndian<quint32>(data + 4);
    const quint32 height = qFromLittleEndian<quint32>(data + 8);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide
        || size - kHeader != qint64(width) * height * 4)
        return QImage();
    const uchar* rows = data + kHeader;
    const QImage inPlace(rows, int(width), int(height), int(width * 4), QImage::Format_ARGB32_Premultiplied);
    // QImage reads its pixels as whole words: copied when they are not aligned for it.
    if (reinterpret_cast<quintptr>(rows) % alignof(quint32) != 0)
        return inPlace.copy();
    return inPlace;
}

int SImageCache::prime()
{
    // The build lists the images that have their pixels stored, one path under
    // :/images a line, without its ending.
    const QResource list(QStringLiteral(":/images/pixels.txt"));
    const QByteArray names = list.compressionAlgorithm() == QResource::NoCompression
                                 ? QByteArray::fromRawData(reinterpret_cast<const char*>(list.data()), list.size())
                                 : list.uncompressedData();
    int primed = 0;
    for (const QByteArray& name : names.split('\n')) {
        if (name.isEmpty())
            continue;
        const QString stem = QStringLiteral(":/images/") + QString::fromUtf8(name);
        const QString png = stem + QStringLiteral(".png");
        // A resource's path is its absolute path.
        const QResource file(png);
        if (!file.isValid())
            continue;
        const QString cacheKey = key(png, file.lastModified(), file.uncompressedSize());
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            continue;
        const QImage image = pixels(stem + QStringLiteral(".argb"));
        if (!image.isNull() && QPixmapCache::insert(cacheKey, QPixmap::fromImage(image)))
            ++primed;
    }
    return primed;
}

QImage SImageCache::read(const QString& fileName, const char* format)
{
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon SImageCache::icon(const QString& fileName, const char* format)
{
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    QList<QImage> images;
    QImage image;
    // As QIcon keeps an ICO file's images: where the file has one size more than
    // once, the image that had the most colours (the reader says which).
    const auto depth = [](const QImage& each) {
        const QString original = each.text(QStringLiteral("_q_icoOrigDepth"));
        return original.isEmpty() ? each.depth() : original.toInt();
    };
    // Each image once: a file whose reader never says it is at the end stops
    // at as many as an ICO directory can list.
    for (int count = 0; count < 65536 && reader.read(&image) && image.size().isValid(); ++count) {
        auto same = std::find_if(images.begin(), images.end(),
                                 [&image](const QImage& each) { return each.size() == image.size(); });
        if (same == images.end())
            images.append(image);
        else if (depth(image) > depth(*same))
            *same = image;
        if (!reader.jumpToNextImage())
            break;
    }
    QIcon icon;
    for (const QImage& each : std::as_const(images))
        icon.addPixmap(QPixmap::fromImage(each));
    return icon;
}
