#pragma once
// What a device's screening values must be for screening to work at all, in one place for the
// configuration loader and the dialogs that set them.
//
// Contract (temperatures in milli-degrees Celsius):
// - every bound of an alarm band, of the target temperature range and the automatic threshold's start is a
//   temperature a body can read: kLowestReading to kHighestReading;
// - every band and range has its low end below its high end;
// - the target range holds at least kAlarmingHeld of the surface readings on which a face alarms (all of
//   them when there are fewer): a face becomes a region only when its first surface reading lies in the
//   target range, so a range that ends below the alarming readings lets no feverish face be measured;
// - a plain fever alarms. A fever starts where the alarm of the mode starts (the manual band's low end, or
//   the automatic threshold), and not below the built-in band's low end of the mode: a band set lower
//   alarms on more faces, but their fevers are the same. A plain fever lies kPlainFeverAbove above that
//   start in body temperatures (in the forehead mode: the forehead reading of that body temperature, with the
//   scale below). The manual band of the mode reaches it (a face above the band's top does not alarm), and
//   the target range holds the surface readings from the start to the plain fever.
// A band outside this either never alarms or alarms on everyone; a target range outside it lets no face
// become a measured region. Such a value is refused; where the program reads it from the file, the
// built-in value is used instead and the user is told. The texts need the Qt application's translators.
//
// One scale per camera reference: the target range is compared with surface (forehead) readings, while in the
// inner-body mode the band is set in inner-body temperatures; the channels turn such a band into surface readings
// with the camera SDK's estimate at the camera's live reference (the scene's cold spot and the camera's inside),
// which moves with the site: a fever reads about a degree lower in a cold entrance than at the reference a
// channel starts from, and more than a degree higher in a warm hall. So the dialogs and the loader judge whether
// a value holds the fevers at every reference a site's camera meets (kCoolestReference to kWarmestReference);
// the other checks, and the texts that name one reading, use the reference a channel starts from. Install the
// scale before the configuration is read; read it from any thread.
#include "CameraConfig.h"

#include <QList>
#include <QString>

#include <functional>

namespace ScreeningValues {

constexpr int kLowestReading = 20000;
constexpr int kHighestReading = 50000;
// How much of the alarming surface readings the target range must hold (milli-degrees).
constexpr int kAlarmingHeld = 1000;
// A plain fever lies this far above where the alarm starts, in body temperatures.
constexpr int kPlainFeverAbove = 3000;

enum class Field { AlarmBand, InnerBodyAlarmBand, TargetRange, AutoThreshold };

// The surface reading whose inner-body estimate is the given temperature.
using SurfaceScale = std::function<int(int innerBody)>;
// The same at a camera reference (milli-degrees Celsius).
using ReferencedScale = std::function<int(int reference, int innerBody)>;

// The reference a channel starts from, before its camera has measured one.
constexpr int kStartReference = 25000;
// The references a site's camera meets, from a cold entrance to a warm hall, judged a degree apart.
constexpr int kCoolestReference = 10000;
constexpr int kWarmestReference = 35000;
constexpr int kReferenceStep = 1000;

// Without one installed the two scales are taken as one at every reference.
void setSurfaceScale(ReferencedScale scale, int startReference = kStartReference);
// At the start reference.
int surfaceFor(int innerBody);
// The installed scale at one reference.
SurfaceScale scaleAt(int reference);
// The references a site's camera meets, the start reference first, then outward (the nearer ones first).
QList<int> siteReferences();

struct Band {
    int low;   // a face alarms above low ...
    int high;  // ... up to high, both surface readings
};
// The surface readings on which a face of the device alarms, as its channel computes them: the manual band of
// the mode, or the automatic threshold up to the mode's top; in the inner-body mode converted with `surface`.
Band alarmingReadings(const _CameraConfig& config, bool innerBody, const SurfaceScale& surface);
// Whether a target range [low, high] holds enough of them.
bool targetHoldsAlarming(int low, int high, const Band& alarming);

// The body temperature (in the mode's scale) that a surface reading stands for: the reading itself in the
// forehead mode, else the inverse of `surface`.
int bodyFor(int surfaceReading, bool innerBody, const SurfaceScale& surface);

struct Fever {
    int startBody, startSurface;  // where a fever starts, in the mode's temperatures and as a surface reading
    int body, surface;            // a plain fever
    int reference = kStartReference;  // the camera reference of the surface readings
};
// A plain fever of the device in the mode, as its channel would alarm on it.
Fever plainFever(const _CameraConfig& config, bool innerBody, const SurfaceScale& surface);
// The plain fever of a band starting at `low` (the mode's temperatures); over the site, the highest of them (in
// the forehead mode the reading of a body fever depends on the reference). Whether the band [low, high] reaches
// it at every site reference.
int plainFeverOf(int low, bool innerBody, const SurfaceScale& surface);
int sitePlainFeverOf(int low, bool innerBody);
bool bandAlarmsOnFever(int low, int high, bool innerBody);
// Whether a target range [low, high] (surface readings) lets every fever up to a plain one become a region.
bool targetHoldsFever(int low, int high, const Fever& fever);
// How a target range holds the device's fevers at the references a site's camera meets.
struct SiteHold {
    // The readings the fevers take over the site: the lowest reading of a fever's start and the highest of a
    // plain fever (the body temperatures as at the start reference).
    Fever site{0, 0, 0, 0};
    bool holds = true;
    // When it does not: the fever at the site reference nearest the start reference where the range leaves it
    // out (its `reference`), which is where fevers begin to be lost.
    Fever lost{0, 0, 0, 0};
};
SiteHold siteHold(int low, int high, const _CameraConfig& config, bool innerBody);
// The built-in band's low end of the mode.
int builtInBandLow(bool innerBody);

struct Refusal {
    Field field;
    int low;      // the refused value (the automatic threshold's start has only this one)
    int high;
    int usedLow;  // the built-in value put in its place
    int usedHigh;
    enum class Why {
        Unusable,     // not a band a body can read
        BelowAlarm,   // a target range that holds too little of the alarming readings
        MissesFever,  // a target range that leaves out the surface reading of a plain fever
        StopsBelowFever,  // a band whose top lies below a plain fever
    };
    Why why = Why::Unusable;
    // BelowAlarm: the band the target was compared with, as set (bandField, in the mode's scale) and as
    // surface readings.
    Field bandField = Field::AlarmBand;
    int bandLow = 0, bandHigh = 0;
    Band alarming{0, 0};
    // MissesFever and StopsBelowFever: the fever (MissesFever: the one lost, at its reference, and the readings of
    // the fevers over the site), and whether the mode is the inner-body one.
    Fever fever{0, 0, 0, 0};
    Fever siteFever{0, 0, 0, 0};
    bool innerBody = false;
};

bool readable(int temperature);
bool bandUsable(int low, int high);

// Puts the built-in value in place of every value of the record that cannot screen in the given mode
// (temperatureMode 1: inner body); lists what it replaced.
QList<Refusal> repair(_CameraConfig& config, bool innerBody);

// The refusal of a value typed into a dialog for a device, naming the device and the value.
QString refusedText(const QString& device, Field field, int low, int high);
// The refusal of a target range that holds too little of the alarming readings, naming both in one scale:
// the band as set (field, low, high in the mode's scale) and the surface readings it alarms on.
QString belowAlarmText(const QString& device, int targetLow, int targetHigh, Field field, int low, int high,
                       const Band& alarming);
// The refusal of a manual band (field, low, high in the mode's scale) whose top lies below a plain fever.
QString stopsBelowFeverText(const QString& device, Field field, int low, int high, const Fever& fever);
// The refusal of a target range that leaves out a fever at a site reference, naming that reference, the body
// temperatures the range screens there and the readings it must hold over the site.
QString missesFeverText(const QString& device, int targetLow, int targetHigh, const SiteHold& hold, bool innerBody);
// The highest body temperature a target range screens at every site reference, as a dialog says it beside the
// range.
QString screensUpToText(int targetHigh, bool innerBody);
// The refusal of a value read for a device, naming also the built-in value used instead.
QString replacedText(const QString& device, const Refusal& refusal);
// The same as one log line (English, degrees Celsius).
QString logLine(const QString& device, const Refusal& refusal);

} // namespace ScreeningValues
