// A region row as the database hands it back: kind byte, then the points text and the alarm text separated
// by a newline. The row becomes a completed shape over a small camera; every point must land on the
// sensor, every polygon pixel inside the frame, and the texts written back must read back the same.
#include "FakeRoiDevice.h"
#include "RoiKinds.h"
#include "RoiRows.h"
#include "region_text.h"

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const int kinds[] = {0, 1, 2, 4, 5, 66, 80, 3, 65};
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const int cut = rest.indexOf('\n');
    DbRoi row;
    row.shape = kinds[data[0] % 9];
    row.name = QStringLiteral("F");
    row.points = QString::fromUtf8(cut < 0 ? rest : rest.left(cut));
    row.alarm_temp = cut < 0 ? QString() : QString::fromUtf8(rest.mid(cut + 1));
    row.alarm_type = QStringLiteral("0");

    // The texts alone: what is written back reads back unchanged.
    const QVector<QPoint> points = RegionText::parsePoints(row.points);
    check(RegionText::parsePoints(RegionText::pointsToText(points)) == points);
    const AlarmBands bands = RegionText::parseAlarmBands(row.alarm_temp);
    check(bands.count >= 0 && bands.count <= 2);
    const AlarmBands again = RegionText::parseAlarmBands(RegionText::alarmBandsText(bands));
    for (int i = 0; i < bands.count; ++i) check(again.low[i] == bands.low[i] && again.high[i] == bands.high[i]);

    auto dev = std::make_shared<FakeRoiDevice>(64, 48, 30000, 2, 96, 40);
    const Roi::ShapePtr shape = RoiRows::fromRow(row, dev);
    check(!shape == (row.shape == 3 || row.shape == 65));
    if (!shape) return 0;
    check(shape->isCompleted());
    for (const QPoint& p : shape->points()) check(p.x() >= 0 && p.x() < 64 && p.y() >= 0 && p.y() < 48);
    if (auto* poly = dynamic_cast<Roi::Polygon*>(shape.get()))
        for (int idx : poly->pixels()) check(idx >= 0 && idx < 64 * 48);
    if (auto* mask = dynamic_cast<Roi::MaskPolygon*>(shape.get()))
        for (int idx : mask->videoPixels()) check(idx >= 0 && idx < 96 * 40);
    shape->measureAndEvaluate();
    const int level = shape->alarmLevel(shape->alarmRecord().alarmValue);
    check(level >= 0 && level <= 2);
    const DbRoi back = RoiRows::toRow(*shape);
    check(RegionText::parsePoints(back.points) == shape->points());
    return 0;
}
