// The face detector loads its model off the GUI thread: a play does not wait for it, the pictures play and
// are measured meanwhile, and frames reach the detector only once it runs. A play that ends while the model
// loads (stop, logout, the channel destroyed) neither waits for the load nor hears its answer, and a play right
// after such a stop loads only once the load before it has ended and been undone.
#include "camsim_fixture.h"
#include "channel_fixture.h"
#include "channel_records.h"
#include "GuiStallMeter.h"

#include "MySignal.h"
#include "channel/thermal/linkattempt.h"

#include <cstdio>

#include <QSignalSpy>

namespace {

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::ScriptedDetector;
using camtest::SimCamera;

// Well under the load's time, far over what a play or stop takes on a loaded machine.
constexpr qint64 kCallBoundMs = 300;

// Lets queued answers arrive for a while.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

class DetectorLoad : public ChannelTest {
protected:
    // A camera at `address` that answers its calibration query (a start of processing after the first asks for
    // it, and one that never answers holds that play for a second: the stream's wait, not the detector's),
    // and the view of it.
    void startCamera(const std::string& address)
    {
        ASSERT_TRUE(sim.startCalibrated(address, camtest::kW, camtest::kH));
        camtest::pointAt(view, address);
    }
    static std::shared_ptr<ScriptedDetector> loadingFor(int ms)
    {
        auto detector = std::make_shared<ScriptedDetector>();
        detector->initMs = ms;
        return detector;
    }

    SimCamera sim;
    RecordingView view;
};

TEST_F(DetectorLoad, TheFramesPlayWhileTheDetectorLoadsAndReachItOnlyOnceItRuns)
{
    ASSERT_NO_FATAL_FAILURE(startCamera("127.0.0.218"));
    auto detector = loadingFor(2500);
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(channel.play());
    EXPECT_LT(call.elapsed(), GuiStallMeter::bound(kCallBoundMs)) << "play waited for the detector's model";

    ASSERT_TRUE(waitFor([&] { return channel.hasImage() && view.scripted.measured.load() >= 5; }, 10000));
    EXPECT_TRUE(detector->initRunning) << "the picture came only after the load";
    EXPECT_EQ(detector->tracks.load(), 0);
    EXPECT_EQ(channel.trackedFrames(), 0);

    ASSERT_TRUE(waitFor([&] { return detector->tracks.load() >= 3; }));
    EXPECT_EQ(detector->inits.load(), 1);
    EXPECT_EQ(detector->untimelyTracks.load(), 0);
    EXPECT_EQ(detector->overlaps.load(), 0);
    {
        std::lock_guard<std::mutex> l(detector->m);
        EXPECT_EQ(detector->name, view.config->name) << "the detector knows its device before it starts";
    }
    EXPECT_FALSE(channel.detectorFailure().failed());
    channel.stop();
    EXPECT_TRUE(waitFor([&] { return detector->releases.load() == 1; }));
}

TEST_F(DetectorLoad, APlayEndedWhileItsDetectorLoadsNeitherWaitsForItNorHearsItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startCamera("127.0.0.219"));
    enum class End { Stop, Logout, Destroy };
    const struct {
        const char* what;
        End end;
    } cases[] = {{"stopped", End::Stop}, {"logged out", End::Logout}, {"destroyed", End::Destroy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto detector = loadingFor(1200);
        detector->initCodes = {-4};  // an answer that would put a line over the cell and into the strip
        auto channel = std::make_unique<BrxIrControl>(&view, detector);
        ASSERT_TRUE(channel->login());
        ASSERT_TRUE(channel->play());
        ASSERT_TRUE(waitFor([&] { return detector->initRunning.load(); }, 5000));
        QSignalSpy told(mySignal, &MySignal::signalDetectorFailed);

        QElapsedTimer call;
        call.start();
        if (c.end == End::Stop)
            channel->stop();
        else if (c.end == End::Logout)
            channel->logout();
        else
            channel.reset();
        EXPECT_LT(call.elapsed(), GuiStallMeter::bound(kCallBoundMs)) << "the end waited for the detector's model";
        EXPECT_TRUE(detector->initRunning) << "the case ended the play after the load";

        // The load ends on its own and undoes itself; what it answers reaches nobody.
        ASSERT_TRUE(waitFor([&] { return detector->releases.load() == 1 && !detector->initRunning; }, 10000));
        settle(300);
        EXPECT_EQ(told.count(), 0);
        if (channel) {
            EXPECT_FALSE(channel->detectorFailure().failed());
            EXPECT_FALSE(channel->workerRunning());
        }
        EXPECT_EQ(detector->inits.load(), 1);
        EXPECT_EQ(detector->releases.load(), 1);
        EXPECT_EQ(detector->overlaps.load(), 0) << "released while it loaded";
        EXPECT_EQ(detector->tracks.load(), 0);
    }
}

TEST_F(DetectorLoad, APlayRightAfterAStopLoadsItsDetectorOnceTheLoadBeforeHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(startCamera("127.0.0.222"));
    auto detector = loadingFor(1000);
    detector->initCodes = {-4, 0};  // the stopped play's load fails, the new one's works
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    QSignalSpy told(mySignal, &MySignal::signalDetectorFailed);
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return detector->initRunning.load(); }, 5000));
    channel.stop();
    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(channel.play());
    EXPECT_LT(call.elapsed(), GuiStallMeter::bound(kCallBoundMs));

    ASSERT_TRUE(waitFor([&] { return detector->tracks.load() >= 3; }, 15000));
    EXPECT_EQ(detector->inits.load(), 2);
    EXPECT_EQ(detector->releases.load(), 1);
    EXPECT_EQ(detector->overlaps.load(), 0) << "the second load began while the first ran";
    EXPECT_EQ(detector->untimelyTracks.load(), 0) << "the first load's undoing stopped the second's detector";
    settle(200);
    EXPECT_EQ(told.count(), 0) << "the stopped play's failure is told over a camera that screens";
    EXPECT_FALSE(channel.detectorFailure().failed());
    channel.stop();
    EXPECT_TRUE(waitFor([&] { return detector->releases.load() == 2; }));
    EXPECT_EQ(detector->overlaps.load(), 0);
}

// A play that ends while its detector still waits for its turn behind another camera's load
// (Play all, then Stop all or the exit, with a model that takes seconds) never needs that load: none is made.
// Made anyway, each withdrawn load holds the process's one turn for its whole time, so the cameras played next
// screen that much later and the program's end waits for every one of them.
TEST_F(DetectorLoad, APlayEndedWhileItsDetectorWaitsForItsTurnLoadsNothingAndHoldsNoThread)
{
    ASSERT_NO_FATAL_FAILURE(startCamera("127.0.0.226"));
    SimCamera otherSim;
    RecordingView otherView;
    ASSERT_TRUE(otherSim.startCalibrated("127.0.0.227", camtest::kW, camtest::kH));
    camtest::pointAt(otherView, "127.0.0.227");
    auto loading = loadingFor(1500), waiting = loadingFor(6000);
    BrxIrControl first(&view, loading), second(&otherView, waiting);
    ASSERT_TRUE(first.login());
    ASSERT_TRUE(second.login());
    ASSERT_TRUE(first.play());
    ASSERT_TRUE(waitFor([&] { return loading->initRunning.load(); }, 5000));
    ASSERT_TRUE(second.play());
    ASSERT_TRUE(waitFor([&] { return second.isPlaying(); }, 5000));
    ASSERT_TRUE(loading->initRunning) << "the case needs the second start to wait for the first one's turn";
    second.stop();
    first.stop();
    // What the program's end waits for (LinkThreads::waitAtAppEnd): the loads still under way or to come.
    QElapsedTimer exitWait;
    exitWait.start();
    LinkAttempt::waitForAll();
    std::printf("[ detector ] after both plays ended the link threads took %lld ms more; the stopped play's "
                "detector loaded %d time(s)\n", static_cast<long long>(exitWait.elapsed()), waiting->inits.load());
    // The rest of the first load (under 1.5 s) is waited for; the withdrawn one's 6 s are not.
    EXPECT_LT(exitWait.elapsed(), 4500) << "the end waited for a load nobody needs";
    ASSERT_TRUE(waitFor([&] { return loading->releases.load() == 1; }, 10000));
    settle(200);
    EXPECT_EQ(waiting->inits.load(), 0) << "the stopped play's detector loaded its model after the other one's";
    EXPECT_TRUE(waitFor([&] { return waiting->releases.load() == waiting->inits.load(); }, 5000));
}

// Stop, Play, Stop and Play again while one load runs: the play between, withdrawn before its turn, loads
// nothing, and the last one's load still waits until the running one has ended and been undone.
TEST_F(DetectorLoad, APlayWithdrawnBetweenTwoOthersLoadsNothingAndTheNextStillWaitsForTheFirstsRelease)
{
    ASSERT_NO_FATAL_FAILURE(startCamera("127.0.0.228"));
    auto detector = loadingFor(1500);
    BrxIrControl channel(&view, detector);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return detector->initRunning.load(); }, 5000));
    channel.stop();
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.isPlaying(); }, 5000));  // its detector's start has begun
    channel.stop();
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(detector->initRunning) << "the case needs the plays between to come during the first load";

    ASSERT_TRUE(waitFor([&] { return detector->tracks.load() >= 3; }, 15000));
    EXPECT_EQ(detector->inits.load(), 2) << "the withdrawn play loaded its model";
    EXPECT_EQ(detector->releases.load(), 1);
    EXPECT_EQ(detector->overlaps.load(), 0) << "the last load began before the first was undone";
    EXPECT_EQ(detector->untimelyTracks.load(), 0);
    channel.stop();
    EXPECT_TRUE(waitFor([&] { return detector->releases.load() == 2; }));
}
