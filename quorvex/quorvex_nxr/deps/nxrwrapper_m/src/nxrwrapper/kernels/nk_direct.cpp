#include "nxrwrapper/kernels/nk_direct.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"
#include "nxrwrapper/kernels/nk_direct_plan.h"

namespace hpc::nxrwrapper {

namespace {

using nk_direct_plan::band;
using nk_direct_plan::bandRows;
using nk_direct_plan::Geometry;
using nk_direct_plan::geometry;
using nk_direct_plan::pickRuns;
using nk_direct_plan::readsTensor;
using nk_direct_plan::runsOf;

// The bodies of one instruction set.
struct Bodies {
  decltype(&nk_direct_base::conv) conv;
  decltype(&nk_direct_base::runPositions) runPositions;
  decltype(&nk_direct_base::depthwise) depthwise;
  decltype(&nk_direct_base::prepare) prepare;
  // The body that computes plan p: the channel-lane body is built for the 512-bit set alone, and
  // nk_direct_channel_lanes asks for that set.
  decltype(&nk_direct_base::conv) convOf(const NkDirectPlan& p) const {
    return p.channelLanes ? nk_direct_lanes::conv : conv;
  }
};

const Bodies& bodiesFor(KernelIsa isa) {
#define NK_DIRECT_BODIES(ns) Bodies{ns::conv, ns::runPositions, ns::depthwise, ns::prepare}
  static const Bodies avx512 = NK_DIRECT_BODIES(nk_direct_avx512), avx2 = NK_DIRECT_BODIES(nk_direct_avx2),
                      base = NK_DIRECT_BODIES(nk_direct_base);
#undef NK_DIRECT_BODIES
  return isa == KernelIsa::kAvx512 ? avx512 : isa == KernelIsa::kAvx2Fma ? avx2 : base;
}

// Pieces a thread gets of a layer shared out among threads, where the layer has them: with several, a thread held
// up by the machine (on a shared host one core or another runs a fifth slower at times) leaves only a small piece
// to the others, as every thread takes the next piece when it comes free (nk_run_pieces).
constexpr int64_t kPiecesPerThread = 4;

// The choices of one kind, by the integers that decide them: a thread's networks ask for the same layers at
// every forward, and the room holds more layer shapes than a network has, so a long one never misses.
template <size_t N, typename Value, typename Make>
Value remembered(const std::array<int64_t, N>& key, Make make) {
  struct Entry {
    std::array<int64_t, N> key;
    Value value;
  };
  thread_local std::vector<Entry> entries;
  for (const Entry& e : entries)
    if (e.key == key) return e.value;
  const Value value = make();
  if (entries.size() >= 256) entries.erase(entries.begin());
  entries.push_back({key, value});
  return value;
}

// Floats a thread streams from the shared cache in the time of one multiply-add per position and tap.
constexpr double kStreamCost = 12.0;

// How the pool's seats end a run of `items` pieces of the given costs: each seat takes its home range in order
// (nk_run_pieces), a seat that comes free takes the next piece left in the following ranges. Returns the time
// the last seat finishes, in the costs' unit.
double finishTime(const std::vector<double>& cost, int64_t seats) {
  const int64_t items = int64_t(cost.size());
  seats = std::max<int64_t>(1, std::min(seats, items));
  std::vector<int64_t> next(static_cast<size_t>(seats)), end(static_cast<size_t>(seats));
  std::vector<double> clock(size_t(seats), 0.0);
  for (int64_t i = 0; i < seats; ++i) {
    next[size_t(i)] = items * i / seats;
    end[size_t(i)] = items * (i + 1) / seats;
  }
  for (int64_t left = items; left > 0; --left) {
    const int64_t s = std::min_element(clock.begin(), clock.end()) - clock.begin();
    for (int64_t j = 0; j < seats; ++j) {
      const size_t h = size_t((s + j) % seats);
      if (next[h] < end[h]) {
        clock[size_t(s)] += cost[size_t(next[h]++)];
        break;
      }
    }
  }
  return *std::max_element(clock.begin(), clock.end());
}

struct TileGrid {
  int64_t byRuns = 1, byBlocks = 1;
};

// The cut of each group's output into byRuns position ranges times byBlocks channel-block ranges that finishes
// first on `threads` threads: a tile costs its multiply-adds plus the floats it streams (its channels' weights,
// its positions' input), and tiles of unequal size or a count that does not share out evenly leave threads
// idle at the end. Between two and eight tiles per thread where the layer has them, so that a thread held up
// by the machine leaves only a small piece to the others. A block has `unit` channels. Depends on the geometry
// and the thread count only.
TileGrid tileGrid(int64_t runs, int64_t blocks, int64_t unit, int64_t groups, int64_t ocg, int64_t cg, int64_t taps,
                  int64_t span, int32_t threads) {
  return remembered<9, TileGrid>({runs, blocks, unit, groups, ocg, cg, taps, span, threads}, [&] {
    const int64_t lo = std::min<int64_t>(2 * int64_t(threads), groups * runs * blocks);
    const int64_t hi = std::max<int64_t>(lo, 8 * int64_t(threads));
    TileGrid best;
    double bestTime = -1;
    std::vector<double> cost;
    for (int64_t br = 1; br <= runs && groups * br <= hi; ++br)
      for (int64_t bb = 1; bb <= blocks && groups * br * bb <= hi; ++bb) {
        const int64_t items = groups * br * bb;
        if (items < lo) continue;
        cost.assign(size_t(items), 0.0);
        for (int64_t k = 0; k < items; ++k) {
          const int64_t r = k / (groups * bb), q = k % bb;
          const int64_t chans = std::min(ocg, blocks * (q + 1) / bb * unit) - std::min(ocg, blocks * q / bb * unit);
          const int64_t positions = (runs * (r + 1) / br - runs * r / br) * span;
          cost[size_t(k)] = double(chans) * double(positions) * double(cg * taps) +
                            kStreamCost * (double(chans) * double(cg * taps) + double(cg) * double(positions));
        }
        const double t = finishTime(cost, threads);
        if (bestTime < 0 || t < bestTime * (1 - 1e-9)) {
          bestTime = t;
          best = {br, bb};
        }
      }
    return best;
  });
}

// Floats of one group's packed weights: whole blocks of kDirectChannelBlock channels.
int64_t groupWeightsOf(const NkDirectPlan& p) {
  return (p.ocg + kDirectChannelBlock - 1) / kDirectChannelBlock * kDirectChannelBlock * p.cg * p.taps;
}

// Output rows [oy0, oy1) of every group, on planes prepared in ws from just the input rows they read.
void bandConv(const Bodies& body, const NkDirectPlan& p, const NkConvDesc* d, const float* src, const float* packed,
              const float* b, const NkEpilogue& ep, float* dst, int64_t oy0, int64_t oy1, float* ws) {
  int64_t row0 = 0;
  const NkDirectPlan bp = band(p, d, oy0, oy1, &row0);
  body.prepare(bp, src + row0 * p.iw, d->group * p.cg, 0, bp.hq, ws);
  const int64_t runs = runsOf(bp, body.runPositions()), plane = p.oh * p.ow, groupWeights = groupWeightsOf(p);
  const auto conv = body.convOf(bp);
  for (int64_t gi = 0; gi < d->group; ++gi)
    conv(bp, ws + gi * bp.cg * bp.chanStride, packed + gi * groupWeights, b ? b + gi * p.ocg : nullptr, ep,
         gi * p.ocg, dst + gi * p.ocg * plane + oy0 * p.ow, 0, runs);
}

// One batch item of a convolution on prepared planes (or the tensor read in place) shared out among threads.
// The planes are made first, every thread copying some of the phase rows; then the output is cut into
// tiles of channel blocks by position runs (tileGrid). Every output value sees the same products in the same
// order as on one thread.
void sharedConv(const Bodies& body, const NkDirectPlan& p, const NkConvDesc* d, const float* src, const float* packed,
                const float* b, const NkEpilogue& ep, float* workspace, float* dst, int32_t threads) {
  const int64_t groups = d->group, c = groups * p.cg, plane = p.oh * p.ow;
  const int64_t groupWeights = groupWeightsOf(p);
  const float* planes = src;
  if (!readsTensor(p)) {
    // Pieces of phase rows of every channel: a thread copies about the rows its previous layer's pieces wrote.
    const int64_t rowParts = std::min<int64_t>(p.hq, kPiecesPerThread * threads);
    nk_parallel(rowParts, 1, threads, [&](int64_t k0, int64_t k1) {
      for (int64_t k = k0; k < k1; ++k)
        body.prepare(p, src, c, p.hq * k / rowParts, p.hq * (k + 1) / rowParts, workspace);
    }, 4);
    planes = workspace;
  }
  const int64_t span = body.runPositions();
  const int64_t runs = runsOf(p, span);
  // The channel-lane bodies compute whole blocks of kDirectLaneBlock channels (a cut inside one would compute it
  // twice), and pairs of them at full speed: a piece of one block streams its input for half the work.
  const int64_t unit = p.channelLanes ? 2 * kDirectLaneBlock : kDirectChannelBlock;
  const int64_t blocks = (p.ocg + unit - 1) / unit;
  const TileGrid grid = tileGrid(runs, blocks, unit, groups, p.ocg, p.cg, p.taps, span, threads);
  const int64_t byRuns = grid.byRuns, byBlocks = grid.byBlocks;
  const int64_t items = groups * byRuns * byBlocks;
  nk_parallel(items, 1, threads, [&](int64_t k0, int64_t k1) {
    for (int64_t k = k0; k < k1; ++k) {
      // Position runs outermost, as the phase rows above: the tiles a thread takes first read mostly the rows
      // it copied itself.
      const int64_t r = k / (groups * byBlocks), gi = k % (groups * byBlocks) / byBlocks, q = k % byBlocks;
      const int64_t o0 = blocks * q / byBlocks * unit;
      const int64_t o1 = std::min(p.ocg, blocks * (q + 1) / byBlocks * unit);
      const int64_t run0 = runs * r / byRuns, run1 = runs * (r + 1) / byRuns;
      if (o1 <= o0 || run1 <= run0) continue;
      NkDirectPlan part = p;
      part.ocg = o1 - o0;
      part.coldInput = true;
      const float* gb = b ? b + gi * p.ocg + o0 : nullptr;
      body.convOf(part)(part, planes + gi * p.cg * p.chanStride, packed + gi * groupWeights + o0 * p.cg * p.taps,
                        gb, ep, gi * p.ocg + o0, dst + (gi * p.ocg + o0) * plane, run0, run1);
    }
  }, int32_t((items + threads - 1) / threads));
}

// The calling thread's own scratch of at least `floats` floats, kept for the thread's next layers (null when
// memory runs out).
float* threadScratch(int64_t floats) {
  thread_local NkScratch scratch;
  return scratch.get(floats);
}

// The number of bands of output rows that finishes first on `threads` threads, from at least `fewest` (the
// most rows a band's planes hold in the cache) to a few per thread. A band computes whole position runs (its
// last run is partly wasted past the band's rows), streams all the weights and copies its input rows with the
// kernel's reach; bands of unequal rows or a count that does not share out evenly leave threads idle at the
// end. Fewer than four bands a thread only when that is clearly faster: with more, a thread held up by the
// machine leaves less to the others (on a shared host one core or another runs a fifth slower at times, and
// with two bands a thread the others found nothing left to take from it).
int64_t bandCount(const NkDirectPlan& p, int64_t channels, int64_t outputs, int64_t weights, int64_t span,
                  int64_t fewest, int32_t threads) {
  return remembered<15, int64_t>({p.oh, p.ow, p.wq, p.s, p.kh, p.dh, p.iw, p.cg, p.taps, channels, outputs, weights,
                                  span, fewest, threads}, [&] {
    const int64_t lo = std::max<int64_t>(1, std::min(p.oh, fewest));
    const int64_t hi = std::min(p.oh, std::max(lo + 2 * int64_t(threads), 4 * int64_t(threads)));
    const int64_t slack = std::min(hi, std::max(lo, 4 * int64_t(threads)));
    std::vector<double> cost, time(size_t(hi + 1), 0.0);
    for (int64_t bands = lo; bands <= hi; ++bands) {
      cost.assign(size_t(bands), 0.0);
      for (int64_t k = 0; k < bands; ++k) {
        const int64_t rows = p.oh * (k + 1) / bands - p.oh * k / bands;
        const int64_t runs = p.rowRuns ? rows * p.rowRuns : ((rows - 1) * p.wq + p.ow + span - 1) / span;
        const double inputRows = double(rows * p.s + (p.kh - 1) * p.dh);
        cost[size_t(k)] = double(runs * span) * double(outputs) * double(p.cg * p.taps) +
                          kStreamCost * (double(weights) + double(channels) * inputRows * double(p.iw));
      }
      time[size_t(bands)] = finishTime(cost, threads);
    }
    // The fewest bands (each streams all the weights) among those with slack that finish within 2 % of the best.
    double fastest = time[size_t(slack)];
    for (int64_t bands = slack; bands <= hi; ++bands) fastest = std::min(fastest, time[size_t(bands)]);
    int64_t best = slack;
    while (time[size_t(best)] > fastest * 1.02) ++best;
    for (int64_t bands = lo; bands < slack; ++bands)
      if (time[size_t(bands)] < time[size_t(best)] * 0.85) best = bands;
    return best;
  });
}

// A convolution on copied planes shared out band by band of output rows as one thread does a large input:
// each thread makes a band's planes in its own scratch and computes every output channel of that band while
// they are still in its cache, bands of neighbouring rows going to the same thread. The rows are cut evenly
// (bands differ by one row at most) into bandCount bands. False when a thread's scratch cannot be had (the
// caller then shares the work tile by tile).
bool sharedBands(const Bodies& body, const NkDirectPlan& p, const NkConvDesc* d, const float* src,
                 const float* packed, const float* b, const NkEpilogue& ep, float* dst, int64_t rows,
                 int32_t threads) {
  const int64_t groups = d->group, c = groups * p.cg;
  const int64_t groupWeights = groupWeightsOf(p);
  const int64_t span = body.runPositions();
  const int64_t bands = bandCount(p, c, groups * p.ocg, groups * groupWeights, span,
                                  (p.oh + rows - 1) / std::max<int64_t>(1, rows), threads);
  auto rowOf = [&](int64_t k) { return p.oh * k / bands; };
  int64_t first = 0;
  const int64_t floats = c * band(p, d, 0, std::min(p.oh, (p.oh + bands - 1) / bands), &first).chanStride;
  std::atomic<bool> failed{false};
  nk_parallel(bands, 1, threads, [&](int64_t k0, int64_t k1) {
    float* ws = threadScratch(floats);
    if (!ws) {
      failed = true;
      return;
    }
    for (int64_t k = k0; k < k1; ++k) bandConv(body, p, d, src, packed, b, ep, dst, rowOf(k), rowOf(k + 1), ws);
  }, int32_t((bands + threads - 1) / threads));
  return !failed;
}

}  // namespace

void nk_direct_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* packed,
                       const float* b, const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                       const NkEpilogue* e, int32_t threads) {
  const KernelIsa isa = kernelIsa();
  const Bodies& body = bodiesFor(isa);
  const NkEpilogue none;
  const NkEpilogue& ep = e ? *e : none;
  Geometry g = geometry(d, in, wd, out, isa != KernelIsa::kBaseline);
  pickRuns(&g.plan, body.runPositions());
  const NkDirectPlan& p = g.plan;
  const int64_t n = int64_t(in.dims[3]), c = int64_t(in.dims[2]), h = int64_t(in.dims[1]), iw = int64_t(in.dims[0]);
  const int64_t oc = int64_t(out.dims[2]), plane = p.oh * p.ow, groups = d->group;
  const int64_t groupWeights = groupWeightsOf(p);
  const auto conv = body.convOf(p);
  const auto depthwise = body.depthwise;
  const auto prepare = body.prepare;
  const double flops = 2.0 * double(oc) * double(plane) * double(p.cg) * double(p.taps);
  const int32_t useful = nk_threads_for(threads, flops);
  float* ws = static_cast<float*>(workspace);
  for (int64_t bn = 0; bn < n; ++bn) {
    const float* src = x + bn * c * h * iw;
    float* dst = y + bn * oc * plane;
    if (g.depthwise) {
      // Channel by channel: each one's planes are made and used while they are still in the first-level cache,
      // in one place per piece of channels (the place of its first channel, so threads never share one).
      nk_parallel(c, 1, useful, [&](int64_t c0, int64_t c1) {
        float* planes = ws + c0 * p.chanStride;
        for (int64_t ch = c0; ch < c1; ++ch) {
          prepare(p, src + ch * h * iw, 1, 0, p.hq, planes);
          depthwise(p, 1, ch, planes, packed + ch * groupWeights, b ? b + ch : nullptr, ep, dst + ch * plane);
        }
      }, 4);
      continue;
    }
    if (p.channelLanes && ep.overlapsInput) {
      // The channel-lane body reads its input as it is: from a copy, as the output overwrites it.
      std::memcpy(ws, src, size_t(c * h * iw) * sizeof(float));
      src = ws;
    }
    // Large inputs go band by band of output rows, each band's planes made just before they are used; an
    // output that shares the input's memory needs the whole input copied first. On several threads every
    // layer that copies its input goes band by band: each thread copies the rows its own bands read, in its
    // own cache, with no pass of its own for the copies (a pass with a wait for all threads, after which the
    // threads read planes other threads wrote).
    const int64_t rows = readsTensor(p) || ep.overlapsInput ? p.oh : bandRows(p, c);
    if (useful > 1) {
      if (readsTensor(p) || ep.overlapsInput || !sharedBands(body, p, d, src, packed, b, ep, dst, rows, useful))
        sharedConv(body, p, d, src, packed, b, ep, ws, dst, useful);
      continue;
    }
    const int64_t span = body.runPositions();
    if (!readsTensor(p) && rows < p.oh) {
      for (int64_t oy0 = 0; oy0 < p.oh; oy0 += rows)
        bandConv(body, p, d, src, packed, b, ep, dst, oy0, std::min(p.oh, oy0 + rows), ws);
      continue;
    }
    const float* planes = src;
    if (!readsTensor(p)) {
      prepare(p, src, c, 0, p.hq, ws);
      planes = ws;
    }
    const int64_t runs = runsOf(p, span);
    for (int64_t gi = 0; gi < groups; ++gi)
      conv(p, planes + gi * p.cg * p.chanStride, packed + gi * groupWeights, b ? b + gi * p.ocg : nullptr, ep,
           gi * p.ocg, dst + gi * p.ocg * plane, 0, runs);
  }
}

}  // namespace hpc::nxrwrapper