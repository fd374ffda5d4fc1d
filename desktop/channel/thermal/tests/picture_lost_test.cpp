// A camera that dies while it alarms: once no picture has come for a few seconds the channel ends its alarm
// (light, sound and the camera's output), records the faces it held as faces that left and says since when it
// has no picture; when the camera comes back it screens again.
#include "camsim_fixture.h"
#include "camsim/camsim.h"
#include "channel_fixture.h"
#include "channel_records.h"
#include "fake_sdk.h"
#include "GuardedSignalSpy.h"

#include "AlarmOutEventLoop.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "channel/thermal/frameroad.h"
#include "channel/thermal/roimanagerregions.h"
#include "records/recordwriter.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_outputOn{0}, g_outputOff{0};

int faceRegions(RoiManager& manager)
{
    std::lock_guard<std::mutex> l(manager.mutex());
    int n = 0;
    for (const Roi::ShapePtr& s : manager.regions())
        n += QString::fromStdString(s->name()).toLongLong() > 0;
    return n;
}

} // namespace

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::ScriptedDetector;
using camtest::SimCamera;

TEST_F(ChannelTest, ACameraThatDiesDuringAnAlarmEndsItRecordsItsFacesAndScreensAgainWhenItIsBack)
{
    ScopedBrxApi api;
    g_outputOn = g_outputOff = 0;
    api->SetIoAlarmState = [](uint32_t, int32_t state) -> BRX_BOOL {
        (state ? g_outputOn : g_outputOff)++;
        return 1;
    };
    camtest::ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.55"));
    SimCamera& sim = camera.sim;
    RoiManager& manager = camera.manager;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(camtest::kW, camtest::kH, 7);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&camera.view, detector);
    QSignalSpy linkState(&channel, &BrxIrControl::signalLinkStateChanged);
    ASSERT_TRUE(channel.login());
    const int rowsBefore = camtest::temperatureRows(channel);
    ASSERT_TRUE(channel.play());
    // Faces at 36.5 and 37.2 °C alarm in the default band; followed longer than the minimum duration.
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);
    const auto outputs = AlarmOutEventLoop::instance();
    ASSERT_TRUE(outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")));
    ASSERT_FALSE(outputs->keys(AlarmOutputSound).isEmpty());
    EXPECT_FALSE(channel.isPictureLost());

    // The camera dies: neither frames nor answers.
    sim.camera->setSilent(true);
    sim.streamer->stop();
    const int64_t diedAt = FrameRoad::steadyMs();
    ASSERT_TRUE(waitFor([&] { return channel.isPictureLost(); }, 15000));
    const int64_t endedAfter = FrameRoad::steadyMs() - diedAt;
    EXPECT_GE(endedAfter, BrxIrControl::kPictureLostMs - 500) << "a picture only a moment late is not lost";
    EXPECT_FALSE(channel.isAlarming());
    EXPECT_EQ(g_outputOff.load(), 1);
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).isEmpty());
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).isEmpty());
    EXPECT_EQ(faceRegions(manager), 0);  // no red box stays over the picture
    EXPECT_GT(channel.lastPictureMs(), 0);
    EXPECT_GE(linkState.count(), 1);  // the view is told, to say so over the picture
    // Its two faces were measured: they are records, with their files.
    ASSERT_TRUE(waitFor([&] { return detected.count() >= 2; }));
    ASSERT_TRUE(RecordWriter::instance().drain(10000));
    EXPECT_EQ(camtest::temperatureRows(channel) - rowsBefore, 2);
    EXPECT_EQ(channel.heldFaces(), 0);
    // Nothing alarms again while it stays away.
    QThread::msleep(1200);
    QCoreApplication::processEvents();
    EXPECT_FALSE(channel.isAlarming());
    EXPECT_EQ(g_outputOn.load(), 1);

    // Back again: it screens as before.
    sim.camera->setSilent(false);
    ASSERT_TRUE(sim.streamer->start());
    ASSERT_TRUE(waitFor([&] { return !channel.isPictureLost() && channel.isAlarming(); }, 20000));
    // The camera's output and the light follow the alarm off this thread.
    EXPECT_TRUE(waitFor([&] { return g_outputOn.load() == 2; }, 5000)) << g_outputOn.load();
    EXPECT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")); }, 5000));
    EXPECT_EQ(faceRegions(manager), 2);
    channel.stop();
}

// Frames that only come when asked for (pulse transfer, minutes apart) never count as a lost picture.
TEST_F(ChannelTest, APulseTransferCameraBetweenItsPicturesHasNotLostItsPicture)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.57", camtest::kW, camtest::kH));
    RecordingView view;
    camtest::pointAt(view, "127.0.0.57");
    view.config->isPulseTransfer = true;
    view.config->pulseInterval = 30;
    view.config->pulseIntervalUnit = 1;
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    QThread::msleep(BrxIrControl::kPictureLostMs + 1500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(channel.isPictureLost());
    channel.stop();
}

namespace {

ReConnectCallBack g_reconnect = nullptr;
uint64_t g_reconnectUser = 0;

} // namespace

// The SDK says the link is lost, yet pictures go on coming (a stream asked for again brings frames before the
// SDK says the link is back): a picture is a picture, the channel screens on and does not go back and forth.
TEST_F(ChannelTest, PicturesThatComeWhileTheSdkStillSaysTheLinkIsLostAreScreened)
{
    ScopedBrxApi api;
    api->SetReConnectCallBack = [](uint32_t, ReConnectCallBack cb, uint64_t user) -> BRX_BOOL {
        g_reconnect = cb;
        g_reconnectUser = user;
        return 1;
    };
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.191", camtest::kW, camtest::kH));
    RecordingView view;
    camtest::pointAt(view, "127.0.0.191");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.frameCount() > 5; }));
    ASSERT_NE(g_reconnect, nullptr);
    QSignalSpy changes(&channel, &BrxIrControl::signalLinkStateChanged);
    g_reconnect(uint32_t(channel.device()->channel()), 0, 1, g_reconnectUser);
    int lostSeen = 0;
    bool wasLost = false;
    waitFor([&] {
        if (channel.isPictureLost() && !wasLost)
            ++lostSeen;
        wasLost = channel.isPictureLost();
        return false;
    }, 2500);
    EXPECT_LE(lostSeen, 1) << "lost and back again and again";
    EXPECT_FALSE(channel.isPictureLost());
    EXPECT_LE(changes.count(), 3);
    g_reconnect(uint32_t(channel.device()->channel()), 0, 2, g_reconnectUser);
    channel.stop();
}

// A detector a few seconds behind on a loaded station: the result of a frame from before the camera died waits
// for the frame lock while the loss is declared under it. Once it has the lock it must find the loss and bring
// back neither its faces nor the light and the sound, which nothing would end again. The hook only makes the
// result's wait for the lock last until the loss is declared; the SDK's lock itself is the real one.
namespace {

thread_local bool t_tracking = false;
std::atomic<bool> g_holdNextLock{false};
std::atomic<BrxIrControl*> g_watchedChannel{nullptr};
decltype(&BRX_LockFrame) g_sdkLockFrame = nullptr;

class MarkingDetector : public camtest::ScriptedDetector {
public:
    int track(const DetectorFrame& f) override
    {
        t_tracking = true;
        const int r = ScriptedDetector::track(f);
        t_tracking = false;
        return r;
    }
};

} // namespace

TEST_F(ChannelTest, AResultThatWaitedForTheFrameLockWhileThePictureWasLostBringsNoAlarmBack)
{
    ScopedBrxApi api;
    g_sdkLockFrame = api.real().LockFrame;
    api->LockFrame = [](uint32_t ch) {
        if (t_tracking && g_holdNextLock.exchange(false)) {
            for (int i = 0; i < 2000; ++i) {
                BrxIrControl* c = g_watchedChannel.load();
                if (c && c->isPictureLost())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        g_sdkLockFrame(ch);
    };
    camtest::ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.56"));
    SimCamera& sim = camera.sim;
    auto detector = std::make_shared<MarkingDetector>();
    detector->answer = camtest::standardFaces(camtest::kW, camtest::kH, 7);
    BrxIrControl channel(&camera.view, detector);
    g_watchedChannel = &channel;
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);
    const auto outputs = AlarmOutEventLoop::instance();
    ASSERT_FALSE(outputs->keys(AlarmOutputLight).isEmpty());

    detector->pause(true);  // behind: its next result comes late
    QThread::msleep(200);
    sim.camera->setSilent(true);
    sim.streamer->stop();
    g_holdNextLock = true;
    detector->pause(false);  // the late result passes every test before the lock and waits for it
    ASSERT_TRUE(waitFor([&] { return channel.isPictureLost(); }, 15000));
    waitFor([] { return false; }, 1500);  // the late result has had its lock, with the GUI thread's timers running
    ASSERT_TRUE(outputs->waitIdle(2000));
    EXPECT_TRUE(channel.isPictureLost());
    EXPECT_FALSE(channel.isAlarming()) << "the dead camera alarms again over its frozen picture";
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).isEmpty()) << outputs->keys(AlarmOutputLight).join(',').toStdString();
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).isEmpty()) << outputs->keys(AlarmOutputSound).join(',').toStdString();
    EXPECT_EQ(faceRegions(camera.manager), 0) << "red boxes over a picture that no longer comes";
    g_watchedChannel = nullptr;
    channel.stop();
}
