/*
 * Holds the geometry, measuring and drawing that region shapes share, beside the coordinate
 * mapping, a replaceable clock and a polygon rasteriser. Points enter in sensor or display pixels,
 * are snapped at the sensor's borders and refresh the bounds. Completing a shape takes a first
 * measurement; after that measureAndEvaluate renews the alarm record and its level, which draw
 * uses for colour, label and cross. The device is held weakly and locked per call, so a shape
 * whose device is gone keeps its last records and draws nothing.
 */
#include "RoiShape.h"

#include "AppSettings.h"
#include "Util.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace Roi {

namespace {
std::function<int64_t()>& clockSlot()
{
    static std::function<int64_t()> clock;
    return clock;
}

// QRect's right and bottom are the last pixels inside it, hence the + 1: 0 to 1279 spans 1280. The
// floor of 1 keeps displayToSensor from dividing by zero on an empty display.
int span(int a, int b) { return std::max(1, b - a + 1); }
} // namespace

int64_t nowMs()
{
    const auto& clock = clockSlot();
    if (clock) return clock();
    using namespace std::chrono;
    // The steady clock does not jump with the system time, but its epoch is arbitrary, so only
    // differences between two readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setClock(std::function<int64_t()> clock) { clockSlot() = std::move(clock); }

// Sensor row 0 lies at the bottom of the display, so y is subtracted from the bottom edge. With a
// 1280 by 960 display at (0, 0) and a 640 by 480 sensor, (50, 479) lands at (100, 1).
QPoint sensorToDisplay(const QPoint& s, const QRect& d, int width, int height)
{
    const int w = std::max(1, width), h = std::max(1, height);
    const int dx = d.left() + span(d.left(), d.right()) * s.x() / w;
    const int dy = d.bottom() - span(d.top(), d.bottom()) * s.y() / h;
    return QPoint(dx, dy);
}

QPoint displayToSensor(const QPoint& p, const QRect& d, int width, int height)
{
    const int w = std::max(1, width), h = std::max(1, height);
    const int sx = (p.x() - d.left()) * w / span(d.left(), d.right());
    // The - 1 turns the flipped distance into a row from 0 to h - 1: with 960 display rows and h =
    // 480, row 0 gives 479 and row 959 gives 480 - 479 - 1 = 0. Points outside the display are
    // clamped to the border below.
    const int sy = h - (p.y() - d.top()) * h / span(d.top(), d.bottom()) - 1;
    return QPoint(std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
}

// Row by row, the crossings of the outline with the row (the closing edge included); a pixel is inside when
// an odd number of crossings lie at or left of it. Same arithmetic as QPolygon::containsPoint, so the two
// agree to the pixel, at a cost per row instead of per pixel.
std::vector<int> polygonPixels(const QVector<QPoint>& points, int width)
{
    std::vector<int> out;
    if (points.size() < 3) return out;
    int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPoint& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    out.reserve(static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1));
    std::vector<double> xs;
    xs.reserve(points.size());
    const int n = points.size();
    for (int y = top; y <= bottom; ++y) {
        xs.clear();
        for (int i = 0; i < n; ++i) {
            double x1 = points[i].x(), y1 = points[i].y();
            double x2 = points[(i + 1) % n].x(), y2 = points[(i + 1) % n].y();
            if (y1 == y2) continue;
            if (y2 < y1) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            const double fy = y;
            // The half-open test counts a corner shared by two edges once, and leaves out the
            // lowest row. The square (0,0), (4,0), (4,4), (0,4) has crossings 0 and 4 in rows 0 to
            // 3, which gives columns 0 to 3: 16 pixels.
            if (fy >= y1 && fy < y2) xs.push_back(x1 + ((x2 - x1) / (y2 - y1)) * (fy - y1));
        }
        if (xs.empty()) continue;
        std::sort(xs.begin(), xs.end());
        // The crossings are sorted, so k only moves forward along the row and each crossing is
        // passed once.
        size_t k = 0;
        for (int x = left; x <= right; ++x) {
            while (k < xs.size() && xs[k] <= x) ++k;
            if (k & 1) out.push_back(y * width + x);
        }
    }
    return out;
}

// ---- Shape ----

Shape::Shape(const std::shared_ptr<RoiDevice>& device, int width, int height)
    : m_device(device), m_width(width), m_height(height)
{
}

Shape::~Shape() = default;

bool Shape::contains(const QPoint& p, const QRect& display) const { return displayRect(display).contains(p, false); }

// Does nothing here; setCompleted and draw call it with the alarm record.
void Shape::track(const RoiMeasurement&) {}

// Points near a border jump onto it, so that a region can reach the outermost pixels: with size
// 640, 4 becomes 0 and 635 becomes 639, while 5 and 634 stay.
int Shape::snap(int v, int size) const
{
    if (v <= 4) return 0;
    if (v >= size - 5) return size - 1;
    return v;
}

bool Shape::addPoint(int x, int y)
{
    if (m_points.size() >= maxPoints()) return false;
    m_points.append(QPoint(snap(x, m_width), snap(y, m_height)));
    updateBounds();
    return true;
}

bool Shape::addDisplayPoint(int x, int y, const QRect& display)
{
    const QPoint s = displayToSensor(QPoint(x, y), display, m_width, m_height);
    return addPoint(s.x(), s.y());
}

void Shape::moveLastPoint(int x, int y)
{
    if (m_points.isEmpty()) return;
    m_points.last() = QPoint(snap(x, m_width), snap(y, m_height));
    updateBounds();
}

void Shape::moveLastDisplayPoint(int x, int y, const QRect& display)
{
    const QPoint s = displayToSensor(QPoint(x, y), display, m_width, m_height);
    moveLastPoint(s.x(), s.y());
}

void Shape::removeLastPoint()
{
    if (m_points.isEmpty()) return;
    m_points.removeLast();
    updateBounds();
}

void Shape::clearPoints()
{
    m_points.clear();
    // A null rectangle, unlike the one-pixel box at (0, 0) that updateBounds leaves when the last
    // point is removed.
    m_bounds = QRect();
    m_anchor = QPoint(0, 0);
}

void Shape::updateBounds()
{
    if (m_points.isEmpty()) {
        m_bounds = QRect(QPoint(0, 0), QPoint(0, 0));
        m_anchor = QPoint(0, 0);
        return;
    }
    int left = m_points[0].x(), right = left, top = m_points[0].y(), bottom = top;
    m_anchor = m_points[0];
    for (const QPoint& p : m_points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        // The anchor is the point with the largest sensor y, the topmost on the display; the first
        // one wins a tie. draw centres the label of lines and polygons on it.
        if (p.y() > m_anchor.y()) m_anchor = p;
    }
    m_bounds = QRect(QPoint(left, top), QPoint(right, bottom));
}

QPoint Shape::toDisplay(const QPoint& sensor, const QRect& display) const
{
    return sensorToDisplay(sensor, display, m_width, m_height);
}

QRect Shape::mappedBounds(const QRect& display) const
{
    // Because y is flipped, the largest sensor y gives the display's top edge; taking the corners
    // this way round hands QRect its top left first.
    const QPoint a = toDisplay(QPoint(m_bounds.left(), m_bounds.bottom()), display);
    const QPoint b = toDisplay(QPoint(m_bounds.right(), m_bounds.top()), display);
    return QRect(a, b);
}

// Fills the record with raw and corrected temperatures and, when evaluate is set, the alarm value
// and level. Each early return leaves the record untouched, its level included.
void Shape::measure(RoiMeasurement& m, bool evaluate)
{
    if (!isLive() || !isValid()) return;
    TemperatureInfo info{};
    if (!measureRaw(info)) return;
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev) return;
    const int w = std::max(1, m_width);
    const float em = m_settings.emissivity;
    m.rawMax = info.maxTemp;
    m.maxPos = info.maxPos;
    // A position is y * width + x, so 1290 at width 640 is corrected as pixel (10, 2).
    m.fixedMax = dev->fixTemperature(info.maxTemp, em, info.maxPos % w, info.maxPos / w);
    m.rawMin = info.minTemp;
    m.minPos = info.minPos;
    m.fixedMin = dev->fixTemperature(info.minTemp, em, info.minPos % w, info.minPos / w);
    m.rawAvg = info.avgTemp;
    // An average belongs to no single pixel, so it is corrected as if measured at the sensor's
    // centre.
    m.fixedAvg = dev->fixTemperature(info.avgTemp, em, static_cast<unsigned>(m_width) / 2u,
                                     static_cast<unsigned>(m_height) / 2u);
    if (!evaluate) return;
    switch (m_settings.alarmType) {
    case 1: m.alarmValue = m.fixedMin; break;
    case 2: m.alarmValue = m.fixedAvg; break;
    case 3: m.alarmValue = m.fixedMax - m.fixedMin; break;
    default: m.alarmValue = m.fixedMax; break;
    }
    // The old level must be saved before the new one replaces it, since rose compares the two.
    m.previousLevel = m.level;
    m.level = alarmLevel(m.alarmValue);
    m.rose = m.level > m.previousLevel;
}

void Shape::measureAndEvaluate()
{
    measure(m_alarm, true);
    // Only the positions are passed on; the temperatures in m_display stay as setCompleted
    // measured them.
    m_display.maxPos = m_alarm.maxPos;
    m_display.minPos = m_alarm.minPos;
}

int Shape::alarmLevel(int value) const
{
    // The arrays hold two ranges, whatever count a stored row claims.
    const int count = std::min(m_settings.rangeCount, 2);
    // Searched from the top, so the higher range wins where two overlap. With (30000, 35000] and
    // (35000, 40000], 35000 is level 1, 35001 is level 2 and 40001 is level 0 again. A count of
    // zero or less also gives 0.
    for (int n = count - 1; n >= 0; --n)
        if (m_settings.low[n] < value && value <= m_settings.high[n]) return n + 1;
    return 0;
}

void Shape::setCompleted(bool completed)
{
    // finish runs first so that both records are measured on the final points. Neither call
    // evaluates, so completing a shape raises no alarm.
    finish();
    measure(m_display, false);
    measure(m_alarm, false);
    track(m_alarm);
    // Set last, so whoever sees the flag finds the first measurement already made.
    m_completed.store(completed);
}

void Shape::applyAlarmColor(const QColor& c) { m_color = m_alarm.level > 0 ? c : QColor(Qt::green); }

// Gives room for the full capacity; the caller writes into it and then reports the bytes used
// through setSnapshotLength. The pointer holds until the vector is next resized.
uint8_t* Shape::snapshotBuffer()
{
    m_snapshotData.resize(static_cast<size_t>(snapshotCapacity()));
    return m_snapshotData.data();
}

bool Shape::setSnapshotLength(int length)
{
    if (length < 0 || length > snapshotCapacity()) return false;
    if (static_cast<size_t>(length) > m_snapshotData.size()) m_snapshotData.resize(static_cast<size_t>(length));
    m_snapshotLength = length;
    return true;
}

bool Shape::storeSnapshot(const uint8_t* data, int size)
{
    if (size < 0 || (size > 0 && !data)) return false;
    // The vector grows but does not shrink here, so bytes past m_snapshotLength may be left from
    // an earlier snapshot.
    if (static_cast<size_t>(size) > m_snapshotData.size()) m_snapshotData.resize(static_cast<size_t>(size));
    std::copy(data, data + size, m_snapshotData.begin());
    m_snapshotLength = size;
    return true;
}

void drawLabels(QPainter& painter, const QRect& display, const std::vector<ShapeLabel>& labels)
{
    std::vector<LabelRequest> requests;
    requests.reserve(labels.size());
    for (const ShapeLabel& l : labels)
        requests.push_back(l.request);
    // Placed in one call so that the labels can be arranged with regard to each other; box i
    // belongs to label i.
    const std::vector<QRect> boxes = placeLabels(requests, display);
    for (size_t i = 0; i < labels.size(); ++i)
        Util::drawOutlinedText(painter, labels[i].text, boxes[i].left() + 2, boxes[i].top() + 2 + labels[i].ascent,
                               Qt::black, labels[i].fill);
}

void Shape::draw(QPainter& painter, const QRect& display, bool useAlarmRecord, bool showName,
                 std::vector<ShapeLabel>* labels)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev || !isLive()) return;
    m_displayRect = display;
    QColor colour = m_color;
    const bool mask = kind() == kMaskPolygon;
    if (mask) {
        colour = Qt::white;
    } else if (useAlarmRecord) {
        // Runs before paint, so that whatever a shape takes from the record is in place when it is
        // drawn.
        track(m_alarm);
        // Alarms are red, as the cells' alarm frames are.
        if (m_alarm.level > 0) colour = QColor(Qt::red);
    }
    QPen pen(colour, 2, m_selected ? Qt::DotLine : Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    QRect box;
    // paint is called first in the condition, so masks and shapes still being drawn get their
    // outline but no label or cross.
    if (!paint(painter, display, &box) || !isValid() || !isCompleted() || mask) return;

    const RoiMeasurement& rec = useAlarmRecord ? m_alarm : m_display;
    int value = m_settings.alarmType == 0 ? rec.fixedMax : rec.fixedMin;
    const int pos = m_settings.alarmType == 0 ? rec.maxPos : rec.minPos;
    // The estimate works on the measured value, so it precedes the conversion for display. The
    // result is still in thousandths: 36540 is shown as 36.5.
    if (AppSettings::instance().temperatureMode == 1) value = dev->estimateUnderArmTemp(value);
    value = Util::toDisplayTemperature(value);
    QString text = QString::number(value * 0.001, 'f', 1);
    if (showName) text = QString::fromStdString(m_name) + QLatin1Char(':') + text;

    const QFontMetrics fm = painter.fontMetrics();
    const int textW = fm.horizontalAdvance(text);
    int x;
    switch (kind()) {
    case kPoint:
    case kMinPoint:
    case kMaxPoint: x = box.left() - textW / 2; break;
    case kLine:
    case kPolygon:
    case kMaskPolygon: x = toDisplay(m_anchor, display).x() - textW / 2; break;
    case kRectangle:
    case 3:
    case kEllipse: x = (box.left() + box.right() - textW) / 2; break;
    default: x = box.left(); break;
    }
    // The outlined text reaches two pixels left of and above its origin and one beyond its end.
    ShapeLabel label;
    label.request = {box, x - 2, QSize(textW + 4, fm.height() + 3)};
    label.text = text;
    label.fill = m_alarm.level <= 0 ? Qt::white : (m_alarm.level == 1 ? Qt::yellow : Qt::red);
    label.ascent = fm.ascent();
    // With a list the caller gathers the labels of several shapes and must pass them to drawLabels
    // itself; without one, this label is placed alone.
    if (labels)
        labels->push_back(label);
    else
        drawLabels(painter, display, {label});

    painter.setPen(QPen(Qt::darkGreen, 2, Qt::SolidLine));
    const int w = std::max(1, m_width);
    const QPoint c = toDisplay(QPoint(pos % w, pos / w), display);
    painter.drawLine(c.x() - 7, c.y(), c.x() + 7, c.y());
    painter.drawLine(c.x(), c.y() - 7, c.x(), c.y() + 7);
}

} // namespace Roi
