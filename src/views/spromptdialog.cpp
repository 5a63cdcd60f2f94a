/*
 * Builds a prompt dialog with three parts: a white panel holding an icon and word-wrapped text, a
 * column of radio buttons, and a centred row of push buttons. Buttons are added after
 * construction. Any push button added through addButton closes the dialog and is remembered as the
 * clicked one. Radio buttons record whichever one was last checked. The first radio button added
 * is checked automatically, so one option is always selected once any exist.
 */
#include "views/spromptdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// The dialog is parented to the parent's top-level window rather than to the widget itself, so it
// belongs to the window even when a nested widget is passed. With no parent it is top-level.
SPromptDialog::SPromptDialog(const QString& text, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SPromptDialog"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 10);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("SPromptDialogWidgetMessage"));
    panel->setStyleSheet(QStringLiteral("QWidget{background: white}"));
    auto* message = new QHBoxLayout(panel);
    message->setContentsMargins(10, 10, 10, 10);
    message->setSpacing(10);
    m_iconLabel = new QLabel(panel);
    m_iconLabel->setObjectName(QStringLiteral("SPromptDialogLabelIcon"));
    m_textLabel = new QLabel(text, panel);
    m_textLabel->setObjectName(QStringLiteral("SPromptDialogLabelText"));
    m_textLabel->setWordWrap(true);
    message->addWidget(m_iconLabel, 0, Qt::AlignLeft);
    message->addWidget(m_textLabel, 1, Qt::AlignLeft);
    main->addWidget(panel);
    main->addSpacing(10);

    m_radioLayout = new QVBoxLayout;
    m_radioLayout->setContentsMargins(10, 0, 10, 0);
    m_radioLayout->setSpacing(5);
    main->addLayout(m_radioLayout);
    main->addSpacing(10);

    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setSpacing(10);
    // There are two expanding spacers, and addButton inserts each button before the last one. This
    // keeps every button between them, so the row stays centred whatever its count.
    m_buttonLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    main->addLayout(m_buttonLayout);
}

void SPromptDialog::setText(const QString& text)
{
    m_textLabel->setText(text);
}

void SPromptDialog::setIconPixmap(const QPixmap& pixmap)
{
    m_iconLabel->setPixmap(pixmap);
}

QPushButton* SPromptDialog::addButton(const QString& text)
{
    auto* button = new QPushButton(text, this);
    addButton(button);
    return button;
}

void SPromptDialog::addButton(QPushButton* button)
{
    if (!button)
        return;
    // With autoDefault off, pressing Enter does not fire whichever button happens to be focused.
    button->setAutoDefault(false);
    // Before the trailing spacer, so the buttons stay centred.
    m_buttonLayout->insertWidget(m_buttonLayout->count() - 1, button);
    // UniqueConnection stops a button passed in twice from calling the slot twice per click.
    connect(button, &QPushButton::clicked, this, &SPromptDialog::onPushButtonClicked, Qt::UniqueConnection);
}

QRadioButton* SPromptDialog::addRadioButton(const QString& text)
{
    auto* button = new QRadioButton(text, this);
    addRadioButton(button);
    return button;
}

void SPromptDialog::addRadioButton(QRadioButton* button)
{
    if (!button)
        return;
    m_radioLayout->addWidget(button);
    connect(button, &QRadioButton::toggled, this, &SPromptDialog::onRadioButtonToggled, Qt::UniqueConnection);
    // The toggled connection made just above must exist before setChecked. The first radio's
    // toggled(true) then sets m_selectedRadio, so later radios are added unchecked.
    if (!m_selectedRadio)
        button->setChecked(true);
}

void SPromptDialog::onPushButtonClicked()
{
    // qobject_cast yields null if the slot runs without a button sender.
    m_clickedButton = qobject_cast<QAbstractButton*>(sender());
    close();
}

void SPromptDialog::onRadioButtonToggled(bool checked)
{
    // An auto-exclusive sibling that loses its check emits toggled(false). That call is ignored
    // here, so only the newly checked radio is kept.
    if (checked)
        m_selectedRadio = qobject_cast<QRadioButton*>(sender());
}
