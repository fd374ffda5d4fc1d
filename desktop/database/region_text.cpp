/*
 * Converts points and alarm bands to text and back, number pairs joined by ";". Both parsers share
 * one strict pair reader and skip parts it refuses.
 */
#include "region_text.h"

#include <QStringList>
#include <algorithm>

namespace RegionText {

namespace {
bool parsePair(const QString& part, int& a, int& b) {
    const QStringList items = part.split(QLatin1Char(','));
    if (items.size() != 2) return false;
    bool okA = false, okB = false;
    // A failed conversion still writes 0 here, so callers use the numbers only when true is
    // returned.
    a = items[0].trimmed().toInt(&okA);
    b = items[1].trimmed().toInt(&okB);
    return okA && okB;
}
}  // namespace

QString pointsToText(const QVector<QPoint>& points) {
    QStringList parts;
    for (const QPoint& p : points) parts << QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y());
    return parts.join(QLatin1Char(';'));
}

QVector<QPoint> parsePoints(const QString& text) {
    QVector<QPoint> points;
    // Empty text splits into one empty part, which parsePair refuses, so it gives no points.
    for (const QString& part : text.split(QLatin1Char(';'))) {
        int x = 0, y = 0;
        if (parsePair(part, x, y)) points.append(QPoint(x, y));
    }
    return points;
}

QString alarmBandsText(const AlarmBands& bands) {
    QStringList parts;
    // Keeps the index inside the two-element arrays; a negative count gives empty text.
    const int count = std::clamp(bands.count, 0, 2);
    for (int i = 0; i < count; ++i)
        parts << QString::number(bands.low[i]) + QLatin1Char(',') + QString::number(bands.high[i]);
    return parts.join(QLatin1Char(';'));
}

AlarmBands parseAlarmBands(const QString& text) {
    AlarmBands bands;
    const QStringList parts = text.split(QLatin1Char(';'));
    bands.count = std::min(static_cast<int>(parts.size()), 2);
    int slot = 0;
    for (const QString& part : parts) {
        if (slot >= 2) break;
        int low = 0, high = 0;
        if (parsePair(part, low, high)) {
            bands.low[slot] = low;
            bands.high[slot] = high;
            // Advances only on a good pair: "x;5,6" puts 5,6 in slot 0, while slot 1 keeps its
            // default and count is 2.
            ++slot;
        }
    }
    return bands;
}

}  // namespace RegionText
