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
#include "channel/visible/recentpictures.h"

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

// A request for the crop of one face in visible coordinates.
ObjectInfo oneFace(int64_t id)
{
    ObjectInfo request;
    request.space = 1;
    request.count = 1;
    DetectedTarget t;
    t.box = QRect(100, 80, 40, 40);
    t.id = t.trackId = id;
    request.targets.push_back(t);
    return request;
}

// The channel of `view` logged in to the stream at `url` and playing, its first picture decoded.
void startPlaying(BrxVisControl& channel, FakeView& view, const std::string& url)
{
    view.config->name = "gate";
    view.config->visRtspUrl = QString::fromStdString(url);
    view.control = &channel;
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitUntil([&] { return channel.hasImage(); }, 10000));
}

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
    BrxVisControl channel(&view);
    ASSERT_NO_FATAL_FAILURE(startPlaying(channel, view, server->url()));
    const ObjectInfo request = oneFace(5);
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

// A camera that sends two pictures a second and states no rate in its description keeps its faces' crops:
// each picture is current for a few of the stream's own periods, not for the 25-a-second default's 200 ms.
// And a face is cut from the picture of its thermal frame's time: a frame from long before any picture kept
// gets none.
TEST(VisibleChannel, ALowRateStreamThatStatesNoRateKeepsItsCrops) {
    ChannelApp app;
    TestServer server({"--size", "320x240", "--fps", "2", "--no-framerate"});
    ASSERT_FALSE(server.url().empty());
    FakeView view;
    BrxVisControl channel(&view);
    ASSERT_NO_FATAL_FAILURE(startPlaying(channel, view, server.url()));
    const ObjectInfo request = oneFace(0);
    // Two more pictures, so that the stream's rate is seen.
    const int64_t firstShown = channel.lastPictureMs();
    ASSERT_TRUE(waitUntil([&] { return channel.lastPictureMs() > firstShown; }, 5000));
    const int64_t secondShown = channel.lastPictureMs();
    ASSERT_TRUE(waitUntil([&] { return channel.lastPictureMs() > secondShown; }, 5000));

    int asked = 0, cut = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        channel.cropTargets(request);
        ++asked;
        if (!view.crops.back().targets.empty() && !view.crops.back().targets.front().picture.isNull())
            ++cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(cut, asked * 9 / 10) << cut << " of " << asked << " faces got a crop";

    ObjectInfo before = request;
    before.frameMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         (std::chrono::steady_clock::now() - std::chrono::seconds(60)).time_since_epoch())
                         .count();
    channel.cropTargets(before);
    ASSERT_EQ(view.crops.back().targets.size(), 1u);
    EXPECT_TRUE(view.crops.back().targets.front().picture.isNull()) << "a frame of a minute ago got today's face";
    channel.stop();
    channel.logout();
}

// The pictures kept for the crops: the one nearest a thermal frame's time, current for three of the stream's
// own periods (its mean spacing), else the stated one, else 25 a second; at least 200 ms.
TEST(RecentPictures, TheNearestPictureOfAFramesTimeWithinTheStreamsOwnPeriods)
{
    RecentPictures none;
    EXPECT_EQ(none.nearest(1000, 0), nullptr);
    EXPECT_EQ(none.staleAfterMs(0), 200);
    EXPECT_EQ(none.staleAfterMs(500), 1500);

    RecentPictures kept;
    std::vector<QImage*> images;
    for (int i = 0; i < 4; ++i) {  // one a second: 10000, 11000, 12000, 13000
        std::shared_ptr<QImage> image = kept.take(8, 8);
        images.push_back(image.get());
        kept.add(10000 + i * 1000, image);
    }
    EXPECT_EQ(kept.periodMs(40), 1000);  // the stated 25 a second is not what comes
    struct Case {
        int64_t frameMs;
        int picture;  // -1: none
    } cases[] = {{13100, 3}, {12400, 2}, {11600, 2}, {10200, 0}, {15900, 3}, {16100, -1}, {6900, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameMs);
        const RecentPictures::Picture* p = kept.nearest(c.frameMs, 40);
        if (c.picture < 0) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->image.get(), images[size_t(c.picture)]);
        }
    }
    // A full history decodes into its oldest picture, unless someone still holds it.
    for (int i = 4; i < RecentPictures::kKept; ++i)
        kept.add(10000 + i * 1000, kept.take(8, 8));
    std::shared_ptr<QImage> next = kept.take(8, 8);
    EXPECT_EQ(next.get(), images[0]);
    kept.add(20000, next);
    const std::shared_ptr<QImage> held = kept.nearest(11000, 40)->image;
    EXPECT_NE(kept.take(8, 8).get(), held.get());
    EXPECT_NE(kept.take(16, 8)->size(), QSize(8, 8));
}
