#pragma once
// What a device's screening values must be for screening to work at all, in one place for the
// configuration loader and the dialogs that set them.
//
// Contract (temperatures in milli-degrees Celsius):
// - every bound of an alarm band, of the target temperature range and the automatic threshold's start is a
//   temperature a body can read: kLowestReading to kHighestReading;
// - every band and range has its low end below its high end.
// A band outside this either never alarms or alarms on everyone; a target range outside it lets no face
// become a measured region. Such a value is refused; where the program reads it from the file, the
// built-in value is used instead and the user is told. Pure functions, any thread; the texts need the Qt
// application's translators.
#include "CameraConfig.h"

#include <QList>
#include <QString>

namespace ScreeningValues {

constexpr int kLowestReading = 20000;
constexpr int kHighestReading = 50000;

enum class Field { AlarmBand, InnerBodyAlarmBand, TargetRange, AutoThreshold };

struct Refusal {
    Field field;
    int low;      // the refused value (the automatic threshold's start has only this one)
    int high;
    int usedLow;  // the built-in value put in its place
    int usedHigh;
};

bool readable(int temperature);
bool bandUsable(int low, int high);

// Puts the built-in value in place of every value of the record that cannot screen; lists what it replaced.
QList<Refusal> repair(_CameraConfig& config);

// The refusal of a value typed into a dialog for a device, naming the device and the value.
QString refusedText(const QString& device, Field field, int low, int high);
// The refusal of a value read for a device, naming also the built-in value used instead.
QString replacedText(const QString& device, const Refusal& refusal);
// The same as one log line (English, degrees Celsius).
QString logLine(const QString& device, const Refusal& refusal);

} // namespace ScreeningValues
