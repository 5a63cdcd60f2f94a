/*
 * A message box that installs itself as its own event filter, so a key press of Escape is
 * swallowed before the dialog's own handling can close it.
 */
#include "views/smessagebox.h"

#include <QKeyEvent>

SMessageBox::SMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                         QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags)
{
    installEventFilter(this);
}

bool SMessageBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QMessageBox::eventFilter(watched, event);
}
