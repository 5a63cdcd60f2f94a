#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

// Ends the modal loops a failed assertion would otherwise leave waiting: a
// QVERIFY that fails inside a lambda run by a dialog's exec() returns from the
// lambda only, and the dialog would wait until CTest's time-out. Once the current
// test has failed, every modal dialog is ended. Create one in initTestCase,
// parented to the test object. With unansweredBoxesFail, a message box shown
// while no DialogScript or BoxAnswerer lives fails the test and is closed too,
// so a box nobody expected never waits for CTest's time-out.
class ModalWatch : public QObject
{
public:
    // DialogScript and BoxAnswerer count themselves here while they live.
    static int& answerers()
    {
        static int live = 0;
        return live;
    }

    explicit ModalWatch(QObject* parent, bool unansweredBoxesFail = false) : QObject(parent)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [unansweredBoxesFail] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (unansweredBoxesFail && box && box->isVisible() && answerers() == 0 && !QTest::currentTestFailed())
                QTest::qFail(qPrintable(QStringLiteral("unanswered message box: ") + box->text()), __FILE__, __LINE__);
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
