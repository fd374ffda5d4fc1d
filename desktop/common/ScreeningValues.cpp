/*
 * Judges whether alarm bands, the automatic threshold and the target range of a camera can catch a
 * fever, replaces those that cannot, and words the reasons for the user and the log. Temperatures
 * are milli-degrees Celsius until they are printed. An installed scale turns a body temperature
 * into the surface reading at an ambient reference, and the checks run it over the references a
 * site may meet. repair() goes through the checks in a fixed order and records each replacement as
 * a Refusal, from which replacedText and logLine make their sentences.
 */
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

// The automatic threshold is one value, the other fields are pairs. valueText prints just the low
// value for it, so callers also pass AutoThreshold to print any single temperature, with 0 as an
// unused high.
bool isBand(Field f)
{
    return f != Field::AutoThreshold;
}

// QT_TRANSLATE_NOOP only marks the text for translation. What is returned is the English source:
// the user's sentences translate it with kContext, the log prints it as it is.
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
// Computed temperatures (a reading the program worked out) are named to the tenth in any case.
QString degrees(int milli, bool display, bool computed = false)
{
    double shown = milli;
    // The 32 degree offset is 32000 here because the value is still in thousandths: 37500 becomes
    // 67500 + 32000 = 99500, shown as 99.5.
    if (display && TemperatureUnit::isFahrenheit())
        shown = shown * 9.0 / 5.0 + 32000.0;
    shown /= 1000.0;
    // A tenth typed in Fahrenheit is stored to the milli-degree Celsius: it reads back within a few thousandths.
    const bool tenths = computed || std::abs(shown * 10.0 - std::round(shown * 10.0)) < 0.02;
    // 100.0 ℉ is stored as 37778 and reads back as 100.0004, which is 0.004 from a whole tenth, so
    // "100.0" is shown. A stored 37540 in Celsius is 0.4 from one and is shown as "37.540".
    return QString::number(shown, 'f', tenths ? 1 : 3);
}

QString unitText(bool display)
{
    return display && TemperatureUnit::isFahrenheit() ? QStringLiteral("℉") : QStringLiteral("℃");
}

QString valueText(Field f, int low, int high, bool display)
{
    const QString unit = unitText(display);
    if (!isBand(f))
        return degrees(low, display) + unit;
    return QStringLiteral("%1 - %2%3").arg(degrees(low, display), degrees(high, display), unit);
}

// The mutex guards both the scale and the start reference, so that setSurfaceScale changes them
// together. It is not recursive: no function may call another that locks it while holding it.
struct InstalledScale {
    QMutex mutex;
    ReferencedScale scale;
    int startReference = kStartReference;
};

// A static inside the function is built at the first call, so it is ready even for a caller that
// runs during static initialisation, and C++ makes that first call thread-safe.
InstalledScale& installed()
{
    static InstalledScale s;
    return s;
}

int startReference()
{
    QMutexLocker lock(&installed().mutex);
    return installed().startReference;
}

// Computed readings are named to the tenth, as the dialogs show temperatures.
QString computedText(int milli, bool display = true)
{
    return degrees(milli, display, true) + unitText(display);
}

// The flag has no default on purpose of the call: two temperatures without it would bind to the
// one-value overload above, which would take the second temperature as the flag.
QString computedText(int low, int high, bool display)
{
    return QStringLiteral("%1 - %2%3")
        .arg(degrees(low, display, true), degrees(high, display, true), unitText(display));
}

QString alarmingText(const Band& alarming, bool display)
{
    return computedText(alarming.low, alarming.high, display);
}

// One temperature in the display unit.
QString degreesText(int milli)
{
    return computedText(milli);
}

// How much of the alarming readings a target range must hold: kAlarmingHeld, or the whole width of
// a narrower band. It is zero or negative for an empty or inverted band, which targetHoldsAlarming
// lets pass.
int needed(const Band& alarming)
{
    return std::min(kAlarmingHeld, alarming.high - alarming.low);
}

// The highest body temperature a target range's top lets be screened at every site reference.
int siteScreensUpTo(int targetHigh, bool innerBody)
{
    // Starting at the highest reading caps the result there. The lowest value over the references
    // is kept because one surface limit stands for different body temperatures at each of them. In
    // the forehead mode bodyFor changes nothing, so the result is targetHigh under that cap.
    int lowest = kHighestReading;
    for (const int r : siteReferences())
        lowest = std::min(lowest, bodyFor(targetHigh, innerBody, scaleAt(r)));
    return lowest;
}

void check(Field f, int pair[2], const int builtIn[2], QList<Refusal>& out)
{
    if (bandUsable(pair[0], pair[1]))
        return;
    // Recorded before the pair is overwritten, so that the refusal holds both the refused values
    // and the ones used instead.
    out.append({f, pair[0], pair[1], builtIn[0], builtIn[1]});
    pair[0] = builtIn[0];
    pair[1] = builtIn[1];
}

} // namespace

// Takes effect for later calls. A SurfaceScale already handed out by scaleAt keeps the function it
// copied.
void setSurfaceScale(ReferencedScale scale, int startReference)
{
    QMutexLocker lock(&installed().mutex);
    installed().scale = std::move(scale);
    installed().startReference = startReference;
}

SurfaceScale scaleAt(int reference)
{
    // Copied under the lock and called outside it, so a slow scale does not hold up other threads,
    // and one that calls back into this namespace does not deadlock.
    ReferencedScale scale;
    {
        QMutexLocker lock(&installed().mutex);
        scale = installed().scale;
    }
    // Without an installed scale, or with an empty one, the surface is taken to read the same as
    // the body.
    if (!scale)
        return [](int innerBody) { return innerBody; };
    return [scale, reference](int innerBody) { return scale(reference, innerBody); };
}

// Reads the start reference at each call, so it follows a later setSurfaceScale, unlike a scale
// kept from scaleAt.
int surfaceFor(int innerBody)
{
    return scaleAt(startReference())(innerBody);
}

// The start reference comes first, then the grid from coolest to warmest by distance from it.
// siteHold relies on this order. The start need not lie on the grid, and is left out of the loop
// so that it does not appear twice.
QList<int> siteReferences()
{
    const int start = startReference();
    QList<int> out{start};
    for (int r = kCoolestReference; r <= kWarmestReference; r += kReferenceStep)
        if (r != start)
            out.append(r);
    // The stable sort keeps the cooler of two equally distant references first: a start of 23000
    // with grid values 22000 and 24000 gives 23000, 22000, 24000.
    std::stable_sort(out.begin(), out.end(),
                     [start](int a, int b) { return std::abs(a - start) < std::abs(b - start); });
    return out;
}

// Gives the alarming band as surface readings in either mode. The automatic threshold is already a
// surface reading and is used unchanged, while the upper end still comes from the mode's band and
// goes through the scale in the inner-body mode.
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
    // The overlap of the two bands has to reach the amount wanted. If 500 is wanted, a range
    // ending at 37600 against readings from 37300 to 38500 overlaps by 300 and fails; one ending
    // at 37800 passes.
    return want <= 0 || std::min(high, alarming.high) - std::max(low, alarming.low) >= want;
}

// Inverts the scale by halving an interval of 20 degrees to each side of the reading. With a scale
// that reads 1000 below the body, a reading of 36000 gives 37000. The scale has to rise with the
// body temperature, or the halving can settle on a wrong place.
int bodyFor(int surfaceReading, bool innerBody, const SurfaceScale& surface)
{
    if (!innerBody)
        return surfaceReading;
    // The smallest body temperature whose surface reading is at least the one given (the scale rises).
    int lo = surfaceReading - 20000, hi = surfaceReading + 20000;
    // Throughout, lo stands for a body that reads too low and hi for one that reads enough; they
    // close in until they are neighbours. The first ends are not tested, so a reading the scale
    // does not reach within the interval gives its upper end.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (surface(mid) < surfaceReading ? lo : hi) = mid;
    }
    return hi;
}

int builtInBandLow(bool innerBody)
{
    // A default-constructed configuration carries the built-in values, so they are kept in one
    // place; repair() takes its replacements from the same source.
    const _CameraConfig builtIn;
    return innerBody ? builtIn.innerBodyAlarmTemp[0] : builtIn.alarmTemp[0];
}

// A low under the built-in start of the band counts as that start, so a band set to begin very low
// does not pull the plain fever down with it.
int plainFeverOf(int low, bool innerBody, const SurfaceScale& surface)
{
    // A fever is a body temperature: in the forehead mode the start is taken to the body with the scale and the
    // plain fever given back as its forehead reading, to the tenth, as the dialogs take temperatures.
    const int start = std::min(std::max(low, builtInBandLow(innerBody)), kHighestReading);
    // With a scale that reads 1000 below the body, a forehead start of 36500 is taken to 37500,
    // raised by kPlainFeverAbove, and the sum is read back 1000 lower.
    const int body = (innerBody ? start : bodyFor(start, true, surface)) + kPlainFeverAbove;
    // Rounds to the nearest hundred milli-degrees: 37649 gives 37600 and 37650 gives 37700.
    return innerBody ? body : int(std::lround(surface(body) / 100.0)) * 100;
}

// Describes the fevers at one reference by two temperatures, where alarming starts and the plain
// fever, each in the mode's own measure and as a surface reading. In the forehead mode the two
// measures are the same. The reference itself is filled in by siteHold.
Fever plainFever(const _CameraConfig& c, bool innerBody, const SurfaceScale& surface)
{
    const int* band = innerBody ? c.innerBodyAlarmTemp : c.alarmTemp;
    // The automatic threshold is a surface reading, so the inner-body mode takes it back to the
    // body before it is compared with the band, whose ends are body temperatures there.
    const int alarmStart = c.isAutoAlarmEnabled ? bodyFor(c.autoAlarmTemp, innerBody, surface) : band[0];
    // Held between the built-in start and the highest reading. The plain fever below is then
    // limited by the band's top, but does not fall under this start even when the top does.
    const int start = std::min(std::max(alarmStart, builtInBandLow(innerBody)), kHighestReading);
    // The automatic threshold keeps the band's top: a fever is not looked for above it.
    const int body = std::min({plainFeverOf(start, innerBody, surface), std::max(start, band[1]), kHighestReading});
    // Surface readings to the tenth, as the dialogs take them: a range that ends at the reading shown holds it.
    const auto toSurface = [&](int t) { return innerBody ? int(std::lround(surface(t) / 100.0)) * 100 : t; };
    return {start, toSurface(start), body, toSurface(body)};
}

// Takes the highest plain fever over the references, so that a band reaching it alarms at each of
// them. Only the forehead mode varies here; in the inner-body mode plainFeverOf does not use the
// scale.
int sitePlainFeverOf(int low, bool innerBody)
{
    int highest = kLowestReading;
    for (const int r : siteReferences())
        highest = std::max(highest, plainFeverOf(low, innerBody, scaleAt(r)));
    return highest;
}

bool bandAlarmsOnFever(int low, int high, bool innerBody)
{
    // A top equal to the plain fever is enough.
    return high >= sitePlainFeverOf(low, innerBody);
}

// Both the start of alarming and the plain fever must lie in the range as surface readings, ends
// included. Holding the fever alone would not do.
bool targetHoldsFever(int low, int high, const Fever& fever)
{
    return low <= fever.startSurface && fever.surface <= high;
}

// Checks the range at each reference and gathers two results: the span of surface readings over
// the whole site, and the first reference at which the range misses a fever.
SiteHold siteHold(int low, int high, const _CameraConfig& config, bool innerBody)
{
    SiteHold out;
    bool first = true;
    for (const int r : siteReferences()) {
        Fever f = plainFever(config, innerBody, scaleAt(r));
        f.reference = r;
        // The first reference is the start reference, so the body temperatures and the reference
        // in out.site are those of the start. Only its two surface readings are widened below.
        if (first) {
            out.site = f;
            first = false;
        }
        out.site.startSurface = std::min(out.site.startSurface, f.startSurface);
        out.site.surface = std::max(out.site.surface, f.surface);
        // Only the first miss is kept. As the references are sorted by distance, it is the one
        // nearest the start reference, and the one the messages name.
        if (out.holds && !targetHoldsFever(low, high, f)) {
            out.holds = false;
            out.lost = f;
        }
    }
    return out;
}

bool readable(int temperature)
{
    return temperature >= kLowestReading && temperature <= kHighestReading;
}

bool bandUsable(int low, int high)
{
    // Equal ends are refused too: a band needs some width.
    return readable(low) && readable(high) && low < high;
}

// The order matters: unusable values go first, then a band that stops below a fever, and the
// target range is judged last, against the band as repaired. One field may be listed more than
// once, each entry showing what the previous step left. innerBody picks the band that must reach a
// fever; the other mode's band is only checked for usable values.
QList<Refusal> repair(_CameraConfig& config, bool innerBody)
{
    const _CameraConfig builtIn;
    QList<Refusal> out;
    check(Field::AlarmBand, config.alarmTemp, builtIn.alarmTemp, out);
    check(Field::InnerBodyAlarmBand, config.innerBodyAlarmTemp, builtIn.innerBodyAlarmTemp, out);
    check(Field::TargetRange, config.targetTempRange, builtIn.targetTempRange, out);
    if (!readable(config.autoAlarmTemp)) {
        // A single value fills both ends of the refusal, since valueText prints only the low one
        // for this field.
        out.append({Field::AutoThreshold, config.autoAlarmTemp, config.autoAlarmTemp, builtIn.autoAlarmTemp,
                    builtIn.autoAlarmTemp});
        config.autoAlarmTemp = builtIn.autoAlarmTemp;
    }

    // A plain fever alarms: the band of the mode reaches it (here), and the target range lets it become a
    // region (below).
    if (!config.isAutoAlarmEnabled) {
        // Points into config, so the assignments below change the caller's configuration.
        int* band = innerBody ? config.innerBodyAlarmTemp : config.alarmTemp;
        if (!bandAlarmsOnFever(band[0], band[1], innerBody)) {
            const int* used = innerBody ? builtIn.innerBodyAlarmTemp : builtIn.alarmTemp;
            Refusal r{innerBody ? Field::InnerBodyAlarmBand : Field::AlarmBand, band[0], band[1], used[0], used[1]};
            r.why = Refusal::Why::StopsBelowFever;
            // Worked out from the refused band's low end, so it has to come before the band is
            // overwritten.
            r.fever.body = sitePlainFeverOf(band[0], innerBody);
            r.innerBody = innerBody;
            out.append(r);
            band[0] = used[0];
            band[1] = used[1];
        }
    }
    // Taken after the band repair and at the start reference only; the other references are
    // covered by siteHold below.
    const Band alarming = alarmingReadings(config, innerBody, &surfaceFor);
    int* target = config.targetTempRange;
    if (!targetHoldsAlarming(target[0], target[1], alarming)) {
        // The built-in range, widened where a band near an end of what a body reads needs it.
        int low = builtIn.targetTempRange[0], high = builtIn.targetTempRange[1];
        // If 400 is needed and the band alarms from 41000 to 41400, a built-in top of 40000 is
        // raised to 41400. The low end moves down only when alarming starts below it, and neither
        // end leaves the readable limits.
        if (!targetHoldsAlarming(low, high, alarming)) {
            low = std::max(kLowestReading, std::min(low, alarming.low));
            high = std::min(kHighestReading, std::max(high, alarming.low + needed(alarming)));
        }
        Refusal r{Field::TargetRange, target[0], target[1], low, high};
        r.why = Refusal::Why::BelowAlarm;
        if (config.isAutoAlarmEnabled) {
            // Names the setting the range was judged against, so that the message can quote the
            // automatic threshold or the band as the user set it, next to the surface readings in
            // r.alarming.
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

    // Runs on the range as it stands now, so a range widened just above is checked as well.
    // Holding enough alarming readings at the start reference does not mean that the fevers are
    // held at the cooler and warmer ones.
    const SiteHold hold = siteHold(target[0], target[1], config, innerBody);
    if (!hold.holds) {
        // The built-in range, widened where the fevers lie beyond it at some site reference.
        const int low =
            std::max(kLowestReading, std::min(builtIn.targetTempRange[0], hold.site.startSurface - kAlarmingHeld));
        // Both ends get kAlarmingHeld beyond the site's readings, so the fevers do not sit on the
        // edge of the range, except where the readable limits cut it short.
        const int high =
            std::min(kHighestReading, std::max(builtIn.targetTempRange[1], hold.site.surface + kAlarmingHeld));
        Refusal r{Field::TargetRange, target[0], target[1], low, high};
        r.why = Refusal::Why::MissesFever;
        // The message needs both: the reference at which the old range failed, and the span over
        // all references that the new range is built from.
        r.fever = hold.lost;
        r.siteFever = hold.site;
        r.innerBody = innerBody;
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
    // The amount held is a difference, so it goes through Util::spanText. valueText would add the
    // Fahrenheit offset and show a difference of 500 as 32.9 ℉.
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

QString stopsBelowFeverText(const QString& device, Field field, int low, int high, const Fever& fever)
{
    // The fever appears twice in the sentence; arg() fills each %4 from the one value.
    return QCoreApplication::translate("ScreeningValues",
                                       "%1: the %2 %3 ends below a plain fever of %4, and a face that reads above "
                                       "its top does not alarm. Its top must be %4 or more.")
        .arg(device, QCoreApplication::translate(kContext, fieldSource(field)), valueText(field, low, high, true),
             degreesText(fever.body));
}

QString missesFeverText(const QString& device, int targetLow, int targetHigh, const SiteHold& hold, bool innerBody)
{
    const Fever& lost = hold.lost;
    // The scale at the reference where the range failed, needed to say which body temperatures the
    // range covers there.
    const SurfaceScale there = scaleAt(lost.reference);
    const QString range = valueText(Field::TargetRange, targetLow, targetHigh, true);
    const QString fevers = computedText(lost.startBody, lost.body, true);
    const QString site = computedText(kCoolestReference, kWarmestReference, true);
    const QString siteReadings = computedText(hold.site.startSurface, hold.site.surface, true);
    // In the forehead mode the temperature and its reading are one number, so the shorter sentence
    // gives it once. The inner-body sentence has to give the body temperatures and the surface
    // readings apart, and takes the range's ends back to the body with bodyFor.
    if (!innerBody)
        return QCoreApplication::translate("ScreeningValues",
                                           "%1: the target temperature range %2 leaves out fevers that read %3 where "
                                           "the camera's ambient reference is %4, so feverish faces would get no "
                                           "region and raise no alarm. At the ambient references a site's camera "
                                           "meets (%5) these fevers read %6; a face becomes a region only when its "
                                           "reading lies in the target range.")
            .arg(device, range, fevers, degreesText(lost.reference), site, siteReadings);
    return QCoreApplication::translate("ScreeningValues",
                                       "%1: the target temperature range %2 leaves out fevers of %3 where the "
                                       "camera's ambient reference is %4: there it screens inner-body temperatures "
                                       "of %5 only, and the fevers read %6, so feverish faces would get no region "
                                       "and raise no alarm. At the ambient references a site's camera meets (%7) "
                                       "these fevers read %8; a face becomes a region only when its surface reading "
                                       "lies in the target range.")
        .arg(device, range, fevers, degreesText(lost.reference),
             computedText(bodyFor(targetLow, true, there), bodyFor(targetHigh, true, there), true),
             computedText(lost.startSurface, lost.surface, true), site, siteReadings);
}

QString screensUpToText(int targetHigh, bool innerBody)
{
    // Uses the worst reference of the site, so the limit shown holds wherever in that span the
    // camera works.
    const int body = siteScreensUpTo(targetHigh, innerBody);
    return innerBody ? QCoreApplication::translate("ScreeningValues", "Screens inner-body temperatures up to %1")
                           .arg(degreesText(body))
                     : QCoreApplication::translate("ScreeningValues", "Screens forehead temperatures up to %1")
                           .arg(degreesText(body));
}

// Each reason fills different fields of the refusal, so the reason has to be tested before they
// are read. What matches none of the three is a value that failed the plain check of its ends, and
// needs only the old and the used values.
QString replacedText(const QString& device, const Refusal& r)
{
    if (r.why == Refusal::Why::StopsBelowFever)
        return QCoreApplication::translate("ScreeningValues",
                                           "%1: the %2 %3 of the configuration file ends below a plain fever of %4, "
                                           "which would not alarm; the built-in %5 is used.")
            .arg(device, QCoreApplication::translate(kContext, fieldSource(r.field)),
                 valueText(r.field, r.low, r.high, true), degreesText(r.fever.body),
                 valueText(r.field, r.usedLow, r.usedHigh, true));
    if (r.why == Refusal::Why::MissesFever)
        return QCoreApplication::translate("ScreeningValues",
                                           "%1: the target temperature range %2 of the configuration file leaves "
                                           "out fevers of %3 where the camera's ambient reference is %4, which "
                                           "would raise no alarm; %5 is used, which holds their readings at every "
                                           "ambient reference a site's camera meets (%6). It screens body "
                                           "temperatures up to %7.")
            .arg(device, valueText(r.field, r.low, r.high, true),
                 computedText(r.fever.startBody, r.fever.body, true), degreesText(r.fever.reference),
                 valueText(r.field, r.usedLow, r.usedHigh, true),
                 computedText(kCoolestReference, kWarmestReference, true),
                 degreesText(siteScreensUpTo(r.usedHigh, r.innerBody)));
    if (r.why == Refusal::Why::BelowAlarm)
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

// The log's counterpart of replacedText, with the same choice by reason. It passes false for
// display throughout and leaves the field names untranslated, so its lines are in Celsius and
// English whatever the user has set.
QString logLine(const QString& device, const Refusal& r)
{
    if (r.why == Refusal::Why::StopsBelowFever)
        return QStringLiteral("%1: the %2 %3 ends below a plain fever of %4; the built-in %5 is used.")
            .arg(device, QString::fromLatin1(fieldSource(r.field)), valueText(r.field, r.low, r.high, false),
                 valueText(Field::AutoThreshold, r.fever.body, 0, false),
                 valueText(r.field, r.usedLow, r.usedHigh, false));
    if (r.why == Refusal::Why::MissesFever)
        return QStringLiteral("%1: the target temperature range %2 leaves out fevers of %3 (surface %4) at an ambient "
                              "reference of %5; %6 is used, which holds them (surface %7) at the references %8 and "
                              "screens body temperatures up to %9.")
            .arg(device, valueText(r.field, r.low, r.high, false),
                 computedText(r.fever.startBody, r.fever.body, false),
                 computedText(r.fever.startSurface, r.fever.surface, false),
                 computedText(r.fever.reference, false), valueText(r.field, r.usedLow, r.usedHigh, false),
                 computedText(r.siteFever.startSurface, r.siteFever.surface, false),
                 computedText(kCoolestReference, kWarmestReference, false),
                 computedText(siteScreensUpTo(r.usedHigh, r.innerBody), false));
    // Here valueText may print the difference as well: without the display unit no offset is
    // added, so 500 reads 0.5 ℃.
    if (r.why == Refusal::Why::BelowAlarm)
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
