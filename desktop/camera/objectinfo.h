#pragma once
// The records that carry one detection result between the detector, the thermal and visible channels and
// their views. Copied by value; passed by reference in signals.
#include <QImage>
#include <QMetaType>
#include <QRect>
#include <cstdint>
#include <list>

struct DetectedTarget {
    QImage picture;         // face crop (thermal, or visible cut by the visible channel); null until cut
    QRect box;              // in the space of its ObjectInfo, top-left origin
    int64_t excluded = 0;   // 1: outside the detection area or below the minimum area
    int64_t id = 0;         // track id from the detector
    int64_t trackId = 0;    // the same track id, carried along
    float score = 0.0f;     // 1.0 from the detector, 0 after conversion to visible coordinates
    int32_t extra[4] = {0, 0, 0, 0}; // carried unchanged through both conversions
    int32_t quality = -1;   // -1: no value
    int32_t reserved = 0;
    float distance = 0.0f;  // target distance for the SDK's coordinate conversion
    int32_t temperature = 0; // milli-degrees Celsius, visible overlay
    int32_t hotX = 0;       // hottest point in visible picture coordinates (overlay)
    int32_t hotY = 0;
    int32_t alarm = 0;      // 1 when the region alarms (overlay)
};

struct ObjectInfo {
    enum Space { Thermal = 0, Visible = 1 };
    int32_t space = Thermal;
    int32_t count = 0;
    int32_t width = 0;  // size of the picture the boxes refer to
    int32_t height = 0;
    std::list<DetectedTarget> targets;
};
Q_DECLARE_METATYPE(ObjectInfo)
