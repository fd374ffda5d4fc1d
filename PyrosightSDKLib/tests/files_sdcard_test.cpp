// Memory-card commands reach camsim with the right words (and the generic command with its type), over UDP and
// over a TCP command link; without a link nothing is sent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "camsim/camsim.h"
#include "net_test_support.h"

namespace {

constexpr uint32_t kChannel = 26;

struct CardCase {
  const char* what;
  std::function<BRX_BOOL()> call;
  uint32_t word;
  int64_t value;  // -1: a one-word command
};

std::vector<CardCase> cardCases() {
  const uint32_t c = kChannel;
  return {
      {"BXT picture", [c] { return BRX_SDStorageBXT(c); }, 0x5BB5B586, -1},
      {"BMP picture", [c] { return BRX_SDStorageBMP(c); }, 0x5BB5B587, -1},
      {"stream start", [c] { return BRX_SDStorageBXSStart(c); }, 0x5BB5B588, -1},
      {"stream stop", [c] { return BRX_SDStorageBXSStop(c); }, 0x5BB5B589, -1},
      {"video start", [c] { return BRX_SDStorageAviStart(c); }, 0x5BB5B58A, -1},
      {"video stop", [c] { return BRX_SDStorageAviStop(c); }, 0x5BB5B58B, -1},
      {"type 0", [c] { return BRX_SDCardStorage(c, 0, 1); }, 0x5BB5B587, -1},
      {"type 2", [c] { return BRX_SDCardStorage(c, 2, 0); }, 0x5BB5B5B1, -1},
      {"type 4", [c] { return BRX_SDCardStorage(c, 4, 0); }, 0x5BB5B586, -1},
      {"type 5 on", [c] { return BRX_SDCardStorage(c, 5, 7); }, 0x5BB5B58A, -1},
      {"type 5 off", [c] { return BRX_SDCardStorage(c, 5, 0); }, 0x5BB5B58B, -1},
      {"type 6 on", [c] { return BRX_SDCardStorage(c, 6, 1); }, 0x5BB5B588, -1},
      {"type 6 off", [c] { return BRX_SDCardStorage(c, 6, 0); }, 0x5BB5B589, -1},
      {"type 3", [c] { return BRX_SDCardStorage(c, 3, 1); }, 0x5BB5B5D4, 3},
      {"type -1", [c] { return BRX_SDCardStorage(c, -1, 1); }, 0x5BB5B5D4, 0xFFFFFFFF},
  };
}

class SdCard : public ::testing::TestWithParam<bool> {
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
  std::unique_ptr<camsim::Camera> cam;
};

}  // namespace

TEST_P(SdCard, CommandsReachTheCameraWithTheirWords) {
  camsim::Config cfg;
  cfg.address = GetParam() ? "127.0.0.204" : "127.0.0.203";
  cfg.tcp = GetParam();
  cam.reset(new camsim::Camera(cfg));
  std::string error;
  ASSERT_TRUE(cam->start(&error)) << error;
  for (const CardCase& c : cardCases()) {
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED) << c.what;
  }
  ASSERT_EQ(BRX_LinkCamera(kChannel, nettest::ip(cfg.address.c_str()), 1000), 1) << std::hex << BRX_GetLastError();
  for (const CardCase& c : cardCases()) {
    cam->clearLog();
    ASSERT_EQ(c.call(), 1) << c.what;
    ASSERT_TRUE(cam->waitFor(c.word, 1, 3000)) << c.what;
    const auto m = cam->messages(c.word).front();
    EXPECT_EQ(m.tcp, GetParam()) << c.what;
    if (c.value < 0) {
      EXPECT_EQ(m.bytes.size(), 4u) << c.what;
    } else {
      ASSERT_EQ(m.bytes.size(), 8u) << c.what;
      EXPECT_EQ(m.u32(4), uint32_t(c.value)) << c.what;
    }
    if (GetParam()) {
      EXPECT_EQ(m.tcpLength, m.bytes.size()) << c.what;
    }
  }
  const camsim::SdCard::State card = cam->sdCard().state();
  EXPECT_EQ(card.bxtPictures, 2u);
  EXPECT_EQ(card.bmpPictures, 2u);
  EXPECT_FALSE(card.aviRecording);
  EXPECT_FALSE(card.bxsRecording);
  EXPECT_EQ(card.storageTypes, (std::vector<uint32_t>{3, 0xFFFFFFFF}));
}

INSTANTIATE_TEST_SUITE_P(Links, SdCard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Tcp" : "Udp"; });
