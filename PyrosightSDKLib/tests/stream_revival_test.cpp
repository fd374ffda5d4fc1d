// A camera that restarts while linked goes on answering the heart beat, so its link looks alive, but sends no
// frame: the stream is asked for again after the silence limit and, when the camera also forgot the link, the
// channel relinks. Pulse streams, whose frames come only when asked for, are left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "platform/clock.h"
#include "camsim/camsim.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

constexpr uint32_t kChannel = 7;
constexpr uint32_t kStreamStart = 0x5BB5B563u;
constexpr int W = 160, H = 120;
constexpr int kScale = 10;
constexpr uint32_t kBeatMs = 2000 / kScale;      // heart beat every 200 ms
constexpr uint32_t kSilenceMs = 20000 / kScale;  // silence limit 2 s

std::atomic<int> g_frames{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_frames; }

// The heart beat judges silence by a clock the test holds: it moves, and the heart beat runs, only when the test
// says, so how long the stream was silent is exactly what the test made it, however slow the machine is.
class SilentStream : public ::testing::Test, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    brx::holdWatchClock(true);  // before the heart beat starts
    g_frames = 0;
    streamtest::openReconnectingChannel(kChannel, reconnects, kScale);
  }
  void TearDown() override {
    streamtest::closeReconnectingChannel(kChannel, *this);
    brx::holdWatchClock(false);
  }
  void link(const char* address) {
    camsim::Config cfg;
    cfg.address = address;
    camsim::StreamConfig sc;
    sc.intervalMs = 20;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    cam->setCalibrationRecord(camsim::Scene::standard(W, H).calibrationRecord("camsim linear", 30000, 30000));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(address), 1000), 1) << std::hex << BRX_GetLastError();
  }
  bool framesGrowBy(int n, int timeoutMs) {
    const int from = g_frames.load();
    return nettest::eventually([&] { return g_frames.load() >= from + n; }, timeoutMs);
  }
  // One heart beat, a period later by the held clock; done once the beat has run and the camera's answer to it
  // is in (so the camera itself never counts as silent).
  ::testing::AssertionResult beat() {
    const size_t beats = cam->count(camsim::word::kHeartBeat);
    const uint64_t advance = brx::advanceWatchClock(kBeatMs);
    if (!nettest::eventually([&] { return brx::beatsFinished() >= advance; }, 10000))
      return ::testing::AssertionFailure() << "the heart beat did not run";
    if (BRX_IsLinked(kChannel) &&
        (!cam->waitFor(camsim::word::kHeartBeat, beats + 1, 5000) ||
         !nettest::eventually([] { return BRX_GetRecentHeartBeat(kChannel) == 0; }, 5000)))
      return ::testing::AssertionFailure() << "the camera's heart-beat answer did not come";
    return ::testing::AssertionSuccess();
  }
  // Beats while the stream brings frames: each beat waits for a frame first, so the stream is never silent.
  ::testing::AssertionResult beatsWithFrames(int n) {
    for (int i = 0; i < n; ++i) {
      if (!framesGrowBy(1, 5000)) return ::testing::AssertionFailure() << "no frame before beat " << i;
      auto r = beat();
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  size_t lostReports() {
    size_t n = 0;
    for (int32_t s : reconnects.get()) n += s == 1;
    return n;
  }

  const OutputPara para{W, H, W, H, 16, H};
  nettest::ReconnectLog reconnects;  // outlives the channel
};

}  // namespace

TEST_F(SilentStream, ARestartedCameraStreamsAgainAfterTheSilenceLimit) {
  const struct {
    const char* address;
    bool forgetsLink;
    size_t linkRequests;  // after the restart
  } cases[] = {
      {"127.0.0.233", false, 1},  // asking for the stream again is enough
      {"127.0.0.234", true, 2},   // the camera streams only to a linked host: the channel relinks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_NO_FATAL_FAILURE(link(c.address));
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(beatsWithFrames(3));

    // Frames stop; the heart beat goes on being answered. The stream is asked for again at the first beat that
    // finds it silent for the limit, and not before. The last frame comes at the clock's present reading.
    ASSERT_TRUE(framesGrowBy(1, 5000));
    cam->restart(c.forgetsLink);
    ASSERT_TRUE(nettest::eventually([&] { return !framesGrowBy(1, 300); }, 3000)) << "frames went on";
    uint32_t silentMs = 0;
    while (lostReports() == 0 && silentMs <= kSilenceMs + kBeatMs) {
      ASSERT_TRUE(beat());
      silentMs += kBeatMs;
    }
    EXPECT_GE(silentMs, kSilenceMs);
    EXPECT_LE(silentMs, kSilenceMs + kBeatMs);
    ASSERT_TRUE(cam->waitFor(kStreamStart, 2, 3000)) << "the stream was not asked for again";
    EXPECT_EQ(cam->count(camsim::word::kLinkRequest), 1u);

    if (c.forgetsLink) {
      // The new request brings nothing; within a quarter of the limit the channel links anew.
      for (uint32_t ms = 0; ms < kSilenceMs / 4 + kBeatMs && cam->count(camsim::word::kLinkRequest) == 1;
           ms += kBeatMs)
        ASSERT_TRUE(beat());
      ASSERT_TRUE(cam->waitFor(camsim::word::kLinkRequest, 2, 3000)) << "no relink";
    }
    ASSERT_TRUE(framesGrowBy(5, 5000)) << "the stream never came back";
    ASSERT_TRUE(beatsWithFrames(1));
    EXPECT_EQ(cam->count(camsim::word::kLinkRequest), c.linkRequests);
    EXPECT_EQ(BRX_IsLinked(kChannel), 1);
    EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
    // The owner is told the picture was lost and is back.
    ASSERT_TRUE(nettest::eventually([&] { auto s = reconnects.get(); return !s.empty() && s.back() == 2; }, 1000));
    EXPECT_EQ(reconnects.get().front(), 1);

    // A stream that keeps coming is not asked for again, however long it runs.
    const size_t starts = cam->count(kStreamStart);
    ASSERT_TRUE(beatsWithFrames(int(2 * kSilenceMs / kBeatMs)));
    EXPECT_EQ(cam->count(kStreamStart), starts);
    EXPECT_EQ(cam->count(camsim::word::kLinkRequest), c.linkRequests);

    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
    std::lock_guard<std::mutex> g(reconnects.m);
    reconnects.states.clear();
  }
}

TEST_F(SilentStream, APulseStreamOrReconnectionOffLeavesASilentStreamAlone) {
  const struct {
    const char* address;
    bool pulse;
    bool reconnection;
  } cases[] = {
      {"127.0.0.235", true, true},   // pulse frames come only when asked for
      {"127.0.0.236", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    BRX_EnableAutoReConnect(1);
    ASSERT_NO_FATAL_FAILURE(link(c.address));
    if (c.pulse) {
      ASSERT_EQ(BRX_StartProcessPulseImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
      ASSERT_TRUE(cam->waitFor(kStreamStart, 1, 1000));
    } else {
      ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
      ASSERT_TRUE(beatsWithFrames(3));
    }
    BRX_EnableAutoReConnect(c.reconnection ? 1 : 0);
    cam->restart(false);
    for (uint32_t ms = 0; ms < 2 * kSilenceMs; ms += kBeatMs) ASSERT_TRUE(beat());
    EXPECT_EQ(cam->count(kStreamStart), 1u);
    EXPECT_EQ(cam->count(camsim::word::kLinkRequest), 1u);
    EXPECT_TRUE(reconnects.get().empty());

    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}
