/*
 * Converts regions between live shapes and database rows, in both directions. Saving flattens a
 * shape's name, kind, points and alarm settings into a row, with points and bands written as text
 * by RegionText. Loading parses those texts back and builds the shape from its kind. The caller
 * supplies the database, and failures come back as false or an empty pointer.
 */
#include "RoiRows.h"

#include "region_text.h"

namespace RoiRows {

namespace {

DbRoi rowOf(const std::string& name, int kind, const QVector<QPoint>& points, const RoiAlarmSettings& s)
{
    AlarmBands bands;
    bands.count = s.rangeCount;
    // Both bands are handed over whatever rangeCount says; the count alone tells which are in use.
    for (int i = 0; i < 2; ++i) {
        bands.low[i] = s.low[i];
        bands.high[i] = s.high[i];
    }
    DbRoi row;
    row.name = QString::fromStdString(name);
    row.shape = kind;
    row.points = RegionText::pointsToText(points);
    row.alarm_temp = RegionText::alarmBandsText(bands);
    row.alarm_type = QString::number(s.alarmType);
    row.emissivity = s.emissivity;
    return row;
}

} // namespace

DbRoi toRow(const Roi::Shape& shape)
{
    return rowOf(shape.name(), shape.kind(), shape.points(), shape.alarmSettings());
}

// Only the first band is set: the second keeps its default (3500000, 4000000], as do emissivity 1
// and alarm type 0.
DbRoi targetRow(int low, int high)
{
    RoiAlarmSettings s;
    s.low[0] = low;
    s.high[0] = high;
    return rowOf(kTargetName, Roi::kRectangle, {QPoint(0, 0), QPoint(0, 0)}, s);
}

Roi::ShapePtr fromRow(const DbRoi& row, const std::shared_ptr<RoiDevice>& device)
{
    Roi::ShapePtr shape = Roi::createShape(row.shape, device);
    if (!shape) return nullptr;
    shape->setName(row.name.toStdString());
    shape->setColor(Qt::green);
    // addPoint refuses once the kind's maximum is reached, so surplus stored points are dropped
    // and the row still loads.
    for (const QPoint& p : RegionText::parsePoints(row.points))
        if (!shape->addPoint(p.x(), p.y())) break;
    const AlarmBands bands = RegionText::parseAlarmBands(row.alarm_temp);
    RoiAlarmSettings s;
    s.rangeCount = bands.count;
    for (int i = 0; i < 2; ++i) {
        s.low[i] = bands.low[i];
        s.high[i] = bands.high[i];
    }
    bool ok = false;
    const int type = row.alarm_type.toInt(&ok);
    // Text that is not a number falls back to type 0, the maximum.
    s.alarmType = ok ? type : 0;
    s.emissivity = row.emissivity;
    shape->setAlarmSettings(s);
    // Comes last because completing measures the shape, which needs its points and emissivity in
    // place.
    shape->setCompleted(true);
    return shape;
}

// storedName finds the row while the shape's own name is written into it, so a renamed region
// updates its old row.
bool saveRoi(DatabaseManager& db, int deviceId, int presetId, const QString& storedName, const Roi::ShapePtr& shape)
{
    return shape && db.saveRoi(deviceId, presetId, storedName, toRow(*shape));
}

bool saveRois(DatabaseManager& db, int deviceId, int presetId, const std::list<Roi::ShapePtr>& shapes)
{
    std::list<DbRoi> rows;
    for (const Roi::ShapePtr& s : shapes)
        if (s) rows.push_back(toRow(*s));
    return db.saveRois(deviceId, presetId, rows);
}

bool loadRois(DatabaseManager& db, const std::weak_ptr<RoiDevice>& device, int deviceId, int presetId,
              std::list<Roi::ShapePtr>& shapes)
{
    const std::shared_ptr<RoiDevice> dev = device.lock();
    if (!dev) return false;
    std::list<DbRoi> rows;
    if (!db.loadRois(deviceId, presetId, rows)) return false;
    for (const DbRoi& row : rows) {
        Roi::ShapePtr s = fromRow(row, dev);
        if (!s) return false;
        shapes.push_back(std::move(s));
    }
    return true;
}

} // namespace RoiRows
