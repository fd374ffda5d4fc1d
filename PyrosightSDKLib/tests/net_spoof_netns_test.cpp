// Datagrams that carry the camera's address but not the camera's word: sent with a raw socket, so the source
// port can be anything, 0 included, as a spoofer on the LAN sends them. The test runs in a network namespace of
// its own (loopback only), where nothing it forges can leave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/net_comm.h"
#include "net_test_support.h"
#include "stream/stream_control.h"
#include "stream_codings.h"
#include "stream_test_support.h"

namespace w = camsim::word;

namespace {

constexpr uint32_t kChannel = 4;
constexpr int W = 160, H = 120;
constexpr uint32_t kForgedValue = 0xBADF0000u;  // callback value of the frames the spoofer makes
constexpr uint32_t kStreamStart = 0x5BB5B563u;

std::atomic<int> g_real{0}, g_forged{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t value, int32_t, uint64_t) {
  if ((value & 0xFFFF0000u) == kForgedValue) ++g_forged;
  else ++g_real;
}

bool loopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = short(r.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &r) == 0;
  close(fd);
  return ok;
}

// UDP datagrams with any source address and port, to the SDK's address (bindip.txt beside the test).
class Spoofer {
 public:
  Spoofer() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  ~Spoofer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return fd_ >= 0; }
  bool send(uint32_t fromIp, uint16_t fromPort, uint16_t toPort, const std::vector<uint8_t>& payload) const {
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    iphdr ip{};
    ip.version = 4;
    ip.ihl = 5;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.tot_len = htons(uint16_t(packet.size()));
    ip.saddr = fromIp;
    ip.daddr = nettest::ip("127.0.0.1");
    udphdr udp{};
    udp.source = htons(fromPort);
    udp.dest = htons(toPort);
    udp.len = htons(uint16_t(sizeof udp + payload.size()));  // no checksum: allowed over IPv4
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::copy(payload.begin(), payload.end(), packet.begin() + sizeof ip + sizeof udp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip.daddr;
    return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           ssize_t(packet.size());
  }

 private:
  int fd_;
};

std::vector<uint8_t> message(uint32_t word, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(4 + payload.size());
  brx::putU32(m.data(), word);
  for (size_t i = 0; i < payload.size(); ++i) m[4 + i] = payload[i];
  return m;
}

class Spoofed : public ::testing::Test, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    // Before any thread of the SDK or camsim exists, so that all of them live in the namespace.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << strerror(errno);
    ASSERT_TRUE(loopbackUp());
    spoofer.reset(new Spoofer);
    if (!spoofer->ready()) GTEST_SKIP() << "no raw socket: " << strerror(errno);
    g_real = 0;
    g_forged = 0;
    streamtest::openReconnectingChannel(kChannel, reconnects);
  }
  void TearDown() override { streamtest::closeReconnectingChannel(kChannel, *this); }
  brx::CNetComm& net() { return *brx::slotAt(kChannel).netComm; }
  uint16_t sdkCommandPort() { return ntohs(uint16_t(net().boundCommandPort())); }
  bool realFramesGrowBy(int n, int timeoutMs) {
    const int from = g_real.load();
    return nettest::eventually([&] { return g_real.load() >= from + n; }, timeoutMs);
  }

  std::unique_ptr<Spoofer> spoofer;
  nettest::ReconnectLog reconnects;  // outlives the channel
};

}  // namespace

// The camera's address with source port 0 is no TCP record: none of these words is the camera's.
TEST_F(Spoofed, ADatagramFromPortZeroIsNotTheCamerasWord) {
  const std::vector<uint8_t> forgedBlock(300, 0xAB);
  const struct Case {
    const char* what;
    bool tcp, login;
    bool linkFirst;        // linked before the forgery; else the forgery comes while the link waits
    uint32_t withheld;     // the camera's own answer that never comes
    uint32_t forgeAfter;   // the forgery follows this request reaching the camera (0: at once)
    std::vector<uint8_t> forged;
    std::function<bool()> action;  // true when the channel took the camera's word
    bool expected;
  } cases[] = {
      {"close word", false, false, true, 0, 0, message(w::kClose, {}),
       [] {
         RegContent r;  // a round trip behind the forgery: the close word, had it counted, came first
         return BRX_ReadCameraRegContent(kChannel, &r, 1000, 0) == 1 && BRX_IsLinked(kChannel) == 1;
       },
       true},
      {"register block", false, false, true, w::kRegister, w::kRegister, message(w::kRegister, forgedBlock),
       [] {
         RegContent r;
         return BRX_ReadCameraRegContent(kChannel, &r, 800, 0) == 1;
       },
       false},
      // The two link cases link as their action (below).
      {"link answer", false, false, false, w::kLinkAnswer, w::kLinkRequest,
       message(w::kLinkAnswer, {0, 0, 0, 0, 0, 0, 0, 0}), nullptr, false},
      {"login answer", true, true, false, w::kAuthAnswer, w::kAuthRequest, message(w::kAuthAnswer, {0, 0, 0, 0}),
       nullptr, false},
  };
  uint32_t host = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string address = "127.0.0." + std::to_string(host++);
    const uint32_t camIp = nettest::ip(address.c_str());
    camsim::Config cfg;
    cfg.address = address;
    cfg.tcp = c.tcp;
    if (c.login) {
      cfg.authUser = "op";
      cfg.authPassword = "pw";
      cfg.authId = 5;
    }
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    std::function<bool()> action = c.action;
    if (c.linkFirst) {
      ASSERT_EQ(BRX_LinkCamera(kChannel, camIp, 1000), 1) << std::hex << BRX_GetLastError();
    } else if (c.login) {
      action = [camIp] { return BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "op", "pw", 5, "", "", 1000) == 1; };
    } else {
      action = [camIp] { return BRX_LinkCamera(kChannel, camIp, 1500) == 1; };
    }
    if (c.withheld) cam->setFault(c.withheld, camsim::Fault::kDrop);
    cam->clearLog();

    bool took;
    if (c.forgeAfter == 0) {
      ASSERT_TRUE(spoofer->send(camIp, 0, sdkCommandPort(), c.forged));
      took = action();
    } else {
      std::future<bool> pending = std::async(std::launch::async, action);
      ASSERT_TRUE(cam->waitFor(c.forgeAfter, 1, 3000)) << "the channel never asked";
      ASSERT_TRUE(spoofer->send(camIp, 0, sdkCommandPort(), c.forged));
      took = pending.get();
    }
    EXPECT_EQ(took, c.expected);
    EXPECT_TRUE(reconnects.get().empty());

    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// A flood of forged frame starts from the camera's address and every other port, 0 included, while the stream
// begins anew (after the camera's close word, or after a camera restart): only the camera's own frames are shown.
TEST_F(Spoofed, AFloodOfForgedFrameStartsNeverTakesTheStream) {
  const struct {
    const char* what;
    std::function<void(camsim::Camera&)> restartStream;
  } cases[] = {
      {"the camera's close word", [](camsim::Camera& c) { c.sendClose(); }},
      {"a camera restart", [](camsim::Camera& c) { c.restart(false); }},
  };
  const OutputPara para{W, H, W, H, 16, H};
  uint32_t host = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string address = "127.0.0." + std::to_string(host++);
    const uint32_t camIp = nettest::ip(address.c_str());
    camsim::Config cfg;
    cfg.address = address;
    camsim::StreamConfig sc;
    sc.intervalMs = 20;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, camIp, 1000), 1) << std::hex << BRX_GetLastError();
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(realFramesGrowBy(5, 3000));

    // Bounded in count and time, whatever the channel does.
    std::atomic<bool> stop{false};
    std::atomic<int> floodFrames{0};
    std::thread flood([&] {
      const std::vector<uint16_t> pixels(size_t(W) * H, 31000);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
      for (uint32_t i = 0; i < 4000 && !stop && std::chrono::steady_clock::now() < end; ++i) {
        const uint16_t streamPort = net().streamControl()->receiver.boundPort();
        uint16_t from = i % 4 == 0 ? 0 : uint16_t(1024 + (i * 7919u) % 60000u);
        if (from == brx::kStreamPort) from = 0;
        camsim::FrameInfo info;
        info.frameId = info.frameNumber = 900000 + i;
        info.width = W;
        info.height = H;
        info.flags = 2;
        info.callbackValue = kForgedValue + (i & 0xFFFF);
        std::vector<uint8_t> frame;
        camsim::encodeFrame(info, pixels.data(), nullptr, frame);
        if (streamPort != 0)
          for (const auto& piece : camsim::cutIntoPieces(frame)) spoofer->send(camIp, from, streamPort, piece);
        ++floodFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // pacing of the flood, not a wait
      }
    });
    ASSERT_TRUE(nettest::eventually([&] { return floodFrames.load() >= 20; }, 3000));

    const size_t starts = cam->count(kStreamStart);
    c.restartStream(*cam);
    EXPECT_TRUE(cam->waitFor(kStreamStart, starts + 1, 6000)) << "the stream was never asked for again";
    EXPECT_TRUE(realFramesGrowBy(10, 4000)) << "the camera's frames did not come back during the flood";
    const bool floodGoesOn = floodFrames.load() < 4000;
    stop = true;
    flood.join();
    EXPECT_TRUE(floodGoesOn) << "the flood ended before the camera's frames were back";
    EXPECT_EQ(g_forged.load(), 0) << "forged frames were shown";
    EXPECT_TRUE(realFramesGrowBy(5, 2000));

    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}
