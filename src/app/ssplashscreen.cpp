#include "app/ssplashscreen.h"

#include "app/simagecache.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

SSplashScreen::SSplashScreen(QWidget* parent, const QPixmap& pixmap, const QString& text, bool persistent)
    : QSplashScreen(pixmap), m_persistent(persistent)
{
    // Qt 6 has no parent constructor; keep the window flags of a splash screen.
    if (parent)
        setParent(parent, windowFlags());
    setAttribute(Qt::WA_DeleteOnClose);
    // The image's rounded corners are see-through; without a compositor a
    // translucent window shows them black, so the window takes the image's shape.
    if (pixmap.hasAlphaChannel())
        setMask(shape(pixmap));
    installEventFilter(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(158, 230, 0, 15);
    m_layout->setAlignment(Qt::AlignLeft);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("SSplashScreenLabelText"));
    m_label->setTextFormat(Qt::RichText);
    // Style sheets cannot colour links, and the palette's blue is unreadable on the
    // dark image: each link carries its colour.
    QString shown = text;
    shown.replace(QStringLiteral("<a "), QStringLiteral("<a style=\"color:%1\" ").arg(linkColor().name()));
    m_label->setText(shown);
    m_layout->addWidget(m_label);
    connect(m_label, &QLabel::linkActivated, this, &SSplashScreen::onLinkActivated);
}

QColor SSplashScreen::linkColor()
{
    return QColor(0xff, 0x8a, 0x2a);
}

QPixmap SSplashScreen::image()
{
    // Pixels ready to paint (written by spoolbox-svgrender): no PNG to inflate
    // before anything shows.
    return QPixmap::fromImage(SImageCache::pixels(QStringLiteral(":/images/Splash/Spoolbox_Splash_01.argb")));
}

QBitmap SSplashScreen::shape(const QPixmap& pixmap)
{
    // Before the window paints: Qt's own mask tests one pixel at a time.
    const QImage image = pixmap.toImage();
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return pixmap.mask();
    QImage bits(image.size(), QImage::Format_MonoLSB);
    if (bits.isNull())
        return pixmap.mask();
    bits.setColorCount(2);
    bits.setColor(0, QColor(Qt::color0).rgba());
    bits.setColor(1, QColor(Qt::color1).rgba());
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        uchar* out = bits.scanLine(y);
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uchar byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                byte |= uchar(row[x + bit] > 0xffffffu) << bit;
            out[x >> 3] = byte;
        }
        if (x < width) {
            uchar byte = 0;
            for (int bit = 0; x + bit < width; ++bit)
                byte |= uchar(row[x + bit] > 0xffffffu) << bit;
            out[x >> 3] = byte;
        }
    }
    return QBitmap::fromImage(std::move(bits));
}

void SSplashScreen::keyPressEvent(QKeyEvent* event)
{
    // The About box goes with Escape like any dialog; the start-up splash stays.
    if (!m_persistent && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QSplashScreen::keyPressEvent(event);
}

void SSplashScreen::onLinkActivated(QString url)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

bool SSplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        if (m_persistent)
            return true;
        // Let links in the label be clicked; any other click closes the About box.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (m_label->geometry().contains(pos))
            return true;
    }
    return QSplashScreen::eventFilter(watched, event);
}
