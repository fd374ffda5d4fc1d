#include "ScreeningValues.h"

#include "TemperatureUnit.h"

#include <QCoreApplication>

#include <cmath>

namespace ScreeningValues {
namespace {

const char* const kContext = "ScreeningValues";

bool isBand(Field f)
{
    return f != Field::AutoThreshold;
}

const char* fieldSource(Field f)
{
    switch (f) {
    case Field::AlarmBand: return QT_TRANSLATE_NOOP("ScreeningValues", "alarm threshold");
    case Field::InnerBodyAlarmBand: return QT_TRANSLATE_NOOP("ScreeningValues", "inner-body alarm threshold");
    case Field::TargetRange: return QT_TRANSLATE_NOOP("ScreeningValues", "target temperature range");
    case Field::AutoThreshold: return QT_TRANSLATE_NOOP("ScreeningValues", "automatic threshold");
    }
    return "";
}

// Whole tenths as the dialogs show them; finer values in full, so that the text names what is stored.
// Any stored value, however far off, without overflow.
QString degrees(int milli, bool display)
{
    double shown = milli;
    if (display && TemperatureUnit::isFahrenheit())
        shown = shown * 9.0 / 5.0 + 32000.0;
    shown /= 1000.0;
    const bool tenths = std::fmod(std::round(shown * 1000.0), 100.0) == 0.0;
    return QString::number(shown, 'f', tenths ? 1 : 3);
}

QString valueText(Field f, int low, int high, bool display)
{
    const QString unit = display && TemperatureUnit::isFahrenheit() ? QStringLiteral("℉") : QStringLiteral("℃");
    if (!isBand(f))
        return degrees(low, display) + unit;
    return QStringLiteral("%1 - %2%3").arg(degrees(low, display), degrees(high, display), unit);
}

void check(Field f, int pair[2], const int builtIn[2], QList<Refusal>& out)
{
    if (bandUsable(pair[0], pair[1]))
        return;
    out.append({f, pair[0], pair[1], builtIn[0], builtIn[1]});
    pair[0] = builtIn[0];
    pair[1] = builtIn[1];
}

} // namespace

bool readable(int temperature)
{
    return temperature >= kLowestReading && temperature <= kHighestReading;
}

bool bandUsable(int low, int high)
{
    return readable(low) && readable(high) && low < high;
}

QList<Refusal> repair(_CameraConfig& config)
{
    const _CameraConfig builtIn;
    QList<Refusal> out;
    check(Field::AlarmBand, config.alarmTemp, builtIn.alarmTemp, out);
    check(Field::InnerBodyAlarmBand, config.innerBodyAlarmTemp, builtIn.innerBodyAlarmTemp, out);
    check(Field::TargetRange, config.targetTempRange, builtIn.targetTempRange, out);
    if (!readable(config.autoAlarmTemp)) {
        out.append({Field::AutoThreshold, config.autoAlarmTemp, config.autoAlarmTemp, builtIn.autoAlarmTemp,
                    builtIn.autoAlarmTemp});
        config.autoAlarmTemp = builtIn.autoAlarmTemp;
    }
    return out;
}

QString refusedText(const QString& device, Field field, int low, int high)
{
    return QCoreApplication::translate("ScreeningValues", "%1: the %2 %3 cannot screen anyone. A temperature a body can "
                                                 "read lies between %4 and %5, the lower end first.")
        .arg(device, QCoreApplication::translate(kContext, fieldSource(field)), valueText(field, low, high, true),
             valueText(Field::AutoThreshold, kLowestReading, 0, true),
             valueText(Field::AutoThreshold, kHighestReading, 0, true));
}

QString replacedText(const QString& device, const Refusal& r)
{
    return QCoreApplication::translate("ScreeningValues", "%1: the %2 %3 of the configuration file cannot screen anyone; "
                                                 "the built-in %4 is used.")
        .arg(device, QCoreApplication::translate(kContext, fieldSource(r.field)),
             valueText(r.field, r.low, r.high, true), valueText(r.field, r.usedLow, r.usedHigh, true));
}

QString logLine(const QString& device, const Refusal& r)
{
    return QStringLiteral("%1: the %2 %3 cannot screen anyone; the built-in %4 is used.")
        .arg(device, QString::fromLatin1(fieldSource(r.field)), valueText(r.field, r.low, r.high, false),
             valueText(r.field, r.usedLow, r.usedHigh, false));
}

} // namespace ScreeningValues
