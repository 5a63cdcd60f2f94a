#pragma once

#include <QBitmap>
#include <QColor>
#include <QSplashScreen>

class QLabel;
class QVBoxLayout;

// Start-up splash ("Loading...") and the About box: the splash image with a rich-text label.
class SSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    SSplashScreen(QWidget* parent, const QPixmap& pixmap, const QString& text, bool persistent);

    bool isPersistent() const { return m_persistent; }
    QLabel* label() const { return m_label; }
    // Colour of the About box's link, readable on the image behind it.
    static QColor linkColor();
    // The splash image, kept in the resources as the pixels it is painted
    // with; null when they are missing or do not add up.
    static QPixmap image();
    // The window's shape: every pixel that is not wholly transparent, as
    // QPixmap::mask() gives it, read eight pixels a byte from the image.
    static QBitmap shape(const QPixmap& pixmap);

public Q_SLOTS:
    void onLinkActivated(QString url);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_label = nullptr;
    bool m_persistent = false;
};
