/*
 * Checks the two thermal camera ports of a record, puts the built-in value in place of one out of
 * range, and words each refusal for the dialog, the user or the log.
 */
#include "DevicePorts.h"

#include <QCoreApplication>

namespace DevicePorts {
namespace {

const char* const kContext = "DevicePorts";

const char* portName(Port p)
{
    // The marked text stays English here: logLine prints it as it is, while the user texts use it
    // as the key for translate().
    return p == Port::Command ? QT_TRANSLATE_NOOP("DevicePorts", "command port")
                              : QT_TRANSLATE_NOOP("DevicePorts", "image port");
}

void check(Port p, int& value, int builtIn, QList<Refusal>& out)
{
    if (valid(value))
        return;
    // The refused value is recorded before it is overwritten: an irImgPort of 0 is listed as
    // {Image, 0, 33597} and then becomes 33597.
    out.append({p, value, builtIn});
    value = builtIn;
}

} // namespace

bool valid(int port)
{
    return port >= kLowest && port <= kHighest;
}

QList<Refusal> repair(_CameraConfig& config)
{
    // A default-made record supplies the built-in ports, so their numbers need no second copy
    // here.
    const _CameraConfig builtIn;
    QList<Refusal> out;
    check(Port::Command, config.irCmdPort, builtIn.irCmdPort, out);
    check(Port::Image, config.irImgPort, builtIn.irImgPort, out);
    return out;
}

QString refusedText(Port port)
{
    return QCoreApplication::translate(kContext, "The %1 must be a number from 1 to 65535.")
        .arg(QCoreApplication::translate(kContext, portName(port)));
}

QString replacedText(const QString& device, const Refusal& r)
{
    return QCoreApplication::translate(kContext, "%1: the %2 %3 of the configuration file is not a port (1 to "
                                                 "65535); %4 is used.")
        .arg(device, QCoreApplication::translate(kContext, portName(r.port)), QString::number(r.value),
             QString::number(r.used));
}

QString logLine(const QString& device, const Refusal& r)
{
    return QStringLiteral("%1: the %2 %3 is not a port (1 to 65535); %4 is used.")
        .arg(device, QString::fromLatin1(portName(r.port)), QString::number(r.value), QString::number(r.used));
}

} // namespace DevicePorts
