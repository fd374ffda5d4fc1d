/*
 * Pins the byte layout of the records that cross the library's interface and checks how two
 * exports fill a caller's buffer. The layout test needs no channel, as it compares offsets alone.
 * The export tests each run on a fresh channel 4 that is not linked to a camera, so the expected
 * contents are zeros or defaults. Buffers are prefilled with a marker byte, which shows both that
 * a short buffer is left alone and that a good call stops at the record's end.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "PyrosightSDK.h"

namespace {

// The layouts are binary interfaces: pin the offsets callers and cameras rely on.
TEST(CameraRecords, Layouts) {
  EXPECT_EQ(offsetof(CamInfo, name), 16u);
  EXPECT_EQ(offsetof(CamInfo, typeName), 48u);
  EXPECT_EQ(offsetof(CamInfo, frameRate), 56u);
  EXPECT_EQ(offsetof(CamInfo, videoHeight), 68u);
  // 72 is also the whole size of CamInfo, as the copy test below expects.
  EXPECT_EQ(offsetof(CamInfoEx, modelNumber), 72u);
  EXPECT_EQ(offsetof(CamInfoEx, calibrationName), 92u);
  EXPECT_EQ(offsetof(CamInfoEx, calibratedHigh), 132u);
  EXPECT_EQ(offsetof(CamInfoEx, frameTime), 176u);
  EXPECT_EQ(offsetof(CamInfoEx, playbackValue3), 200u);
  EXPECT_EQ(offsetof(CamInfoEx, palette), 204u);
  EXPECT_EQ(offsetof(CamInfoEx, emissivity), 212u);
  EXPECT_EQ(offsetof(CamInfoEx, distance), 228u);
  EXPECT_EQ(offsetof(CamInfoEx, autoContrast), 260u);
  EXPECT_EQ(offsetof(CamInfoEx, visibleWidth), 296u);
  EXPECT_EQ(offsetof(CamInfoEx, visibleHeight), 300u);
  EXPECT_EQ(offsetof(FixPara, atmosphericTransmittance), 36u);
  EXPECT_EQ(offsetof(FrameStatisticalData, maxTemp), 24u);
  EXPECT_EQ(offsetof(FrameStatisticalData, minPos), 44u);
  EXPECT_EQ(offsetof(TerminalInfo, controller), 40u);
  EXPECT_EQ(offsetof(TerminalInfo, tcp), 50u);
  EXPECT_EQ(offsetof(TerminalInfo, lifetime), 56u);
  EXPECT_EQ(offsetof(IpCfgTerminal, ip), 48u);
  EXPECT_EQ(offsetof(IpCfgTerminal, firmware1), 108u);
  EXPECT_EQ(offsetof(IpCfgTerminal, upTimeSeconds), 120u);
  EXPECT_EQ(offsetof(RegContent, staticIp), 36u);
  EXPECT_EQ(offsetof(RegContent, typeWord), 104u);
  EXPECT_EQ(offsetof(RegContent, cameraNumber), 120u);
  EXPECT_EQ(offsetof(RegContent, withheld), 136u);
  EXPECT_EQ(offsetof(RegContent, lensType), 168u);
  EXPECT_EQ(offsetof(RegContent, ffcInterval), 180u);
  EXPECT_EQ(offsetof(RegContent, frameDivider), 192u);
  EXPECT_EQ(offsetof(RegContent, noiseThreshold), 200u);
  EXPECT_EQ(offsetof(RegContent, palette), 212u);
  EXPECT_EQ(offsetof(RegContent, minContrastRange), 240u);
  EXPECT_EQ(offsetof(RegContent, autoMinSpan), 268u);
  EXPECT_EQ(offsetof(RegContent, visIpAddr), 280u);
  EXPECT_EQ(offsetof(RegContent, serialSettings), 296u);
  EXPECT_EQ(offsetof(RegContent2, value84), 84u);
  EXPECT_EQ(offsetof(RegContent2, visibleBrightness), 268u);
}

class RecordExports : public ::testing::Test {
 protected:
  // If the channel cannot be made, the fatal failure here makes GoogleTest skip the test body;
  // TearDown still runs.
  void SetUp() override { ASSERT_EQ(BRX_NewChannel(4), 1); }
  void TearDown() override { BRX_DelChannel(4); }
};

TEST_F(RecordExports, CamInfoNeedsWholeBuffer) {
  std::vector<uint8_t> buf(80, 0xAB);
  BRX_SetLastError(0);
  // One byte short of the 72-byte record.
  BRX_GetCamInfo(4, buf.data(), 71);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(buf[0], 0xAB) << "a short buffer stays untouched";

  BRX_SetLastError(0);
  // The size is right here, so the null pointer alone must cause the error.
  BRX_GetCamInfo(4, nullptr, 72);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);

  BRX_SetLastError(0);
  BRX_GetCamInfo(4, buf.data(), 72);
  EXPECT_EQ(BRX_GetLastError(), 0u);
  for (int i = 0; i < 72; ++i) EXPECT_EQ(buf[i], 0) << "unlinked channel: zero record, byte " << i;
  for (int i = 72; i < 80; ++i) EXPECT_EQ(buf[i], 0xAB) << "exactly 72 bytes copied";
}

TEST_F(RecordExports, CamInfoExOfUnlinkedChannel) {
  // Room for the 392-byte record and 8 marker bytes to catch an overrun.
  std::vector<uint8_t> buf(400, 0xCD);
  BRX_SetLastError(0);
  BRX_GetCamInfoEx(4, buf.data(), 391);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(buf[0], 0xCD);

  BRX_GetCamInfoEx(4, buf.data(), 392);
  CamInfoEx ex;
  // Copying into a real CamInfoEx avoids reading the byte vector through a cast pointer, which the
  // aliasing rules forbid.
  std::memcpy(&ex, buf.data(), sizeof ex);
  // From calibrationName at 92 to the end of calibratedHigh, 132 + 4 = 136.
  for (int i = 92; i < 136; ++i) EXPECT_EQ(buf[i], 0) << "no calibration record: byte " << i;
  EXPECT_FLOAT_EQ(ex.emissivity, 1.0f);
  EXPECT_FLOAT_EQ(ex.ambientTemp, 20.0f);
  EXPECT_FLOAT_EQ(ex.distance, 10.0f);
  EXPECT_FLOAT_EQ(ex.atmosphericTransmittance, 0.998619f);
  EXPECT_FLOAT_EQ(ex.windowTransmittance, 1.0f);
  EXPECT_EQ(ex.visibleWidth, 0u);
  EXPECT_EQ(buf[392], 0xCD) << "exactly 392 bytes written";
}

}  // namespace
