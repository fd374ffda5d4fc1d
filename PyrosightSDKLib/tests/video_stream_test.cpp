// H.264 on the live stream: camsim sends video frames (coding 5) that its OpenH264 encoder makes at run time;
// the SDK's pictures must be byte for byte what OpenH264 gives for the same units run directly, the SPS, PPS
// and picture data exports hand out the units camsim sent, and with data type 6 both kinds reach the caller.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "PyrosightSDK.h"
#include "net_test_support.h"
#include "stream_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int W = 160, H = 120;

struct Seen {
  std::mutex m;
  std::map<uint32_t, Bytes> i420;  // by frame number
  std::map<uint32_t, Bytes> sps, pps, vcl;
  std::map<uint32_t, std::vector<uint16_t>> thermal;
  std::map<uint32_t, uint32_t> videoCallbackValues;
  int thermalFrames = 0, videoFrames = 0;
};
Seen* g_seen = nullptr;

void onFrame(uint32_t channel, int32_t, uint32_t number, uint32_t value, int32_t type, uint64_t) {
  if (!g_seen) return;
  BRX_LockFrame(channel);
  std::lock_guard<std::mutex> g(g_seen->m);
  if (type == 4) {
    ++g_seen->videoFrames;
    g_seen->videoCallbackValues[number] = value;
    if (const uint8_t* p = BRX_GetOutputVideoYV12(channel)) g_seen->i420[number].assign(p, p + W * H * 3 / 2);
    Bytes b(65536);
    b.resize(size_t(BRX_GetVideoSPS(channel, b.data(), int32_t(b.size()))));
    g_seen->sps[number] = b;
    b.assign(65536, 0);
    b.resize(size_t(BRX_GetVideoPPS(channel, b.data(), int32_t(b.size()))));
    g_seen->pps[number] = b;
    b.assign(65536, 0);
    b.resize(size_t(BRX_GetVideoVCL(channel, b.data(), int32_t(b.size()))));
    g_seen->vcl[number] = b;
  } else if (type == 2) {
    ++g_seen->thermalFrames;
    if (const uint16_t* raw = BRX_GetFilteredRaw(channel)) g_seen->thermal[number].assign(raw, raw + W * H);
  }
  BRX_UnLockFrame(channel);
}

// OpenH264 run directly over the units, in order: the picture of each unit that gives one.
std::map<uint32_t, Bytes> decodeDirectly(const std::vector<camsim::Streamer::SentVideo>& units) {
  std::map<uint32_t, Bytes> out;
  ISVCDecoder* d = nullptr;
  if (WelsCreateDecoder(&d) != 0 || !d) return out;
  SDecodingParam p;
  std::memset(&p, 0, sizeof p);
  p.uiTargetDqLayer = 255;
  p.eEcActiveIdc = ERROR_CON_SLICE_COPY;
  p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  d->Initialize(&p);
  for (const auto& u : units) {
    uint8_t* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    if (d->DecodeFrameNoDelay(u.unit.data(), int(u.unit.size()), planes, &info) != dsErrorFree ||
        info.iBufferStatus != 1)
      continue;
    const int ys = info.UsrData.sSystemBuffer.iStride[0], cs = info.UsrData.sSystemBuffer.iStride[1];
    Bytes pic;
    for (int r = 0; r < H; ++r) pic.insert(pic.end(), planes[0] + r * ys, planes[0] + r * ys + W);
    for (int k = 1; k <= 2; ++k)
      for (int r = 0; r < H / 2; ++r) pic.insert(pic.end(), planes[k] + r * cs, planes[k] + r * cs + W / 2);
    out[u.number] = pic;
  }
  d->Uninitialize();
  WelsDestroyDecoder(d);
  return out;
}

unsigned nalType(const Bytes& unit, size_t at) { return unit[at] & 0x1F; }

// Offsets of the NAL headers of an Annex-B unit.
std::vector<size_t> nalStarts(const Bytes& u) {
  std::vector<size_t> s;
  for (size_t i = 0; i + 3 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1) s.push_back(i + 3), i += 2;
  return s;
}
size_t startCodeBegin(const Bytes& u, size_t header) { return header >= 4 && u[header - 4] == 0 ? header - 4 : header - 3; }

// The unit of type `type` (start code included) up to the next start code.
Bytes unitOfType(const Bytes& u, unsigned type) {
  const auto s = nalStarts(u);
  for (size_t k = 0; k < s.size(); ++k)
    if (nalType(u, s[k]) == type) {
      const size_t end = k + 1 < s.size() ? startCodeBegin(u, s[k + 1]) : u.size();
      return Bytes(u.begin() + long(startCodeBegin(u, s[k])), u.begin() + long(end));
    }
  return {};
}
// Everything from the first unit that is no parameter set or SEI.
Bytes pictureData(const Bytes& u) {
  for (size_t h : nalStarts(u))
    if (nalType(u, h) < 6 || nalType(u, h) > 8) return Bytes(u.begin() + long(startCodeBegin(u, h)), u.end());
  return {};
}

class LiveVideo : public ::testing::Test, protected streamtest::StreamingCamera {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    g_seen = &seen;
    streamtest::openChannel(kChannel);
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    stopCamera();
    g_seen = nullptr;
  }
  void startStreaming(const char* address, int32_t dataType, camsim::StreamKind kind) {
    camsim::Config cfg;
    cfg.address = address;
    cfg.streamTransport = kind == camsim::StreamKind::kUdp ? 0 : 1;
    camsim::StreamConfig sc;
    sc.kind = kind;
    sc.frames = 16;
    sc.intervalMs = 60;
    sc.videoKeyInterval = 4;
    ASSERT_TRUE(startCamera(cfg, W, H, sc));
    ASSERT_TRUE(streamer->start());
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(address), 1000), 1) << std::hex << BRX_GetLastError();
    const OutputPara para{W, H, W, H, 16, H};
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onFrame, dataType, 0), 1) << std::hex << BRX_GetLastError();
    ASSERT_TRUE(nettest::eventually([&] { return streamer->sentVideoCount() >= 16; }, 8000));
    nettest::eventually([&] {
      std::lock_guard<std::mutex> g(seen.m);
      return seen.i420.count(16) > 0;
    }, 1500);
  }
  static constexpr uint32_t kChannel = 6;
  Seen seen;
};

TEST_F(LiveVideo, PicturesMatchOpenH264RunDirectlyAndTheUnitsCanBeReadBack) {
  for (auto kind : {camsim::StreamKind::kUdp, camsim::StreamKind::kTcpCameraListens}) {
    SCOPED_TRACE(kind == camsim::StreamKind::kUdp ? "udp" : "tcp");
    startStreaming(kind == camsim::StreamKind::kUdp ? "127.0.0.150" : "127.0.0.151", 4, kind);
    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
    const auto sent = streamer->sentVideo();
    const auto direct = decodeDirectly(sent);
    std::lock_guard<std::mutex> g(seen.m);
    // A picture can only match when every unit since its key picture reached the SDK's decoder.
    size_t compared = 0;
    bool chainWhole = false;
    Bytes sps, pps;  // those of the latest key unit, start code included
    for (const auto& u : sent) {
      const bool key = !unitOfType(u.unit, 5).empty();
      if (key) sps = unitOfType(u.unit, 7), pps = unitOfType(u.unit, 8);
      const bool got = seen.i420.count(u.number) > 0;
      chainWhole = got && (key || chainWhole);
      if (!chainWhole) continue;
      ASSERT_TRUE(direct.count(u.number)) << u.number;
      EXPECT_EQ(seen.i420[u.number], direct.at(u.number)) << "picture " << u.number;
      EXPECT_EQ(seen.vcl[u.number], pictureData(u.unit)) << "picture data " << u.number;
      EXPECT_EQ(seen.videoCallbackValues[u.number], 0xB1D00000u + u.number);
      ASSERT_FALSE(sps.empty());
      EXPECT_EQ(seen.sps[u.number], sps) << "SPS " << u.number;
      EXPECT_EQ(seen.pps[u.number], pps) << "PPS " << u.number;
      ++compared;
    }
    EXPECT_GE(compared, 8u);
    seen.i420.clear();
    seen.vcl.clear();
    stopCamera();
  }
}

TEST_F(LiveVideo, BothKindsReachTheCallerWithDataTypeSix) {
  startStreaming("127.0.0.152", 6, camsim::StreamKind::kUdp);
  // A short buffer takes only its size; the exports refuse a null buffer.
  uint8_t two[2] = {};
  EXPECT_EQ(BRX_GetVideoSPS(kChannel, two, 2), 2);
  EXPECT_EQ(two[0], 0);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_GetVideoVCL(kChannel, nullptr, 10), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  BRX_StopProcessImage(kChannel);
  // Not streaming any more: nothing to hand out.
  uint8_t b[16];
  EXPECT_EQ(BRX_GetVideoPPS(kChannel, b, 16), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);

  const auto thermal = streamer->sent();
  std::lock_guard<std::mutex> g(seen.m);
  EXPECT_GE(seen.thermalFrames, 8);
  EXPECT_GE(seen.videoFrames, 8);
  // The thermal frames are intact although a video frame lands in the same buffer behind them.
  size_t matched = 0;
  for (const auto& s : thermal) {
    auto it = seen.thermal.find(s.id);
    if (it == seen.thermal.end()) continue;
    EXPECT_EQ(it->second, s.pixels) << s.id;
    ++matched;
  }
  EXPECT_GE(matched, 6u);
  EXPECT_FALSE(seen.i420.empty());
}

TEST(LiveVideoExports, CaptureVisibleJpegAndTheUnitExportsBeforeAPicture) {
  nettest::pinToLoopback();
  constexpr uint32_t kChannel = 7;
  streamtest::openChannel(kChannel);
  EXPECT_EQ(BRX_CaptureVisibleJpeg(kChannel, L"/tmp/never.jpg"), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  uint8_t b[8];
  EXPECT_EQ(BRX_GetVideoSPS(kChannel, b, 8), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
  camsim::Config cfg;
  cfg.address = "127.0.0.153";
  camsim::Camera cam(cfg);
  ASSERT_TRUE(cam.start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.153"), 1000), 1);
  EXPECT_EQ(BRX_CaptureVisibleJpeg(kChannel, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  BRX_SetLastError(BRX_ERR_TIMEOUT);
  EXPECT_EQ(BRX_CaptureVisibleJpeg(kChannel, L"/tmp/never.jpg"), 0);
  EXPECT_EQ(BRX_GetLastError(), 0u);  // accepted, nothing captured
  // Data type 4 wants the output at the video size.
  const OutputPara wrong{384, 288, 384, 292, 16, 288};
  EXPECT_EQ(BRX_StartProcessImage(kChannel, &wrong, onFrame, 4, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  BRX_DelChannel(kChannel);
}

}  // namespace
