#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include "modalwatch.h"

#include <functional>

// Answers the modal dialogs that show while it lives, one step each, in order,
// and keeps what each said ("ClassName: text|informative text"). Dialogs of the
// classes in passThrough (a progress dialog) are left alone. A dialog that is
// not in the script is rejected at once, so a wrong turn fails instead of
// hanging; so is every dialog once the test has failed.
class DialogScript : public QObject
{
public:
    using Step = std::function<void(QWidget* dialog)>;
    explicit DialogScript(QList<Step> steps, QSet<QString> passThrough = {QStringLiteral("SProgressDialog")})
        : m_steps(std::move(steps)), m_passThrough(std::move(passThrough))
    {
        ++ModalWatch::answerers();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    ~DialogScript() override { --ModalWatch::answerers(); }
    QStringList seen;
    bool done() const { return m_steps.isEmpty(); }

    // Clicks a message box's button; wantDefault (when given) must be its default.
    static Step answer(QMessageBox::StandardButton button, int wantDefault = -1)
    {
        return [button, wantDefault](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            if (wantDefault >= 0)
                QCOMPARE(int(box->standardButton(box->defaultButton())), wantDefault);
            QTimer::singleShot(0, box->button(button), &QAbstractButton::click);
        };
    }
    // Clicks the push button with this text (a prompt dialog's Yes or No).
    static Step click(const QString& text)
    {
        return [text](QWidget* widget) {
            for (QPushButton* each : widget->findChildren<QPushButton*>()) {
                if (each->text() == text) {
                    QTimer::singleShot(0, each, &QAbstractButton::click);
                    return;
                }
            }
            QFAIL(qPrintable(QStringLiteral("no button ") + text));
        };
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        if (m_passThrough.contains(QString::fromLatin1(modal->metaObject()->className())))
            return;
        m_last = modal;
        const QString kind = QString::fromLatin1(modal->metaObject()->className());
        if (m_steps.isEmpty() || QTest::currentTestFailed()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            seen << QStringLiteral("unexpected ") + kind + (box ? QStringLiteral(": ") + box->text() : QString());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        QString text;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text = box->text() + QLatin1Char('|') + box->informativeText();
        else {
            QStringList labels;
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    labels << label->text();
            }
            text = labels.join(QLatin1Char('|'));
        }
        seen << kind + QStringLiteral(": ") + text;
        const Step step = m_steps.takeFirst();
        step(modal);
    }

    QList<Step> m_steps;
    QSet<QString> m_passThrough;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Answers every message box that shows while it lives, in order, and keeps each
// one's text, title and default button. Once the answers are used up, every
// further box gets fallback. NoButton presses Return, as a hurried user would; an
// answer the box does not offer clicks its default button (or its first).
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers = {},
                         QMessageBox::StandardButton fallback = QMessageBox::Yes)
        : m_answers(std::move(answers)), m_fallback(fallback)
    {
        ++ModalWatch::answerers();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }

    ~BoxAnswerer() override { --ModalWatch::answerers(); }
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::StandardButton> defaults;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        titles << box->windowTitle();
        defaults << (box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton);
        const QMessageBox::StandardButton wanted = m_answers.isEmpty() ? m_fallback : m_answers.takeFirst();
        if (wanted == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        QAbstractButton* button = box->button(wanted);
        if (!button)
            button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                          : box->buttons().value(0);
        if (button)
            button->click();
    }

    QList<QMessageBox::StandardButton> m_answers;
    QMessageBox::StandardButton m_fallback;
    QTimer m_timer;
};
