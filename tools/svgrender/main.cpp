// Renders the program's SVG artwork at build time.
// Usage: spoolbox-svgrender [--stored] [--pixels OUT.argb] IN.svg OUT.png|OUT.ico|OUT.gif|OUT.argb [SIZE]
// --stored writes a PNG without compression, for images kept uncompressed in the
// program's resources: read at start-up, they cost a copy instead of an inflate.
// --pixels also writes the PNG's pixels as .argb (below), as reading the PNG back
// and making a pixmap of it gives them: the program puts those in its pixmap
// cache at start instead of decoding the PNGs its window shows first.
// SIZE draws a square image of SIZE pixels (the desktop icons); otherwise the
// drawing's own size.
// A .gif output is a spinner: the drawing turned in twelve steps, looping.
// A .argb output is the image as the program paints it, pixels ready to use,
// for what must show at start before a decoder could run: "SBXI", the width,
// the height and a zero (32 bits each, little-endian), then the rows of premultiplied ARGB32 as
// QImage keeps them in memory (read by SSplashScreen::image()).
#include "gifwriter.h"

#include <QSaveFile>
#include <QtEndian>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {
// "SBXI", width, height, zero, then the premultiplied rows; written aside and
// renamed over, so that a build cut short leaves no half image.
bool writePixels(const QImage& image, const QString& out, QTextStream& err)
{
    QByteArray bytes("SBXI");
    for (const quint32 side : {quint32(image.width()), quint32(image.height()), 0u}) {
        const quint32 stored = qToLittleEndian(side);
        bytes.append(reinterpret_cast<const char*>(&stored), sizeof stored);
    }
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        err << "cannot write " << out << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

QImage render(QSvgRenderer& renderer, const QSize& size, qreal angle)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(angle);
    painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    renderer.render(&painter);
    return image;
}
} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool stored = args.removeAll(QStringLiteral("--stored")) > 0;
    QString pixels;
    if (const qsizetype at = args.indexOf(QStringLiteral("--pixels")); at > 0 && at + 1 < args.size()) {
        pixels = args.at(at + 1);
        args.remove(at, 2);
    }
    QTextStream err(stderr);
    if (args.size() < 3) {
        err << "usage: spoolbox-svgrender [--stored] [--pixels OUT.argb] IN.svg OUT.png|OUT.ico|OUT.gif|OUT.argb [SIZE]\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "cannot read " << args.at(1) << '\n';
        return 1;
    }
    QSize size = renderer.defaultSize();
    if (args.size() > 3) {
        bool ok = false;
        const int side = args.at(3).toInt(&ok);
        if (!ok || side < 1 || side > 1024) {
            err << "SIZE must be 1 to 1024 pixels: " << args.at(3) << '\n';
            return 2;
        }
        size = QSize(side, side);
    }
    const QString out = args.at(2);
    if (out.endsWith(QLatin1String(".gif"))) {
        QList<QImage> frames;
        for (int step = 0; step < 12; ++step)
            frames.append(render(renderer, size, step * 30.0));
        if (!writeAnimatedGif(out, frames, 8)) {
            err << "cannot write " << out << '\n';
            return 1;
        }
        return 0;
    }
    if (out.endsWith(QLatin1String(".argb")))
        return writePixels(render(renderer, size, 0.0), out, err) ? 0 : 1;
    const QImage image = render(renderer, size, 0.0);
    QImageWriter writer(out);
    // Qt's PNG writer maps quality 100 to zlib level 0: stored blocks.
    if (stored)
        writer.setQuality(100);
    if (!writer.write(image)) {
        err << "cannot write " << out << ": " << writer.errorString() << '\n';
        return 1;
    }
    // The pixels reading the PNG back gives (it keeps straight alpha; a pixmap made
    // from it premultiplies), so that both ways to the screen agree exactly.
    if (!pixels.isEmpty()
        && !writePixels(image.convertToFormat(QImage::Format_ARGB32)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                        pixels, err))
        return 1;
    return 0;
}
