// Painting of regions against a stored picture. Labels depend on the installed fonts, so the picture holds
// only shapes that carry no label (not yet completed); the label's value mark is checked on its own.
#include "FakeRoiDevice.h"
#include "QtTestEnv.h"
#include "RoiKinds.h"
#include "RoiManager.h"

#include <QPainter>

using namespace Roi;

namespace {

const QRect kDisplay(8, 8, 384, 288);

ShapePtr make(int kind, const std::shared_ptr<FakeRoiDevice>& dev, std::initializer_list<QPoint> pts)
{
    ShapePtr s = createShape(kind, dev);
    for (const QPoint& p : pts) s->addPoint(p.x(), p.y());
    s->setColor(Qt::green);
    return s;
}

QImage canvas()
{
    QImage img(400, 304, QImage::Format_RGB32);
    img.fill(QColor(40, 40, 40));
    return img;
}

} // namespace

TEST(RoiPaint, ShapesMatchTheGoldenPicture)
{
    auto dev = std::make_shared<FakeRoiDevice>(384, 288, 30000);
    dev->fillRect(300, 20, 340, 60, 38000);
    std::vector<ShapePtr> shapes = {
        make(kPoint, dev, {{40, 240}}),
        make(kLine, dev, {{80, 200}, {180, 260}}),
        make(kRectangle, dev, {{20, 120}, {100, 180}}),
        make(kEllipse, dev, {{120, 110}, {220, 170}}),
        make(kPolygon, dev, {{240, 120}, {360, 140}, {330, 200}, {280, 170}, {250, 210}}),
        make(kMaskPolygon, dev, {{20, 20}, {120, 30}, {90, 90}}),
        make(kRectangle, dev, {{150, 20}, {250, 80}}),   // selected: dotted
        make(kRectangle, dev, {{300, 20}, {340, 60}}),   // alarming: red
    };
    shapes[6]->setSelected(true);
    RoiAlarmSettings band;
    band.low[0] = 36000;
    band.high[0] = 42000;
    shapes[7]->setAlarmSettings(band);
    shapes[7]->measureAndEvaluate();
    ASSERT_EQ(shapes[7]->alarmRecord().level, 1);

    QImage img = canvas();
    QPainter p(&img);
    for (const ShapePtr& s : shapes) s->draw(p, kDisplay, true, true);
    p.end();
    // The alarming region is framed in red, the alarm colour, and nothing is drawn in blue.
    int red = 0, blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            red += QColor(img.pixel(x, y)) == QColor(Qt::red);
            blue += QColor(img.pixel(x, y)) == QColor(Qt::blue);
        }
    EXPECT_GT(red, 4 * 30);
    EXPECT_EQ(blue, 0);

    const QString golden = QStringLiteral(PYRO_GOLDEN_DIR "/regions.png");
    if (qEnvironmentVariableIsSet("PYRO_WRITE_GOLDEN")) {
        ASSERT_TRUE(img.save(golden));
    }
    QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << golden.toStdString();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != expected.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(RoiPaint, CompletedRegionsMarkTheirShownValue)
{
    auto dev = std::make_shared<FakeRoiDevice>(384, 288, 30000);
    dev->at(150, 100) = 39000;
    RoiManager mgr;
    ShapePtr s = make(kEllipse, dev, {{100, 60}, {200, 140}});
    s->setCompleted(true);
    const QPoint hot = sensorToDisplay({150, 100}, kDisplay, 384, 288);
    QImage img = canvas();
    QPainter p(&img);
    s->draw(p, kDisplay, false, true);
    p.end();
    const QColor mark(Qt::darkGreen);
    EXPECT_EQ(QColor(img.pixel(hot.x() - 5, hot.y())), mark);
    EXPECT_EQ(QColor(img.pixel(hot.x(), hot.y() + 5)), mark);
    EXPECT_EQ(s->lastDisplayRect(), kDisplay);
    // The label sits above the box (white: no alarm) and somewhere a white text pixel is drawn.
    const QRect box = s->displayRect(kDisplay);
    bool white = false;
    for (int y = std::max(0, box.top() - 40); y < box.top(); ++y)
        for (int x = 0; x < img.width(); ++x) white = white || QColor(img.pixel(x, y)) == QColor(Qt::white);
    EXPECT_TRUE(white);
}
