// The visible view in the live-view grid against the RTSP test server: before a picture only the background,
// then the decoded test pattern in the cell with the thermal detections drawn over it (green, the alarming one
// in the alarm colour), crop margins, face crops, snapshots with the overlays at the picture's own size, and
// the context menu driving the real channel; a thermal camera (camsim) paired with it: faces found in the
// thermal picture come back as visible crops and are drawn on the visible picture. The box mapping and margin
// rules as a table.
#include "liveview/DisplayContainer.h"
#include "RoiManager.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"
#include "channel/thermal/tests/camsim_fixture.h"
#include "channel/thermal/tests/channel_fixture.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/channel_table.h"
#include "MessageBoxCatcher.h"
#include "MySignal.h"
#include "liveview/PreviewsWidget.h"
#include "QtTestEnv.h"
#include "RtspTestServer.h"
#include "channel/visible/brxviscontrol.h"
#include "liveview/brxviswidget.h"
#include "liveview/tests/liveview_probes.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QThread>

#include <cstring>

using lvtest::isAlarmRed;
using lvtest::isBoxGreen;

namespace {

constexpr int W = 320, H = 240;

// The test pattern's top bars: light grey, yellow, cyan, green, magenta, red, blue.
bool isGrey(const QColor& c) { return qGray(c.rgb()) > 150 && std::abs(c.red() - c.blue()) < 40; }
bool isYellow(const QColor& c) { return c.red() > 150 && c.green() > 150 && c.blue() < 80; }
bool isCyan(const QColor& c) { return c.red() < 80 && c.green() > 150 && c.blue() > 150; }

// Pixels along a rectangle's left and right columns that pass `test`.
int alongSides(const QImage& img, const QRect& r, bool (*test)(const QColor&))
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x : {r.left(), r.right()})
            n += img.rect().contains(x, y) && test(img.pixelColor(x, y));
    return n;
}

class VisibleViewTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        QDir().mkpath(QStringLiteral("Storage/Data"));
        DisplayContainer::roiInputKind = -1;
        DisplayContainer::viewFactory().visible = &BrxVisWidget::build;
    }
    void TearDown() override
    {
        DisplayContainer::viewFactory() = DisplayContainer::ViewFactory();
        DisplayContainer::roiInputKind = -1;
        WorkDirTest::TearDown();
    }
};

DetectedTarget target(const QRect& box, int temperature, bool alarm)
{
    DetectedTarget t;
    t.box = box;
    t.temperature = temperature;
    t.hotX = box.center().x();
    t.hotY = box.center().y();
    t.alarm = alarm ? 1 : 0;
    return t;
}

TEST(VisibleViewGeometry, MarginsAndBoxMapping)
{
    const struct {
        QSize size;
        int l, t, r, b;
        QRect source;
    } margins[] = {
        {{1920, 1080}, 0, 0, 0, 0, {0, 0, 1920, 1080}},
        {{1920, 1080}, 100, 50, 100, 50, {100, 50, 1720, 980}},
        {{1920, 1080}, 2000, 0, 500, 1200, {1919, 0, 1, 1080 - 1079}},  // at least one column and row remain
        {{640, 480}, -5, -5, 10, 0, {0, 0, 630, 480}},
        {{0, 0}, 0, 0, 0, 0, {}},
    };
    for (const auto& m : margins)
        EXPECT_EQ(BrxVisWidget::sourceRect(m.size, m.l, m.t, m.r, m.b), m.source)
            << m.size.width() << "x" << m.size.height() << " " << m.l << "," << m.t << "," << m.r << "," << m.b;

    const struct {
        QRect box, target, source;
        int space, spaceHeight;
        QRect drawn;
    } boxes[] = {
        // Visible space: boxes move with the margins and scale with the target.
        {{100, 50, 100, 100}, {0, 0, 1720, 980}, {100, 50, 1720, 980}, 1, 1080, {0, 0, 100, 100}},
        {{200, 150, 200, 100}, {10, 20, 860, 490}, {100, 50, 1720, 980}, 1, 1080, {60, 70, 100, 50}},
        // Thermal space counts rows from the bottom of a picture of the overlay's height.
        {{100, 10, 50, 40}, {0, 0, 640, 480}, {0, 0, 640, 480}, 0, 288, {100, 398, 50, 66}},
        // Held inside the target.
        {{90, 90, 50, 50}, {0, 0, 100, 100}, {0, 0, 100, 100}, 1, 100, {90, 90, 10, 10}},
        {{-20, -20, 10, 10}, {0, 0, 100, 100}, {0, 0, 100, 100}, 1, 100, {0, 0, 1, 1}},
        // A thermal overlay without a height has nothing to map into.
        {{10, 10, 10, 10}, {0, 0, 100, 100}, {0, 0, 100, 100}, 0, 0, {}},
    };
    for (const auto& c : boxes)
        EXPECT_EQ(BrxVisWidget::mapBox(c.box, c.target, c.source, c.space, c.spaceHeight), c.drawn)
            << c.box.x() << "," << c.box.y() << " space " << c.space;
}

TEST(VisibleViewGeometry, TemperatureLabelAboveBelowOrInsideTheBox)
{
    // A font 20 high with descent 4, a text 30 wide, in a 320 x 240 target.
    const QRect target(0, 0, 320, 240);
    const struct {
        QRect box;
        QPoint at;
    } table[] = {
        {{100, 100, 40, 40}, {104, 94}},    // above, centred
        {{100, 10, 40, 40}, {104, 71}},     // no room above: below
        {{100, 10, 40, 220}, {104, 32}},    // below would leave the picture: inside
        {{0, 100, 20, 20}, {2, 94}},        // held off the left edge
        {{300, 100, 20, 20}, {289, 94}},    // held inside the right edge
    };
    for (const auto& c : table)
        EXPECT_EQ(BrxVisWidget::labelPosition(c.box, target, 30, 20, 4), c.at) << c.box.x() << "," << c.box.y();
}

TEST_F(VisibleViewTest, GridCellShowsThePictureWithOverlaysSnapshotsCropsAndMenu)
{
    TestServer server({"--size", "320x240"});
    ASSERT_FALSE(server.url().empty());
    AppSettings::instance().liveMark.isShowDateTime = false;
    CameraConfigPtr cfg = makeCameraConfig();
    cfg->group = QStringLiteral("g");
    cfg->name = QStringLiteral("gate");
    cfg->irSerialNum = QStringLiteral("77");
    cfg->displayStyle = 4;  // the visible picture alone
    cfg->visType = 0;
    cfg->visRtspUrl = QString::fromStdString(server.url());
    ASSERT_TRUE(DeviceRegistry::instance().add(cfg->group, cfg->name, cfg));

    PreviewsWidget page;
    page.resize(1000, 760);
    page.addDisplayContainer(cfg->group, cfg->name);
    page.show();
    QCoreApplication::processEvents();
    DisplayContainer* cell = page.displayContainer(cfg->group, cfg->name);
    ASSERT_TRUE(cell);
    auto* view = dynamic_cast<BrxVisWidget*>(cell->visWindow().get());
    ASSERT_TRUE(view);
    const std::shared_ptr<BrxVisControl> channel = view->visibleChannel();
    EXPECT_EQ(cell->visChannelRef(), std::static_pointer_cast<CameraAction>(channel));
    EXPECT_EQ(cell->irWindow(), nullptr);

    // Crop requests are answered at once, without targets while there is no picture.
    std::vector<ObjectInfo> replies;
    QObject::connect(view, &BaseWidget::signalUpdateIrRegions, view,
                     [&](ObjectInfo& o) { replies.push_back(o); });
    ObjectInfo request;
    request.space = 1;
    request.count = 1;
    request.width = W;
    request.height = H;
    request.targets.push_back(target(QRect(100, 60, 40, 40), 36500, false));
    view->slotIrDetectCoorToVisible(request);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies.back().targets.empty());

    // Before a picture: the background only.
    {
        const QImage img = view->grab().toImage();
        EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(Qt::lightGray));
    }

    ASSERT_TRUE(page.login(cfg->group, cfg->name));
    ObjectInfo overlay;
    overlay.space = 1;
    overlay.count = 2;
    overlay.width = W;
    overlay.height = H;
    overlay.targets.push_back(target(QRect(20, 60, 60, 60), 36500, false));   // over the grey and yellow bars
    overlay.targets.push_back(target(QRect(200, 60, 60, 60), 38800, true));   // over magenta and red
    view->slotUpdateRegions(overlay);
    EXPECT_TRUE(view->overlayTargets().targets.empty()) << "detections are drawn only while playing";
    ASSERT_TRUE(page.play(cfg->group, cfg->name));
    EXPECT_TRUE(page.isVisPlaying(cfg->group, cfg->name));

    // The decoded test pattern fills the picture rectangle.
    const QRect r = view->pictureArea();
    ASSERT_GT(r.width(), W / 2);
    const int barsY = r.top() + r.height() * 2 / 5;  // below the statistics block, inside the top bars
    auto barAt = [&](const QImage& img, int bar) {
        return img.pixelColor(r.left() + r.width() * (2 * bar + 1) / 14, barsY);
    };
    QImage shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = view->grab().toImage();
        return channel->hasImage() && isGrey(barAt(shown, 0)) && isYellow(barAt(shown, 1)) && isCyan(barAt(shown, 2));
    })) << "bars " << barAt(shown, 0).name().toStdString() << " " << barAt(shown, 1).name().toStdString() << " "
        << barAt(shown, 2).name().toStdString();

    // The detections over it: a green box, and the alarming one in the alarm colour.
    view->slotUpdateRegions(overlay);
    ASSERT_EQ(view->overlayTargets().targets.size(), 2u);
    shown = view->grab().toImage();
    const QRect full(0, 0, W, H);
    const QRect quiet = BrxVisWidget::mapBox(overlay.targets.front().box, r, full, 1, H);
    const QRect alarming = BrxVisWidget::mapBox(overlay.targets.back().box, r, full, 1, H);
    EXPECT_GT(alongSides(shown, quiet, isBoxGreen), quiet.height()) << "green pixels along the quiet box";
    EXPECT_GT(alongSides(shown, alarming, isAlarmRed), alarming.height()) << "alarm colour along the alarming box";
    EXPECT_LT(alongSides(shown, quiet, isAlarmRed), 4);

    // Face crops cut from the latest picture.
    view->slotIrDetectCoorToVisible(request);
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_EQ(replies.back().targets.size(), 1u);
    EXPECT_FALSE(replies.back().targets.front().picture.isNull());

    // A snapshot: the picture at its own size with the overlays, in the device's month folder, which the
    // operator is told.
    MessageBoxCatcher boxes;
    ASSERT_TRUE(page.snapshot(cfg->group, cfg->name));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Save path / Save path: \r\n/.*/gate\\(77\\)/[^/]+/cap_\\d{12}_vis\\.jpg$"))
                    .match(boxes.seen.front()).hasMatch())
        << boxes.seen.front().toStdString();
    QStringList shots;
    for (QDirIterator it(QStringLiteral("Storage/Data"), QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (QRegularExpression(QStringLiteral("/gate\\(77\\)/[^/]+/cap_\\d{12}_vis\\.jpg$")).match(path).hasMatch())
            shots << path;
    }
    ASSERT_EQ(shots.size(), 1) << "files: " << shots.join(' ').toStdString();
    const QImage shot(shots.front());
    ASSERT_EQ(shot.size(), QSize(W, H));
    EXPECT_GT(alongSides(shot, overlay.targets.front().box, isBoxGreen), 40);
    EXPECT_TRUE(isCyan(shot.pixelColor(W * 5 / 14, H * 2 / 5)));

    // The context menu: Stop and Snapshot while playing; none while a region tool is chosen.
    QMenu* menu = view->contextMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    auto rightRelease = [&] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(r.center()), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    };
    DisplayContainer::roiInputKind = 3;
    rightRelease();
    EXPECT_FALSE(menu->isVisible());
    DisplayContainer::roiInputKind = -1;
    rightRelease();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[3]->isEnabled());
    menu->hide();

    // Stop from the menu ends the stream; Play logs in and plays again.
    actions[1]->trigger();
    EXPECT_FALSE(channel->isLogin());
    EXPECT_FALSE(channel->hasImage());
    EXPECT_TRUE(waitUntil([&] {
        const QImage img = view->grab().toImage();
        return img.pixelColor(r.center()) == QColor(Qt::lightGray);
    }));
    actions[0]->trigger();
    EXPECT_TRUE(channel->isPlaying());
    EXPECT_TRUE(waitUntil([&] { return channel->hasImage(); }));

    // Margins cut the picture: the first bar is gone, the second reaches the left edge.
    cfg->visCropLeft = W / 7 + 4;
    view->update();
    EXPECT_TRUE(waitUntil([&] {
        shown = view->grab().toImage();
        return isYellow(shown.pixelColor(r.left() + 3, barsY));
    })) << shown.pixelColor(r.left() + 3, barsY).name().toStdString();

    // Stopped, the stream goes on but there are no snapshots.
    channel->stop();
    EXPECT_TRUE(channel->isLogin());
    EXPECT_TRUE(channel->hasImage());
    EXPECT_FALSE(channel->snapshot(QStringLiteral("stopped.jpg")));
    page.logout(cfg->group, cfg->name);
    EXPECT_FALSE(channel->isLogin());
}

TEST_F(VisibleViewTest, PairedThermalFacesReturnAsVisibleCropsAndAreDrawnOnTheVisiblePicture)
{
    TestServer server({"--size", "320x240"});
    ASSERT_FALSE(server.url().empty());
    constexpr int TW = 384, TH = 288;
    camtest::SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.193", TW, TH, true, W, H));
    AppSettings::instance().temperatureMode = 0;  // as measured: both faces of the scene lie in the alarm band
    AppSettings::instance().liveMark.isShowDateTime = false;
    const camsim::Scene scene = camsim::Scene::standard(TW, TH);
    auto faces = std::make_shared<camtest::ScriptedDetector>();
    for (int i = 0; i < 2; ++i) {
        const camsim::Ellipse& e = scene.faces[size_t(i)];
        DetectedTarget t;
        t.box = QRect(e.cx - e.rx, TH - 1 - e.cy - e.ry, 2 * e.rx, 2 * e.ry);
        t.id = t.trackId = 21 + i;
        faces->answer.targets.push_back(t);
        ++faces->answer.count;
    }
    BrxIrWidget::setDetectorMaker([faces]() -> std::shared_ptr<ObjectDetect> { return faces; });

    CameraConfigPtr cfg = makeCameraConfig();
    cfg->group = QStringLiteral("g");
    cfg->name = QStringLiteral("pair");
    cfg->irIpAddr = QStringLiteral("127.0.0.193");
    cfg->displayStyle = 3;  // side by side
    cfg->visType = 0;
    cfg->visRtspUrl = QString::fromStdString(server.url());
    ASSERT_TRUE(DeviceRegistry::instance().add(cfg->group, cfg->name, cfg));
    {
        PreviewsWidget page;
        page.resize(1200, 700);
        page.addDisplayContainer(cfg->group, cfg->name);
        page.show();
        QCoreApplication::processEvents();
        DisplayContainer* cell = page.displayContainer(cfg->group, cfg->name);
        ASSERT_TRUE(cell);
        auto* ir = dynamic_cast<BrxIrWidget*>(cell->irWindow().get());
        auto* vis = dynamic_cast<BrxVisWidget*>(cell->visWindow().get());
        ASSERT_TRUE(ir && vis);

        int requests = 0, replyTargets = 0;
        QObject::connect(ir, &BaseWidget::signalIrDetectCoorToVisible, vis, [&](ObjectInfo& o) {
            ++requests;
            replyTargets = int(o.targets.size());
        });
        ASSERT_TRUE(page.login(cfg->group, cfg->name));
        ASSERT_EVENTUALLY(ir->thermalChannel()->isLogin(), 10000);  // the thermal link runs off the GUI thread
        // The simulated camera's registration block is no usable one: the two pictures are registered here,
        // before any detection runs, as a camera calibrated for this pair would be (no offset, the thermal
        // picture 1.2 times the visible one).
        {
            brx::ChannelSlot* slot = brx::checkedSlot(uint32_t(ir->thermalChannel()->device()->channel()));
            ASSERT_TRUE(slot);
            const float scale = float(TW) / float(W);
            std::memset(slot->registration, 0, sizeof slot->registration);
            std::memcpy(slot->registration + 8, &scale, sizeof scale);
        }
        ASSERT_TRUE(page.play(cfg->group, cfg->name));
        EXPECT_TRUE(page.isIrPlaying(cfg->group, cfg->name));
        EXPECT_TRUE(page.isVisPlaying(cfg->group, cfg->name));

        // The faces travel to the visible channel, come back with crops and become regions; their overlay
        // reaches the visible view in visible coordinates.
        auto faceRegions = [&] {
            std::lock_guard<std::mutex> l(ir->regionManager().mutex());
            int n = 0;
            for (const Roi::ShapePtr& r : ir->regionManager().regions())
                n += r->kind() == Roi::kRectangle;
            return n;
        };
        ASSERT_TRUE(waitUntil([&] { return faceRegions() >= 2 && vis->overlayTargets().targets.size() >= 2; }, 30000))
            << "regions " << faceRegions() << ", drawn targets " << vis->overlayTargets().targets.size() << ", tracked "
            << faces->tracks << ", crop requests " << requests << " of " << replyTargets << " targets, picture "
            << vis->visibleChannel()->hasImage();
        const ObjectInfo overlay = vis->overlayTargets();
        EXPECT_EQ(overlay.space, 1);
        for (const DetectedTarget& t : overlay.targets) {
            EXPECT_TRUE(QRect(0, 0, W, H).intersects(t.box)) << t.box.x() << "," << t.box.y();
            EXPECT_GT(t.temperature, 30000);
        }

        // On the visible picture: each face's frame in the alarm colour (both faces alarm).
        const QRect r = vis->pictureArea();
        QImage shown;
        EXPECT_TRUE(waitUntil([&] {
            shown = vis->grab().toImage();
            const ObjectInfo now = vis->overlayTargets();
            int framed = 0;
            for (const DetectedTarget& t : now.targets) {
                const QRect box = BrxVisWidget::mapBox(t.box, r, QRect(0, 0, W, H), 1, H);
                framed += alongSides(shown, box, t.alarm ? isAlarmRed : isBoxGreen) > box.height();
            }
            return now.targets.size() >= 2 && framed == int(now.targets.size());
        }, 20000));
        page.stop(cfg->group, cfg->name);
        page.logout(cfg->group, cfg->name);
    }
    BrxIrWidget::setDetectorMaker({});
}

} // namespace
