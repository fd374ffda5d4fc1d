// The network client's building blocks: address files, login digest, TCP framing, the terminal list, the CamInfo
// rules and what a link makes of the camera's answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "camsim/camsim.h"
#include "net/command_words.h"
#include "net/link_answers.h"
#include "net/login_digest.h"
#include "net/net_comm.h"
#include "net/net_config.h"
#include "net/tcp_records.h"
#include "net/terminal_list.h"
#include "records/caminfo_fill.h"

using namespace brx;

namespace {

uint32_t addr(unsigned a, unsigned b, unsigned c, unsigned d) { return a | b << 8 | c << 16 | d << 24; }

TEST(NetConfig, BindIpRules) {
  struct {
    const char* text;
    uint32_t ip;
  } cases[] = {
      {"127.0.0.1\n", addr(127, 0, 0, 1)},
      {"10.1.2.3", addr(10, 1, 2, 3)},
      {"1.2.3.4", addr(1, 2, 3, 4)},  // 7 bytes: the least that counts
      {"1.2.3.", 0},           // fewer than 7 bytes
      {"10.1.2.256\n", 0},     // a number above 255
      {"hello world\n", 0},
      {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(parseBindIp(c.text), c.ip) << c.text;
}

TEST(NetConfig, EnumIpTakesValidLinesUpToThirtyTwo) {
  std::string text = "10.0.0.1\nnot an address\n10.0.0.256\n10.0.0.2 trailing words\n";
  for (int i = 0; i < 40; ++i) text += "192.168.9." + std::to_string(i + 1) + "\n";
  auto targets = parseEnumIp(text);
  ASSERT_EQ(targets.size(), 32u);
  EXPECT_EQ(targets[0], addr(10, 0, 0, 1));
  EXPECT_EQ(targets[1], addr(10, 0, 0, 2));
  EXPECT_EQ(targets[2], addr(192, 168, 9, 1));
  EXPECT_EQ(ipText(targets[31]), "192.168.9.30");
}

// A channel reads its address files from the folder BRX_CONFIG_DIR names, and only there, when it is set; else
// (unset or empty) beside the program, where this test's build wrote 127.0.0.1 and the enumeration targets.
TEST(NetConfig, AddressFilesComeFromTheNamedFolderElseBesideTheProgram) {
  char pattern[] = "/tmp/brx-address-files-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string named = pattern, bare = named + "/bare";
  ASSERT_EQ(mkdir(bare.c_str(), 0700), 0);
  {
    std::ofstream(named + "/bindip.txt") << "127.0.0.77\n";
    std::ofstream(named + "/enumip.txt") << "127.0.0.78\n127.0.0.79\n";
  }
  const std::vector<uint32_t> besideProgram = {addr(127, 0, 0, 60), addr(127, 0, 0, 61), addr(127, 0, 0, 62)};
  const std::vector<uint32_t> inNamed = {addr(127, 0, 0, 78), addr(127, 0, 0, 79)};
  const struct {
    const char* what;
    std::optional<std::string> variable;
    uint32_t bindIp;
    std::vector<uint32_t> targets;
  } cases[] = {
      {"unset", std::nullopt, addr(127, 0, 0, 1), besideProgram},
      {"empty", "", addr(127, 0, 0, 1), besideProgram},
      {"a folder with both files", named, addr(127, 0, 0, 77), inNamed},
      {"the same with a trailing slash", named + "/", addr(127, 0, 0, 77), inNamed},
      {"a folder without them", bare, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.variable)
      setenv(kAddressFolderVariable, c.variable->c_str(), 1);
    else
      unsetenv(kAddressFolderVariable);
    CNetComm comm;
    EXPECT_EQ(comm.appointedIp(), c.bindIp);
    EXPECT_EQ(comm.enumTargets(), c.targets);
  }
  unsetenv(kAddressFolderVariable);
  for (const char* f : {"/bindip.txt", "/enumip.txt"}) std::remove((named + f).c_str());
  rmdir(bare.c_str());
  rmdir(named.c_str());
}

TEST(LoginDigest, UpperCasesTheUserOnlyAndRefusesLongCredentials) {
  std::string d;
  ASSERT_TRUE(makeDigest("", "", d));
  EXPECT_EQ(d, "d41d8cd98f00b204e9800998ecf8427e");  // MD5 of nothing
  std::string lower, upper, otherCase;
  ASSERT_TRUE(makeDigest("admin", "Secret", lower));
  ASSERT_TRUE(makeDigest("ADMIN", "Secret", upper));
  ASSERT_TRUE(makeDigest("ADMIN", "secret", otherCase));
  EXPECT_EQ(lower, upper);
  EXPECT_NE(upper, otherCase) << "passwords are case-sensitive";
  EXPECT_EQ(lower, camsim::loginDigest("admin", "Secret")) << "camsim's independent digest agrees";
  EXPECT_EQ(lower.size(), 32u);
  std::string untouched = "keep";
  EXPECT_FALSE(makeDigest(std::string(40, 'u'), "", untouched));
  EXPECT_FALSE(makeDigest("u", std::string(40, 'p'), untouched));
  EXPECT_EQ(untouched, "keep");
  EXPECT_TRUE(makeDigest(std::string(39, 'u'), std::string(39, 'p'), untouched));
}

struct Record {
  uint32_t word;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> record(uint32_t length, uint32_t w, size_t payload) {
  std::vector<uint8_t> r(8 + payload, 0xAB);
  putU32(r.data(), length);
  putU32(r.data() + 4, w);
  return r;
}

TEST(TcpFraming, SplitRecordsResyncAndBoundaryWords) {
  TcpRecordReader reader;
  std::vector<Record> got;
  auto sink = [&](uint32_t w, const uint8_t* p, uint32_t n) { got.push_back({w, std::vector<uint8_t>(p, p + n)}); };

  auto r = record(12, 0x5BB5B56A, 8);  // word + 8 payload bytes
  reader.feed(r.data(), 5, sink);
  EXPECT_TRUE(got.empty()) << "incomplete record waits";
  reader.feed(r.data() + 5, r.size() - 5, sink);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].word, 0x5BB5B56Au);
  EXPECT_EQ(got[0].payload.size(), 8u);

  auto bad = record(3, 0x5BB5B562, 0);
  reader.feed(bad.data(), bad.size(), sink);
  EXPECT_EQ(reader.buffered(), 0u) << "a length of 3 discards the buffer";

  auto badWord = record(4, 0x12345678, 0);
  reader.feed(badWord.data(), badWord.size(), sink);
  EXPECT_EQ(reader.buffered(), 0u);

  got.clear();
  std::vector<uint8_t> three;
  for (uint32_t w : {0x5BB5B55Bu, 0x5BB5B562u, 0x5BB5B5FFu}) {
    auto x = record(4, w, 0);
    three.insert(three.end(), x.begin(), x.end());
  }
  reader.feed(three.data(), three.size(), sink);
  ASSERT_EQ(got.size(), 1u) << "the two boundary words are taken but never dispatched";
  EXPECT_EQ(got[0].word, 0x5BB5B562u);
  EXPECT_EQ(reader.buffered(), 0u);
}

std::vector<uint8_t> enumAnswer(uint32_t type, const char* name, uint32_t controller, uint8_t flags,
                                uint32_t value40 = 0) {
  std::vector<uint8_t> p(48, 0);
  putU32(p.data(), type);
  std::memset(p.data() + 4, 'x', 32);
  std::memcpy(p.data() + 4, name, std::strlen(name) + 1);
  putU32(p.data() + 36, controller);
  putU32(p.data() + 40, value40);
  p[46] = flags;
  return p;
}

// What a camera and whoever answers in its name said in one link: "y"/"n" a yes/no by datagram, "Y"/"N" on the
// TCP connection, "?" the camera was asked whom it names its controller, "u"/"o" an answer naming this host /
// another one, "w" a yes by datagram with other stream words than the first.
LinkAnswers said(const std::string& words) {
  LinkAnswers a;
  for (char c : words) {
    a.yesByDatagram |= c == 'y' || c == 'w';
    a.datagramWordsDiffer |= c == 'w';
    a.noByDatagram |= c == 'n';
    a.yesOnTcp |= c == 'Y';
    a.noOnTcp |= c == 'N';
    a.asked |= c == '?';
    a.namingUs += c == 'u';
    a.namingOthers += c == 'o';
  }
  return a;
}

// A record of the TCP connection is the camera's word; a datagram in its name may be anyone's. A yes by datagram
// is checked with the controller the camera names; where a yes and a no contradict each other, the camera's
// answer settles it, and where nothing settles it the link is contested, never refused.
TEST(LinkAnswersTest, TheConnectionDecidesAndTheCamerasControllerSettlesDatagrams) {
  using V = LinkVerdict;
  const struct {
    const char* words;
    bool overTcp, confirmable, settled, timeUp;
    LinkVerdict verdict;
  } cases[] = {
      {"", false, true, false, false, V::kWait},
      {"", false, true, false, true, V::kUnanswered},
      {"y", false, true, false, false, V::kConfirm},
      {"y", false, false, false, false, V::kLinked},  // a camera that answers no enumeration
      {"y?", false, true, false, false, V::kWait},
      {"y?", false, true, false, true, V::kLinked},
      {"y?u", false, true, false, false, V::kWait},  // held a while for a contradiction
      {"y?u", false, true, true, false, V::kLinked},
      {"y?o", false, true, true, false, V::kLinked},  // nothing contradicted the yes
      {"y?uo", false, true, false, false, V::kContested},
      {"n", false, true, false, false, V::kWait},
      {"n", false, true, false, true, V::kRefused},  // the camera stayed silent
      {"yn", false, false, false, false, V::kConfirm},  // asked even of a camera not listed
      {"yn?", false, true, false, false, V::kWait},
      {"yn?u", false, true, false, false, V::kWait},
      {"yn?u", false, true, true, false, V::kLinked},   // a forged no
      {"yn?u", false, true, true, true, V::kLinked},
      {"yn?o", false, true, true, false, V::kRefused},  // a forged yes
      {"yn?uo", false, true, true, false, V::kContested},
      {"yn?", false, true, false, true, V::kContested},  // the camera did not say
      {"Y", true, true, false, false, V::kLinked},
      {"Yn", true, true, false, false, V::kLinked},
      {"N", true, true, false, false, V::kRefused},
      {"yN", true, true, false, false, V::kRefused},
      {"y", true, true, false, false, V::kConfirm},
      {"y?u", true, true, true, false, V::kLinked},
      {"yn?o", true, true, true, false, V::kContested},  // only the connection refuses
      {"yn?", true, true, false, true, V::kContested},
      {"n", true, true, false, true, V::kUnanswered},
      // Yeses by datagram with different stream words: the camera's answer says it took the link, not which
      // words were its own; its yes on the connection does.
      {"yw", false, false, false, false, V::kConfirm},  // asked even of a camera not listed
      {"yw?", false, true, false, false, V::kWait},
      {"yw?u", false, true, false, false, V::kWait},
      {"yw?u", false, true, true, false, V::kContested},
      {"yw?o", false, true, true, false, V::kContested},
      {"yw?", false, true, false, true, V::kContested},
      {"ywn?o", false, true, true, false, V::kRefused},  // the camera's no stands
      {"ywn?u", false, true, true, false, V::kContested},
      {"yw?uo", false, true, false, false, V::kContested},
      {"ywY", true, true, false, false, V::kLinked},
      {"yw?u", true, true, true, false, V::kContested},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judgeLinkAnswers(said(c.words), c.overTcp, c.confirmable, c.settled, c.timeUp), c.verdict)
        << '"' << c.words << "\" over " << (c.overTcp ? "TCP" : "UDP") << (c.settled ? ", settled" : "")
        << (c.timeUp ? ", time up" : "") << (c.confirmable ? "" : ", not listed");
}

// The stream words a link makes are those of the camera's yes on the connection, else the first yes by
// datagram; a later datagram with other words marks them unsure, one with the same words does not.
TEST(LinkAnswersTest, TheStreamWordsOfTheYes) {
  const uint8_t payload[8] = {1, 0, 0, 0, 0x34, 0x12, 0, 0};
  const struct {
    uint32_t length;
    StreamWords words;
  } lengths[] = {{0, {0, 0}}, {3, {0, 0}}, {4, {1, 0}}, {5, {0, 0}}, {7, {0, 0}}, {8, {1, 0x1234}}};
  for (const auto& l : lengths) EXPECT_EQ(streamWordsOf(payload, l.length), l.words) << l.length << " bytes";

  const StreamWords camera{1, 0x1234}, other{1, 0x9999};
  LinkAnswers a;
  a.noteYes(false, camera, 0);
  a.noteYes(false, camera, 0);
  EXPECT_FALSE(a.datagramWordsDiffer) << "a repeated yes";
  EXPECT_EQ(a.linkedWords(), camera);
  a.noteYes(false, other, 0);
  EXPECT_TRUE(a.datagramWordsDiffer);
  EXPECT_EQ(a.linkedWords(), camera) << "the first yes by datagram is kept";
  a.noteYes(true, camera, 0);
  a.noteYes(false, StreamWords{0, 7}, 0);
  EXPECT_EQ(a.linkedWords(), camera) << "the connection's yes stands over any datagram";

  // The camera answers in the order it was asked: a yes the kernel took in after the camera's answer naming this
  // host answers nothing of the link, however early it is read; one taken in before it counts, however late.
  LinkAnswers b;
  b.asked = true;
  b.ownIp = 7;
  b.askedNs = 100;
  EXPECT_TRUE(b.noteYes(false, camera, 90));
  EXPECT_FALSE(b.noteNaming(7, 95, 0)) << "older than the question";
  EXPECT_TRUE(b.noteNaming(9, 150, 0));
  EXPECT_TRUE(b.noteYes(false, camera, 160)) << "an answer naming another host leaves the yeses open";
  EXPECT_TRUE(b.noteNaming(7, 200, 0));
  EXPECT_TRUE(b.noteYes(false, camera, 190)) << "taken in before the camera's answer";
  EXPECT_FALSE(b.noteYes(false, other, 210));
  EXPECT_FALSE(b.noteYes(false, other, 0)) << "taken in at a time not known, after the answer was noted";
  EXPECT_FALSE(b.datagramWordsDiffer);
  EXPECT_EQ(b.namingUs, 1u);
  EXPECT_EQ(b.namingOthers, 1u);
}

TEST(TerminalListTest, OrderChangesAgeingAndCapacity) {
  TerminalList list;
  TerminalInfo t;
  auto a = enumAnswer(0x3FFF0100, "a", 0, 0xFA);  // high flag bits are cleared
  EXPECT_EQ(list.addOrUpdate(addr(192, 168, 1, 20), a.data(), &t), TerminalList::Change::kFound);
  EXPECT_EQ(t.tcp, 1);
  EXPECT_EQ(t.furtherFlag, 0);
  EXPECT_EQ(t.multicasting, 0u);
  EXPECT_EQ(t.lifetime, 3u);
  EXPECT_EQ(list.addOrUpdate(addr(10, 0, 0, 30), a.data(), &t), TerminalList::Change::kFound);
  TerminalInfo out[2];
  ASSERT_EQ(list.copyOut(out, sizeof out), 2u);
  EXPECT_EQ(out[0].address, addr(192, 168, 1, 20)) << "last byte 20 sorts before 30";

  auto onlyValues = enumAnswer(0x3FFF0100, "a", 0, 0x02, 99);
  EXPECT_EQ(list.addOrUpdate(addr(10, 0, 0, 30), onlyValues.data(), &t), TerminalList::Change::kNone);
  ASSERT_TRUE(list.find(addr(10, 0, 0, 30), &t));
  EXPECT_EQ(t.value40, 0u) << "a change of the camera values alone is not taken";
  auto controlled = enumAnswer(0x3FFF0100, "a", addr(10, 0, 0, 1), 0x02);
  EXPECT_EQ(list.addOrUpdate(addr(10, 0, 0, 30), controlled.data(), &t), TerminalList::Change::kUpdated);

  EXPECT_TRUE(list.age().empty());
  EXPECT_EQ(list.addOrUpdate(addr(10, 0, 0, 30), controlled.data(), nullptr), TerminalList::Change::kNone);
  EXPECT_TRUE(list.age().empty());
  auto gone = list.age();  // third round without an answer for .20
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].address, addr(192, 168, 1, 20));
  EXPECT_EQ(list.count(), 1u);

  TerminalList full;
  for (uint32_t i = 0; i < 128; ++i) full.addOrUpdate(addr(10, 1, i / 200, i % 200 + 1), a.data(), nullptr);
  EXPECT_EQ(full.addOrUpdate(addr(10, 2, 0, 1), a.data(), nullptr), TerminalList::Change::kNone);
  EXPECT_EQ(full.count(), 128u) << "a 129th camera is not listed";
}

TEST(CamInfoFill, RegisterTypeFixedSizesAndDescription) {
  RegContent reg{};
  std::memcpy(reg.name, "lobby", 6);
  CamInfo info{};
  fillFromRegister(reg, info);
  EXPECT_EQ(info.typeWord, 1u);
  EXPECT_STREQ(info.typeName, "BRX30");
  EXPECT_STREQ(info.name, "lobby");

  CamInfo fixed{};
  EXPECT_EQ(applyFixedSize(0x30600100, 4, fixed), FixedSize::kApplied);
  EXPECT_EQ(fixed.fpaWidth, 640u);
  EXPECT_EQ(fixed.outputFrameRate, 12u);
  EXPECT_EQ(applyFixedSize(0x30300100, 0, fixed), FixedSize::kApplied);
  EXPECT_EQ(fixed.outputFrameRate, 50u);
  EXPECT_EQ(applyFixedSize(0x3FFF0100, 1, fixed), FixedSize::kAskCamera);
  EXPECT_EQ(applyFixedSize(0x32100100, 1, fixed), FixedSize::kUnknownType);

  struct {
    uint32_t fpaW, fpaH, rate, vw, vh;
    bool ok;
    uint32_t wantVw, wantVh;
  } cases[] = {
      {384, 288, 25, 768, 576, true, 768, 576},   // same aspect, larger
      {384, 288, 25, 288, 384, true, 288, 384},   // rotated
      {160, 120, 9, 100, 100, true, 320, 240},    // small and odd: twice the FPA
      {384, 288, 25, 500, 500, true, 384, 288},   // else the FPA size
      {382, 288, 25, 0, 0, false, 0, 0},          // width not a multiple of 4
      {384, 1025, 25, 0, 0, false, 0, 0},
      {384, 288, 1000, 0, 0, false, 0, 0},
  };
  for (auto& c : cases) {
    uint8_t d[description::kSize] = {};
    putU32(d + description::kTypeWord, 0x3FFF0100);
    putU32(d + description::kFpaWidth, c.fpaW);
    putU32(d + description::kFpaHeight, c.fpaH);
    putU32(d + description::kFrameRate, c.rate);
    putU32(d + description::kVideoWidth, c.vw);
    putU32(d + description::kVideoHeight, c.vh);
    putU32(d + description::kVisibleWidth, 640);
    CamInfo ci{};
    uint32_t visW = 0, visH = 0;
    EXPECT_EQ(applyDescription(d, 2, ci, visW, visH), c.ok) << c.fpaW << "x" << c.fpaH;
    if (!c.ok) continue;
    EXPECT_EQ(ci.videoWidth, c.wantVw);
    EXPECT_EQ(ci.videoHeight, c.wantVh);
    EXPECT_EQ(ci.outputFrameRate, std::max(1u, c.rate / 2));
    EXPECT_EQ(visW, 0u) << "a visible size needs both values";
  }
}

}  // namespace
