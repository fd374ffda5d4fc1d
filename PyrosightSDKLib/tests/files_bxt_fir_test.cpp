// BXT pictures (layout, offsets, temperatures, where the display values come from) and FIR files (value rule,
// sizes, round trip of temperatures, refusal of short files).
#include <gtest/gtest.h>

#include "files/fir_format.h"
#include "files_test_support.h"

using namespace filestest;

namespace {

// Saves a loaded temperature image as BXT and FIR, reads the files back byte by byte and loads FIR
// files again. SetUp builds a synthetic DDT image and loads it into the channel, so the tests run
// without a camera. The save calls take their temperatures, palette and correction values from
// that channel state. Loading a file replaces the state and may also rewrite the caller's
// OutputPara, which is why the tests read both afterwards.
constexpr uint32_t kChannel = 23;
constexpr uint32_t W = 384, H = 288;

class TemperatureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    pixels = scene(W, H);
    // Drops whatever an earlier test left on this channel, so that it starts fresh.
    BRX_DelChannel(kChannel);
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    // The colour bar is 24 by 256, and these two numbers come back in the BXT appendix.
    OutputPara para{W, H, W, H, 24, 256};
    const auto image = makeDdt(W, H, pixels);
    ASSERT_EQ(BRX_LoadBufferedDDT(kChannel, &para, image.data(), int32_t(image.size()), nullptr, 0), 1);
  }
  void TearDown() override { BRX_DelChannel(kChannel); }
  std::vector<uint16_t> pixels;
  TempDir dir;
};

}  // namespace

TEST_F(TemperatureFiles, BxtIsABmpFollowedByTheAppendixTemperaturesAndColourBar) {
  ASSERT_EQ(BRX_SaveBXT(kChannel, dir.wide("pic.bxt").c_str()), 1) << std::hex << BRX_GetLastError();
  const auto f = readFile(dir.file("pic.bxt"));
  // File header 14, then 1064 for the 40-byte info header and 256 palette entries of 4 bytes, then
  // one byte per pixel: 14 + 1064 + 110592 = 111670. The appendix starts there.
  const size_t S = 14 + 1064 + W * H;
  // Appendix 940, temperatures 110592 * 4 = 442368, the bar's header and palette 1064, and its
  // pixels 24 * 256 = 6144.
  ASSERT_EQ(f.size(), S + 940 + 442368 + 1064 + 6144);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(get<uint32_t>(f, 2), S);  // the BMP's own size: viewers stop there
  EXPECT_EQ(get<int32_t>(f, 14 + 4), int32_t(W));
  EXPECT_EQ(get<uint32_t>(f, S), 940u);
  EXPECT_EQ(get<uint32_t>(f, S + 4), 0x10000u);
  EXPECT_EQ(get<uint32_t>(f, S + 8), 408u);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + S + 12), "0");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + S + 56)).size(), 19u);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + S + 108), "filecam");
  EXPECT_EQ(get<int32_t>(f, S + 140), 30000);
  for (size_t o = 156; o < 172; o += 4) EXPECT_EQ(get<uint32_t>(f, S + o), 0u) << o;  // no camera: no status
  EXPECT_EQ(get<uint32_t>(f, S + 416), 232u);
  EXPECT_EQ(get<int32_t>(f, S + 420), 3);  // palette of the loaded image
  EXPECT_FLOAT_EQ(get<float>(f, S + 428), 0.95f);
  // These positions count from the start of the file, not of the appendix: temperatures at 112610,
  // bar header at 554978, bar pixels at 556042.
  EXPECT_EQ(get<uint32_t>(f, S + 652), S + 940);
  EXPECT_EQ(get<uint32_t>(f, S + 660), S + 940 + 442368);
  EXPECT_EQ(get<uint32_t>(f, S + 664), S + 940 + 442368 + 1064);
  EXPECT_EQ(get<uint32_t>(f, S + 732), W);
  EXPECT_EQ(get<uint32_t>(f, S + 736), H);
  EXPECT_EQ(get<uint32_t>(f, S + 740), 442368u);
  EXPECT_EQ(get<uint32_t>(f, S + 748), 1064u);
  EXPECT_EQ(get<uint32_t>(f, S + 752), 24u);
  EXPECT_EQ(get<uint32_t>(f, S + 756), 256u);
  EXPECT_EQ(get<uint32_t>(f, S + 940 + 442368), 40u);  // the bar's BITMAPINFOHEADER
  const auto temps = temperatures(kChannel, W * H);
  // First, centre and last pixel together would expose a shift or a flipped row order.
  for (size_t i : {size_t(0), size_t(H / 2) * W + W / 2, size_t(W) * H - 1})
    EXPECT_EQ(get<int32_t>(f, S + 940 + 4 * i), temps[i]) << i;
}

TEST_F(TemperatureFiles, BxtOfAnOlderImageTakesTheChannelsDisplayValues) {
  // SetUp's image has set palette 3. A 0x10001 image leaves the channel's palette alone, so the 5
  // chosen here must reach the file.
  BRX_SetColorPalette(kChannel, 5);
  OutputPara para{W, H, W, H, 24, 256};
  const auto older = makeDdt(W, H, pixels, 0x10001);
  ASSERT_EQ(BRX_LoadBufferedDDT(kChannel, &para, older.data(), int32_t(older.size()), nullptr, 0), 1);
  ASSERT_EQ(BRX_SaveBXT(kChannel, dir.wide("old.bxt").c_str()), 1);
  const auto f = readFile(dir.file("old.bxt"));
  EXPECT_EQ(get<int32_t>(f, 14 + 1064 + W * H + 420), 5);
}

TEST(FirValues, HundredthsOfADegreeTowardsZeroWithinTheRange) {
  struct Case {
    int32_t milli;
    int16_t value;
  } cases[] = {{36550, 3655}, {-9, 0}, {400000, 32767}, {-100000, -8000}, {-1234, -123}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(brx::fir::valueOf(c.milli), c.value) << c.milli;
}

TEST_F(TemperatureFiles, FirRoundTripsTemperaturesAndRefusesShortFiles) {
  ASSERT_EQ(BRX_SaveFIR(kChannel, dir.wide("t.fir").c_str()), 1) << std::hex << BRX_GetLastError();
  const auto f = readFile(dir.file("t.fir"));
  // 64 header bytes plus two bytes for each of the 110592 pixels.
  ASSERT_EQ(f.size(), 221248u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data())), "FIR");
  EXPECT_FLOAT_EQ(get<float>(f, 8), 0.95f);
  EXPECT_EQ(get<uint16_t>(f, 24), W);
  EXPECT_EQ(get<uint16_t>(f, 26), H);
  const auto before = temperatures(kChannel, W * H);
  const size_t centre = size_t(H / 2) * W + W / 2;
  EXPECT_EQ(get<int16_t>(f, 64 + 2 * centre), brx::fir::valueOf(before[centre]));

  // The callback is a plain function pointer, so the lambda can't capture and reports through a
  // static, which is reset for repeated runs.
  static int32_t s_reported;
  s_reported = 0;
  auto cb = [](uint32_t, int32_t t, uint32_t, uint32_t, int32_t, uint64_t) { s_reported = t; };
  OutputPara para{W, H, W, H, 24, 256};
  ASSERT_EQ(BRX_LoadFIR(kChannel, &para, dir.wide("t.fir").c_str(), cb, 0), 1) << std::hex << BRX_GetLastError();
  // The DDT image carried 30000 here; that value doesn't survive the trip through FIR.
  EXPECT_EQ(s_reported, 20000);
  const auto after = temperatures(kChannel, W * H);
  // The file holds hundredths of a degree, so times 10 gives m°C. The reloaded reading may differ
  // by up to 60 m°C.
  for (size_t i : {size_t(0), centre, size_t(W) * H - 1})
    EXPECT_NEAR(after[i], get<int16_t>(f, 64 + 2 * i) * 10, 60) << i;

  auto shortFile = f;
  shortFile.pop_back();
  writeFile(dir.file("short.fir"), shortFile);
  EXPECT_EQ(BRX_LoadFIR(kChannel, &para, dir.wide("short.fir").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
  auto huge = f;
  // 65535 * 288 pixels would need about 37.7 million bytes, far more than the file holds.
  put<uint16_t>(huge, 24, 65535);
  writeFile(dir.file("huge.fir"), huge);
  EXPECT_EQ(BRX_LoadFIR(kChannel, &para, dir.wide("huge.fir").c_str(), nullptr, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
}

TEST_F(TemperatureFiles, FirOfAnotherSizeRewritesTheOutputParametersAndNamesTheCamera) {
  std::vector<uint8_t> f(64 + 160 * 120 * 2, 0);
  brx::fir::Header h;
  h.width = 160;
  h.height = 120;
  h.emissivity = 0.98f;
  h.distance = 1.5f;
  h.ambientTemp = 23.0f;
  brx::fir::writeHeader(h, f.data());
  // Pixel 0 and each seventh one after it are at 36.55 °C, the others at 22 °C, so t[0] and t[1]
  // below must differ.
  for (size_t i = 0; i < 160 * 120; ++i) put<int16_t>(f, 64 + 2 * i, int16_t(i % 7 == 0 ? 3655 : 2200));
  writeFile(dir.file("small.fir"), f);
  OutputPara para{W, H, W, H, 24, 256};
  ASSERT_EQ(BRX_LoadFIR(kChannel, &para, dir.wide("small.fir").c_str(), nullptr, 0), 1);
  // The load writes the file's 160x120 over the requested 384x288 and replaces the 24x256 bar by
  // 16x120, so a caller must size its buffers from para after the call.
  EXPECT_EQ(para.fpaWidth, 160);
  EXPECT_EQ(para.imageHeight, 120);
  EXPECT_EQ(para.colorBarWidth, 16);
  EXPECT_EQ(para.colorBarHeight, 120);
  CamInfo info;
  BRX_GetCamInfo(kChannel, &info, sizeof info);
  EXPECT_STREQ(info.name, "FIR-160*120");
  EXPECT_STREQ(info.typeName, "FIR");
  FixPara fix;
  ASSERT_EQ(BRX_GetFixPara(kChannel, &fix), 1);
  EXPECT_FLOAT_EQ(fix.emissivity, 0.98f);
  // The test sets no visibility, so this is a default value.
  EXPECT_FLOAT_EQ(fix.visibility, 20.0f);
  const auto t = temperatures(kChannel, 160 * 120);
  EXPECT_NEAR(t[0], 36550, 60);
  EXPECT_NEAR(t[1], 22000, 60);
}
