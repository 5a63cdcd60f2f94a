/*
 * Caches the standard icons of the title bar, dock close and tool bar extension buttons, but only
 * over the fusion base style. Any other pixmap or base style goes straight to QProxyStyle. The
 * cache is keyed by pixmap and layout direction. The extension icons are built from the common
 * style's PNG resources through SImageCache::read, and the base style serves whatever cannot be
 * built that way.
 */
#include "app/sappstyle.h"

#include "app/simagecache.h"

#include <QGuiApplication>
#include <QStyleOption>
#include <QWidget>

namespace {
// Where the common style keeps the tool bar's extension images, smallest first.
const char* const kExtensionRight[] = {"toolbar-ext-h-8.png", "toolbar-ext-h-16.png", "toolbar-ext-h-32.png"};
const char* const kExtensionLeft[] = {"toolbar-ext-h-rtl-8.png", "toolbar-ext-h-rtl-16.png",
                                      "toolbar-ext-h-rtl-32.png"};
const char* const kExtensionDown[] = {"toolbar-ext-v-5.png", "toolbar-ext-v-10.png", "toolbar-ext-v-20.png"};

// The pixmaps whose icons are cached; any other is asked of the base style on every request.
bool keptOnce(QStyle::StandardPixmap which)
{
    switch (which) {
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_TitleBarNormalButton:
    case QStyle::SP_TitleBarMinButton:
    case QStyle::SP_TitleBarMaxButton:
    case QStyle::SP_TitleBarShadeButton:
    case QStyle::SP_TitleBarUnshadeButton:
    case QStyle::SP_TitleBarContextHelpButton:
    case QStyle::SP_DockWidgetCloseButton:
    case QStyle::SP_ToolBarHorizontalExtensionButton:
    case QStyle::SP_ToolBarVerticalExtensionButton:
        return true;
    default:
        return false;
    }
}
} // namespace

SAppStyle::SAppStyle(QStyle* base) : QProxyStyle(base) {}

QIcon SAppStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // Known to depend on nothing but the direction only in the style the
    // program starts with where no desktop chooses another.
    if (!keptOnce(which) || baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return QProxyStyle::standardIcon(which, option, widget);
    // The direction comes from the option first, then the widget, then the application.
    const Qt::LayoutDirection direction = option ? option->direction
                                          : widget ? widget->layoutDirection()
                                                   : QGuiApplication::layoutDirection();
    const bool rightToLeft = direction == Qt::RightToLeft;
    // Each pixmap gets two slots, one per direction. For example, value 5 gives key 10
    // left-to-right and 11 right-to-left.
    const int key = int(which) * 2 + (rightToLeft ? 1 : 0);
    const auto kept = m_icons.constFind(key);
    if (kept != m_icons.constEnd())
        return *kept;
    QIcon icon = extensionIcon(which, rightToLeft);
    // A null extension icon means either a non-extension pixmap or a missing image. The base
    // style's icon is cached instead, so the base is asked only once per key.
    if (icon.isNull())
        icon = QProxyStyle::standardIcon(which, option, widget);
    // m_icons is mutable because standardIcon is const.
    m_icons.insert(key, icon);
    return icon;
}

QIcon SAppStyle::extensionIcon(StandardPixmap which, bool rightToLeft) const
{
    // The style's own images, read as the PNGs they are.
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
        return QIcon();
    // The vertical button uses the same images in both directions.
    const char* const* names = which == SP_ToolBarVerticalExtensionButton ? kExtensionDown
                               : rightToLeft                              ? kExtensionLeft
                                                                          : kExtensionRight;
    QIcon icon;
    // All three sizes must read. One missing gives a null icon, so a partial set is never cached.
    for (int i = 0; i < 3; ++i) {
        const QImage image = SImageCache::read(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + QLatin1String(names[i]), "png");
        if (image.isNull())
            return QIcon(); // another Qt keeps them elsewhere: the base style reads them
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
