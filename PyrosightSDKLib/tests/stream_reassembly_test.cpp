// Reassembly of UDP pieces and framing of the TCP byte stream, without sockets.
#include <gtest/gtest.h>

#include <algorithm>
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

// The camera's address sends from two ports: what one port sends, between the camera's first piece and the rest,
// never breaks, spoils or replaces the other's frame. A single reassembler for the address would drop the
// camera's frame, or finish it with the other port's bytes.
TEST(UdpPortReassembly, AnotherPortNeverBreaksOrReplacesTheFrameInProgress) {
  constexpr uint16_t kCamera = 40001, kOther = 40002;
  const auto frame = makeFrame(7), otherFrame = makeFrame(900);
  const auto camera = camsim::cutIntoPieces(frame), other = camsim::cutIntoPieces(otherFrame);
  const std::vector<uint8_t> shortStart(other[0].begin(), other[0].begin() + 20);
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> between;  // the other port's datagrams after the camera's first piece
    bool otherWhole;                            // and the rest of the other frame in turn with the camera's
  } cases[] = {
      {"a frame start", {other[0]}, false},
      {"a start cut short", {shortStart}, false},
      {"a piece that fits the camera's frame", {other[1]}, false},
      {"a piece two ahead", {other[2]}, false},
      {"a frame of its own, piece for piece in turn", {other[0]}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder rec;
    UdpPortReassembler r(kRoom, rec);
    r.piece(kCamera, camera[0].data(), camera[0].size());
    for (const auto& d : c.between) r.piece(kOther, d.data(), d.size());
    for (size_t i = 1; i < camera.size(); ++i) {
      r.piece(kCamera, camera[i].data(), camera[i].size());
      if (c.otherWhole && i < other.size()) r.piece(kOther, other[i].data(), other[i].size());
    }
    ASSERT_EQ(rec.frames.size(), c.otherWhole ? 2u : 1u);
    EXPECT_EQ(rec.frames[0], frame);
    if (c.otherWhole) {
      EXPECT_EQ(rec.frames[1], otherFrame);
    }
    EXPECT_TRUE(rec.lost.empty()) << "a lost-frame notice for a frame that lost nothing";
    EXPECT_EQ(r.framesBroken(), 0u);
  }
}

// Frame starts from every port but the camera's: the senders kept never pass the bound, the camera's frames
// come whole while it is heard from between every kMaxPorts - 1 new ports, and its next frame start always
// finds a place, even when every place holds a frame that never ends.
TEST(UdpPortReassembly, AFloodFromEveryPortStaysBoundedAndLeavesTheCameraItsFrames) {
  constexpr uint16_t kCamera = 33597;
  constexpr size_t kPlaces = UdpPortReassembler::kMaxPorts;
  Recorder rec;
  UdpPortReassembler r(kRoom, rec);
  const auto frame = makeFrame(7);
  const auto camera = camsim::cutIntoPieces(frame);
  const auto forgedStart = camsim::cutIntoPieces(makeFrame(900))[0];  // a frame that never ends
  size_t next = 0, mostKept = 0;
  for (uint32_t port = 0; port <= 0xFFFF; ++port) {
    if (port == kCamera) continue;
    r.piece(uint16_t(port), forgedStart.data(), forgedStart.size());
    mostKept = std::max(mostKept, r.portsKept());
    if (port % (kPlaces - 1) == 0) {
      r.piece(kCamera, camera[next % camera.size()].data(), camera[next % camera.size()].size());
      ++next;
    }
  }
  EXPECT_EQ(mostKept, kPlaces);
  const size_t whole = next / camera.size();
  ASSERT_GT(whole, 100u);
  ASSERT_EQ(rec.frames.size(), whole);
  for (const auto& f : rec.frames) ASSERT_EQ(f, frame);
  EXPECT_TRUE(rec.lost.empty());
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
