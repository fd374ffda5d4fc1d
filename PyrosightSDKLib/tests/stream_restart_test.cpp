// The camera's restart request (word 0x5BB5B593): processing of temperature frames stops and, after a pause,
// starts again with the same settings on a thread of its own; a channel that does not process temperature
// frames ignores it, and a caller's stop during the pause wins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

constexpr uint32_t kChannel = 6;
constexpr uint32_t kRestartWord = 0x5BB5B593u, kStreamStart = 0x5BB5B563u, kStreamStop = 0x5BB5B564u;
constexpr int W = 160, H = 120;

std::atomic<int> g_frames{0};
std::atomic<uint64_t> g_user{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t user) {
  g_user.store(user);
  ++g_frames;
}

const std::vector<uint8_t> kRestartRequest = {0x93, 0xB5, 0xB5, 0x5B, 0, 0, 0, 0};

class RestartRequest : public ::testing::Test, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    g_frames = 0;
    g_user = 0;
    streamtest::openChannel(kChannel);
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    stopCamera();
  }
  void link(const std::string& address) {
    camsim::Config cfg;
    cfg.address = address;
    camsim::StreamConfig sc;
    sc.intervalMs = 10;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    // A camera that answers its calibration at once keeps each start short.
    cam->setCalibrationRecord(camsim::Scene::standard(W, H).calibrationRecord("camsim linear", 30000, 30000));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
  }
  const OutputPara para{W, H, W, H, 16, H};
};

}  // namespace

TEST_F(RestartRequest, RestartsProcessingWithTheSameSettingsAfterAPause) {
  link("127.0.0.130");
  for (bool pulse : {false, true}) {
    SCOPED_TRACE(pulse ? "pulse mode" : "continuous");
    cam->clearLog();
    const uint64_t user = pulse ? 0xB0B : 0xA11CE;
    const int started = pulse ? BRX_StartProcessPulseImage(kChannel, &para, onFrame, 2, user)
                              : BRX_StartProcessImage(kChannel, &para, onFrame, 2, user);
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(cam->waitFor(kStreamStart, 1, 1000));
    ASSERT_TRUE(cam->sendRaw(kRestartRequest));
    ASSERT_TRUE(cam->waitFor(kStreamStop, 1, 1000));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(cam->waitFor(kStreamStart, 2, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(450));
    ASSERT_TRUE(nettest::eventually([] { return BRX_IsProcessingImage(kChannel) == 1; }, 1000));
    const auto starts = cam->messages(kStreamStart);
    ASSERT_EQ(starts.size(), 2u);
    // Data type and pulse flag as before; the data port is whichever is free at each start, and a suite running
    // beside this one may hold the usual one for a moment.
    EXPECT_EQ(starts[1].u32(4), starts[0].u32(4));
    EXPECT_EQ(starts[1].u32(12), starts[0].u32(12));
    EXPECT_EQ(starts[1].u32(12), pulse ? 1u : 0u);
    // Each start installs the camera's current calibration: the first after the link the record the link
    // asked for, every later one (the restart among them) asking the camera again.
    EXPECT_EQ(cam->count(0x5BB5B572u), pulse ? 2u : 1u);
    if (!pulse) {
      // Frames reach the same callback with the user data still in the slot.
      g_frames = 0;
      ASSERT_TRUE(nettest::eventually([] { return g_frames.load() >= 3; }, 2000));
      EXPECT_EQ(g_user.load(), user);
    }
    BRX_StopProcessImage(kChannel);
  }
}

TEST_F(RestartRequest, IsIgnoredWithoutProcessingAndGivesWayToTheCallersStop) {
  link("127.0.0.131");
  ASSERT_TRUE(cam->sendRaw(kRestartRequest));  // nothing to restart
  nettest::eventually([] { return false; }, 300);
  EXPECT_EQ(cam->count(kStreamStop) + cam->count(kStreamStart), 0u);
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 1), 1);
  ASSERT_TRUE(cam->sendRaw(kRestartRequest));
  ASSERT_TRUE(cam->waitFor(kStreamStop, 1, 1000));
  BRX_StopProcessImage(kChannel);  // during the pause
  nettest::eventually([] { return false; }, 800);
  EXPECT_EQ(cam->count(kStreamStart), 1u);
  EXPECT_EQ(BRX_IsProcessingImage(kChannel), 0);
}

TEST_F(RestartRequest, DeletingTheChannelDuringThePauseEndsTheRestart) {
  link("127.0.0.132");
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 1), 1);
  ASSERT_TRUE(cam->sendRaw(kRestartRequest));
  ASSERT_TRUE(cam->waitFor(kStreamStop, 1, 1000));
  const auto t0 = std::chrono::steady_clock::now();
  BRX_DelChannel(kChannel);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_EQ(BRX_IsChannelAvailable(kChannel), 0);
  nettest::eventually([] { return false; }, 700);
  EXPECT_EQ(cam->count(kStreamStart), 1u);
}
