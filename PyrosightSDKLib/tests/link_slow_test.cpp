// The heart beat and the link-loss timers at real speed: a beat every 2 s, the link lost after 20 s of silence
// and relinked once the camera answers again.
#include <thread>

#include "camsim/camsim.h"
#include "net_test_support.h"

using namespace nettest;

TEST(LinkAtRealSpeed, HeartBeatSilenceAndRelink) {
  pinToLoopback();
  brx::setLinkTimeScale(1);
  BRX_EnableAutoReConnect(1);
  camsim::Config c;
  c.address = "127.0.0.40";
  camsim::Camera cam(c);
  ASSERT_TRUE(cam.start());
  ASSERT_EQ(BRX_NewChannel(1), 1);
  ASSERT_EQ(BRX_Initialize(1, nullptr), 1);
  static ReconnectLog log;  // the channel may outlive a failed assertion
  BRX_SetReConnectCallBack(1, &ReconnectLog::callback, reinterpret_cast<uint64_t>(&log));
  ASSERT_EQ(BRX_LinkCamera(1, inet_addr("127.0.0.40"), 1000), 1);

  // Two beat intervals, from the first beat: the link's own asks (the calibration a camera may leave
  // unanswered) can take a second after the link is made and the beats have begun.
  ASSERT_TRUE(cam.waitFor(camsim::word::kHeartBeat, 1, 5000));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(cam.waitFor(camsim::word::kHeartBeat, 3, 7000));
  auto twoBeats = std::chrono::steady_clock::now() - start;
  EXPECT_GE(twoBeats, std::chrono::milliseconds(3500));

  cam.setSilent(true);
  // The answer to the beat just seen may or may not have gone out before the camera fell silent: count the
  // silence from the last message the SDK really received.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto silentFrom = std::chrono::steady_clock::now() - std::chrono::milliseconds(BRX_GetRecentHeartBeat(1));
  ASSERT_TRUE(eventually([&] { return !log.get().empty(); }, 25000));
  auto lostAfter = std::chrono::steady_clock::now() - silentFrom;
  EXPECT_GE(lostAfter, std::chrono::milliseconds(19000));
  EXPECT_LE(lostAfter, std::chrono::milliseconds(24000));
  EXPECT_EQ(log.get()[0], 1);
  cam.setSilent(false);
  ASSERT_TRUE(eventually([&] { auto s = log.get(); return !s.empty() && s.back() == 2; }, 6000));
  EXPECT_EQ(BRX_IsLinked(1), 1);
  BRX_DelChannel(1);
}
