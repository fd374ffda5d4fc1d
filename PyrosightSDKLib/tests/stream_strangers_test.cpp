// Whatever another host on the network sends to a streaming channel's ports (datagrams of any length, the empty
// one included, or a connection to the stream port) never ends reception: frames keep coming, the link stays up
// and nothing relinks. A stream socket that really fails ends reception and is reported, so the link relinks. A
// sender on the camera's address but another port may be the camera itself: its pieces are put together apart
// from those of the camera's port and never spoil them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "net/net_comm.h"
#include "net_test_support.h"
#include "stream/stream_control.h"
#include "stream_codings.h"
#include "stream_test_support.h"

namespace {

constexpr uint32_t kChannel = 5;
constexpr int W = 160, H = 120;
constexpr const char* kStranger = "127.0.0.196";

constexpr uint32_t kForgedValue = 0xBADF0000u;  // callback value of the frames a spoofer makes

std::atomic<int> g_frames{0}, g_forged{0};
std::mutex g_shownLock;
std::vector<uint32_t> g_shown;  // frame numbers of the frames shown
void onFrame(uint32_t, int32_t, uint32_t frameNumber, uint32_t value, int32_t, uint64_t) {
  {
    std::lock_guard<std::mutex> g(g_shownLock);
    g_shown.push_back(frameNumber);
  }
  ++g_frames;
  if ((value & 0xFFFF0000u) == kForgedValue) ++g_forged;
}

// A socket of another host on the loopback network, or of a spoofer on the camera's own address.
int strangerSocket(int type, const char* address = kStranger) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = nettest::ip(address);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

sockaddr_in sdkAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = nettest::ip("127.0.0.1");  // bindip.txt beside the test
  a.sin_port = htons(port);
  return a;
}

// The descriptor of this process's UDP socket bound to the port, or -1.
int udpSocketOnPort(uint16_t port) {
  for (int fd = 3; fd < 4096; ++fd) {
    int type = 0;
    socklen_t tl = sizeof type;
    sockaddr_in a{};
    socklen_t al = sizeof a;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0 || type != SOCK_DGRAM) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al) == 0 && a.sin_family == AF_INET &&
        ntohs(a.sin_port) == port && a.sin_addr.s_addr == nettest::ip("127.0.0.1"))
      return fd;
  }
  return -1;
}

// Each test runs against a camera that sends from ports of the system's choice and against one that sends from
// its own command and stream ports.
class Strangers : public ::testing::TestWithParam<bool>, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    g_frames = 0;
    g_forged = 0;
    {
      std::lock_guard<std::mutex> g(g_shownLock);
      g_shown.clear();
    }
    streamtest::openReconnectingChannel(kChannel, reconnects);
  }
  void TearDown() override { streamtest::closeReconnectingChannel(kChannel, *this); }
  void startStreamingCamera(const char* address, camsim::StreamKind kind) {
    camsim::Config cfg;
    cfg.address = address;
    cfg.fixedSourcePorts = GetParam();
    cfg.streamTransport = kind == camsim::StreamKind::kUdp ? 0 : 1;
    if (kind == camsim::StreamKind::kTcpCameraConnects) cfg.version = 0x02030000;
    camsim::StreamConfig sc;
    sc.kind = kind;
    sc.intervalMs = 20;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
  }
  brx::CNetComm& net() { return *brx::slotAt(kChannel).netComm; }
  bool framesGrowBy(int n, int timeoutMs = 4000) {
    const int from = g_frames.load();
    return nettest::eventually([&] { return g_frames.load() >= from + n; }, timeoutMs);
  }

  const OutputPara para{W, H, W, H, 16, H};
  nettest::ReconnectLog reconnects;  // outlives the channel
};

}  // namespace

TEST_P(Strangers, DatagramsOfAnyLengthEndNeitherStreamNorCommandReception) {
  ASSERT_NO_FATAL_FAILURE(startStreamingCamera("127.0.0.195", camsim::StreamKind::kUdp));
  ASSERT_TRUE(streamer->start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.195"), 1000), 1) << std::hex << BRX_GetLastError();
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(framesGrowBy(3));

  const uint16_t streamPort = net().streamControl()->receiver.boundPort();
  const uint16_t commandPort = ntohs(uint16_t(net().boundCommandPort()));
  ASSERT_NE(streamPort, 0);
  const int fd = strangerSocket(SOCK_DGRAM);
  ASSERT_GE(fd, 0);
  // The camera's own words and frame start from the wrong sender, and plain junk of every size.
  const std::vector<uint8_t> heartBeatAnswer = {0x62, 0xB5, 0xB5, 0x5B, 20, 0, 0, 0};
  const std::vector<uint8_t> frameStart = {0x5A, 0xA5, 0xA5, 0x5A, 1, 2, 3, 4, 5};
  const std::vector<std::vector<uint8_t>> datagrams = {
      {}, {0}, {1, 2, 3}, {0x5B, 0xB5, 0xB5}, heartBeatAnswer, frameStart, std::vector<uint8_t>(1472, 0xEE), {}};
  for (uint16_t port : {streamPort, commandPort}) {
    const sockaddr_in to = sdkAddress(port);
    for (const auto& d : datagrams)
      ASSERT_EQ(sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                ssize_t(d.size()));
  }
  close(fd);

  EXPECT_TRUE(framesGrowBy(10)) << "stream reception ended";
  // Longer than the silence limit: the camera's heart-beat answers still count, so the link is not lost.
  const size_t beats = cam->count(camsim::word::kHeartBeat);
  ASSERT_TRUE(cam->waitFor(camsim::word::kHeartBeat, beats + 12, 8000));
  EXPECT_LT(BRX_GetRecentHeartBeat(kChannel), 2000);
  EXPECT_EQ(BRX_IsLinked(kChannel), 1);
  EXPECT_TRUE(reconnects.get().empty()) << "command reception ended: the link was counted silent";
  EXPECT_EQ(cam->count(camsim::word::kLinkRequest), 1u);
  EXPECT_TRUE(framesGrowBy(3));
}

TEST_P(Strangers, AConnectionFromAnotherHostDoesNotEndTheWaitForTheCamerasStream) {
  ASSERT_NO_FATAL_FAILURE(startStreamingCamera("127.0.0.197", camsim::StreamKind::kTcpCameraConnects));
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.197"), 1000), 1) << std::hex << BRX_GetLastError();
  // The camera is slow to connect: a stranger comes first and is turned away.
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  const uint16_t streamPort = net().streamControl()->receiver.boundPort();
  ASSERT_NE(streamPort, 0);
  const int fd = strangerSocket(SOCK_STREAM);
  ASSERT_GE(fd, 0);
  const sockaddr_in to = sdkAddress(streamPort);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char byte;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the stranger's connection is closed";
  close(fd);

  ASSERT_TRUE(streamer->start());
  EXPECT_TRUE(framesGrowBy(5)) << "the camera's own connection is the stream";
  EXPECT_FALSE(net().streamEnded());
  EXPECT_EQ(cam->count(camsim::word::kLinkRequest), 1u) << "no relink was needed";
  EXPECT_TRUE(reconnects.get().empty());
}

TEST_P(Strangers, AStreamSocketThatFailsIsReportedAndTheLinkRelinks) {
  ASSERT_NO_FATAL_FAILURE(startStreamingCamera("127.0.0.198", camsim::StreamKind::kUdp));
  ASSERT_TRUE(streamer->start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.198"), 1000), 1) << std::hex << BRX_GetLastError();
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(framesGrowBy(3));
  const int fd = udpSocketOnPort(net().streamControl()->receiver.boundPort());
  ASSERT_GE(fd, 0);
  // The socket stops delivering anything (an unconnected socket is shut down all the same, with ENOTCONN).
  shutdown(fd, SHUT_RD);

  ASSERT_TRUE(nettest::eventually([&] { auto s = reconnects.get(); return !s.empty() && s.back() == 2; }, 5000))
      << "the end of stream reception was not reported";
  EXPECT_EQ(reconnects.get().front(), 1);
  EXPECT_TRUE(framesGrowBy(5)) << "the stream restarts with the link";
  EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
}

// A sender on the camera's address but another port is the camera as far as UDP can tell; what it must never do
// is spoil the camera's own frames. Between the first and the second piece of each of the camera's frames it
// sends a frame start and the two pieces after it: each would break the camera's frame, or finish it with the
// stranger's bytes, were the address's pieces put together as one.
TEST_P(Strangers, ASenderOnTheCamerasAddressButAnotherPortNeverBreaksTheCamerasFrames) {
  const char* address = "127.0.0.237";
  const int fd = strangerSocket(SOCK_DGRAM, address);
  ASSERT_GE(fd, 0);
  const std::vector<uint16_t> pixels(size_t(W) * H, 31000);
  camsim::FrameInfo info;
  info.frameId = info.frameNumber = 900000;
  info.width = W;
  info.height = H;
  info.flags = 2;
  info.callbackValue = kForgedValue;
  std::vector<uint8_t> forged;
  ASSERT_TRUE(camsim::encodeFrame(info, pixels.data(), nullptr, forged));
  const auto pieces = camsim::cutIntoPieces(forged);

  std::atomic<uint16_t> target{0};  // the channel's stream port while the stranger is at work
  std::mutex lock;
  std::vector<uint32_t> spoiled;  // ids of the camera's frames the stranger came between
  camsim::Config cfg;
  cfg.address = address;
  cfg.fixedSourcePorts = GetParam();
  camsim::StreamConfig sc;
  sc.intervalMs = 40;  // room to decode each frame before the next, so every frame reassembled is shown
  sc.dropPiece = [&](uint32_t index, size_t piece) {
    const uint16_t port = target.load();
    if (piece != 1 || port == 0) return false;
    const sockaddr_in to = sdkAddress(port);
    for (size_t k = 0; k < 3; ++k)
      sendto(fd, pieces[k].data(), pieces[k].size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::lock_guard<std::mutex> g(lock);
    spoiled.push_back(index + 1);
    return false;
  };
  ASSERT_TRUE(startCamera(cfg, W, H, sc));
  ASSERT_TRUE(streamer->start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(address), 1000), 1) << std::hex << BRX_GetLastError();
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(framesGrowBy(3));

  target = net().streamControl()->receiver.boundPort();
  const bool enough = nettest::eventually([&] {
    std::lock_guard<std::mutex> g(lock);
    return spoiled.size() >= 20;
  }, 4000);
  target = 0;
  ASSERT_TRUE(enough);
  ASSERT_TRUE(framesGrowBy(2)) << "the camera's frames stopped";  // the last spoiled frame has had its turn
  streamer->stop();
  ::close(fd);

  size_t shown = 0;
  {
    std::lock_guard<std::mutex> g(lock);
    std::lock_guard<std::mutex> s(g_shownLock);
    for (uint32_t id : spoiled) shown += std::count(g_shown.begin(), g_shown.end(), id) > 0;
    EXPECT_GE(shown * 4, spoiled.size() * 3) << shown << " of " << spoiled.size() << " frames shown";
  }
  EXPECT_EQ(g_forged.load(), 0) << "a frame was finished with the stranger's bytes";
  EXPECT_EQ(BRX_IsLinked(kChannel), 1);
}

INSTANTIATE_TEST_SUITE_P(Camsim, Strangers, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "FixedSourcePorts" : "SystemsSourcePorts");
});
