// The range slider: which handle a press takes, what a drag or a typed bound emits.
#include "DualSlider.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// 870 pixels high: five pixels a degree on the default range (-20, 150), so the handles' hit areas part.
int yOf(float v) { return int(760 - 5 * v); }

struct Slider {
    Slider() { s.resize(60, 870); }
    void mouse(QEvent::Type type, int y, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(30, y), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&s, &e);
    }
    void drag(int fromY, int toY)
    {
        mouse(QEvent::MouseButtonPress, fromY);
        mouse(QEvent::MouseMove, toY);
        mouse(QEvent::MouseButtonRelease, toY, Qt::NoButton);
    }
    // Answers the next input dialog with text (or cancels it with an empty QString) and returns its title.
    QString answerDialog(int y, const QString& text)
    {
        QString title;
        QTimer::singleShot(0, [&] {
            auto* d = s.findChild<QInputDialog*>();
            ASSERT_NE(d, nullptr);
            title = d->windowTitle();
            if (text.isNull()) {
                d->reject();
            } else {
                d->setTextValue(text);
                d->accept();
            }
        });
        mouse(QEvent::MouseButtonDblClick, y);
        return title;
    }
    DualSlider s;
};

TEST(DualSlider, DragClampsAndEmitsWholeNumbers)
{
    Slider t;
    t.s.setValues(30.6f, 35.4f);
    QSignalSpy spy(&t.s, &DualSlider::valueChanged);
    t.drag(yOf(35), yOf(10)); // high handle below the low one stops one degree above it
    EXPECT_FLOAT_EQ(t.s.high(), 31.0f);
    EXPECT_FLOAT_EQ(t.s.low(), 30.6f);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 30);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 31);

    t.drag(yOf(30.6f), 865); // low handle below the track bottom stops at the range minimum
    EXPECT_FLOAT_EQ(t.s.low(), -20.0f);
    t.drag(yOf(31), yOf(100));
    EXPECT_FLOAT_EQ(t.s.high(), 100.0f);

    spy.clear();
    t.drag(yOf(40), yOf(70)); // between the handles: nothing is taken
    t.mouse(QEvent::MouseMove, yOf(50), Qt::NoButton);
    EXPECT_EQ(spy.count(), 0);
}

TEST(DualSlider, OverlappingHandlesTakeTheOneThatCanMove)
{
    struct Case { float value; int pressY; int dragY; float low, high; };
    const Case cases[] = {
        {-20.0f, yOf(-20), yOf(20), -20.0f, 20.0f}, // at the bottom the high handle opens the interval upwards
        {150.0f, yOf(150), yOf(110), 110.0f, 150.0f},  // at the top the low handle opens it downwards
    };
    for (const Case& c : cases) {
        Slider t;
        t.s.setValues(c.value, c.value);
        t.drag(c.pressY, c.dragY);
        EXPECT_FLOAT_EQ(t.s.low(), c.low) << c.value;
        EXPECT_FLOAT_EQ(t.s.high(), c.high) << c.value;
    }
}

TEST(DualSlider, RangeAndValueEmitRules)
{
    DualSlider s;
    QSignalSpy spy(&s, &DualSlider::valueChanged);
    s.setValues(30.0f, 35.0f);
    ASSERT_EQ(spy.count(), 1);
    s.setRange(-20.0f, 200.0f); // values still inside: nothing moved, nothing emitted
    EXPECT_EQ(spy.count(), 1);
    s.setRange(-20.0f, 20.0f); // both outside: the interval becomes the whole range
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), -20);
    EXPECT_EQ(spy.at(1).at(1).toInt(), 20);
    s.setRange(50.0f, 10.0f); // an upper bound below the lower one
    EXPECT_FLOAT_EQ(s.maximum(), 51.0f);
    s.setValues(-5.0f, 400.0f); // bounds outside the range become its ends
    EXPECT_FLOAT_EQ(s.low(), 50.0f);
    EXPECT_FLOAT_EQ(s.high(), 51.0f);
    s.setValues(50.7f, 50.2f); // crossed: the whole range
    EXPECT_EQ(spy.last().at(0).toInt(), 50);
    EXPECT_EQ(spy.last().at(1).toInt(), 51);
}

TEST(DualSlider, TypedBoundsChangeTheRange)
{
    Slider t;
    t.s.setValues(30.0f, 35.0f);
    QSignalSpy spy(&t.s, &DualSlider::valueChanged);
    EXPECT_EQ(t.answerDialog(yOf(35), QStringLiteral("200")), QStringLiteral("Change temperature upper bound"));
    EXPECT_FLOAT_EQ(t.s.maximum(), 200.0f);
    EXPECT_EQ(spy.count(), 0);

    Slider u;
    u.s.setValues(30.0f, 35.0f);
    QSignalSpy spy2(&u.s, &DualSlider::valueChanged);
    u.answerDialog(yOf(35), QStringLiteral("20"));
    ASSERT_EQ(spy2.count(), 1);
    EXPECT_EQ(spy2.at(0).at(0).toInt(), -20);
    EXPECT_EQ(spy2.at(0).at(1).toInt(), 20);

    Slider v;
    v.s.setValues(30.0f, 35.0f);
    EXPECT_EQ(v.answerDialog(yOf(30), QStringLiteral("abc")), QStringLiteral("Change temperature lower bound"));
    EXPECT_FLOAT_EQ(v.s.minimum(), -20.0f);
    v.answerDialog(yOf(30), QString());
    EXPECT_FLOAT_EQ(v.s.minimum(), -20.0f);
    v.answerDialog(yOf(30), QStringLiteral("160"));
    EXPECT_FLOAT_EQ(v.s.minimum(), 160.0f);
    EXPECT_FLOAT_EQ(v.s.maximum(), 161.0f);

    // Between the handles nothing opens (the dialog answerer would fail on a missing dialog otherwise).
    bool opened = false;
    QTimer::singleShot(0, [&] { opened = v.s.findChild<QInputDialog*>() != nullptr; });
    v.mouse(QEvent::MouseButtonDblClick, yOf(100));
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST(DualSlider, FlatWidgetNeverDividesByZero)
{
    for (int h : {20, 10, 0}) {
        Slider t;
        t.s.resize(60, h);
        t.s.setValues(0.0f, 10.0f);
        QSignalSpy spy(&t.s, &DualSlider::valueChanged);
        t.mouse(QEvent::MouseButtonPress, 10);
        t.mouse(QEvent::MouseMove, 5);
        t.mouse(QEvent::MouseButtonRelease, 5, Qt::NoButton);
        EXPECT_EQ(spy.count(), 0) << h;
        EXPECT_FLOAT_EQ(t.s.low(), 0.0f);
        EXPECT_FLOAT_EQ(t.s.high(), 10.0f);
        t.s.grab(); // paints
    }
}

} // namespace

namespace {

// The two value labels never overlap and stay inside the slider, wherever the handles are.
TEST(DualSlider, ValueLabelsStayApartAndInside)
{
    struct Case { const char* what; int height; int yLow; int yHigh; };
    const Case cases[] = {
        {"far apart", 400, 300, 100},
        {"five pixels apart (35 over 30)", 400, 205, 200},
        {"on one another", 400, 200, 200},
        {"both at the top", 400, 12, 10},
        {"both at the bottom", 400, 390, 389},
        {"a slider lower than two labels", 30, 20, 10},
    };
    const int th = 19;
    for (const Case& c : cases) {
        const auto [low, high] = DualSlider::labelRects(QSize(60, c.height), c.yLow, c.yHigh, th);
        EXPECT_EQ(low.height(), th) << c.what;
        EXPECT_FALSE(low.intersects(high)) << c.what;
        EXPECT_LE(high.bottom(), low.top()) << c.what;
        if (c.height >= 2 * th) {
            EXPECT_GE(high.top(), 0) << c.what;
            EXPECT_LE(low.bottom(), c.height - 1) << c.what;
        }
        if (c.yLow - c.yHigh >= th && c.yHigh >= th && c.yLow + th <= c.height) {
            // With room, each label is centred on its handle.
            EXPECT_EQ(low.center().y(), c.yLow) << c.what;
            EXPECT_EQ(high.center().y(), c.yHigh) << c.what;
        }
    }
}

} // namespace
