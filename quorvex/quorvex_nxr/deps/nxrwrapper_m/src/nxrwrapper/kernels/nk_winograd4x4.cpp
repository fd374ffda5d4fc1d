#include "nxrwrapper/kernels/nk_winograd4x4.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"

namespace hpc::nxrwrapper {

namespace {

// The 6x3 kernel transform of the points 0, 1, -1, 2, -2 and infinity.
constexpr double kG[6][3] = {{1.0 / 4, 0, 0},
                             {-1.0 / 6, -1.0 / 6, -1.0 / 6},
                             {-1.0 / 6, 1.0 / 6, -1.0 / 6},
                             {1.0 / 24, 1.0 / 12, 1.0 / 6},
                             {1.0 / 24, -1.0 / 12, 1.0 / 6},
                             {0, 0, 1}};

// A block's transformed input (36 x channels x tiles) is kept to this size, so it stays in the second-level
// cache (1 MiB) beside one block of transformed weights and the products.
constexpr int64_t kBlockInputBytes = 960 << 10;
// Tiles per block: whole vectors, at most six (the product takes three at a time).
constexpr int64_t kMaxBlockTiles = 6 * kWino4TileVector;

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The geometry for `threads` threads sharing `images` images.
NkWino4Plan plan(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& out, int32_t threads, int64_t images) {
  NkWino4Plan p;
  p.c = int64_t(in.dims[2]);
  p.h = int64_t(in.dims[1]);
  p.w = int64_t(in.dims[0]);
  p.oc = int64_t(out.dims[2]);
  p.oh = int64_t(out.dims[1]);
  p.ow = int64_t(out.dims[0]);
  p.ph = d->pad_h;
  p.pw = d->pad_w;
  p.tw = ceilDiv(p.ow, 4);
  p.tiles = ceilDiv(p.oh, 4) * p.tw;
  const int64_t fit = kBlockInputBytes / (36 * p.c * int64_t(sizeof(float)));
  const int64_t vectors = std::clamp<int64_t>((fit + kWino4TileVector / 2) / kWino4TileVector, 1,
                                              kMaxBlockTiles / kWino4TileVector);
  const int64_t all = ceilDiv(p.tiles, kWino4TileVector);
  int64_t chosen = std::min(vectors, all);
  // On several threads, the block size (not below two vectors) with a block for every thread whose busiest thread
  // has the fewest vectors to multiply: whole blocks per thread need no second pass over a shared transformed
  // input (which cost a layer of few tiles half its four-thread gain).
  if (threads > 1) {
    int64_t fewest = std::numeric_limits<int64_t>::max();
    for (int64_t v = chosen, least = std::min<int64_t>(2, chosen); v >= least; --v) {
      const int64_t count = images * ceilDiv(all, v);
      if (count < threads) continue;
      const int64_t busiest = ceilDiv(count, threads) * v;
      if (busiest < fewest) {
        fewest = busiest;
        chosen = v;
      }
    }
  }
  p.blockTiles = chosen * kWino4TileVector;
  p.vStride = p.c * p.blockTiles + kWino4TileVector;
  p.mStride = kWino4ChannelBlock * p.blockTiles + kWino4TileVector;
  p.hFloats = 36 * (p.blockTiles + kWino4TileVector);
  return p;
}

struct Bodies {
  decltype(&nk_wino4_base::input) input;
  decltype(&nk_wino4_base::multiply) multiply;
};

Bodies bodies() {
  switch (kernelIsa()) {
    case KernelIsa::kAvx512: return {nk_wino4_avx512::input, nk_wino4_avx512::multiply};
    case KernelIsa::kAvx2Fma: return {nk_wino4_avx2::input, nk_wino4_avx2::multiply};
    default: return {nk_wino4_base::input, nk_wino4_base::multiply};
  }
}

// A piece's block scratch, and (on the thread that calls the forward) the transformed input of every block when
// the threads share it.
thread_local NkScratch blockScratch, sharedInput;
// The input of a layer whose output is written over it, on the calling thread.
thread_local NkScratch inputCopy;

}  // namespace

int64_t nk_wino4_input_floats(const NkWino4Plan& p) { return 36 * p.vStride; }

int64_t nk_wino4_work_floats(const NkWino4Plan& p) { return p.hFloats + 36 * p.mStride + 16 * p.blockTiles; }

bool nk_winograd4x4_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  return d && w.dims[0] == 3 && w.dims[1] == 3 && d->stride_w == 1 && d->stride_h == 1 && d->dilation_w == 1 &&
         d->dilation_h == 1 && d->group == 1 && in.dims[2] >= kWino4MinChannels && out.dims[2] >= kWino4MinChannels;
}

uint64_t nk_winograd4x4_packed_bytes(const TensorDesc& w) {
  const uint64_t blocks = (w.dims[3] + kWino4ChannelBlock - 1) / kWino4ChannelBlock;
  return blocks * 36 * w.dims[2] * kWino4ChannelBlock * sizeof(float);
}

void nk_winograd4x4_pack(const TensorDesc& wd, const float* w, float* packed) {
  const int64_t oc = int64_t(wd.dims[3]), c = int64_t(wd.dims[2]);
  std::memset(packed, 0, nk_winograd4x4_packed_bytes(wd));
  for (int64_t o = 0; o < oc; ++o)
    for (int64_t ci = 0; ci < c; ++ci) {
      const float* g = w + (o * c + ci) * 9;
      double t[6][3];  // G g
      for (int a = 0; a < 6; ++a)
        for (int j = 0; j < 3; ++j) t[a][j] = kG[a][0] * g[j] + kG[a][1] * g[3 + j] + kG[a][2] * g[6 + j];
      float* dst = packed + (o / kWino4ChannelBlock) * 36 * c * kWino4ChannelBlock + ci * kWino4ChannelBlock +
                   o % kWino4ChannelBlock;
      for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
          dst[(a * 6 + b) * c * kWino4ChannelBlock] =
              float(t[a][0] * kG[b][0] + t[a][1] * kG[b][1] + t[a][2] * kG[b][2]);
    }
}

int32_t nk_winograd4x4_forward(const TensorDesc& in, const float* x, const float* packed, const float* b,
                               const NkConvDesc* d, const TensorDesc& out, float* y, const NkEpilogue* e,
                               int32_t threads) {
  const NkEpilogue none;
  const NkEpilogue& ep = e ? *e : none;
  const int64_t n = int64_t(in.dims[3]);
  const NkWino4Plan alone = plan(d, in, out, 1, n);
  const int64_t channelBlocks = ceilDiv(alone.oc, kWino4ChannelBlock);
  const double flops =
      2.0 * 36 * double(alone.c) * double(channelBlocks * kWino4ChannelBlock) * double(alone.tiles * n);
  const int32_t useful = nk_threads_for(threads, flops);
  const NkWino4Plan p = useful > 1 ? plan(d, in, out, useful, n) : alone;
  const int64_t blocks = ceilDiv(p.tiles, p.blockTiles);
  // With fewer blocks of tiles than threads the output channels are cut too: pieces of similar size, a few per
  // thread.
  const int64_t groups =
      useful > 1 && n * blocks < useful ? std::clamp<int64_t>(ceilDiv(2 * useful, n * blocks), 1, channelBlocks) : 1;
  // Blocks transformed one after another write their outputs while later ones still have to read their input:
  // an output over the input is then computed from a copy. (Shared out with the output channels cut, every
  // block's input is transformed before the first output is written.)
  if (ep.overlapsInput && groups == 1 && n * blocks > 1) {
    float* copy = inputCopy.get(int64_t(in.count));
    if (!copy) return kAllocationFailed;
    std::memcpy(copy, x, in.count * sizeof(float));
    x = copy;
  }
  const Bodies body = bodies();
  const int64_t inputFloats = nk_wino4_input_floats(p), workFloats = nk_wino4_work_floats(p);
  std::atomic<bool> failed{false};
  // f(scratch, image, block, first tile, end tile, part) for every part of every block of tiles of every image,
  // the pieces shared out among the threads, each with a scratch of `floats`. Part by part, every block of a part
  // after the other: a thread then gets the same parts of all blocks (as many tiles as the others when the last
  // block is shorter), and the same parts in the next layer, which reads the channels it wrote.
  auto shareOut = [&](int64_t parts, int64_t floats, auto&& f) {
    const int64_t items = n * blocks, pieces = items * parts;
    nk_parallel(pieces, 1, useful, [&](int64_t k0, int64_t k1) {
      float* scratch = blockScratch.get(floats);
      if (!scratch) {
        failed = true;
        return;
      }
      for (int64_t k = k0; k < k1; ++k) {
        const int64_t item = k % items, t0 = item % blocks * p.blockTiles;
        f(scratch, item / blocks, item, t0, std::min(p.tiles, t0 + p.blockTiles), k / items);
      }
    }, int32_t(ceilDiv(pieces, useful)));
  };
  auto inputOf = [&](int64_t bn) { return x + bn * p.c * p.h * p.w; };
  auto outOf = [&](int64_t bn) { return y + bn * p.oc * p.oh * p.ow; };
  if (groups == 1) {
    // Every piece transforms a block's input and multiplies it for every output channel while it is in the cache.
    // On several threads the outputs are streamed past the caches: their lines were mostly last read on other
    // cores (by the next layer's pieces, which do not cut the plane as the blocks do, and the memory is reused
    // from layer to layer), and stores through the cache would first have to take them back.
    const bool stream = useful > 1;
    shareOut(1, inputFloats + workFloats, [&](float* v, int64_t bn, int64_t, int64_t t0, int64_t t1, int64_t) {
      float* h = v + inputFloats;
      body.input(p, inputOf(bn), t0, t1, 0, p.c, v, h, false);
      body.multiply(p, v, packed, b, ep, outOf(bn), t0, t1, 0, channelBlocks, h + p.hFloats,
                    h + p.hFloats + 36 * p.mStride, stream);
    });
  } else {
    // Few blocks for the threads: every block's input is transformed once, its channels shared out, then the
    // products are shared out by blocks of tiles and of output channels. The transformed input is streamed past
    // the caches: the threads that multiply it read it on other cores, and stores through the cache would first
    // have to take back the lines those cores read in the layer before (twice the transform's time at 4 threads).
    // Its outputs, short runs of many planes, are stored through the caches: streamed, they measured slower.
    float* v = sharedInput.get(n * blocks * inputFloats);
    if (!v) return kAllocationFailed;
    const int64_t chunks = std::clamp<int64_t>(ceilDiv(2 * useful, n * blocks), 1, p.c);
    shareOut(chunks, workFloats, [&](float* h, int64_t bn, int64_t item, int64_t t0, int64_t t1, int64_t k) {
      body.input(p, inputOf(bn), t0, t1, p.c * k / chunks, p.c * (k + 1) / chunks, v + item * inputFloats, h,
                 true);
    });
    if (failed) return kAllocationFailed;
    shareOut(groups, workFloats, [&](float* m, int64_t bn, int64_t item, int64_t t0, int64_t t1, int64_t g) {
      body.multiply(p, v + item * inputFloats, packed, b, ep, outOf(bn), t0, t1, channelBlocks * g / groups,
                    channelBlocks * (g + 1) / groups, m, m + 36 * p.mStride, false);
    });
  }
  return failed ? kAllocationFailed : kSuccess;
}

}  // namespace hpc::nxrwrapper
