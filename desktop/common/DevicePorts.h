#pragma once
// The thermal camera's command and image ports, in one place for the configuration loader and the device
// dialog. The link speaks 16-bit UDP ports: only 1 to 65535 names one; anything else would be cut to another
// port silently. Such a value is refused; where the program reads it from the file, the built-in port is used
// instead and the user is told. Pure functions, any thread; the texts need the Qt application's translators.
#include "CameraConfig.h"

#include <QList>
#include <QString>

namespace DevicePorts {

constexpr int kLowest = 1;
constexpr int kHighest = 65535;

enum class Port { Command, Image };

struct Refusal {
    Port port;
    int value;  // the refused value
    int used;   // the built-in port put in its place
};

bool valid(int port);

// Puts the built-in port in place of every port of the record that is not one; lists what it replaced.
QList<Refusal> repair(_CameraConfig& config);

// The refusal of a port typed into a dialog.
QString refusedText(Port port);
// The refusal of a port read for a device, naming also the built-in port used instead.
QString replacedText(const QString& device, const Refusal& refusal);
// The same as one log line (English).
QString logLine(const QString& device, const Refusal& refusal);

} // namespace DevicePorts
