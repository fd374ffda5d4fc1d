// Linking the SDK to camsim over UDP and TCP: the bytes on the wire, login, records, heart beat, link loss and
// relink, unlink, enumeration through enumip.txt and the process-wide exports.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/lan_check.h"
#include "net/net_trace.h"
#include "net_test_support.h"

using namespace nettest;
using camsim::Fault;
namespace w = camsim::word;

namespace {

constexpr uint32_t kChannel = 3;

// Collects the network client's diagnostic texts.
std::mutex g_traceLock;
std::vector<std::string> g_traces;
void collectTrace(const char* text) {
  std::lock_guard<std::mutex> g(g_traceLock);
  g_traces.emplace_back(text);
}

// Each test runs against a camera that answers from a port of the system's choice and against one that answers
// from its command port: the protocol names no port a camera sends from.
class Link : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { pinToLoopback(); }

  void SetUp() override {
    brx::setLinkTimeScale(20);  // heart beat every 100 ms, link lost after 1 s of silence
    BRX_EnableAutoReConnect(1);
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1) << std::hex << BRX_GetLastError();
  }
  void TearDown() override {
    for (uint32_t c = 0; c < BRX_CHANNEL_COUNT; ++c) BRX_DelChannel(c);
    cams.clear();
    brx::setLinkTimeScale(1);
    BRX_EnableAutoReConnect(1);
  }

  camsim::Camera& camera(camsim::Config c) {
    c.fixedSourcePorts = GetParam();
    cams.emplace_back(new camsim::Camera(std::move(c)));
    std::string error;
    EXPECT_TRUE(cams.back()->start(&error)) << error;
    return *cams.back();
  }
  static camsim::Config config(const char* address, bool tcp = false) {
    camsim::Config c;
    c.address = address;
    c.tcp = tcp;
    c.name = "cam-" + std::string(address);
    return c;
  }
  // The local command port as the link request carries it (network order in the first two bytes).
  static uint32_t boundPortField() {
    return brx::slotAt(kChannel).netComm->boundCommandPort();
  }

  // Outlive the channels: TearDown deletes them before the members go.
  NoticeLog notices;
  ReconnectLog reconnects;
  std::vector<std::unique_ptr<camsim::Camera>> cams;
};

TEST_P(Link, UdpLinkSendsTheShortRequestAndReadsTheRecords) {
  auto& cam = camera(config("127.0.0.10"));
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.10"), 1000), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_IsLinked(kChannel), 1);
  EXPECT_EQ(BRX_IsListening(kChannel), 0);

  // The camera was not enumerated: a unicast enumeration asked whether it takes TCP (it does not).
  auto enums = cam.messages(w::kEnumRequest);
  ASSERT_FALSE(enums.empty());
  EXPECT_EQ(enums[0].bytes.size(), 8u);
  EXPECT_EQ(enums[0].u32(4), boundPortField());

  auto links = cam.messages(w::kLinkRequest);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_FALSE(links[0].tcp);
  ASSERT_EQ(links[0].bytes.size(), 8u) << "UDP without credentials sends word and port only";
  EXPECT_EQ(links[0].u32(4), boundPortField());
  EXPECT_EQ(links[0].fromPort, ntohs(static_cast<uint16_t>(boundPortField())));

  auto versions = cam.messages(w::kVersion);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].bytes.size(), 8u);
  EXPECT_EQ(versions[0].u32(4), 0x02050001u);
  auto syncs = cam.messages(w::kTimeSync);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].bytes.size(), 192u);
  // The time-zone record's names are the zone's own, in UTF-16.
  tzset();
  auto zoneName = [&](size_t at) {
    std::string name;
    for (size_t i = at; i + 1 < syncs[0].bytes.size() && syncs[0].bytes[i]; i += 2) name += char(syncs[0].bytes[i]);
    return name;
  };
  EXPECT_EQ(zoneName(8), tzname[0]);
  EXPECT_EQ(zoneName(92), tzname[1]);

  CamInfo info;
  BRX_GetCamInfo(kChannel, &info, sizeof info);
  EXPECT_STREQ(info.name, "cam-127.0.0.10");
  EXPECT_EQ(info.typeWord, 0x3FFF0100u) << "from the description answer";
  EXPECT_EQ(info.fpaWidth, 384u);
  EXPECT_EQ(info.fpaHeight, 288u);
  EXPECT_EQ(info.frameRate, 25u);
  EXPECT_EQ(info.outputFrameRate, 25u);
  EXPECT_EQ(info.videoWidth, 384u);
  EXPECT_STREQ(info.typeName, "SIM");
  EXPECT_EQ(brx::slotAt(kChannel).modelNumber, 4242u);
  EXPECT_EQ(brx::slotAt(kChannel).palette.load(), 2);

  // The register block as handed out: the withheld bytes are cleared.
  std::vector<uint8_t> block = cam.registerBlock();
  std::memset(block.data() + 136, 0x5A, 24);
  cam.setRegisterBlock(block);
  RegContent reg;
  std::memset(&reg, 0xEE, sizeof reg);
  ASSERT_EQ(BRX_ReadCameraRegContent(kChannel, &reg, 500, 0), 1);
  EXPECT_STREQ(reg.name, "cam-127.0.0.10");
  EXPECT_EQ(reg.ipAddr, ip("127.0.0.10"));
  for (uint8_t b : reg.withheld) EXPECT_EQ(b, 0);
  ASSERT_EQ(BRX_ReadCameraRegContent(kChannel, &reg, 500, 1), 1);
  EXPECT_FALSE(cam.messages(0x5BB5B56C).empty()) << "the alternate query word";

  // Heart beats: 8 bytes, value 20, and the camera's answers keep the link fresh.
  ASSERT_TRUE(cam.waitFor(w::kHeartBeat, 3, 3000));
  auto beat = cam.messages(w::kHeartBeat)[0];
  EXPECT_EQ(beat.bytes.size(), 8u);
  EXPECT_EQ(beat.u32(4), 20u);
  EXPECT_LT(BRX_GetRecentHeartBeat(kChannel), 1000);

  BRX_DisLinkCamera(kChannel);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
  ASSERT_TRUE(cam.waitFor(w::kClose, 1, 1000)) << "unlink sends the close word";
  EXPECT_EQ(cam.messages(w::kClose)[0].bytes.size(), 4u);
  EXPECT_EQ(notices.count(BRX_NOTICE_LINK_CLOSED), 1u);
}

TEST_P(Link, TcpLinkWithLoginFramesEveryMessage) {
  auto c = config("127.0.0.11", true);
  c.authUser = "Operator";
  c.authPassword = "pa55Word";
  c.authId = 77;
  c.linkUser = "viewer";
  c.linkPassword = "Lk";
  auto& cam = camera(c);
  brx::setTraceSink(&collectTrace);
  ASSERT_EQ(BRX_LinkCameraEx(kChannel, ip("127.0.0.11"), 33596, 33597, "Operator", "pa55Word", 77, "viewer", "Lk",
                             1000),
            1)
      << std::hex << BRX_GetLastError();
  brx::setTraceSink(nullptr);
  {
    std::lock_guard<std::mutex> g(g_traceLock);
    bool connected = false;
    for (const auto& t : g_traces) {
      connected |= t == "Connected to 127.0.0.11.";
      for (const std::string& secret : {std::string("pa55Word"), camsim::loginDigest("OPERATOR", "pa55Word"),
                                        camsim::loginDigest("VIEWER", "Lk")})
        EXPECT_EQ(t.find(secret), std::string::npos) << "secret in a diagnostic text: " << t;
    }
    EXPECT_TRUE(connected);
  }
  EXPECT_TRUE(brx::slotAt(kChannel).netComm->tcpCommandConnected());

  auto auth = cam.messages(w::kAuthRequest);
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_TRUE(auth[0].tcp);
  EXPECT_EQ(auth[0].tcpLength, 412u);
  ASSERT_EQ(auth[0].bytes.size(), 412u);
  EXPECT_STREQ(reinterpret_cast<const char*>(auth[0].bytes.data() + 4), "Operator");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(auth[0].bytes.data() + 44)),
            camsim::loginDigest("OPERATOR", "pa55Word"));
  EXPECT_EQ(auth[0].u32(84), 77u);

  auto links = cam.messages(w::kLinkRequest);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].tcp);
  ASSERT_EQ(links[0].bytes.size(), 68u);
  EXPECT_EQ(links[0].tcpLength, 68u);
  const uint8_t* b = links[0].bytes.data();
  EXPECT_EQ(links[0].u32(4), boundPortField());
  EXPECT_EQ(links[0].u32(8), 0u);
  EXPECT_EQ(links[0].u32(12), 3u);
  EXPECT_EQ(links[0].u32(16), 0x02050000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 20)), "viewer");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 36), 32), camsim::loginDigest("VIEWER", "Lk"));

  CamInfo info;
  BRX_GetCamInfo(kChannel, &info, sizeof info);
  EXPECT_EQ(info.fpaWidth, 384u);
  ASSERT_TRUE(cam.waitFor(w::kHeartBeat, 2, 3000));
  EXPECT_TRUE(cam.messages(w::kHeartBeat)[0].tcp);

  // The second register block over the same connection, written back and read again.
  RegContent2 r2;
  ASSERT_EQ(BRX_ReadCameraRegContent2(kChannel, &r2, 1000), 1);
  EXPECT_EQ(r2.size, 380u);
  r2.visibleBrightness = -40;
  ASSERT_EQ(BRX_SetCameraRegContent2(kChannel, &r2), 1);
  ASSERT_TRUE(cam.waitFor(w::kSetRegister2, 1, 1000));
  EXPECT_EQ(cam.messages(w::kSetRegister2)[0].bytes.size(), 384u);
  ASSERT_EQ(BRX_ReadCameraRegContent2(kChannel, &r2, 1000), 1);
  EXPECT_EQ(r2.visibleBrightness, -40);
}

// The camera's no is told apart from an absent camera, and a missing password from a wrong one. A no on the TCP
// connection ends the link at once; a no by datagram, which anyone may send in the camera's name, only once the
// link has waited its time for a yes.
TEST_P(Link, ARefusedLoginSaysWhy) {
  const struct {
    const char* what;
    bool tcp;
    bool login;         // the camera insists on a login (over TCP)
    bool linkPassword;  // the camera insists on the link request's credentials
    const char *user, *password, *linkUser, *linkPassword_;
    uint32_t error;
  } cases[] = {
      {"wrong login password", true, true, false, "op", "wrong", "", "", BRX_ERR_LOGIN_REFUSED},
      {"login without a password", true, true, false, "op", "", "", "", BRX_ERR_LOGIN_REQUIRED},
      {"no login at all", true, true, false, "", "", "", "", BRX_ERR_LOGIN_REQUIRED},
      {"wrong link password over UDP", false, false, true, "", "", "viewer", "nope", BRX_ERR_LOGIN_REFUSED},
      {"no link password over UDP", false, false, true, "", "", "", "", BRX_ERR_LOGIN_REQUIRED},
      {"wrong link password over TCP", true, false, true, "", "", "viewer", "nope", BRX_ERR_LOGIN_REFUSED},
  };
  int host = 100;  // 127.0.0.100 to .105
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string address = "127.0.0." + std::to_string(host++);
    auto cfg = config(address.c_str(), c.tcp);
    if (c.login) {
      cfg.authUser = "op";
      cfg.authPassword = "right";
      cfg.authId = 1;
    }
    if (c.linkPassword) {
      cfg.linkUser = "viewer";
      cfg.linkPassword = "Lk";
    }
    auto& cam = camera(cfg);
    const uint32_t timeoutMs = c.tcp ? 2000 : 400;
    BRX_SetLastError(0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(BRX_LinkCameraEx(kChannel, ip(address.c_str()), 33596, 33597, c.user, c.password, 1, c.linkUser,
                               c.linkPassword_, timeoutMs),
              0);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(BRX_GetLastError(), c.error) << std::hex << BRX_GetLastError();
    if (c.tcp)
      EXPECT_LT(took, std::chrono::milliseconds(timeoutMs)) << "the link waited out its time-out after the no";
    else
      EXPECT_GE(took, std::chrono::milliseconds(timeoutMs - 20)) << "a datagram's no ended the wait for a yes";
    EXPECT_FALSE(cam.linked());
  }

  // An absent camera is still a failed link, after the time-out.
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.106"), 300), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
}

TEST_P(Link, RefusedOrUnansweredLoginFailsTheLink) {
  auto c = config("127.0.0.12", true);
  c.authUser = "op";
  c.authPassword = "right";
  c.authId = 1;
  auto& cam = camera(c);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCameraEx(kChannel, ip("127.0.0.12"), 33596, 33597, "op", "wrong", 1, "", "", 500), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LOGIN_REFUSED);
  EXPECT_TRUE(cam.messages(w::kLinkRequest).empty()) << "no link request after a refused login";

  // A login answer that never comes fails the link too.
  cam.setFault(w::kAuthAnswer, Fault::kDrop);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCameraEx(kChannel, ip("127.0.0.12"), 33596, 33597, "op", "right", 1, "", "", 500), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
  cam.setFault(w::kAuthAnswer, Fault::kNone);

  cam.setAuthResult(1);  // 1 counts as accepted like 0
  EXPECT_EQ(BRX_LinkCameraEx(kChannel, ip("127.0.0.12"), 33596, 33597, "op", "wrong", 1, "", "", 500), 1);
}

TEST_P(Link, CredentialsTooLongForADigestAreRefusedBeforeSending) {
  auto& cam = camera(config("127.0.0.13"));
  const std::string longText(40, 'p');
  const struct {
    const char *user, *password, *linkUser, *linkPassword;
  } cases[] = {{"u", longText.c_str(), "", ""}, {longText.c_str(), "p", "", ""}, {"", "", "u", longText.c_str()}};
  for (auto& c : cases) {
    BRX_SetLastError(0);
    EXPECT_EQ(BRX_LinkCameraEx(kChannel, ip("127.0.0.13"), 33596, 33597, c.user, c.password, 1, c.linkUser,
                               c.linkPassword, 300),
              0);
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  }
  EXPECT_TRUE(cam.messages().empty() || cam.messages(w::kLinkRequest).empty());
}

TEST_P(Link, OnlyTheCameraBeingLinkedMayAnswer) {
  auto& cam = camera(config("127.0.0.14"));
  cam.setFault(w::kLinkAnswer, Fault::kDrop);
  // An impostor on another address answers every few milliseconds while the link waits.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = ip("127.0.0.15");
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  std::atomic<bool> go{true};
  uint16_t sdkPort = static_cast<uint16_t>(boundPortField());
  std::thread impostor([&] {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip("127.0.0.1");
    to.sin_port = sdkPort;
    uint8_t answer[12];
    brx::putU32(answer, w::kLinkAnswer);
    brx::putU32(answer + 4, 0);
    brx::putU32(answer + 8, 0);
    while (go) {
      sendto(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.14"), 400), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
  go = false;
  impostor.join();
  close(fd);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
}

TEST_P(Link, BrokenAnswersFailOrDelayTheLinkWorker) {
  auto& cam = camera(config("127.0.0.16"));
  // A register answer of the wrong length is ignored: both reads time out and the link is closed again.
  cam.setFault(w::kRegister, Fault::kWrongLength);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.16"), 500), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
  EXPECT_EQ(cam.count(w::kRegister), 2u) << "500 ms, then once more with 1000 ms";
  ASSERT_TRUE(cam.waitFor(w::kClose, 1, 1000)) << "the failed worker unlinks with the close word";

  // A late register answer misses the first read but meets the second.
  cam.setFault(w::kRegister, Fault::kLate);
  cam.setLateMs(700);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.16"), 500), 1);
  BRX_DisLinkCamera(kChannel);

  // A malformed (zero) description gives FPA width 0: the camera information makes no sense.
  cam.setFault(w::kRegister, Fault::kNone);
  std::vector<uint8_t> d = cam.descriptionBlock();
  brx::putU32(d.data() + 4, 382);  // not a multiple of 4
  cam.setDescriptionBlock(d);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.16"), 500), 0);
  cam.setFault(w::kDescription, Fault::kMalformed);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.16"), 500), 0);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
}

TEST_P(Link, SilenceLosesTheLinkAndTheHeartBeatRelinks) {
  auto& cam = camera(config("127.0.0.17"));
  ReconnectLog& log = reconnects;
  BRX_SetReConnectCallBack(kChannel, &ReconnectLog::callback, reinterpret_cast<uint64_t>(&log));
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.17"), 300), 1);
  cam.setSilent(true);
  ASSERT_TRUE(eventually([&] { return !log.get().empty(); }, 4000)) << "link lost after the silence limit";
  EXPECT_EQ(log.get()[0], 1);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
  EXPECT_GE(BRX_GetRecentHeartBeat(kChannel), 1000);
  EXPECT_EQ(notices.count(BRX_NOTICE_LINK_CLOSED), 0u) << "a kept link posts no close notice";
  cam.setSilent(false);
  ASSERT_TRUE(eventually([&] { auto s = log.get(); return !s.empty() && s.back() == 2; }, 5000));
  EXPECT_EQ(BRX_IsLinked(kChannel), 1);
  for (int32_t s : log.get()) EXPECT_TRUE(s == 1 || s == 2);
  EXPECT_GE(cam.count(w::kLinkRequest), 2u);
}

TEST_P(Link, SilenceChangesNothingWithReconnectionOff) {
  auto& cam = camera(config("127.0.0.18"));
  ReconnectLog& log = reconnects;
  BRX_SetReConnectCallBack(kChannel, &ReconnectLog::callback, reinterpret_cast<uint64_t>(&log));
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.18"), 300), 1);
  BRX_EnableAutoReConnect(0);
  cam.setSilent(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_TRUE(log.get().empty());
  EXPECT_EQ(BRX_IsLinked(kChannel), 1);
}

TEST_P(Link, CameraCloseWordAndLostTcpEndTheLinkAndTheNextBeatRelinks) {
  // Heart beat every 400 ms, silence limit 4 s: a relink that waits out the silence limit is told apart.
  brx::setLinkTimeScale(5);
  const uint32_t silenceMs = 20000 / 5;
  auto& cam = camera(config("127.0.0.19", true));
  ReconnectLog& log = reconnects;
  BRX_SetReConnectCallBack(kChannel, &ReconnectLog::callback, reinterpret_cast<uint64_t>(&log));
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.19"), 500), 1);
  const struct {
    const char* what;
    std::function<void()> endLink;
  } cases[] = {
      {"the camera's close word", [&] { ASSERT_TRUE(cam.sendClose()); }},
      {"a lost TCP command connection", [&] { cam.dropTcp(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t links = cam.count(w::kLinkRequest);
    const auto ended = std::chrono::steady_clock::now();
    c.endLink();
    ASSERT_TRUE(eventually([] { return BRX_IsLinked(kChannel) == 0; }));
    ASSERT_TRUE(cam.waitFor(w::kLinkRequest, links + 1, silenceMs + 2000)) << "never relinked";
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(silenceMs))
        << "the relink waited for the silence limit";
    ASSERT_TRUE(eventually([] { return BRX_IsLinked(kChannel) == 1; }, 3000));
    ASSERT_TRUE(eventually([&] { auto s = log.get(); return !s.empty() && s.back() == 2; }, 3000));
    EXPECT_EQ(notices.count(BRX_NOTICE_LINK_CLOSED), 0u) << "a kept link posts no close notice";
  }
}

TEST_P(Link, RegisterBlockWritesAreCheckedFirst) {
  auto& cam = camera(config("127.0.0.20"));
  RegContent reg{};
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_SetCameraRegContent(kChannel, &reg), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.20"), 500), 1);
  ASSERT_EQ(BRX_ReadCameraRegContent(kChannel, &reg, 500, 0), 1);

  // The header names the field a write is refused for, so that callers can say which.
  EXPECT_EQ(BRX_RegContentRefusal(&reg), BRX_REG_TAKEN);
  struct {
    const char* name;
    void (*spoil)(RegContent&);
    int refusal;
  } invalid[] = {
      {"empty name", [](RegContent& r) { r.name[0] = 0; }, BRX_REG_NAME_EMPTY},
      {"divider 3", [](RegContent& r) { r.frameDivider = 3; }, BRX_REG_FRAME_DIVIDER},
      {"ffc interval 250", [](RegContent& r) { r.ffcInterval = 250; }, BRX_REG_FFC_INTERVAL},
      {"ffc delta 100", [](RegContent& r) { r.ffcTempDelta = 100; }, BRX_REG_FFC_TEMP_DELTA},
      {"contrast range 1", [](RegContent& r) { r.minContrastRange = 1; }, BRX_REG_CONTRAST_RANGE},
  };
  for (auto& c : invalid) {
    RegContent bad = reg;
    c.spoil(bad);
    EXPECT_EQ(BRX_RegContentRefusal(&bad), c.refusal) << c.name;
    BRX_SetLastError(0);
    EXPECT_EQ(BRX_SetCameraRegContent(kChannel, &bad), 0) << c.name;
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT) << c.name;
  }
  EXPECT_EQ(cam.count(w::kSetRegister), 0u) << "invalid records send nothing";

  reg.reserved0 = 0xDEADBEEF;
  reg.frameDivider = 2;
  ASSERT_EQ(BRX_SetCameraRegContent(kChannel, &reg), 1);
  ASSERT_TRUE(cam.waitFor(w::kSetRegister, 1, 1000));
  auto m = cam.messages(w::kSetRegister)[0];
  EXPECT_EQ(m.bytes.size(), 304u);
  EXPECT_EQ(m.u32(4), 0u) << "the first word goes as 0";
  EXPECT_EQ(m.u32(4 + 192), 2u);

  RegContent2 r2{};
  r2.size = 384;
  r2.value84 = 1;
  EXPECT_EQ(BRX_SetCameraRegContent2(kChannel, &r2), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST_P(Link, ListenReadsTheRecordsWithoutALink) {
  auto& cam = camera(config("127.0.0.21"));
  ASSERT_EQ(BRX_ListenTo(kChannel, ip("127.0.0.21")), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_IsListening(kChannel), 1);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
  EXPECT_TRUE(cam.messages(w::kLinkRequest).empty());
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_ListenTo(kChannel, ip("127.0.0.21")), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.21"), 300), 0);
  BRX_StopListen(kChannel);
  EXPECT_EQ(BRX_IsListening(kChannel), 0);
  EXPECT_EQ(notices.count(BRX_NOTICE_LINK_CLOSED), 1u);
}

TEST_P(Link, DeletingAChannelDuringALiveTcpLinkEndsEveryThread) {
  BRX_DelChannel(kChannel);  // the fixture's channel: count threads without it
  auto& cam = camera(config("127.0.0.22", true));
  size_t before = threadCount();
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1);
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.22"), 500), 1);
  EXPECT_EQ(threadCount(), before + 3) << "command, TCP command and heart-beat threads";
  ASSERT_TRUE(cam.waitFor(w::kHeartBeat, 1, 2000));
  BRX_DelChannel(kChannel);
  EXPECT_EQ(threadCount(), before);
  EXPECT_EQ(BRX_IsChannelAvailable(kChannel), 0);
}

// A TCP listener on a loopback address, port 33596, that accepts at most what its kernel queue takes and never
// says a word. `filled`: its queue is full, so a further connect is never accepted.
class MuteListener {
 public:
  MuteListener(const char* address, bool filled) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = at(address);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 0) == 0;
    for (int i = 0; filled && ok_ && i < 2; ++i) {  // a queue of one: two connects that are never taken
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    if (filled) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshakes settle
  }
  ~MuteListener() {
    for (int c : fillers_) close(c);
    for (int c : accepted_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  // Takes one connection and waits until it brought at least `bytes` bytes (the request the peer waits on).
  bool acceptAndRead(size_t bytes, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    accepted_.push_back(c);
    size_t got = 0;
    uint8_t buffer[2048];
    while (got < bytes) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, timeoutMs) != 1) return false;
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }

 private:
  static sockaddr_in at(const char* address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip(address);
    a.sin_port = htons(33596);
    return a;
  }
  int fd_;
  bool ok_ = false;
  std::vector<int> fillers_, accepted_;
};

// The TCP connects to `address`:33596 still waiting for the handshake.
int connectsPendingTo(const char* address) {
  char remote[16];
  std::snprintf(remote, sizeof remote, "%08X:%04X", ip(address), 33596);
  std::ifstream table("/proc/net/tcp");
  std::string local, peer, state, line;
  std::getline(table, line);  // the heading
  int n = 0;
  while (table >> line >> local >> peer >> state && std::getline(table, line))
    n += peer == remote && state == "02";  // SYN_SENT
  return n;
}

// A link given up by the channel's owner: freeing or deleting the channel on another thread ends each of the
// link's waits at once - a camera that never answers the login or the link request, a connect never accepted, a
// camera that links but never sends its records - and every thread of the channel is joined when the free returns.
TEST_P(Link, FreeingTheChannelEndsAnyWaitOfItsLinkAtOnce) {
  enum Peer { kLoginUnanswered, kLinkUnansweredOnTcp, kNeverAccepted, kLinkUnansweredByUdp, kRecordsUnanswered };
  const struct {
    const char* what;
    Peer peer;
    const char* address;
    bool deleteChannel;  // BRX_DelChannel rather than BRX_Free
  } cases[] = {
      {"login unanswered (through the cloud platform)", kLoginUnanswered, "127.0.0.170", true},
      {"link request unanswered on TCP", kLinkUnansweredOnTcp, "127.0.0.171", false},
      {"TCP connect never accepted", kNeverAccepted, "127.0.0.172", false},
      {"link request unanswered by UDP", kLinkUnansweredByUdp, "127.0.0.173", true},
      {"records unanswered", kRecordsUnanswered, "127.0.0.174", false},
  };
  BRX_DelChannel(kChannel);  // the fixture's channel: count threads without it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<MuteListener> mute;
    camsim::Camera* cam = nullptr;
    if (c.peer == kLoginUnanswered || c.peer == kLinkUnansweredOnTcp || c.peer == kNeverAccepted) {
      mute.reset(new MuteListener(c.address, c.peer == kNeverAccepted));
      ASSERT_TRUE(mute->ok()) << strerror(errno);
    } else {
      cam = &camera(config(c.address));
      cam->setFault(c.peer == kLinkUnansweredByUdp ? w::kLinkAnswer : w::kRegister, Fault::kDrop);
    }
    const size_t before = threadCount();
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1);

    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> returnedAt{0};
    int32_t linked = -1;
    uint32_t error = 0;
    const bool login = c.peer == kLoginUnanswered;
    const int pendingBefore = connectsPendingTo(c.address);  // the listener's own queue fillers
    std::thread linking([&] {
      linked = BRX_LinkCameraEx(kChannel, ip(c.address), 33596, 33597, login ? "op" : "", login ? "pw" : "",
                                login ? 7 : 0, "", "", 5000);
      returnedAt = Clock::now().time_since_epoch().count();
      error = BRX_GetLastError();
    });
    // The link waits: on the login or link request the listener took, the connect, the link answer or a record.
    switch (c.peer) {
      case kLoginUnanswered: EXPECT_TRUE(mute->acceptAndRead(4 + 412, 5000)); break;
      case kLinkUnansweredOnTcp: EXPECT_TRUE(mute->acceptAndRead(4 + 68, 5000)); break;
      case kNeverAccepted:
        EXPECT_TRUE(eventually([&] { return connectsPendingTo(c.address) > pendingBefore; }, 5000));
        break;
      case kLinkUnansweredByUdp: EXPECT_TRUE(cam->waitFor(w::kLinkRequest, 1, 5000)); break;
      case kRecordsUnanswered: EXPECT_TRUE(cam->waitFor(w::kRegister, 1, 5000)); break;
    }
    const Clock::time_point start = Clock::now();
    if (c.deleteChannel) {
      BRX_DelChannel(kChannel);
    } else {
      BRX_Free(kChannel);
    }
    const Clock::time_point freed = Clock::now();
    linking.join();
    auto msSinceStart = [&](Clock::time_point t) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    };
    // A bound far under the link's 5 s: the free waits for nothing but the link leaving its wait.
    EXPECT_LT(msSinceStart(freed), 500);
    EXPECT_LT(msSinceStart(Clock::time_point(Clock::duration(returnedAt.load()))), 500)
        << "the link call went on after the free";
    EXPECT_EQ(linked, 0);
    EXPECT_EQ(error, BRX_ERR_LINK_FAILED) << std::hex << error;
    EXPECT_EQ(threadCount(), before) << "a thread of the channel outlived the free";
    BRX_DelChannel(kChannel);
    if (c.peer == kRecordsUnanswered) {
      EXPECT_TRUE(cam->waitFor(w::kClose, 1, 1000)) << "the camera was left linked";
    }
  }
  // A freed channel links again once initialised.
  auto& cam = camera(config("127.0.0.175"));
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1);
  BRX_Free(kChannel);
  ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1);
  EXPECT_EQ(BRX_LinkCamera(kChannel, cam.ip(), 1000), 1) << std::hex << BRX_GetLastError();
}

TEST_P(Link, InitializeFreeInitializeKeepsWorking) {
  auto& cam = camera(config("127.0.0.23"));
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.23"), 500), 1);
  BRX_Free(kChannel);
  EXPECT_EQ(BRX_IsInitialized(kChannel), 0);
  EXPECT_EQ(BRX_IsLinked(kChannel), 0);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.23"), 300), 0);
  ASSERT_EQ(BRX_Initialize(kChannel, &notices.window), 1);
  ASSERT_EQ(BRX_LinkCamera(kChannel, ip("127.0.0.23"), 500), 1);
  EXPECT_EQ(cam.count(w::kLinkRequest), 2u);
}

TEST_P(Link, BusyPortMovesTheNextChannelUpBy256) {
  ASSERT_EQ(BRX_NewChannel(kChannel + 1), 1);
  ASSERT_EQ(BRX_Initialize(kChannel + 1, nullptr), 1);
  uint16_t first = ntohs(static_cast<uint16_t>(brx::slotAt(kChannel).netComm->boundCommandPort()));
  uint16_t second = ntohs(static_cast<uint16_t>(brx::slotAt(kChannel + 1).netComm->boundCommandPort()));
  // Other test processes may hold ports of the walk too: both lie on it (steps of 256 from 33596) and differ.
  EXPECT_EQ(first % 256, 33596 % 256) << first;
  EXPECT_EQ(second % 256, 33596 % 256) << second;
  EXPECT_NE(second, first);
}

// ---- enumeration and the process-wide exports (channel 0) ----

class Enumeration : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    ASSERT_EQ(BRX_NewChannel(0), 1);
    ASSERT_EQ(BRX_Initialize(0, &notices.window), 1);
  }
  static std::vector<TerminalInfo> list() {
    std::vector<TerminalInfo> t(128);
    int n = BRX_GetTerminalList(t.data(), static_cast<uint32_t>(t.size() * sizeof(TerminalInfo)));
    t.resize(n > 0 ? size_t(n) : 0);
    return t;
  }
  static const TerminalInfo* findIn(const std::vector<TerminalInfo>& t, uint32_t address) {
    for (auto& x : t) {
      if (x.address == address) return &x;
    }
    return nullptr;
  }
};

TEST_P(Enumeration, FindsCamsimThroughEnumIpAndAgesItOut) {
  auto c = config("127.0.0.60", true);
  c.multicasting = true;
  auto& cam = camera(c);
  EXPECT_EQ(BRX_GetLocalIp(), ip("127.0.0.1"));
  size_t noticesBefore = notices.count(BRX_NOTICE_TERMINALS_CHANGED);
  ASSERT_EQ(BRX_EnumCameras(), 1);
  ASSERT_TRUE(cam.waitFor(w::kEnumRequest, 1, 1000));
  auto request = cam.messages(w::kEnumRequest)[0];
  EXPECT_EQ(request.bytes.size(), 8u);
  EXPECT_EQ(request.u32(4), brx::slotAt(0).netComm->boundCommandPort());
  ASSERT_TRUE(eventually([&] { return findIn(list(), cam.ip()) != nullptr; }));
  auto t = list();
  const TerminalInfo* found = findIn(t, cam.ip());
  EXPECT_STREQ(found->name, "cam-127.0.0.60");
  EXPECT_EQ(found->typeWord, 0x3FFF0100u);
  EXPECT_EQ(found->tcp, 1);
  EXPECT_EQ(found->multicasting, 1u);
  EXPECT_EQ(found->lifetime, 3u);
  // The notice follows the list's change on the receiving thread: it may come a moment after the list shows.
  EXPECT_TRUE(eventually([&] { return notices.count(BRX_NOTICE_TERMINALS_CHANGED) > noticesBefore; }));

  // A link by list index (channel 0 holds the list) uses the listed TCP flag and marks the camera as
  // controlled by this host; the unlink clears that again.
  uint32_t index = 0;
  for (; index < t.size(); ++index) {
    if (t[index].address == cam.ip()) break;
  }
  ASSERT_EQ(BRX_LinkCamera(0, index, 500), 1) << std::hex << BRX_GetLastError();
  EXPECT_TRUE(cam.messages(w::kLinkRequest).back().tcp);
  EXPECT_EQ(findIn(list(), cam.ip())->controller, ip("127.0.0.1"));
  BRX_DisLinkCamera(0);
  EXPECT_EQ(findIn(list(), cam.ip())->controller, 0u);

  uint32_t state = 0, controller = 7;
  ASSERT_EQ(BRX_GetMulticastState(cam.ip(), &state, &controller, 500), 1);
  EXPECT_EQ(state, 1u);

  cam.setEnumerable(false);
  size_t noticesBeforeAgeing = notices.count(BRX_NOTICE_TERMINALS_CHANGED);
  ASSERT_EQ(BRX_EnumCameras(), 1);
  ASSERT_EQ(BRX_EnumCameras(), 1);
  EXPECT_NE(findIn(list(), cam.ip()), nullptr) << "two silent rounds keep it";
  ASSERT_EQ(BRX_EnumCameras(), 1);
  EXPECT_EQ(findIn(list(), cam.ip()), nullptr) << "the third removes it";
  EXPECT_GT(notices.count(BRX_NOTICE_TERMINALS_CHANGED), noticesBeforeAgeing);
}

TEST_P(Enumeration, AnswerInBetweenRestoresTheLifetime) {
  auto& cam = camera(config("127.0.0.61"));
  auto lifetime = [&] {
    auto t = list();
    const TerminalInfo* x = findIn(t, cam.ip());
    return x ? x->lifetime : 0u;
  };
  ASSERT_EQ(BRX_EnumCameras(), 1);
  ASSERT_TRUE(eventually([&] { return lifetime() == 3; }));
  cam.setEnumerable(false);
  BRX_EnumCameras();
  EXPECT_EQ(lifetime(), 2u);
  cam.setEnumerable(true);
  BRX_EnumCameras();  // ages to 1, then the answer sets 3 again
  ASSERT_TRUE(eventually([&] { return lifetime() == 3; }));
  cam.setEnumerable(false);
  BRX_EnumCameras();
  BRX_EnumCameras();
  EXPECT_EQ(lifetime(), 1u) << "still listed after two silent rounds";
}

std::string sourcePorts(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "FixedSourcePorts" : "SystemsSourcePorts";
}
INSTANTIATE_TEST_SUITE_P(Camsim, Link, ::testing::Bool(), sourcePorts);
INSTANTIATE_TEST_SUITE_P(Camsim, Enumeration, ::testing::Bool(), sourcePorts);

TEST(ProcessWideExports, FailWithoutChannelZero) {
  pinToLoopback();
  ASSERT_EQ(BRX_NewChannel(5), 1);
  ASSERT_EQ(BRX_Initialize(5, nullptr), 1);
  const struct {
    const char* name;
    std::function<int64_t()> call;
  } cases[] = {
      {"BRX_GetLocalIp", [] { return int64_t(BRX_GetLocalIp()); }},
      {"BRX_EnumCameras", [] { return int64_t(BRX_EnumCameras()); }},
      {"BRX_GetTerminalList", [] { TerminalInfo t[2]; return int64_t(BRX_GetTerminalList(t, sizeof t)); }},
      {"BRX_GetMulticastState",
       [] { uint32_t s, c; return int64_t(BRX_GetMulticastState(inet_addr("127.0.0.9"), &s, &c, 10)); }},
  };
  for (auto& c : cases) {
    BRX_SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT) << c.name;
  }
  // Channel 0 created but not initialised: the list and enumeration need its networking.
  ASSERT_EQ(BRX_NewChannel(0), 1);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_EnumCameras(), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_INITIALIZED);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_GetTerminalList(nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_INITIALIZED);
  BRX_DelChannel(0);
  BRX_DelChannel(5);
}

bool alwaysAnswers(uint32_t, uint32_t) { return true; }
bool neverAnswers(uint32_t, uint32_t) { return false; }

TEST(LanCheck, LoopbackAndZeroAreNeverALan) {
  brx::setEchoProbe(&alwaysAnswers);
  EXPECT_EQ(brx::lanCheck(0), 0);
  EXPECT_EQ(brx::lanCheck(inet_addr("127.0.0.1")), 0);
  EXPECT_EQ(brx::lanCheck(inet_addr("127.0.0.8")), 1) << "only 127.0.0.1 itself is excluded";
  brx::setEchoProbe(&neverAnswers);
  EXPECT_EQ(brx::lanCheck(inet_addr("127.0.0.8")), 0);
  brx::setEchoProbe(nullptr);
}

}  // namespace
