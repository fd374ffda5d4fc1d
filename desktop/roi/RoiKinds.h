/*
 * Gives each region kind its own answers to the questions the shared Shape code and RoiManager
 * ask: how many points it takes, whether it is valid, what it measures and how it is painted. A
 * drawn region collects points, is checked with isValid, and is then completed, which is when a
 * mask gets its pixel list. Completed regions are measured on every frame, and RoiManager tells
 * them apart by kind() rather than by class.
 */
#pragma once
// The seven region kinds. Made only by Roi::createShape.
#include "RoiShape.h"

namespace Roi {

class Point : public Shape {
public:
    Point(const std::shared_ptr<RoiDevice>& d, int w, int h) : Shape(d, w, h) {}
    QRect displayRect(const QRect& display) const override;
    int kind() const override { return kPoint; }
    bool isValid() const override;
    // RoiManager::generatedName appends the lowest free number to this: with Pt1 and Pt3 taken,
    // the next is Pt2.
    std::string namePrefix() const override { return "Pt"; }
    int maskPixelIndexes(const int** out) const override;
    int videoMaskPixelIndexes(const int** out) const override;
    // Line, Rectangle and Ellipse inherit this empty step; the polygons override it.
    void finish() override {}
    bool measureRaw(TemperatureInfo& info) override;
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
    int minPoints() const override { return 1; }
    int maxPoints() const override { return 1; }
};

// The frame's hottest pixel; its one point follows it.
class MaxPoint : public Point {
public:
    using Point::Point;
    int kind() const override { return kMaxPoint; }
    // RoiManager::addMaxMinRoi checks validity before the region has any point, so a missing point
    // must not count against it.
    bool isValid() const override { return true; }
    std::string namePrefix() const override { return "P"; }
    bool measureRaw(TemperatureInfo& info) override;
    // Called only for sampled frames, after the display record has been measured.
    void track(const RoiMeasurement& m) override;
};

class Line : public Point {
public:
    using Point::Point;
    QRect displayRect(const QRect& display) const override;
    int kind() const override { return kLine; }
    std::string namePrefix() const override { return "Ln"; }
    bool measureRaw(TemperatureInfo& info) override;
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
    int minPoints() const override { return 2; }
    int maxPoints() const override { return 2; }
};

// A face or drawn rectangle; only its central part (middle 50 % of the width, 40 % of the height) is measured.
class Rectangle : public Point {
public:
    using Point::Point;
    QRect displayRect(const QRect& display) const override { return mappedBounds(display); }
    int kind() const override { return kRectangle; }
    std::string namePrefix() const override { return "Rt"; }
    bool measureRaw(TemperatureInfo& info) override;
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
    // Two opposite corners, both inclusive: a face box 20 pixels wide from x = 10 is stored as 10
    // and 29.
    int minPoints() const override { return 2; }
    int maxPoints() const override { return 2; }
    // The measured part of a rectangle given by inclusive corners.
    static QRect centralPart(const QRect& r);
};

class Ellipse : public Rectangle {
public:
    using Rectangle::Rectangle;
    // Must differ from kRectangle, although the class derives from Rectangle: a kRectangle with a
    // numeric name is taken for a tracked face and removed with its track.
    int kind() const override { return kEllipse; }
    std::string namePrefix() const override { return "Ep"; }
    bool measureRaw(TemperatureInfo& info) override;
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
};

class Polygon : public Rectangle {
public:
    using Rectangle::Rectangle;
    int kind() const override { return kPolygon; }
    std::string namePrefix() const override { return "Po"; }
    // The inherited displayRect is only the bounding box, and RoiManager::selectAt ranks
    // overlapping regions by that box's area, not the polygon's own.
    bool contains(const QPoint& p, const QRect& display) const override;
    void finish() override;
    bool measureRaw(TemperatureInfo& info) override;
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
    int minPoints() const override { return 3; }
    int maxPoints() const override { return kMaxPolygonPoints; }
    const std::vector<int>& pixels() const { return m_pixels; }

protected:
    QPolygon displayPolygon(const QRect& display) const;
    std::vector<int> m_pixels;
};

// Never measured; its pixels are excluded from detection, on the sensor and on the video picture's grid.
class MaskPolygon : public Polygon {
public:
    MaskPolygon(const std::shared_ptr<RoiDevice>& d, int w, int h, int videoW, int videoH)
        : Polygon(d, w, h), m_videoWidth(videoW), m_videoHeight(videoH)
    {
    }
    int kind() const override { return kMaskPolygon; }
    std::string namePrefix() const override { return "MPo"; }
    // RoiManager first calls this with null to add up the counts, then again to copy, so both
    // calls must return the same count.
    int maskPixelIndexes(const int** out) const override;
    int videoMaskPixelIndexes(const int** out) const override;
    void finish() override;
    // Masks sit in the same list as measured regions and pass through RoiManager::measureAll too;
    // false means there is no reading.
    bool measureRaw(TemperatureInfo&) override { return false; }
    bool paint(QPainter& painter, const QRect& display, QRect* box) override;
    const std::vector<int>& videoPixels() const { return m_videoPixels; }

private:
    int m_videoWidth;
    int m_videoHeight;
    std::vector<int> m_videoPixels;
};

} // namespace Roi
