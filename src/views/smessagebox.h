#pragma once

#include <QMessageBox>

// A message box that Escape does not close: the user reads it and presses OK.
class SMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    SMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons = NoButton,
                QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
