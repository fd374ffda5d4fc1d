#pragma once
// Serial port of the alarm light, as the settings record keeps it.
#include <QString>

struct SerialSettings {
    QString portName;
    int baudRate = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 0;
    int flowControl = 0;

    bool operator==(const SerialSettings& o) const
    {
        return portName == o.portName && baudRate == o.baudRate && dataBits == o.dataBits &&
               parity == o.parity && stopBits == o.stopBits && flowControl == o.flowControl;
    }
    bool operator!=(const SerialSettings& o) const { return !(*this == o); }
};
