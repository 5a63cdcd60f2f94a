#include "app/sappstyle.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QDockWidget>
#include <QtTest>

#include <memory>

// The application's style answers the standard icons the window asks for while
// it is built from what it made once: they must be the pixels the style under
// it gives, in every size, mode and direction, and made without the image
// reader loading every image plug-in.
class TestAppStyle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buildingTheBarsLoadsNoImagePlugin();
    void iconsAreTheBaseStyles_data();
    void iconsAreTheBaseStyles();
};

namespace {
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

QImage drawn(const QIcon& icon, int side, QIcon::Mode mode, qreal ratio)
{
    return icon.pixmap(QSize(side, side), ratio, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

void TestAppStyle::buildingTheBarsLoadsNoImagePlugin()
{
    // Run first: nothing in this process has read an image yet.
    QVERIFY(!mapped("/imageformats/"));
    auto* style = new SAppStyle(QStyleFactory::create(QStringLiteral("fusion")));
    QApplication::setStyle(style);
    QWidget window;
    auto* bar = new QToolBar(&window);
    auto* vertical = new QToolBar(&window);
    vertical->setOrientation(Qt::Vertical);
    auto* dock = new QDockWidget(QStringLiteral("Dock"), &window);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    QVERIFY(!style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).isNull());
    QVERIFY(!style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).isNull());
    QVERIFY2(!mapped("/imageformats/"), "an image plug-in was loaded for the bars' icons");
    // Made once: the docks' buttons share one icon.
    QCOMPARE(style->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, dock).cacheKey(),
             style->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, bar).cacheKey());
}

void TestAppStyle::iconsAreTheBaseStyles_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("rightToLeft");
    const QList<QPair<const char*, QStyle::StandardPixmap>> icons = {
        {"extension right", QStyle::SP_ToolBarHorizontalExtensionButton},
        {"extension down", QStyle::SP_ToolBarVerticalExtensionButton},
        {"title close", QStyle::SP_TitleBarCloseButton},
        {"title normal", QStyle::SP_TitleBarNormalButton},
        {"title min", QStyle::SP_TitleBarMinButton},
        {"title max", QStyle::SP_TitleBarMaxButton},
        {"dock close", QStyle::SP_DockWidgetCloseButton},
        {"not kept: back", QStyle::SP_ArrowBack},
    };
    // Another style than the one whose icons are known passes every request on.
    for (const char* base : {"fusion", "windows"}) {
        for (const auto& [name, which] : icons) {
            for (const bool rightToLeft : {false, true}) {
                QTest::addRow("%s, %s, %s", base, name, rightToLeft ? "right to left" : "left to right")
                    << QString::fromLatin1(base) << int(which) << rightToLeft;
            }
        }
    }
}

void TestAppStyle::iconsAreTheBaseStyles()
{
    QFETCH(QString, base);
    QFETCH(int, which);
    QFETCH(bool, rightToLeft);
    const auto standard = QStyle::StandardPixmap(which);
    const std::unique_ptr<QStyle> own(QStyleFactory::create(base));
    QVERIFY(own);
    SAppStyle style(QStyleFactory::create(base));
    QStyleOption option;
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    // Asked in the other direction first: what was made for one is not given for the other.
    QStyleOption other;
    other.direction = rightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
    style.standardIcon(standard, &other);
    for (int round = 0; round < 2; ++round) {
        const QIcon expected = own->standardIcon(standard, &option);
        const QIcon actual = style.standardIcon(standard, &option);
        QCOMPARE(actual.availableSizes(), expected.availableSizes());
        for (const int side : {5, 8, 10, 16, 20, 24, 32, 48}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                for (const qreal ratio : {1.0, 2.0}) {
                    QVERIFY2(drawn(actual, side, mode, ratio) == drawn(expected, side, mode, ratio),
                             qPrintable(QStringLiteral("round %1, side %2, mode %3, ratio %4")
                                            .arg(round)
                                            .arg(side)
                                            .arg(int(mode))
                                            .arg(ratio)));
                }
            }
        }
    }
}

QTEST_MAIN(TestAppStyle)
#include "tst_appstyle.moc"
