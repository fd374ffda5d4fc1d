// Frame decoding: the delta vectors, every coding against the simulator's encoders, and the failures that must
// end in a lost-frame notice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decode/delta_decode.h"
#include "decode/frame_decoder.h"
#include "decode/huffman_codec.h"
#include "decode/run_decode.h"
#include "decode/stream_header.h"
#include "stream_codings.h"
#include "stream_scene.h"

using namespace brx;

namespace {

// Feeds hand-made words and simulator-encoded frames to the decoders and compares the pixels that
// come out. Two groups of tests call the delta and run decoders directly on a few bytes; the
// fixture tests render a scene, encode it and pass the frame through one FrameDecoder into one
// buffer. Decoder and buffer carry state from frame to frame within a test, because coding 4
// builds on the pixels of an earlier frame, so the order of the run calls matters there. Broken
// frames are good ones that were cut or patched.
std::vector<uint8_t> words(std::initializer_list<uint16_t> w) {
  std::vector<uint8_t> b;
  for (uint16_t v : w) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  return b;
}

struct DecodeFixture : ::testing::Test {
  static constexpr int W = 160, H = 120;
  camsim::Scene scene = camsim::Scene::standard(W, H);
  // 160 * 120 pixels of two bytes plus the 76-byte header: 38476.
  size_t maxFrame = size_t(W) * H * 2 + 76;
  FrameDecoder decoder{2, maxFrame, 0};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(maxFrame);

  // prev and ref matter for coding 4, which stores a frame relative to the pixels of frame ref. A
  // failed encode is reported but still returns out, so the decode that follows may fail as well.
  std::vector<uint8_t> encode(uint32_t coding, const std::vector<uint16_t>& px, uint32_t id,
                              const std::vector<uint16_t>* prev = nullptr, uint32_t ref = 0) {
    camsim::FrameInfo info;
    info.width = W;
    info.height = H;
    info.coding = coding;
    info.frameId = id;
    info.referenceId = ref;
    std::vector<uint8_t> out;
    EXPECT_TRUE(camsim::encodeFrame(info, px.data(), prev ? prev->data() : nullptr, out)) << "coding " << coding;
    return out;
  }
  // Frames land in the same buffer, so after a refusal it can still show the previous frame's
  // pixels.
  FrameDecoder::Result run(const std::vector<uint8_t>& f) { return decoder.decode(f.data(), f.size(), buffer.data()); }
  bool pixelsEqual(const std::vector<uint16_t>& px) {
    return std::memcmp(buffer.data() + 76, px.data(), px.size() * 2) == 0;
  }
};

TEST(DeltaDecode, VectorsOfTheFormat) {
  // 0x0064 has its top bit clear: the absolute value 100. 0x8101 has it set and holds two
  // differences, +1 in the low byte and +1 in the seven bits above, giving 101 and 102. Three
  // pixels make the 6 bytes returned.
  const auto w = words({0x0064, 0x8101});
  uint16_t out[3];
  ASSERT_EQ(DeltaDecode(w.data(), out, 1, 2, 6), 6u);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 101);
  EXPECT_EQ(out[2], 102);
  // Mode 2 scales the same values by 4 (102 becomes 408), mode 3 by 2 (102 becomes 204).
  ASSERT_EQ(DeltaDecode(w.data(), out, 2, 2, 6), 6u);
  EXPECT_EQ(out[0], 400);
  EXPECT_EQ(out[1], 404);
  EXPECT_EQ(out[2], 408);
  ASSERT_EQ(DeltaDecode(w.data(), out, 3, 2, 6), 6u);
  EXPECT_EQ(out[2], 204);
}

TEST(DeltaDecode, Rejections) {
  // Room for four pixels, because one call below asks for 8 bytes although its words yield three
  // pixels.
  uint16_t out[4];
  const auto firstDiff = words({0x8101, 0x0064});
  EXPECT_EQ(DeltaDecode(firstDiff.data(), out, 1, 2, 6), 0u);  // must open with an absolute value
  const auto w = words({0x0064, 0x8101});
  EXPECT_EQ(DeltaDecode(w.data(), out, 4, 2, 6), 0u);  // no such mode
  EXPECT_EQ(DeltaDecode(w.data(), out, 1, 2, 8), 0u);  // output not filled
  EXPECT_EQ(DeltaDecode(w.data(), out, 1, 2, 2), 0u);  // words left over
  // Negative differences: low byte -1, seven-bit -1 (0x7F) -> 99, 98.
  const auto neg = words({0x0064, 0xFFFF});
  ASSERT_EQ(DeltaDecode(neg.data(), out, 1, 2, 6), 6u);
  EXPECT_EQ(out[1], 99);
  EXPECT_EQ(out[2], 98);
}

TEST(HighByteRuns, RunsAndShortage) {
  // Pixels 0x1234, 0x1256, 0x3478: low bytes, then runs (count 2, high 0x12), (count 0 = 1, high 0x34).
  const std::vector<uint8_t> p = {0x34, 0x56, 0x78, 2, 0x12, 0, 0x34};
  uint16_t px[3];
  ASSERT_EQ(DecodeHighByteRuns(p.data(), p.size(), px, 3), 3u);
  EXPECT_EQ(px[0], 0x1234);
  EXPECT_EQ(px[1], 0x1256);
  EXPECT_EQ(px[2], 0x3478);
  // Without the last pair the third pixel has a low byte but no high byte, so the count returned
  // is 2. The result counts pixels, not bytes.
  EXPECT_EQ(DecodeHighByteRuns(p.data(), p.size() - 2, px, 3), 2u);
}

TEST_F(DecodeFixture, EveryCodingDecodesToTheSimulatorsPixels) {
  const auto px = scene.render(1);
  // Coding 4 is left out because it needs a reference frame; the next test covers it.
  for (uint32_t coding : {0u, 1u, 2u, 3u, 6u, 7u, 8u}) {
    SCOPED_TRACE(coding);
    // All passes decode to the same pixels, so leftovers of the previous pass would hide a decoder
    // that wrote nothing.
    std::fill(buffer.begin(), buffer.end(), 0);
    const auto r = run(encode(coding, px, 10 + coding));
    ASSERT_EQ(r.outcome, FrameDecoder::Outcome::Delivered);
    EXPECT_EQ(r.bytes, maxFrame);
    EXPECT_TRUE(pixelsEqual(px));
    // Ids differ per coding (10, 11, ... 18), which shows that this very frame became the
    // reference.
    EXPECT_EQ(decoder.lastReferenceId(), int64_t(10 + coding));
  }
}

TEST_F(DecodeFixture, ReferenceCodingNeedsTheDeliveredFullFrame) {
  const auto f1 = scene.render(1), f2 = scene.render(2);
  // Right after the start there is no reference: rejected.
  EXPECT_EQ(run(encode(4, f2, 8, &f1, 7)).outcome, FrameDecoder::Outcome::Lost);
  ASSERT_EQ(run(encode(0, f1, 7)).outcome, FrameDecoder::Outcome::Delivered);
  // Naming another frame: rejected; naming frame 7: applied to its pixels.
  EXPECT_EQ(run(encode(4, f2, 8, &f1, 6)).outcome, FrameDecoder::Outcome::Lost);
  // The refusal must come before any pixel is written, or the reference itself would be damaged.
  EXPECT_TRUE(pixelsEqual(f1));
  const auto r = run(encode(4, f2, 8, &f1, 7));
  ASSERT_EQ(r.outcome, FrameDecoder::Outcome::Delivered);
  EXPECT_TRUE(pixelsEqual(f2));
}

TEST_F(DecodeFixture, FailedDecodeInvalidatesTheReference) {
  const auto f1 = scene.render(1), f2 = scene.render(2);
  ASSERT_EQ(run(encode(0, f1, 7)).outcome, FrameDecoder::Outcome::Delivered);
  auto broken = encode(1, f1, 9);
  broken.resize(broken.size() - 40);  // too few words: half the frame is overwritten
  // The payload size at offset 8 is made to match the cut frame, so the failure comes from running
  // out of words and not from a size mismatch.
  storeU32(broken.data() + 8, uint32_t(broken.size() - 76));
  EXPECT_EQ(run(broken).outcome, FrameDecoder::Outcome::Lost);
  // Frame 7 was delivered, yet naming it no longer helps: the failed frame 9 has written over its
  // pixels.
  EXPECT_EQ(run(encode(4, f2, 10, &f1, 7)).outcome, FrameDecoder::Outcome::Lost);
}

TEST_F(DecodeFixture, FramesThatFailTheirSizeTest) {
  const auto px = scene.render(1);
  auto raw = encode(0, px, 1);
  raw.resize(raw.size() - 2);  // coding 0 must be whole
  EXPECT_EQ(run(raw).outcome, FrameDecoder::Outcome::Lost);
  auto runs = encode(8, px, 2);
  runs.resize(runs.size() - 2);  // one run word short
  storeU32(runs.data() + 8, uint32_t(runs.size() - 76));
  EXPECT_EQ(run(runs).outcome, FrameDecoder::Outcome::Lost);
  auto unknown = encode(0, px, 3);
  // Offset 16 holds the coding.
  storeU32(unknown.data() + 16, 9);
  EXPECT_EQ(run(unknown).outcome, FrameDecoder::Outcome::Lost);
  auto video = encode(0, px, 4);
  storeU32(video.data() + 12, 4);  // a type this stream does not want: skipped without notice
  EXPECT_EQ(run(video).outcome, FrameDecoder::Outcome::Skipped);
}

TEST_F(DecodeFixture, HuffmanPayloadChecks) {
  const auto px = scene.render(1);
  const auto good = encode(6, px, 1);
  std::vector<uint8_t> payload(good.begin() + 76, good.end());
  // The call with 2303 bytes below must stay inside the payload.
  ASSERT_GE(payload.size(), kHuffmanMinPayload);
  std::vector<uint8_t> out(maxFrame);
  CHuffmanCodec codec;
  // Results 1, 2 and 3 are failure codes, so a caller can't take a positive result for a decoded
  // size.
  EXPECT_GT(codec.Decode(out.data(), out.size(), payload.data(), payload.size()), 10);
  EXPECT_EQ(codec.Decode(out.data(), out.size(), payload.data(), 2303), 0);
  auto noMarker = payload;
  noMarker.back() ^= 0xFF;
  EXPECT_EQ(codec.Decode(out.data(), out.size(), noMarker.data(), noMarker.size()), 1);
  EXPECT_EQ(codec.Decode(out.data(), 16, payload.data(), payload.size()), 2);
  // Copied from the intact payload, so the end marker is still good and the check gets as far as
  // the sum.
  auto badSum = payload;
  badSum[4] ^= 0x01;  // the first length byte
  EXPECT_EQ(codec.Decode(out.data(), out.size(), badSum.data(), badSum.size()), 3);
  // Through the decoder: the same faults end as lost frames.
  auto frame = good;
  // The payload runs to the end of the frame, so this is the marker byte flipped above.
  frame[frame.size() - 1] ^= 0xFF;
  EXPECT_EQ(run(frame).outcome, FrameDecoder::Outcome::Lost);
}

}  // namespace
