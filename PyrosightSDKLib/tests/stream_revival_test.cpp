// A camera that restarts while linked goes on answering the heart beat, so its link looks alive, but sends no
// frame: the stream is asked for again after the silence limit and, when the camera also forgot the link, the
// channel relinks. Pulse streams, whose frames come only when asked for, are left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

constexpr uint32_t kChannel = 7;
constexpr uint32_t kStreamStart = 0x5BB5B563u;
constexpr int W = 160, H = 120;
constexpr int kScale = 10;                     // heart beat every 200 ms
constexpr int kSilenceMs = 20000 / kScale;     // silence limit 2 s

std::atomic<int> g_frames{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_frames; }

class SilentStream : public ::testing::Test, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    brx::setLinkTimeScale(kScale);
    BRX_EnableAutoReConnect(1);
    g_frames = 0;
    streamtest::openChannel(kChannel);
    BRX_SetReConnectCallBack(kChannel, &nettest::ReconnectLog::callback, reinterpret_cast<uint64_t>(&reconnects));
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    stopCamera();
    BRX_EnableAutoReConnect(1);
    brx::setLinkTimeScale(1);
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

  const OutputPara para{W, H, W, H, 16, H};
  nettest::ReconnectLog reconnects;  // outlives the channel
};

}  // namespace

TEST_F(SilentStream, ARestartedCameraStreamsAgainWithinTheSilenceLimitAndAFewBeats) {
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
    ASSERT_TRUE(framesGrowBy(5, 3000));

    cam->restart(c.forgetsLink);
    const auto restarted = std::chrono::steady_clock::now();
    // Frames stop; the heart beat goes on being answered, so nothing happens before the silence limit.
    ASSERT_TRUE(nettest::eventually([&] { return framesGrowBy(1, 300) == false; }, 2000));
    EXPECT_EQ(cam->count(kStreamStart), 1u);
    EXPECT_EQ(BRX_IsLinked(kChannel), 1);

    // Silence limit, a quarter of it for the new stream's first frame when a relink is needed, and three
    // heart beats of slack.
    ASSERT_TRUE(framesGrowBy(5, kSilenceMs * 5 / 4 + 3000)) << "the stream never came back";
    const auto back = std::chrono::steady_clock::now() - restarted;
    EXPECT_GE(back, std::chrono::milliseconds(kSilenceMs - 300));
    EXPECT_GE(cam->count(kStreamStart), 2u);
    EXPECT_EQ(cam->count(camsim::word::kLinkRequest), c.linkRequests);
    EXPECT_EQ(BRX_IsLinked(kChannel), 1);
    EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
    // The owner is told the picture was lost and is back.
    ASSERT_TRUE(nettest::eventually([&] { auto s = reconnects.get(); return !s.empty() && s.back() == 2; }, 1000));
    EXPECT_EQ(reconnects.get().front(), 1);

    // A stream that keeps coming is not asked for again.
    const size_t starts = cam->count(kStreamStart);
    EXPECT_TRUE(framesGrowBy(kSilenceMs * 2 / 20, kSilenceMs * 3));
    EXPECT_EQ(cam->count(kStreamStart), starts);

    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
    std::lock_guard<std::mutex> g(reconnects.m);
    reconnects.states.clear();
  }
}

TEST_F(SilentStream, APulseStreamWaitsForItsRequestsHoweverLongTheyTake) {
  ASSERT_NO_FATAL_FAILURE(link("127.0.0.235"));
  ASSERT_EQ(BRX_StartProcessPulseImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(cam->waitFor(kStreamStart, 1, 1000));
  cam->restart(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs * 2));
  EXPECT_EQ(cam->count(kStreamStart), 1u);
  EXPECT_EQ(cam->count(camsim::word::kLinkRequest), 1u);
  EXPECT_TRUE(reconnects.get().empty());
}

TEST_F(SilentStream, WithReconnectionOffASilentStreamIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(link("127.0.0.236"));
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(framesGrowBy(5, 3000));
  BRX_EnableAutoReConnect(0);
  cam->restart(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs * 2));
  EXPECT_EQ(cam->count(kStreamStart), 1u);
  EXPECT_TRUE(reconnects.get().empty());
}
