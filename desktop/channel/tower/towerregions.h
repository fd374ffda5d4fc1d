#pragma once
// The regions a cloud-fed camera defines on itself, as its containers carry them: a run of 256-byte
// little-endian records in sensor pixels (a trailing partial record is ignored). Reading never leaves a record:
// a polygon's point count is held to the 32 points a record has room for and the name to its 64 bytes.
#include "RoiRecords.h"

#include <QPoint>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <vector>

struct TowerRegion {
    static constexpr size_t kRecordBytes = 256;
    static constexpr int kMaxPoints = 32;
    static constexpr int kPolygonKind = 5;

    int kind = 0;
    int alarmType = 0;
    QPoint first;
    QPoint second;
    int32_t spare = 0;  // carried unchanged into the alarm settings
    float emissivity = 1.0f;
    int32_t threshold1 = 0;
    int32_t threshold2 = 0;
    QString name;
    QVector<QPoint> points;  // polygons only

    // Each threshold is the exclusive low end of a range whose high end lies far above any reading.
    RoiAlarmSettings alarmSettings() const;

    static std::vector<TowerRegion> parse(const uint8_t* bytes, size_t length);
};
