#pragma once

#include <QWidget>

class SDeviceHandler;

// The pedal's identity for the "Device Details" dialog: name, device and family
// ids, firmware and protocol versions and GUID, as the pedal reports them when
// the widget is made. Empty when the pedal does not answer.
class SDeviceDetailsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SDeviceDetailsWidget(SDeviceHandler* handler, QWidget* parent = nullptr);

    // "0102 (258)": four hexadecimal digits and the decimal value.
    static QString firmwareText(quint16 version);

public Q_SLOTS:
    void onClickOk();
};
