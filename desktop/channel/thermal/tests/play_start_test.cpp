// A start of processing after the first one since the link asks the camera for its current calibration, and
// waits up to a second for a camera that does not answer: neither a stop and play nor the plays of several
// such cameras hold the GUI thread for it, the channel shows it is starting meanwhile and plays once its start
// has answered. A stop, logout or end of the channel while a start asks leaves nothing processing and hears
// nothing of it; a play asked twice starts once; a start that fails is told; a play whose stream ended under
// it starts again whole.
#include "camsim_fixture.h"
#include "channel_fixture.h"
#include "channel_records.h"
#include "fake_sdk.h"
#include "GuiStallMeter.h"

#include "channel/thermal/linkattempt.h"
#include "stream/stream_control.h"

#include <QSignalSpy>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::SimCamera;

// Well under the second a start waits for a camera that does not answer, far over what a play or stop takes
// on a loaded machine.
constexpr qint64 kStallBoundMs = 400;

// The time a later start waits for a camera that does not answer (two asks of 500 ms), with room.
constexpr int kAskedOutMs = 1500;

// A camera that answers its calibration at the link, its view, and the channel of that view.
struct AskedCamera {
    SimCamera sim;
    RecordingView view;
    std::unique_ptr<BrxIrControl> channel;

    bool start(const std::string& address)
    {
        if (!sim.startCalibrated(address, camtest::kW, camtest::kH))
            return false;
        camtest::pointAt(view, address);
        channel = std::make_unique<BrxIrControl>(&view, nullptr);
        return true;
    }
    // Stays linked and streaming, but asked for its calibration it answers no more.
    void stopAnswering() { sim.camera->setFault(camsim::word::kCalibration, camsim::Fault::kDrop); }
    size_t asked() const { return sim.camera->count(camsim::word::kCalibration); }
    size_t streamsAsked() const { return sim.camera->count(brx::kWordStreamStart); }
    // Playing, with frames measured since `measured`.
    bool playsSince(int measured) const
    {
        return channel->isPlaying() && channel->hasImage() && view.scripted.measured.load() > measured;
    }
};

// Runs `act` inside the meter's run, before any event is handled, so that the time it holds the thread counts;
// then runs until `done`.
bool measureWhile(GuiStallMeter& meter, const std::function<void()>& act, const std::function<bool()>& done,
                  int timeoutMs)
{
    bool acted = false;
    return meter.runUntil([&] {
        if (!acted) {
            act();
            acted = true;
        }
        return done();
    }, timeoutMs);
}

} // namespace

class PlayStart : public ChannelTest {
protected:
    void TearDown() override
    {
        LinkAttempt::waitForAll();
        ChannelTest::TearDown();
    }
    // Links and plays the camera once: that first start takes the calibration its link asked for.
    void linkAndPlay(AskedCamera& c)
    {
        ASSERT_TRUE(c.channel->login());
        ASSERT_TRUE(c.channel->play());
        ASSERT_TRUE(waitFor([&] { return c.playsSince(0); }));
    }
};

TEST_F(PlayStart, NeitherStopThenPlayNorPlayingFourCamerasHoldsTheGuiThreadWhileTheyLeaveTheirCalibrationAskUnanswered)
{
    const char* addresses[] = {"127.0.0.81", "127.0.0.82", "127.0.0.83", "127.0.0.84"};
    AskedCamera cameras[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(cameras[i].start(addresses[i]));
        ASSERT_NO_FATAL_FAILURE(linkAndPlay(cameras[i]));
        EXPECT_EQ(cameras[i].asked(), 1u) << "the link asked, the first start did not";
        cameras[i].stopAnswering();
    }

    // Stop then Play of one camera: it is starting at once, and plays once its start has asked the camera.
    AskedCamera& first = cameras[0];
    const size_t asked = first.asked();
    int measured = 0;
    bool startingShown = false;
    GuiStallMeter one;
    ASSERT_TRUE(measureWhile(one, [&] {
        first.channel->stop();
        measured = first.view.scripted.measured.load();
        EXPECT_TRUE(first.channel->play());
        startingShown = first.channel->isWaitingToPlay() && !first.channel->isPlaying();
    }, [&] { return first.playsSince(measured); }, 10000));
    EXPECT_LT(one.longestMs(), GuiStallMeter::bound(kStallBoundMs)) << "stop, play";
    EXPECT_TRUE(startingShown);
    EXPECT_FALSE(first.channel->isWaitingToPlay());
    EXPECT_EQ(first.asked() - asked, 2u) << "the later start asked the camera for its current calibration";
    EXPECT_TRUE(first.channel->workerRunning());
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 4);
    EXPECT_EQ(first.view.playNotices, (std::vector<bool>{true, false, true}));

    // All four stopped, then played in one turn of the event loop.
    int before[4] = {};
    for (int i = 0; i < 4; ++i) {
        cameras[i].channel->stop();
        before[i] = cameras[i].view.scripted.measured.load();
    }
    GuiStallMeter all;
    auto allPlaying = [&] {
        for (int i = 0; i < 4; ++i)
            if (!cameras[i].playsSince(before[i]))
                return false;
        return true;
    };
    ASSERT_TRUE(measureWhile(all, [&] {
        for (AskedCamera& c : cameras)
            EXPECT_TRUE(c.channel->play());
    }, allPlaying, 20000));
    EXPECT_LT(all.longestMs(), GuiStallMeter::bound(kStallBoundMs)) << "four plays";
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 4);
    std::printf("cameras that do not answer their calibration ask: longest GUI stall %s in stop / play, %s in "
                "the plays of four\n", one.text().c_str(), all.text().c_str());
    for (AskedCamera& c : cameras) {
        c.channel->stop();
        c.channel->logout();
    }
}

// What ends the play while its start waits for the camera: the channel hears nothing of that start, no frame
// of it reaches the channel, and its stream is stopped (or its SDK channel freed) once the ask has ended.
TEST_F(PlayStart, AStopLogoutOrEndOfTheChannelWhileItsStartAsksTheCameraLeavesNothingProcessing)
{
    AskedCamera c;
    ASSERT_TRUE(c.start("127.0.0.85"));
    c.stopAnswering();
    enum End { kStop, kStopAndPlayAgain, kStopAndPlayOnceReturned, kLogout, kDestroy };
    const struct {
        const char* what;
        End end;
    } cases[] = {{"stop", kStop},
                 {"stop and play again at once", kStopAndPlayAgain},
                 {"stop and play again once the start has returned, its answer not yet heard",
                  kStopAndPlayOnceReturned},
                 {"logout", kLogout},
                 {"the channel destroyed", kDestroy}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (!c.channel)
            c.channel = std::make_unique<BrxIrControl>(&c.view, nullptr);
        ASSERT_NO_FATAL_FAILURE(linkAndPlay(c));
        c.channel->stop();
        QSignalSpy failed(c.channel.get(), &BrxIrControl::signalPlayFailed);
        const std::weak_ptr<CBrxDevice> device = c.channel->device();
        const size_t asked = c.asked();
        const size_t notices = c.view.playNotices.size();
        ASSERT_TRUE(c.channel->play());
        ASSERT_TRUE(waitFor([&] { return c.asked() > asked; }, 5000)) << "the start asks the camera";
        ASSERT_FALSE(c.channel->isPlaying());
        if (k.end == kStopAndPlayOnceReturned) {
            // Its stream runs and its answer waits in the queue: no event is handled meanwhile.
            ASSERT_TRUE(camtest::eventually([&] { return device.lock()->isProcessingImage() != 0; }, 5000));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }

        GuiStallMeter meter;
        int measured = 0;
        ASSERT_TRUE(measureWhile(meter, [&] {
            switch (k.end) {
            case kStop: c.channel->stop(); break;
            case kStopAndPlayAgain:
            case kStopAndPlayOnceReturned:
                c.channel->stop();
                EXPECT_TRUE(c.channel->play());
                break;
            case kLogout: c.channel->logout(); break;
            case kDestroy: c.channel.reset(); break;
            }
            measured = c.view.scripted.measured.load();
        }, [] { return true; }, 1000));
        EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(kStallBoundMs));

        if (k.end == kStopAndPlayAgain || k.end == kStopAndPlayOnceReturned) {
            // The second start waits for the first to stop what it made, then asks on its own; the first one's
            // answer is not heard.
            ASSERT_TRUE(waitFor([&] { return c.playsSince(measured); }, 10000));
            EXPECT_EQ(failed.count(), 0);
            EXPECT_EQ(c.view.playNotices.size(), notices + 2);
            EXPECT_EQ(c.view.playNotices.back(), true);
            c.channel->stop();
            c.channel->logout();
            continue;
        }
        // Long enough for the start to have asked out and the link thread to have stopped its stream.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kAskedOutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(camtest::eventually([&] {
            const std::shared_ptr<CBrxDevice> d = device.lock();
            return !d || !d->isProcessingImage();
        }, 5000)) << "left processing";
        QCoreApplication::processEvents();
        EXPECT_EQ(c.view.scripted.measured.load(), measured) << "a frame reached the ended play";
        // Stopped, and nothing played since (the end of a channel tells its stop once more as it logs out).
        ASSERT_GT(c.view.playNotices.size(), notices);
        for (size_t i = notices; i < c.view.playNotices.size(); ++i)
            EXPECT_FALSE(c.view.playNotices[i]);
        if (k.end == kStop) {
            EXPECT_EQ(failed.count(), 0);
            EXPECT_FALSE(c.channel->isPlaying());
            EXPECT_FALSE(c.channel->isWaitingToPlay());
            EXPECT_FALSE(c.channel->workerRunning());
            EXPECT_TRUE(c.channel->isLogin());
            c.channel->logout();
        } else {
            // Nobody holds the device any more: its SDK channel is given back, off the GUI thread.
            EXPECT_TRUE(camtest::eventually([&] { return device.expired(); }, 5000));
            if (c.channel) {
                EXPECT_EQ(failed.count(), 0);
            }
        }
        EXPECT_EQ(BrxIrControl::playingThermalChannels(), 0);
    }
}

TEST_F(PlayStart, APlayAskedAgainWhileItsStartRunsStartsOnceAndAStartThatFailsIsTold)
{
    ScopedBrxApi api;  // before the channel, after its link threads
    AskedCamera c;
    ASSERT_TRUE(c.start("127.0.0.86"));
    ASSERT_NO_FATAL_FAILURE(linkAndPlay(c));
    c.stopAnswering();
    c.channel->stop();

    QSignalSpy failed(c.channel.get(), &BrxIrControl::signalPlayFailed);
    const size_t streams = c.streamsAsked();
    int measured = c.view.scripted.measured.load();
    ASSERT_TRUE(c.channel->play());
    EXPECT_TRUE(c.channel->play());
    EXPECT_TRUE(c.channel->playWhenLinked());
    ASSERT_TRUE(waitFor([&] { return c.playsSince(measured); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(c.streamsAsked() - streams, 1u);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 1);
    c.channel->stop();

    // The SDK refuses the next start: told once it has answered, nothing plays, and the play after it works.
    static std::atomic<int> refusals{0};
    refusals = 1;
    static decltype(&BRX_StartProcessImage) real = nullptr;
    real = api.real().StartProcessImage;
    api->StartProcessImage = [](uint32_t channel, const OutputPara* para, NewFrameCallBack callback,
                                int32_t dataType, uint64_t user) -> BRX_BOOL {
        if (refusals.fetch_sub(1) > 0)
            return 0;
        return real(channel, para, callback, dataType, user);
    };
    ASSERT_TRUE(c.channel->play());
    EXPECT_TRUE(c.channel->isWaitingToPlay());
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }, 10000));
    EXPECT_FALSE(c.channel->isPlaying());
    EXPECT_FALSE(c.channel->isWaitingToPlay());
    EXPECT_FALSE(c.channel->workerRunning());
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 0);
    measured = c.view.scripted.measured.load();
    ASSERT_TRUE(c.channel->play());
    ASSERT_TRUE(waitFor([&] { return c.playsSince(measured); }, 10000));
    EXPECT_EQ(failed.count(), 1);
    c.channel->stop();
    c.channel->logout();
    c.channel.reset();
    LinkAttempt::waitForAll();  // before the SDK calls are put back
}

// The stream ended under the play (the SDK's own restart stops it for a while, a link made anew replaces the
// device): a play asked then starts the whole play again, once.
TEST_F(PlayStart, APlayWhoseStreamEndedUnderItStartsAgainWhole)
{
    AskedCamera c;
    ASSERT_TRUE(c.start("127.0.0.87"));
    ASSERT_NO_FATAL_FAILURE(linkAndPlay(c));
    c.channel->device()->stopProcessing();
    ASSERT_FALSE(c.channel->isPlaying());
    const int measured = c.view.scripted.measured.load();
    ASSERT_TRUE(c.channel->play());
    ASSERT_TRUE(waitFor([&] { return c.playsSince(measured); }, 10000));
    EXPECT_TRUE(c.channel->workerRunning());
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 1);
    EXPECT_EQ(c.view.playNotices, (std::vector<bool>{true, false, true}));
    c.channel->stop();
    EXPECT_EQ(BrxIrControl::playingThermalChannels(), 0);
    c.channel->logout();
}
