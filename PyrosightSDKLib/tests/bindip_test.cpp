// A channel pinned by bindip.txt to an address other than the one the kernel would pick (this binary runs
// in a folder of its own whose bindip.txt names 127.0.0.190): every socket of the channel, the TCP command
// connection and an outgoing stream connection included, uses that address, so a camera that streams to its
// command link's peer reaches the host.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "net/net_comm.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

constexpr uint32_t kChannel = 2;
constexpr int W = 160, H = 120;
constexpr const char* kBindIp = "127.0.0.190";

std::atomic<int> g_frames{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_frames; }

struct Case {
  const char* name;
  const char* camera;
  camsim::StreamKind kind;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BindIp : public ::testing::TestWithParam<Case>, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    g_frames = 0;
    streamtest::openChannel(kChannel);
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    stopCamera();
  }
};

TEST_P(BindIp, TcpCommandLinkAndStreamUseTheAppointedAddress) {
  const Case& c = GetParam();
  ASSERT_EQ(brx::slotAt(kChannel).netComm->appointedIp(), nettest::ip(kBindIp)) << "bindip.txt beside the test";
  camsim::Config cfg;
  cfg.address = c.camera;
  cfg.tcp = true;
  cfg.streamTransport = c.kind == camsim::StreamKind::kUdp ? 0 : 1;
  camsim::StreamConfig sc;
  sc.kind = c.kind;
  sc.intervalMs = 20;
  ASSERT_TRUE(startCamera(cfg, W, H, sc));
  ASSERT_TRUE(streamer->start());

  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(c.camera), 1000), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(brx::slotAt(kChannel).netComm->tcpCommandConnected());
  const auto links = cam->messages(camsim::word::kLinkRequest);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].tcp);
  EXPECT_EQ(camsim::ipText(links[0].fromIp), kBindIp);

  const OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  EXPECT_TRUE(nettest::eventually([] { return g_frames.load() >= 5; }, 4000)) << "no frame reached the host";
  if (c.kind == camsim::StreamKind::kTcpCameraListens) {
    EXPECT_EQ(camsim::ipText(streamer->streamPeerIp()), kBindIp);
  }
  BRX_StopProcessImage(kChannel);
}

INSTANTIATE_TEST_SUITE_P(Streams, BindIp,
                         ::testing::Values(Case{"udp", "127.0.0.191", camsim::StreamKind::kUdp},
                                           Case{"tcp_to_camera", "127.0.0.192", camsim::StreamKind::kTcpCameraListens}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
