// The SDK's H.264 path: the SPS reader, key-state scan, decoder pool against OpenH264 run directly, and the colour
// conversion.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <cstring>
#include <vector>

#include "h264_source.h"
#include "video/h264_decoder_pool.h"
#include "video/h264_sps.h"
#include "video/h264_units.h"
#include "video/i420_to_bgr24.h"
#include "video/video_units.h"

namespace brx {
namespace {

using Bytes = std::vector<uint8_t>;

// The bits of an SPS, written as a unit with its start code and emulation prevention bytes.
struct SpsWriter {
  std::vector<bool> bits;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1u);
  }
  void ue(uint32_t v) {
    int n = 0;
    while ((uint64_t(v) + 1) >> (n + 1)) ++n;
    put(0, n);
    put(v + 1, n + 1);
  }
  void se(int32_t v) { ue(v > 0 ? uint32_t(2 * int64_t(v) - 1) : uint32_t(-2 * int64_t(v))); }
  // The picture's part after the profile's: picture order type 2, one reference frame, the size in
  // macroblocks, frames only, no cropping; then the usability information bits (none: no VUI) and the stop bit.
  Bytes finish(uint32_t mbsWide, uint32_t mbRows, const std::vector<int>& vui) {
    ue(0);  // log2 frame number
    ue(2);
    ue(1);
    put(0, 1);
    ue(mbsWide - 1);
    ue(mbRows - 1);
    put(1, 1);  // frames only
    put(1, 1);  // direct 8x8
    put(0, 1);  // no cropping
    put(vui.empty() ? 0 : 1, 1);
    for (int b : vui) bits.push_back(b != 0);
    put(1, 1);
    while (bits.size() % 8) bits.push_back(false);
    Bytes sps = {0, 0, 0, 1, 0x67};
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t k = 0; k < 8; ++k) b = uint8_t(b << 1 | bits[i + k]);
      if (zeros >= 2 && b <= 3) {
        sps.push_back(3);
        zeros = 0;
      }
      sps.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return sps;
  }
};

// A baseline SPS for 320 x 240 with the given usability information bits.
Bytes baselineSps(const std::vector<int>& vui) {
  SpsWriter w;
  w.put(66, 8);
  w.put(0, 8);
  w.put(30, 8);  // level
  w.ue(0);       // sps id
  return w.finish(20, 15, vui);
}

// A High-profile SPS of 160x128 whose first scaling list opens with `delta`.
Bytes highProfileSpsWithScalingDelta(int32_t delta) {
  SpsWriter w;
  w.put(100, 8);
  w.put(0, 8);
  w.put(30, 8);
  w.ue(0);
  w.ue(1);  // 4:2:0
  w.ue(0);
  w.ue(0);       // bit depths
  w.put(0, 1);   // no transform bypass
  w.put(1, 1);   // scaling matrices present
  for (int i = 0; i < 8; ++i) {
    w.put(i == 0, 1);
    if (i == 0) {
      w.se(delta);
      for (int j = 1; j < 16; ++j) w.se(0);
    }
  }
  return w.finish(10, 8, {});
}

TEST(H264Sps, ScalingListDeltasOutsideTheirRangeMarkADamagedSps) {
  struct Case {
    int32_t delta;
    bool ok;
  } cases[] = {{0, true}, {127, true}, {-128, true}, {128, false}, {-129, false}, {1000, false}, {-100000, false}};
  for (const Case& c : cases) {
    const Bytes sps = highProfileSpsWithScalingDelta(c.delta);
    H264Sps read;
    EXPECT_EQ(ReadH264Sps(sps.data(), sps.size(), read), c.ok) << c.delta;
    if (c.ok) {
      EXPECT_EQ(read.width, 160) << c.delta;
      EXPECT_EQ(read.height, 128) << c.delta;
    }
  }
}

TEST(H264Sps, SizeAndTheSampleRangeTheUsabilityInformationStates) {
  // VUI bits: aspect ratio info, [idc (8), [SAR (32)]], overscan info, [appropriate], signal type, [format (3),
  // full range, colour description, ...].
  const std::vector<int> sar = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};  // idc 255, 4:3
  std::vector<int> sarLimited = sar;
  sarLimited.insert(sarLimited.end(), {1, 1, 1, 0, 1, 0, 0, 0});  // overscan; signal type limited, no colours
  const struct {
    const char* what;
    std::vector<int> vui;
    size_t cut;  // bytes taken off the end
    SampleRange range;
  } cases[] = {
      {"no usability information", {}, 0, SampleRange::Unstated},
      {"no signal type", {0, 0, 0, 0, 0}, 0, SampleRange::Unstated},
      {"full range", {0, 0, 1, 1, 0, 1, 1, 0, 0}, 0, SampleRange::Full},
      {"limited range", {0, 0, 1, 1, 0, 1, 0, 0, 0}, 0, SampleRange::Limited},
      {"limited range behind an aspect ratio and overscan", sarLimited, 0, SampleRange::Limited},
      {"cut short inside the usability information", sarLimited, 2, SampleRange::Unstated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes sps = baselineSps(c.vui);
    sps.resize(sps.size() - c.cut);
    H264Sps read;
    ASSERT_TRUE(ReadH264Sps(sps.data(), sps.size(), read));
    EXPECT_EQ(read.width, 320);
    EXPECT_EQ(read.height, 240);
    EXPECT_EQ(read.range, c.range);
    // Inside a unit, behind an access unit delimiter and before a picture parameter set.
    Bytes unit = {0, 0, 0, 1, 0x09, 0xF0};
    unit.insert(unit.end(), sps.begin(), sps.end());
    unit.insert(unit.end(), {0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
    bool found = false;
    EXPECT_EQ(H264UnitSampleRange(unit.data(), unit.size(), &found), c.cut ? SampleRange::Unstated : c.range);
    EXPECT_TRUE(found);
    // A bare NAL unit.
    EXPECT_EQ(H264UnitSampleRange(sps.data() + 4, sps.size() - 4, &found), c.range);
    EXPECT_TRUE(found);
  }
  bool found = true;
  const Bytes picture = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(H264UnitSampleRange(picture.data(), picture.size(), &found), SampleRange::Unstated);
  EXPECT_FALSE(found);
}

TEST(H264UnitScan, FindsParameterSetsAndKeyPicturesBehindAnyLeadingUnit) {
  struct Case {
    const char* name;
    Bytes unit;
    bool sps, key, picture;
    size_t leadEnd;
  } cases[] = {
      {"4-byte SPS", {0, 0, 0, 1, 0x67, 0x42}, true, false, false, 6},
      {"3-byte SPS", {0, 0, 1, 0x67, 0x42}, true, false, false, 5},
      {"AUD then SPS then IDR", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88}, true, true, true, 12},
      {"SEI then IDR", {0, 0, 0, 1, 0x06, 0x05, 0x01, 0, 0, 1, 0x65, 0x88}, false, true, true, 7},
      {"PPS alone is no picture", {0, 0, 0, 1, 0x68, 0xCE}, false, false, false, 6},
      {"AUD then non-key slice", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x41, 0x9A}, false, false, true, 6},
      {"filler (type 12) only", {0, 0, 0, 1, 0x0C, 0xFF, 0xFF}, false, false, false, 7},
      {"start code at the very end", {0, 0, 0, 1}, false, false, false, 4},
      {"empty", {}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const H264UnitKinds k = ScanH264Unit(c.unit.data(), c.unit.size());
    EXPECT_EQ(k.sequenceParameterSet, c.sps) << c.name;
    EXPECT_EQ(k.keyPicture, c.key) << c.name;
    EXPECT_EQ(k.picture, c.picture) << c.name;
    EXPECT_EQ(k.leadEnd, c.leadEnd) << c.name;
  }
}

TEST(VideoUnitsSplit, KeepsParameterSetsAndPictureDataAndReadsNothingPastThePayload) {
  // Each payload sits in front of bytes that would make a unit of their own (an SPS, then a picture) if the
  // split read past its end.
  const Bytes trap = {0x67, 0x42, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x11,
                      0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x22};
  const Bytes sps4 = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E}, pps3 = {0, 0, 1, 0x68, 0xCE}, idr4 = {0, 0, 0, 1, 0x65, 0x88};
  struct Case {
    const char* name;
    Bytes payload;
    Bytes sps, pps, vcl;
  } cases[] = {
      {"4-byte start code alone", {0, 0, 0, 1}, {}, {}, {}},
      {"3-byte start code alone", {0, 0, 1}, {}, {}, {}},
      {"SPS then a 4-byte start code at the very end", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1}, {0, 0, 0, 1, 0x67, 0x42}, {}, {}},
      {"SPS then a 3-byte start code at the very end", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1}, {0, 0, 0, 1, 0x67, 0x42}, {}, {}},
      {"SPS, PPS and picture with 4- and 3-byte codes", {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88},
       sps4, pps3, idr4},
      {"SEI stepped over, 3-byte picture", {0, 0, 1, 0x06, 0x05, 0x01, 0, 0, 1, 0x41, 0x9A}, {}, {}, {0, 0, 1, 0x41, 0x9A}},
      {"empty", {}, {}, {}, {}},
      {"no start code", {0x65, 0x88, 0x84, 0x21, 0x00}, {}, {}, {}},
      {"back-to-back start codes before the SPS and the picture",
       {0, 0, 0, 1, 0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0, 0, 0, 1, 0x65, 0x88},
       sps4, {}, idr4},
      {"back-to-back start codes at the very end", {0, 0, 0, 1, 0, 0, 1}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    Bytes buffer = c.payload;
    buffer.insert(buffer.end(), trap.begin(), trap.end());
    VideoUnits units(16);
    units.split(buffer.data(), c.payload.size());
    const Bytes* want[] = {&c.sps, &c.pps, &c.vcl};
    for (auto kind : {VideoUnits::kSps, VideoUnits::kPps, VideoUnits::kVcl}) {
      Bytes out(64);
      out.resize(units.copy(kind, out.data(), out.size()));
      EXPECT_EQ(out, *want[kind]) << c.name << ", kind " << kind;
    }
  }
}

TEST(I420ToBgr24, ColourVectorsAndBottomUpRows) {
  // 2x2 pictures, one colour each: (Y, U, V) -> (blue, green, red).
  struct Case {
    uint8_t y, u, v, b, g, r;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {255, 128, 128, 255, 255, 255}, {0, 128, 255, 0, 0, 173},
               {0, 255, 128, 219, 0, 0},       {255, 0, 0, 33, 255, 80}};
  for (const Case& c : cases) {
    const Bytes i420 = {c.y, c.y, c.y, c.y, c.u, c.v};
    Bytes bgr(12);
    ConvertI420ToBgr24BottomUp(i420.data(), 2, 2, bgr.data());
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(bgr[size_t(p) * 3 + 0], c.b) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_EQ(bgr[size_t(p) * 3 + 1], c.g) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_EQ(bgr[size_t(p) * 3 + 2], c.r) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
  }
  // The top row (Y 10) is the last row of the bitmap; chroma is shared by each 2x2 block.
  const Bytes i420 = {10, 10, 200, 200, 128, 128};
  Bytes bgr(12);
  ConvertI420ToBgr24BottomUp(i420.data(), 2, 2, bgr.data());
  EXPECT_EQ(bgr[0], 200);
  EXPECT_EQ(bgr[6], 10);
}

// OpenH264 run directly on the units, packed the same way, for byte-exact comparison.
class DirectDecoder {
 public:
  DirectDecoder() {
    WelsCreateDecoder(&d_);
    SDecodingParam p;
    std::memset(&p, 0, sizeof p);
    p.uiTargetDqLayer = 255;
    p.eEcActiveIdc = ERROR_CON_SLICE_COPY;
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
    d_->Initialize(&p);
  }
  ~DirectDecoder() {
    d_->Uninitialize();
    WelsDestroyDecoder(d_);
  }
  Bytes decode(const Bytes& unit) {
    uint8_t* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    if (d_->DecodeFrameNoDelay(unit.data(), int(unit.size()), planes, &info) != dsErrorFree ||
        info.iBufferStatus != 1)
      return {};
    const auto& b = info.UsrData.sSystemBuffer;
    Bytes out;
    for (int r = 0; r < b.iHeight; ++r) out.insert(out.end(), planes[0] + r * b.iStride[0], planes[0] + r * b.iStride[0] + b.iWidth);
    for (int p = 1; p <= 2; ++p)
      for (int r = 0; r < b.iHeight / 2; ++r)
        out.insert(out.end(), planes[p] + r * b.iStride[1], planes[p] + r * b.iStride[1] + b.iWidth / 2);
    return out;
  }

 private:
  ISVCDecoder* d_ = nullptr;
};

class DecoderPoolTest : public ::testing::Test {
 protected:
  static constexpr int kChannel = 5;
  void SetUp() override { ASSERT_EQ(OpenVideoDecoder(kChannel), kVideoOk); }
  void TearDown() override { CloseVideoDecoder(kChannel); }

  int decode(const Bytes& unit, Bytes* picture = nullptr) {
    Bytes out(size_t(320) * 240 * 3 / 2);
    int w = 0, h = 0;
    const int code = DecodeVideoUnit(kChannel, unit.data(), unit.size(), out.data(), out.size(), &w, &h);
    if (code == kVideoOk) {
      EXPECT_EQ(w, 320);
      EXPECT_EQ(h, 240);
      if (picture) *picture = out;
    }
    return code;
  }
};

TEST_F(DecoderPoolTest, DecodesEncodedUnitsByteExactAgainstOpenH264RunDirectly) {
  camsim::H264Source source(320, 240, 10);
  ASSERT_TRUE(source.ok());
  DirectDecoder direct;
  int pictures = 0;
  for (int i = 0; i < 25; ++i) {
    const Bytes unit = source.next();
    ASSERT_FALSE(unit.empty());
    Bytes ours;
    ASSERT_EQ(decode(unit, &ours), kVideoOk) << "unit " << i;
    const Bytes theirs = direct.decode(unit);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "unit " << i;
    ++pictures;
  }
  EXPECT_EQ(pictures, 25);
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::Decoding);
  // The parameter sets that came with the key picture are kept, the slice is not.
  EXPECT_GT(VideoParameterSetLength(kChannel), 8u);
  EXPECT_LE(VideoParameterSetLength(kChannel), 64u);
}

TEST_F(DecoderPoolTest, WaitsForParameterSetThenForKeyPicture) {
  camsim::H264Source source(320, 240, 5);
  const Bytes key = source.next();
  const Bytes p1 = source.next();
  const Bytes p2 = source.next();
  const auto nals = camsim::SplitNalUnits(key);  // SPS, PPS, IDR
  ASSERT_GE(nals.size(), 3u);

  EXPECT_EQ(decode(p1), kVideoSkipped);  // nothing before a parameter set
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::WaitingForParameterSet);
  EXPECT_EQ(decode(nals[0]), kVideoNoPicture);
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::ParameterSetGiven);
  EXPECT_EQ(decode(nals[1]), kVideoNoPicture);  // the PPS passes and leaves the state alone
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::ParameterSetGiven);
  EXPECT_EQ(decode(p2), kVideoSkipped);  // a non-key picture right after the parameter sets waits
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::WaitingForKey);
  EXPECT_EQ(decode(nals[2]), kVideoOk);  // the key picture, alone in its unit
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::Decoding);
}

TEST_F(DecoderPoolTest, KeyUnitsWithThreeByteStartCodesAndLeadingDelimiterDecode) {
  camsim::H264Source source(320, 240, 5);
  const auto nals = camsim::SplitNalUnits(source.next());
  Bytes unit = {0, 0, 1, 0x09, 0x10};  // access-unit delimiter, 3-byte start codes throughout
  for (const Bytes& n : nals) unit.insert(unit.end(), n.begin() + 1, n.end());
  Bytes picture;
  EXPECT_EQ(decode(unit, &picture), kVideoOk);
  EXPECT_EQ(VideoKeyState(kChannel), KeyState::Decoding);
}

TEST_F(DecoderPoolTest, OversizeParameterSetUnitIsNotCachedButStillDecodes) {
  camsim::H264Source source(320, 240, 5);
  Bytes key = source.next();
  Bytes sized = key;
  // Padding SEI in front makes the unit larger than the cache.
  Bytes sei = {0, 0, 0, 1, 0x06, 0x05, 0xFF, 0xFF, 0x2D};
  sei.resize(sei.size() + 300, 0x55);
  sei.push_back(0x80);
  sized.insert(sized.begin(), sei.begin(), sei.end());
  ASSERT_GT(sized.size(), kParameterSetCacheBytes);
  EXPECT_EQ(decode(sized), kVideoOk);
  EXPECT_EQ(VideoParameterSetLength(kChannel), 0u);
  EXPECT_NE(VideoKeyState(kChannel), KeyState::WaitingForParameterSet);
  // A later unit that fits replaces it.
  const auto nals = camsim::SplitNalUnits(key);
  EXPECT_EQ(decode(nals[0]), kVideoNoPicture);
  EXPECT_EQ(VideoParameterSetLength(kChannel), nals[0].size());
}

TEST(DecoderPool, IndexAndArgumentChecks) {
  EXPECT_EQ(OpenVideoDecoder(33), kVideoBadIndex);
  EXPECT_EQ(OpenVideoDecoder(-1), kVideoBadIndex);
  EXPECT_EQ(CloseVideoDecoder(32), kVideoNoDecoder);
  uint8_t out[16];
  int w, h;
  const uint8_t unit[5] = {0, 0, 0, 1, 0x67};
  EXPECT_EQ(DecodeVideoUnit(40, unit, 5, out, sizeof out, &w, &h), kVideoBadIndex);
  EXPECT_EQ(DecodeVideoUnit(32, unit, 5, out, sizeof out, &w, &h), kVideoNoDecoder);
  ASSERT_EQ(OpenVideoDecoder(32), kVideoOk);
  EXPECT_EQ(OpenVideoDecoder(32), kVideoAlreadyOpen);
  EXPECT_EQ(DecodeVideoUnit(32, nullptr, 5, out, sizeof out, &w, &h), kVideoNullArgument);
  EXPECT_EQ(DecodeVideoUnit(32, unit, 5, nullptr, 0, &w, &h), kVideoNullArgument);
  EXPECT_EQ(CloseVideoDecoder(32), kVideoOk);
}

}  // namespace
}  // namespace brx
