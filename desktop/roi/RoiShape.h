#pragma once
// A region of interest over one camera's thermal picture: its points in sensor pixels (row 0 at the bottom
// of the picture as shown), its measurement through the camera, its alarm rule and its painting.
//
// Shapes have no lock of their own: every operation on a shape held by a RoiManager runs under that
// manager's mutex, and camera queries run inside the channel's SDK frame lock. Only the completed flag is
// atomic.
#include "LabelPlacement.h"
#include "RoiDevice.h"
#include "RoiRecords.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace Roi {

enum Kind {
    kPoint = 0,
    kLine = 1,
    kRectangle = 2,
    kEllipse = 4,
    kPolygon = 5,
    kMinPoint = 65,  // reserved: accepted by the maximum-point operation and label placement, never made
    kMaxPoint = 66,
    kMaskPolygon = 80,
};

constexpr int kMaxPolygonPoints = 21;
constexpr int kSnapshotCapacity = 2000000;

// The clock of creation times, ages and alarm due times: steady milliseconds. Tests may install their own
// (an empty function restores the steady clock); not to be changed while shapes are measured.
int64_t nowMs();
void setClock(std::function<int64_t()> clock);

// Display rectangle D (inclusive corners, y down) against a W x H sensor (row 0 at the bottom).
QPoint sensorToDisplay(const QPoint& sensor, const QRect& display, int width, int height);
// Clamped to the sensor.
QPoint displayToSensor(const QPoint& display, const QRect& displayRect, int width, int height);

// The pixels of a polygon under the odd-even rule, scanned from the top bound to the bottom bound and left
// to right within a row, as positions y * width + x; the same pixels QPolygon::containsPoint admits.
std::vector<int> polygonPixels(const QVector<QPoint>& points, int width);

// A figure's label waiting to be placed: where it wants to go, its text and its fill colour.
struct ShapeLabel {
    LabelRequest request;
    QString text;
    Qt::GlobalColor fill = Qt::white;
    int ascent = 0;
};
// Places the labels inside `display`, apart from one another, and draws them with the painter's font.
void drawLabels(QPainter& painter, const QRect& display, const std::vector<ShapeLabel>& labels);

class Shape;
using ShapePtr = std::shared_ptr<Shape>;

// Empty for no device and for a kind without a class (logged as a warning).
ShapePtr createShape(int kind, const std::shared_ptr<RoiDevice>& device);

// What the channel's record code keeps with a face region.
struct Snapshot {
    int32_t captureMax = INT32_MIN;  // the alarm record's corrected maximum when taken
    int32_t captureLevel = 0;
    bool update = false;             // to be taken again
    QImage thermalCrop;
    QImage visibleCrop;
    int32_t targetValue = 0;
    int32_t referenceValue = 25000;
};

class Shape {
public:
    virtual ~Shape();
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    virtual QRect displayRect(const QRect& display) const = 0;
    virtual int kind() const = 0;
    virtual bool isValid() const = 0;
    virtual std::string namePrefix() const = 0;
    // Whether the display point lies on the shape (its box, edges included; polygons: inside the outline).
    virtual bool contains(const QPoint& p, const QRect& display) const;
    // Mask polygons only; every other kind throws std::runtime_error("Not implemented!").
    virtual int maskPixelIndexes(const int** out) const = 0;
    virtual int videoMaskPixelIndexes(const int** out) const = 0;
    // Runs whenever the shape is completed (polygons build their pixel lists).
    virtual void finish() = 0;
    virtual bool measureRaw(TemperatureInfo& info) = 0;
    // Draws the figure with the painter's pen; box (may be null) receives displayRect.
    virtual bool paint(QPainter& painter, const QRect& display, QRect* box) = 0;
    virtual int minPoints() const = 0;
    virtual int maxPoints() const = 0;
    // The maximum point follows the measured maximum; other kinds do nothing.
    virtual void track(const RoiMeasurement& m);

    // Points in sensor pixels; coordinates within 5 pixels of an edge snap to it. False when full.
    bool addPoint(int x, int y);
    bool addDisplayPoint(int x, int y, const QRect& display);
    void moveLastPoint(int x, int y);
    void moveLastDisplayPoint(int x, int y, const QRect& display);
    void removeLastPoint();
    void clearPoints();

    // Measures m when live (countdown at its initial value), valid and the camera answers; with evaluate
    // also the alarm value, level and rise.
    void measure(RoiMeasurement& m, bool evaluate);
    void measureAndEvaluate();
    // The 1-based index of the last range holding the value; 0 when none does.
    int alarmLevel(int value) const;
    // Draws the figure and its value mark. Its label goes into `labels` for the caller to place among the
    // labels of the other figures (drawLabels); without a list it is placed alone and drawn at once.
    void draw(QPainter& painter, const QRect& display, bool useAlarmRecord, bool showName,
              std::vector<ShapeLabel>* labels = nullptr);
    // Finishes and measures both records, then sets the flag.
    void setCompleted(bool completed);
    bool isCompleted() const { return m_completed.load(); }

    void setSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }
    // c when the alarm record's level is above 0, else green.
    void applyAlarmColor(const QColor& c);
    void setColor(const QColor& c) { m_color = c; }
    QColor color() const { return m_color; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& name() const { return m_name; }

    const QVector<QPoint>& points() const { return m_points; }
    QRect bounds() const { return m_bounds; }
    QPoint labelAnchor() const { return m_anchor; }
    int sensorWidth() const { return m_width; }
    int sensorHeight() const { return m_height; }
    QRect lastDisplayRect() const { return m_displayRect; }

    RoiAlarmSettings& alarmSettings() { return m_settings; }
    const RoiAlarmSettings& alarmSettings() const { return m_settings; }
    void setAlarmSettings(const RoiAlarmSettings& s) { m_settings = s; }
    RoiMeasurement& displayRecord() { return m_display; }
    RoiMeasurement& alarmRecord() { return m_alarm; }
    const RoiMeasurement& displayRecord() const { return m_display; }
    const RoiMeasurement& alarmRecord() const { return m_alarm; }

    // Face regions: the tracked box, the life counter and its full value (equal means live).
    QRect faceBox() const { return m_faceBox; }
    void setFaceBox(const QRect& box) { m_faceBox = box; }
    int countdown() const { return m_countdown; }
    void setCountdown(int c) { m_countdown = c; }
    int initialCountdown() const { return m_initialCountdown; }
    bool isLive() const { return m_countdown == m_initialCountdown; }
    int64_t creationTime() const { return m_creationTime; }
    int32_t age() const { return m_age; }
    void setAge(int32_t ms) { m_age = ms; }

    // The snapshot fields and the frame's radiometric data (as the camera SDK saves it).
    Snapshot snapshot;
    // The buffer is allocated as it is first used: most regions never hold a snapshot. Bytes never written
    // read as zero; the data is valid up to the snapshot length.
    uint8_t* snapshotBuffer();
    const uint8_t* snapshotData() const { return m_snapshotData.data(); }
    int snapshotCapacity() const { return std::max(kSnapshotCapacity, static_cast<int>(m_snapshotData.size())); }
    int snapshotLength() const { return m_snapshotLength; }
    // False (length unchanged) unless 0 <= length <= capacity.
    bool setSnapshotLength(int length);
    // Copies the data, growing the buffer when it is too small; false for a negative size or null data.
    bool storeSnapshot(const uint8_t* data, int size);

    std::shared_ptr<RoiDevice> device() const { return m_device.lock(); }

protected:
    Shape(const std::shared_ptr<RoiDevice>& device, int width, int height);
    QPoint toDisplay(const QPoint& sensor, const QRect& display) const;
    // The mapped bounds (x from left and right, y1 from the bottom bound, y2 from the top).
    QRect mappedBounds(const QRect& display) const;
    void updateBounds();

    std::weak_ptr<RoiDevice> m_device;
    int m_width;
    int m_height;
    QPoint m_anchor;
    QVector<QPoint> m_points;
    QRect m_bounds;

private:
    friend ShapePtr createShape(int, const std::shared_ptr<RoiDevice>&);
    int snap(int v, int size) const;

    QRect m_displayRect;
    RoiAlarmSettings m_settings;
    RoiMeasurement m_display;
    RoiMeasurement m_alarm;
    QColor m_color;
    std::string m_name;
    std::atomic<bool> m_completed{false};
    bool m_selected = false;
    QRect m_faceBox;
    int m_countdown = 0;
    int m_initialCountdown = 0;
    std::vector<uint8_t> m_snapshotData;
    int m_snapshotLength = 0;
    int32_t m_age = 0;
    int64_t m_creationTime = 0;
};

}  // namespace Roi
