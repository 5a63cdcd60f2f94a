#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The program's images as pixels ready to paint. Each PNG the build renders
// comes with its pixels (a .argb resource next to it, stored uncompressed):
// prime() puts them in the pixmap cache under the key QPixmap::load looks a
// file up by, so that the tool bar's icons and the style sheet's images the
// window shows first are painted without reading a PNG, and without the
// image reader loading every image plug-in to ask whether it reads PNG.
// Where a key does not match (another Qt), the PNG is read as before.
class SImageCache
{
public:
    // Puts every image that has its pixels stored into the pixmap cache; returns
    // how many.
    static int prime();
    // The key QPixmap::load keeps the file's pixmap under.
    static QString pixmapKey(const QString& fileName);
    // The pixels of a .argb resource ("SBXI", width, height and a zero as
    // little-endian 32-bit words, then premultiplied ARGB32 rows); null when it
    // is missing or malformed. Read in place where the resource is stored
    // uncompressed and aligned.
    static QImage pixels(const QString& resource);
    // The same from bytes in memory; the image uses them in place where they are
    // aligned, so they must outlive it.
    static QImage pixels(const uchar* data, qint64 size);
    // An image file read as the given format through that format's reader
    // alone: asked to find the format itself, the image reader first loads
    // every image plug-in (and the libraries they need) to ask each.
    static QImage read(const QString& fileName, const char* format);
    // An icon with each of the file's images, read the same way; an ICO file's
    // images of one size are one, the one of most colours in the file.
    static QIcon icon(const QString& fileName, const char* format);
};
