// The thermal channel end to end against camsim through the real SDK on loopback: login, play, frames with
// pictures and temperatures, the worker from play to stop, reconnection after silence, alarm edges, snapshots;
// and against faked SDK calls where a fault must be forced.
#include "camsim_fixture.h"
#include "camsim/camsim.h"
#include "channel_fixture.h"
#include "GuardedSignalSpy.h"
#include "channel_records.h"
#include "fake_sdk.h"
#include "records/mdthelper.h"
#include "records/recordhold.h"

#include "AlarmOutEventLoop.h"
#include "DeviceRegistry.h"
#include "MessageBoxCatcher.h"
#include "Util.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/thermal/roimanagerregions.h"
#include "database_manager.h"
#include "channel/thermal/linkattempt.h"
#include "net/link_timing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <dirent.h>

#include <cstring>
#include <iostream>
#include <set>

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::ScriptedDetector;
using camtest::SimCamera;

namespace {

constexpr int W = camtest::kW, H = camtest::kH;

size_t threadCount()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

std::atomic<int> g_ioOn{0}, g_ioOff{0};

// Counts the camera's alarm output switching on and off.
void countCameraAlarmOutput(ScopedBrxApi& api)
{
    g_ioOn = g_ioOff = 0;
    api->SetIoAlarmState = [](uint32_t, int32_t state) -> BRX_BOOL {
        (state ? g_ioOn : g_ioOff)++;
        return 1;
    };
}

// A camsim camera whose channel's regions give the alarms a test scripts, the camera's alarm output counted.
struct ScriptedAlarmCamera {
    ScopedBrxApi api;
    SimCamera sim;
    RecordingView view;
    BrxIrControl channel{&view, nullptr};
    bool start(const std::string& address)
    {
        countCameraAlarmOutput(api);
        camtest::pointAt(view, address);
        return sim.start(address, W, H);
    }
    // Links and plays once the script is queued; the camera's output has switched on for the first alarm.
    bool playUntilTheOutputIsOn(const std::function<bool()>& wait)
    {
        return channel.login() && channel.play() && wait();
    }
};

using camtest::ManagedCamera;
using camtest::pointAt;
using camtest::sceneFace;
using camtest::temperatureRows;

} // namespace

TEST_F(ChannelTest, LogsInPlaysDeliversPicturesAndTemperaturesAndStopsWithEveryThreadJoined)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.160", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.160");
    auto detector = std::make_shared<ScriptedDetector>();
    AlarmOutEventLoop::instance();  // the process-wide dispatcher keeps its threads to the end
    const size_t threadsBefore = threadCount();
    {
        BrxIrControl channel(&view, detector);
        int w = -7, h = -7;
        EXPECT_FALSE(channel.imageSize(w, h));
        EXPECT_EQ(w + h, -14);
        EXPECT_FALSE(channel.play());  // not logged in
        EXPECT_FALSE(channel.snapshot(QString()));

        ASSERT_TRUE(channel.login());
        EXPECT_TRUE(channel.isLogin());
        EXPECT_TRUE(channel.login());
        EXPECT_EQ(channel.serialText(), QStringLiteral("4242"));
        EXPECT_GT(channel.deviceId(), 0);
        EXPECT_TRUE(view.scripted.bound);
        EXPECT_EQ(view.scripted.boundDeviceId, channel.deviceId());
        EXPECT_EQ(view.scripted.targetRegions.load(), 1);
        EXPECT_EQ(view.ratioCalls, 1);
        EXPECT_TRUE(channel.storageDir().endsWith(QStringLiteral("cam(4242)")));  // the serial the camera reports
        ASSERT_TRUE(channel.imageSize(w, h));
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        EXPECT_FALSE(channel.workerRunning());
        EXPECT_EQ(detector->inits.load(), 0);

        QSignalSpy timer(mySignal, &MySignal::signalSaveImgTimer);
        ASSERT_TRUE(channel.play());
        EXPECT_TRUE(channel.isPlaying());
        EXPECT_TRUE(channel.workerRunning());
        EXPECT_TRUE(channel.play());  // already playing: nothing restarts
        EXPECT_EQ(BrxIrControl::playingThermalChannels(), 1);
        EXPECT_EQ(timer.count(), 0);  // interval saving is off
        EXPECT_EQ(view.scripted.maskLoads.load(), 1);

        ASSERT_TRUE(waitFor([&] { return channel.hasImage() && detector->tracks.load() >= 3; }))
            << "frames " << channel.frameCount();
        // Started off this thread, once for the play.
        EXPECT_EQ(detector->inits.load(), 1);
        EXPECT_EQ(detector->param.maxFaceCount, 22);
        EXPECT_EQ(detector->param.maxFaceSize, H * 4 / 5);
        EXPECT_TRUE(QByteArray(detector->param.modelPath)
                        .endsWith("Storage/Model/M_Detect_Drovak_HeatFace_4_0_2_nxr_4.0.2.model"));
        EXPECT_GT(view.repaints.load(), 0);
        const QImage picture = channel.picture();
        ASSERT_EQ(picture.size(), QSize(W, H));
        EXPECT_NE(picture.pixel(W / 4, H / 2), picture.pixel(2, 2));  // a warm face on a cool background
        EXPECT_EQ(channel.colorBar().size(), QSize(24, 256));
        EXPECT_GT(view.scripted.measured.load(), 0);
        EXPECT_GT(view.scripted.sampledCount.load(), 0);
        {
            std::lock_guard<std::mutex> l(detector->m);
            EXPECT_EQ(detector->frameWidth, W);
            EXPECT_EQ(detector->stride, W * 2);
            EXPECT_EQ(detector->format, 30);
            // The worker sees the frame top row first: the hot spot sits in the upper part of the scene as
            // camsim renders it with row 0 at the bottom.
            const auto scene = camsim::Scene::standard(W, H);
            const uint16_t hot = scene.rawOf(scene.hotTemp);
            const uint16_t bottomRowHot = detector->lastFrame[size_t(H - 1 - scene.hotY) * W + size_t(scene.hotX)];
            EXPECT_NEAR(bottomRowHot, hot, 16);
        }
        // Temperatures under a point of the view: the face at 36.5 °C, the background at 22 °C.
        const QRect shown(0, 0, W, H);
        const auto scene = camsim::Scene::standard(W, H);
        auto shownAt = [&](const camsim::Ellipse& e) { return QPoint(e.cx, H - 1 - e.cy); };
        const int first = channel.pointTemperature(shownAt(scene.faces[0]), shown);
        const int second = channel.pointTemperature(shownAt(scene.faces[1]), shown);
        EXPECT_NEAR(first, 36500, 1000);  // corrected by the camera's fix parameters
        EXPECT_NEAR(second - first, 700, 150);
        EXPECT_NEAR(channel.pointTemperature(QPoint(2, 2), shown), 22000, 1000);

        const int tracked = detector->tracks.load();
        channel.stop();
        EXPECT_FALSE(channel.isPlaying());
        EXPECT_FALSE(channel.workerRunning());
        EXPECT_FALSE(channel.hasImage());
        EXPECT_TRUE(channel.picture().isNull());
        EXPECT_TRUE(waitFor([&] { return detector->releases.load() == 1; })) << "released off this thread";
        EXPECT_EQ(BrxIrControl::playingThermalChannels(), 0);
        ASSERT_EQ(timer.count(), 1);
        EXPECT_EQ(timer.at(0).at(0).toBool(), false);
        EXPECT_EQ(timer.at(0).at(1).toInt(), -1);
        QThread::msleep(200);
        EXPECT_LE(detector->tracks.load(), tracked + 1);  // at most the frame in hand when stop came
        EXPECT_EQ(view.playNotices, (std::vector<bool>{true, false}));
        EXPECT_TRUE(channel.isLogin());
        channel.logout();
        EXPECT_FALSE(channel.isLogin());
        EXPECT_EQ(channel.deviceId(), -1);
        EXPECT_FALSE(view.scripted.bound);
    }
    EXPECT_TRUE(camtest::eventually([&] { return threadCount() <= threadsBefore; }, 5000))
        << threadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(ChannelTest, AnUnreachableCameraFailsTheLoginAndGivesTheChannelBack)
{
    RecordingView view;
    pointAt(view, "127.0.0.161");
    BrxIrControl channel(&view, nullptr);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(channel.login());
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_FALSE(channel.isLogin());
    EXPECT_EQ(channel.device(), nullptr);
    EXPECT_EQ(BRX_IsChannelAvailable(1), 0);
    view.config.reset();
    EXPECT_FALSE(channel.login());  // no configuration
}

TEST_F(ChannelTest, ADeviceReachedThroughTheCloudSendsItsCredentialsAndTheLinkAccount)
{
    ScopedBrxApi api;
    static std::string seen;
    api->LinkCameraEx = [](uint32_t, uint32_t, uint16_t, uint16_t, const char* user, const char* pwd, int32_t id,
                           const char* user2, const char* pwd2, uint32_t timeout) -> BRX_BOOL {
        seen = std::string(user) + "|" + pwd + "|" + std::to_string(id) + "|" + user2 + "|" + pwd2 + "|" +
               std::to_string(timeout);
        return 0;
    };
    RecordingView view;
    pointAt(view, "127.0.0.162");
    view.config->isThroughServerCindra = true;
    view.config->irUserName = QStringLiteral("op");
    view.config->irUserPwd = QStringLiteral("secret");
    view.config->irSerialNum = QStringLiteral("123456");
    CloudLinkAccount::password() = QStringLiteral("changed");
    BrxIrControl channel(&view, nullptr);
    EXPECT_FALSE(channel.login());
    EXPECT_EQ(seen, "op|secret|123456|admin|changed|5000");
    CloudLinkAccount::password() = QStringLiteral("kiv805");
    EXPECT_FALSE(channel.login());
    EXPECT_EQ(seen, "op|secret|123456|admin|kiv805|5000");
    // A camera on the LAN gets the device's account in its link request.
    view.config->isThroughServerCindra = false;
    EXPECT_FALSE(channel.login());
    EXPECT_EQ(seen, "||0|op|secret|1000");
}

TEST_F(ChannelTest, ALanCameraThatAsksForALinkPasswordIsLinkedWithTheDevicesAccountOnly)
{
    camsim::Config cfg;
    cfg.address = "127.0.0.242";
    cfg.fpaWidth = cfg.videoWidth = W;
    cfg.fpaHeight = cfg.videoHeight = H;
    cfg.linkUser = "operator";
    cfg.linkPassword = "Gr33n-door";
    camsim::Camera camera(cfg);
    std::string error;
    ASSERT_TRUE(camera.start(&error)) << error;
    const struct {
        const char* user;
        const char* password;
        bool linked;
    } cases[] = {
        {"operator", "Gr33n-door", true},
        {"operator", "gr33n-door", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        RecordingView view;
        pointAt(view, cfg.address);
        view.config->irUserName = QString::fromLatin1(c.user);
        view.config->irUserPwd = QString::fromLatin1(c.password);
        BrxIrControl channel(&view, nullptr);
        EXPECT_EQ(channel.login(), c.linked);
        EXPECT_EQ(channel.isLogin(), c.linked);
        EXPECT_EQ(camera.linked(), c.linked);
        channel.logout();
        ASSERT_TRUE(waitFor([&] { return !camera.linked(); }, 3000));
    }
}

TEST_F(ChannelTest, AnAlarmThatLastsRaisesTheOutputsOnceAndClearsThemOnce)
{
    ScriptedAlarmCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.163"));
    using Alarm = ThermalRegions::Alarm;
    auto& s = camera.view.scripted;
    for (int i = 0; i < 3; ++i)
        s.queue(Alarm{false, false, 0});
    s.queue(Alarm{true, true, 2});
    for (int i = 0; i < 6; ++i)
        s.queue(Alarm{true, false, 2});
    s.setAfter(Alarm{false, false, 0});
    ASSERT_TRUE(camera.playUntilTheOutputIsOn([&] { return waitFor([] { return g_ioOn.load() == 1; }); }));
    BrxIrControl& channel = camera.channel;
    const auto outputs = AlarmOutEventLoop::instance();
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")));
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).contains(QStringLiteral("4242_2")));
    ASSERT_TRUE(waitFor([&] { return s.scriptDone() && g_ioOff.load() == 1; }));
    ASSERT_TRUE(waitFor([&] { return s.measured.load() > 14; }));
    EXPECT_EQ(g_ioOn.load(), 1);
    EXPECT_EQ(g_ioOff.load(), 1);
    EXPECT_FALSE(channel.isAlarming());
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).isEmpty());
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).isEmpty());

    // An alarm still on at stop is cleared by the stop.
    s.setAfter(Alarm{true, false, 1});
    s.queue(Alarm{true, true, 1});
    ASSERT_TRUE(waitFor([&] { return g_ioOn.load() == 2 && channel.isAlarming(); }));
    channel.stop();
    EXPECT_FALSE(channel.isAlarming());
    EXPECT_EQ(g_ioOff.load(), 2);
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).isEmpty());
}

// A frame that comes while stop switches the alarm off still finds the alarm: had the stream gone on until
// then, it would post the light and the sound again behind the stop, and nothing would end them.
TEST_F(ChannelTest, AStoppedChannelLeavesNoAlarmBehindWhileItsCameraIsSlowToSwitchItsOutputOff)
{
    ScriptedAlarmCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.221"));
    using Alarm = ThermalRegions::Alarm;
    auto& s = camera.view.scripted;
    s.queue(Alarm{true, true, 1});
    s.setAfter(Alarm{true, false, 1});
    ASSERT_TRUE(camera.playUntilTheOutputIsOn([&] { return waitFor([] { return g_ioOn.load() == 1; }); }));
    const auto outputs = AlarmOutEventLoop::instance();
    ASSERT_TRUE(outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")));
    // Several frame periods for the camera to answer "output off".
    camera.api->SetIoAlarmState = [](uint32_t, int32_t state) -> BRX_BOOL {
        if (!state)
            QThread::msleep(300);
        (state ? g_ioOn : g_ioOff)++;
        return 1;
    };
    camera.channel.stop();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).isEmpty());
    EXPECT_TRUE(outputs->keys(AlarmOutputSound).isEmpty());
    EXPECT_EQ(g_ioOn.load(), 1) << "the camera's output was switched on again";
    EXPECT_FALSE(camera.channel.isAlarming());
}

// Muted, the channel drops its light and sound keys but keeps the camera's own output for as long as the alarm
// lasts; an alarm that sounds anew posts them again at once, though no rise was due.
TEST_F(ChannelTest, ASilencedAlarmDropsTheLightAndSoundUntilOneSoundsAgain)
{
    ScriptedAlarmCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.74"));
    using Alarm = ThermalRegions::Alarm;
    auto& s = camera.view.scripted;
    s.queue(Alarm{true, true, 2});
    for (int i = 0; i < 25; ++i)
        s.queue(Alarm{true, false, 0, true});
    for (int i = 0; i < 25; ++i)
        s.queue(Alarm{true, false, 1});
    s.setAfter(Alarm{false, false, 0});
    ASSERT_TRUE(camera.playUntilTheOutputIsOn([&] { return waitFor([] { return g_ioOn.load() == 1; }); }));
    BrxIrControl& channel = camera.channel;
    const auto outputs = AlarmOutEventLoop::instance();
    // The light's key goes before the sound's, off this thread.
    ASSERT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputLight).isEmpty(); }, 5000)) << "silenced";
    EXPECT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputSound).isEmpty(); }, 5000));
    EXPECT_EQ(g_ioOff.load(), 0) << "the camera's output follows the alarm, not the mute";
    EXPECT_TRUE(channel.isAlarming());
    ASSERT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputSound).contains(QStringLiteral("4242_1")); }, 5000));
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")));
    ASSERT_TRUE(waitFor([&] { return s.scriptDone() && g_ioOff.load() == 1; }));
    EXPECT_TRUE(outputs->keys(AlarmOutputLight).isEmpty());
    EXPECT_EQ(s.lastMutes.load(), outputs->mutes()) << "measured by the dispatcher's mute count";
    channel.stop();
}

TEST_F(ChannelTest, FramesResumeAfterTheCameraFellSilent)
{
    brx::setLinkTimeScale(20);  // heart beat every 100 ms, the link counts as lost after 1 s of silence
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.164", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.164");
    auto detector = std::make_shared<ScriptedDetector>();
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.frameCount() > 3; }));
    sim.camera->setSilent(true);
    sim.streamer->stop();
    QThread::msleep(1600);
    const int before = channel.frameCount();
    sim.camera->setSilent(false);
    ASSERT_TRUE(sim.streamer->start());
    EXPECT_TRUE(waitFor([&] { return channel.frameCount() > before + 3; }, 20000))
        << "frames " << channel.frameCount() << " before " << before;
    EXPECT_TRUE(channel.isPlaying());
    EXPECT_TRUE(channel.workerRunning());
    channel.stop();
    EXPECT_FALSE(channel.workerRunning());
    brx::setLinkTimeScale(1);
}

TEST_F(ChannelTest, AFrameWithoutPictureReleasesTheFrameLockAndClearsHasImage)
{
    // The fault is switched, not the table: the decode thread calls through the table until the channel ends.
    static std::atomic<bool> withoutPicture;
    withoutPicture = false;
    ScopedBrxApi api;
    api->GetOutputBMPdata = [](uint32_t channel, const uint8_t** pixels, const void** info) -> BRX_BOOL {
        return withoutPicture ? 0 : BRX_GetOutputBMPdata(channel, pixels, info);
    };
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.165", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.165");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.hasImage(); }));
    {
        withoutPicture = true;
        int frames = channel.frameCount();
        ASSERT_TRUE(waitFor([&] { return channel.frameCount() > frames + 1; }));
        const int measured = view.scripted.measured.load();  // a frame already under way may still measure
        frames = channel.frameCount();
        ASSERT_TRUE(waitFor([&] { return channel.frameCount() > frames + 2; }));
        EXPECT_FALSE(channel.hasImage());
        EXPECT_EQ(view.scripted.measured.load(), measured);  // no hand-over, no measurement
        EXPECT_FALSE(channel.picture().isNull());            // the frame lock is free again
        withoutPicture = false;
    }
    EXPECT_TRUE(waitFor([&] { return channel.hasImage(); }));
    channel.stop();
}

TEST_F(ChannelTest, MaskedPixelsReachTheDetectorAsTheFrameMean)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.166", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.166");
    const auto scene = camsim::Scene::standard(W, H);
    // Mask the hot spot (sensor rows from the bottom).
    for (int y = scene.hotY - 1; y <= scene.hotY + 1; ++y)
        for (int x = scene.hotX - 1; x <= scene.hotX + 1; ++x)
            view.scripted.mask.push_back(uint32_t(y * W + x));
    auto detector = std::make_shared<ScriptedDetector>();
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return detector->tracks.load() >= 2; }));
    channel.stop();
    std::lock_guard<std::mutex> l(detector->m);
    const auto& f = detector->lastFrame;
    uint64_t sum = 0;
    for (uint16_t v : f)
        sum += v;
    const uint16_t at = f[size_t(H - 1 - scene.hotY) * W + size_t(scene.hotX)];
    EXPECT_LT(at, scene.rawOf(30000));           // no longer the 60 °C spot
    EXPECT_NEAR(double(at), double(sum) / double(f.size()), 40.0);  // the mean, up to the masked pixels' share
}

TEST_F(ChannelTest, TheFirstPlayerStartsTheSaveTimerAndTheLastToStopEndsIt)
{
    SimCamera a, b;
    ASSERT_TRUE(a.start("127.0.0.167", W, H));
    ASSERT_TRUE(b.start("127.0.0.168", W, H));
    AppSettings::instance().isSaveImgIntervalEnabled = true;
    AppSettings::instance().saveImgInterval = 2;
    AppSettings::instance().saveImgIntervalUnit = 0;
    RecordingView va, vb, vc;
    pointAt(va, "127.0.0.167");
    pointAt(vb, "127.0.0.168");
    pointAt(vc, "127.0.0.167");
    QSignalSpy timer(mySignal, &MySignal::signalSaveImgTimer);
    BrxIrControl ca(&va, nullptr), cb(&vb, nullptr), never(&vc, nullptr);
    ASSERT_TRUE(ca.login());
    ASSERT_TRUE(cb.login());
    ASSERT_TRUE(ca.play());
    ASSERT_TRUE(cb.play());
    ASSERT_EQ(timer.count(), 1);
    EXPECT_EQ(timer.at(0).at(0).toBool(), true);
    EXPECT_EQ(timer.at(0).at(1).toInt(), 2000);
    never.logout();
    ca.stop();
    EXPECT_EQ(timer.count(), 1);
    cb.stop();
    ASSERT_EQ(timer.count(), 2);
    EXPECT_EQ(timer.at(1).at(0).toBool(), false);
}

TEST_F(ChannelTest, ASnapshotIsAJpegWithTheFramesRadiometricDataBehindIt)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.169", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.169");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.hasImage(); }));
    MessageBoxCatcher boxes;
    // Every saved file is reported (for the storage housekeeping); a failed save is not.
    std::vector<QString> reported;
    BrxIrControl::setFileSavedHook([&](const QString& p) { reported.push_back(p); });
    struct HookReset {
        ~HookReset() { BrxIrControl::setFileSavedHook(nullptr); }
    } hookReset;
    const QString path = tmp.filePath(QStringLiteral("snap.jpg"));
    ASSERT_TRUE(channel.snapshot(path));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], QFileInfo(path).absoluteFilePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QImage jpeg;
    ASSERT_TRUE(jpeg.loadFromData(bytes, "JPEG"));  // any picture viewer opens it
    EXPECT_EQ(jpeg.size(), QSize(W, H));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].startsWith(QStringLiteral("Save path / Save path: \r\n"))) << boxes.seen[0].toStdString();
    MDTHelper mdt;
    ASSERT_TRUE(mdt.parse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    const uint8_t* ddt = nullptr;
    EXPECT_GE(mdt.ddt(&ddt), W * H * 2 + 884);

    // Without a path the channel names the file in the device's month folder.
    ASSERT_TRUE(channel.snapshot(QString()));
    const QString month = deviceMonthDir(Util::nowMs(), channel.storageDir(), false);
    EXPECT_FALSE(QDir(month).entryList({QStringLiteral("cap_*.jpg")}, QDir::Files).isEmpty());

    ScopedBrxApi api;
    api->SaveDDT2Buffer = [](uint32_t, void*, int32_t) -> int32_t { return 0; };
    EXPECT_FALSE(channel.snapshot(tmp.filePath(QStringLiteral("no.jpg"))));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("no.jpg"))));
    EXPECT_EQ(boxes.seen.last(), QStringLiteral("Save fail / Save infrared fail!"));
    EXPECT_EQ(reported.size(), 2u);
    channel.stop();
}

TEST_F(ChannelTest, EndedFacesBecomeOneBatchOfRecordsWithSnapshotFilesAndTheirAlarmEndsOnce)
{
    ScopedBrxApi api;
    countCameraAlarmOutput(api);
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.178", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.178");
    view.config->irSerialNum = QStringLiteral("4242");
    ASSERT_TRUE(DeviceRegistry::instance().add(view.config->group, view.config->name, view.config));
    RoiManager manager;
    RoiManagerRegions regions(manager);
    view.external = &regions;
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = camtest::standardFaces(W, H, 7);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    const int rowsBefore = temperatureRows(channel);
    ASSERT_TRUE(channel.play());
    // Faces at 36.5 and 37.2 °C lie in the default alarm band (36.0 to 42.5 °C).
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);  // longer than the minimum duration of a face
    {
        std::lock_guard<std::mutex> l(detector->m);
        detector->answer = ObjectInfo();
    }
    ASSERT_TRUE(waitFor([&] { return detected.count() >= 2 && !channel.isAlarming(); }));
    EXPECT_EQ(g_ioOn.load(), 1);
    EXPECT_EQ(g_ioOff.load(), 1);

    const QString month = deviceMonthDir(Util::nowMs(), channel.storageDir(), false);
    const QStringList thermal = QDir(month).entryList({QStringLiteral("01-*.jpg")}, QDir::Files, QDir::Name);
    QStringList plain, vis;
    for (const QString& f : thermal)
        (f.endsWith(QStringLiteral("_vis.jpg")) ? vis : plain) << f;
    ASSERT_EQ(plain.size(), 2) << thermal.join(",").toStdString();
    EXPECT_TRUE(vis.isEmpty());  // a thermal-only display has no visible crops
    const QString channelText = QStringLiteral("-%1.jpg").arg(channel.device()->channel(), 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(plain[0].endsWith(QStringLiteral("00") + channelText)) << plain[0].toStdString();
    EXPECT_TRUE(plain[1].endsWith(QStringLiteral("01") + channelText)) << plain[1].toStdString();
    for (const QString& f : plain) {
        QFile file(QDir(month).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QImage jpeg;
        EXPECT_TRUE(jpeg.loadFromData(bytes, "JPEG"));
        EXPECT_LE(std::max(jpeg.width(), jpeg.height()), 240);
        MDTHelper mdt;
        ASSERT_TRUE(mdt.parse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        const uint8_t* ddt = nullptr;
        EXPECT_GE(mdt.ddt(&ddt), W * H * 2 + 884);
    }

    {
        const auto db = DatabaseManager::instance();
        std::lock_guard<std::mutex> l(db->mutex);
        ASSERT_GT(db->targetRoiId(channel.deviceId(), channel.presetId()), 0);
    }
    EXPECT_EQ(temperatureRows(channel) - rowsBefore, 2);
    EXPECT_GT(view.config->autoAlarmSampleCap, 0);
}

// A face the tracker loses for a moment keeps its track id; its first region has ended by then and a second
// one follows the face. The person crossed once: one record, with the hotter of the two readings.
TEST_F(ChannelTest, AFaceLostForAMomentAndFoundUnderItsTrackIdIsRecordedOnce)
{
    ScopedBrxApi api;
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.176"));
    RecordingView& view = camera.view;
    RoiManager& manager = camera.manager;
    auto faceAt = [](size_t i) { return sceneFace(i, 7); };  // both faces under track id 7
    view.config->alarmTemp[0] = 36850;  // between the two faces
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = faceAt(0);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    const int rowsBefore = temperatureRows(channel);
    ASSERT_TRUE(channel.play());
    int countdown = 0;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> l(manager.mutex());
        if (!manager.regions().empty())
            countdown = manager.regions().front()->initialCountdown();
        return countdown > 0;
    }));
    QThread::msleep(900);  // followed for longer than the minimum duration
    {
        // Missed for a few results more than the region waits, found again on the hotter face, then gone.
        std::lock_guard<std::mutex> l(detector->m);
        for (int i = 0; i < countdown + 4; ++i)
            detector->script.push_back(ObjectInfo());
        for (int i = 0; i < 40; ++i)
            detector->script.push_back(faceAt(1));
        detector->answer = ObjectInfo();
    }
    // The script played out, the record comes once the track cannot come back; nothing else follows.
    const auto recordedAfterScript = [&](int records) {
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> l(detector->m);
            return detector->script.empty();
        }));
        ASSERT_TRUE(waitFor([&] { return detected.count() >= records; }));
        const int tracksThen = detector->tracks;
        ASSERT_TRUE(waitFor([&] { return detector->tracks > tracksThen + 60; }));
        EXPECT_EQ(detected.count(), records);
    };
    recordedAfterScript(1);

    const QString month = deviceMonthDir(Util::nowMs(), channel.storageDir(), false);
    EXPECT_EQ(QDir(month).entryList({QStringLiteral("01-*.jpg")}, QDir::Files).size(), 1);
    // Only the hotter face lies in the alarm band: the record holds the second region's reading.
    EXPECT_GT(detected.front().at(3).toInt(), 0);

    // Missed by the detector for longer than the region and the hold wait, while the tracker follows it (a
    // face walking past another person's body): still one record.
    {
        std::lock_guard<std::mutex> l(detector->m);
        for (int i = 0; i < 40; ++i)
            detector->script.push_back(sceneFace(1, 8));
        ObjectInfo followed;
        followed.followedIds = {8};
        for (int i = 0; i < countdown + RecordHold::kTrackerDropLength + view.config->stableFrameCount + 10; ++i)
            detector->script.push_back(followed);
        for (int i = 0; i < 40; ++i)
            detector->script.push_back(sceneFace(1, 8));
        detector->answer = ObjectInfo();
    }
    recordedAfterScript(2);
    channel.stop();
    EXPECT_EQ(temperatureRows(channel) - rowsBefore, 2);
}

namespace {

// The stored temperature rows of a device after the first `skip` ones: (temperature, level), oldest first.
std::vector<std::pair<int, int>> storedTemperatures(int deviceId, size_t skip)
{
    std::vector<std::pair<int, int>> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(ChannelTest::recordsDatabase());
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT target_temp, alarm_level FROM base_brxtemperature WHERE device_id = ? "
                                 "ORDER BY id"));
        q.addBindValue(deviceId);
        EXPECT_TRUE(q.exec()) << db.databaseName().toStdString() << ": " << q.lastError().text().toStdString();
        for (size_t i = 0; q.next(); ++i)
            if (i >= skip)
                rows.emplace_back(q.value(0).toInt(), q.value(1).toInt());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return rows;
}

} // namespace

// A face followed under one track id splits off under a second id for a few results (shorter than a face
// must last to be recorded) before it is lost for good. Both tracks alarm, one becomes a record: the alarm
// list gets one entry, the record's, with the temperature the record stores (the inner-body estimate here)
// and the face's picture; the short track's face leaves the gallery page and appears nowhere.
TEST_F(ChannelTest, AlarmListHoldsOneEntryPerAlarmRecordWithItsStoredTemperature)
{
    ScopedBrxApi api;
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.227"));
    // Stored as the program stores them in the inner-body mode; the records database outlives the case.
    AppSettings::instance().temperatureMode = 1;
    DatabaseManager::instance()->setTemperatureConverter(estimateUnderArmTemp);
    struct Unconverted {
        ~Unconverted() { DatabaseManager::instance()->setTemperatureConverter({}); }
    } unconverted;
    auto hotFace = [](qlonglong id) { return sceneFace(1, id); };
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = hotFace(7);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    QSignalSpy alarmList(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery);
    QSignalSpy page(mySignal, &MySignal::signalAddOrUpdatePhotoInGallery);
    GuardedSignalSpy leavingPage(mySignal, &MySignal::signalDeletePhotoInGallery);
    BrxIrControl channel(&camera.view, detector);
    ASSERT_TRUE(channel.login());
    const size_t rowsBefore = storedTemperatures(channel.deviceId(), 0).size();
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);  // followed for longer than the minimum duration
    {
        std::lock_guard<std::mutex> l(detector->m);
        for (int i = 0; i < 3; ++i)
            detector->script.push_back(hotFace(8));
        detector->answer = ObjectInfo();
    }
    ASSERT_TRUE(waitFor([&] { return detected.count() >= 1; }));
    const int tracksThen = detector->tracks;
    ASSERT_TRUE(waitFor([&] { return detector->tracks > tracksThen + 60; }));
    channel.stop();
    EXPECT_EQ(detected.count(), 1);

    const std::vector<std::pair<int, int>> stored = storedTemperatures(channel.deviceId(), rowsBefore);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_GT(stored[0].second, 0) << "an alarm record";
    QStringList shown;
    for (const QList<QVariant>& n : alarmList)
        shown << QStringLiteral("track %1 at %2").arg(n.at(1).toLongLong()).arg(n.at(3).toInt());
    ASSERT_EQ(alarmList.count(), 1) << shown.join(", ").toStdString() << "; stored " << stored[0].first;
    const QList<QVariant>& entry = alarmList.front();
    EXPECT_EQ(entry.at(0).toString(), channel.serialText());
    EXPECT_EQ(entry.at(1).toLongLong(), 7);
    EXPECT_FALSE(entry.at(2).value<QImage>().isNull());
    EXPECT_EQ(entry.at(3).toInt(), stored[0].first);
    EXPECT_EQ(entry.at(4).toInt(), 1);
    QSet<qlonglong> left;
    for (const QList<QVariant>& n : leavingPage.calls())
        left.insert(n.at(1).toLongLong());
    EXPECT_EQ(left, (QSet<qlonglong>{7, 8})) << "both alarming faces leave the gallery page";
    for (const QList<QVariant>& n : page)
        EXPECT_NE(n.at(1).toLongLong(), 8) << "the short track has no page tile";
}

// Stopping records the faces still held. Their gallery notices come from the event loop, not from inside
// stop(): a channel stopped while the window is torn down must not reach into half-destroyed galleries.
TEST_F(ChannelTest, FacesRecordedWhenTheChannelStopsReachTheAlarmListFromTheEventLoop)
{
    ScopedBrxApi api;
    ManagedCamera camera;
    ASSERT_TRUE(camera.start("127.0.0.228"));
    camera.view.config->stableFrameCount = 200;  // an ended face stays held until the channel stops
    auto detector = std::make_shared<ScriptedDetector>();
    detector->answer = sceneFace(1, 9);
    GuardedSignalSpy detected(mySignal, &MySignal::signalNotifyDetectedObject);
    QSignalSpy alarmList(mySignal, &MySignal::signalAddOrUpdatePhotoInAlarmGallery);
    BrxIrControl channel(&camera.view, detector);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isAlarming(); }));
    QThread::msleep(900);  // followed for longer than the minimum duration
    {
        std::lock_guard<std::mutex> l(detector->m);
        detector->answer = ObjectInfo();
    }
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> l(camera.manager.mutex());
        return camera.manager.regions().empty();
    }));
    ASSERT_TRUE(waitFor([&] { return channel.heldFaces() == 1; })) << "handed to the channel's hold";
    ASSERT_EQ(detected.count(), 0);

    channel.stop();
    EXPECT_EQ(channel.heldFaces(), 0);
    EXPECT_EQ(alarmList.count(), 0) << "told from inside stop()";
    ASSERT_TRUE(waitFor([&] { return detected.count() == 1 && alarmList.count() == 1; })) << "recorded at the stop";
    EXPECT_EQ(alarmList.front().at(1).toLongLong(), 9);
}

TEST_F(ChannelTest, RemoteParameterRequestsAnswerTheirOwnDeviceOnly)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.177", W, H, false));
    RecordingView view;
    pointAt(view, "127.0.0.177");
    BrxIrControl channel(&view, nullptr);
    QSignalSpy answers(mySignal, &MySignal::signalResponseRemotePara);
    const void* lastPara = reinterpret_cast<const void*>(1);
    QObject::connect(mySignal, &MySignal::signalResponseRemotePara, &channel,
                     [&](QString, QString, int, const void* p, int) { lastPara = p; });
    std::vector<uint8_t> buf(400, 0xCC);
    // The answers come queued, once the channel has its camera.
    const auto answered = [&](int count) { return waitFor([&] { return answers.count() >= count; }, 5000); };

    emit mySignal->signalRequestRemotePara("g", "other", 3, buf.data(), 400);
    EXPECT_EQ(answers.count(), 0);  // another device's request
    EXPECT_FALSE(channel.isLogin());

    struct Case {
        int type, size, error;
    };
    for (const Case& c : {Case{0, 300, 0}, Case{2, 44, 0}, Case{3, 72, 0}, Case{4, 392, 0}, Case{3, 71, -2},
                          Case{0, 299, -2}, Case{9, 400, -1}}) {
        std::fill(buf.begin(), buf.end(), 0xCC);
        answers.clear();
        emit mySignal->signalRequestRemotePara("g", "cam", c.type, buf.data(), c.size);
        ASSERT_TRUE(answered(1)) << c.type;
        ASSERT_EQ(answers.count(), 1) << c.type;
        EXPECT_EQ(answers.at(0).at(4).toInt(), c.error) << c.type << "/" << c.size;
        if (c.error != 0) {
            EXPECT_EQ(buf[0], 0xCC) << "buffer untouched";
        }
    }
    EXPECT_TRUE(channel.isLogin());  // the request logged the camera in
    answers.clear();
    emit mySignal->signalRequestRemotePara("g", "cam", 3, buf.data(), 72);
    ASSERT_TRUE(answered(1));
    CamInfo info;
    std::memcpy(&info, buf.data(), sizeof info);
    EXPECT_EQ(info.fpaWidth, uint32_t(W));

    for (int type : {3, 4, 7}) {
        answers.clear();
        emit mySignal->signalSetRemotePara("g", "cam", type, buf.data(), 400);
        ASSERT_TRUE(answered(1));
        ASSERT_EQ(answers.count(), 1);
        EXPECT_EQ(answers.at(0).at(4).toInt(), -1) << type;
    }
    FixPara fix{};
    ASSERT_TRUE(channel.device()->getFixPara(&fix));
    fix.emissivity = 0.95f;
    answers.clear();
    emit mySignal->signalSetRemotePara("g", "cam", 2, &fix, int(sizeof fix));
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(4).toInt(), 0);
    EXPECT_FLOAT_EQ(view.config->fixPara.emissivity, 0.95f);

    // A device that cannot be reached: the request is answered as failed, the set not at all.
    channel.logout();
    view.config->irIpAddr = QStringLiteral("127.0.0.172");
    answers.clear();
    emit mySignal->signalRequestRemotePara("g", "cam", 0, buf.data(), 300);
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(4).toInt(), -1);
    EXPECT_EQ(lastPara, nullptr);
    answers.clear();
    // The set's outcome is the reason alone.
    QSignalSpy unreached(mySignal, &MySignal::signalRemoteParaLinkFailure);
    emit mySignal->signalSetRemotePara("g", "cam", 2, &fix, int(sizeof fix));
    ASSERT_TRUE(waitFor([&] { return unreached.count() == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.count(), 0);
}

TEST_F(ChannelTest, AChangedAddressLogsThePlayingDeviceOutAndRewritesItsAddresses)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.173", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.173");
    view.config->visRtspUrl = QStringLiteral("rtsp://127.0.0.173:554/camera1");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    view.config->visIpAddr = QStringLiteral("127.0.0.173");
    emit mySignal->signalInfraredIpChanged("127.0.0.99", "127.0.0.98");
    EXPECT_TRUE(channel.isPlaying());
    emit mySignal->signalInfraredIpChanged("127.0.0.173", "127.0.0.174");
    EXPECT_FALSE(channel.isPlaying());
    EXPECT_FALSE(channel.isLogin());
    EXPECT_EQ(view.config->irIpAddr, QStringLiteral("127.0.0.174"));
    EXPECT_EQ(view.config->visIpAddr, QStringLiteral("127.0.0.174"));
    EXPECT_EQ(view.config->visRtspUrl, QStringLiteral("rtsp://127.0.0.174:554/camera1"));
}

// Two cameras added without their serial numbers: each stores its pictures under the serial it reports,
// the folder lookup by a device's registered serial finds each one's own folder, and the folder of an earlier
// run (named before the serial was known, its records pointing into it) stays as it was.
TEST_F(ChannelTest, CamerasAddedWithoutSerialsStoreAndFindTheirPicturesUnderTheSerialTheyReport)
{
    const struct { const char* address; uint32_t serial; } cameras[] = {{"127.0.0.212", 6101}, {"127.0.0.213", 6102}};
    const QString oldFolder = QStringLiteral("Storage/Data/cam-127.0.0.212()/2026.11");
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    QFile oldPicture(oldFolder + QStringLiteral("/01-old.jpg"));
    ASSERT_TRUE(oldPicture.open(QIODevice::WriteOnly));
    oldPicture.close();

    SimCamera sims[2];
    RecordingView views[2];
    std::vector<std::unique_ptr<BrxIrControl>> channels;
    for (int i = 0; i < 2; ++i) {
        sims[i].serialNumber = cameras[i].serial;
        ASSERT_TRUE(sims[i].start(cameras[i].address, W, H, false));
        pointAt(views[i], cameras[i].address);
        views[i].config->name = QStringLiteral("cam-") + QLatin1String(cameras[i].address);
        views[i].config->irSerialNum.clear();
        channels.push_back(std::make_unique<BrxIrControl>(&views[i], nullptr));
        ASSERT_TRUE(channels.back()->login()) << cameras[i].address;
    }
    const QString data = Util::absolutePath(QStringLiteral("Storage/Data"));
    for (int i = 0; i < 2; ++i) {
        const QString serial = QString::number(cameras[i].serial);
        const QString folder = views[i].config->name + QLatin1Char('(') + serial + QLatin1Char(')');
        EXPECT_EQ(views[i].config->irSerialNum, serial);
        EXPECT_EQ(channels[size_t(i)]->storageDir(), QStringLiteral("Storage/Data/") + folder);
        QDir().mkpath(deviceMonthDir(Util::nowMs(), channels[size_t(i)]->storageDir(), true));
        DbDevice device;
        ASSERT_TRUE(DatabaseManager::instance()->findDeviceById(channels[size_t(i)]->deviceId(), device));
        EXPECT_EQ(findDeviceFolder(data, device.serial_number, device.name), folder) << cameras[i].address;
    }
    EXPECT_TRUE(oldPicture.exists());
    for (auto& c : channels)
        c->logout();
}

TEST_F(ChannelTest, CoordinateMapsDropSmallBoxesZeroBoxesAndBoxesThatCannotBeMapped)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.175", W, H, false, 320, 240));
    RecordingView view;
    pointAt(view, "127.0.0.175");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ScopedBrxApi api;
    // Twice the thermal scale; x = 50 cannot be mapped, visible x = 7 and 9 map to a box of width 0.
    api->ConvertIrCorr2VisCorr = [](uint32_t, int32_t x, int32_t y, float, int32_t* ox, int32_t* oy) -> BRX_BOOL {
        if (x == 50)
            return 0;
        *ox = 2 * x;
        *oy = 2 * y;
        return 1;
    };
    api->ConvertVisCorr2IrCorr = [](uint32_t, int32_t x, int32_t y, float, int32_t* ox, int32_t* oy) -> BRX_BOOL {
        *ox = x == 7 ? 3 : x == 9 ? 2 : x / 2;
        *oy = y / 2;
        return 1;
    };
    channel.device()->getCamInfoEx();
    ObjectInfo thermal;
    thermal.width = W;
    thermal.height = H;
    auto add = [&](const QRect& box, int64_t id) {
        DetectedTarget t;
        t.box = box;
        t.id = t.trackId = id;
        t.value2 = int32_t(id * 10);
        thermal.targets.push_back(t);
        ++thermal.count;
    };
    add(QRect(10, 10, 3, 3), 1);    // 9 pixels, below the minimum area of 12
    add(QRect(20, 20, 10, 8), 2);
    add(QRect(50, 20, 10, 8), 3);   // its corner cannot be mapped
    thermal.followedIds = {1, 2, 3, 4};  // what the tracker follows goes both ways whole
    ObjectInfo visible;
    channel.toVisibleInfo(thermal, visible);
    EXPECT_EQ(visible.followedIds, thermal.followedIds);
    EXPECT_EQ(visible.space, 1);
    EXPECT_EQ(visible.width, 320);
    EXPECT_EQ(visible.height, 240);
    ASSERT_EQ(visible.count, 1);
    ASSERT_EQ(visible.targets.size(), 1u);
    const DetectedTarget& v = visible.targets.front();
    EXPECT_EQ(v.id, 2);
    EXPECT_EQ(v.value2, 20);
    EXPECT_EQ(v.box.left(), 40);
    EXPECT_EQ(v.box.width(), 19);  // |2 x 29 - 2 x 20 + 1|

    // Back: a box of zero thermal width is removed from both results.
    DetectedTarget zero;
    zero.box = QRect(7, 30, 3, 20);
    zero.id = 9;
    visible.targets.push_back(zero);
    ++visible.count;
    ObjectInfo back;
    channel.toThermalInfo(visible, back);
    EXPECT_EQ(back.space, 0);
    EXPECT_EQ(back.width, W);
    ASSERT_EQ(back.count, 1);
    EXPECT_EQ(back.targets.front().id, 2);
    EXPECT_EQ(back.targets.front().excluded, 0);
    EXPECT_EQ(back.followedIds, thermal.followedIds);
    EXPECT_EQ(visible.count, 1);
    EXPECT_EQ(visible.targets.size(), 1u);
}

TEST_F(ChannelTest, TheVideoStreamTypeShowsTheCamerasDecodedVideoFrames)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.170", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.170");
    view.config->streamType = 4;
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    EXPECT_TRUE(channel.colorBar().isNull());
    ASSERT_TRUE(waitFor([&] { return channel.hasImage() && sim.streamer->sentVideoCount() >= 3; }))
        << "frames " << channel.frameCount() << ", video frames sent " << sim.streamer->sentVideoCount();
    const QImage picture = channel.picture();
    channel.stop();
    ASSERT_EQ(picture.size(), QSize(W, H));
    // camsim's moving test pattern, not the black the picture starts as.
    std::set<QRgb> colours;
    for (int y = 0; y < H; y += 8)
        for (int x = 0; x < W; x += 8)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
}

TEST_F(ChannelTest, APulseStreamWhoseFirstRequestFailsIsStoppedAgain)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.171", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.171");
    view.config->isPulseTransfer = true;
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    {
        ScopedBrxApi api;
        api->TransferPulseImage = [](uint32_t) -> BRX_BOOL { return 0; };
        EXPECT_FALSE(channel.play());
    }
    EXPECT_FALSE(channel.isPlaying());
    EXPECT_FALSE(channel.workerRunning());
    // The next play starts everything: the worker runs. That start asks the camera for its calibration (the
    // failed one took what the link asked for), off this thread.
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isPlaying(); }));
    EXPECT_TRUE(channel.workerRunning());
    channel.stop();
}

TEST_F(ChannelTest, PlayingTheSelectedDeviceWithoutStoredRegionsEmptiesTheRegionTable)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.148", W, H));
    RecordingView view;
    pointAt(view, "127.0.0.148");
    DeviceRegistry::instance().setCurrentGroup(view.config->group);
    DeviceRegistry::instance().setCurrentName(view.config->name);
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.login());
    struct Case {
        std::vector<QString> stored;
        int added;
    };
    for (const Case& c : {Case{{}, 0}, Case{{QStringLiteral("M1"), QStringLiteral("M2")}, 2}}) {
        view.scripted.stored = c.stored;
        QSignalSpy cleared(mySignal, &MySignal::signalClearROITable);
        QSignalSpy added(mySignal, &MySignal::signalAddROIToTable);
        ASSERT_TRUE(channel.play());
        ASSERT_TRUE(waitFor([&] { return channel.isPlaying(); }));  // the second start runs off this thread
        EXPECT_EQ(cleared.count(), 1) << c.added;
        EXPECT_EQ(added.count(), c.added);
        channel.stop();
    }
    DeviceRegistry::instance().setCurrentGroup(QString());
    DeviceRegistry::instance().setCurrentName(QString());
}

namespace {

size_t takenSdkChannels()
{
    size_t n = 0;
    for (uint32_t c = 1; c <= uint32_t(CBrxDevice::kChannelCount); ++c)
        n += BRX_IsChannelAvailable(c) ? 1 : 0;
    return n;
}

std::atomic<int> g_streamStarts{0};
decltype(&BRX_StartProcessImage) g_realStartProcessImage = nullptr;

// The camera's stream does not start the first two times it is asked for.
BRX_BOOL startFailingTwice(uint32_t channel, const OutputPara* para, NewFrameCallBack callback, int32_t dataType,
                           uint64_t user)
{
    if (g_streamStarts++ < 2)
        return 0;
    return g_realStartProcessImage(channel, para, callback, dataType, user);
}

std::atomic<int> g_contestedLinks{0};
decltype(&BRX_LinkCameraEx) g_realLinkCameraEx = nullptr;

// Answers in the camera's name contradict each other for the first links (another host answers for it).
BRX_BOOL linkContestedFirst(uint32_t channel, uint32_t address, uint16_t commandPort, uint16_t streamPort,
                            const char* user, const char* password, int32_t authId, const char* linkUser,
                            const char* linkPassword, uint32_t timeoutMs)
{
    if (g_contestedLinks.fetch_sub(1) > 0) {
        BRX_SetLastError(BRX_ERR_CONTESTED);
        return 0;
    }
    return g_realLinkCameraEx(channel, address, commandPort, streamPort, user, password, authId, linkUser,
                              linkPassword, timeoutMs);
}

} // namespace

// Asked to answer at once while its link runs off the GUI thread, the channel waits for that link: the
// camera is linked once, on one SDK channel.
TEST_F(ChannelTest, ALoginWhileALinkIsUnderWayWaitsForThatLinkInsteadOfMakingASecond)
{
    camsim::Config cc;
    cc.address = "127.0.0.53";
    camsim::Camera camera(cc);
    std::string error;
    ASSERT_TRUE(camera.start(&error)) << error;
    camera.setFault(camsim::word::kLinkAnswer, camsim::Fault::kHeld);
    RecordingView view;
    pointAt(view, cc.address);
    const size_t takenBefore = takenSdkChannels();
    {
        BrxIrControl channel(&view, nullptr);
        ASSERT_TRUE(channel.beginLogin());
        std::thread answer([&] {
            camera.waitFor(camsim::word::kLinkRequest, 1, 5000);
            camera.releaseHeld();
        });
        EXPECT_TRUE(channel.login());
        answer.join();
        EXPECT_TRUE(channel.isLogin());
        QCoreApplication::processEvents();  // the background link's own outcome comes and changes nothing
        EXPECT_TRUE(channel.isLogin());
        EXPECT_EQ(camera.count(camsim::word::kLinkRequest), 1u);
        EXPECT_EQ(takenSdkChannels(), takenBefore + 1);
        channel.logout();
    }
    LinkAttempt::waitForAll();
    EXPECT_EQ(takenSdkChannels(), takenBefore);
}

// A cell rebuilt while its camera is still being linked gives that attempt up. The new cell's link waits until
// the old one has ended and been undone: the camera it plays is never sent the old attempt's close word.
TEST_F(ChannelTest, AGivenUpLinkIsUndoneBeforeTheNextLinkOfItsCameraBegins)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.56", W, H));
    sim.camera->setFault(camsim::word::kLinkAnswer, camsim::Fault::kHeld);
    RecordingView before, after;
    pointAt(before, "127.0.0.56");
    pointAt(after, "127.0.0.56");
    auto old = std::make_unique<BrxIrControl>(&before, nullptr);
    ASSERT_TRUE(old->beginLogin());
    ASSERT_TRUE(sim.camera->waitFor(camsim::word::kLinkRequest, 1, 5000));
    old.reset();
    BrxIrControl channel(&after, nullptr);
    ASSERT_TRUE(channel.beginLogin());
    ASSERT_TRUE(channel.playWhenLinked());
    QThread::msleep(300);
    EXPECT_EQ(sim.camera->count(camsim::word::kLinkRequest), 1u) << "the new link did not wait for the old one";
    sim.camera->releaseHeld();
    ASSERT_EVENTUALLY(channel.isPlaying() && channel.hasImage(), 15000);
    const int frames = channel.frameCount();
    ASSERT_EVENTUALLY(channel.frameCount() > frames + 10, 10000);
    EXPECT_TRUE(sim.camera->linked());
    // Whatever the old attempt sent, it sent before the new link.
    const auto log = sim.camera->messages();
    size_t links = 0;
    for (const camsim::Message& m : log) {
        links += m.word == camsim::word::kLinkRequest;
        if (links > 1) {
            EXPECT_NE(m.word, camsim::word::kClose) << "the old attempt closed the new link";
        }
    }
    EXPECT_EQ(links, 2u);
    channel.stop();
    channel.logout();
    LinkAttempt::waitForAll();
}

// Given up while it waits for its camera (one reached through the cloud platform waits 5 s for its login), a
// link ends at once: the window's close, and the program's exit after it, wait for no camera.
TEST_F(ChannelTest, AGivenUpLinkEndsAtOnceInsteadOfWaitingOutItsCamera)
{
    camsim::Config cc;
    cc.address = "127.0.0.54";
    cc.tcp = true;
    cc.authUser = "op";
    cc.authPassword = "secret";
    cc.authId = 123456;
    camsim::Camera camera(cc);
    std::string error;
    ASSERT_TRUE(camera.start(&error)) << error;
    camera.setFault(camsim::word::kAuthAnswer, camsim::Fault::kHeld);
    RecordingView view;
    pointAt(view, cc.address);
    view.config->isThroughServerCindra = true;
    view.config->irUserName = QStringLiteral("op");
    view.config->irUserPwd = QStringLiteral("secret");
    view.config->irSerialNum = QStringLiteral("123456");
    const size_t takenBefore = takenSdkChannels();
    auto channel = std::make_unique<BrxIrControl>(&view, nullptr);
    ASSERT_TRUE(channel->beginLogin());
    ASSERT_TRUE(camera.waitFor(camsim::word::kAuthRequest, 1, 5000));
    QElapsedTimer ended;
    ended.start();
    channel.reset();
    LinkAttempt::waitForAll();
    EXPECT_LT(ended.elapsed(), 1500) << "the link waited out its camera";
    EXPECT_EQ(takenSdkChannels(), takenBefore);
    camera.releaseHeld();
}

// A link where another host's answers stood against the camera's is tried again at the first wait, not after the
// growing waits of a camera that stays away (the camera's own answer may settle the next one), and the channel
// says why meanwhile; the alarm log strip is told how often another host answered, the count growing with each.
TEST_F(ChannelTest, AContestedLinkIsTriedAgainSoonUntilItPlays)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.53", W, H));
    LinkBackoff::setWaits(400, 20000);
    {
        ScopedBrxApi api;
        g_contestedLinks = 4;
        g_realLinkCameraEx = api.real().LinkCameraEx;
        api->LinkCameraEx = &linkContestedFirst;
        RecordingView view;
        pointAt(view, "127.0.0.53");
        BrxIrControl channel(&view, nullptr);
        QSignalSpy told(mySignal, &MySignal::signalForgedAnswers);
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(channel.beginLogin());
        ASSERT_TRUE(channel.playWhenLinked());
        ASSERT_EVENTUALLY(channel.linkFailure() == LinkFailure::Contested, 5000);
        ASSERT_EVENTUALLY(channel.isPlaying(), 20000);
        ASSERT_EQ(told.count(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(told.at(i).at(1).toString(), QStringLiteral("127.0.0.53"));
            EXPECT_EQ(told.at(i).at(2).toInt(), i + 1);
        }
        // Four tries at the first wait take 1.6 s; the growing waits 400 + 800 + 1600 + 3200 ms = 6 s.
        EXPECT_LT(took.elapsed(), 4000);
        std::cout << "[ figures  ] four contested links, then playing, in " << took.elapsed() << " ms\n";
        channel.stop();
        channel.logout();
        LinkAttempt::waitForAll(); // before the SDK calls are put back
    }
    LinkBackoff::setWaits(0, 0);
}

// A camera that links but whose stream does not start is logged out and tried again, backing off, until it
// plays; nothing is left half open in between.
TEST_F(ChannelTest, AStreamThatDoesNotStartAfterTheLinkIsTriedAgainUntilItPlays)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.52", W, H));
    LinkBackoff::setWaits(50, 200);
    {
        ScopedBrxApi api;
        g_streamStarts = 0;
        g_realStartProcessImage = api.real().StartProcessImage;
        api->StartProcessImage = &startFailingTwice;
        RecordingView view;
        pointAt(view, "127.0.0.52");
        BrxIrControl channel(&view, nullptr);
        QSignalSpy tries(&channel, &BrxIrControl::signalLoginFinished);
        ASSERT_TRUE(channel.beginLogin());
        ASSERT_TRUE(channel.playWhenLinked());
        EXPECT_TRUE(channel.isWaitingToPlay());
        ASSERT_EVENTUALLY(channel.isPlaying() && channel.hasImage(), 20000);
        EXPECT_EQ(g_streamStarts.load(), 3);
        EXPECT_EQ(tries.count(), 3);
        EXPECT_EQ(sim.camera->count(camsim::word::kLinkRequest), 3u);  // logged out after each failed start
        EXPECT_FALSE(channel.isWaitingToPlay());
        EXPECT_EQ(view.playNotices, (std::vector<bool>{false, false, true}));  // each logout's stop says so
        EXPECT_EQ(BrxIrControl::playingThermalChannels(), 1);
        channel.stop();
        EXPECT_FALSE(channel.isWaitingToPlay());
        channel.logout();
        LinkAttempt::waitForAll();  // before the SDK calls are put back
    }
    LinkBackoff::setWaits(0, 0);
}
