/*
 * Turns a byte buffer of fixed-size records into region values, and a region into the settings its
 * alarm is judged by. The static parse cuts the buffer into records and hands each to parseOne,
 * which reads fields at fixed offsets and replaces or limits those that could mislead later code.
 * No state is kept between calls.
 */
#include "towerregions.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes are widened to unsigned before shifting, so a high top byte cannot overflow a signed int,
// and the pointer needs no alignment.
int32_t i32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int16_t i16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

constexpr size_t kNameOffset = 60, kNameBytes = 64, kCountOffset = 124, kPointsOffset = 128;
constexpr int32_t kHighEnd1 = 3500000, kHighEnd2 = 4000000;

TowerRegion parseOne(const uint8_t* r)
{
    TowerRegion t;
    t.kind = i32(r);
    t.alarmType = i32(r + 4);
    t.first = QPoint(i32(r + 28), i32(r + 32));
    t.second = QPoint(i32(r + 36), i32(r + 40));
    t.spare = i32(r + 44);
    std::memcpy(&t.emissivity, r + 48, 4);
    if (!isUsableEmissivity(t.emissivity))
        t.emissivity = 1.0f;  // refused: not a number or out of (0, 1]
    t.threshold1 = i32(r + 52);
    t.threshold2 = i32(r + 56);
    const auto* name = reinterpret_cast<const char*>(r + kNameOffset);
    // The name may fill its field without a terminator, so the scan is bounded.
    t.name = QString::fromLocal8Bit(name, int(strnlen(name, kNameBytes)));
    if (t.kind == TowerRegion::kPolygonKind) {
        const int n = std::clamp(i32(r + kCountOffset), 0, TowerRegion::kMaxPoints);
        t.points.reserve(n);
        for (int i = 0; i < n; ++i) {
            // Four bytes a point: the last, i = 31, starts at 128 + 124 = 252 and ends with the
            // record.
            const uint8_t* p = r + kPointsOffset + size_t(i) * 4;
            t.points.append(QPoint(i16(p), i16(p + 2)));
        }
    }
    return t;
}

} // namespace

static_assert(kPointsOffset + TowerRegion::kMaxPoints * 4 == TowerRegion::kRecordBytes,
              "a record holds exactly 32 polygon points");

RoiAlarmSettings TowerRegion::alarmSettings() const
{
    RoiAlarmSettings s;
    s.emissivity = emissivity;
    s.alarmType = alarmType;
    s.rangeCount = 2;
    s.low[0] = threshold1;
    s.high[0] = kHighEnd1;
    s.low[1] = threshold2;
    s.high[1] = kHighEnd2;
    s.spare = spare;
    return s;
}

std::vector<TowerRegion> TowerRegion::parse(const uint8_t* bytes, size_t length)
{
    std::vector<TowerRegion> out;
    if (!bytes)
        return out;
    // Whole records only: 600 bytes give 2.
    const size_t count = length / kRecordBytes;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(parseOne(bytes + i * kRecordBytes));
    return out;
}
