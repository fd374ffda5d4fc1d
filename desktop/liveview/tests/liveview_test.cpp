// The live view's windows without a camera: geometry of the video window base and the display cell, the
// tip panel's time texts, the cell's commands and frame colours, and region drawing, selection, editing and
// deletion with the mouse and keys on a thermal view whose regions run over a synthetic camera.
#include "liveview_fakes.h"

#include "AddEditRoi.h"
#include "DualSlider.h"
#include "EventWait.h"
#include "FakeRoiDevice.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "liveview/brxirwidget.h"
#include "database_manager.h"
#include "channel/thermal/tests/fake_sdk.h"
#include "dbimpl.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/linkattempt.h"
#include "liveview/videotippanel.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace lvtest;

namespace {

// Builds one mouse event and delivers it synchronously through sendEvent, so a test can check the
// widget's state on the next line without running the event loop. The point is in the widget's own
// coordinates, which matters for a widget that moves while it is dragged.
void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button)
{
    // Qt reports the state after the event: a release leaves no button held, while a press, move
    // or double-click carries the button as held. A move also has no button of its own, so the
    // drag code sees it in buttons() alone.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press and release at the same point with no move between. Both are handled before this returns,
// so one call is one finished click, for example one corner of a polygon.
void click(QWidget* w, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonPress, p, button);
    send(w, QEvent::MouseButtonRelease, p, button);
}

// Hides the menus a right click may have left open. Each is a top-level window of the process, so
// one left showing could outlive its step and disturb later checks of menu visibility.
void closeMenus()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w))
            w->hide();
}

// ---- tip panel ----

TEST(VideoTipPanelTest, ShowsHoursMinutesSecondsWithTheDotOnEvenSeconds)
{
    // The text takes whole seconds, cut and not rounded, and the dot follows their parity. 3725000
    // ms is 3725 s = 3600 + 120 + 5, giving 01:02:05 and, being odd, no dot; 999 ms is still
    // second 0, which is even; 59999 ms stays at 59. Hours are padded to two digits but never
    // wrapped or cut: 360000000 / 3600000 = 100.
    struct Case {
        int64_t ms;
        const char* text;
        bool dot;
    } cases[] = {
        {0, "00:00:00", true},
        {999, "00:00:00", true},
        {3725000, "01:02:05", false},
        {3726000, "01:02:06", true},
        {59999, "00:00:59", false},
        {360000000, "100:00:00", true},          // 100 hours: three hour digits
        {int64_t(1234) * 3600000 + 61000, "1234:01:01", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoTipPanel::durationText(c.ms), QString::fromLatin1(c.text)) << c.ms;
        EXPECT_EQ(VideoTipPanel::dotVisible(c.ms), c.dot) << c.ms;
    }
}

TEST(VideoTipPanelTest, PaintsTheDotOnlyOnEvenSecondsAndOnlyItsBackgroundOnceTheChannelIsGone)
{
    // A shared channel whose duration the test sets directly. The panel reads it when it paints,
    // so changing the field and grabbing again is enough and no timer is needed.
    auto ch = std::make_shared<FakeChannel>(false);
    QWidget parent;
    parent.resize(200, 100);
    VideoTipPanel panel(ch, Qt::black, &parent);
    panel.setGeometry(0, 0, 100, 20);
    // Each call grabs the panel anew, which forces a paint with the current duration, and counts
    // strongly red pixels as the dot. The thresholds leave room for the blended edge of a round
    // dot.
    auto redPixels = [&] {
        const QImage img = panel.grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    };
    // 3726 seconds is even, so the dot is painted; 3725 below is odd and must leave no red pixel
    // at all.
    ch->duration = 3726000;
    EXPECT_GT(redPixels(), 4);
    ch->duration = 3725000;
    EXPECT_EQ(redPixels(), 0);

    ch.reset();  // the panel only holds a weak reference
    // With the channel gone there is no duration to show, so neither text nor dot may remain: each
    // pixel has to be the background colour given to the constructor.
    const QImage img = panel.grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
}

TEST(VideoTipPanelTest, TimerRunsOnlyWhileActive)
{
    // An empty weak pointer is enough here, since starting and stopping the timer must not depend
    // on a living channel. A timer id of -1 stands for no timer running.
    VideoTipPanel panel(std::weak_ptr<CameraAction>(), Qt::transparent);
    EXPECT_EQ(panel.timerId(), -1);
    panel.setTimerActive(true, 100);
    EXPECT_GE(panel.timerId(), 0);
    panel.setTimerActive(true, 100);  // a second start replaces the first timer
    EXPECT_GE(panel.timerId(), 0);
    panel.setTimerActive(false, 0);
    EXPECT_EQ(panel.timerId(), -1);
    // Stopping again with no timer running must be harmless and leave the id at -1.
    panel.setTimerActive(false, 0);
    EXPECT_EQ(panel.timerId(), -1);
}

// ---- video window base ----

TEST(BaseWidgetGeometry, DetectionAreaFrameForEveryAreaButTheWholePicture)
{
    // The four numbers are percentages of the picture, and the vertical ones count from its bottom
    // edge. For 10, 20, 90, 80 in 400 x 300: left = 40, top = 300 - 240 - 1 = 59, width = 360 - 40
    // + 1 = 321, height = 240 - 60 + 1 = 181. The third row shows the flip, as a bottom-up limit
    // of 90 moves the top edge to 29. The full area gives an empty rectangle, meaning no frame.
    struct Case {
        QRect rect;
        int l, t, r, b;
        QRect expected;
    } cases[] = {
        {QRect(0, 0, 400, 300), 0, 0, 100, 100, QRect()},
        {QRect(0, 0, 400, 300), 10, 20, 90, 80, QRect(40, 59, 321, 181)},
        {QRect(0, 0, 400, 300), 0, 0, 100, 90, QRect(0, 29, 401, 271)},  // only the bottom differs
        {QRect(50, 10, 200, 100), 25, 25, 75, 75, QRect(100, 34, 101, 51)},
        {QRect(0, 0, 333, 111), 1, 0, 100, 100, QRect(3, -1, 331, 112)},  // each product divided on its own
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseWidget::detectAreaRect(c.rect, c.l, c.t, c.r, c.b), c.expected)
            << c.l << " " << c.t << " " << c.r << " " << c.b;
}

TEST(BaseWidgetGeometry, InsetDragKeepsAFifthInsideOnEverySide)
{
    // A fifth of the inset is 60 x 40 pixels, and that much must stay in the cell. So x runs from
    // 60 - 300 = -240 to 900 - 60 = 840, and y from 40 - 200 = -160 to 600 - 40 = 560. The last
    // two rows sit on the limit and one pixel past it.
    const QSize inset(300, 200), cell(900, 600);
    struct Case {
        QPoint wanted, expected;
    } cases[] = {
        {{10, 20}, {10, 20}},
        {{-1000, -1000}, {-240, -160}},
        {{5000, 5000}, {840, 560}},
        {{-240, 560}, {-240, 560}},
        {{-241, 561}, {-240, 560}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaseWidget::clampInsetPosition(c.wanted, inset, cell), c.expected) << c.wanted.x();
}

TEST_F(LiveViewTest, PictureRectangleFollowsTheRatioSettingAndThePictureSize)
{
    auto ch = std::make_shared<FakeChannel>(false);
    FakeWindow w(ch, nullptr);
    w.resize(900, 600);
    // Flag 0 stretches the picture over the window and flag 1 keeps its ratio. The slot computes
    // the rectangle at once, so it can be read without an event loop pass.
    w.slotKeepImageRatio(0, true);
    EXPECT_EQ(w.pictureArea(), QRect(0, 0, 900, 600));
    w.slotKeepImageRatio(1, true);  // no picture size yet: the whole window
    EXPECT_EQ(w.pictureArea(), QRect(0, 0, 900, 600));
    ch->width = 640;
    ch->height = 480;
    w.slotKeepImageRatio(1, true);
    // 640 x 480 grows by 600 / 480 = 1.25 to 800 x 600, and the 100 columns left over are split
    // into two bars of 50.
    EXPECT_EQ(w.pictureArea(), QRect(50, 0, 800, 600));
    w.slotKeepImageRatio(7, true);  // unknown flags leave it
    EXPECT_EQ(w.pictureArea(), QRect(50, 0, 800, 600));
    ch->width = 640;
    ch->height = 160;
    w.slotKeepImageRatio(1, true);
    // This wide picture is bound by the width instead: 900 * 160 / 640 = 225 rows, and (600 - 225)
    // / 2 = 187.5 is cut to 187.
    EXPECT_EQ(w.pictureArea(), QRect(0, 187, 900, 225));

    // Resizing recomputes with the setting and puts the tip panel at the picture's bottom-right corner.
    AppSettings::instance().isKeepImageRatio = true;
    ch->width = 640;
    ch->height = 480;
    // The window is shown before it is resized, because Qt holds back the resize event of a hidden
    // widget. The ratio now comes from AppSettings and not from a slot argument.
    w.show();
    w.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_EQ(w.pictureArea(), QRect(100, 0, 800, 600));
    ASSERT_NE(w.tip(), nullptr);
    // The picture spans x 100 to 899 and y 0 to 599. The 100 x 20 panel is placed 106 and 26
    // pixels back from that corner, which keeps it 6 pixels clear of the right and bottom edges.
    EXPECT_EQ(w.tip()->geometry(), QRect(899 - 106, 599 - 26, 100, 20));
    EXPECT_FALSE(w.tip()->isVisible());
    // The record notice couples the panel's visibility to its timer: both start together and end
    // together, so a hidden panel does not keep repainting.
    w.slotRecordNotify(true, true);
    EXPECT_TRUE(w.tip()->isVisible());
    EXPECT_GE(w.tip()->timerId(), 0);
    w.slotRecordNotify(true, false);
    EXPECT_FALSE(w.tip()->isVisible());
    EXPECT_EQ(w.tip()->timerId(), -1);
}

TEST_F(LiveViewTest, BackgroundFillsTheLetterboxBarsOrTheWholeWindow)
{
    auto ch = std::make_shared<FakeChannel>(false);
    ch->width = 640;
    ch->height = 480;
    FakeWindow w(ch, nullptr);
    // 640 x 480 in this window is fitted to columns 50 to 849. The points at x = 20 and x = 880
    // below therefore lie in the bars, and x = 450 in the picture.
    w.resize(900, 600);
    w.slotKeepImageRatio(1, true);
    // Without a picture: the whole window light grey.
    QImage img = w.grab().toImage();
    EXPECT_EQ(img.pixelColor(450, 300), QColor(Qt::lightGray));
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::lightGray));
    // With a picture: only the bars, left and right of the fitted rectangle.
    ch->image = true;
    AppSettings::instance().isKeepImageRatio = true;
    // FakeWindow paints no picture of its own, so a dark blue fill is put beneath the painting.
    // Blue in the middle proves that the grey background left the picture's rectangle alone.
    w.setAutoFillBackground(true);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, Qt::darkBlue);
    w.setPalette(pal);
    img = w.grab().toImage();
    EXPECT_EQ(img.pixelColor(20, 300), QColor(Qt::lightGray));
    EXPECT_EQ(img.pixelColor(880, 300), QColor(Qt::lightGray));
    EXPECT_EQ(img.pixelColor(450, 300), QColor(Qt::darkBlue));
}

// ---- display cell ----

TEST_F(LiveViewTest, InsetSitsTopRightFittedToItsPictureAndTwoSwapsRestoreTheArrangement)
{
    // Has to stand before setConfig, which builds the visible view through the installed maker,
    // and before the cell, so that the cell is destroyed first. The maker captures this object,
    // and the destructor puts the default factory back.
    VisibleFactoryScope factory;
    factory.visibleWidth = 640;
    factory.visibleHeight = 480;
    const CameraConfigPtr cfg = device(QStringLiteral("pip"), 1);
    DisplayContainer cell;
    cell.resize(900, 600);
    cell.setConfig(cfg);
    cell.show();
    QApplication::processEvents();
    ASSERT_TRUE(cell.irWindow() && cell.visWindow());
    EXPECT_TRUE(cell.isVisibleInset());
    EXPECT_EQ(cell.insetWindow(), cell.visWindow().get());
    // The inset gets a box of a third of the cell, 300 x 200. 640 x 480 fits it as 267 x 200, and
    // with a margin of 3 pixels the left edge is 900 - 3 - 267 = 630.
    EXPECT_EQ(cell.visWindow()->geometry(), QRect(630, 3, 267, 200));
    EXPECT_TRUE(cell.visWindow()->isInset());
    EXPECT_FALSE(cell.irWindow()->isInset());

    cell.swapInset();  // the thermal picture has no size yet: the inset is a third of the cell
    QApplication::processEvents();
    EXPECT_FALSE(cell.isVisibleInset());
    // Without a picture size the box is used unshrunk, so the left edge is 900 - 3 - 300 = 597.
    // The visible window takes the main place meanwhile and the inset flags change over.
    EXPECT_EQ(cell.irWindow()->geometry(), QRect(597, 3, 300, 200));
    EXPECT_TRUE(cell.irWindow()->isInset());
    EXPECT_TRUE(cell.isVisible());
    cell.swapInset();
    QApplication::processEvents();
    EXPECT_TRUE(cell.isVisibleInset());
    EXPECT_EQ(cell.visWindow()->geometry(), QRect(630, 3, 267, 200));

    factory.lastVisible->width = 0;  // no picture size: a third of the cell
    // Changing the fake's width sends no notice, so the placement is asked for by hand. It reads
    // the size from the channel anew, and a width of 0 makes imageSize answer false.
    cell.placeInset();
    EXPECT_EQ(cell.visWindow()->geometry(), QRect(597, 3, 300, 200));
}

TEST_F(LiveViewTest, DraggingTheInsetIsClampedAndADoubleClickSwapsOrMaximises)
{
    VisibleFactoryScope factory;
    const CameraConfigPtr cfg = device(QStringLiteral("pip"), 2);
    DisplayContainer cell;
    cell.resize(900, 600);
    cell.setConfig(cfg);
    cell.show();
    QApplication::processEvents();
    BaseWidget* inset = cell.visWindow().get();
    // The factory's sizes are left at 0 here, so the inset keeps the full third of the cell. The
    // limits checked below follow from this 300 x 200.
    ASSERT_EQ(inset->geometry(), QRect(597, 3, 300, 200));

    send(inset, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    EXPECT_TRUE(inset->isDragging());
    // The pointer is far outside the cell, so the wanted position is clamped to the limit that
    // leaves 60 x 40 pixels showing.
    send(inset, QEvent::MouseMove, QPoint(5000, 5000), Qt::LeftButton);
    EXPECT_EQ(inset->pos(), QPoint(900 - 60, 600 - 40));
    // Event points are relative to the inset, which the previous move has shifted. Mapping from
    // the cell's coordinates keeps the target far beyond the top left whatever the inset's present
    // position is.
    send(inset, QEvent::MouseMove, inset->mapFromParent(QPoint(-2000, -2000)), Qt::LeftButton);
    EXPECT_EQ(inset->pos(), QPoint(-240, -160));
    send(inset, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton);
    EXPECT_FALSE(inset->isDragging());
    // The main picture and a right press never drag.
    send(cell.irWindow().get(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    EXPECT_FALSE(cell.irWindow()->isDragging());
    send(inset, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    EXPECT_FALSE(inset->isDragging());
    send(inset, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    closeMenus();

    // A double-click means different things by window: on the main picture it maximises the cell
    // and announces the device, on the inset it swaps the two pictures. The count staying at 1
    // shows that the inset's double-click does not reach the cell as well.
    QSignalSpy maximise(mySignal, &MySignal::signalMaximizeDisplayContainer);
    send(cell.irWindow().get(), QEvent::MouseButtonDblClick, QPoint(20, 20), Qt::LeftButton);
    ASSERT_EQ(maximise.count(), 1);
    EXPECT_EQ(maximise.at(0).at(1).toString(), QStringLiteral("pip"));
    EXPECT_TRUE(maximise.at(0).at(2).toBool());
    EXPECT_TRUE(cell.isMaximized());
    send(inset, QEvent::MouseButtonDblClick, QPoint(20, 20), Qt::LeftButton);
    EXPECT_FALSE(cell.isVisibleInset());  // swapped, not maximised again
    EXPECT_EQ(maximise.count(), 1);
}

TEST_F(LiveViewTest, StylesBuildTheirWindowsAndCommandsAnswerForMissingChannels)
{
    VisibleFactoryScope factory;
    // Style 0 has the thermal window alone, 1 to 3 have both, and 4 has the visible one alone. A
    // visType of 1 takes the visible window away in the rows for styles 1 and 4, which leaves
    // style 4 with no window at all.
    struct Case {
        int style, visType;
        bool ir, vis;
    } cases[] = {
        {0, 0, true, false}, {1, 0, true, true}, {1, 1, true, false}, {2, 0, true, true},
        {3, 0, true, true},  {4, 0, false, true}, {4, 1, false, false},
    };
    for (const Case& c : cases) {
        // The style and visType go into the name because device() expects the registry to accept
        // each new entry; a repeated group and name could fail there.
        const CameraConfigPtr cfg = device(QStringLiteral("s%1v%2").arg(c.style).arg(c.visType), c.style, c.visType);
        DisplayContainer cell;
        cell.resize(600, 400);
        cell.setConfig(cfg);
        EXPECT_EQ(bool(cell.irWindow()), c.ir) << c.style << "/" << c.visType;
        EXPECT_EQ(bool(cell.visWindow()), c.vis) << c.style << "/" << c.visType;
        EXPECT_EQ(bool(cell.irChannelRef()), c.ir);
        if (c.style == 1 && c.visType == 1) {
            EXPECT_EQ(cell.insetWindow(), nullptr);
        }
    }

    // No window at all: the values for missing channels.
    DisplayContainer none;
    // Style 4 with visType 1 is the row above that builds nothing. Login and play then answer
    // false, as there is nothing to run, while snapshot and record answer true, because a missing
    // channel counts as done.
    none.setConfig(device(QStringLiteral("none"), 4, 1));
    EXPECT_FALSE(none.login());
    EXPECT_FALSE(none.loginIr());
    EXPECT_FALSE(none.play());
    EXPECT_TRUE(none.snapshot());
    EXPECT_TRUE(none.startRecord());
    EXPECT_TRUE(none.stopRecord());
    EXPECT_FALSE(none.isIrPlaying());
    EXPECT_FALSE(none.isVisPlaying());
    EXPECT_FALSE(none.isIrRecording());
    EXPECT_FALSE(none.isVisRecording());

    // Visible only: its snapshot is tried three times, and the missing thermal channel still counts as success.
    DisplayContainer vis;
    vis.setConfig(device(QStringLiteral("visonly"), 4, 0));
    ASSERT_TRUE(factory.lastVisible);
    // A failing channel makes the attempts countable: three for the first command. Once it
    // succeeds, the next command stops after one attempt, so the total is 3 + 1 = 4.
    factory.lastVisible->snapshotOk = false;
    EXPECT_TRUE(vis.snapshot());
    EXPECT_EQ(factory.lastVisible->snapshots, 3);
    factory.lastVisible->snapshotOk = true;
    EXPECT_TRUE(vis.snapshot());
    EXPECT_EQ(factory.lastVisible->snapshots, 4);
    EXPECT_TRUE(vis.login());
    EXPECT_TRUE(vis.play());
    EXPECT_TRUE(vis.isVisPlaying());
    vis.stop();
    vis.logout();
    vis.refresh();
    EXPECT_EQ(factory.lastVisible->stops, 1);
    EXPECT_EQ(factory.lastVisible->logouts, 1);
    EXPECT_EQ(factory.lastVisible->refreshes, 1);
    factory.lastVisible->loginOk = false;
    EXPECT_FALSE(vis.login());

    // A rebuild replaces the windows and their channels.
    std::weak_ptr<CameraAction> before = vis.visChannelRef();
    vis.setConfig(DeviceRegistry::instance().find(QStringLiteral("g"), QStringLiteral("visonly")));
    EXPECT_TRUE(before.expired());
    EXPECT_TRUE(vis.visChannelRef());
}

// The error failingLink reports. It is a global because the SDK table holds a plain function
// pointer, which cannot capture. It is set before a link starts and must stay unchanged until
// waitForAll has returned, as links run on other threads.
uint32_t g_linkError = 0;
// Stands in for the SDK's link call and has to keep its exact signature. It records the wanted
// error as the SDK's last error before returning 0, so the caller finds the reason when it sees
// the link fail.
BRX_BOOL failingLink(uint32_t, uint32_t, uint16_t, uint16_t, const char*, const char*, int32_t, const char*,
                     const char*, uint32_t)
{
    BRX_SetLastError(g_linkError);
    return 0;
}

// A thermal camera that cannot be linked is shown over its cell with the reason the camera SDK gives, and
// announced for the device tree; a rebuild (new channels) clears it.
TEST_F(LiveViewTest, ACameraThatCannotBeLinkedIsShownWithItsReason)
{
    const struct {
        const char* what;
        uint32_t sdkError;  // 0: the real SDK, nothing answers at the address
        const char* ip;
        LinkFailure shown;
        const char* text;
        bool throughCloud = false;  // linked with the device's account and the settings' link account
    } cases[] = {
        {"nothing answers", 0, "127.0.0.250", LinkFailure::Unreachable,
         "Fail to login ir device!\nNo answer from 127.0.0.250."},
        {"time-out", BRX_ERR_TIMEOUT, "127.0.0.250", LinkFailure::Unreachable,
         "Fail to login ir device!\nNo answer from 127.0.0.250."},
        {"no address", 0, "999.1.2.3", LinkFailure::Unreachable, "Fail to login ir device!\nNo answer from 999.1.2.3."},
        {"wrong password", BRX_ERR_LOGIN_REFUSED, "127.0.0.250", LinkFailure::Refused,
         "Fail to login ir device!\nThe camera at 127.0.0.250 refused the password."},
        {"no password", BRX_ERR_LOGIN_REQUIRED, "127.0.0.250", LinkFailure::PasswordNeeded,
         "Fail to login ir device!\nThe camera at 127.0.0.250 needs a password."},
        {"another host answers for it", BRX_ERR_CONTESTED, "127.0.0.250", LinkFailure::Contested,
         "Fail to login ir device!\nAnother host answers for the camera at 127.0.0.250."},
        {"refused through the cloud platform", BRX_ERR_LOGIN_REFUSED, "127.0.0.250", LinkFailure::Refused,
         "Fail to login ir device!\nThe camera at 127.0.0.250 refused the login: the account \"op\" or the link "
         "account \"linker\".",
         true},
    };
    // This name appears in the last row's text. The fixture's TearDown resets the settings, so it
    // does not reach other tests.
    AppSettings::instance().cloudLinkUser = QStringLiteral("linker");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round, so a call replaced in this round does not carry over to the next.
        // It is declared before the cell and thus outlives it.
        ScopedBrxApi api;
        g_linkError = c.sdkError;
        if (c.sdkError != 0)
            api->LinkCameraEx = &failingLink;
        const CameraConfigPtr cfg = device(QStringLiteral("unlinked%1").arg(n++), 0);
        // The address, cloud flag and user are set before setConfig, so the channel is built with
        // them already in place.
        cfg->irIpAddr = QString::fromLatin1(c.ip);
        cfg->isThroughServerCindra = c.throughCloud;
        cfg->irUserName = QStringLiteral("op");
        DisplayContainer cell;
        cell.resize(600, 400);
        cell.setConfig(cfg);
        cell.show();
        // The spy is connected before the login, so that the exact counts below include the first
        // announcement.
        QSignalSpy told(mySignal, &MySignal::signalDeviceLinkState);
        // The link runs off the GUI thread: the cell answers at once and shows the outcome when it comes.
        EXPECT_TRUE(cell.login());
        EXPECT_EQ(cell.linkFailure(), LinkFailure::None);
        // The outcome comes from another thread, so the test waits for it. The limit is generous
        // because the rows with error 0 go through the real SDK and end only when its own attempt
        // does.
        ASSERT_EVENTUALLY(cell.linkFailure() != LinkFailure::None, 10000);
        EXPECT_EQ(cell.linkFailure(), c.shown);
        auto* label = cell.findChild<QLabel*>(QStringLiteral("linkStateLabel"));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
        // The texts differ in length, and the one for the cloud login is the longest. Each must
        // still fit inside the 600 x 400 cell.
        EXPECT_TRUE(cell.rect().contains(label->geometry()));
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0][0].toString(), cfg->group);
        EXPECT_EQ(told[0][1].toString(), cfg->name);
        EXPECT_EQ(told[0][2].toInt(), int(c.shown));
        // The thermal-only command fails the same way and tells nothing new.
        EXPECT_FALSE(cell.loginIr());
        EXPECT_EQ(told.size(), 1);

        // The same configuration still builds new channels. The label belongs to the cell and not
        // to the replaced windows, which is why the pointer found earlier can be used after the
        // rebuild.
        cell.setConfig(cfg);
        EXPECT_EQ(cell.linkFailure(), LinkFailure::None);
        EXPECT_FALSE(label->isVisible());
        ASSERT_EQ(told.size(), 2);
        EXPECT_EQ(told[1][2].toInt(), 0);

        // A stop (Stop, Stop all) ends what the cell showed of its last attempt.
        EXPECT_TRUE(cell.login());
        ASSERT_EVENTUALLY(cell.linkFailure() != LinkFailure::None, 10000);
        EXPECT_TRUE(label->isVisible());
        cell.stop();
        EXPECT_EQ(cell.linkFailure(), LinkFailure::None);
        EXPECT_FALSE(label->isVisible());
        // The four announcements of a round are the first failure, the clearing by the rebuild,
        // the second failure and the clearing by the stop. State 0 means that nothing is wrong.
        ASSERT_EQ(told.size(), 4);
        EXPECT_EQ(told[3][2].toInt(), 0);
        LinkAttempt::waitForAll();  // no link reads the faked calls once they are put back
    }
}

// A linked camera whose stream did not start sends no picture: the cell says so, and a next play or a stop
// takes it down (it is logged too, as before).
TEST_F(LiveViewTest, AStartThatFailedIsSaidOverTheCellUntilTheNextPlay)
{
    const CameraConfigPtr cfg = device(QStringLiteral("unstarted"), 0);
    cfg->irIpAddr = QStringLiteral("127.0.0.250");
    DisplayContainer cell;
    cell.resize(600, 400);
    cell.setConfig(cfg);
    cell.show();
    // The signal needed below belongs to the concrete thermal channel and not to the CameraAction
    // interface, hence the cast.
    auto* brx = dynamic_cast<BrxIrControl*>(cell.irChannelRef().get());
    ASSERT_TRUE(brx);
    auto* label = cell.findChild<QLabel*>(QStringLiteral("linkStateLabel"));
    ASSERT_TRUE(label);
    // Both ways of taking the notice down are tried in turn. The failure is raised again in each
    // round, because the round before has cleared the label.
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop" : "play");
        // Emitted directly on the channel, so no linked camera is needed to reach the state in
        // which a stream fails to start.
        emit brx->signalPlayFailed();
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QStringLiteral("The camera at 127.0.0.250 did not start its picture."));
        EXPECT_TRUE(cell.rect().contains(label->geometry()));
        EXPECT_EQ(cell.linkFailure(), LinkFailure::None) << "the link itself did not fail";
        if (byStop)
            cell.stop();
        else
            cell.play();
        // The label must be gone as soon as the call returns; no event loop pass runs in between.
        EXPECT_FALSE(label->isVisible());
    }
    cell.stop();
    LinkAttempt::waitForAll();
}

TEST_F(LiveViewTest, FrameIsGreenWhenSelectedWhiteOtherwiseAndFillersStayGrey)
{
    const CameraConfigPtr cfg = device(QStringLiteral("sel"), 0);
    DisplayContainer cell;
    cell.resize(200, 150);
    cell.setConfig(cfg);
    QSignalSpy selected(&cell, SIGNAL(signalCurrentSelected(bool)));
    // The selection signal is sent when the cell is selected, even if it was selected already, and
    // once when it loses the selection. A cell that was not and is not selected stays silent, so
    // the count goes 0, then 2, then 3.
    cell.slotCurrentDisplayContainerChanged();  // not selected and was not: nothing
    EXPECT_EQ(selected.count(), 0);
    // A cell is selected when both the current group and the current name match its device.
    // Setting them changes nothing in the cell until the notice is sent.
    DeviceRegistry::instance().setCurrentGroup(QStringLiteral("g"));
    DeviceRegistry::instance().setCurrentName(QStringLiteral("sel"));
    emit mySignal->signalCurrentDisplayContainerChanged();
    EXPECT_TRUE(cell.isSelected());
    EXPECT_EQ(cell.frameColor(), QColor(Qt::green));
    emit mySignal->signalCurrentDisplayContainerChanged();  // announced again while selected
    ASSERT_EQ(selected.count(), 2);
    EXPECT_TRUE(selected.at(1).at(0).toBool());
    // A blink tick while the thermal channel does not alarm keeps the selection's green.
    emit mySignal->signalUpdateAlarmColor(QColor(Qt::red));
    EXPECT_EQ(cell.frameColor(), QColor(Qt::green));
    DeviceRegistry::instance().setCurrentName(QStringLiteral("other"));
    emit mySignal->signalCurrentDisplayContainerChanged();
    EXPECT_FALSE(cell.isSelected());
    EXPECT_EQ(cell.frameColor(), QColor(Qt::white));
    ASSERT_EQ(selected.count(), 3);
    EXPECT_FALSE(selected.at(2).at(0).toBool());

    // A cell that never gets a configuration only fills a place in the grid. It has no channel
    // that could alarm, so the blink colour must not reach its frame.
    DisplayContainer filler;
    filler.resize(200, 150);
    filler.show();
    emit mySignal->signalUpdateAlarmColor(QColor(Qt::red));
    const QImage img = filler.grab().toImage();
    EXPECT_EQ(filler.frameColor(), QColor(Qt::white));
    // The point (100, 75) is the middle of the cell and (1, 75) lies in the frame at its left
    // edge, which is painted even for an empty cell.
    EXPECT_EQ(img.pixelColor(100, 75), QColor(Qt::lightGray));
    EXPECT_EQ(img.pixelColor(1, 75), QColor(Qt::white));
}

TEST_F(LiveViewTest, RegionKindSetsTheCursorAndIsSharedByAllCells)
{
    // Neither cell has a device: the chosen kind is a static of the class and the cursor follows
    // the signal regardless. -1 means that no tool is chosen and brings the arrow back.
    DisplayContainer a, b;
    emit mySignal->signalInputRoiTypeChanged(5);
    EXPECT_EQ(DisplayContainer::roiInputKind, 5);
    EXPECT_EQ(a.cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(b.cursor().shape(), Qt::CrossCursor);
    emit mySignal->signalInputRoiTypeChanged(-1);
    EXPECT_EQ(DisplayContainer::roiInputKind, -1);
    EXPECT_EQ(a.cursor().shape(), Qt::ArrowCursor);
}

// ---- thermal view: menu, regions and stretch ----

std::atomic<int> g_dbConnection{0};

// A thermal view in its cell with its regions over a synthetic 384 x 288 camera; the device is selected.
class ThermalViewTest : public LiveViewTest {
protected:
    // Selects the device, lays the view out, and only then connects its region manager to the
    // database and the synthetic camera. The cell must be built first because the manager belongs
    // to the view that setConfig creates.
    void SetUp() override
    {
        LiveViewTest::SetUp();
        // Without the dialog a finished drawing is committed at once. Edits still go through the
        // dialog runner set below.
        AppSettings::instance().isShowRoiDialog = false;
        cfg = device(QStringLiteral("door"), 0);
        DeviceRegistry::instance().setCurrentGroup(QStringLiteral("g"));
        DeviceRegistry::instance().setCurrentName(QStringLiteral("door"));
        // The counter gives each test a name of its own, and the file lies in the test's temporary
        // folder, so no region stored by an earlier test shows up here.
        db = std::make_shared<DatabaseManager>(std::make_shared<DBImpl>(
            tmp.filePath(QStringLiteral("roi.db")), QStringLiteral("lv%1").arg(g_dbConnection++)));
        // registerDevice fills in both ids, and setDevice needs them below so that the regions
        // belong to this device and preset.
        int deviceId = 0, presetId = 0;
        ASSERT_TRUE(db->registerDevice(QStringLiteral("SN-door"), QStringLiteral("door"), deviceId, presetId));
        cam = std::make_shared<FakeRoiDevice>(384, 288, 30000, 10);
        cell = std::make_unique<DisplayContainer>();
        cell->resize(390, 294);  // the view gets 384 x 288 inside the 3-pixel margins
        cell->setConfig(cfg);
        cell->show();
        QApplication::processEvents();
        view = dynamic_cast<BrxIrWidget*>(cell->irWindow().get());
        ASSERT_NE(view, nullptr);
        // 390 - 6 = 384 and 294 - 6 = 288, so the view has the camera's own size. Mouse points in
        // these tests are therefore sensor pixels too, without scaling.
        ASSERT_EQ(view->pictureArea(), QRect(0, 0, 384, 288));
        RoiManager& m = view->regionManager();
        m.setDatabase(db);
        m.setDevice(cam, deviceId, presetId);
        // Replaces the modal dialog, which would block the test. It accepts unchanged, and the
        // counter shows whether an edit got as far as the dialog.
        m.setDialogRunner([this](AddEditRoi&) {
            ++dialogs;
            return true;
        });
    }
    // The cell goes before the base TearDown, which waits for the links that cells gave up and
    // then leaves the working folder. No view is left to use either by then.
    void TearDown() override
    {
        closeMenus();
        cell.reset();
        LiveViewTest::TearDown();
    }
    // Takes the manager's mutex, since the regions may be used from other threads as well. It must
    // not be called while the caller holds that mutex: std::mutex is not recursive and the test
    // would hang.
    size_t regionCount()
    {
        std::lock_guard<std::mutex> l(view->regionManager().mutex());
        return view->regionManager().regions().size();
    }
    // Goes through the signal and does not set roiInputKind directly, so that the views also
    // react, for example by dropping a shape left open.
    void chooseKind(int kind) { emit mySignal->signalInputRoiTypeChanged(kind); }
    // Chooses the tool anew each time, because committing a shape puts it away. The move between
    // press and release gives the rectangle its second corner.
    void drawRectangle(QPoint a, QPoint b)
    {
        chooseKind(Roi::kRectangle);
        send(view, QEvent::MouseButtonPress, a, Qt::LeftButton);
        send(view, QEvent::MouseMove, b, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, b, Qt::LeftButton);
    }

    CameraConfigPtr cfg;
    std::shared_ptr<DatabaseManager> db;
    std::shared_ptr<FakeRoiDevice> cam;
    std::unique_ptr<DisplayContainer> cell;
    BrxIrWidget* view = nullptr;
    int dialogs = 0;
};

TEST_F(ThermalViewTest, RightClickOpensTheMenuOnlyWithoutADrawingKindAndShowsTheChannelsState)
{
    QMenu* menu = view->contextMenu();
    click(view, QPoint(50, 50), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    click(view, QPoint(50, 50), Qt::RightButton);
    ASSERT_TRUE(menu->isVisible());
    // The actions are checked by position, so these lines also fix the order of the menu. Nothing
    // plays here, hence Play is enabled while Stop, Snapshot and the stretch action are not.
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Play"));
    EXPECT_TRUE(actions[0]->isEnabled());  // not playing
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Snapshot"));
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_FALSE(view->stretchOneAction()->isEnabled());
    EXPECT_EQ(view->stretchOneAction()->text(), QStringLiteral("Enable stretch"));
    EXPECT_EQ(view->stretchGroupAction()->text(), QStringLiteral("Enable stretch(group)"));
    EXPECT_FALSE(view->deleteAction()->isEnabled());  // empty picture area: no region, no name
    EXPECT_EQ(view->deleteAction()->text(), QStringLiteral("Delete Roi"));
    closeMenus();

    // With a tool in hand the right button belongs to the drawing, where it closes polygons, so
    // the menu must stay shut for these kinds.
    for (int kind : {Roi::kPoint, Roi::kRectangle, Roi::kPolygon, Roi::kMaskPolygon}) {
        chooseKind(kind);
        send(view, QEvent::MouseButtonPress, QPoint(60, 60), Qt::RightButton);
        send(view, QEvent::MouseButtonRelease, QPoint(60, 60), Qt::RightButton);
        EXPECT_FALSE(menu->isVisible()) << kind;
        closeMenus();
    }
}

TEST_F(ThermalViewTest, ARectangleDrawnWithTheMouseIsCommittedListedSelectedAndDeleted)
{
    QSignalSpy added(mySignal, &MySignal::signalAddROIToTable);
    // The view puts the tool away by sending the same signal that chose it, so the last value seen
    // is -1 and other listeners hear of it as well.
    QSignalSpy kinds(mySignal, &MySignal::signalInputRoiTypeChanged);
    drawRectangle(QPoint(40, 40), QPoint(120, 100));
    EXPECT_FALSE(view->isDrawing());
    ASSERT_EQ(regionCount(), 1u);
    ASSERT_EQ(added.count(), 1);
    const QString name = added.at(0).at(0).toString();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(DisplayContainer::roiInputKind, -1);  // one shape per chosen tool
    EXPECT_EQ(kinds.last().at(0).toInt(), -1);

    QSignalSpy selected(mySignal, &MySignal::signalUpdateSelectedROIInROITable);
    // (80, 70) is the middle of the rectangle from (40, 40) to (120, 100). The later click at
    // (300, 250) is well outside it.
    click(view, QPoint(80, 70));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), name);
    EXPECT_EQ(selected.at(0).at(1).toString(), QString());
    EXPECT_EQ(view->selectedRegion(), name);
    click(view, QPoint(300, 250));  // empty area: nothing announced
    EXPECT_EQ(selected.count(), 1);

    // The press picks the region under the pointer as the target of the delete action and writes
    // its name into the action's text.
    send(view, QEvent::MouseButtonPress, QPoint(80, 70), Qt::RightButton);
    EXPECT_TRUE(view->deleteAction()->isEnabled());
    EXPECT_EQ(view->deleteAction()->text(), QStringLiteral("Delete Roi '") + name + QStringLiteral("'"));
    send(view, QEvent::MouseButtonRelease, QPoint(80, 70), Qt::RightButton);
    closeMenus();
    QSignalSpy deletedInTable(mySignal, &MySignal::signalDeleteROIInTable);
    // The menu is closed by now, but the target of the right press is kept until the action runs.
    // Deleting removes the region and tells the table its name.
    view->deleteAction()->trigger();
    ASSERT_EQ(deletedInTable.count(), 1);
    EXPECT_EQ(deletedInTable.at(0).at(0).toString(), name);
    EXPECT_EQ(regionCount(), 0u);
}

TEST_F(ThermalViewTest, PolygonsCloseWithARightClickAndEscapeEndsEveryDrawing)
{
    QSignalSpy added(mySignal, &MySignal::signalAddROIToTable);
    chooseKind(Roi::kPolygon);
    // Each click sets one corner. The shape stays with the view until it is closed, so the
    // manager's count is still 0 after three corners.
    for (QPoint p : {QPoint(40, 40), QPoint(140, 40), QPoint(90, 120)})
        click(view, p);
    EXPECT_TRUE(view->isDrawing());
    EXPECT_EQ(regionCount(), 0u);
    click(view, QPoint(90, 120), Qt::RightButton);  // closes the polygon
    EXPECT_FALSE(view->isDrawing());
    ASSERT_EQ(regionCount(), 1u);
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(view->contextMenu()->isVisible());

    // Escape while drawing a rectangle commits it.
    chooseKind(Roi::kRectangle);
    // There is no release after the move, so the rectangle is still being drawn when Escape
    // arrives.
    send(view, QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
    send(view, QEvent::MouseMove, QPoint(260, 200), Qt::LeftButton);
    ASSERT_TRUE(view->isDrawing());
    emit mySignal->signalKeyPressed(Qt::Key_Escape);
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(regionCount(), 2u);

    // Escape while drawing a polygon closes it first.
    chooseKind(Roi::kPolygon);
    for (QPoint p : {QPoint(300, 20), QPoint(370, 20), QPoint(340, 90)})
        click(view, p);
    emit mySignal->signalKeyPressed(Qt::Key_Escape);
    EXPECT_FALSE(view->isDrawing());
    EXPECT_EQ(regionCount(), 3u);
    // The right click and the two Escapes committed one shape each, and each commit is announced
    // to the table once.
    EXPECT_EQ(added.count(), 3);

    // Other keys do nothing; Escape with a chosen tool but no drawing puts the tool away.
    chooseKind(Roi::kEllipse);
    emit mySignal->signalKeyPressed(Qt::Key_Space);
    EXPECT_EQ(DisplayContainer::roiInputKind, Roi::kEllipse);
    emit mySignal->signalKeyPressed(Qt::Key_Escape);
    EXPECT_EQ(DisplayContainer::roiInputKind, -1);
}

// A double-click as the window system delivers it: press, release, press, double-click, release.
void doubleClick(QWidget* w, QPoint p)
{
    // The first click already sets a corner at p, and the second press and the double-click arrive
    // at the same point. The closing code therefore has to cope with three presses there.
    click(w, p);
    send(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
    send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton);
}

// Drawing a mask says how to close it; a double-click closes it at its point, once, and never enlarges the
// cell; a double-click with a tool in hand but nothing drawn does not enlarge it either.
TEST_F(ThermalViewTest, ADoubleClickClosesThePolygonBeingDrawnAndTheViewSaysHow)
{
    QSignalSpy maximise(mySignal, &MySignal::signalMaximizeDisplayContainer);
    for (int kind : {Roi::kMaskPolygon, Roi::kPolygon}) {
        SCOPED_TRACE(kind);
        const size_t before = regionCount();
        chooseKind(kind);
        // Choosing the tool is not enough for the hint; it appears once a corner is set and goes
        // away when the shape is closed.
        EXPECT_TRUE(view->drawingHint().isEmpty());
        // Moves the second polygon 200 pixels to the right, to x 240 to 340, clear of the first at
        // 40 to 140, so its clicks do not land on an existing region.
        const int dx = kind == Roi::kPolygon ? 200 : 0;
        click(view, QPoint(40 + dx, 40));
        click(view, QPoint(140 + dx, 40));
        EXPECT_TRUE(view->drawingHint().contains(QStringLiteral("double-click"))) << view->drawingHint().toStdString();
        doubleClick(view, QPoint(90 + dx, 120));
        EXPECT_FALSE(view->isDrawing());
        EXPECT_TRUE(view->drawingHint().isEmpty());
        ASSERT_EQ(regionCount(), before + 1);
        {
            std::lock_guard<std::mutex> l(view->regionManager().mutex());
            // The newest region is at the back of the list. Its three corners are the two single
            // clicks and the double-click's point. The block releases the mutex before the next
            // round, where regionCount() locks it again.
            const Roi::ShapePtr& shape = view->regionManager().regions().back();
            EXPECT_EQ(shape->points().size(), 3) << "the double-click's corner once";
        }
        EXPECT_EQ(maximise.count(), 0);
        EXPECT_FALSE(cell->isMaximized());
        EXPECT_EQ(DisplayContainer::roiInputKind, -1);
    }
    chooseKind(Roi::kPolygon);
    // Sent alone, with a tool chosen but no corner set: the view keeps the double-click from the
    // cell and yet starts nothing that would count as a region.
    send(view, QEvent::MouseButtonDblClick, QPoint(300, 200), Qt::LeftButton);
    EXPECT_EQ(maximise.count(), 0);
    chooseKind(-1);
    send(view, QEvent::MouseButtonDblClick, QPoint(300, 200), Qt::LeftButton);
    EXPECT_EQ(maximise.count(), 1) << "without a tool the double-click is the cell's";
}

// A shape left open is not stored by a click meant for something else: "Delete all" drops it with the
// regions, and so does putting the tool away, choosing another, selecting another cell or leaving the page.
TEST_F(ThermalViewTest, AShapeLeftOpenIsDroppedNotStoredByALaterClick)
{
    // The ways of leaving a drawing, each run against a fresh shape. Its three corners would be
    // enough to close a polygon, so a shape that is not dropped could be committed by the clicks
    // that follow.
    const std::vector<std::function<void()>> leave = {
        [] { emit mySignal->signalDeleteAllROIs(); },
        [this] { chooseKind(-1); },
        [this] { chooseKind(Roi::kRectangle); },
        [this] { emit cell->signalCurrentSelected(false); },
        [this] {
            cell->hide();
            cell->show();
            QApplication::processEvents();
        },
    };
    for (size_t i = 0; i < leave.size(); ++i) {
        SCOPED_TRACE(i);
        chooseKind(Roi::kMaskPolygon);
        for (QPoint p : {QPoint(40, 40), QPoint(140, 40), QPoint(90, 120)})
            click(view, p);
        ASSERT_TRUE(view->isDrawing());
        leave[i]();
        EXPECT_FALSE(view->isDrawing());
        // Minutes later: a right-click for the cell's menu, a left click somewhere.
        chooseKind(Roi::kMaskPolygon);
        // The mask tool is chosen again, so a right click would close a polygon that was still
        // open. The left click without a tool is the second chance for a leftover shape to be
        // stored.
        click(view, QPoint(200, 200), Qt::RightButton);
        closeMenus();
        chooseKind(-1);
        click(view, QPoint(60, 60));
        // The count has to be taken before the lock in the next statement, since regionCount()
        // locks the same mutex.
        EXPECT_EQ(regionCount(), 0u);
        std::lock_guard<std::mutex> l(view->regionManager().mutex());
        EXPECT_TRUE(view->regionManager().regions().empty());
    }
}

TEST_F(ThermalViewTest, EditAndDeleteFromTheTableActOnlyOnTheSelectedDevice)
{
    QSignalSpy added(mySignal, &MySignal::signalAddROIToTable);
    drawRectangle(QPoint(40, 40), QPoint(120, 100));
    drawRectangle(QPoint(200, 40), QPoint(260, 100));
    ASSERT_EQ(added.count(), 2);
    const QString first = added.at(0).at(0).toString(), second = added.at(1).at(0).toString();

    QSignalSpy updated(mySignal, &MySignal::signalUpdateROIToTable);
    // Table commands carry only the region's name and reach each view, so a view acts on them only
    // while its own device is the selected one.
    emit mySignal->signalEditROI(first);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).toString(), first);

    // No view has this name, so the edit and both deletions must pass without effect: the dialog
    // count stays at 1 and both regions remain.
    DeviceRegistry::instance().setCurrentName(QStringLiteral("elsewhere"));
    emit mySignal->signalEditROI(first);
    emit mySignal->signalDeleteROI(first);
    emit mySignal->signalDeleteAllROIs();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(regionCount(), 2u);

    DeviceRegistry::instance().setCurrentName(QStringLiteral("door"));
    emit mySignal->signalDeleteROI(first);
    EXPECT_EQ(regionCount(), 1u);
    emit mySignal->signalDeleteAllROIs();
    EXPECT_EQ(regionCount(), 0u);
    (void)second;
}

TEST_F(ThermalViewTest, MaximumPointIsRefusedForVideoStreamsAndWhenNotPlaying)
{
    cfg->streamType = 4;
    emit mySignal->signalAddMaxMinROI(Roi::kMaxPoint);
    EXPECT_EQ(regionCount(), 0u);
    cfg->streamType = 2;
    emit mySignal->signalAddMaxMinROI(Roi::kMaxPoint);  // the channel does not play
    EXPECT_EQ(regionCount(), 0u);
}

TEST_F(ThermalViewTest, StretchFromTheGroupActionReachesEveryThermalViewOfTheGroup)
{
    const CameraConfigPtr other = device(QStringLiteral("hall"), 0);
    CameraConfigPtr foreign = makeCameraConfig();
    foreign->group = QStringLiteral("h");
    foreign->name = QStringLiteral("yard");
    ASSERT_TRUE(DeviceRegistry::instance().add(foreign->group, foreign->name, foreign));
    // These cells are never shown. The configuration of a device in the group must follow all the
    // same, while the device of group "h" must not.
    DisplayContainer second, third;
    second.setConfig(other);
    third.setConfig(foreign);

    // The slider shows only while the cursor is over the view, so the cursor is sent far away and
    // the cell to a known place before the action runs.
    QCursor::setPos(QPoint(5000, 5000));
    cell->move(100, 100);
    QApplication::processEvents();
    view->stretchGroupAction()->trigger();
    EXPECT_EQ(cfg->irStretchPara.isEnabled, 1);
    EXPECT_EQ(other->irStretchPara.isEnabled, 1);  // an unselected device of the group follows
    EXPECT_EQ(foreign->irStretchPara.isEnabled, 0);
    // The usual range of the slider is -20 to 150 degrees, and the untouched stretch settings put
    // its handles at 30 and 35.
    EXPECT_FLOAT_EQ(view->stretchSlider()->minimum(), -20.0f);
    EXPECT_FLOAT_EQ(view->stretchSlider()->maximum(), 150.0f);
    EXPECT_FLOAT_EQ(view->stretchSlider()->low(), 30.0f);
    EXPECT_FLOAT_EQ(view->stretchSlider()->high(), 35.0f);
    EXPECT_EQ(view->stretchSlider()->geometry(), BrxIrWidget::sliderGeometry(view->size()));
    EXPECT_FALSE(view->stretchSlider()->isVisible());  // the cursor is not over the view

    // The same switch for one view: it turns this device's stretch off again and leaves the other
    // device of the group on.
    view->stretchOneAction()->trigger();  // this view only
    EXPECT_EQ(cfg->irStretchPara.isEnabled, 0);
    EXPECT_EQ(other->irStretchPara.isEnabled, 1);

    // A stretch beyond the usual range gets a range that holds it.
    StretchPara wide;
    // The stretch is held in thousandths of a degree and the slider in degrees: -30000 is -30 and
    // 400000 is 400. Both lie outside -20 to 150, so the range has to widen or the handles could
    // not show the values.
    wide.isEnabled = 1;
    wide.lowTemp = -30000;
    wide.highTemp = 400000;
    view->slotIRStretchModeChanged(QStringLiteral("g"), wide);
    EXPECT_FLOAT_EQ(view->stretchSlider()->minimum(), -80.0f);
    EXPECT_GT(view->stretchSlider()->maximum(), 400.0f);
    EXPECT_FLOAT_EQ(view->stretchSlider()->high(), 400.0f);
    EXPECT_EQ(cfg->irStretchPara.highTemp, 400000);
    // With the cursor over the view the slider shows.
    QCursor::setPos(view->mapToGlobal(QPoint(20, 20)));
    // Moving the cursor alone is not relied on here; applying the same stretch again makes the
    // slot decide anew whether the slider shows.
    view->slotIRStretchModeChanged(QStringLiteral("g"), wide);
    EXPECT_TRUE(view->stretchSlider()->isVisible());
}

TEST(BrxIrWidgetGeometry, HoverTextStaysInsideThePicture)
{
    const QRect r(0, 0, 400, 300);
    const QSize text(40, 16);
    // The box starts 8 pixels right of the point and 8 above it: (100, 100) gives (108, 92). At y
    // = 2 the top would be -6 and is raised to 0. At x = 390 the right edge would be 438, past
    // 400, so the box goes to 390 - 40 = 350. At y = 299 it would end at 291 + 16 = 307, so it
    // moves up by its height to 275.
    struct Case {
        QPoint p;
        QRect expected;
    } cases[] = {
        {{100, 100}, QRect(108, 92, 40, 16)},
        {{100, 2}, QRect(108, 0, 40, 16)},      // above the top: moved to it
        {{390, 100}, QRect(350, 92, 40, 16)},   // right edge: left of the point
        {{100, 299}, QRect(108, 291 - 16 + 0, 40, 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrxIrWidget::hoverTextBox(c.p, text, r), c.expected) << c.p.x() << "," << c.p.y();
}

} // namespace
