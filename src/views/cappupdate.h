#pragma once

#include "update/sappupdateprocedure.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// One check for a newer version of the program, with message boxes on the given
// window; on the user's Yes the product page opens in the browser.
class CAppUpdate : public QObject
{
    Q_OBJECT
public:
    explicit CAppUpdate(QWidget* window, QObject* parent = nullptr);

    bool checkForUpdate();
    const stAppCheck& lastCheck() const { return m_last; }

private:
    QPointer<QWidget> m_window;
    stAppCheck m_last;
};
