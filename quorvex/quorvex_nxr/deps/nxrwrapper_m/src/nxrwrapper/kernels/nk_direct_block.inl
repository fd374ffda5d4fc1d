// The register-blocked body: NK output channels times VB position vectors in registers, on prepared planes or on
// a 1x1 input read as it is (part of nk_direct_body.inl).
namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

// Where a run of L positions starting at p lands: the output index of its first kept lane and the kept lanes.
struct Lanes {
  int64_t index;
  uint32_t mask;
  bool full;
};

// (row, col) is p's place on the position grid.
inline Lanes lanesAt(const NkDirectPlan& pl, int64_t row, int64_t col, int64_t p, int64_t positions) {
  Lanes r{row * pl.ow + imin(col, pl.ow), 0u, false};
  // Rows as wide as the output's (the tensor read as it is): the output index is the position itself.
  if ((col + L <= pl.ow || pl.wq == pl.ow) && p + L <= positions) {
    r.full = true;
    return r;
  }
  int64_t c = col;
  for (int l = 0; l < L; ++l) {
    if (p + l < positions && c < pl.ow) r.mask |= 1u << l;
    if (++c == pl.wq) c = 0;
  }
  return r;
}

inline Lanes lanesOf(const NkDirectPlan& pl, int64_t p, int64_t positions) {
  return lanesAt(pl, p / pl.wq, p % pl.wq, p, positions);
}

inline void put(float* plane, const Lanes& ln, V v) {
  if (ln.full)
    Isa::store(plane + ln.index, v);
  else if (ln.mask)
    Isa::storeLanes(plane + ln.index, v, ln.mask);
}

// How block() walks the kernel's taps: kAnyTaps reads each tap's offset from the plan; kOneTap (a 1x1 kernel) has
// its one tap at offset 0, fixed at compile time, so the input-channel loop holds no tap loop.
enum Taps { kAnyTaps, kOneTap };

// A part of the input channels' sums: channels [ci0, ci1) only, starting from the partial sums in `from` (null:
// from the bias) and leaving them in `to` (null: the sums are whole and go to the output). A carry holds NK x VB
// vectors; the sums see the same products in the same order as without parts.
struct Carry {
  int64_t ci0 = 0, ci1 = -1;
  const float* from = nullptr;
  float* to = nullptr;
};

// C (at most NK) output channels from ocBlock x NV position vectors from p0; w points at the first of them in a
// packed block of N; `Tail` reads only positions below `positions`. The products are summed input channel by input
// channel, tap by tap.
template <int NV, bool Tail, Taps K, int C = NK>
inline void block(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
                  int64_t ocBlock, int64_t oc0, float* y, int64_t p0, int64_t positions, const Lanes* lanes,
                  const Carry& carry = Carry{}) {
  V acc[C][NV];
#pragma GCC unroll 8
  for (int n = 0; n < C; ++n) {
    const int64_t oc = ocBlock + n;
    const V init = bias && oc < pl.ocg ? Isa::set1(bias[oc]) : Isa::zero();
#pragma GCC unroll 3
    for (int v = 0; v < NV; ++v) acc[n][v] = carry.from ? Isa::load(carry.from + (n * VB + v) * L) : init;
  }
  const int64_t taps = K == kOneTap ? 1 : pl.taps;
  const int64_t* off = pl.tapOffset.data();
  int rest[NV];
  for (int v = 0; v < NV; ++v) {
    const int64_t r = positions - (p0 + int64_t(v) * L);
    rest[v] = r <= 0 ? 0 : (r >= L ? L : int(r));
  }
  // One tap: NV input vectors at xs against the C weights at wt.
  auto tap = [&](const float* xs, const float* wt) {
    V a[NV];
#pragma GCC unroll 3
    for (int v = 0; v < NV; ++v) a[v] = Tail ? Isa::loadFirst(xs + v * L, rest[v]) : Isa::load(xs + v * L);
#pragma GCC unroll 8
    for (int n = 0; n < C; ++n) {
      const V wv = Isa::set1(wt[n]);
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) acc[n][v] = Isa::fma(a[v], wv, acc[n][v]);
    }
  };
  const int64_t ci0 = carry.ci0, ci1 = carry.ci1 < 0 ? pl.cg : carry.ci1;
  const float* xc = x + p0 + ci0 * pl.chanStride;
  const float* wc = w + ci0 * taps * N;
  for (int64_t ci = ci0; ci < ci1; ++ci, xc += pl.chanStride, wc += taps * N) {
    if (K == kOneTap)
      tap(xc, wc);
    else
      for (int64_t t = 0; t < taps; ++t) tap(xc + off[t], wc + t * N);
  }
  if (carry.to) {
#pragma GCC unroll 8
    for (int n = 0; n < C; ++n)
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) Isa::store(carry.to + (n * VB + v) * L, acc[n][v]);
    return;
  }
  Lanes own[NV];
  if (!lanes) {
    for (int v = 0; v < NV; ++v) own[v] = lanesOf(pl, p0 + int64_t(v) * L, positions);
    lanes = own;
  }
  const Lanes* ln = lanes;
  const int64_t plane = pl.yPlane;
  bool whole = ocBlock + C <= pl.ocg;
  for (int v = 0; v < NV; ++v) whole = whole && ln[v].full;
  // Unrolled in full, so the accumulators stay in registers; the common case (every vector a whole one inside a
  // row, every channel a real one) stores without a test.
  if (whole) {
#pragma GCC unroll 8
    for (int n = 0; n < C; ++n) {
      const int64_t oc = ocBlock + n;
      float* dst = y + oc * plane;
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) Isa::store(dst + ln[v].index, activate(acc[n][v], e, oc0 + oc));
    }
    return;
  }
#pragma GCC unroll 8
  for (int n = 0; n < C; ++n) {
    const int64_t oc = ocBlock + n;
    if (oc < pl.ocg) {
      float* dst = y + oc * plane;
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) put(dst, ln[v], activate(acc[n][v], e, oc0 + oc));
    }
  }
}

// The tap form of the plan's kernel (see Taps).
Taps tapsOf(const NkDirectPlan& pl) { return pl.taps == 1 && pl.tapOffset[0] == 0 ? kOneTap : kAnyTaps; }

template <bool Tail, Taps K, int C>
inline void blockNv(int nv, const NkDirectPlan& pl, const float* x, const float* w, const float* bias,
                    const NkEpilogue& e, int64_t ocBlock, int64_t oc0, float* y, int64_t p0, int64_t positions,
                    const Lanes* lanes, const Carry& carry) {
  if constexpr (Tail)
    block<1, true, K, C>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else if (nv == 3)
    block<3, Tail, K, C>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else if (nv == 2)
    block<2, Tail, K, C>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else
    block<1, Tail, K, C>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
}

// The channels a block computes for `live` real ones: the last block of a layer whose channels are not a multiple of
// NK (a detector head with 1 to 3 outputs) would otherwise spend most of its products on padding.
template <bool Tail, Taps K>
inline void blockChannels(int live, int nv, const NkDirectPlan& pl, const float* x, const float* w,
                          const float* bias, const NkEpilogue& e, int64_t ocBlock, int64_t oc0, float* y, int64_t p0,
                          int64_t positions, const Lanes* lanes, const Carry& carry) {
  constexpr int Half = NK / 2 > 3 ? NK / 2 : NK;
  if (live > Half)
    blockNv<Tail, K, NK>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else if (live > 3)
    blockNv<Tail, K, Half>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else if (live == 3)
    blockNv<Tail, K, 3>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else if (live == 2)
    blockNv<Tail, K, 2>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else
    blockNv<Tail, K, 1>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
}

// block() with nv (3, 2 or 1) position vectors in the tap form k over `live` channels; the tail reads one vector
// at a time.
template <bool Tail>
inline void blockOf(Taps k, int live, int nv, const NkDirectPlan& pl, const float* x, const float* w,
                    const float* bias, const NkEpilogue& e, int64_t ocBlock, int64_t oc0, float* y, int64_t p0,
                    int64_t positions, const Lanes* lanes, const Carry& carry = Carry{}) {
  if (k == kOneTap)
    blockChannels<Tail, kOneTap>(live, nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
  else
    blockChannels<Tail, kAnyTaps>(live, nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes, carry);
}

// How conv() cuts the input channels: `channels` at a time (0: all at once) over groups of `runs` runs.
struct ChunkPlan {
  int64_t channels = 0, runs = 1;
};
// Runs per group: their partial sums (NK x VB vectors per run and NK channels), their part of the input and the
// part's weights stay in the second-level cache together.
constexpr int64_t kChunkRuns = 8;

// Weights above 256 KiB (half the second-level cache of many AVX2 cores) would stream from the shared cache for
// every run; parts of 96 KiB of them stay in the second-level cache over a group of runs (the largest stride-2
// layers of a backbone ran a tenth faster). The 512-bit body keeps its single pass (its cores have twice the
// cache); so does the tensor read in place.
inline ChunkPlan chunkPlan(const NkDirectPlan& pl, int64_t blocks) {
  constexpr int64_t kWholeWeights = 256 << 10, kPartWeights = 96 << 10;
  const int64_t perChannel = blocks * N * pl.taps * int64_t(sizeof(float));
  ChunkPlan cp;
  if (L == 16 || pl.direct || perChannel * pl.cg <= kWholeWeights) return cp;
  const int64_t channels = kPartWeights / perChannel;
  if (channels < 4 || 2 * channels > pl.cg) return cp;
  cp.channels = channels;
  cp.runs = kChunkRuns;
  return cp;
}

// The calling thread's carry of partial sums (conv()), kept for its next calls; null when memory runs out.
inline float* carryScratch(int64_t floats) {
  thread_local NkScratch carry;
  return carry.get(floats);
}

}  // namespace

int64_t runPositions() { return int64_t(VB) * L; }

void conv(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
          int64_t oc0, float* y, int64_t run0, int64_t run1) {
  const int64_t positions = (pl.oh - 1) * pl.wq + pl.ow;
  constexpr int64_t span = int64_t(VB) * L;
  // The tensor read in place has no slack: its last, partial run is read lane by lane under a mask.
  const int64_t fullRuns = pl.direct ? positions / span : (positions + span - 1) / span;
  const int64_t full = imin(run1, fullRuns);
  const bool tail = pl.direct && run0 <= fullRuns && run1 > fullRuns && fullRuns * span < positions;
  const int64_t blocks = (pl.ocg + N - 1) / N;
  const Taps form = tapsOf(pl);
  const int64_t carryFloats = int64_t(NK) * VB * L;
  // The channels from sub of channel block ob (NK, or the layer's last few) over nv position vectors from p0.
  auto channels = [&](auto tail, Taps k, int nv, int64_t ob, int64_t sub, int64_t p0, const Lanes* ln,
                      const Carry& carry) {
    const int live = int(imin(NK, pl.ocg - (ob * N + sub)));
    blockOf<decltype(tail)::value>(k, live, nv, pl, x, w + ob * pl.cg * pl.taps * N + sub, bias, e, ob * N + sub,
                                   oc0, y, p0, positions, ln, carry);
  };
  // Every channel block of the layer (NK channels at a time) over nv position vectors from p0; with a carry (one
  // slot per NK channels), input channels [c0, c1) only.
  auto everyBlock = [&](auto tail, Taps k, int nv, int64_t p0, const Lanes* ln, float* carry = nullptr,
                        int64_t c0 = 0, int64_t c1 = -1) {
    for (int64_t ob = 0; ob < blocks; ++ob)
      for (int64_t sub = 0; sub < N && ob * N + sub < pl.ocg; sub += NK) {
        Carry part;
        if (carry) {
          float* slot = carry + (ob * N + sub) / NK * carryFloats;
          part = Carry{c0, c1, c0 > 0 ? slot : nullptr, c1 < pl.cg ? slot : nullptr};
        }
        channels(tail, k, nv, ob, sub, p0, ln, part);
      }
  };
  using Whole = std::false_type;
  // The vectors a run from p0 holds positions in (the last run's may be fewer).
  auto vectorsFrom = [&](int64_t p0) {
    const int64_t left = positions - p0;
    return left > 2 * L ? VB : left > L ? 2 : 1;
  };
  // Where run r starts, how many vectors it has and where each vector's lanes land.
  struct Run {
    int64_t p0 = 0;
    int nv = 0;
    Lanes ln[VB];
  };
  // Taken in order from run0 (r = run0, run0 + 1, ...): on the grid each vector's place follows from the last.
  int64_t gridRow = run0 * span / pl.wq, gridCol = run0 * span % pl.wq;
  auto runAt = [&](int64_t r, Run* run) {
    if (pl.rowRuns) {
      const int64_t row = r / pl.rowRuns, col = r % pl.rowRuns * span;
      run->p0 = row * pl.wq + col;
      run->nv = int(imin(VB, (pl.ow - col + L - 1) / L));
      for (int v = 0; v < VB; ++v) run->ln[v] = lanesAt(pl, row, col + v * L, run->p0 + v * L, positions);
    } else {
      run->p0 = r * span;
      run->nv = vectorsFrom(run->p0);
      for (int v = 0; v < VB; ++v) {
        run->ln[v] = lanesAt(pl, gridRow, gridCol, run->p0 + v * L, positions);
        gridCol += L;
        while (gridCol >= pl.wq) {
          gridCol -= pl.wq;
          ++gridRow;
        }
      }
    }
  };
  const int64_t end = pl.rowRuns ? run1 : full;
  const ChunkPlan cp = chunkPlan(pl, blocks);
  const int64_t subs = (pl.ocg + NK - 1) / NK;
  float* carry = cp.channels ? carryScratch(cp.runs * subs * carryFloats) : nullptr;
  if (!carry) {
    // Run by run, every channel block in turn: a run's input (per channel a few stretches of its positions) is
    // read from the second-level cache once and stays in the first-level cache while the blocks' weights, which
    // are several times smaller per channel, pass over it.
    for (int64_t r = run0; r < end; ++r) {
      Run run;
      runAt(r, &run);
      everyBlock(Whole{}, form, run.nv, run.p0, run.ln);
    }
  } else {
    // Weights too large for the second-level cache: a group of runs at a time, the input channels a part at a
    // time, each part's weights kept in the second-level cache over the group's runs and each run's part of the
    // input in the first-level cache over the channel blocks; the partial sums wait in a carry per run and block.
    Run group[kChunkRuns];
    for (int64_t g0 = run0; g0 < end; g0 += cp.runs) {
      const int64_t count = imin(cp.runs, end - g0);
      for (int64_t i = 0; i < count; ++i) runAt(g0 + i, &group[i]);
      for (int64_t c0 = 0; c0 < pl.cg; c0 += cp.channels) {
        const int64_t c1 = imin(pl.cg, c0 + cp.channels);
        for (int64_t i = 0; i < count; ++i)
          everyBlock(Whole{}, form, group[i].nv, group[i].p0, group[i].ln, carry + i * subs * carryFloats, c0, c1);
      }
    }
  }
  if (pl.rowRuns || !tail) return;
  for (int64_t p0 = fullRuns * span; p0 < positions; p0 += L) everyBlock(std::true_type{}, form, 1, p0, nullptr);
}

}  // namespace hpc::nxrwrapper::NK_BODY_NS
