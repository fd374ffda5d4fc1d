// Decode-only video channels: units from camsim's encoder in, converted pictures and the frame callback out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "h264_source.h"
#include "video/h264_decoder_pool.h"
#include "video/i420_to_bgr24.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The callback is a plain function without access to the fixture, so it leaves what it received in
// these globals. SetUp resets only the count; the type and user value keep what an earlier test
// left until the next callback.
std::atomic<int> g_calls{0};
std::atomic<int32_t> g_lastType{0};
std::atomic<uint64_t> g_lastUser{0};

void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t dataType, uint64_t user) {
  ++g_calls;
  g_lastType = dataType;
  g_lastUser = user;
}

class DecodeChannel : public ::testing::Test {
 protected:
  static constexpr uint32_t kChannel = 7;
  void SetUp() override {
    g_calls = 0;
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    para_ = OutputPara{320, 240, 320, 240, 16, 240};
  }
  void TearDown() override {
    // Channel 40 is created by one test only, so in the others the last two calls name a channel
    // that was never made. The results are ignored for that reason.
    BRX_StopProcessImage(kChannel);
    BRX_DelChannel(kChannel);
    BRX_StopProcessImage(40);
    BRX_DelChannel(40);
  }
  OutputPara para_{};
};

TEST_F(DecodeChannel, ConvertsEveryPictureAndCallsBackWithVideoDataType) {
  camsim::H264Source source(320, 240, 8);
  ASSERT_EQ(BRX_StartDecodeVideo(kChannel, &para_, onFrame, 0xABCDu), 1);
  BRX_SetLastError(0);
  // With the error cleared just before, the code read next can only come from this call: started
  // but without a picture, the getter gives null and a no-frame error.
  EXPECT_EQ(BRX_GetOutputVideoYV12(kChannel), nullptr);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);

  // The pool run directly on the same units (another channel's entry) gives the reference pictures.
  ASSERT_EQ(brx::OpenVideoDecoder(20), brx::kVideoOk);
  // One 4:2:0 picture: 76800 luma bytes plus two chroma planes of 19200, 115200 in all.
  Bytes reference(320 * 240 * 3 / 2);
  // Both decoders get the same units in the same order, as later pictures build on earlier ones.
  // The reference buffer is overwritten on each pass, so after the loop it holds the twelfth
  // picture, the one the channel is compared on.
  for (int i = 0; i < 12; ++i) {
    const Bytes unit = source.next();
    int w = 0, h = 0;
    ASSERT_EQ(brx::DecodeVideoUnit(20, unit.data(), unit.size(), reference.data(), reference.size(), &w, &h),
              brx::kVideoOk);
    ASSERT_EQ(BRX_DecodeVideoFrame(kChannel, unit.data(), int32_t(unit.size())), 1) << "unit " << i;
  }
  brx::CloseVideoDecoder(20);
  // The count is read without waiting, so each callback must have run by the time its decode call
  // returned.
  EXPECT_EQ(g_calls.load(), 12);
  EXPECT_EQ(g_lastType.load(), 4);
  EXPECT_EQ(g_lastUser.load(), 0xABCDu);

  // The lock is held until both comparisons are done, because yuv and pixels point to memory the
  // SDK hands out, not to buffers of this test.
  BRX_LockFrame(kChannel);
  const uint8_t* yuv = BRX_GetOutputVideoYV12(kChannel);
  ASSERT_NE(yuv, nullptr);
  // Despite YV12 in the export's name, the bytes must equal the pool's output, which is converted
  // as I420 below.
  EXPECT_EQ(std::memcmp(yuv, reference.data(), reference.size()), 0);
  const uint8_t* pixels = nullptr;
  const void* header = nullptr;
  ASSERT_EQ(BRX_GetOutputVideoData(kChannel, &pixels, &header), 1);
  Bytes expected(320 * 240 * 3);
  brx::ConvertI420ToBgr24BottomUp(reference.data(), 320, 240, expected.data());
  EXPECT_EQ(std::memcmp(pixels, expected.data(), expected.size()), 0);
  BRX_UnLockFrame(kChannel);

  // The copy: a 40-byte header (24 bits, bottom-up 320 x 240), then the pixels; one byte short fails.
  Bytes copy(expected.size() + 40);
  BRX_SetLastError(0);
  // The full size is 230400 + 40 = 230440 bytes, so 230439 must be refused as a bad argument.
  EXPECT_EQ(BRX_GetOutputVideoData_copy(kChannel, copy.data(), int32_t(copy.size()) - 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  ASSERT_EQ(BRX_GetOutputVideoData_copy(kChannel, copy.data(), int32_t(copy.size())), 1);
  int32_t w, h;
  uint16_t bits;
  // Offsets 4, 8 and 14 are width, height and bit count in a Windows bitmap info header; a
  // positive height means the bottom row comes first.
  std::memcpy(&w, &copy[4], 4);
  std::memcpy(&h, &copy[8], 4);
  std::memcpy(&bits, &copy[14], 2);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(std::memcmp(copy.data() + 40, expected.data(), expected.size()), 0);
}

TEST_F(DecodeChannel, SkippedUnitsReturnZeroWithoutAnError) {
  camsim::H264Source source(320, 240, 8);
  const Bytes key = source.next();
  // Both units are taken up front so that the dependent one can be sent ahead of its key picture.
  const Bytes next = source.next();
  ASSERT_EQ(BRX_StartDecodeVideo(kChannel, &para_, onFrame, 0), 1);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_DecodeVideoFrame(kChannel, next.data(), int32_t(next.size())), 0);  // before any parameter set
  EXPECT_EQ(BRX_GetLastError(), 0u);
  EXPECT_EQ(g_calls.load(), 0);
  // The skipped unit must leave the decoder usable: the key unit decodes straight after it and
  // brings the first callback.
  EXPECT_EQ(BRX_DecodeVideoFrame(kChannel, key.data(), int32_t(key.size())), 1);
  EXPECT_EQ(g_calls.load(), 1);
}

TEST_F(DecodeChannel, RefusesBadCallsInOrder) {
  // The unit and the parameter blocks are static because the table's lambdas must capture nothing
  // to convert to plain function pointers.
  static const uint8_t unit[8] = {0, 0, 0, 1, 0x67, 0x42, 0, 0};
  ASSERT_EQ(BRX_NewChannel(40), 1);
  static OutputPara good, oddWidth, oddHeight;
  good = oddWidth = oddHeight = para_;
  // 322 is even but leaves 2 when divided by 4, so only the multiple-of-4 rule can refuse it.
  oddWidth.imageWidth = 322;
  oddHeight.imageHeight = 241;
  // The rows share channel state and must stay in this order. The refused starts have to leave the
  // channel stopped or "start" would fail, and "start twice" and "short unit" rely on that start.
  // Channel 40 starts successfully, and the lack of a decoder shows only when a unit is sent.
  struct Case {
    const char* name;
    BRX_BOOL (*call)();
    BRX_BOOL result;
    uint32_t error;
  } cases[] = {
      {"decode before start", [] { return BRX_DecodeVideoFrame(kChannel, unit, 8); }, 0, BRX_ERR_SOCKET},
      {"no callback", [] { return BRX_StartDecodeVideo(kChannel, &good, nullptr, 0); }, 0, BRX_ERR_ARGUMENT},
      {"width not a multiple of 4", [] { return BRX_StartDecodeVideo(kChannel, &oddWidth, onFrame, 0); }, 0,
       BRX_ERR_ARGUMENT},
      {"odd height", [] { return BRX_StartDecodeVideo(kChannel, &oddHeight, onFrame, 0); }, 0, BRX_ERR_SOCKET},
      {"start", [] { return BRX_StartDecodeVideo(kChannel, &good, onFrame, 0); }, 1, 0},
      {"start twice", [] { return BRX_StartDecodeVideo(kChannel, &good, onFrame, 0); }, 0, BRX_ERR_SOCKET},
      {"short unit", [] { return BRX_DecodeVideoFrame(kChannel, unit, 3); }, 0, BRX_ERR_ARGUMENT},
      {"channel 40 start", [] { return BRX_StartDecodeVideo(40, &good, onFrame, 0); }, 1, 0},
      {"channel 40 has no decoder", [] { return BRX_DecodeVideoFrame(40, unit, 8); }, 0, BRX_ERR_SOCKET},
  };
  for (const Case& c : cases) {
    BRX_SetLastError(0);
    EXPECT_EQ(c.call(), c.result) << c.name;
    EXPECT_EQ(BRX_GetLastError(), c.error) << c.name;
  }
}

// An H.264 stream that states its sample range, as ffmpeg writes it, decoded by the channel and by ffmpeg: the
// pictures agree. A stream that states nothing keeps the full-range conversion.
struct EncodedStream {
  std::string dir;
  std::vector<Bytes> accessUnits;  // parameter sets and SEI go with the picture after them
  Bytes lastPictureBgr;            // ffmpeg's decode of the last picture, top row first
};

// Returns the command's standard output, or an empty string when it can't be run or exits with a
// failure, so partial output is never taken for a result.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// Failures aren't reported here: the struct comes back with parts empty, and the caller's checks
// on unit count and last picture catch it.
EncodedStream encode(const std::string& rangeOptions, int frames) {
  EncodedStream e;
  char dir[] = "/tmp/range-XXXXXX";
  if (!mkdtemp(dir)) return e;
  e.dir = dir;
  const std::string file = e.dir + "/stream.h264";
  const std::string ffmpeg = std::string(BRX_FFMPEG) + " -v error -y -nostdin ";
  // Baseline profile has no B pictures, so decoding order is display order and the last access
  // unit matches the last raw picture.
  shell(ffmpeg + "-f lavfi -i testsrc2=size=320x240:rate=10 -frames:v " + std::to_string(frames) +
        " -c:v libx264 -profile:v baseline -pix_fmt yuv420p " + rangeOptions + " -f h264 " + file + " && echo ok");
  std::ifstream in(file, std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The NAL units gathered into access units that end with a slice.
  Bytes unit;
  for (const Bytes& nal : camsim::SplitNalUnits(all)) {
    unit.insert(unit.end(), nal.begin(), nal.end());
    // Index 4 is the header byte behind a four-byte start code; its low five bits are the type, so
    // 0x67 gives 7, a parameter set. Types 1 and 5 are slices, and each closes a unit, which
    // presumes one slice per picture.
    const unsigned type = nal[4] & 0x1F;
    if (type == 1 || type == 5) {
      e.accessUnits.push_back(unit);
      unit.clear();
    }
  }
  const std::string raw = shell(ffmpeg + "-i " + file + " -f rawvideo -pix_fmt bgr24 -");
  const size_t picture = 320 * 240 * 3;
  // The raw output is all pictures back to back, so its last 230400 bytes are the final one.
  if (raw.size() >= picture) e.lastPictureBgr.assign(raw.end() - long(picture), raw.end());
  return e;
}

// Row y of the top-down picture is paired with row h - 1 - y of the bitmap. The 1e-9 keeps
// identical pictures from dividing by zero; they score about 138 dB.
double psnr(const uint8_t* bottomUp, const Bytes& topDown, int w, int h) {
  double squared = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      const double d = double(bottomUp[size_t(h - 1 - y) * w * 3 + x]) - double(topDown[size_t(y) * w * 3 + x]);
      squared += d * d;
    }
  return 10 * std::log10(255.0 * 255.0 / (squared / (double(w) * h * 3) + 1e-9));
}

TEST_F(DecodeChannel, AStatedSampleRangeIsHonouredAndAStreamWithoutOneKeepsTheFullRangeConversion) {
  // The leading space matters, as this is appended directly to the range value.
  const std::string bt601 = " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m";
  const struct {
    const char* what;
    std::string options;
    brx::SampleRange stated;
    // 40 dB allows a mean squared error of about 6.5 per byte, 33 dB about 33.
    double minPsnr;  // against ffmpeg's decode; 0: compared with the full-range conversion instead
  } cases[] = {
      {"limited range stated", "-color_range tv" + bt601, brx::SampleRange::Limited, 40},
      {"full range stated", "-color_range pc" + bt601, brx::SampleRange::Full, 33},
      {"nothing stated", "", brx::SampleRange::Unstated, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedStream e = encode(c.options, 6);
    ASSERT_EQ(e.accessUnits.size(), 6u);
    ASSERT_FALSE(e.lastPictureBgr.empty());
    // Each case needs a fresh start, since starting a running channel is refused; the stop at the
    // end of the loop makes the next one possible.
    ASSERT_EQ(BRX_StartDecodeVideo(kChannel, &para_, onFrame, 0), 1);
    for (const Bytes& unit : e.accessUnits)
      ASSERT_EQ(BRX_DecodeVideoFrame(kChannel, unit.data(), int32_t(unit.size())), 1);
    // The decoder pool is asked under the channel's own number, while the channel is still
    // started.
    EXPECT_EQ(brx::VideoSampleRange(int(kChannel)), c.stated);
    BRX_LockFrame(kChannel);
    const uint8_t* pixels = nullptr;
    const void* header = nullptr;
    ASSERT_EQ(BRX_GetOutputVideoData(kChannel, &pixels, &header), 1);
    if (c.minPsnr > 0) {
      EXPECT_GT(psnr(pixels, e.lastPictureBgr, 320, 240), c.minPsnr);
    } else {
      Bytes fullRange(320 * 240 * 3);
      brx::ConvertI420ToBgr24BottomUp(BRX_GetOutputVideoYV12(kChannel), 320, 240, fullRange.data(),
                                      brx::SampleRange::Full);
      EXPECT_EQ(std::memcmp(pixels, fullRange.data(), fullRange.size()), 0);
    }
    BRX_UnLockFrame(kChannel);
    BRX_StopProcessImage(kChannel);
    shell("rm -rf " + e.dir);
  }
}

}  // namespace
