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

// NK output channels from ocBlock x NV position vectors from p0; w points at the first of them in a packed block
// of N; `Tail` reads only positions below `positions`. The products are summed input channel by input channel,
// tap by tap.
template <int NV, bool Tail, Taps K>
inline void block(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
                  int64_t ocBlock, int64_t oc0, float* y, int64_t p0, int64_t positions, const Lanes* lanes) {
  V acc[NK][NV];
#pragma GCC unroll 8
  for (int n = 0; n < NK; ++n) {
    const int64_t oc = ocBlock + n;
    const V init = bias && oc < pl.ocg ? Isa::set1(bias[oc]) : Isa::zero();
#pragma GCC unroll 3
    for (int v = 0; v < NV; ++v) acc[n][v] = init;
  }
  const int64_t taps = K == kOneTap ? 1 : pl.taps;
  const int64_t* off = pl.tapOffset.data();
  int rest[NV];
  for (int v = 0; v < NV; ++v) {
    const int64_t r = positions - (p0 + int64_t(v) * L);
    rest[v] = r <= 0 ? 0 : (r >= L ? L : int(r));
  }
  // One tap: NV input vectors at xs against the NK weights at wt.
  auto tap = [&](const float* xs, const float* wt) {
    V a[NV];
#pragma GCC unroll 3
    for (int v = 0; v < NV; ++v) a[v] = Tail ? Isa::loadFirst(xs + v * L, rest[v]) : Isa::load(xs + v * L);
#pragma GCC unroll 8
    for (int n = 0; n < NK; ++n) {
      const V wv = Isa::set1(wt[n]);
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) acc[n][v] = Isa::fma(a[v], wv, acc[n][v]);
    }
  };
  const float* xc = x + p0;
  const float* wc = w;
  for (int64_t ci = 0; ci < pl.cg; ++ci, xc += pl.chanStride, wc += taps * N) {
    if (K == kOneTap)
      tap(xc, wc);
    else
      for (int64_t t = 0; t < taps; ++t) tap(xc + off[t], wc + t * N);
  }
  Lanes own[NV];
  if (!lanes) {
    for (int v = 0; v < NV; ++v) own[v] = lanesOf(pl, p0 + int64_t(v) * L, positions);
    lanes = own;
  }
  const Lanes* ln = lanes;
  const int64_t plane = pl.yPlane;
  bool whole = ocBlock + NK <= pl.ocg;
  for (int v = 0; v < NV; ++v) whole = whole && ln[v].full;
  // Unrolled in full, so the accumulators stay in registers; the common case (every vector a whole one inside a
  // row, every channel a real one) stores without a test.
  if (whole) {
#pragma GCC unroll 8
    for (int n = 0; n < NK; ++n) {
      const int64_t oc = ocBlock + n;
      float* dst = y + oc * plane;
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) Isa::store(dst + ln[v].index, activate(acc[n][v], e, oc0 + oc));
    }
    return;
  }
#pragma GCC unroll 8
  for (int n = 0; n < NK; ++n) {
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

template <bool Tail, Taps K>
inline void blockNv(int nv, const NkDirectPlan& pl, const float* x, const float* w, const float* bias,
                    const NkEpilogue& e, int64_t ocBlock, int64_t oc0, float* y, int64_t p0, int64_t positions,
                    const Lanes* lanes) {
  if constexpr (Tail)
    block<1, true, K>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else if (nv == 3)
    block<3, Tail, K>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else if (nv == 2)
    block<2, Tail, K>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else
    block<1, Tail, K>(pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
}

// block() with nv (3, 2 or 1) position vectors in the tap form k; the tail reads one vector at a time.
template <bool Tail>
inline void blockOf(Taps k, int nv, const NkDirectPlan& pl, const float* x, const float* w, const float* bias,
                    const NkEpilogue& e, int64_t ocBlock, int64_t oc0, float* y, int64_t p0, int64_t positions,
                    const Lanes* lanes) {
  if (k == kOneTap)
    blockNv<Tail, kOneTap>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else
    blockNv<Tail, kAnyTaps>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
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
  // NK channels from sub of channel block ob over nv position vectors from p0.
  auto channels = [&](auto tail, Taps k, int nv, int64_t ob, int64_t sub, int64_t p0, const Lanes* ln) {
    blockOf<decltype(tail)::value>(k, nv, pl, x, w + ob * pl.cg * pl.taps * N + sub, bias, e, ob * N + sub, oc0, y,
                                   p0, positions, ln);
  };
  // Every channel block of the layer (NK channels at a time) over nv position vectors from p0.
  auto everyBlock = [&](auto tail, Taps k, int nv, int64_t p0, const Lanes* ln) {
    for (int64_t ob = 0; ob < blocks; ++ob)
      for (int64_t sub = 0; sub < N && ob * N + sub < pl.ocg; sub += NK) channels(tail, k, nv, ob, sub, p0, ln);
  };
  using Whole = std::false_type;
  // The vectors a run from p0 holds positions in (the last run's may be fewer).
  auto vectorsFrom = [&](int64_t p0) {
    const int64_t left = positions - p0;
    return left > 2 * L ? VB : left > L ? 2 : 1;
  };
  // Run by run, every channel block in turn: a run's input (per channel a few stretches of its positions) is read
  // from the second-level cache once and stays in the first-level cache while the blocks' weights, which are
  // several times smaller per channel, pass over it.
  if (pl.rowRuns) {
    for (int64_t r = run0; r < run1; ++r) {
      const int64_t row = r / pl.rowRuns, col = r % pl.rowRuns * span, p0 = row * pl.wq + col;
      Lanes ln[VB];
      for (int v = 0; v < VB; ++v) ln[v] = lanesAt(pl, row, col + v * L, p0 + v * L, positions);
      everyBlock(Whole{}, form, int(imin(VB, (pl.ow - col + L - 1) / L)), p0, ln);
    }
    return;
  }
  int64_t row = run0 * span / pl.wq, col = run0 * span % pl.wq;
  for (int64_t r = run0; r < full; ++r) {
    // Where each vector's lanes land, worked out once for every channel block.
    Lanes ln[VB];
    for (int v = 0; v < VB; ++v) {
      ln[v] = lanesAt(pl, row, col, r * span + v * L, positions);
      col += L;
      while (col >= pl.wq) {
        col -= pl.wq;
        ++row;
      }
    }
    everyBlock(Whole{}, form, vectorsFrom(r * span), r * span, ln);
  }
  if (!tail) return;
  for (int64_t p0 = fullRuns * span; p0 < positions; p0 += L) everyBlock(std::true_type{}, form, 1, p0, nullptr);
}

}  // namespace hpc::nxrwrapper::NK_BODY_NS
