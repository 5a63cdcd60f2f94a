#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// The application's style: the platform's own, with the standard icons the
// window asks for while it is built made once instead of at every request.
// The docks' title bar buttons ask for their icons thirty times before the
// first paint, each time drawn again from the style's built-in images; the
// tool bar's extension button reads its images through the image reader,
// which loads every image plug-in to ask whether it reads them. Installed
// under the style sheet, which still answers first where it sets an icon.
class SAppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the given style, or the platform's (null).
    explicit SAppStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    QIcon extensionIcon(StandardPixmap which, bool rightToLeft) const;

    mutable QHash<int, QIcon> m_icons;
};
