// Camera-control commands checked byte for byte against what camsim received, and the point-mapping exports on a
// linked channel.
#include <cstring>
#include <chrono>
#include <functional>
#include <future>

#include "brx/brx_output.h"
#include "camsim/camsim.h"
#include "channel/channel_table.h"
#include "mapping/underarm.h"
#include "net/commands_control.h"
#include "net_test_support.h"

using namespace nettest;

namespace {

constexpr uint32_t kChannel = 7;

// Each test case runs in its own process (and possibly at the same time as the others): one address each.
std::string addressOfThisTest() {
  static const char* const kNames[] = {"SimpleWordsAndValues", "SerialPassThrough", "UserRegions",
                                       "IrregularRegions", "UnlinkedAndBadChannels", "PointMappingOnALinkedChannel", "QueriesWaitForTheirAnswers",
                                       "RectangleMeasuredByTheCamera", "UnansweredAndIgnoredAnswersTimeOut",
                                       "UnderArmEstimateMeasuredByTheCamera", "LinkTakesThePaletteAndContrastValues"};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (int i = 0; i < 11; ++i)
    if (name == kNames[i]) return "127.0.0." + std::to_string(150 + i);
  if (name == "SlowCameraMeasurementsLeaveTheChannelUnlocked") return "127.0.0.149";
  return "127.0.0.159";
}

std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pinToLoopback(); }
  void SetUp() override {
    ASSERT_EQ(BRX_NewChannel(kChannel), 1);
    ASSERT_EQ(BRX_Initialize(kChannel, nullptr), 1) << std::hex << BRX_GetLastError();
    camsim::Config c;
    c.address = addressOfThisTest();
    cam.reset(new camsim::Camera(c));
    std::string error;
    ASSERT_TRUE(cam->start(&error)) << error;
    ASSERT_EQ(BRX_LinkCamera(kChannel, ip(c.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
    cam->clearLog();
  }
  void TearDown() override {
    BRX_DelChannel(kChannel);
    cam.reset();
  }
  // A 384 x 288 camera whose every rectangle measures 20 / 36 / 30 °C (cold spot at 5, hot at 9) and whose
  // internal temperature is 40 °C.
  void cameraMeasures() {
    brx::ChannelSlot& s = brx::slotAt(kChannel);
    s.camInfo.fpaWidth = 384;
    s.camInfo.fpaHeight = 288;
    cam->controlAnswers().setRectTemperatures(20000, 36000, 30000, 5, 9);
    cam->controlAnswers().setTemperatures(40000, 0, 0, 0);
  }
  // The one message of `word` camsim received after the call.
  std::vector<uint8_t> received(uint32_t word) {
    EXPECT_TRUE(cam->waitFor(word, 1, 2000)) << std::hex << word;
    auto m = cam->messages(word);
    return m.empty() ? std::vector<uint8_t>{} : m.back().bytes;
  }
  std::unique_ptr<camsim::Camera> cam;
};

TEST_F(Commands, SimpleWordsAndValues) {
  struct Case {
    const char* what;
    std::function<BRX_BOOL()> call;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"io alarm", [] { return BRX_SetIoAlarmState(kChannel, 1); }, le({0x5BB5B583, 1})},
      {"ptz", [] { return BRX_SetPTZCmd(kChannel, 12, -3); }, le({0x5BB5B5A1, 12, 0xFFFFFFFD})},
      {"auto focus", [] { return BRX_ExecAutoFocus(kChannel); }, le({0x5BB5B574})},
      {"move lens", [] { return BRX_MoveLens(kChannel, 1, 250); }, le({0x5BB5B575, 1, 250})},
      {"stop lens", [] { return BRX_StopLensMotor(kChannel); }, le({0x5BB5B576})},
      {"contrast", [] { return BRX_SetVideoContrast(kChannel, -40); }, le({0x5BB5B59F, 0xFFFFFFD8})},
      {"brightness", [] { return BRX_SetVideoBrightness(kChannel, 55); }, le({0x5BB5B5A0, 55})},
      {"counters", [] { return BRX_SetPCounter(kChannel, 70000, 5); }, le({0x5BB5B581, 0, (5u << 16) | 65535})},
      {"counters capped", [] { return BRX_SetPCounter(kChannel, 7, 0xFFFFFFFFu); },
       le({0x5BB5B581, 0, (65535u << 16) | 7})},
  };
  for (const Case& c : cases) {
    cam->clearLog();
    ASSERT_EQ(c.call(), 1) << c.what << std::hex << " " << BRX_GetLastError();
    EXPECT_EQ(received(c.bytes[0] | c.bytes[1] << 8 | c.bytes[2] << 16 | uint32_t(c.bytes[3]) << 24), c.bytes)
        << c.what;
  }
}

TEST_F(Commands, SerialPassThrough) {
  std::vector<uint8_t> data(1468);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(BRX_SetSerialCmd(kChannel, data.data(), 1468), 1);
  std::vector<uint8_t> expect = le({0x5BB5B577});
  expect.insert(expect.end(), data.begin(), data.end());
  EXPECT_EQ(received(0x5BB5B577), expect);
  cam->clearLog();
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_SetSerialCmd(kChannel, data.data(), 1469), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_SetSerialCmd(kChannel, data.data(), 0), 0);
  EXPECT_EQ(BRX_SetSerialCmd(kChannel, nullptr, 4), 0);
  EXPECT_EQ(BRX_SetSerialCmd(kChannel, data.data(), -1), 0);
  EXPECT_EQ(cam->count(0x5BB5B577), 0u);
}

TEST_F(Commands, UserRegions) {
  std::vector<uint8_t> entries(12 * 96);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(i + 1);
  // Four entries: the fixed 392-byte message under the short word.
  ASSERT_EQ(BRX_SetUserROIsEx(kChannel, entries.data(), 4), 1);
  auto m = received(0x5BB5B5A5);
  ASSERT_EQ(m.size(), 392u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 4, m.begin() + 8), le({4}));
  EXPECT_EQ(0, std::memcmp(m.data() + 8, entries.data(), 4 * 96));
  // Two entries: the rest of the record is zero.
  cam->clearLog();
  ASSERT_EQ(BRX_SetUserROIsEx(kChannel, entries.data(), 2), 1);
  m = received(0x5BB5B5A5);
  ASSERT_EQ(m.size(), 392u);
  EXPECT_EQ(m[8 + 2 * 96], 0);
  EXPECT_EQ(m[391], 0);
  // Five entries: the counted form, 5 * 96 + 8 bytes.
  ASSERT_EQ(BRX_SetUserROIsEx(kChannel, entries.data(), 5), 1);
  m = received(0x5BB5B5BD);
  ASSERT_EQ(m.size(), 488u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 4, m.begin() + 8), le({5}));
  EXPECT_EQ(0, std::memcmp(m.data() + 8, entries.data(), 5 * 96));
  // The plain record form sends the caller's 388 bytes as they are.
  cam->clearLog();
  ASSERT_EQ(BRX_SetUserROIs(kChannel, entries.data()), 1);
  m = received(0x5BB5B5A5);
  ASSERT_EQ(m.size(), 392u);
  EXPECT_EQ(0, std::memcmp(m.data() + 4, entries.data(), 388));
  // Bad lists send nothing.
  cam->clearLog();
  EXPECT_EQ(BRX_SetUserROIsEx(kChannel, entries.data(), 13), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_SetUserROIsEx(kChannel, nullptr, 1), 0);
  EXPECT_EQ(BRX_SetUserROIs(kChannel, nullptr), 0);
  EXPECT_EQ(cam->messages().size(), 0u);
}

TEST_F(Commands, IrregularRegions) {
  std::vector<uint8_t> entries(12 * 136, 0x5A);
  ASSERT_EQ(BRX_SetIrregularROIs(kChannel, entries.data(), 10), 1);
  auto m = received(0x5BB5B5D8);
  ASSERT_EQ(m.size(), 8u + 1360u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 4, m.begin() + 8), le({1360}));
  // The byte limit of one message: 1464 bytes go out as 1472, 1465 do not.
  auto& net = *brx::slotAt(kChannel).netComm;
  cam->clearLog();
  ASSERT_TRUE(brx::sendIrregularRegionBytes(net, entries.data(), 1464));
  EXPECT_EQ(received(0x5BB5B5D8).size(), 1472u);
  cam->clearLog();
  EXPECT_FALSE(brx::sendIrregularRegionBytes(net, entries.data(), 1465));
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  EXPECT_EQ(BRX_SetIrregularROIs(kChannel, entries.data(), 11), 0);  // 1496 bytes
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_SOCKET);
  EXPECT_EQ(BRX_SetIrregularROIs(kChannel, entries.data(), 13), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(cam->messages().size(), 0u);
}

TEST_F(Commands, UnlinkedAndBadChannels) {
  BRX_DisLinkCamera(kChannel);
  // The close word can reach the camera's log after the call returns; only what follows it counts.
  ASSERT_TRUE(cam->waitFor(camsim::word::kClose, 1, 1000));
  cam->clearLog();
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_SetIoAlarmState(kChannel, 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(BRX_SetSerialCmd(kChannel, b, 5000), 0);  // not linked is reported before the length
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  EXPECT_EQ(BRX_ExecAutoFocus(kChannel), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_SetPTZCmd(129, 1, 1), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_StopLensMotor(kChannel + 1), 0);  // never created
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(cam->messages().size(), 0u);
}

TEST_F(Commands, PointMappingOnALinkedChannel) {
  brx::ChannelSlot& s = brx::slotAt(kChannel);
  s.camInfo.fpaWidth = 384;
  s.camInfo.fpaHeight = 288;
  s.visibleWidth = 1280;
  s.visibleHeight = 720;
  const int32_t offX = 10, offY = -6;
  const float scale = 0.5f;
  std::memset(s.registration, 0, sizeof s.registration);
  std::memcpy(s.registration, &offX, 4);
  std::memcpy(s.registration + 4, &offY, 4);
  std::memcpy(s.registration + 8, &scale, 4);
  int32_t x = -1, y = -1;
  ASSERT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 192, 144, 0, &x, &y), 1);
  EXPECT_EQ(x, 630);
  EXPECT_EQ(y, 366);
  ASSERT_EQ(BRX_ConvertVisCorr2IrCorr(kChannel, 830, 366, 0, &x, &y), 1);
  EXPECT_EQ(x, 292);
  EXPECT_EQ(y, 144);
  // A negative distance: before the registration is looked at one way, after it the other way.
  const float bad = 10.5f;
  std::memcpy(s.registration + 8, &bad, 4);
  EXPECT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 1, 1, -1.0f, &x, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  EXPECT_EQ(BRX_ConvertVisCorr2IrCorr(kChannel, 1, 1, -1.0f, &x, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  EXPECT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 1, 1, 0, &x, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  std::memcpy(s.registration + 8, &scale, 4);
  s.visibleWidth = 0;
  EXPECT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 1, 1, 0, &x, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_WRONG_MODE);
  s.visibleWidth = 1280;
  EXPECT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 1, 1, 0, nullptr, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  BRX_DisLinkCamera(kChannel);
  EXPECT_EQ(BRX_ConvertIrCorr2VisCorr(kChannel, 1, 1, 0, &x, &y), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
}

TEST_F(Commands, QueriesWaitForTheirAnswers) {
  auto& answers = cam->controlAnswers();
  answers.setTemperatures(36500, 35000, 1, 2);
  int32_t temps[4] = {9, 9, 9, 9};
  ASSERT_EQ(BRX_GetCameraTemperature(kChannel, temps, 1000), 1) << std::hex << BRX_GetLastError();
  EXPECT_EQ(temps[0], 36500);
  EXPECT_EQ(temps[3], 2);
  EXPECT_EQ(received(0x5BB5B56D), le({0x5BB5B56D}));
  // The sentinel value itself is no answer.
  answers.setTemperatures(-273150, 0, 0, 0);
  EXPECT_EQ(BRX_GetCameraTemperature(kChannel, temps, 200), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_TIMEOUT);
  EXPECT_EQ(temps[0], 36500);

  answers.setPtzState(7);
  int32_t ptz = 0;
  ASSERT_EQ(BRX_QueryPTZState(kChannel, 3, &ptz, 1000), 1);
  EXPECT_EQ(ptz, 7);
  EXPECT_EQ(received(0x5BB5B5A8), le({0x5BB5B5A8, 3}));

  answers.setCounter(1, 11);
  answers.setCounter(2, 22);
  int32_t first = 0, second = 0;
  ASSERT_EQ(BRX_GetPCounter(kChannel, &first, &second, 1000), 1);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(second, 22);
  auto asked = cam->messages(0x5BB5B582);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].bytes, le({0x5BB5B582, 1}));
  EXPECT_EQ(asked[1].bytes, le({0x5BB5B582, 2}));
  EXPECT_EQ(BRX_GetPCounter(kChannel, &first, nullptr, 100), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
}

TEST_F(Commands, UnansweredAndIgnoredAnswersTimeOut) {
  // A counter answer with an index of 16 or more is ignored; the camera's own answer is dropped.
  cam->setFault(0x5BB5B582, camsim::Fault::kDrop);
  int32_t first = 5, second = 5;
  uint32_t error = 0;
  auto query = std::async(std::launch::async, [&] {
    const BRX_BOOL r = BRX_GetPCounter(kChannel, &first, &second, 300);
    error = BRX_GetLastError();  // the last error belongs to the querying thread
    return r;
  });
  ASSERT_TRUE(cam->waitFor(0x5BB5B582, 1, 2000));
  cam->sendRaw(le({0x5BB5B582, 17, 11}));
  cam->sendRaw(le({0x5BB5B582, 1}));  // too short
  EXPECT_EQ(query.get(), 0);
  EXPECT_EQ(error, BRX_ERR_TIMEOUT);
  EXPECT_EQ(first, 5);
  cam->setFault(0x5BB5B5A8, camsim::Fault::kWrongLength);
  int32_t ptz = 99;
  EXPECT_EQ(BRX_QueryPTZState(kChannel, 1, &ptz, 200), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_TIMEOUT);
  EXPECT_EQ(ptz, 99);
}

TEST_F(Commands, RectangleMeasuredByTheCamera) {
  cam->controlAnswers().setRectTemperatures(20000, 36000, 30000, 5, 9);
  TemperatureInfo info{};
  ASSERT_EQ(BRX_GetRectTemperatureInfo(kChannel, 1, 2, 30, 40, &info), 1);
  EXPECT_EQ(received(0x5BB5B596), le({0x5BB5B596, 1, 2, 30, 40}));
  EXPECT_EQ(info.minTemp, 20000);
  EXPECT_EQ(info.maxTemp, 36000);
  EXPECT_EQ(info.avgTemp, 30000);
  EXPECT_EQ(info.maxPos, 9);
  BRX_DisLinkCamera(kChannel);
  EXPECT_EQ(BRX_GetRectTemperatureInfo(kChannel, 1, 2, 30, 40, &info), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
}

TEST_F(Commands, UnderArmEstimateMeasuredByTheCamera) {
  // No frame on the channel: the forehead box, the whole frame and the cold corner come from the camera, the
  // internal temperature from its temperature record. Every rectangle answers the same here.
  cameraMeasures();
  // O = 40000 - 8000 = 32000 >= B = 30000: B = min(O, L = 30000) = 30000; forehead = the box maximum 36000.
  const int32_t expected = brx::estimateUnderArm(36000, 30000);
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kChannel, 10, 10, 20, 20), expected);
  auto boxes = cam->messages(0x5BB5B596);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].bytes, le({0x5BB5B596, 0, 0, 383, 287}));
  EXPECT_EQ(boxes[2].bytes, le({0x5BB5B596, 2, 0, 8, 3}));  // around position 5 (column 5, row 0)
  cam->setFault(0x5BB5B596, camsim::Fault::kDrop);
  EXPECT_EQ(BRX_EstimateUnderArmTempFromForeheadRect(kChannel, 10, 10, 20, 20), -2);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_TIMEOUT);
}

// While the camera takes its time to measure, the channel's locks stay free: frames are processed and
// BRX_LockFrame callers go on.
TEST_F(Commands, SlowCameraMeasurementsLeaveTheChannelUnlocked) {
  cameraMeasures();
  const struct {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  } cases[] = {
      {"rectangle",
       [] {
         TemperatureInfo info{};
         return BRX_GetRectTemperatureInfo(kChannel, 1, 2, 30, 40, &info) == 1 ? info.maxTemp : -1;
       },
       36000},
      {"under-arm estimate", [] { return BRX_EstimateUnderArmTempFromForeheadRect(kChannel, 10, 10, 20, 20); },
       brx::estimateUnderArm(36000, 30000)},
  };
  for (const auto& c : cases) {
    cam->clearLog();
    // The camera measures until the test lets it answer: the export is known to wait, whatever the clock says.
    cam->setFault(0x5BB5B596, camsim::Fault::kHeld);
    std::future<int32_t> pending = std::async(std::launch::async, c.call);
    ASSERT_TRUE(cam->waitFor(0x5BB5B596, 1, 2000)) << c.what;  // the export now waits for the camera
    BRX_LockFrame(kChannel);
    BRX_UnLockFrame(kChannel);
    // A lock that had to wait for the export would have come only once the export gave up on the held answer.
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << c.what << ": the frame lock waited for the camera";
    cam->releaseHeld();
    EXPECT_EQ(pending.get(), c.expected) << c.what;
  }
}

TEST_F(Commands, LinkTakesThePaletteAndContrastValues) {
  // The processing side registers its link hooks from a static initialiser beside the processing exports; a
  // white-box binary linked from the static library only gets them when it uses one of those exports.
  volatile auto keep = &BRX_StartProcessImage;
  (void)keep;
  // The fixture linked a camera with the default register block; link again with palette 5 and a span of 7 °C.
  BRX_DisLinkCamera(kChannel);
  std::vector<uint8_t> reg = cam->registerBlock();
  const uint32_t palette = 5, span = 7;
  std::memcpy(&reg[212], &palette, 4);
  std::memcpy(&reg[268], &span, 4);
  cam->setRegisterBlock(reg);
  ASSERT_EQ(BRX_LinkCamera(kChannel, cam->ip(), 1000), 1) << std::hex << BRX_GetLastError();
  brx::ChannelSlot& s = brx::slotAt(kChannel);
  EXPECT_EQ(s.palette.load(), 5);
  const auto& out = s.functions->imageOutput();
  EXPECT_EQ(out.palette(), 5);
  EXPECT_EQ(out.settings().fixedMapping, 0);
  EXPECT_EQ(out.settings().lowTemp, 20000);
  EXPECT_EQ(out.settings().highTemp, 100000);
  EXPECT_EQ(out.settings().highGrey, 255);
  EXPECT_EQ(out.settings().minSpan, 7);
  EXPECT_EQ(out.settings().quantileFloor, 1);
}

}  // namespace
