// Reassembly of UDP pieces and framing of the TCP byte stream, without sockets.
#include <gtest/gtest.h>

#include <vector>

#include "decode/stream_header.h"
#include "stream/tcp_stream_framer.h"
#include "stream/udp_reassembler.h"
#include "stream_codings.h"
#include "stream_scene.h"

using namespace brx;

namespace {

struct Recorder : FrameSink {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint32_t> lost;
  void frameComplete(const uint8_t* f, size_t n) override { frames.emplace_back(f, f + n); }
  void lostFrame(uint32_t id) override { lost.push_back(id); }
};

std::vector<uint8_t> makeFrame(uint32_t id, int w = 64, int h = 48, uint32_t coding = 0) {
  const auto scene = camsim::Scene::standard(w, h);
  camsim::FrameInfo info;
  info.frameId = id;
  info.width = uint32_t(w);
  info.height = uint32_t(h);
  info.coding = coding;
  std::vector<uint8_t> out;
  const auto px = scene.render(id);
  camsim::encodeFrame(info, px.data(), nullptr, out);
  return out;
}

constexpr size_t kRoom = 64 * 48 * 2 + 76;

}  // namespace

TEST(UdpReassembly, WholeFrameFromPieces) {
  Recorder rec;
  UdpReassembler r(kRoom, rec);
  const auto f = makeFrame(5);
  const auto pieces = camsim::cutIntoPieces(f);
  ASSERT_GT(pieces.size(), 3u);
  for (const auto& p : pieces) r.piece(p.data(), p.size());
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0], f);
  EXPECT_TRUE(rec.lost.empty());
}

TEST(UdpReassembly, LostPieces) {
  struct Case {
    std::vector<size_t> skip;
    size_t notices;
  };
  // One missing piece: one notice with the frame's id; two in a row: none. Neither frame is delivered, the
  // next whole frame is, and the given-up frame counts as broken.
  for (const Case& c : {Case{{1}, 1}, Case{{1, 2}, 0}, Case{{3}, 1}}) {
    Recorder rec;
    UdpReassembler r(kRoom, rec);
    const auto pieces = camsim::cutIntoPieces(makeFrame(9));
    for (size_t i = 0; i < pieces.size(); ++i)
      if (std::find(c.skip.begin(), c.skip.end(), i) == c.skip.end()) r.piece(pieces[i].data(), pieces[i].size());
    EXPECT_TRUE(rec.frames.empty());
    ASSERT_EQ(rec.lost.size(), c.notices);
    if (c.notices) {
      EXPECT_EQ(rec.lost[0], 9u);
    }
    const auto next = camsim::cutIntoPieces(makeFrame(10));
    for (const auto& p : next) r.piece(p.data(), p.size());
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(r.framesBroken(), 1u);
  }
}

TEST(UdpReassembly, OversizeHeaderIsCutAndTinyDatagramsIgnored) {
  Recorder rec;
  UdpReassembler r(kRoom, rec);
  auto f = makeFrame(3);
  storeU32(f.data() + 8, 0xFFFFFFF0u);  // payload size far beyond the buffers (and 32-bit wrap of + 76)
  f.resize(kRoom + 3000, 0);
  const uint8_t tiny[4] = {0x5A, 0xA5, 0xA5, 0x5A};
  r.piece(tiny, 4);
  for (const auto& p : camsim::cutIntoPieces(f)) r.piece(p.data(), p.size());
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0].size(), kRoom);
}

TEST(TcpFraming, GarbageSplitsAndBackToBackFrames) {
  Recorder rec;
  TcpStreamFramer t(kRoom, rec);
  const auto a = makeFrame(1), b = makeFrame(2);
  std::vector<uint8_t> stream = {1, 2, 3, 0x5A, 0xA5, 9, 9};  // garbage with a false start
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), b.begin(), b.end());
  // Receives of every size, including many of 4 bytes or fewer: every byte counts.
  size_t pos = 0, step = 1;
  while (pos < stream.size()) {
    const size_t n = std::min(stream.size() - pos, step);
    t.feed(stream.data() + pos, n);
    pos += n;
    step = step % 7 == 0 ? 3001 : step + 1;
  }
  ASSERT_EQ(rec.frames.size(), 2u);
  EXPECT_EQ(rec.frames[0], a);
  EXPECT_EQ(rec.frames[1], b);
}

TEST(TcpFraming, MagicSplitOverReceivesAfterGarbage) {
  Recorder rec;
  TcpStreamFramer t(kRoom, rec);
  const auto a = makeFrame(4);
  std::vector<uint8_t> first = {7, 7, 7, 7, 7, 7, a[0], a[1]};
  t.feed(first.data(), first.size());
  t.feed(a.data() + 2, a.size() - 2);
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0], a);
}

TEST(TcpFraming, RestartGivesUpTheIncompleteFrame) {
  Recorder rec;
  TcpStreamFramer t(kRoom, rec);
  const auto a = makeFrame(1), b = makeFrame(2);
  t.feed(a.data(), a.size() / 2);
  t.feed(b.data(), b.size());  // a receive that starts with the magic
  ASSERT_EQ(rec.frames.size(), 1u);
  EXPECT_EQ(rec.frames[0], b);
  EXPECT_EQ(t.framesAbandoned(), 1u);
}
