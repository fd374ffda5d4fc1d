// The visible channel against the RTSP test server: login sizes the picture from the stream, decoded pictures
// arrive as RGB32, play and stop, snapshots only while playing, face crops only with a current picture.
#include "EventWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "RtspTestServer.h"
#include "FileHelpers.h"
#include "channel/visible/brxviscontrol.h"

namespace {

struct FakeView : VisChannelView {
    CameraConfigPtr config = makeCameraConfig();
    std::vector<bool> plays;
    std::vector<ObjectInfo> crops;
    int ratioCalls = 0;
    CameraConfigPtr cameraConfig() const override { return config; }
    void notifyPlay(bool playing, bool) override { plays.push_back(playing); }
    void updateIrRegions(const ObjectInfo& o) override { crops.push_back(o); }
    void keepImageRatio(int, bool) override { ++ratioCalls; }
    void repaintView() override {}
    bool renderTo(QPainter& painter, const QRect& target, bool) override {
        painter.drawImage(target, *control->picture());  // the channel holds its lock for the snapshot
        return true;
    }
    BrxVisControl* control = nullptr;
};

// The application object the channel needs, with GStreamer set up.
struct ChannelApp {
    int argc = 1;
    char name[32] = "visible_channel_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    ChannelApp() { zidevu::initGStreamer(); }
};

} // namespace

TEST(VisibleChannel, LoginDecodesToRgb32AndServesSnapshotsAndCrops) {
    ChannelApp app;
    TestServer server({"--size", "320x240"});
    ASSERT_FALSE(server.url().empty());
    QTemporaryDir dir;
    FakeView view;
    view.config->name = "gate";
    view.config->visRtspUrl = QString::fromStdString(server.url());
    BrxVisControl channel(&view);
    view.control = &channel;

    // Before login: nothing to size, no image, no crops.
    int w = 0, h = 0;
    EXPECT_FALSE(channel.imageSize(w, h));
    EXPECT_FALSE(channel.play());
    channel.cropTargets(ObjectInfo{});
    ASSERT_EQ(view.crops.size(), 1u);
    EXPECT_TRUE(view.crops.back().targets.empty());

    ASSERT_TRUE(channel.login());
    EXPECT_TRUE(channel.isLogin());
    EXPECT_TRUE(channel.login());  // already logged in
    ASSERT_TRUE(channel.imageSize(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(view.ratioCalls, 1);
    ASSERT_TRUE(waitUntil([&] { return channel.hasImage(); }, 10000));
    {
        std::lock_guard<std::mutex> g(channel.frameMutex());
        const QImage& p = *channel.picture();
        EXPECT_EQ(p.format(), QImage::Format_RGB32);
        // The test pattern's first bar is a light grey, its third (cyan) has no red.
        const QRgb grey = p.pixel(10, 10), cyan = p.pixel(320 * 5 / 14, 10);
        EXPECT_GT(qGray(grey), 150);
        EXPECT_LT(qRed(cyan), 60);
        EXPECT_GT(qGreen(cyan), 150);
    }
    const QString shot = dir.filePath("shot.jpg");
    EXPECT_FALSE(channel.snapshot(shot));  // not playing
    ASSERT_TRUE(channel.play());
    EXPECT_EQ(view.plays, std::vector<bool>{true});
    // Every saved file is told to the storage housekeeping, like the thermal channel's.
    std::vector<QString> reported;
    FileHelpers::setWrittenHook([&](const QString& p) { reported.push_back(p); });
    const bool shotSaved = channel.snapshot(shot);
    FileHelpers::setWrittenHook(nullptr);
    ASSERT_TRUE(shotSaved);
    EXPECT_EQ(QImage(shot).size(), QSize(320, 240));
    EXPECT_EQ(reported, std::vector<QString>{QFileInfo(shot).absoluteFilePath()});

    ObjectInfo request;
    request.space = 1;
    request.count = 1;
    DetectedTarget t;
    t.box = QRect(100, 80, 40, 40);
    t.distance = 2.5f;
    request.targets.push_back(t);
    channel.cropTargets(request);
    ASSERT_EQ(view.crops.size(), 2u);
    ASSERT_EQ(view.crops.back().targets.size(), 1u);
    EXPECT_FALSE(view.crops.back().targets.front().picture.isNull());
    EXPECT_EQ(view.crops.back().targets.front().distance, 0.0f);

    channel.stop();
    EXPECT_FALSE(channel.isPlaying());
    EXPECT_FALSE(channel.snapshot(shot));
    channel.logout();
    EXPECT_FALSE(channel.isLogin());
    EXPECT_FALSE(channel.hasImage());
}

TEST(VisibleChannel, LoginFailsWithoutAStream) {
    zidevu::initGStreamer();
    FakeView view;
    view.config->visRtspUrl = "rtsp://127.0.0.1:9/camera1";
    BrxVisControl channel(&view);
    EXPECT_FALSE(channel.login());
    EXPECT_FALSE(channel.isLogin());
    view.config->visRtspUrl = "rtsp://127.0.0.1/" + QString(600, 'x');  // longer than the client takes
    EXPECT_FALSE(channel.login());
}

// A visible picture converts by the sample range its stream states: a luma of 16 is black in video range
// (limited or not stated) and stays 16 in full range; the other samples follow the same rule.
TEST(VisiblePicture, ConvertsByTheSampleRangeTheStreamStates)
{
    struct Case {
        int32_t range;
        uint8_t luma;
        int grey;
    } cases[] = {{0, 16, 0}, {1, 16, 0}, {2, 16, 16}, {0, 235, 255}, {2, 235, 235}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << ", luma " << int(c.luma));
        std::vector<uint8_t> y(4 * 4, c.luma), u(2 * 2, 128), v(2 * 2, 128);
        zidevu::DecodedInfo p;
        p.width = 4;
        p.height = 4;
        p.format = 0;
        p.data[0] = y.data();
        p.data[1] = u.data();
        p.data[2] = v.data();
        p.linesize[0] = 4;
        p.linesize[1] = 2;
        p.linesize[2] = 2;
        p.sampleRange = c.range;
        QImage out(4, 4, QImage::Format_RGB32);
        ASSERT_TRUE(convertVisiblePicture(p, &out));
        EXPECT_NEAR(qGreen(out.pixel(1, 1)), c.grey, 1);
    }
    zidevu::DecodedInfo other;
    other.format = 1;
    QImage out(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(convertVisiblePicture(other, &out));
}

// The last picture of a stream that died shows whoever stood there then: with the visible display style the
// thermal channel's records take their visible pictures from these crops. The faces come back without one,
// so they are still screened and recorded, and the channel says its stream is lost.
TEST(VisibleChannel, AStreamThatIsGoneGivesItsFacesBackWithoutCrops) {
    ChannelApp app;
    auto server = std::make_unique<TestServer>(std::vector<std::string>{"--size", "320x240"});
    ASSERT_FALSE(server->url().empty());
    FakeView view;
    view.config->name = "gate";
    view.config->visRtspUrl = QString::fromStdString(server->url());
    BrxVisControl channel(&view);
    view.control = &channel;
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitUntil([&] { return channel.hasImage(); }, 10000));
    ObjectInfo request;
    request.space = 1;
    request.count = 1;
    DetectedTarget t;
    t.box = QRect(100, 80, 40, 40);
    t.id = t.trackId = 5;
    request.targets.push_back(t);
    const auto cut = [&] {
        return !view.crops.empty() && !view.crops.back().targets.empty() &&
               !view.crops.back().targets.front().picture.isNull();
    };
    ASSERT_TRUE(waitUntil([&] {
        channel.cropTargets(request);
        return cut();
    }, 5000)) << "a live stream gives crops";
    EXPECT_FALSE(channel.isStreamLost());

    server->stop();  // the visible camera goes away
    server.reset();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    channel.cropTargets(request);
    ASSERT_FALSE(view.crops.empty());
    EXPECT_FALSE(cut()) << "a face cut from a picture 5 s old, of a stream that is gone";
    ASSERT_EQ(view.crops.back().targets.size(), 1u) << "the face is screened all the same";
    EXPECT_EQ(view.crops.back().targets.front().id, 5);
    EXPECT_TRUE(channel.isStreamLost());
    EXPECT_GT(channel.lastPictureMs(), 0);
    channel.stop();
    EXPECT_FALSE(channel.isStreamLost());
    channel.logout();
}
