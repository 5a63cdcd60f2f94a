#include "app/simagecache.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QtEndian>
#include <QtTest>

// The images primed into the pixmap cache at start must be what reading their
// PNGs would give, and QPixmap::load must find them there: otherwise the window
// would paint other pixels, or read every PNG anyway.
class TestImageCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void primedImageIsItsPng_data();
    void primedImageIsItsPng();
    void malformedPixelsAreRefused_data();
    void malformedPixelsAreRefused();
    void iconIsQIconsOwn_data();
    void iconIsQIconsOwn();
};

namespace {
QStringList stems()
{
    QFile list(QStringLiteral(":/images/pixels.txt"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty())
            names << QStringLiteral(":/images/") + QString::fromUtf8(line);
    return names;
}

void appendWord(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// An ICO file with the given images, each 2 x 2 pixels of one colour at the
// given depth (24 or 32 bits), as Windows stores them: a bitmap upside down
// with its transparency mask after it.
QByteArray icoFile(const QList<QPair<int, QRgb>>& images)
{
    QByteArray file;
    appendWord(file, 0, 2);
    appendWord(file, 1, 2);
    appendWord(file, quint32(images.size()), 2);
    QList<QByteArray> bitmaps;
    for (const auto& [depth, colour] : images) {
        QByteArray bitmap;
        appendWord(bitmap, 40, 4);
        appendWord(bitmap, 2, 4);
        appendWord(bitmap, 4, 4); // the mask's rows counted in
        appendWord(bitmap, 1, 2);
        appendWord(bitmap, quint32(depth), 2);
        for (int i = 0; i < 6; ++i)
            appendWord(bitmap, 0, 4);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                bitmap.append(char(qBlue(colour))).append(char(qGreen(colour))).append(char(qRed(colour)));
                if (depth == 32)
                    bitmap.append(char(qAlpha(colour)));
            }
            if (depth == 24)
                bitmap.append(2, '\0'); // rows padded to four bytes
        }
        bitmap.append(8, '\0'); // the mask: every pixel shown
        bitmaps << bitmap;
    }
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        file.append(char(2)).append(char(2)).append(char(0)).append(char(0));
        appendWord(file, 1, 2);
        appendWord(file, quint32(images[i].first), 2);
        appendWord(file, quint32(bitmaps[i].size()), 4);
        appendWord(file, offset, 4);
        offset += quint32(bitmaps[i].size());
    }
    for (const QByteArray& bitmap : std::as_const(bitmaps))
        file += bitmap;
    return file;
}

bool mapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name.toUtf8());
}
} // namespace

void TestImageCache::initTestCase()
{
    // The tool bar's images and the style sheet's are among them.
    const QStringList names = stems();
    QVERIFY(names.contains(QStringLiteral(":/images/ToolBar/new")));
    QVERIFY(names.contains(QStringLiteral(":/images/ToolBar/tool_bg_02")));
    QVERIFY(names.contains(QStringLiteral(":/images/Resource/dock_title")));
    QCOMPARE(SImageCache::prime(), names.size());
    // Primed once: a second call finds them all there.
    QCOMPARE(SImageCache::prime(), 0);
    // Loading every one of them reads no PNG: the image reader, which loads every
    // image plug-in to ask whether it reads PNG, never ran.
    for (const QString& stem : names)
        QVERIFY2(!QPixmap(stem + QStringLiteral(".png")).isNull(), qPrintable(stem));
    QVERIFY2(!mapped(QStringLiteral("/imageformats/")), "a primed image was read from its PNG");
}

void TestImageCache::primedImageIsItsPng_data()
{
    QTest::addColumn<QString>("stem");
    for (const QString& stem : stems())
        QTest::newRow(qPrintable(stem)) << stem;
}

void TestImageCache::primedImageIsItsPng()
{
    QFETCH(QString, stem);
    const QString png = stem + QStringLiteral(".png");
    // QPixmap::load finds the primed pixmap under its own key...
    QPixmap primed;
    QVERIFY(QPixmapCache::find(SImageCache::pixmapKey(png), &primed));
    QCOMPARE(QPixmap(png).cacheKey(), primed.cacheKey());
    // ...and it has the pixels of the PNG, as a pixmap made from it has them.
    QImageReader reader(png, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage decoded = reader.read();
    QVERIFY2(!decoded.isNull(), qPrintable(reader.errorString()));
    const QImage expected =
        QPixmap::fromImage(decoded).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage actual = primed.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY2(actual == expected, qPrintable(stem));
}

void TestImageCache::malformedPixelsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    const auto header = [](const char* magic, quint32 width, quint32 height) {
        QByteArray bytes(magic, 4);
        for (const quint32 word : {width, height, 0u}) {
            const quint32 little = qToLittleEndian(word);
            bytes.append(reinterpret_cast<const char*>(&little), 4);
        }
        return bytes;
    };
    QTest::newRow("one pixel") << header("SBXI", 1, 1) + QByteArray("\x44\x33\x22\x80", 4) << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("short header") << QByteArray("SBXI\x01\x00", 6) << false;
    QTest::newRow("wrong magic") << header("PNG ", 1, 1) + QByteArray(4, '\x7f') << false;
    QTest::newRow("rows missing") << header("SBXI", 2, 2) + QByteArray(12, '\x7f') << false;
    QTest::newRow("rows beyond") << header("SBXI", 1, 1) + QByteArray(8, '\x7f') << false;
    QTest::newRow("zero width") << header("SBXI", 0, 4) << false;
    QTest::newRow("huge") << header("SBXI", 100000, 100000) + QByteArray(16, '\x7f') << false;
}

// Bytes that are not what the build writes give no image rather than a read past
// their end; what it writes gives its pixels.
void TestImageCache::malformedPixelsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const QImage image = SImageCache::pixels(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    QCOMPARE(!image.isNull(), valid);
    if (valid) {
        QCOMPARE(image.size(), QSize(1, 1));
        // Premultiplied ARGB32 as QImage keeps it: the little-endian word 0x80223344.
        QCOMPARE(reinterpret_cast<const quint32*>(image.constScanLine(0))[0], 0x80223344u);
    }
}

void TestImageCache::iconIsQIconsOwn_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the program's icon") << QStringLiteral(":/images/Spoolbox.ico");
    // One size twice: the image of more colours is kept, wherever it stands.
    const QRgb red = qRgb(200, 0, 0), blue = qRgb(0, 0, 200);
    const QList<QPair<QString, QList<QPair<int, QRgb>>>> made = {
        {QStringLiteral("one image"), {{32, red}}},
        {QStringLiteral("deeper second"), {{24, red}, {32, blue}}},
        {QStringLiteral("deeper first"), {{32, blue}, {24, red}}},
    };
    for (const auto& [name, images] : made) {
        const QString path = QDir::temp().filePath(name + QStringLiteral(".ico"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(icoFile(images)) > 0);
        file.close();
        QTest::newRow(qPrintable(name)) << path;
    }
}

// The window's icon, read through the ICO reader alone, is the icon QIcon makes
// of the file, whose reading first loads every image plug-in.
void TestImageCache::iconIsQIconsOwn()
{
    QFETCH(QString, file);
    const QIcon icon = SImageCache::icon(file, "ico");
    QVERIFY(!icon.isNull());
    QVERIFY(mapped(QStringLiteral("/imageformats/libqico")));
    const QIcon expected(file);
    QCOMPARE(icon.availableSizes(), expected.availableSizes());
    for (const QSize& size : expected.availableSizes()) {
        QVERIFY(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32)
                == expected.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

QTEST_MAIN(TestImageCache)
#include "tst_imagecache.moc"
