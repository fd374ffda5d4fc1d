// Thermal frames end to end: camsim streams a scene with known temperatures in every coding, over UDP pieces
// (with and without loss) and both TCP directions; the SDK must deliver the very pixels sent and read the
// scene's temperatures back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

// Drives the SDK's public calls against a simulated camera on loopback and compares what the
// caller gets with what the simulator recorded as sent. The frame callback leaves its results in
// the Received object that g_rx points to, under that object's mutex, and the test bodies judge
// them afterwards. Processing can start only once a channel is open and linked, and the channel
// must be deleted before the Received it writes to goes away. Besides pixels and temperatures, the
// tests check the datagram notices sent when no callback is given, refused starts and pulse mode.
constexpr uint32_t kChannel = 3;
constexpr int W = 160, H = 120;

struct Received {
  std::mutex m;
  std::map<uint32_t, std::vector<uint16_t>> frames;  // by frame number
  std::map<uint32_t, uint32_t> callbackValues;
  std::vector<int32_t> faceTemps;
};
// The callback reaches the running test only through this pointer; while it is null, frames are
// ignored. Set it before processing starts and clear it only after the channel is deleted.
Received* g_rx = nullptr;

void onFrame(uint32_t channel, int32_t, uint32_t frameNumber, uint32_t callbackValue, int32_t dataType, uint64_t) {
  if (!g_rx || dataType != 2) return;
  // The pixels are copied and the temperatures read under one frame lock, so both belong to the
  // same frame and raw is not used after the unlock.
  BRX_LockFrame(channel);
  const uint16_t* raw = BRX_GetFilteredRaw(channel);
  std::vector<int32_t> temps(size_t(W) * H);
  // The size is given in bytes: 160 * 120 values of 4 bytes make 76800.
  const bool got = BRX_GetTemperatureData(channel, temps.data(), int32_t(temps.size() * 4), 0) == 1;
  {
    std::lock_guard<std::mutex> g(g_rx->m);
    if (raw) g_rx->frames[frameNumber].assign(raw, raw + size_t(W) * H);
    g_rx->callbackValues[frameNumber] = callbackValue;
    // One sample per frame, at row 60 and column 40 (index 60 * 160 + 40 = 9640), a spot the test
    // expects at about 36.5 °C.
    if (got) g_rx->faceTemps.push_back(temps[size_t(H / 2) * W + W / 4]);
  }
  BRX_UnLockFrame(channel);
}

struct StreamCase {
  const char* name;
  camsim::StreamKind kind;
  uint32_t coding;
  bool lossy;
};

// Each case runs against a camera that sends from ports of the system's choice and against one that sends from
// its own command and stream ports.
class StreamEndToEnd : public ::testing::TestWithParam<std::tuple<StreamCase, bool>>,
                       protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    g_rx = &rx;
    streamtest::openChannel(kChannel);
  }
  // The channel goes first, while the camera and rx still exist; g_rx is cleared last so that a
  // late callback still has somewhere to write.
  void TearDown() override {
    BRX_DelChannel(kChannel);
    stopCamera();
    g_rx = nullptr;
  }
  Received rx;
};

// Kinds lie 10 apart and loss adds 9, so udp_reference_loss gets an offset of 13 within its kind,
// the same as coding 3 of a kind numbered one higher. Check for such a clash when adding a case.
// Both source-port variants of a case share one address.
std::string addressFor(const StreamCase& c) {
  return "127.0.0." + std::to_string(70 + int(c.kind) * 10 + int(c.coding) + (c.lossy ? 9 : 0));
}

}  // namespace

TEST_P(StreamEndToEnd, DeliversTheSentPixelsAndTemperatures) {
  const StreamCase& c = std::get<0>(GetParam());
  camsim::Config cfg;
  cfg.address = addressFor(c);
  cfg.fixedSourcePorts = std::get<1>(GetParam());
  cfg.streamTransport = c.kind == camsim::StreamKind::kUdp ? 0 : 1;
  // An older camera over UDP commands connects to the host itself.
  if (c.kind == camsim::StreamKind::kTcpCameraConnects) cfg.version = 0x02030000;
  camsim::StreamConfig sc;
  sc.kind = c.kind;
  sc.coding = c.coding;
  // The waits for ten sent frames and for frame number 10 depend on this count.
  sc.frames = 10;
  sc.intervalMs = 60;  // room for a loaded machine to decode each frame before the next one replaces it
  // The frame argument counts from 0 and frame ids from 1: indexes 1, 4 and 7 are dropped from,
  // which are ids 2, 5 and 8 below. Piece 2 is likewise the third.
  if (c.lossy) sc.dropPiece = [](uint32_t frame, size_t piece) { return frame % 3 == 1 && piece == 2; };
  ASSERT_TRUE(startCamera(cfg, W, H, sc));
  ASSERT_TRUE(streamer->start());

  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(cfg.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
  const OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, 2, 7), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
  ASSERT_TRUE(nettest::eventually([&] { return streamer->sentCount() >= 10; }, 5000));
  // The result is left unchecked on purpose: the last frame may have been replaced before it was
  // decoded, so this only gives it up to a second to arrive.
  nettest::eventually([&] {
    std::lock_guard<std::mutex> g(rx.m);
    return rx.frames.count(10) > 0;
  }, 1000);
  BRX_StopProcessImage(kChannel);
  EXPECT_EQ(BRX_IsProcessingImage(kChannel), 0);

  const auto sent = streamer->sent();
  std::lock_guard<std::mutex> g(rx.m);
  size_t matched = 0;
  for (const auto& s : sent) {
    // A frame that was not delivered is skipped here; the minimum for matched below keeps the loop
    // from passing with nothing compared.
    auto it = rx.frames.find(s.id);
    if (it == rx.frames.end()) continue;
    ASSERT_EQ(it->second, s.pixels) << "frame " << s.id;  // byte for byte what camsim sent
    EXPECT_EQ(rx.callbackValues[s.id], 0xC0DE0000u + s.id);
    ++matched;
  }
  if (c.lossy) {
    // Frames 2, 5 and 8 lost their third piece: never delivered, each noticed to the camera.
    EXPECT_EQ(rx.frames.count(2) + rx.frames.count(5) + rx.frames.count(8), 0u);
    std::vector<uint32_t> noticed;
    // The frame id is read at byte 4 of the notice, right after the message word.
    for (const auto& m : cam->messages(0x5BB5B584u)) noticed.push_back(m.u32(4));
    for (uint32_t id : {2u, 5u, 8u}) EXPECT_NE(std::find(noticed.begin(), noticed.end(), id), noticed.end()) << id;
    // Three of the ten frames are lost, so seven can arrive; this allows three more to be replaced
    // while another is decoded.
    EXPECT_GE(matched, 4u);
  } else {
    EXPECT_GE(matched, 7u);  // frames that arrive while one is decoded are replaced, not queued
  }
  ASSERT_FALSE(rx.faceTemps.empty());
  // The tolerance of 64 is eight counts of 8 m°C, so 36436 to 36564 passes.
  for (int32_t t : rx.faceTemps) EXPECT_NEAR(t, 36500, 64);  // 8 m°C counts, flicker of a few counts
}

// The 14 cases are crossed with both source-port settings, giving 28 tests. Loss appears only with
// UDP, where a frame travels in separate pieces.
INSTANTIATE_TEST_SUITE_P(
    Codings, StreamEndToEnd,
    ::testing::Combine(::testing::Values(StreamCase{"udp_raw", camsim::StreamKind::kUdp, 0, false},
                      StreamCase{"udp_delta1", camsim::StreamKind::kUdp, 1, false},
                      StreamCase{"udp_delta2", camsim::StreamKind::kUdp, 2, false},
                      StreamCase{"udp_delta3", camsim::StreamKind::kUdp, 3, false},
                      StreamCase{"udp_reference", camsim::StreamKind::kUdp, 4, false},
                      StreamCase{"udp_huffman2", camsim::StreamKind::kUdp, 6, false},
                      StreamCase{"udp_huffman3", camsim::StreamKind::kUdp, 7, false},
                      StreamCase{"udp_runs", camsim::StreamKind::kUdp, 8, false},
                      StreamCase{"udp_raw_loss", camsim::StreamKind::kUdp, 0, true},
                      StreamCase{"udp_reference_loss", camsim::StreamKind::kUdp, 4, true},
                      StreamCase{"tcp_out_huffman2", camsim::StreamKind::kTcpCameraListens, 6, false},
                      StreamCase{"tcp_out_raw", camsim::StreamKind::kTcpCameraListens, 0, false},
                      StreamCase{"tcp_in_delta1", camsim::StreamKind::kTcpCameraConnects, 1, false},
                      StreamCase{"tcp_in_reference", camsim::StreamKind::kTcpCameraConnects, 4, false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<StreamCase, bool>>& i) {
      // The suffix keeps the two variants of a case apart, as in udp_raw_fixed_ports; GoogleTest
      // needs unique names made of letters, digits and underscores.
      return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_fixed_ports" : "_systems_ports");
    });

// Binds the notice port before the stream starts so that no early notice is missed, then checks
// the layout of the three datagrams field by field.
TEST(FrameNotice, WithoutCallbackEachFrameIsOneDatagramOnLoopback) {
  nettest::pinToLoopback();
  const int rxFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(33595);
  int one = 1;
  setsockopt(rxFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(rxFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) GTEST_SKIP() << "port 33595 is in use";
  camsim::Config cfg;
  cfg.address = "127.0.0.99";
  cfg.fpaWidth = cfg.videoWidth = W;
  cfg.fpaHeight = cfg.videoHeight = H;
  camsim::Camera cam(cfg);
  ASSERT_TRUE(cam.start());
  camsim::StreamConfig sc;
  sc.frames = 3;
  sc.intervalMs = 100;  // a frame that comes while one is decoded replaces it: keep the three apart under load
  camsim::Streamer streamer(cam, camsim::Scene::standard(W, H), sc);
  ASSERT_TRUE(streamer.start());
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.99"), 1000), 1);
  const OutputPara para{W, H, W, H, 16, H};
  // The null callback is what selects datagram notices. The user value has eight different bytes,
  // so a truncated or reordered copy would show.
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, nullptr, 2, 0x1122334455667788ull), 1);
  std::vector<std::vector<uint8_t>> notices;
  // Ends at the third notice or after 40 tries; with nothing arriving that is about 4 seconds.
  for (int i = 0; i < 40 && notices.size() < 3; ++i) {
    pollfd p{rxFd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // The buffer is larger than the 32 bytes expected, so an overlong notice fails the size check
    // instead of being cut to fit it.
    std::vector<uint8_t> d(64);
    const ssize_t n = recv(rxFd, d.data(), d.size(), 0);
    d.resize(size_t(n > 0 ? n : 0));
    notices.push_back(d);
  }
  // Everything is released before the assertions, since a failed ASSERT returns at once and would
  // leave the channel open for the next test.
  BRX_DelChannel(kChannel);
  streamer.stop();
  close(rxFd);
  ASSERT_EQ(notices.size(), 3u);
  for (size_t k = 0; k < notices.size(); ++k) {
    const auto& d = notices[k];
    ASSERT_EQ(d.size(), 32u);
    uint32_t ch, frameNumber, type;
    uint64_t user;
    // The fields are copied out in the host's byte order; bytes 4 to 7, 12 to 15 and 20 to 23 are
    // not checked.
    std::memcpy(&ch, &d[0], 4);
    std::memcpy(&frameNumber, &d[8], 4);
    std::memcpy(&type, &d[16], 4);
    std::memcpy(&user, &d[24], 8);
    EXPECT_EQ(ch, kChannel);
    EXPECT_EQ(frameNumber, k + 1);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(user, 0x1122334455667788ull);
  }
}

TEST(StartProcessing, RefusesBadParametersAndASecondStart) {
  nettest::pinToLoopback();
  camsim::Config cfg;
  cfg.address = "127.0.0.98";
  cfg.fpaWidth = cfg.videoWidth = W;
  cfg.fpaHeight = cfg.videoHeight = H;
  camsim::Camera cam(cfg);
  ASSERT_TRUE(cam.start());
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
  const OutputPara good{W, H, W, H, 16, H};
  EXPECT_EQ(BRX_StartProcessImage(kChannel, &good, onFrame, 2, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);  // no camera information before a link
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.98"), 1000), 1);
  struct Bad {
    OutputPara p;
    int32_t type;
  };
  // Each entry departs from the good start in one respect: a third field of 162 instead of 160,
  // data type 3, a last field of 0, or a width of 164 in both places.
  for (const Bad& b : {Bad{{W, H, 162, H, 16, H}, 2}, Bad{good, 3}, Bad{{W, H, W, H, 16, 0}, 2},
                       Bad{{W + 4, H, W + 4, H, 16, H}, 2}}) {
    // Cleared so that the error checked below comes from this refusal and not from the one before.
    BRX_SetLastError(0);
    EXPECT_EQ(BRX_StartProcessImage(kChannel, &b.p, onFrame, b.type, 0), 0);
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  }
  // Succeeds on the same channel, which shows that the refusals left nothing half started.
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &good, onFrame, 2, 0), 1);
  EXPECT_TRUE(cam.waitFor(0x5BB5B563u, 1, 1000));
  // The parameters are the ones just accepted, so only the running stream can be the reason for
  // the refusal; it must also go on running.
  EXPECT_EQ(BRX_StartProcessImage(kChannel, &good, onFrame, 2, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
  BRX_StopProcessImage(kChannel);
  EXPECT_TRUE(cam.waitFor(0x5BB5B564u, 1, 1000));
  BRX_DelChannel(kChannel);
}

TEST(PulseMode, EachRequestLetsOneFrameThrough) {
  nettest::pinToLoopback();
  camsim::Config cfg;
  cfg.address = "127.0.0.97";
  cfg.fpaWidth = cfg.videoWidth = W;
  cfg.fpaHeight = cfg.videoHeight = H;
  camsim::Camera cam(cfg);
  ASSERT_TRUE(cam.start());
  camsim::StreamConfig sc;  // streams on regardless: the SDK must hold back what was not asked for
  sc.intervalMs = 10;
  camsim::Streamer streamer(cam, camsim::Scene::standard(W, H), sc);
  ASSERT_TRUE(streamer.start());
  Received local;
  g_rx = &local;
  ASSERT_EQ(BRX_NewChannel(kChannel), 1);
  ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.97"), 1000), 1);
  const OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_StartProcessPulseImage(kChannel, &para, onFrame, 2, 0), 1);
  // At least five frames must have been sent first, otherwise an empty map would prove nothing.
  ASSERT_TRUE(nettest::eventually([&] { return streamer.sentCount() >= 5; }));
  {
    std::lock_guard<std::mutex> g(local.m);
    EXPECT_TRUE(local.frames.empty());  // nothing asked for yet
  }
  ASSERT_EQ(BRX_TransferPulseImage(kChannel), 1);
  // The three copies count as one request: had each released a frame, the final count would exceed
  // one.
  ASSERT_TRUE(cam.waitFor(0x5BB5B57Du, 3, 1000));  // three times over UDP commands
  for (const auto& m : cam.messages(0x5BB5B57Du)) EXPECT_EQ(m.u32(4), 2u);
  // Six further frames give a wrongly released second one the chance to show up.
  const size_t before = streamer.sentCount();
  ASSERT_TRUE(nettest::eventually([&] { return streamer.sentCount() >= before + 6; }));
  BRX_StopProcessImage(kChannel);
  BRX_DelChannel(kChannel);
  streamer.stop();
  // Cleared before local goes out of scope, and only after the channel is deleted.
  g_rx = nullptr;
  EXPECT_EQ(local.frames.size(), 1u);
}
