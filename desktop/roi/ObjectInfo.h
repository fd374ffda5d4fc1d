#pragma once
// One detection result as it travels from the face detector through the channels and views to the region
// manager. Boxes use a top-left origin (rows top first), unlike region points.
#include <QImage>
#include <QMetaType>
#include <QRect>

#include <cstdint>
#include <list>
#include <vector>

struct DetectedTarget {
    QImage picture;         // face crop; null until cut
    QRect box;              // in the space of its ObjectInfo
    int32_t excluded = 0;   // 1: outside the detection area or too small; its face region is not measured
    int64_t id = 0;         // track id
    int64_t trackId = 0;    // the same track id
    float score = 1.0f;
    int32_t value0 = 0;     // four integers carried unchanged through the conversions
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t quality = -1;   // -1: no value
    int32_t value5 = 0;
    float distance = 0.0f;  // target distance for the coordinate conversion
    int32_t temperature = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    int32_t alarm = 0;
};

struct ObjectInfo {
    int32_t space = 0;   // 0 thermal sensor pixels, 1 visible picture pixels
    int32_t count = 0;   // number of targets
    int32_t width = 0;   // size of the picture the boxes refer to
    int32_t height = 0;
    std::list<DetectedTarget> targets;
    // Every track the face tracker matched in this frame, passed on as a target or not yet stable again: a
    // face missed for a while keeps its track, and its ended region must wait for it.
    std::vector<int64_t> followedIds;
    int64_t frameMs = 0;  // steady clock: when the thermal frame the boxes come from arrived; 0 unknown
};
Q_DECLARE_METATYPE(ObjectInfo)
