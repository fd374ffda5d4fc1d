#include "ScreeningValues.h"

#include "TemperatureUnit.h"
#include "Util.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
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

struct InstalledScale {
    QMutex mutex;
    SurfaceScale scale;
};

InstalledScale& installed()
{
    static InstalledScale s;
    return s;
}

// Computed readings are named to the tenth, as the dialogs show temperatures.
QString alarmingText(const Band& alarming, bool display)
{
    const auto tenth = [](int milli) { return int(std::lround(milli / 100.0)) * 100; };
    return valueText(Field::TargetRange, tenth(alarming.low), tenth(alarming.high), display);
}

int needed(const Band& alarming)
{
    return std::min(kAlarmingHeld, alarming.high - alarming.low);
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

void setSurfaceScale(SurfaceScale scale)
{
    QMutexLocker lock(&installed().mutex);
    installed().scale = std::move(scale);
}

int surfaceFor(int innerBody)
{
    SurfaceScale scale;
    {
        QMutexLocker lock(&installed().mutex);
        scale = installed().scale;
    }
    return scale ? scale(innerBody) : innerBody;
}

Band alarmingReadings(const _CameraConfig& c, bool innerBody, const SurfaceScale& surface)
{
    const auto toSurface = [&](int t) { return innerBody ? surface(t) : t; };
    if (c.isAutoAlarmEnabled)
        return {c.autoAlarmTemp, innerBody ? surface(c.innerBodyAlarmTemp[1]) : c.alarmTemp[1]};
    const int* band = innerBody ? c.innerBodyAlarmTemp : c.alarmTemp;
    return {toSurface(band[0]), toSurface(band[1])};
}

bool targetHoldsAlarming(int low, int high, const Band& alarming)
{
    // A band that alarms on nothing is refused on its own, not through the target range.
    const int want = needed(alarming);
    return want <= 0 || std::min(high, alarming.high) - std::max(low, alarming.low) >= want;
}

bool readable(int temperature)
{
    return temperature >= kLowestReading && temperature <= kHighestReading;
}

bool bandUsable(int low, int high)
{
    return readable(low) && readable(high) && low < high;
}

QList<Refusal> repair(_CameraConfig& config, bool innerBody)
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

    const Band alarming = alarmingReadings(config, innerBody, &surfaceFor);
    int* target = config.targetTempRange;
    if (!targetHoldsAlarming(target[0], target[1], alarming)) {
        // The built-in range, widened where a band near an end of what a body reads needs it.
        int low = builtIn.targetTempRange[0], high = builtIn.targetTempRange[1];
        if (!targetHoldsAlarming(low, high, alarming)) {
            low = std::max(kLowestReading, std::min(low, alarming.low));
            high = std::min(kHighestReading, std::max(high, alarming.low + needed(alarming)));
        }
        Refusal r{Field::TargetRange, target[0], target[1], low, high};
        r.belowAlarm = true;
        if (config.isAutoAlarmEnabled) {
            r.bandField = Field::AutoThreshold;
            r.bandLow = r.bandHigh = config.autoAlarmTemp;
        } else {
            const int* band = innerBody ? config.innerBodyAlarmTemp : config.alarmTemp;
            r.bandField = innerBody ? Field::InnerBodyAlarmBand : Field::AlarmBand;
            r.bandLow = band[0];
            r.bandHigh = band[1];
        }
        r.alarming = alarming;
        out.append(r);
        target[0] = low;
        target[1] = high;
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

QString belowAlarmText(const QString& device, int targetLow, int targetHigh, Field field, int low, int high,
                       const Band& alarming)
{
    return QCoreApplication::translate("ScreeningValues",
                                       "%1: the target temperature range %2 holds less than %3 of the surface "
                                       "readings on which the %4 %5 alarms (%6), so feverish faces would get no "
                                       "region. A face becomes a region only when its surface reading lies in "
                                       "the target range.")
        .arg(device, valueText(Field::TargetRange, targetLow, targetHigh, true),
             Util::spanText(std::min(kAlarmingHeld, alarming.high - alarming.low)),
             QCoreApplication::translate(kContext, fieldSource(field)), valueText(field, low, high, true),
             alarmingText(alarming, true));
}

QString replacedText(const QString& device, const Refusal& r)
{
    if (r.belowAlarm)
        return QCoreApplication::translate("ScreeningValues",
                                           "%1: the target temperature range %2 of the configuration file holds "
                                           "less than %3 of the surface readings on which the %4 %5 alarms (%6); "
                                           "%7 is used.")
            .arg(device, valueText(r.field, r.low, r.high, true),
                 Util::spanText(std::min(kAlarmingHeld, r.alarming.high - r.alarming.low)),
                 QCoreApplication::translate(kContext, fieldSource(r.bandField)),
                 valueText(r.bandField, r.bandLow, r.bandHigh, true),
                 alarmingText(r.alarming, true),
                 valueText(r.field, r.usedLow, r.usedHigh, true));
    return QCoreApplication::translate("ScreeningValues", "%1: the %2 %3 of the configuration file cannot screen anyone; "
                                                 "the built-in %4 is used.")
        .arg(device, QCoreApplication::translate(kContext, fieldSource(r.field)),
             valueText(r.field, r.low, r.high, true), valueText(r.field, r.usedLow, r.usedHigh, true));
}

QString logLine(const QString& device, const Refusal& r)
{
    if (r.belowAlarm)
        return QStringLiteral("%1: the target temperature range %2 holds less than %3 of the surface readings on "
                              "which the %4 %5 alarms (%6); %7 is used.")
            .arg(device, valueText(r.field, r.low, r.high, false),
                 valueText(Field::AutoThreshold, std::min(kAlarmingHeld, r.alarming.high - r.alarming.low), 0, false),
                 QString::fromLatin1(fieldSource(r.bandField)), valueText(r.bandField, r.bandLow, r.bandHigh, false),
                 alarmingText(r.alarming, false),
                 valueText(r.field, r.usedLow, r.usedHigh, false));
    return QStringLiteral("%1: the %2 %3 cannot screen anyone; the built-in %4 is used.")
        .arg(device, QString::fromLatin1(fieldSource(r.field)), valueText(r.field, r.low, r.high, false),
             valueText(r.field, r.usedLow, r.usedHigh, false));
}

} // namespace ScreeningValues
