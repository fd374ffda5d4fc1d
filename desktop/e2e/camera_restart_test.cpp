// A camera that restarts while it is screened, at real link timing: it goes on answering the heart beat but
// sends no frame and has forgotten the link. The channel shows that it is reconnecting, the stream is asked for
// again after the silence limit, the camera is linked anew, and the people who pass after the restart are
// recorded.
#include "ScreeningRig.h"

#include "AlarmOutEventLoop.h"
#include "EventWait.h"
#include "channel/thermal/brxircontrol.h"
#include "camsim/camsim.h"
#include "net/link_timing.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {
constexpr uint32_t kStreamStart = 0x5BB5B563u;
}

TEST(CameraRestart, ARestartedCameraIsRelinkedWithinTheSilenceLimitAndThePassersAfterItAreRecorded)
{
    ScreeningFolder folder;
    ASSERT_TRUE(folder.ready) << folder.error;
    std::string error;
    brx::setLinkTimeScale(1);
    AlarmOutEventLoop::instance();
    {
        ScreeningRig rig;
        auto& cam = rig.addSimulated("127.0.0.238", 384, 288, 7301);
        ASSERT_TRUE(rig.start(&error)) << error;
        ASSERT_TRUE(waitUntil([&] { return cam.control->trackedFrames() > 10; }, 20000));

        cam.camera->restart(true);
        QElapsedTimer restarted;
        restarted.start();
        const int framesAtRestart = cam.control->frameCount();
        // No frame comes; the channel says it is reconnecting once the silence limit has passed.
        ASSERT_TRUE(waitUntil([&] { return cam.control->isReconnecting(); }, int(brx::kSilenceLimitMs) + 5000));
        EXPECT_GE(restarted.elapsed(), qint64(brx::kSilenceLimitMs) - 500);
        EXPECT_LE(cam.control->frameCount(), framesAtRestart + 2);

        // Asked for the stream again, the camera stays silent (it wants a link first): the channel relinks.
        ASSERT_TRUE(waitUntil([&] { return cam.control->frameCount() > framesAtRestart + 25; },
                              int(brx::kSilenceLimitMs) * 5 / 4 + 8000 - int(restarted.elapsed())))
            << "frames " << cam.control->frameCount() << " at restart " << framesAtRestart;
        const qint64 back = restarted.elapsed();
        EXPECT_LE(back, qint64(brx::kSilenceLimitMs) * 5 / 4 + 8000) << back << " ms";
        std::printf("frames back %lld ms after the restart\n", static_cast<long long>(back));
        EXPECT_EQ(cam.camera->count(camsim::word::kLinkRequest), 2u);
        EXPECT_GE(cam.camera->count(kStreamStart), 3u);
        EXPECT_TRUE(waitUntil([&] { return !cam.control->isReconnecting(); }, 3000));
        EXPECT_TRUE(cam.control->isPlaying());

        // People who pass after the restart are recorded, in the database too.
        const int recordsBack = cam.records.load();
        const StoredCounts storedBack = storedCounts();
        ASSERT_TRUE(waitUntil([&] { return cam.records.load() > recordsBack; }, 45000))
            << "no record after the restart";
        ASSERT_TRUE(waitUntil([&] { return storedCounts().records > storedBack.records; }, 10000));
        rig.stop();
    }
}
