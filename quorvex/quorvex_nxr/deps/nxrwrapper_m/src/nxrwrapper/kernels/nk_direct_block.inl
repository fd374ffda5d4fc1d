// The register-blocked body: NK output channels times VB position vectors in registers, on prepared planes or on
// a 1x1 input read as it is (part of nk_direct_body.inl).
namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

// How block() walks the kernel's taps. kAnyTaps reads each tap's offset from the plan; the others fix the taps at
// compile time, so the tap loop unrolls into loads at constant displacements: one tap at offset 0 (a 1x1 kernel),
// or 3x3 taps i * wq + j (a 3x3 kernel on stride-1 planes, rows wq apart), the last also on planes without
// padding columns (NkDirectPlan::edgeMasked), where the left and right taps of a row's first and last position
// are masked out.
// kEdgeBorder is kEdge3x3 on the input tensor read in place (NkDirectPlan::edgeMasked with direct) for runs that
// touch its first or last row or end past its positions: every tap is read under a mask of its lanes inside the
// tensor.
enum Taps { kAnyTaps, kOneTap, kRows3x3, kEdge3x3, kEdgeBorder };

// NK output channels from ocBlock x NV position vectors from p0; w points at the first of them in a packed block
// of N; `Tail` reads only positions below `positions`. The products are summed input channel by input channel,
// tap by tap, whatever the tap form.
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
  const int64_t taps = K == kOneTap ? 1 : K == kAnyTaps ? pl.taps : 9;
  const int64_t* off = pl.tapOffset.data();
  const int64_t wq = pl.wq;
  int rest[NV];
  for (int v = 0; v < NV; ++v) {
    const int64_t r = positions - (p0 + int64_t(v) * L);
    rest[v] = r <= 0 ? 0 : (r >= L ? L : int(r));
  }
  // Lanes whose left (m0) and right (m2) neighbour lies inside the row, for the planes without padding columns.
  uint32_t m0[NV], m2[NV];
  // On the tensor read in place, the lanes whose tap (i, j) lies inside it (kEdgeBorder).
  uint32_t mb[NV][3][3];
  if (K == kEdge3x3 || K == kEdgeBorder)
    for (int v = 0; v < NV; ++v) {
      const int64_t q = p0 + int64_t(v) * L;
      int64_t c = q % wq, row = q / wq;
      m0[v] = m2[v] = 0;
      if (K == kEdgeBorder)
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) mb[v][i][j] = 0;
      for (int l = 0; l < L; ++l) {
        if (c != 0) m0[v] |= 1u << l;
        if (c != wq - 1) m2[v] |= 1u << l;
        if (K == kEdgeBorder && q + l < positions)
          for (int i = 0; i < 3; ++i) {
            if (row + i - 1 < 0 || row + i - 1 >= pl.oh) continue;
            mb[v][i][0] |= c != 0 ? 1u << l : 0u;
            mb[v][i][1] |= 1u << l;
            mb[v][i][2] |= c != wq - 1 ? 1u << l : 0u;
          }
        if (++c == wq) {
          c = 0;
          ++row;
        }
      }
    }
  // One tap: NV input vectors at xs against the NK weights at wt; Edge (0, 1, 2) is the tap's column on the
  // planes without padding columns (its outer columns under the masks), -1 elsewhere.
  auto tap = [&](const float* xs, const float* wt, auto edge) {
    constexpr int Edge = decltype(edge)::value;
    V a[NV];
#pragma GCC unroll 3
    for (int v = 0; v < NV; ++v)
      a[v] = Tail ? Isa::loadFirst(xs + v * L, rest[v])
             : Edge == 0 ? Isa::loadMasked(xs + v * L, m0[v])
             : Edge == 2 ? Isa::loadMasked(xs + v * L, m2[v])
                         : Isa::load(xs + v * L);
#pragma GCC unroll 8
    for (int n = 0; n < NK; ++n) {
      const V wv = Isa::set1(wt[n]);
#pragma GCC unroll 3
      for (int v = 0; v < NV; ++v) acc[n][v] = Isa::fma(a[v], wv, acc[n][v]);
    }
  };
  using Plain = std::integral_constant<int, -1>;
  // The tensor read in place has no padding row above its first: tap (0, 0) of position p is at p - wq - 1.
  const float* xc = x + p0 - (K == kEdge3x3 || K == kEdgeBorder ? (pl.direct ? wq + 1 : 0) : 0);
  const float* wc = w;
  for (int64_t ci = 0; ci < pl.cg; ++ci, xc += pl.chanStride, wc += taps * N) {
    if (K == kOneTap) {
      tap(xc, wc, Plain{});
    } else if (K == kEdgeBorder) {
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
          const float* xs = xc + i * wq + j;
          V a[NV];
          for (int v = 0; v < NV; ++v) a[v] = Isa::loadMasked(xs + v * L, mb[v][i][j]);
          const float* wt = wc + (i * 3 + j) * N;
          for (int n = 0; n < NK; ++n) {
            const V wv = Isa::set1(wt[n]);
            for (int v = 0; v < NV; ++v) acc[n][v] = Isa::fma(a[v], wv, acc[n][v]);
          }
        }
    } else if (K == kRows3x3 || K == kEdge3x3) {
#pragma GCC unroll 3
      for (int i = 0; i < 3; ++i) {
        const float* row = xc + i * wq;
        const float* wr = wc + i * 3 * N;
        if (K == kEdge3x3) {
          tap(row, wr, std::integral_constant<int, 0>{});
          tap(row + 1, wr + N, std::integral_constant<int, 1>{});
          tap(row + 2, wr + 2 * N, std::integral_constant<int, 2>{});
        } else {
          tap(row, wr, Plain{});
          tap(row + 1, wr + N, Plain{});
          tap(row + 2, wr + 2 * N, Plain{});
        }
      }
    } else {
      for (int64_t t = 0; t < taps; ++t) tap(xc + off[t], wc + t * N, Plain{});
    }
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
Taps tapsOf(const NkDirectPlan& pl) {
  const int64_t* off = pl.tapOffset.data();
  if (pl.taps == 1 && off[0] == 0) return kOneTap;
  if (pl.taps != 9) return kAnyTaps;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (off[i * 3 + j] != i * pl.wq + j) return kAnyTaps;
  return pl.edgeMasked ? kEdge3x3 : kRows3x3;
}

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
  else if (k == kRows3x3)
    blockNv<Tail, kRows3x3>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else if (k == kEdge3x3)
    blockNv<Tail, kEdge3x3>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else if (k == kEdgeBorder)
    blockNv<Tail, kEdgeBorder>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
  else
    blockNv<Tail, kAnyTaps>(nv, pl, x, w, bias, e, ocBlock, oc0, y, p0, positions, lanes);
}


}  // namespace

int64_t runPositions() { return int64_t(VB) * L; }

// The most input values per output (input channels x taps) of a sum conv() counts as short.
constexpr int64_t kShortSums = 64;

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
  if (pl.direct && form == kEdge3x3) {
    // The runs that touch the tensor's first or last row, or end past it, read every tap under a mask.
    for (int64_t r = run0; r < run1; ++r) {
      const int64_t p0 = r * span;
      const int nv = vectorsFrom(p0);
      const Taps k = p0 < pl.wq || p0 + nv * L > (pl.oh - 1) * pl.wq ? kEdgeBorder : kEdge3x3;
      Lanes ln[VB];
      for (int v = 0; v < VB; ++v) ln[v] = lanesOf(pl, p0 + v * L, positions);
      everyBlock(Whole{}, k, nv, p0, ln);
    }
    return;
  }
  // Where run r's vectors land (runs over the position grid or along the output's rows).
  auto runAt = [&](int64_t r, int64_t* p0, int* nv, Lanes* ln) {
    if (pl.rowRuns) {
      const int64_t row = r / pl.rowRuns, col = r % pl.rowRuns * span;
      *p0 = row * pl.wq + col;
      *nv = int(imin(VB, (pl.ow - col + L - 1) / L));
      for (int v = 0; v < VB; ++v) ln[v] = lanesAt(pl, row, col + v * L, *p0 + v * L, positions);
      return;
    }
    *p0 = r * span;
    *nv = vectorsFrom(*p0);
    for (int v = 0; v < VB; ++v) ln[v] = lanesOf(pl, *p0 + v * L, positions);
  };
  // Short sums (a stem's few input channels and large kernel): a block's stores cost a good part of its products,
  // and a run's input is small. Every run of one channel block goes before the next block then, so the stores
  // stream into that block's NK planes at a time instead of into every channel's plane by turns (the one-channel
  // 7x7 stems of the backbone 7-8 % faster, a 5x5 one 4 %).
  if (!pl.direct && pl.cg * pl.taps <= kShortSums) {
    for (int64_t ob = 0; ob < blocks; ++ob)
      for (int64_t sub = 0; sub < N && ob * N + sub < pl.ocg; sub += NK)
        for (int64_t r = run0; r < (pl.rowRuns ? run1 : full); ++r) {
          int64_t p0 = 0;
          int nv = 0;
          Lanes ln[VB];
          runAt(r, &p0, &nv, ln);
          channels(Whole{}, form, nv, ob, sub, p0, ln);
        }
    return;
  }
  // Run by run, every channel block in turn: a run's input (per channel a few stretches of its positions) is read
  // from the second-level cache once and stays in the first-level cache while the blocks' weights, which are
  // several times smaller per channel, pass over it.
  if (pl.rowRuns) {
    for (int64_t r = run0; r < run1; ++r) {
      int64_t p0 = 0;
      int nv = 0;
      Lanes ln[VB];
      runAt(r, &p0, &nv, ln);
      everyBlock(Whole{}, form, nv, p0, ln);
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
