// Start of processing installs the camera's calibration record (asked for by the link for the first start after
// it, by the start itself after that): an answered record is installed and turns on the default average
// correction; a camera that keeps silent, or answers a record that cannot be used, still streams, its frames
// converted by their own coding.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PyrosightSDK.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "net_test_support.h"
#include "stream_scene.h"
#include "stream_streamer.h"

namespace {

constexpr uint32_t kChannel = 5;
constexpr uint32_t kCalibrationWord = 0x5BB5B572u;
constexpr int H = 16;

class CalibrationAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::pinToLoopback();
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1);
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    cam.reset();
  }
  // Links a camera of the given width that answers `record` (empty: no answer) and starts processing.
  void linkAndStart(const std::string& address, int width, const std::vector<uint8_t>& record) {
    camsim::Config cfg;
    cfg.address = address;
    cfg.fpaWidth = cfg.videoWidth = uint32_t(width);
    cfg.fpaHeight = cfg.videoHeight = H;
    cam.reset(new camsim::Camera(cfg));
    std::string error;
    ASSERT_TRUE(cam->start(&error)) << error;
    cam->setCalibrationRecord(record);
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
    const OutputPara para{width, H, width, H, 16, H};
    BRX_SetLastError(0);
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, nullptr, 2, 0), 1) << std::hex << BRX_GetLastError();
  }
  brx::TemperatureConverter& converter() { return brx::slotAt(kChannel).functions->converter(); }

  std::unique_ptr<camsim::Camera> cam;
};

struct WidthCase {
  int width;
  int32_t calFirstTemp;
  int32_t refTemp;
  float coeff;
};

}  // namespace

TEST_F(CalibrationAtStart, InstallsTheCameraRecordWithTheDefaultAverageCorrectionOfItsWidth) {
  const WidthCase cases[] = {
      {640, 28000, 18000, -0.1f},  {384, 28000, 20000, -0.1f},  {320, 28000, 18000, -0.08f},
      {160, 28000, 20000, -0.15f}, {384, 35000, 22000, -0.1f},  // the reference never exceeds 22 °C
      {384, INT32_MIN, INT32_MIN, -0.1f},  // a record's first temperature far below any: the reference stays low
  };
  int n = 0;
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", first temperature " << c.calFirstTemp);
    const auto record = camsim::Scene::standard(c.width, H).calibrationRecord("camsim linear", c.calFirstTemp, 30000);
    linkAndStart("127.0.0.11" + std::to_string(n++), c.width, record);
    EXPECT_NE(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
    // Asked for once, with the all-records selector and the port to answer to.
    const auto asked = cam->messages(kCalibrationWord);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].bytes.size(), 12u);
    EXPECT_EQ(asked[0].u32(4), 0xFFFFFFFFu);
    EXPECT_EQ(asked[0].u32(8), brx::slotAt(kChannel).netComm->boundCommandPort());
    ASSERT_TRUE(converter().hasCalibration());
    EXPECT_EQ(converter().calibration().name, "camsim linear");
    EXPECT_EQ(converter().calibration().calFirstTemp, c.calFirstTemp);
    EXPECT_EQ(converter().avgRefTemp(), c.refTemp);
    EXPECT_EQ(converter().avgCoeff(), c.coeff);
    BRX_StopProcessImage(kChannel);
    EXPECT_FALSE(converter().hasCalibration());  // the record belongs to one processing run
    BRX_DisLinkCamera(kChannel);
    converter().setAverageCorrection(0, 0);
  }
}

TEST_F(CalibrationAtStart, KeepsAnAverageCorrectionTheLinkAlreadyGave) {
  const auto record = camsim::Scene::standard(160, H).calibrationRecord("camsim linear", 28000, 30000);
  linkAndStart("127.0.0.116", 160, record);
  BRX_StopProcessImage(kChannel);
  // As the link worker of a registered camera sets it.
  converter().setAverageCorrection(31000, 0.25f);
  const OutputPara para{160, H, 160, H, 16, H};
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, nullptr, 2, 0), 1);
  EXPECT_TRUE(converter().hasCalibration());
  EXPECT_EQ(converter().avgRefTemp(), 31000);
  EXPECT_EQ(converter().avgCoeff(), 0.25f);
}

TEST_F(CalibrationAtStart, WithoutAUsableRecordProcessingStartsUncalibrated) {
  std::vector<uint8_t> refused = camsim::Scene::standard(160, H).calibrationRecord("camsim linear", 28000, 30000);
  refused[60] = 0;  // no segments
  const std::vector<uint8_t> answers[] = {{}, refused};
  int n = 0;
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.empty() ? "silent camera" : "record without segments");
    linkAndStart("127.0.0.12" + std::to_string(n++), 160, answer);
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_LINK_FAILED);
    EXPECT_EQ(BRX_IsProcessingImage(kChannel), 1);
    if (answer.empty()) {
      EXPECT_EQ(cam->count(kCalibrationWord), 2u);  // asked once more after the first time-out
    }
    EXPECT_FALSE(converter().hasCalibration());
    EXPECT_EQ(converter().avgCoeff(), 0.0f);
    // Frames convert by the linear coding alone: raw 10000 at 8 m°C per count from -50 °C is 30 °C.
    EXPECT_EQ(converter().rawToTemperature(10000, 0, true), 30000);
    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
  }
}

namespace {
std::atomic<int32_t> g_faceTemp{0};
std::atomic<int> g_calibratedFrames{0};
void onCalibratedFrame(uint32_t channel, int32_t, uint32_t, uint32_t, int32_t, uint64_t) {
  std::vector<int32_t> temps(size_t(160) * 120);
  BRX_LockFrame(channel);
  const bool got = BRX_GetTemperatureData(channel, temps.data(), int32_t(temps.size() * 4), 0) == 1 &&
                   brx::slotAt(channel).functions->converter().hasCalibration();
  BRX_UnLockFrame(channel);
  if (!got) return;
  g_faceTemp.store(temps[size_t(120 / 2) * 160 + 160 / 4]);
  ++g_calibratedFrames;
}
}  // namespace

TEST_F(CalibrationAtStart, TheCamsimRecordReadsTheSceneTemperaturesBack) {
  camsim::Config cfg;
  cfg.address = "127.0.0.125";
  cfg.fpaWidth = cfg.videoWidth = 160;
  cfg.fpaHeight = cfg.videoHeight = 120;
  cam.reset(new camsim::Camera(cfg));
  ASSERT_TRUE(cam->start());
  const auto scene = camsim::Scene::standard(160, 120);
  // Calibrated at the internal temperatures the frames carry: no drift to correct.
  cam->setCalibrationRecord(scene.calibrationRecord("camsim linear", 30000, 30000));
  camsim::StreamConfig sc;
  sc.intervalMs = 10;
  camsim::Streamer streamer(*cam, scene, sc);
  ASSERT_TRUE(streamer.start());
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip("127.0.0.125"), 1000), 1);
  // A correction from the link too small to matter, so the face reads as coded.
  converter().setAverageCorrection(22000, 1e-9f);
  g_calibratedFrames = 0;
  const OutputPara para{160, 120, 160, 120, 16, 120};
  ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, onCalibratedFrame, 2, 0), 1);
  ASSERT_TRUE(nettest::eventually([] { return g_calibratedFrames.load() >= 3; }, 3000));
  BRX_StopProcessImage(kChannel);
  streamer.stop();
  EXPECT_NEAR(g_faceTemp.load(), 36500, 64);  // 8 m°C counts, flicker of a few counts
}

// The link asks for the record, on the thread that links: the first start after it installs that record (or
// knows none came) without waiting for the camera; a later start on the same link asks again.
TEST_F(CalibrationAtStart, TheLinkAsksAndTheFirstStartAfterItDoesNotWait) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a camera that answers" : "a camera that keeps its calibration to itself");
    camsim::Config cfg;
    cfg.address = answers ? "127.0.0.126" : "127.0.0.127";
    cfg.fpaWidth = cfg.videoWidth = 160;
    cfg.fpaHeight = cfg.videoHeight = H;
    cam.reset(new camsim::Camera(cfg));
    ASSERT_TRUE(cam->start());
    if (answers) cam->setCalibrationRecord(camsim::Scene::standard(160, H).calibrationRecord("camsim linear", 28000, 30000));
    ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(cfg.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
    const size_t askedAtLink = cam->count(kCalibrationWord);
    EXPECT_EQ(askedAtLink, answers ? 1u : 2u);
    const OutputPara para{160, H, 160, H, 16, H};
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, nullptr, 2, 0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_EQ(cam->count(kCalibrationWord), askedAtLink);
    EXPECT_EQ(converter().hasCalibration(), answers);
    BRX_StopProcessImage(kChannel);
    ASSERT_EQ(BRX_StartProcessImage(kChannel, &para, nullptr, 2, 0), 1);
    EXPECT_GT(cam->count(kCalibrationWord), askedAtLink);  // the camera's current record, asked again
    EXPECT_EQ(converter().hasCalibration(), answers);
    BRX_StopProcessImage(kChannel);
    BRX_DisLinkCamera(kChannel);
  }
}
