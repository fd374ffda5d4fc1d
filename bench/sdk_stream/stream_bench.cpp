// Time per frame of reassembly plus decoding for each coding, and of the per-frame processing, at 384 x 288 and
// 640 x 512; a plain memcpy of the same frame is the yardstick (compare the figures of one run).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "decode/frame_decoder.h"
#include "proc/functions.h"
#include "stream/tcp_stream_framer.h"
#include "stream/udp_reassembler.h"
#include "stream_codings.h"
#include "stream_scene.h"

namespace {

struct Frames {
  int w, h;
  std::vector<uint16_t> px, prev;
  size_t room;
  explicit Frames(int width, int height) : w(width), h(height) {
    const auto s = camsim::Scene::standard(w, h);
    // Two successive renders of one scene: prev serves as the reference picture and px as the
    // frame to be coded.
    prev = s.render(1);
    px = s.render(2);
    // Two bytes per pixel plus the 76 bytes that precede the pixels in a frame buffer: 221,260
    // bytes for 384 x 288 and 655,436 for 640 x 512.
    room = size_t(w) * h * 2 + 76;
  }
  std::vector<uint8_t> frame(uint32_t coding) const {
    camsim::FrameInfo i;
    i.width = uint32_t(w);
    i.height = uint32_t(h);
    i.coding = coding;
    // The reference id must match the id that primeReference gives its full frame, and both must
    // describe prev.
    i.frameId = 2;
    i.referenceId = 1;
    std::vector<uint8_t> out;
    camsim::encodeFrame(i, px.data(), prev.data(), out);
    return out;
  }
};

const Frames& frames(int w) {
  // Both sizes are rendered on the first call, whichever is asked for, and live until exit;
  // DecodeSink relies on that for its reference pointer. Any width other than 384 selects the
  // large set.
  static const Frames small(384, 288), large(640, 512);
  return w == 384 ? small : large;
}

// Hands each complete frame to the decoder, as the hand-off and decode thread do.
struct DecodeSink : brx::FrameSink {
  brx::FrameDecoder decoder;
  std::vector<uint8_t> handOff, buffer;
  // Not owned. It must point at buffer.size() - 76 bytes of pixels, which is exactly the size of
  // Frames::prev.
  const uint16_t* reference;
  uint32_t coding;
  size_t delivered = 0;
  DecodeSink(size_t room, const uint16_t* ref, uint32_t c)
      : decoder(2, room, 0), handOff(2 * room), buffer(room), reference(ref), coding(c) {}
  void frameComplete(const uint8_t* f, size_t n) override {
    std::memcpy(handOff.data(), f, n);
    // Coding 4 builds on the previous picture in the output buffer. The last decode left its own
    // result there, so the reference pixels are put back before each frame.
    if (coding == 4) std::memcpy(buffer.data() + 76, reference, buffer.size() - 76);  // the previous frame
    if (decoder.decode(handOff.data(), n, buffer.data()).outcome == brx::FrameDecoder::Outcome::Delivered) ++delivered;
  }
  void lostFrame(uint32_t) override {}
};

void BM_Memcpy(benchmark::State& st) {
  const Frames& f = frames(int(st.range(0)));
  std::vector<uint8_t> src(f.room), dst(f.room);
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
}

void primeReference(DecodeSink& sink, const Frames& f) {
  // A delivered full frame with id 1 makes the reference coding applicable.
  camsim::FrameInfo i;
  i.width = uint32_t(f.w);
  i.height = uint32_t(f.h);
  // The coding is left at its default and no reference is passed. The frame goes straight to the
  // decoder, so it does not add to the sink's delivered count.
  i.frameId = 1;
  std::vector<uint8_t> full;
  camsim::encodeFrame(i, f.prev.data(), nullptr, full);
  sink.decoder.decode(full.data(), full.size(), sink.buffer.data());
}

void BM_UdpDecode(benchmark::State& st) {
  const Frames& f = frames(int(st.range(0)));
  const uint32_t coding = uint32_t(st.range(1));
  const auto pieces = camsim::cutIntoPieces(f.frame(coding));
  DecodeSink sink(f.room, f.prev.data(), coding);
  brx::UdpReassembler r(f.room, sink);
  for (auto _ : st) {
    // Priming is repeated so that frame 2 always follows a freshly decoded frame 1. It runs inside
    // the timed loop, so the coding 4 figures include an encode and a second decode.
    if (coding == 4) primeReference(sink, f);
    for (const auto& p : pieces) r.piece(p.data(), p.size());
  }
  // A frame that is rejected early would look very fast, so a run without a single delivery is
  // reported as an error instead of a time.
  if (sink.delivered == 0) st.SkipWithError("no frame delivered");
}

void BM_TcpDecode(benchmark::State& st) {
  const Frames& f = frames(int(st.range(0)));
  const uint32_t coding = uint32_t(st.range(1));
  const auto frame = f.frame(coding);
  DecodeSink sink(f.room, f.prev.data(), coding);
  brx::TcpStreamFramer t(f.room, sink);
  for (auto _ : st) {
    if (coding == 4) primeReference(sink, f);
    t.feed(frame.data(), frame.size());
  }
  if (sink.delivered == 0) st.SkipWithError("no frame delivered");
}

void BM_ProcessFrame(benchmark::State& st) {
  const Frames& f = frames(int(st.range(0)));
  brx::CFunctions fn;
  brx::ProcessingSetup s;
  s.fpaWidth = s.outputWidth = f.w;
  s.fpaHeight = s.outputHeight = f.h;
  s.barWidth = 16;
  s.barHeight = f.h;
  fn.SetUp(s);
  for (auto _ : st) benchmark::DoNotOptimize(fn.ProcessFrame(f.px.data(), false));
}

void codings(benchmark::internal::Benchmark* b) {
  // Argument order matters: the benchmarks read the width from range(0) and the coding from
  // range(1). Two widths by eight codings give 16 runs for each transport.
  for (int w : {384, 640})
    for (int c : {0, 1, 2, 3, 4, 6, 7, 8}) b->Args({w, c});
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(384)->Arg(640);
BENCHMARK(BM_UdpDecode)->Apply(codings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TcpDecode)->Apply(codings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessFrame)->Arg(384)->Arg(640)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
