#pragma once
// The two records a region carries: its alarm settings (copied whole between a shape, the region dialog and
// the region manager) and a measurement. Temperatures are milli-degrees Celsius.
#include <cmath>
#include <cstdint>

// An emissivity a measurement can use: a number in (0, 1]. Values from outside (a camera's fix parameters, a
// remote region record) that are not are refused where they enter; a region then keeps what it had.
inline bool isUsableEmissivity(float e) { return std::isfinite(e) && e > 0.0f && e <= 1.0f; }

struct RoiAlarmSettings {
    float emissivity = 1.0f;
    int32_t alarmType = 0;   // 0 maximum, 1 minimum, 2 average, 3 maximum minus minimum, other: maximum
    int32_t rangeCount = 2;  // ranges in use; the arrays hold two
    // Range i is (low[i], high[i]]. The defaults lie above every real reading, so a new shape never alarms.
    int32_t low[2] = {3000000, 3500000};
    int32_t high[2] = {3500000, 4000000};
    int32_t spare = 0;       // carried, never read
};

struct RoiMeasurement {
    int32_t alarmValue = 0;
    int32_t rawMax = 0;
    int32_t fixedMax = 0;
    int32_t rawMin = 0;
    int32_t fixedMin = 0;
    int32_t rawAvg = 0;
    int32_t fixedAvg = 0;
    int32_t maxPos = 0;  // y * sensorWidth + x
    int32_t minPos = 0;
    int32_t level = 0;
    int32_t previousLevel = 0;
    bool rose = false;   // the level went up at the last evaluation
};
