#pragma once
// The two text forms in which region rows carry a shape's points and alarm bands.
//   points:      "10,20;30,40"        (x,y per point, points joined by ";")
//   alarm bands: "36000,37300;37300,42500"  (low,high per band, at most two bands)

#include <QPoint>
#include <QString>
#include <QVector>

struct AlarmBands {
    int count = 2;
    int low[2] = {3000000, 3500000};
    int high[2] = {3500000, 4000000};
};

namespace RegionText {

QString pointsToText(const QVector<QPoint>& points);
// Parts that do not hold two decimal numbers are skipped.
QVector<QPoint> parsePoints(const QString& text);

// The first `count` bands (at most two); no band gives an empty text.
QString alarmBandsText(const AlarmBands& bands);
// Starts from the defaults; the count becomes the number of ";" parts (at most 2), and each part of exactly
// two decimal numbers fills the next band slot.
AlarmBands parseAlarmBands(const QString& text);

}  // namespace RegionText
