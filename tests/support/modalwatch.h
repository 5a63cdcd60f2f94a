#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

// Ends the modal loops a failed assertion would otherwise leave waiting: a
// QVERIFY that fails inside a lambda run by a dialog's exec() returns from the
// lambda only, and the dialog would wait until CTest's time-out. Once the current
// test has failed, every modal dialog is ended. Create one in initTestCase,
// parented to the test object.
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(QObject* parent) : QObject(parent)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [] {
            if (!QTest::currentTestFailed())
                return;
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->done(QDialog::Rejected);
                else
                    modal->close();
                if (QApplication::activeModalWidget() == modal)
                    break;
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
