// Region shapes over a synthetic camera: snapping, mapping, the factory, polygon pixel lists, measurement and
// the alarm rule.
#include "FakeRoiDevice.h"
#include "QtTestEnv.h"
#include "RoiKinds.h"

#include <QPolygon>

#include <random>
#include <stdexcept>

using namespace Roi;

namespace {

// The defaults give a sensor of 384 x 288 with a uniform reading of 30000, so a pixel that a test
// sets higher stands out as the maximum.
std::shared_ptr<FakeRoiDevice> camera(int w = 384, int h = 288, int fill = 30000)
{
    return std::make_shared<FakeRoiDevice>(w, h, fill);
}

// The result of addPoint is not checked here, and points near an edge are snapped, so s->points()
// can differ from pts. The shape is returned uncompleted; a test that needs a pixel list or a
// measurement calls setCompleted itself.
ShapePtr shape(int kind, const std::shared_ptr<FakeRoiDevice>& dev, std::initializer_list<QPoint> pts)
{
    ShapePtr s = createShape(kind, dev);
    EXPECT_TRUE(s);
    for (const QPoint& p : pts) s->addPoint(p.x(), p.y());
    return s;
}

// Reference for the pixel lists: tests each pixel of the bounding box, corners included, and
// returns indexes y * width + x. It goes row by row and left to right, and callers compare whole
// vectors, so the order of the list under test matters as well as its contents.
std::vector<int> bruteForce(const QVector<QPoint>& pts, int width)
{
    const QPolygon poly(pts);
    const QRect b = poly.boundingRect();
    std::vector<int> out;
    for (int y = b.top(); y <= b.bottom(); ++y)
        for (int x = b.left(); x <= b.right(); ++x)
            if (poly.containsPoint(QPoint(x, y), Qt::OddEvenFill)) out.push_back(y * width + x);
    return out;
}

} // namespace

// A coordinate snaps when it is fewer than five pixels from the first or last one. With 384
// columns the last is 383: 378 is five away and stays, 379 is four away and becomes 383.
// Coordinates outside the sensor are clamped, so (-3, 400) gives (0, 287).
TEST(RoiShape, PointsSnapToTheEdgeWithinFivePixels)
{
    auto dev = camera(384, 288);
    struct Case { QPoint in, out; } cases[] = {
        {{4, 4}, {0, 0}},     {{5, 5}, {5, 5}},       {{378, 10}, {378, 10}}, {{379, 10}, {383, 10}},
        {{10, 282}, {10, 282}}, {{10, 283}, {10, 287}}, {{-3, 400}, {0, 287}},
    };
    for (const Case& c : cases) {
        ShapePtr s = shape(kPoint, dev, {c.in});
        EXPECT_EQ(s->points().value(0), c.out) << c.in.x() << "," << c.in.y();
    }
}

TEST(RoiShape, PointCountsPerKind)
{
    auto dev = camera();
    ShapePtr p = createShape(kPoint, dev);
    EXPECT_TRUE(p->addPoint(10, 10));
    EXPECT_FALSE(p->addPoint(20, 20));
    ShapePtr m = createShape(kMaxPoint, dev);
    EXPECT_TRUE(m->isValid());  // before any point
    EXPECT_TRUE(m->addPoint(10, 10));
    EXPECT_FALSE(m->addPoint(20, 20));
    ShapePtr poly = createShape(kPolygon, dev);
    // 21 points is the limit for a polygon. The zigzag stays at x 10 to 110 and y 10 to 40, clear
    // of the edges, so snapping plays no part.
    for (int i = 0; i < 21; ++i) EXPECT_TRUE(poly->addPoint(10 + i * 5, 10 + (i % 2) * 30));
    EXPECT_FALSE(poly->addPoint(200, 200));
    EXPECT_TRUE(poly->isValid());
    poly->removeLastPoint();
    poly->removeLastPoint();
    // 21 accepted points less two removed leave 19, which also shows that the refused point was
    // not stored.
    EXPECT_EQ(poly->points().size(), 19);
    ShapePtr line = createShape(kLine, dev);
    line->addPoint(10, 10);
    EXPECT_FALSE(line->isValid());
}

TEST(RoiShape, BoundsAndLabelAnchor)
{
    auto dev = camera();
    ShapePtr s = createShape(kPolygon, dev);
    EXPECT_EQ(s->bounds(), QRect());
    s->addPoint(50, 60);
    // QRect built from two corners includes both, so a single point has a 1 x 1 box and not an
    // empty one.
    EXPECT_EQ(s->bounds(), QRect(QPoint(50, 60), QPoint(50, 60)));
    s->addPoint(90, 100);
    s->addPoint(20, 100);
    s->addPoint(70, 30);
    EXPECT_EQ(s->bounds(), QRect(QPoint(20, 30), QPoint(90, 100)));
    // Sensor y grows upwards, so the highest point has the largest y. (90, 100) and (20, 100) tie,
    // and the one added first wins.
    EXPECT_EQ(s->labelAnchor(), QPoint(90, 100));  // the first of the highest points
    // Replaces (70, 30), the last point added. Its new y of 120 tops the former 100, so the anchor
    // must be worked out from the current points.
    s->moveLastPoint(70, 120);
    EXPECT_EQ(s->labelAnchor(), QPoint(70, 120));
    s->clearPoints();
    EXPECT_EQ(s->bounds(), QRect());
}

TEST(RoiShape, MappingPutsSensorRowZeroAtTheBottom)
{
    const QRect same(0, 0, 384, 288);
    EXPECT_EQ(sensorToDisplay({0, 0}, same, 384, 288), QPoint(0, 287));
    EXPECT_EQ(sensorToDisplay({0, 287}, same, 384, 288), QPoint(0, 0));
    EXPECT_EQ(displayToSensor({0, 287}, same, 384, 288), QPoint(0, 0));
    EXPECT_EQ(displayToSensor({0, 0}, same, 384, 288), QPoint(0, 287));

    // Two display pixels per sensor pixel, with an offset. The bottom display row is 20 + 576 - 1
    // = 595, so sensor (100, 50) maps to x = 10 + 100 * 2 = 210 and y = 595 - 50 * 2 = 495.
    const QRect twice(10, 20, 768, 576);
    struct Case { QPoint sensor, display; } cases[] = {{{100, 50}, {210, 495}}, {{0, 0}, {10, 595}},
                                                      {{383, 287}, {776, 21}}};
    for (const Case& c : cases) {
        EXPECT_EQ(sensorToDisplay(c.sensor, twice, 384, 288), c.display);
        EXPECT_EQ(displayToSensor(c.display, twice, 384, 288), c.sensor);
    }
    // Outside the picture: clamped to the sensor.
    EXPECT_EQ(displayToSensor({-50, -50}, twice, 384, 288), QPoint(0, 287));
    // Below the picture means sensor row 0, because rows are flipped; right of it means the last
    // column, 383.
    EXPECT_EQ(displayToSensor({5000, 5000}, twice, 384, 288), QPoint(383, 0));
    // A degenerate display rectangle does not divide by zero.
    EXPECT_EQ(displayToSensor({3, 3}, QRect(), 384, 288).x(), 383);

    auto dev = camera();
    ShapePtr s = createShape(kRectangle, dev);
    // The same numbers as the first case above: the display point is converted to sensor
    // coordinates before it is stored.
    ASSERT_TRUE(s->addDisplayPoint(210, 495, twice));
    EXPECT_EQ(s->points().value(0), QPoint(100, 50));
}

TEST(RoiShape, DisplayRectanglesPerKind)
{
    auto dev = camera();
    const QRect d(0, 0, 384, 288);
    // A point gets a box reaching 11 pixels to each side of its display position: (100, 287 - 100)
    // = (100, 187) gives x 89 to 111 and y 176 to 198.
    EXPECT_EQ(shape(kPoint, dev, {{100, 100}})->displayRect(d), QRect(QPoint(89, 176), QPoint(111, 198)));
    EXPECT_EQ(shape(kLine, dev, {{100, 100}, {50, 150}})->displayRect(d), QRect(QPoint(50, 137), QPoint(100, 187)));
    // The corners are given right to left; the display rectangle still comes out with left below
    // right and top below bottom.
    EXPECT_EQ(shape(kRectangle, dev, {{100, 100}, {50, 150}})->displayRect(d),
              QRect(QPoint(50, 137), QPoint(100, 187)));
    ShapePtr poly = shape(kPolygon, dev, {{100, 100}, {200, 100}, {100, 200}});
    // contains takes display coordinates, hence the 287 - y. The slanted side is x + y = 300 on
    // the sensor: (110, 110) sums to 220 and is inside, (190, 190) sums to 380 and is outside.
    EXPECT_TRUE(poly->contains(QPoint(110, 287 - 110), d));
    EXPECT_FALSE(poly->contains(QPoint(190, 287 - 190), d));  // inside the box, outside the triangle
    ShapePtr rect = shape(kRectangle, dev, {{100, 100}, {200, 200}});
    EXPECT_TRUE(rect->contains(QPoint(190, 287 - 190), d));
    EXPECT_TRUE(rect->contains(QPoint(100, 287 - 100), d));  // edges included
}

TEST(RoiShape, FactoryMakesTheSevenKindsAndRefusesTheRest)
{
    auto dev = std::make_shared<FakeRoiDevice>(384, 288, 30000, 25);
    struct Case { int kind; const char* prefix; } cases[] = {{0, "Pt"}, {1, "Ln"}, {2, "Rt"},  {4, "Ep"},
                                                             {5, "Po"}, {66, "P"}, {80, "MPo"}};
    for (const Case& c : cases) {
        ShapePtr s = createShape(c.kind, dev);
        ASSERT_TRUE(s) << c.kind;
        EXPECT_EQ(s->kind(), c.kind);
        EXPECT_EQ(s->namePrefix(), c.prefix);
        EXPECT_EQ(s->initialCountdown(), 12);
        // A new shape starts at its initial countdown and counts as live there; one step below it,
        // measuring stops, as NothingChangesWhenNotLiveOrTheCameraFails checks.
        EXPECT_TRUE(s->isLive());
        EXPECT_EQ(s->snapshotCapacity(), kSnapshotCapacity);
        EXPECT_FALSE(s->isCompleted());
        EXPECT_TRUE(s->name().empty());
    }
    // The refused numbers lie in the gaps between the known kinds and just outside them, so a
    // range check in the factory would not be enough.
    for (int kind : {3, 65, 6, -1, 81}) EXPECT_FALSE(createShape(kind, dev)) << kind;
    EXPECT_FALSE(createShape(kRectangle, nullptr));
    EXPECT_FALSE(createShape(kRectangle, std::make_shared<FakeRoiDevice>(0, 288)));
    EXPECT_FALSE(createShape(kRectangle, std::make_shared<FakeRoiDevice>(384, -1)));
}

TEST(RoiShape, OnlyMaskPolygonsGiveMaskPixels)
{
    auto dev = camera();
    for (int kind : {0, 1, 2, 4, 5, 66}) {
        ShapePtr s = createShape(kind, dev);
        try {
            // A null output pointer is passed on purpose: these kinds have to throw before they
            // write through it. The catch block is there to compare the message text, which
            // EXPECT_THROW cannot do.
            s->maskPixelIndexes(nullptr);
            ADD_FAILURE() << kind;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not implemented!");
        }
        EXPECT_THROW(s->videoMaskPixelIndexes(nullptr), std::runtime_error);
    }
}

TEST(RoiShape, PolygonPixelListsMatchABruteForceFill)
{
    std::vector<QVector<QPoint>> polygons = {
        {{10, 10}, {60, 10}, {60, 40}, {10, 40}},                      // axis-aligned box
        {{10, 10}, {100, 30}, {40, 90}},                               // triangle
        {{50, 5}, {61, 40}, {98, 40}, {68, 62}, {79, 97}, {50, 75}, {21, 97}, {32, 62}, {2, 40}, {39, 40}},  // star
        {{10, 10}, {90, 10}, {90, 90}, {50, 30}, {10, 90}},            // concave
        {{10, 10}, {90, 90}, {90, 10}, {10, 90}},                      // self-crossing bow tie
        {{0, 0}, {383, 0}, {383, 287}, {0, 287}},                      // whole frame
        {{20, 20}, {20, 20}, {20, 60}},                                // degenerate
    };
    // The fixed seed makes the random polygons repeatable. They have 3 to 21 corners, the most a
    // shape accepts, and often cross themselves, which exercises the even-odd rule.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> xd(0, 383), yd(0, 287), nd(3, 21);
    for (int i = 0; i < 40; ++i) {
        QVector<QPoint> p;
        for (int k = nd(rng); k > 0; --k) p << QPoint(xd(rng), yd(rng));
        polygons.push_back(p);
    }
    for (const auto& pts : polygons) EXPECT_EQ(polygonPixels(pts, 384), bruteForce(pts, 384));

    // The shape builds its list when completed, not before.
    auto dev = camera();
    ShapePtr s = createShape(kPolygon, dev);
    for (const QPoint& p : polygons[2]) s->addPoint(p.x(), p.y());
    // pixels() is reached through the concrete type, so the cast also checks that the factory made
    // a Polygon.
    auto* poly = dynamic_cast<Polygon*>(s.get());
    ASSERT_TRUE(poly);
    EXPECT_TRUE(poly->pixels().empty());
    s->setCompleted(true);
    // The reference uses the shape's own points and not polygons[2]: the star's corner (2, 40) was
    // snapped to (0, 40) when it was added, so the two outlines differ.
    EXPECT_EQ(poly->pixels(), bruteForce(s->points(), 384));
}

TEST(RoiShape, MaskPolygonListsSensorAndVideoPixels)
{
    // The sensor is 100 x 80 and the video picture 200 x 40: columns are doubled and rows halved,
    // so a mix-up of the two scales shows up.
    auto dev = std::make_shared<FakeRoiDevice>(100, 80, 30000, 10, 200, 40);
    ShapePtr s = shape(kMaskPolygon, dev, {{10, 10}, {50, 10}, {50, 30}, {10, 30}});
    s->setCompleted(true);
    const int* idx = nullptr;
    const int n = s->maskPixelIndexes(&idx);
    // Copied into a vector at once, because idx is reused for the video list below.
    EXPECT_EQ(std::vector<int>(idx, idx + n), bruteForce(s->points(), 100));
    const int vn = s->videoMaskPixelIndexes(&idx);
    // Video columns 20..100 map to sensor x = vx / 2, rows 5..15 to sensor y = vy * 2.
    std::vector<int> expected;
    const QPolygon poly(s->points());
    // Indexes here use the video width. Video pixel (41, 7) stands for sensor (20, 14), since 41 /
    // 2 drops the half, and is listed as 7 * 200 + 41 = 1441 because that sensor pixel is inside.
    for (int vy = 5; vy <= 15; ++vy)
        for (int vx = 20; vx <= 100; ++vx)
            if (poly.containsPoint(QPoint(vx / 2, vy * 2), Qt::OddEvenFill)) expected.push_back(vy * 200 + vx);
    EXPECT_EQ(std::vector<int>(idx, idx + vn), expected);
    EXPECT_FALSE(expected.empty());
    // Never measured.
    TemperatureInfo info{};
    EXPECT_FALSE(s->measureRaw(info));
}

TEST(RoiShape, AlarmRuleTable)
{
    auto dev = camera();
    ShapePtr s = createShape(kRectangle, dev);
    // The defaults never alarm on a real reading.
    for (int v : {-40000, 0, 36500, 150000}) EXPECT_EQ(s->alarmLevel(v), 0);

    // A range excludes its low bound and includes its high one. With ranges meeting at 37300, that
    // value belongs to the first only and 37301 to the second, so neighbours neither overlap nor
    // leave a gap. The level is the number of the matching range, counted from one, or 0 for none.
    struct Case { int count, low0, high0, low1, high1, value, level; } cases[] = {
        {2, 35000, 37300, 37300, 42000, 35000, 0}, {2, 35000, 37300, 37300, 42000, 35001, 1},
        {2, 35000, 37300, 37300, 42000, 37300, 1}, {2, 35000, 37300, 37300, 42000, 37301, 2},
        {2, 35000, 37300, 37300, 42000, 42000, 2}, {2, 35000, 37300, 37300, 42000, 42001, 0},
        {2, 35000, 38000, 36000, 42000, 37000, 2},  // overlapping: the last range holding it
        {1, 35000, 37300, 37300, 42000, 40000, 0},  // range 1 only
        {1, 35000, 37300, 37300, 42000, 36000, 1},  {0, 35000, 37300, 37300, 42000, 36000, 0},
        {-3, 35000, 37300, 37300, 42000, 36000, 0},
        {7, 35000, 37300, 37300, 42000, 40000, 2},  // a count above two reads the two ranges held
    };
    for (const Case& c : cases) {
        RoiAlarmSettings a;
        a.rangeCount = c.count;
        a.low[0] = c.low0;
        a.high[0] = c.high0;
        a.low[1] = c.low1;
        a.high[1] = c.high1;
        s->setAlarmSettings(a);
        EXPECT_EQ(s->alarmLevel(c.value), c.level) << c.count << " " << c.value;
    }
}

// GoogleTest builds a new fixture for each test, so pixel changes, query counters and the fail
// flag do not carry over.
class Measure : public ::testing::Test {
protected:
    std::shared_ptr<FakeRoiDevice> dev = camera(384, 288, 30000);
};

TEST_F(Measure, RectangleMeasuresItsCentralPartAndProbesTheHottestPixel)
{
    dev->fillRect(100, 100, 199, 199, 34000);
    dev->fillRect(140, 150, 142, 152, 36000);  // 3 x 3 hot spot in the centre
    dev->at(141, 151) = 37000;
    dev->at(101, 101) = 39000;  // hot but outside the measured part
    ShapePtr s = shape(kRectangle, dev, {{100, 100}, {199, 199}});
    s->setCompleted(true);
    // Of the 100 x 100 region the middle 50 columns and 40 rows are measured: 25 columns are cut
    // at the left and right, 30 rows at the top and bottom. The pixel at (101, 101) therefore has
    // no effect.
    EXPECT_EQ(dev->lastRect.l, 125);
    EXPECT_EQ(dev->lastRect.r, 174);
    EXPECT_EQ(dev->lastRect.t, 130);
    EXPECT_EQ(dev->lastRect.b, 169);
    const RoiMeasurement& m = s->alarmRecord();
    EXPECT_EQ(m.maxPos, 151 * 384 + 141);
    // (288000 + 37000) / 9 is 36111 in whole numbers, while maxPos still names the single hottest
    // pixel.
    EXPECT_EQ(m.rawMax, (8 * 36000 + 37000) / 9);  // the 3 x 3 probe, not the single pixel
    EXPECT_EQ(m.rawMin, 34000);
}

TEST_F(Measure, SmallRectanglesAreMeasuredWhole)
{
    for (int size = 1; size <= 3; ++size) {
        ShapePtr s = shape(kRectangle, dev, {{50, 60}, {50 + size - 1, 60 + size - 1}});
        s->setCompleted(true);
        EXPECT_EQ(dev->lastRect.l, 50);
        EXPECT_EQ(dev->lastRect.r, 50 + size - 1);
        EXPECT_EQ(dev->lastRect.t, 60);
        EXPECT_EQ(dev->lastRect.b, 60 + size - 1);
    }
}

TEST_F(Measure, CorrectionUsesTheEmissivityAndTheAlarmTypePicksTheValue)
{
    dev->fillRect(10, 10, 20, 20, 36500);
    dev->at(15, 15) = 30000;
    ShapePtr s = shape(kEllipse, dev, {{10, 10}, {20, 20}});
    // Set before setCompleted, because completing a shape already takes a measurement.
    RoiAlarmSettings a;
    a.emissivity = 0.9f;  // the fake adds (1 - e) * 10000
    a.alarmType = 3;
    s->setAlarmSettings(a);
    s->setCompleted(true);
    s->measureAndEvaluate();
    // A reference, not a copy: the loop below reads each new result through it after measuring
    // again.
    const RoiMeasurement& m = s->alarmRecord();
    EXPECT_EQ(m.rawMax, 36500);
    // The correction is (1 - 0.9) * 10000 = 1000, so 36500 becomes 37500 and 30000 becomes 31000.
    // Alarm type 3 takes the difference, 6500, in which the shift cancels out.
    EXPECT_EQ(m.fixedMax, 37500);
    EXPECT_EQ(m.fixedMin, 31000);
    EXPECT_EQ(m.alarmValue, 6500);
    for (int type : {0, 1, 2, 9}) {
        a.alarmType = type;
        s->setAlarmSettings(a);
        s->measureAndEvaluate();
        // Type 1 picks the minimum and type 2 the average; 0 and the unknown 9 both fall back to
        // the maximum.
        const int expected = type == 1 ? m.fixedMin : type == 2 ? m.fixedAvg : m.fixedMax;
        EXPECT_EQ(m.alarmValue, expected) << type;
    }
    EXPECT_EQ(s->displayRecord().maxPos, m.maxPos);
}

TEST_F(Measure, RiseIsSetOnlyWhenTheLevelGoesUp)
{
    dev->fillRect(0, 0, 383, 287, 38000);
    ShapePtr s = shape(kPoint, dev, {{50, 50}});
    // rangeCount keeps its default here, and the expected level 2 can only appear if that default
    // reads both ranges.
    RoiAlarmSettings a;
    a.low[0] = 35000;
    a.high[0] = 37300;
    a.low[1] = 37300;
    a.high[1] = 42000;
    s->setAlarmSettings(a);
    s->setCompleted(true);
    std::vector<std::pair<int, bool>> seen;
    for (int t : {38000, 38000, 36000, 30000, 36000}) {
        // Only this pixel changes while its surroundings stay at 38000, so the levels come out
        // right only if a point reads its own pixel and not an average round it.
        dev->at(50, 50) = t;
        s->measureAndEvaluate();
        seen.emplace_back(s->alarmRecord().level, s->alarmRecord().rose);
    }
    // The first evaluation counts as a rise from level 0, even though completing the shape came
    // before it. Staying level or falling clears the flag, and going from 0 back to 1 sets it
    // again.
    const std::vector<std::pair<int, bool>> expected = {{2, true}, {2, false}, {1, false}, {0, false}, {1, true}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Measure, NothingChangesWhenNotLiveOrTheCameraFails)
{
    ShapePtr s = shape(kRectangle, dev, {{10, 10}, {40, 40}});
    s->setCompleted(true);
    // A copy on purpose: a reference would follow the live record, and the comparisons below would
    // prove nothing.
    RoiMeasurement before = s->alarmRecord();
    dev->fillRect(0, 0, 383, 287, 40000);
    s->setCountdown(s->initialCountdown() - 1);
    const int queries = dev->rectQueries;
    s->measureAndEvaluate();
    // A shape that is not live must not even ask the camera, so the query count is compared as
    // well as the record.
    EXPECT_EQ(dev->rectQueries, queries);
    EXPECT_EQ(s->alarmRecord().rawMax, before.rawMax);
    s->setCountdown(s->initialCountdown());
    dev->fail = true;
    s->measureAndEvaluate();
    EXPECT_EQ(s->alarmRecord().rawMax, before.rawMax);
    dev->fail = false;
    s->measureAndEvaluate();
    // The failed query left the old reading in place and did not block later ones: the next good
    // query brings in 40000.
    EXPECT_EQ(s->alarmRecord().rawMax, 40000);
}

TEST_F(Measure, MaxPointFollowsTheHottestPixel)
{
    dev->at(300, 7) = 45000;
    ShapePtr s = createShape(kMaxPoint, dev);
    // No point was added; completing the shape places it on the hottest pixel.
    s->setCompleted(true);
    EXPECT_EQ(s->points().value(0), QPoint(300, 7));
    EXPECT_EQ(s->alarmRecord().fixedMax, 45000);
    dev->at(300, 7) = 30000;
    dev->at(12, 250) = 46000;
    s->measureAndEvaluate();
    // Measuring finds the new maximum, and track then moves the point there. The point is
    // replaced, not added to, so the size stays 1.
    s->track(s->alarmRecord());
    EXPECT_EQ(s->points().value(0), QPoint(12, 250));
    EXPECT_EQ(s->points().size(), 1);
}

TEST_F(Measure, PolygonIsMeasuredOverItsPixelList)
{
    // The whole patch lies inside the triangle: at row 35 its sides are at x 27.5 and 52.5.
    dev->fillRect(30, 30, 35, 35, 41000);
    ShapePtr s = shape(kPolygon, dev, {{20, 20}, {60, 20}, {40, 60}});
    s->setCompleted(true);
    EXPECT_EQ(dev->rgnQueries, 2);
    EXPECT_EQ(s->alarmRecord().rawMax, 41000);
    // A gone camera: nothing is measured, nothing fails.
    dev.reset();
    s->measureAndEvaluate();
    EXPECT_EQ(s->alarmRecord().rawMax, 41000);
}

TEST(RoiShape, SnapshotLengthIsChecked)
{
    auto dev = camera();
    ShapePtr s = createShape(kRectangle, dev);
    EXPECT_TRUE(s->setSnapshotLength(1000));
    // A length outside 0 to the capacity is refused and the earlier 1000 stays. storeSnapshot is
    // not bound by that limit: below it takes ten bytes more than the capacity, and the last of
    // them is read back.
    EXPECT_FALSE(s->setSnapshotLength(kSnapshotCapacity + 1));
    EXPECT_FALSE(s->setSnapshotLength(-1));
    EXPECT_EQ(s->snapshotLength(), 1000);
    std::vector<uint8_t> big(kSnapshotCapacity + 10, 7);
    EXPECT_TRUE(s->storeSnapshot(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(s->snapshotLength(), kSnapshotCapacity + 10);
    EXPECT_EQ(s->snapshotData()[kSnapshotCapacity + 9], 7);
    EXPECT_FALSE(s->storeSnapshot(nullptr, 5));
}

TEST(RoiShape, SnapshotBytesNeverWrittenReadAsZero)
{
    auto dev = camera();
    ShapePtr s = createShape(kRectangle, dev);
    const std::vector<uint8_t> small(10, 7);
    ASSERT_TRUE(s->storeSnapshot(small.data(), static_cast<int>(small.size())));
    // Raising the length past the ten stored bytes exposes bytes that nobody wrote; they have to
    // read as zero and not as leftover memory.
    ASSERT_TRUE(s->setSnapshotLength(1000));
    EXPECT_EQ(s->snapshotData()[9], 7);
    for (int i = 10; i < 1000; ++i) ASSERT_EQ(s->snapshotData()[i], 0) << i;
    // A short snapshot must not shrink the buffer: its last byte at full capacity is still
    // readable, and the reported capacity is unchanged.
    EXPECT_EQ(s->snapshotBuffer()[kSnapshotCapacity - 1], 0);
    EXPECT_EQ(s->snapshotCapacity(), kSnapshotCapacity);
}
