// A camera on a LAN, reached the way a user reaches one: no bindip.txt or enumip.txt beside the program (this
// binary lives in a folder without them), a host name that gives a loopback address as on a stock Debian host,
// and camsim on the far side of a veth pair in a network namespace of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "net/lan_check.h"
#include "net/net_trace.h"
#include "net_test_support.h"
#include "netns_support.h"

namespace {

constexpr uint32_t kQueryChannel = 0, kCameraChannel = 1;

std::mutex g_traceLock;
std::vector<std::string> g_traces;
void collectTrace(const char* text) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_traces.emplace_back(text);
}
bool traced(const std::string& part) {
  std::lock_guard<std::mutex> g(g_traceLock);
  for (const std::string& t : g_traces)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

std::atomic<uint32_t> g_echoed{0};
bool recordingProbe(uint32_t ip, uint32_t) {
  g_echoed.store(ip);
  return true;
}

// Whether the interface is up and has a link (carrier).
bool carrierOf(const char* name) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq r{};
  std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
  const bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_UP) && (r.ifr_flags & IFF_RUNNING);
  if (fd >= 0) close(fd);
  return ok;
}

// A private mount and host-name namespace in which the host name "pyrohost" resolves to 127.0.1.1.
bool debianHostName(std::string* why) {
  static int state = 0;  // 0 not tried, 1 done, 2 failed
  static std::string reason;
  if (state == 0) {
    state = 2;
    const std::string hosts = testing::TempDir() + "lan-netns-hosts." + std::to_string(getpid());
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.1.1 pyrohost\n";
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0)
      reason = "cannot make mount and host-name namespaces";
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      reason = "cannot lay a private /etc/hosts";
    else if (::sethostname("pyrohost", 8) != 0)
      reason = "cannot set the host name";
    else
      state = 1;
    std::remove(hosts.c_str());  // a bind mount keeps what it shows
  }
  if (why) *why = reason;
  return state == 1;
}

class LanNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!debianHostName(&why)) GTEST_SKIP() << why;
    brx::setTraceSink(collectTrace);
    brx::setEchoProbe(recordingProbe);
    g_echoed.store(0);
  }
  void TearDown() override {
    BRX_DelChannel(kCameraChannel);
    BRX_DelChannel(kQueryChannel);
    brx::setEchoProbe(nullptr);
    brx::setTraceSink(nullptr);
  }
};

// Serves as a camera on 10.77.0.200 until the host has linked and unlinked it: 0, else an error code.
int cameraOnTheLan() {
  camsim::Config c;
  c.address = "10.77.0.200";
  c.anyAddress = true;
  c.name = "lan-camera";
  camsim::Camera cam(c);
  std::string error;
  if (!cam.start(&error)) return std::fprintf(stderr, "%s\n", error.c_str()), 10;
  if (!cam.waitFor(camsim::word::kLinkRequest, 1, 30000)) return 11;
  if (!cam.waitFor(camsim::word::kClose, 1, 30000)) return 12;
  return nettest::eventually([&] { return !cam.linked(); }, 2000) ? 0 : 13;
}

TEST_F(LanNetns, FindsAndLinksACameraThroughTheInterfaceAddress) {
  netns::Pair pair;
  NETNS_START_OR_SKIP(pair,
                      (std::vector<std::string>{"ip addr add 10.77.0.1/24 brd + dev va", "ip link set va up"}),
                      (std::vector<std::string>{"ip addr add 10.77.0.200/24 brd + dev vb", "ip link set vb up"}),
                      cameraOnTheLan);
  pair.go();
  // The README's steps: channel 0 for enumeration, BRX_EnumCameras until the camera is listed, then a link.
  ASSERT_EQ(BRX_NewChannel(kQueryChannel), 1);
  ASSERT_EQ(BRX_Initialize(kQueryChannel, nullptr), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_GetLocalIp(), inet_addr("10.77.0.1"));
  EXPECT_TRUE(traced("local ip: 10.77.0.1."));

  TerminalInfo found[4] = {};
  ASSERT_TRUE(nettest::eventually([&] {
    BRX_EnumCameras();
    return nettest::eventually([&] { return BRX_GetTerminalList(found, sizeof found) > 0; }, 300);
  }, 10000));
  EXPECT_EQ(BRX_GetTerminalList(found, sizeof found), 1);
  EXPECT_EQ(found[0].address, inet_addr("10.77.0.200"));
  EXPECT_STREQ(found[0].name, "lan-camera");

  ASSERT_EQ(BRX_NewChannel(kCameraChannel), 1);
  ASSERT_EQ(BRX_Initialize(kCameraChannel, nullptr), 1);
  ASSERT_EQ(BRX_LinkCamera(kCameraChannel, found[0].address, 2000), 1) << std::hex << BRX_GetLastError();
  // The LAN check asks the interface address, not the host name's loopback one. It runs while the camera's
  // side still holds the link: once that side ends, the kernel takes the interface pair down in its own time.
  EXPECT_EQ(BRX_IsLanConnected(), 1);
  EXPECT_EQ(g_echoed.load(), inet_addr("10.77.0.1"));
  BRX_DisLinkCamera(kCameraChannel);
  EXPECT_EQ(pair.wait(10000), 0);
}

TEST_F(LanNetns, SaysSoWhenNoInterfaceIsUp) {
  netns::Pair pair;
  NETNS_START_OR_SKIP(pair, (std::vector<std::string>{}), (std::vector<std::string>{}), ([] { return 0; }));
  pair.go();
  ASSERT_EQ(BRX_NewChannel(kQueryChannel), 1);
  ASSERT_EQ(BRX_Initialize(kQueryChannel, nullptr), 1) << std::hex << BRX_GetLastError();
  // Cameras on this host stay reachable through the loopback address; the LAN is reported absent.
  EXPECT_EQ(BRX_GetLocalIp(), inet_addr("127.0.1.1"));
  EXPECT_TRUE(traced("no network interface is up"));
  EXPECT_EQ(BRX_IsLanConnected(), 0);
  EXPECT_EQ(g_echoed.load(), 0u);  // no echo to the host's own loopback address
}

// An interface that is up but has no link (its cable out: here a veth end whose peer is down) keeps its
// address, and the host answers its own echo all the same; the LAN counts as connected only with the link.
TEST_F(LanNetns, AnInterfaceWithoutALinkIsNoLan) {
  if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace";
  ASSERT_TRUE(netns::sh("ip link set lo up"));
  if (!netns::sh("ip link add va type veth peer name vb")) GTEST_SKIP() << "cannot make a veth pair";
  ASSERT_TRUE(netns::sh("ip addr add 10.79.0.1/24 brd + dev va"));
  ASSERT_TRUE(netns::sh("ip link set va up"));
  const struct {
    const char* cable;
    const char* peer;  // the far end's state, which gives this end its link
    int connected;
  } steps[] = {{"out", "down", 0}, {"in", "up", 1}, {"out again", "down", 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string("cable ") + s.cable);
    ASSERT_TRUE(netns::sh(std::string("ip link set vb ") + s.peer));
    ASSERT_TRUE(nettest::eventually([&] { return carrierOf("va") == (s.connected == 1); }, 3000));
    g_echoed.store(0);
    EXPECT_EQ(BRX_IsLanConnected(), s.connected);
    EXPECT_EQ(g_echoed.load(), s.connected ? inet_addr("10.79.0.1") : 0u);
  }
}

}  // namespace
