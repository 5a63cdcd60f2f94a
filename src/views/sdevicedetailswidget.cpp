/*
 * Asks the pedal for its identity once, when the widget is constructed, and lays it out as pairs
 * of labels above an OK button that closes the enclosing dialog. With no handler, no port, or a
 * nonzero whoAmI result, the widget stays empty, with no layout at all.
 */
#include "views/sdevicedetailswidget.h"

#include "core/slog.h"
#include "device/sdevicehandler.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SDeviceDetailsWidget::SDeviceDetailsWidget(SDeviceHandler* handler, QWidget* parent) : QWidget(parent)
{
    SLOG_SCOPE();
    stDeviceInfo info;
    // The short-circuit order matters: client() is asked only after both the handler and its port
    // are known to be present.
    if (!handler || !handler->port() || handler->client().whoAmI(info) != 0) {
        SLOG_WARN("The device did not tell who it is");
        return;
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 15, 15, 15);
    auto* form = new QFormLayout;
    form->setSpacing(20);
    const auto add = [this, form](const QString& label, const QString& value) {
        auto* shown = new QLabel(value, this);
        // The identity is there to be copied into a support request.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(new QLabel(label, this), shown);
    };
    add(tr("Device Name:"), info.name);
    add(tr("Device ID:"), QString::number(info.deviceId));
    add(tr("Family ID:"), QString::number(info.familyId));
    add(tr("Firmware Version:"), firmwareText(info.firmwareVersion));
    add(tr("Protocol Version:"), QString::number(info.protocolVersion));
    add(tr("Device GUID:"), info.guid);
    outer->addLayout(form);
    outer->addSpacing(40);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("SDeviceDetailsWidgetPushButtonOk"));
    ok->setMaximumWidth(100);
    connect(ok, &QPushButton::clicked, this, &SDeviceDetailsWidget::onClickOk, Qt::UniqueConnection);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    outer->addLayout(buttons);
}

QString SDeviceDetailsWidget::firmwareText(quint16 version)
{
    // %.4x pads to four lowercase hexadecimal digits, so version 171 gives "00ab (171)".
    return QString::asprintf("%.4x", unsigned(version)) + QStringLiteral(" (%1)").arg(version);
}

void SDeviceDetailsWidget::onClickOk()
{
    // Closes only when the parent is a QDialog, and done(1) ends its exec with 1. Under any other
    // parent the click does nothing.
    if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
        dialog->done(1);
}
