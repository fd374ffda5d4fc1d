// Datagrams that carry the camera's address but not the camera's word: sent with a raw socket, so the source
// port can be anything, 0 and the camera's own ports included, as a spoofer on the LAN sends them. UDP carries no
// proof of its sender, so what such a datagram says is the camera's word as far as the channel can tell; these
// tests hold the channel to what it can still promise: a datagram is never a TCP record, a no is never taken
// over a yes, and the camera's frames keep coming. The test runs in a network namespace of its own (loopback
// only), where nothing it forges can leave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "lan_forger.h"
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

using lanforger::message;
using lanforger::RequestForger;
using lanforger::Spoofer;

// Each test runs against a camera that sends from ports of the system's choice and against one that sends from
// its own command and stream ports.
class Spoofed : public ::testing::TestWithParam<bool>, protected streamtest::StreamingCamera {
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
  camsim::Config cameraConfig(const std::string& address) const {
    camsim::Config cfg;
    cfg.address = address;
    cfg.fixedSourcePorts = GetParam();
    return cfg;
  }
  // The camera of one case, at 127.0.0.<host>; its address goes to `camIp`.
  camsim::Config caseCamera(uint32_t host, bool tcp, uint32_t* camIp) const {
    const std::string address = "127.0.0." + std::to_string(host);
    *camIp = nettest::ip(address.c_str());
    camsim::Config cfg = cameraConfig(address);
    cfg.tcp = tcp;
    return cfg;
  }
  brx::CNetComm& net() { return *brx::slotAt(kChannel).netComm; }
  uint16_t sdkCommandPort() { return ntohs(uint16_t(net().boundCommandPort())); }
  bool realFramesGrowBy(int n, int timeoutMs) {
    const int from = g_real.load();
    return nettest::eventually([&] { return g_real.load() >= from + n; }, timeoutMs);
  }

  std::unique_ptr<Spoofer> spoofer;
  nettest::ReconnectLog reconnects;  // outlives the channel
};

// The result of a link and its last error, taken on the thread that linked.
struct LinkResult {
  int32_t linked;
  uint32_t error;
};

// A datagram is no TCP record, whatever its source port (0 included): a login answered "yes" by datagram while
// the camera's TCP connection stays silent logs nobody in.
TEST_P(Spoofed, ADatagramIsNoTcpRecordWhateverItsPort) {
  uint32_t host = 20;
  for (uint16_t from : {uint16_t(0), brx::kCommandPort}) {
    SCOPED_TRACE(from);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, true, &camIp);
    cfg.authUser = "op";
    cfg.authPassword = "pw";
    cfg.authId = 5;
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    cam->setFault(w::kAuthAnswer, camsim::Fault::kDrop);
    std::future<LinkResult> pending = std::async(std::launch::async, [camIp] {
      const int32_t r = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "op", "pw", 5, "", "", 1000);
      return LinkResult{r, BRX_GetLastError()};
    });
    ASSERT_TRUE(cam->waitFor(w::kAuthRequest, 1, 3000)) << "the channel never asked";
    ASSERT_TRUE(spoofer->send(camIp, from, sdkCommandPort(), message(w::kAuthAnswer, {0, 0, 0, 0})));
    const LinkResult r = pending.get();
    EXPECT_EQ(r.linked, 0);
    EXPECT_EQ(r.error, BRX_ERR_LINK_FAILED) << std::hex << r.error;
    EXPECT_TRUE(cam->messages(w::kLinkRequest).empty()) << "the forged yes let the link go on";
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// Sends one forged message in the camera's name every 2 ms (or `every`) while it lives, for 10 s (or `lasting`) at
// most, from the camera's command port and from others in turn.
class Forger {
 public:
  Forger(const Spoofer& spoofer, uint32_t camIp, uint16_t sdkPort, std::vector<uint8_t> message,
         std::chrono::microseconds every = std::chrono::milliseconds(2),
         std::chrono::seconds lasting = std::chrono::seconds(10))
      : thread_([this, &spoofer, camIp, sdkPort, m = std::move(message), every, lasting] {
          const auto end = std::chrono::steady_clock::now() + lasting;
          auto next = std::chrono::steady_clock::now();
          for (uint32_t i = 0; !stop_ && std::chrono::steady_clock::now() < end; ++i) {
            spoofer.send(camIp, i % 2 ? uint16_t(40000 + i % 1000) : brx::kCommandPort, sdkPort, m);
            ++sent_;
            next += every;
            std::this_thread::sleep_until(next);  // pacing of the forger, not a wait
          }
        }) {}
  ~Forger() {
    stop_ = true;
    thread_.join();
  }
  uint32_t sent() const { return sent_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> sent_{0};
  std::thread thread_;
};

// A forger that says "no" to every link in the camera's name within milliseconds, ahead of the camera's own yes:
// over TCP the connection's word outweighs any datagram (for the link and for the login); over UDP the camera's
// answer to whom it names its controller settles the contradiction, and the camera is linked.
TEST_P(Spoofed, AForgedNoNeverOutweighsTheCamerasYes) {
  const struct {
    const char* what;
    bool tcp, login;
    uint32_t request, held;  // the camera holds its answer to `request` until the forger has said no
  } cases[] = {
      {"UDP link", false, false, w::kLinkRequest, w::kLinkAnswer},
      {"TCP link", true, false, w::kLinkRequest, w::kLinkAnswer},
      {"TCP login", true, true, w::kAuthRequest, w::kAuthAnswer},
  };
  uint32_t host = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, c.tcp, &camIp);
    if (c.login) {
      cfg.authUser = "op";
      cfg.authPassword = "pw";
      cfg.authId = 5;
    }
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    cam->setFault(c.held, camsim::Fault::kHeld);
    {
      Forger forger(*spoofer, camIp, sdkCommandPort(), message(w::kAuthAnswer, {camsim::kLoginRefused, 0, 0, 0}));
      const char* user = c.login ? "op" : "";
      const char* password = c.login ? "pw" : "";
      std::future<LinkResult> pending = std::async(std::launch::async, [camIp, user, password] {
        BRX_SetLastError(0);
        const int32_t r = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, user, password, 5, "", "", 3000);
        return LinkResult{r, BRX_GetLastError()};
      });
      // The forger's no reaches the channel while it waits, ahead of the camera's yes.
      ASSERT_TRUE(cam->waitFor(c.request, 1, 3000)) << "the channel never asked";
      const uint32_t said = forger.sent();
      EXPECT_TRUE(nettest::eventually([&] { return forger.sent() >= said + 4; }, 3000));
      cam->releaseHeld();
      const LinkResult r = pending.get();
      EXPECT_EQ(r.linked, 1) << std::hex << r.error;
      EXPECT_TRUE(cam->linked());
    }
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// A forger that says "yes" to every link in the camera's name, ahead of the camera: a camera that refuses the
// link password is not reported linked, and the channel says the password was wrong (over UDP, and over TCP where
// the forged yes comes by datagram and the camera's no on the connection); a camera that takes the password links
// all the same.
TEST_P(Spoofed, AForgedYesNeverOutweighsTheCamerasNo) {
  const struct {
    const char* what;
    bool tcp;
    const char* password;
    int32_t linked;
  } cases[] = {
      {"UDP, wrong password", false, "wrong", 0},
      {"TCP, wrong password", true, "wrong", 0},
      {"UDP, right password", false, "Lk", 1},
      {"TCP, right password", true, "Lk", 1},
  };
  uint32_t host = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, c.tcp, &camIp);
    cfg.linkUser = "viewer";
    cfg.linkPassword = "Lk";
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    {
      Forger forger(*spoofer, camIp, sdkCommandPort(), message(w::kLinkAnswer, {0, 0, 0, 0, 0, 0, 0, 0}));
      ASSERT_TRUE(nettest::eventually([&] { return forger.sent() >= 4; }, 3000));
      BRX_SetLastError(0);
      const int32_t linked = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "viewer", c.password, 3000);
      const uint32_t error = BRX_GetLastError();
      EXPECT_EQ(linked, c.linked) << std::hex << error;
      EXPECT_EQ(cam->linked(), c.linked == 1);
      if (!c.linked) {
        EXPECT_EQ(error, BRX_ERR_LOGIN_REFUSED) << std::hex << error;
      }
    }
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// This host's address as the camera sees it: the SDK is pinned to it.
const uint32_t kHostIp = nettest::ip("127.0.0.1");

// An enumeration answer in the camera's name that names `controller` as the host that linked it.
std::vector<uint8_t> forgedEnumAnswer(uint32_t controller) {
  std::vector<uint8_t> p(48, 0);
  brx::putU32(p.data(), 0x3FFF0100);
  std::memcpy(p.data() + 4, "camsim", 6);
  brx::putU32(p.data() + 36, controller);
  return message(w::kEnumAnswer, p);
}

// A peer that says "no" to every link request in the camera's name at once (it sees the traffic), or a blind
// flood of "no" (500 a second): a camera that takes its password is linked ten times out of ten, over UDP and
// over TCP, each link within 3 s (about 1.1 s measured: the link's own wait of about a second, and the 100 ms
// the camera's answer waits for a contradiction).
TEST_P(Spoofed, APeerThatSaysNoToEveryLinkKeepsNoCameraDark) {
  const struct {
    const char* what;
    bool tcp, answersEachRequest;
  } cases[] = {
      {"UDP, a peer that answers every link request", false, true},
      {"UDP, a blind flood", false, false},
      {"TCP, a blind flood", true, false},
  };
  uint32_t host = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, c.tcp, &camIp);
    cfg.linkUser = "viewer";
    cfg.linkPassword = "Lk";
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    const std::vector<uint8_t> no = message(w::kAuthAnswer, {camsim::kLoginRefused, 0, 0, 0});
    std::unique_ptr<RequestForger> peer;
    std::unique_ptr<Forger> flood;
    if (c.answersEachRequest) {
      peer.reset(new RequestForger(*spoofer, camIp, {{w::kLinkRequest, no}}));
      ASSERT_TRUE(peer->ready());
    } else {
      flood.reset(new Forger(*spoofer, camIp, sdkCommandPort(), no));
    }
    int linked = 0;
    long long longestMs = 0;
    for (int i = 0; i < 10; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      BRX_SetLastError(0);
      const int32_t r = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "viewer", "Lk", 1000);
      const uint32_t error = BRX_GetLastError();
      longestMs = std::max<long long>(longestMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - begin)
                                                     .count());
      EXPECT_EQ(r, 1) << "link " << i << ": " << std::hex << error;
      linked += r;
      BRX_DisLinkCamera(kChannel);
    }
    EXPECT_EQ(linked, 10);
    EXPECT_LT(longestMs, 3000);
    if (peer) {
      EXPECT_GE(peer->answered(), 10u) << "the peer did not say no to every link";
    }
    std::cout << "[ figures  ] " << c.what << ": " << linked << " of 10 linked, the longest link " << longestMs
              << " ms\n";
    stopCamera();
  }
}

// Where the camera's own answer cannot settle it, because the peer forges that answer too, nothing is linked and
// no password is blamed: the link is contested (another host answers for the camera), and a camera that took
// the link is told to let it go. Once the peer is gone the camera links. A peer that only says yes at once still
// leaves a camera that refuses the password refused.
TEST_P(Spoofed, WhereTheCamerasAnswerIsForgedTooTheLinkIsContestedNotRefused) {
  const std::vector<uint8_t> no = message(w::kAuthAnswer, {camsim::kLoginRefused, 0, 0, 0});
  const std::vector<uint8_t> yes = message(w::kLinkAnswer, {0, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* what;
    const char* password;
    std::vector<RequestForger::Answer> answers;
    uint32_t error;
  } cases[] = {
      {"a no to every link, an enumeration answer naming nobody", "Lk",
       {{w::kLinkRequest, no}, {w::kEnumRequest, forgedEnumAnswer(0)}}, BRX_ERR_CONTESTED},
      {"a wrong password; a yes to every link, an enumeration answer naming this host", "wrong",
       {{w::kLinkRequest, yes}, {w::kEnumRequest, forgedEnumAnswer(kHostIp)}}, BRX_ERR_CONTESTED},
      {"a wrong password; a yes to every link", "wrong", {{w::kLinkRequest, yes}}, BRX_ERR_LOGIN_REFUSED},
  };
  uint32_t host = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, false, &camIp);
    cfg.linkUser = "viewer";
    cfg.linkPassword = "Lk";
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    {
      RequestForger peer(*spoofer, camIp, c.answers);
      ASSERT_TRUE(peer.ready());
      BRX_SetLastError(0);
      EXPECT_EQ(BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "viewer", c.password, 1000), 0);
      EXPECT_EQ(BRX_GetLastError(), c.error) << std::hex << BRX_GetLastError();
      EXPECT_GE(peer.answered(), 1u);
      EXPECT_TRUE(nettest::eventually([&] { return !cam->linked(); }, 2000)) << "the camera stays linked";
    }
    BRX_SetLastError(0);
    EXPECT_EQ(BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "viewer", c.password, 1000),
              std::string(c.password) == "Lk" ? 1 : 0)
        << std::hex << BRX_GetLastError();
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// A yes in the camera's name with other stream words than the camera's (another token for its TCP stream, or a
// UDP stream where the camera's is TCP), from a peer that speaks right after the camera or from a blind flood.
// Over UDP nothing a datagram carries tells whose words are the camera's: where a forged yes comes before the
// camera has named this host its controller, the link is contested (another host answers for the camera) and
// the camera is told to let go; once the peer is gone the camera links with its own words and its stream plays.
// A blind flood lands there only by chance (the camera answers its question within a millisecond), and a peer
// that speaks right after the camera only when it is faster than the question: yeses after the camera's answer
// answer nothing, so that link stands, with the camera's words. Over TCP the camera's yes on the connection sets
// the stream up at once.
TEST_P(Spoofed, AYesWithOtherStreamWordsNeverSetsUpTheStream) {
  constexpr uint32_t kTransport = 1, kToken = 0x00C0FFEEu;
  const std::vector<uint8_t> otherToken = message(w::kLinkAnswer, {1, 0, 0, 0, 0xD0, 0xBA, 0xAD, 0x0B});
  const std::vector<uint8_t> udpStream = message(w::kLinkAnswer, {0, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* what;
    bool tcp, afterCamera;
    std::vector<uint8_t> yes;
  } cases[] = {
      {"UDP, right after the camera, another token", false, true, otherToken},
      {"UDP, right after the camera, a UDP stream", false, true, udpStream},
      {"UDP, a blind flood, another token", false, false, otherToken},
      {"TCP, a blind flood, another token", true, false, otherToken},
  };
  const OutputPara para{W, H, W, H, 16, H};
  uint32_t host = 90;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, c.tcp, &camIp);
    cfg.streamTransport = kTransport;
    cfg.streamToken = kToken;
    camsim::StreamConfig sc;
    sc.kind = camsim::StreamKind::kTcpCameraListens;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    ASSERT_TRUE(streamer->start());
    {
      std::unique_ptr<RequestForger> peer;
      std::unique_ptr<Forger> flood;
      if (c.afterCamera) {
        peer.reset(new RequestForger(*spoofer, camIp, {{w::kLinkAnswer, c.yes}}, RequestForger::Cue::kCamerasAnswer));
        ASSERT_TRUE(peer->ready());
      } else {
        flood.reset(new Forger(*spoofer, camIp, sdkCommandPort(), c.yes));
        ASSERT_TRUE(nettest::eventually([&] { return flood->sent() >= 4; }, 3000));
      }
      BRX_SetLastError(0);
      const int32_t linked = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "", "", 1000);
      const uint32_t error = BRX_GetLastError();
      if (c.tcp) {
        EXPECT_EQ(linked, 1) << std::hex << error;
      } else if (linked == 1) {
        EXPECT_EQ(net().streamTransport(), kTransport);
        EXPECT_EQ(net().streamToken(), kToken) << "linked with the forger's words";
      } else {
        EXPECT_EQ(linked, 0) << "linked with the stream words " << net().streamTransport() << ", " << std::hex
                             << net().streamToken();
        EXPECT_EQ(error, BRX_ERR_CONTESTED) << std::hex << error;
        EXPECT_TRUE(nettest::eventually([&] { return !cam->linked(); }, 2000)) << "the camera stays linked";
      }
      if (peer) {
        EXPECT_GE(peer->answered(), 1u) << "the peer never spoke after the camera";
      }
    }
    if (!BRX_IsLinked(kChannel)) {
      BRX_SetLastError(0);
      EXPECT_EQ(BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "", "", 1000), 1)
          << std::hex << BRX_GetLastError();
    }
    EXPECT_EQ(net().streamTransport(), kTransport);
    EXPECT_EQ(net().streamToken(), kToken) << std::hex << net().streamToken();
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    EXPECT_TRUE(realFramesGrowBy(5, 3000)) << "the camera stays dark";
    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// Forged answers that came in before the link request, read only after it (a host too busy to read its socket
// when a flood ends): none of them answers the request, and the camera links with its own words. Before, they
// contested the link or set its stream up with the forger's words.
TEST_P(Spoofed, ForgedAnswersThatCameBeforeTheLinkRequestAnswerNothing) {
  constexpr uint32_t kTransport = 1, kToken = 0x00C0FFEEu;
  const std::vector<uint8_t> otherToken = message(w::kLinkAnswer, {1, 0, 0, 0, 0xD0, 0xBA, 0xAD, 0x0B});
  uint32_t camIp;
  camsim::Config cfg = caseCamera(100, false, &camIp);
  cfg.streamTransport = kTransport;
  cfg.streamToken = kToken;
  camsim::StreamConfig sc;
  sc.kind = camsim::StreamKind::kTcpCameraListens;
  ASSERT_TRUE(startCamera(cfg, W, H, sc));
  // Queued while the channel is not reading, then the link: what was queued is read after its request.
  std::unique_lock<std::mutex> held = net().holdCommandDispatch();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(spoofer->send(camIp, brx::kCommandPort, sdkCommandPort(), otherToken));
  std::future<LinkResult> pending = std::async(std::launch::async, [camIp] {
    const int32_t r = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "", "", 1000);
    return LinkResult{r, BRX_GetLastError()};
  });
  const bool asked = cam->waitFor(w::kLinkRequest, 1, 3000);
  held.unlock();
  ASSERT_TRUE(asked) << "the channel never asked";
  const LinkResult r = pending.get();
  EXPECT_EQ(r.linked, 1) << std::hex << r.error;
  EXPECT_EQ(net().streamTransport(), kTransport);
  EXPECT_EQ(net().streamToken(), kToken) << std::hex << net().streamToken();
  BRX_DisLinkCamera(kChannel);
  stopCamera();
}

// Blind senders that know only the camera's address, to the station's fixed command port, 10 and 100 a second:
// enumeration answers that name no controller, or yeses with other stream words. Neither reaches the port of the
// moment the link asks its question from, and a yes taken in after the camera named this host answers nothing of
// the link: the camera is linked, with its own words, nearly every time (a yes forged into the millisecond
// between the link request and the camera's answer still contests that one link, which the next call links).
TEST_P(Spoofed, BlindSendersInTheCamerasNameKeepNoUdpCameraDark) {
  constexpr uint32_t kTransport = 1, kToken = 0x00C0FFEEu;
  const std::vector<uint8_t> otherToken = message(w::kLinkAnswer, {1, 0, 0, 0, 0xD0, 0xBA, 0xAD, 0x0B});
  const struct {
    const char* what;
    bool enumAnswers;
    int perSecond;
    int atLeast;  // links of 10
  } cases[] = {
      {"enumeration answers naming nobody, 10/s", true, 10, 10},
      {"enumeration answers naming nobody, 100/s", true, 100, 10},
      {"yeses with another token, 10/s", false, 10, 8},
      {"yeses with another token, 100/s", false, 100, 5},
  };
  uint32_t host = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::Config cfg = caseCamera(host++, false, &camIp);
    cfg.streamTransport = kTransport;
    cfg.streamToken = kToken;
    ASSERT_TRUE(startCamera(cfg, W, H, camsim::StreamConfig{}));
    const uint32_t forgedBefore = net().forgedAnswers();
    int linked = 0;
    {
      Forger blind(*spoofer, camIp, sdkCommandPort(), c.enumAnswers ? forgedEnumAnswer(0) : otherToken,
                   std::chrono::microseconds(1000000 / c.perSecond), std::chrono::seconds(30));
      ASSERT_TRUE(nettest::eventually([&] { return blind.sent() >= 2; }, 3000));
      for (int i = 0; i < 10; ++i) {
        BRX_SetLastError(0);
        const int32_t r = BRX_LinkCameraEx(kChannel, camIp, 33596, 33597, "", "", 0, "", "", 1000);
        const uint32_t error = BRX_GetLastError();
        if (r == 1) {
          ++linked;
          EXPECT_EQ(net().streamToken(), kToken) << "link " << i << " took the forger's words";
        } else {
          EXPECT_EQ(error, BRX_ERR_CONTESTED) << "link " << i << ": " << std::hex << error;
        }
        BRX_DisLinkCamera(kChannel);
      }
    }
    EXPECT_GE(linked, c.atLeast);
    EXPECT_EQ(net().forgedAnswers() - forgedBefore, uint32_t(10 - linked)) << "each contested link is counted";
    std::cout << "[ figures  ] " << c.what << ": " << linked << " of 10 linked\n";
    stopCamera();
  }
}

// A close word forged by datagram in the camera's name, some from the camera's own command port. A camera linked
// over its TCP command connection closes the link there, so the link and its stream go on untouched; a camera
// linked over UDP is asked (from a port of the moment) whom it names as its controller, and the link stays
// while it names this host. Either way no link cut is told and nothing is relinked. The camera's own close word
// (on the connection, or by datagram) still ends the link, and the next heart beat links it again.
TEST_P(Spoofed, AForgedCloseWordCutsNoLink) {
  const struct {
    const char* what;
    bool tcp;
  } cases[] = {{"TCP command connection", true}, {"UDP", false}};
  const OutputPara para{W, H, W, H, 16, H};
  constexpr int kForged = 12, kEveryMs = 250;
  uint32_t host = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    camsim::StreamConfig sc;
    sc.intervalMs = 20;
    ASSERT_TRUE(startCamera(caseCamera(host++, c.tcp, &camIp), W, H, sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, camIp, 1000), 1) << std::hex << BRX_GetLastError();
    ASSERT_EQ(net().tcpCommandConnected(), c.tcp);
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(realFramesGrowBy(5, 3000));

    const size_t links = cam->count(w::kLinkRequest);
    const size_t notices = reconnects.get().size();
    const uint32_t forgedBefore = net().forgedAnswers();
    const int framesBefore = g_real.load();
    const auto begin = std::chrono::steady_clock::now();
    int unlinkedSeen = 0;
    for (int i = 0; i < kForged; ++i) {
      ASSERT_TRUE(spoofer->send(camIp, i % 2 ? uint16_t(40000 + i) : brx::kCommandPort, sdkCommandPort(),
                                message(w::kClose, {})));
      for (int k = 0; k < kEveryMs / 10; ++k) {
        unlinkedSeen += BRX_IsLinked(kChannel) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const int frames = g_real.load() - framesBefore;
    EXPECT_EQ(unlinkedSeen, 0) << "a forged close word cut the link";
    EXPECT_EQ(cam->count(w::kLinkRequest), links) << "the camera was linked again";
    EXPECT_EQ(reconnects.get().size(), notices) << "a link cut was told";
    EXPECT_TRUE(cam->linked());
    EXPECT_EQ(net().forgedAnswers(), forgedBefore + kForged) << "each forged word is counted";
    // The camera streams 50 frames a second; the bound leaves a loaded machine room.
    EXPECT_GE(frames, int(seconds * 50 * 0.5)) << frames << " frames in " << seconds << " s";
    std::cout << "[ figures  ] " << c.what << ": " << frames << " frames in " << seconds << " s under " << kForged
              << " forged close words\n";

    // The camera's own close word ends the link; the next heart beat relinks and the stream comes back.
    // The link may be made again before a look sees it down (a loaded machine), so the cut is judged by its notice.
    ASSERT_TRUE(cam->sendClose());
    EXPECT_TRUE(nettest::eventually([&] { return reconnects.get().size() > notices; }, 2000)) << "the close was ignored";
    EXPECT_TRUE(cam->waitFor(w::kLinkRequest, links + 1, 3000)) << "never relinked";
    EXPECT_TRUE(nettest::eventually([] { return BRX_IsLinked(kChannel) == 1; }, 3000));
    EXPECT_TRUE(realFramesGrowBy(5, 3000)) << "the stream did not come back";
    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

// A flood of forged frame starts from the camera's address while the stream begins anew (after the camera's close
// word, or after a camera restart): from every port in turn, 0 and the camera's own among them, and all the
// while from the port the camera's pieces leave from, with the pieces that follow a start.
//
// What holds: frame starts and pieces never take the stream. It is asked for again, and the camera's frames come
// back and keep coming during the flood; what the flood can make the channel keep is bounded (a few frame
// buffers, however many ports it uses).
// What cannot be promised: UDP from the LAN cannot be authenticated. Forged pieces from the camera's own port can
// break the camera's frame they land in, or end it with forged bytes; and a whole frame forged in the camera's
// name is shown like the camera's own (while such frames come, a camera that stopped streaming is not asked for
// its stream again), so this flood sends none.
TEST_P(Spoofed, AFloodOfForgedFrameStartsNeverTakesTheStream) {
  const struct {
    const char* what;
    std::function<void(camsim::Camera&)> restartStream;
  } cases[] = {
      {"the camera's close word", [](camsim::Camera& c) { c.sendClose(); }},
      {"a camera restart", [](camsim::Camera& c) { c.restart(false); }},
  };
  const OutputPara para{W, H, W, H, 16, H};
  constexpr uint32_t kEveryPort = 0x10000;
  uint32_t host = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t camIp;
    const camsim::Config cfg = caseCamera(host++, false, &camIp);
    camsim::StreamConfig sc;
    sc.intervalMs = 20;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, camIp, 1000), 1) << std::hex << BRX_GetLastError();
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(realFramesGrowBy(5, 3000));

    // Bounded in time, whatever the channel does.
    std::atomic<bool> stop{false}, floodEnded{false};
    std::atomic<uint32_t> floodFrames{0}, portsWalked{0};
    std::thread flood([&] {
      const std::vector<uint16_t> pixels(size_t(W) * H, 31000);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      uint32_t walk = 0;
      for (uint32_t i = 0; !stop && std::chrono::steady_clock::now() < end; ++i) {
        const uint16_t streamPort = net().streamControl()->receiver.boundPort();
        camsim::FrameInfo info;
        info.frameId = info.frameNumber = 900000 + i;
        info.width = W;
        info.height = H;
        info.flags = 2;
        info.callbackValue = kForgedValue + (i & 0xFFFF);
        std::vector<uint8_t> frame;
        camsim::encodeFrame(info, pixels.data(), nullptr, frame);
        const auto pieces = camsim::cutIntoPieces(frame);
        if (streamPort != 0) {
          for (int k = 0; k < 48; ++k, ++walk) spoofer->send(camIp, uint16_t(walk), streamPort, pieces[0]);
          const uint16_t own = streamer->udpSourcePort();
          for (size_t k = 0; own != 0 && k < 3; ++k) spoofer->send(camIp, own, streamPort, pieces[k]);
        }
        ++floodFrames;
        portsWalked = walk;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // pacing of the flood, not a wait
      }
      floodEnded = true;
    });
    ASSERT_TRUE(nettest::eventually([&] { return floodFrames.load() >= 20; }, 3000));

    const size_t starts = cam->count(kStreamStart);
    c.restartStream(*cam);
    EXPECT_TRUE(cam->waitFor(kStreamStart, starts + 1, 6000)) << "the stream was never asked for again";
    EXPECT_TRUE(realFramesGrowBy(10, 4000)) << "the camera's frames did not come back during the flood";
    EXPECT_TRUE(nettest::eventually([&] { return portsWalked.load() >= kEveryPort; }, 15000))
        << "the flood never came from every port";
    EXPECT_TRUE(realFramesGrowBy(10, 4000)) << "the camera's frames stopped during the flood";
    const bool floodGoesOn = !floodEnded;
    stop = true;
    flood.join();
    EXPECT_TRUE(floodGoesOn) << "the flood ended before the camera's frames were back";
    EXPECT_TRUE(realFramesGrowBy(5, 2000));

    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    stopCamera();
  }
}

INSTANTIATE_TEST_SUITE_P(Camsim, Spoofed, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "FixedSourcePorts" : "SystemsSourcePorts");
});

}  // namespace
