// The camera's status block in BXT pictures and BXS recordings of a live channel: the bytes camsim answers with
// land at their offsets whichever status word carries them; no answer, a wrong length or an unanswered block
// leaves zeros and the save still succeeds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files_live_support.h"
#include "files_test_support.h"

using namespace filestest;

namespace {

constexpr uint32_t kLive = 26;
constexpr int W = 160, H = 120;
constexpr uint32_t kStatusWord = 0x5BB5B570;
std::atomic<int> g_frames{0};
void onFrame(uint32_t, int32_t, uint32_t, uint32_t, int32_t, uint64_t) { ++g_frames; }

std::vector<uint8_t> knownBlock() {
  std::vector<uint8_t> b(32);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0x40 + 3 * i);
  b[8] = 9, b[9] = b[10] = b[11] = 0;  // third word 9: an answered block
  return b;
}

}  // namespace

TEST(StatusBlock, BxtAndBxsCarryTheCamerasBlockOrZeros) {
  g_frames = 0;
  LiveCamera live;
  live.start(kLive, "127.0.0.199", W, H, 20);
  const OutputPara para{W, H, W, H, 16, H};
  ASSERT_EQ(BRX_StartProcessImage(kLive, &para, onFrame, 2, 0), 1) << std::hex << BRX_GetLastError();
  ASSERT_TRUE(nettest::eventually([] { return g_frames.load() > 0; }, 5000));
  TempDir dir;
  const std::vector<uint8_t> block = knownBlock(), zeros(32, 0);
  std::vector<uint8_t> unanswered = block;
  unanswered[8] = 4;  // a third word of 4 does not count as an answer
  struct Case {
    const char* name;
    uint32_t answerWord;
    camsim::Fault fault;
    std::vector<uint8_t> answer, expected;
  } cases[] = {
      {"status word", kStatusWord, camsim::Fault::kNone, block, block},
      {"second word", 0x5BB5B595, camsim::Fault::kNone, block, block},
      {"third word", 0x5BB5B5D5, camsim::Fault::kNone, block, block},
      {"no answer", kStatusWord, camsim::Fault::kDrop, block, zeros},
      {"wrong length", kStatusWord, camsim::Fault::kWrongLength, block, zeros},
      {"third word 4", kStatusWord, camsim::Fault::kNone, unanswered, zeros},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    live.cam->controlAnswers().setStatusBlock(c.answer, c.answerWord);
    live.cam->setFault(c.answerWord, c.fault);
    live.cam->clearLog();
    BRX_SetLastError(0);
    const std::string bxt = "p" + std::to_string(k) + ".bxt", bxs = "r" + std::to_string(k) + ".bxs";
    ++k;
    ASSERT_EQ(BRX_SaveBXT(kLive, dir.wide(bxt.c_str()).c_str()), 1) << std::hex << BRX_GetLastError();
    ASSERT_EQ(BRX_LocalStorageBxsRecord(kLive, dir.wide(bxs.c_str()).c_str(), 1), 1) << std::hex << BRX_GetLastError();
    BRX_LocalStorageBxsStop(kLive);
    EXPECT_EQ(BRX_GetLastError(), 0u);  // a missing answer does not show as the saves' error
    live.cam->setFault(c.answerWord, camsim::Fault::kNone);

    const auto f = readFile(dir.file(bxt.c_str()));
    const size_t S = 14 + 1064 + size_t(W) * H;
    ASSERT_GT(f.size(), S + 940);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + S + 156, f.begin() + S + 172),
              std::vector<uint8_t>(c.expected.begin() + 12, c.expected.begin() + 28));
    const auto r = readFile(dir.file(bxs.c_str()));
    ASSERT_GE(r.size(), 1048u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 152, r.begin() + 184), c.expected);

    // One query per save, carrying the port the SDK listens on (network order in its first two bytes).
    const auto asked = live.cam->messages(kStatusWord);
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& m : asked) {
      ASSERT_EQ(m.bytes.size(), 8u);
      EXPECT_EQ(uint16_t(m.bytes[4] << 8 | m.bytes[5]), m.fromPort);
      EXPECT_EQ(m.bytes[6] | m.bytes[7], 0);
    }
  }
  BRX_DelChannel(kLive);
  live.stop();
}
