// Output, contrast and measurement exports on a channel holding one processed frame (no camera linked).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "PyrosightSDK.h"
#include "channel/channel_table.h"
#include "dialog_test_support.h"
#include "mapping/underarm.h"

namespace {

constexpr uint32_t kCh = 9;
// The rendered picture doubles both sides to 64 x 48, which is where the 4 * kW * kH bytes in the
// tests come from.
constexpr int32_t kW = 32, kH = 24;

// Default linear coding without calibration: raw v is (v << 3) - 50000 m°C.
int32_t tempOf(uint32_t raw) { return int32_t(raw << 3) - 50000; }

// Creates a channel, gives it sizes, and pushes one synthetic raw frame through processing, so the
// exports can be called as an application would. The order matters: the buffers must be sized
// before ProcessFrame, and each test starts from a new channel.
class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(BRX_NewChannel(kCh), 1);
    auto& f = *brx::slotAt(kCh).functions;
    brx::ProcessingSetup s;
    s.fpaWidth = kW, s.fpaHeight = kH, s.outputWidth = 2 * kW, s.outputHeight = 2 * kH, s.barWidth = 8,
    s.barHeight = 256;
    ASSERT_EQ(f.SetUp(s), 1);
    // The slot keeps its own record of the sizes. It has to match the setup above, so change both
    // together.
    brx::slotAt(kCh).outputPara = OutputPara{kW, kH, 2 * kW, 2 * kH, 8, 256};
    raw.resize(kW * kH);
    // The frame rises to the right and downwards: (0, 0) is the coldest pixel with raw 8750, 20
    // °C, and the last pixel the hottest with 8750 + 620 + 230 = 9600, 26.8 °C. The expected
    // values below follow from this.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) raw[y * kW + x] = uint16_t(8750 + 20 * x + 10 * y);  // from 20 °C up
    ASSERT_EQ(f.ProcessFrame(raw.data(), true), 3);
  }
  // Runs after failed tests too, so the channel number is free again for the next SetUp.
  void TearDown() override { BRX_DelChannel(kCh); }
  std::vector<uint16_t> raw;
};

TEST_F(Output, PicturesAndTheirBitmapInfo) {
  const uint8_t* px = nullptr;
  const void* info = nullptr;
  ASSERT_EQ(BRX_GetOutputBMPdata(kCh, &px, &info), 1);
  int32_t w, h;
  // Width and height lie at bytes 4 and 8 of the Windows bitmap info header. Copying them out
  // avoids assumptions about the alignment of the pointer.
  std::memcpy(&w, static_cast<const uint8_t*>(info) + 4, 4);
  std::memcpy(&h, static_cast<const uint8_t*>(info) + 8, 4);
  EXPECT_EQ(w, 2 * kW);
  EXPECT_EQ(h, 2 * kH);
  EXPECT_LT(px[0], px[2 * kW * 2 * kH - 1]);  // cold corner darker than the hot one
  // The copy holds the 40-byte header and 256 palette entries of 4 bytes, 1064 in all, followed by
  // 3072 picture bytes.
  std::vector<uint8_t> copy(1064 + 4 * kW * kH);
  EXPECT_EQ(BRX_GetOutputBMPdata_copy(kCh, copy.data(), int32_t(copy.size()) - 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  ASSERT_EQ(BRX_GetOutputBMPdata_copy(kCh, copy.data(), int32_t(copy.size())), 1);
  EXPECT_EQ(0, std::memcmp(copy.data(), info, 1064));
  EXPECT_EQ(0, std::memcmp(copy.data() + 1064, px, 4 * kW * kH));
  // Colour bar of 256 rows: row r holds index r.
  ASSERT_EQ(BRX_GetOutputColorBardata(kCh, &px, &info), 1);
  EXPECT_EQ(px[0], 0);
  // The bar is 8 pixels wide, so row 100 starts at byte 800.
  EXPECT_EQ(px[100 * 8], 100);
  EXPECT_EQ(px[255 * 8 + 7], 255);
  // White hot in RGB24 gives three equal bytes; red first with order 0.
  BRX_SetColorPalette(kCh, 12);  // 12 is not offered: palette 0
  EXPECT_EQ(brx::slotAt(kCh).palette.load(), 0);
  std::vector<uint8_t> rgb(3 * 4 * kW * kH);
  ASSERT_EQ(BRX_GetOutputBMPdataRGB24(kCh, rgb.data(), int32_t(rgb.size()), 0), 1);
  // The indexed picture is fetched again so that it can be compared with the RGB output. In the
  // grey palette the index of pixel 100 appears in bytes 300 to 302.
  ASSERT_EQ(BRX_GetOutputBMPdata(kCh, &px, &info), 1);
  EXPECT_EQ(rgb[300], px[100]);
  EXPECT_EQ(rgb[301], px[100]);
  EXPECT_EQ(rgb[302], px[100]);
  BRX_SetColorPalette(kCh, 8);  // jet: entry 0 is (0, 0, 127)
  ASSERT_EQ(BRX_GetOutputBMPdataRGB24(kCh, rgb.data(), int32_t(rgb.size()), 0), 1);
  const size_t darkest = std::min_element(px, px + 4 * kW * kH) - px;
  // The palette check needs a pixel with index 0; where the automatic map leaves none, it is
  // skipped.
  if (px[darkest] == 0) {
    EXPECT_EQ(rgb[3 * darkest], 0);
    EXPECT_EQ(rgb[3 * darkest + 2], 127);
  }
  EXPECT_EQ(BRX_GetOutputBMPdataRGB24(kCh, rgb.data(), int32_t(rgb.size()) - 1, 0), 0);
}

TEST_F(Output, FixedMappingSettersAndGreyLevels) {
  EXPECT_EQ(BRX_SetFixedEnlargePara(kCh, 30000, 30000, 0, 255), 0);  // equal bounds refused
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  // A low grey above the high grey is refused just like equal temperatures, so a caller cannot
  // invert the picture this way.
  EXPECT_EQ(BRX_SetFixedEnlargePara(kCh, 20000, 30000, 200, 100), 0);
  ASSERT_EQ(BRX_SetFixedEnlargePara(kCh, 20000, 40000, 0, 255), 1);  // re-renders the held frame
  EXPECT_EQ(BRX_RevisedTemp2Gray(kCh, 45000), 256);                  // above the map
  // 39 °C is inside the fixed 20 to 40 °C, but the frame ends at 26.8 °C, so the result is the
  // marker 256 and not a grey.
  EXPECT_EQ(BRX_RevisedTemp2Gray(kCh, 39000), 256);                  // hotter than the hottest pixel
  EXPECT_EQ(BRX_RevisedTemp2Gray(kCh, 10000), 0);
  // 25 °C is a quarter of the fixed range, 255 / 4 = 63.75.
  EXPECT_NEAR(BRX_RevisedTemp2Gray(kCh, 25000), 63, 1);
  const uint8_t* px = nullptr;
  const void* info = nullptr;
  ASSERT_EQ(BRX_GetOutputBMPdata(kCh, &px, &info), 1);
  EXPECT_EQ(px[0], 0);  // 20 °C is the bottom of the fixed range
  int32_t lut[256];
  // The size is given in bytes: 256 entries of 4 bytes need 1024, and one byte less is refused.
  EXPECT_EQ(BRX_GetApproximateGray2TemperatureLUT(kCh, lut, 1023), 0);
  ASSERT_EQ(BRX_GetApproximateGray2TemperatureLUT(kCh, lut, 1024), 1);
  EXPECT_EQ(lut[0], 20000);
  EXPECT_NEAR(lut[255], 40000, 100);
  CamInfoEx ex;
  BRX_GetCamInfoEx(kCh, &ex, sizeof ex);
  EXPECT_EQ(ex.fixedMapping, 1);
  EXPECT_EQ(ex.fixedLowTemp, 20000);
  EXPECT_EQ(ex.fixedHighTemp, 40000);
  EXPECT_EQ(ex.fixedHighGrey, 255);
  // Setting the automatic parameters also switches the fixed mapping off, as the read-back shows.
  BRX_SetAutoEnlargePara(kCh, 7, -20, 30);
  BRX_GetCamInfoEx(kCh, &ex, sizeof ex);
  EXPECT_EQ(ex.fixedMapping, 0);
  EXPECT_EQ(ex.autoMinSpan, 7);
  EXPECT_EQ(ex.autoBrightness, -20);
  EXPECT_EQ(ex.autoContrast, 30);
  // An unusable channel gives -1, distinct from the -2 for a channel without a frame.
  EXPECT_EQ(BRX_RevisedTemp2Gray(200, 1), -1);
}

TEST_F(Output, AutomaticMappingLimitsAndIsotherm) {
  // Out-of-range values are clamped, not refused: a span of 0 becomes 2, brightness 150 becomes
  // 100 and contrast -300 becomes -100.
  BRX_SetAutoEnlargePara(kCh, 0, 150, -300);
  // This must stay a reference to the live settings, since the later checks read changes made by
  // the isotherm setters.
  const auto& st = brx::slotAt(kCh).functions->imageOutput().settings();
  EXPECT_EQ(st.minSpan, 2);
  EXPECT_EQ(st.brightness, 100);
  EXPECT_EQ(st.contrast, -100);
  EXPECT_EQ(st.fixedMapping, 0);
  BRX_SetIsothermalPara(kCh, 30000, 25000);  // low above high: stored, off
  EXPECT_EQ(st.isothermOn, 0);
  EXPECT_EQ(st.lowTemp, 30000);
  // The band of 22 to 24 °C lies inside the frame's 20 to 26.8 °C, so some palette entries must
  // turn red.
  BRX_SetIsothermalParaEx(kCh, 22000, 24000, 255, 0, 0);
  EXPECT_EQ(st.isothermOn, 1);
  const uint8_t* px = nullptr;
  const void* info = nullptr;
  ASSERT_EQ(BRX_GetOutputBMPdata(kCh, &px, &info), 1);
  const uint8_t* colours = static_cast<const uint8_t*>(info) + 40;
  int red = 0;
  // Palette entries are stored blue, green, red, reserved, so pure red reads 0, 0, 255.
  for (int i = 0; i < 256; ++i) red += colours[4 * i] == 0 && colours[4 * i + 1] == 0 && colours[4 * i + 2] == 255;
  EXPECT_GT(red, 0);
  // Level 40 is not cut to some maximum; the stored level reads 0, which means no enhancement.
  BRX_SetDetailEnhancement(kCh, 40, 1);
  EXPECT_EQ(brx::slotAt(kCh).functions->imageOutput().detailLevel(), 0);
}

TEST_F(Output, Measurements) {
  // At the corner the 3 x 3 probe is cut to the four pixels inside the frame. Their mean is raw
  // 8765, 20.12 °C.
  EXPECT_EQ(BRX_GetTemperatureProbe(kCh, 0, 0, 3), tempOf((8750 + 8770 + 8760 + 8780) / 4));
  // Errors are returned in place of a temperature, as values close to the smallest int32, far
  // below what the raw coding can express. The last digit separates a bad position from a bad
  // channel.
  EXPECT_EQ(BRX_GetTemperatureProbe(kCh, kW, kH - 1, 1), int32_t(0x80000001u));
  EXPECT_EQ(BRX_GetTemperatureProbe(300, 0, 0, 1), int32_t(0x80000000u));
  TemperatureInfo info{};
  // Rectangle bounds are inclusive, so the right and bottom edges are kW - 1 and kH - 1; passing
  // kW is refused further down. Positions are reported as y * kW + x.
  ASSERT_EQ(BRX_GetRectTemperatureInfo(kCh, 0, 0, kW - 1, kH - 1, &info), 1);
  EXPECT_EQ(info.minTemp, tempOf(8750));
  EXPECT_EQ(info.maxTemp, tempOf(8750 + 20 * 31 + 10 * 23));
  EXPECT_EQ(info.maxPos, kW * kH - 1);
  ASSERT_EQ(BRX_GetRectTemperatureInfo(kCh, 2, 3, 2, 3, &info), 1);
  EXPECT_EQ(info.avgTemp, tempOf(8750 + 40 + 30));
  EXPECT_EQ(BRX_GetRectTemperatureInfo(kCh, 0, 0, kW, 1, &info), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  // The bounds 0..2 leave (1, 0), (0, 1), (1, 1), (2, 1) and (1, 2) with raw 8770, 8760, 8780,
  // 8800 and 8790. The corners do not count; otherwise (0, 0) would be the coldest.
  ASSERT_EQ(BRX_GetEllipseTemperatureInfo(kCh, 0, 0, 2, 2, &info), 1);
  EXPECT_EQ(info.minPos, kW);  // (0, 1) is the coldest of the five pixels
  EXPECT_EQ(info.maxPos, kW + 2);   // (2, 1) and (1, 2) tie: the first in row order
  EXPECT_EQ(BRX_GetEllipseTemperatureInfo(kCh, 0, 0, 0, 2, &info), 0);
  // The line runs from right to left, and the minimum is still reported as a frame position: 5 *
  // 32 + 2 = 162.
  ASSERT_EQ(BRX_GetLineTemperatureInfo2(kCh, 10, 5, 2, 5, &info), 1);
  EXPECT_EQ(info.minPos, 5 * kW + 2);
  int32_t prof[3];
  // The line has ten points but the buffer of 12 bytes holds three, so the profile is cut and the
  // return value is the number of entries written.
  EXPECT_EQ(BRX_GetLineTemperatureInfo(kCh, prof, 12, &info, 0, 0, 9, 0), 3);
  EXPECT_EQ(prof[2], tempOf(8790));
  EXPECT_EQ(BRX_GetLineTemperatureInfo(kCh, prof, 12, &info, 4, 4, 4, 4), 0);
  const uint32_t pos[] = {0, kW + 1};
  ASSERT_EQ(BRX_GetRgnTemperatureInfo(kCh, pos, 2, &info), 1);
  EXPECT_EQ(info.maxPos, kW + 1);
  // 768 is the first position past the last pixel, the smallest value that must be refused.
  const uint32_t outside[] = {kW * kH};
  EXPECT_EQ(BRX_GetRgnTemperatureInfo(kCh, outside, 1, &info), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST_F(Output, NoFrameAfterReset) {
  // Reset drops the frame but keeps the channel. Each export reports that in its own way, and
  // callers rely on the particular codes checked here.
  brx::slotAt(kCh).functions->Reset();
  TemperatureInfo info{};
  EXPECT_EQ(BRX_GetRectTemperatureInfo(kCh, 0, 0, 1, 1, &info), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
  EXPECT_EQ(BRX_GetEllipseTemperatureInfo(kCh, 0, 0, 1, 1, &info), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  EXPECT_EQ(BRX_RevisedTemp2Gray(kCh, 1), -2);
  const uint8_t* px;
  const void* bi;
  EXPECT_EQ(BRX_GetOutputBMPdata(kCh, &px, &bi), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
  int32_t lut[256];
  // Clearing the last error first shows that the table export fails without setting one.
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_GetApproximateGray2TemperatureLUT(kCh, lut, 1024), 0);
  EXPECT_EQ(BRX_GetLastError(), 0u);
}

TEST_F(Output, SaveBmp) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("brx_save_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::wstring path = std::filesystem::path(dir + "/bar.bmp").wstring();
  ASSERT_EQ(BRX_SaveBMP(kCh, 2, path.c_str()), 1);
  // 14 bytes of file header, 1064 of info and palette, then 2048 pixels. The bar width of 8 is a
  // multiple of 4, so the rows need no padding.
  EXPECT_EQ(std::filesystem::file_size(dir + "/bar.bmp"), 1078u + 8 * 256);
  EXPECT_EQ(BRX_SaveBMP(kCh, 3, path.c_str()), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_SaveBMP(kCh, 0, L""), 0);
  // Saving does not create directories, so a path below a nonexistent one ends in a file error.
  const std::wstring bad = std::filesystem::path(dir + "/missing/x.bmp").wstring();
  EXPECT_EQ(BRX_SaveBMP(kCh, 1, bad.c_str()), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
  std::filesystem::remove_all(dir);
}

// An empty path asks the save dialog: time-stamped name, the bitmap filter, ".bmp" only for a name without a dot.
TEST_F(Output, SaveBmpWithoutAPathAsksTheDialog) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brx_save_dialog_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  dialogtest::DialogScript script;
  dialogtest::install(script);
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {{"shot", "shot.bmp"}, {"my.shot", "my.shot"}};
  for (const auto& c : cases) {
    // The scripted dialog returns this path as the user's choice. A dot anywhere in the name
    // counts as an extension, so "my.shot" is written as it stands.
    script.answer = (dir / c.chosen).wstring();
    ASSERT_EQ(BRX_SaveBMP(kCh, 2, L""), 1) << c.chosen << std::hex << " " << BRX_GetLastError();
    EXPECT_EQ(std::filesystem::file_size(dir / c.written), 1078u + 8 * 256) << c.chosen;
  }
  EXPECT_EQ(script.calls, 2);
  EXPECT_EQ(script.extension, L"bmp");
  EXPECT_EQ(script.filter, L"Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||");
  EXPECT_TRUE(std::regex_match(std::string(script.defaultName.begin(), script.defaultName.end()),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)")));
  // Cancelled: a dialog failure, nothing written.
  script.answer.clear();
  // A null path leads to the dialog just like an empty one.
  EXPECT_EQ(BRX_SaveBMP(kCh, 1, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  // The two files come from the cases above; the cancelled save must not add a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
  // The hook is removed while script still exists, because later saves would otherwise reach an
  // object that is gone.
  BRX_SetSaveDialogHook(nullptr, 0);
  std::filesystem::remove_all(dir);
}

TEST_F(Output, EnhancedRegionNeedsALinkedCamera) {
  BRX_SetLastError(0);
  // Without a linked camera the region is refused, and the weight staying 0 shows that nothing was
  // stored halfway.
  BRX_SetEnhancedROI(kCh, 100, 0, 0, 3, 3);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  EXPECT_EQ(brx::slotAt(kCh).functions->imageOutput().settings().roiWeight, 0);
}

TEST_F(Output, CurrentOffsetAgainstAReferenceFile) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("brx_offset_" + std::to_string(getpid()) + ".ddt")).string();
  {
    std::vector<uint8_t> head(884, 0);
    const uint32_t size = 884, w = kW, h = kH;
    std::memcpy(&head[0], &size, 4);
    std::memcpy(&head[8], &w, 4);
    std::memcpy(&head[12], &h, 4);
    // The stream lives in this inner block so that its destructor writes everything out before the
    // file is read.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), head.size());
    out.write(reinterpret_cast<const char*>(raw.data()), raw.size() * 2);
  }
  const std::wstring path = std::filesystem::path(file).wstring();
  // The start value 7 makes it visible that the call writes both offsets, zero for an identical
  // frame.
  int32_t dx = 7, dy = 7;
  ASSERT_EQ(BRX_GetCurrentOffset(kCh, path.c_str(), &dx, &dy), 1);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  std::filesystem::remove(file);
  dx = dy = 7;
  EXPECT_EQ(BRX_GetCurrentOffset(kCh, path.c_str(), &dx, &dy), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_FILE);
  // The offset is set to zero on failure too, so a caller that ignores the result does not apply
  // an old shift.
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(BRX_GetCurrentOffset(kCh, nullptr, &dx, &dy), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST_F(Output, UnderArmEstimate) {
  // The export takes four 32-bit numbers, so in forehead mode a 64-bit pointer to the stored
  // reference travels as two halves. The variable behind it must stay alive for the call.
  auto lowHalf = [](int32_t* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); };
  auto highHalf = [](int32_t* p) { return int32_t(uint32_t(uint64_t(reinterpret_cast<uintptr_t>(p)) >> 32)); };
  const int32_t mode = int32_t(BRX_UNDERARM_FOREHEAD_MODE);
  // A bad channel takes the stored reference, or 15000 without one.
  int32_t stored = 30000;
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(0xFFFFFFFFu, 36000, mode, lowHalf(&stored), highHalf(&stored)),
            brx::estimateUnderArm(36000, 30000));
  // Two zero halves form a null pointer, which means that there is no stored reference.
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(0xFFFFFFFFu, 36000, mode, 0, 0),
            brx::estimateUnderArm(36000, 15000));
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(0xFFFFFFFFu, 1, 1, 2, 2), 0);  // rectangle mode
  // A channel with a frame measures its reference (the 7 x 7 probe at the coldest corner: 20.36 °C) and stores it.
  stored = 0;
  // Cut at the corner, the 7 x 7 probe covers 4 x 4 pixels. Their mean is 8750 + 30 + 15 = 8795,
  // and 8795 * 8 - 50000 = 20360.
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kCh, 36000, mode, lowHalf(&stored), highHalf(&stored)),
            brx::estimateUnderArm(36000, 20360));
  EXPECT_EQ(stored, 20360);
  // Rectangle mode: the 3 x 3 probe at the rectangle's hottest pixel (5, 5) is the forehead.
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kCh, 2, 2, 5, 5), brx::estimateUnderArm(tempOf(8750 + 150), 20360));
  // The failures have separate codes: -1 for a rectangle reaching past the frame, and -5 below
  // when the channel holds no frame.
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kCh, 2, 2, kW, 5), -1);
  brx::slotAt(kCh).functions->Reset();
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kCh, 2, 2, 5, 5), -5);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
}

}  // namespace
