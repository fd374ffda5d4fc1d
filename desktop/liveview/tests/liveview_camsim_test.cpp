// Thermal views fed by the real thermal channel from simulated cameras on loopback: the painted picture is
// not empty and carries the palette, a face above the alarm threshold is framed in the alarm colour, the
// cell's frame follows the blink colour while the channel alarms, the hover temperature reads the scene, and
// painting goes on while frames arrive (the tsan preset checks that no frame is read while it is written).
#include "channel/thermal/tests/camsim_fixture.h"
#include "channel/thermal/tests/channel_fixture.h"
#include "GuardedSignalSpy.h"
#include "liveview_fakes.h"
#include "liveview_probes.h"

#include "AlarmOutEventLoop.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QThread>

using namespace lvtest;

namespace {

constexpr int W = 640, H = 512;
constexpr int SW = 384, SH = 288;

BrxIrWidget* thermalView(DisplayContainer& cell)
{
    return dynamic_cast<BrxIrWidget*>(cell.irWindow().get());
}

class ThermalLiveTest : public LiveViewTest {
protected:
    void SetUp() override
    {
        LiveViewTest::SetUp();
        AppSettings::instance().isShowColorbar = true;
        AppSettings::instance().temperatureMode = 0;  // temperatures as measured, no inner-body estimate
        const camsim::Scene scene = camsim::Scene::standard(W, H);
        faces = std::make_shared<camtest::ScriptedDetector>();
        for (int i = 0; i < 2; ++i) {
            const camsim::Ellipse& e = scene.faces[size_t(i)];
            DetectedTarget t;
            t.box = QRect(e.cx - e.rx, H - 1 - e.cy - e.ry, 2 * e.rx, 2 * e.ry);
            t.id = t.trackId = 11 + i;
            faces->answer.targets.push_back(t);
            ++faces->answer.count;
            boxes.push_back(t.box);
        }
        // The first channel built gets the faces, the others see none.
        BrxIrWidget::setDetectorMaker([this]() -> std::shared_ptr<ObjectDetect> {
            return made++ == 0 ? std::static_pointer_cast<ObjectDetect>(faces)
                               : std::make_shared<camtest::ScriptedDetector>();
        });
    }
    void TearDown() override
    {
        BrxIrWidget::setDetectorMaker({});
        LiveViewTest::TearDown();
    }
    CameraConfigPtr camera(const QString& name, const QString& ip)
    {
        const CameraConfigPtr c = device(name, 0);
        c->irIpAddr = ip;
        c->irSerialNum.clear();
        return c;
    }

    // Shows the cell of a simulated camera at its picture's size and plays it: its view once a picture came,
    // null when none did.
    BrxIrWidget* playAtPictureSize(DisplayContainer& cell, const QString& name, const QString& ip, int w, int h)
    {
        cell.resize(w + 6, h + 6);
        cell.setConfig(camera(name, ip));
        cell.show();
        QApplication::processEvents();
        BrxIrWidget* view = thermalView(cell);
        if (!view || !cell.login() || !cell.play() || !waitUntil([&] { return view->thermalChannel()->hasImage(); }))
            return nullptr;
        return view;
    }

    std::shared_ptr<camtest::ScriptedDetector> faces;
    std::vector<QRect> boxes;  // sensor pixels, top-left origin
    int made = 0;
};

TEST_F(ThermalLiveTest, TwoCamerasShowTheirThermalPicturesWithPaletteAndTheAlarmingFaceInTheAlarmColour)
{
    AlarmOutEventLoop::instance();  // the process-wide dispatcher keeps its threads to the end
    camtest::SimCamera big, small;
    ASSERT_TRUE(big.start("127.0.0.181", W, H));
    ASSERT_TRUE(small.start("127.0.0.182", SW, SH));
    DisplayContainer cellBig, cellSmall;
    cellBig.resize(W + 6, H + 6);  // the view gets the picture's own size
    cellSmall.resize(SW + 6, SH + 6);
    cellBig.setConfig(camera(QStringLiteral("big"), QStringLiteral("127.0.0.181")));
    cellSmall.setConfig(camera(QStringLiteral("small"), QStringLiteral("127.0.0.182")));
    cellBig.show();
    cellSmall.show();
    QApplication::processEvents();
    BrxIrWidget* viewBig = thermalView(cellBig);
    BrxIrWidget* viewSmall = thermalView(cellSmall);
    ASSERT_TRUE(viewBig && viewSmall);

    // The alarm list's notices: these cameras have no visible one, and their faces reach it all the same.
    QSignalSpy alarmPhotos(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery);
    GuardedSignalSpy leavingPage(mySignal, &MySignal::signalDeletePhotoInGallery);
    ASSERT_TRUE(cellBig.login());
    ASSERT_TRUE(cellSmall.login());
    ASSERT_TRUE(cellBig.play());
    ASSERT_TRUE(cellSmall.play());
    EXPECT_EQ(viewBig->pictureArea(), QRect(0, 0, W, H));
    EXPECT_EQ(viewSmall->pictureArea(), QRect(0, 0, SW, SH));
    const auto chBig = viewBig->thermalChannel();
    const auto chSmall = viewSmall->thermalChannel();
    ASSERT_TRUE(waitUntil([&] { return chBig->hasImage() && chSmall->hasImage() && chBig->isAlarming(); }))
        << chBig->frameCount() << " / " << chSmall->frameCount();
    // Both faces (36.5 and 37.2 degrees) lie in the default alarm band and become alarming regions.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(viewBig->regionManager().mutex());
        int alarming = 0;
        for (const Roi::ShapePtr& r : viewBig->regionManager().regions())
            alarming += r->kind() == Roi::kRectangle && r->alarmRecord().level > 0;
        return alarming >= 2;
    }));

    for (BrxIrWidget* v : {viewBig, viewSmall}) {
        const QImage img = v->grab().toImage();
        const QRect r = v->pictureArea();
        QSet<QRgb> colours;
        int chromatic = 0;
        for (int y = r.top(); y <= r.bottom(); y += 4)
            for (int x = r.left() + 40; x <= r.right(); x += 4) {  // right of the colour bar
                const QColor c = img.pixelColor(x, y);
                colours.insert(c.rgb());
                chromatic += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40;
            }
        EXPECT_GT(colours.size(), 8) << v->width();       // a picture, not a flat fill
        EXPECT_GT(chromatic, 20) << v->width();           // a colour palette, not grey
        const int cx = r.left() + r.width() / 4, cy = r.top() + r.height() / 2;  // the first face
        EXPECT_NE(img.pixel(cx, cy), img.pixel(r.left() + r.width() / 2, r.top() + 10)) << v->width();
    }

    // The alarming face's frame: alarm-coloured pixels along its box that the bare picture does not have.
    const QImage painted = viewBig->grab().toImage();
    const QImage bare = chBig->picture();
    ASSERT_EQ(bare.size(), QSize(W, H));
    const QRect box = boxes[0];
    int framed = 0, inBare = 0;
    for (int y = box.top() - 4; y <= box.bottom() + 4; ++y)
        for (int x = box.left() - 4; x <= box.right() + 4; ++x) {
            if (!QRect(0, 0, W, H).contains(x, y))
                continue;
            framed += isAlarmRed(painted.pixelColor(x, y));
            inBare += isAlarmRed(bare.pixelColor(x, y));
        }
    EXPECT_GT(framed, box.width()) << "alarm-coloured pixels around the face box";
    EXPECT_LT(inBare, framed / 4);

    // The cell's frame follows the blink colour while its channel alarms; the quiet cell stays white.
    emit mySignal->signalUpdateAlarmColor(QColor(Qt::cyan));
    EXPECT_EQ(cellBig.frameColor(), QColor(Qt::cyan));
    EXPECT_EQ(cellSmall.frameColor(), QColor(Qt::white));
    emit mySignal->signalUpdateAlarmColor(QColor(Qt::red));
    EXPECT_EQ(cellBig.frameColor(), QColor(Qt::red));
    const QImage cellImage = cellBig.grab().toImage();
    EXPECT_EQ(cellImage.pixelColor(1, H / 2), QColor(Qt::red));

    // The faces walk out of the picture once seen longer than a passer must be to count: each becomes a
    // record, and each record one alarm-list entry.
    const int minDuration = DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("big"))->minDuration;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(viewBig->regionManager().mutex());
        int seenLongEnough = 0;
        for (const Roi::ShapePtr& r : viewBig->regionManager().regions())
            seenLongEnough += r->kind() == Roi::kRectangle && r->age() > minDuration;
        return seenLongEnough >= 2;
    }));
    {
        std::lock_guard<std::mutex> l(faces->m);
        faces->answer = ObjectInfo();
    }
    ASSERT_TRUE(waitUntil([&] {
        QSet<qlonglong> ids;
        for (const QList<QVariant>& n : alarmPhotos)
            ids.insert(n.at(1).toLongLong());
        return ids.contains(11) && ids.contains(12);
    }, 20000)) << alarmPhotos.count() << " alarm photos";
    // The camera's own serial number (the configuration leaves it empty here).
    const QString serial = chBig->serialText();
    EXPECT_FALSE(serial.isEmpty());
    for (const QList<QVariant>& n : alarmPhotos) {
        EXPECT_EQ(n.at(0).toString(), serial);
        EXPECT_FALSE(n.at(2).value<QImage>().isNull()) << "the face's picture";
        // The faces' measured maxima (the scene's 36.5 and 37.2 degrees and their warmest pixels).
        EXPECT_GE(n.at(3).toInt(), 36000) << n.at(1).toLongLong();
        EXPECT_LE(n.at(3).toInt(), 38500) << n.at(1).toLongLong();
        EXPECT_EQ(n.at(4).toInt(), 1);
        EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d$").match(n.at(5).toString()).hasMatch()) << "month-day";
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d$").match(n.at(6).toString()).hasMatch()) << "hour:minute";
    }
    EXPECT_GE(leavingPage.count(), alarmPhotos.count()) << "each alarm photo leaves the gallery page first";
    EXPECT_EQ(alarmPhotos.count(), 2) << "one entry per alarm record";

    cellBig.stop();
    cellSmall.stop();
    cellBig.logout();
    cellSmall.logout();
    EXPECT_FALSE(cellBig.isIrPlaying());
}

TEST_F(ThermalLiveTest, HoverReadsTheSceneTemperatureUnlessARegionToolIsChosen)
{
    camtest::SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.183", SW, SH));
    faces->answer = ObjectInfo();  // no face regions over the probe points
    DisplayContainer cell;
    BrxIrWidget* view = playAtPictureSize(cell, QStringLiteral("hover"), QStringLiteral("127.0.0.183"), SW, SH);
    ASSERT_TRUE(view);

    QEvent enter(QEvent::Enter);  // entering turns mouse tracking on, so plain moves arrive
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(view->hasMouseTracking());
    auto hoverAt = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        view->repaint();
        return view->lastHoverTemperature();
    };
    const camsim::Scene scene = camsim::Scene::standard(SW, SH);
    const camsim::Ellipse& face = scene.faces[1];
    // Display and sensor pixels coincide; the scene's rows count from the bottom.
    const int onFace = hoverAt(QPoint(face.cx, SH - 1 - face.cy));
    EXPECT_NEAR(onFace, face.temp, 800);
    const int onBackground = hoverAt(QPoint(SW / 2, 8));
    EXPECT_NEAR(onBackground, scene.background, 800);

    emit mySignal->signalInputRoiTypeChanged(Roi::kRectangle);
    EXPECT_EQ(hoverAt(QPoint(face.cx, SH - 1 - face.cy)), onBackground);  // not measured while a tool is chosen
    emit mySignal->signalInputRoiTypeChanged(-1);
    EXPECT_NEAR(hoverAt(QPoint(face.cx, SH - 1 - face.cy)), face.temp, 800);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(view->hoverPoint(), QPoint(-1, -1));
    cell.logout();
}

TEST_F(ThermalLiveTest, PaintingAndDrawingRegionsKeepUpWhileTheChannelWritesFrames)
{
    camtest::SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.184", W, H));
    faces->answer = ObjectInfo();  // the frame road alone: no faces, no alarms
    DisplayContainer cell;
    // At the picture's own size the picture is copied row by row, which the thread sanitizer sees.
    BrxIrWidget* view = playAtPictureSize(cell, QStringLiteral("race"), QStringLiteral("127.0.0.184"), W, H);
    ASSERT_TRUE(view);
    const auto ch = view->thermalChannel();
    // Hover on, so the painting also reads temperatures, statistics and regions of the frame.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(view, &enter);
    QMouseEvent move(QEvent::MouseMove, QPoint(40, 40), view->mapToGlobal(QPoint(40, 40)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);

    view->repaint();
    EXPECT_NE(view->lastHoverTemperature(), 0);
    // Frames the decode thread delivers from here on.
    const int framesBefore = ch->frameCount();
    auto frames = [&] { return ch->frameCount() - framesBefore; };
    QElapsedTimer t;
    t.start();
    int paints = 0, drawn = 0;
    AppSettings::instance().isShowRoiDialog = false;
    while (t.elapsed() < 1500 || frames() < 5) {
        // Regions drawn with the mouse complete (and are measured) while frames are measured too.
        if (paints % 10 == 0 && drawn < 10) {
            emit mySignal->signalInputRoiTypeChanged(Roi::kRectangle);
            const QPoint a(10 + drawn * 25, 20), b(30 + drawn * 25, 60);
            QMouseEvent press(QEvent::MouseButtonPress, a, view->mapToGlobal(a), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, b, view->mapToGlobal(b), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QMouseEvent drag(QEvent::MouseMove, b, view->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view, &press);
            QApplication::sendEvent(view, &drag);
            QApplication::sendEvent(view, &release);
            ++drawn;
        }
        view->repaint();
        (void)view->grab();
        ++paints;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (t.elapsed() > 20000)
            break;
    }
    EXPECT_GE(frames(), 5);
    EXPECT_GT(paints, 10);
    {
        std::lock_guard<std::mutex> l(view->regionManager().mutex());
        EXPECT_GE(view->regionManager().regions().size(), size_t(drawn));  // and the two faces
    }
    cell.stop();
    cell.logout();
}

} // namespace
