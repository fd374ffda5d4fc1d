/*
 * Measures and paints each kind of region, and builds them in createShape(). A shape holds its
 * camera weakly, so measureRaw() locks it anew on each call and returns false once the camera is
 * gone. Measuring works in sensor pixels, while painting maps the same points onto the display
 * rectangle. The polygon kinds work from pixel lists that finish() fills, so finish() has to run
 * after the points are set and before anything reads those lists.
 */
#include "RoiKinds.h"

#include "zidevu/Logger.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <stdexcept>

namespace Roi {

namespace {
// Being [[noreturn]], it lets the int functions below end without a return value; their callers
// get an exception instead of an empty mask.
[[noreturn]] void notImplemented() { throw std::runtime_error("Not implemented!"); }
} // namespace

// ---- Point ----

QRect Point::displayRect(const QRect& display) const
{
    const QPoint p = toDisplay(m_bounds.topLeft(), display);
    // The size is fixed in display pixels whatever the scale: a point shown at x = 100 gets 89 to
    // 111, 23 pixels wide.
    return QRect(QPoint(p.x() - 11, p.y() - 11), QPoint(p.x() + 11, p.y() + 11));
}

bool Point::isValid() const { return m_points.size() >= minPoints() && m_points.size() <= maxPoints(); }

int Point::maskPixelIndexes(const int**) const { notImplemented(); }
int Point::videoMaskPixelIndexes(const int**) const { notImplemented(); }

bool Point::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev || m_points.isEmpty()) return false;
    return dev->getRectTemperatureInfo(m_bounds.left(), m_bounds.top(), m_bounds.right(), m_bounds.bottom(),
                                       &info) > 0;
}

bool Point::paint(QPainter& painter, const QRect& display, QRect* box)
{
    if (m_points.isEmpty()) return false;
    const QRect b = displayRect(display);
    if (box) *box = b;
    // 23 / 2 = 11, which puts both strokes through the point itself.
    const int half = (b.right() - b.left() + 1) / 2;
    painter.drawLine(b.left(), b.top() + half, b.right(), b.top() + half);
    painter.drawLine(b.left() + half, b.top(), b.left() + half, b.bottom());
    return true;
}

// ---- MaxPoint ----

bool MaxPoint::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev) return false;
    const FrameStatisticalData* stats = dev->getFrameStatisticalData();
    if (!stats) return false;
    // The hottest pixel of the whole frame stands for all three values, so minimum and average
    // carry no information of their own here.
    info.maxTemp = info.minTemp = info.avgTemp = stats->maxTemp;
    info.maxPos = info.minPos = static_cast<int32_t>(stats->maxPos);
    return true;
}

// Moves the single point to the hottest pixel just measured, creating it the first time. A
// position is y * width + x, so at width 160 position 3525 becomes x = 5, y = 22.
void MaxPoint::track(const RoiMeasurement& m)
{
    const int w = std::max(1, m_width);
    const QPoint p(m.maxPos % w, m.maxPos / w);
    if (m_points.isEmpty())
        m_points.append(p);
    else
        m_points.first() = p;
    // displayRect() reads the bounds, not the points, so without this the cross would stay at the
    // old place.
    updateBounds();
}

// ---- Line ----

QRect Line::displayRect(const QRect& display) const
{
    if (m_points.size() < 2) return mappedBounds(display);
    const QPoint a = toDisplay(m_points[0], display), b = toDisplay(m_points[1], display);
    // The ends may come in either order, and a QRect needs its smaller corner first, or its width
    // or height turns negative.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

bool Line::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev || m_points.size() < 2) return false;
    return dev->getLineTemperatureInfo2(m_points[0].x(), m_points[0].y(), m_points[1].x(), m_points[1].y(),
                                        &info) > 0;
}

bool Line::paint(QPainter& painter, const QRect& display, QRect* box)
{
    if (box) *box = displayRect(display);
    // The box has been handed out by now, so an unfinished line still counts as painted.
    if (m_points.size() < 2) return true;
    painter.drawLine(toDisplay(m_points[0], display), toDisplay(m_points[1], display));
    return true;
}

// ---- Rectangle ----

QRect Rectangle::centralPart(const QRect& r)
{
    // Cuts a quarter of the width at each side and 30 percent of the height at top and bottom. A
    // 100 x 100 rectangle at 0, 0 keeps x 25 to 74 and y 30 to 69; sides under 4 pixels lose
    // nothing, because the division rounds down.
    const int w = r.right() - r.left() + 1, h = r.bottom() - r.top() + 1;
    const int left = r.left() + w * 25 / 100, right = std::max(left, r.right() - w * 25 / 100);
    const int top = r.top() + h * 30 / 100, bottom = std::max(top, r.bottom() - h * 30 / 100);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool Rectangle::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev || m_points.isEmpty()) return false;
    const QRect c = centralPart(m_bounds);
    if (dev->getRectTemperatureInfo(c.left(), c.top(), c.right(), c.bottom(), &info) < 1) return false;
    const int w = std::max(1, m_width);
    // The maximum is replaced by the corrected 3 x 3 mean around the hottest pixel, so one pixel
    // alone does not decide it. Minimum and average stay as the device gave them.
    info.maxTemp = dev->getTemperatureProbe(info.maxPos % w, info.maxPos / w, 3);
    return true;
}

bool Rectangle::paint(QPainter& painter, const QRect& display, QRect* box)
{
    const QRect b = displayRect(display);
    if (box) *box = b;
    painter.drawRect(b);
    // The inner frame shows the part that is measured. The same share is cut from the display box
    // as from the sensor box, so the two agree up to rounding.
    painter.setPen(QPen(Qt::lightGray, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(centralPart(b));
    return true;
}

// ---- Ellipse ----

bool Ellipse::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    if (!dev || m_points.isEmpty()) return false;
    return dev->getEllipseTemperatureInfo(m_bounds.left(), m_bounds.top(), m_bounds.right(), m_bounds.bottom(),
                                          &info) > 0;
}

bool Ellipse::paint(QPainter& painter, const QRect& display, QRect* box)
{
    const QRect b = displayRect(display);
    if (box) *box = b;
    painter.drawEllipse(b);
    return true;
}

// ---- Polygon ----

bool Polygon::contains(const QPoint& p, const QRect& display) const
{
    if (m_points.isEmpty()) return false;
    // The test is made in sensor space with the same odd-even rule that paint() fills by, so areas
    // a self-crossing outline covers twice count as outside.
    return QPolygon(m_points).containsPoint(displayToSensor(p, display, m_width, m_height), Qt::OddEvenFill);
}

void Polygon::finish()
{
    // The list is worked out once here, not for each measurement. An invalid outline leaves the
    // earlier list as it was.
    if (isValid()) m_pixels = polygonPixels(m_points, m_width);
}

bool Polygon::measureRaw(TemperatureInfo& info)
{
    const std::shared_ptr<RoiDevice> dev = m_device.lock();
    // An empty list also covers a polygon that finish() has not filled yet.
    if (!dev || m_pixels.empty()) return false;
    // Positions are never negative: they index the sensor.
    return dev->getRgnTemperatureInfo(reinterpret_cast<const uint32_t*>(m_pixels.data()),
                                      static_cast<int>(m_pixels.size()), &info) != 0;
}

QPolygon Polygon::displayPolygon(const QRect& display) const
{
    QPolygon poly;
    poly.reserve(m_points.size());
    for (const QPoint& p : m_points) poly << toDisplay(p, display);
    return poly;
}

bool Polygon::paint(QPainter& painter, const QRect& display, QRect* box)
{
    if (box) *box = displayRect(display);
    painter.drawPolygon(displayPolygon(display), Qt::OddEvenFill);
    return true;
}

// ---- MaskPolygon ----

int MaskPolygon::maskPixelIndexes(const int** out) const
{
    // The caller gets a pointer into the shape's own vector: it must not free it, nor use it after
    // the next finish() or the shape's end. Passing null asks for the count alone.
    if (out) *out = m_pixels.data();
    return static_cast<int>(m_pixels.size());
}

int MaskPolygon::videoMaskPixelIndexes(const int** out) const
{
    if (out) *out = m_videoPixels.data();
    return static_cast<int>(m_videoPixels.size());
}

void MaskPolygon::finish()
{
    if (!isValid()) return;
    Polygon::finish();
    // Cleared before the size check, so that a camera without a video size ends with an empty
    // video mask, not a stale one.
    m_videoPixels.clear();
    const int W = std::max(1, m_width), H = std::max(1, m_height);
    const int Wv = m_videoWidth, Hv = m_videoHeight;
    if (Wv < 1 || Hv < 1) return;
    const QPolygon poly(m_points);
    // Scales the bounds to video pixels to limit the scan, and keeps them within the last column
    // and row. With a sensor 160 and a video 640 wide, sensor columns 40 to 80 become 160 to 320.
    const int x0 = std::min(Wv * m_bounds.left() / W, Wv - 1), x1 = std::min(Wv * m_bounds.right() / W, Wv - 1);
    const int y0 = std::min(Hv * m_bounds.top() / H, Hv - 1), y1 = std::min(Hv * m_bounds.bottom() / H, Hv - 1);
    // Each video pixel is mapped back to the sensor and tested there: in that example vx = 163
    // gives 163 * 160 / 640 = 40. Rows are scaled but not flipped, so the indexes keep the
    // sensor's row order.
    for (int vy = y0; vy <= y1; ++vy)
        for (int vx = x0; vx <= x1; ++vx)
            if (poly.containsPoint(QPoint(vx * W / Wv, vy * H / Hv), Qt::OddEvenFill))
                m_videoPixels.push_back(vy * Wv + vx);
}

bool MaskPolygon::paint(QPainter& painter, const QRect& display, QRect* box)
{
    if (box) *box = displayRect(display);
    // Saved and restored so that the hatching does not carry over to whatever is painted next.
    painter.save();
    painter.setBrush(QBrush(Qt::black, Qt::DiagCrossPattern));
    painter.drawPolygon(displayPolygon(display), Qt::OddEvenFill);
    painter.restore();
    return true;
}

// ---- factory ----

ShapePtr createShape(int kind, const std::shared_ptr<RoiDevice>& device)
{
    if (!device) return nullptr;
    const CamInfo info = device->cameraInfo();
    const int w = static_cast<int>(info.fpaWidth), h = static_cast<int>(info.fpaHeight);
    // A camera that reports no sensor cannot map or measure anything.
    if (w <= 0 || h <= 0) {
        zidevu::logWarn("Shape refused for a sensor of %d x %d.", w, h);
        return nullptr;
    }
    ShapePtr s;
    switch (kind) {
    case kPoint: s.reset(new Point(device, w, h)); break;
    case kLine: s.reset(new Line(device, w, h)); break;
    case kRectangle: s.reset(new Rectangle(device, w, h)); break;
    case kEllipse: s.reset(new Ellipse(device, w, h)); break;
    case kPolygon: s.reset(new Polygon(device, w, h)); break;
    case kMaxPoint: s.reset(new MaxPoint(device, w, h)); break;
    case kMaskPolygon:
        // Only this kind takes the video size as well, for its second pixel list.
        s.reset(new MaskPolygon(device, w, h, static_cast<int>(info.videoWidth), static_cast<int>(info.videoHeight)));
        break;
    default:
        zidevu::logWarn("Unknown shape tried to be created - %d.", kind);
        return nullptr;
    }
    // Both counters start at half the frame rate, rounded down: 25 gives 12, and a rate of 0 or 1
    // gives 0.
    s->m_initialCountdown = s->m_countdown = static_cast<int>(info.outputFrameRate / 2u);
    s->m_creationTime = nowMs();
    return s;
}

} // namespace Roi
