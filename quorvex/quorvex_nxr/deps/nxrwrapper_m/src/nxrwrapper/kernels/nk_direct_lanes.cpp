// The channel-lane body (NkDirectPlan::channelLanes), compiled for the 512-bit set only: output channels in the
// vector lanes, each input value broadcast against 16 output channels' weights, on a stride-2 input read as it is.
#include "nxrwrapper/kernels/nk_direct_plan.h"

#if !defined(__AVX512F__)
#error "the channel-lane bodies are built with the 512-bit flags only"
#endif

#define NK_BODY_NS nk_direct_lanes
#include "nxrwrapper/kernels/nk_direct_isa.inl"

namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

// A tile: KB blocks of 16 output channels (one vector each) times P positions of one output row in registers;
// each step loads KB weight vectors and broadcasts P input values. Every output sums its products in the same
// order as the register block does, so both bodies give the same values.
constexpr int kLaneK = 2;      // channel blocks per tile
constexpr int kLaneMaxP = 14;  // positions per tile: 28 accumulators, 2 weight vectors and the broadcast input
// Weights asked for this many floats ahead of their use (16 steps): they stream from the second-level cache.
constexpr int kLaneAhead = 256;

// The 16 x 16 transpose of r (r[j] lane l becomes r[l] lane j) in four rounds of in-register shuffles: far cheaper
// than a gather per channel, which a tile of few input channels would pay for with a large share of its time.
// (The zero-masked forms, as in Isa: the plain ones start from an undefined vector that gcc 12 warns about.)
inline void transpose16(V (&r)[16]) {
  V t[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_maskz_unpacklo_ps(__mmask16(0xffff), r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_maskz_unpackhi_ps(__mmask16(0xffff), r[2 * i], r[2 * i + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    const __m512d a = _mm512_castps_pd(t[4 * q]), b = _mm512_castps_pd(t[4 * q + 1]);
    const __m512d c = _mm512_castps_pd(t[4 * q + 2]), d = _mm512_castps_pd(t[4 * q + 3]);
    r[4 * q] = _mm512_castpd_ps(_mm512_maskz_unpacklo_pd(__mmask8(0xff), a, c));
    r[4 * q + 1] = _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(__mmask8(0xff), a, c));
    r[4 * q + 2] = _mm512_castpd_ps(_mm512_maskz_unpacklo_pd(__mmask8(0xff), b, d));
    r[4 * q + 3] = _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(__mmask8(0xff), b, d));
  }
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 4; ++i) {
      t[8 * h + i] = _mm512_maskz_shuffle_f32x4(__mmask16(0xffff), r[8 * h + i], r[8 * h + 4 + i], 0x88);
      t[8 * h + 4 + i] = _mm512_maskz_shuffle_f32x4(__mmask16(0xffff), r[8 * h + i], r[8 * h + 4 + i], 0xdd);
    }
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm512_maskz_shuffle_f32x4(__mmask16(0xffff), t[i], t[8 + i], 0x88);
    r[8 + i] = _mm512_maskz_shuffle_f32x4(__mmask16(0xffff), t[i], t[8 + i], 0xdd);
  }
}

// Output channels [c0, c1) of the vectors acc[j] (j < P, lane = channel - first) to P outputs: consecutive ones
// from `at`, or (idx not null) at the output indices in idx's lanes.
template <int P, int KB>
inline void storeLanesTransposed(const V (&acc)[P][KB], int64_t first, int64_t c0, int64_t c1, float* y,
                                 int64_t plane, int64_t at, const __m512i* idx) {
  const __mmask16 m = __mmask16((1u << P) - 1u);
  for (int k = 0; k < KB; ++k) {
    const int64_t b0 = first + k * 16;
    if (b0 + 16 <= c0 || b0 >= c1) continue;
    V r[16];
    for (int j = 0; j < 16; ++j) r[j] = j < P ? acc[j < P ? j : 0][k] : Isa::zero();
    transpose16(r);
    for (int l = 0; l < 16; ++l) {
      const int64_t c = b0 + l;
      if (c < c0 || c >= c1) continue;
      if (idx)
        _mm512_mask_i32scatter_ps(y + c * plane, m, *idx, r[l], 4);
      else
        _mm512_mask_storeu_ps(y + c * plane + at, m, r[l]);
    }
  }
}

inline V activateLanes(V v, const NkEpilogue& e, int64_t oc) {
  if (!e.rectify) return v;
  const V zero = Isa::zero();
  V r = Isa::max(v, zero);
  if (e.clip) r = Isa::min(r, Isa::set1(e.hi));
  if (!e.slopes) return e.slope == 0.f ? r : Isa::fma(Isa::set1(e.slope), Isa::min(v, zero), r);
  // Per channel, only where the slope is not zero (as the scalar rule does: an infinite input stays off it).
  const V s = Isa::load(e.slopes + oc);
  const __mmask16 on = _mm512_cmp_ps_mask(s, zero, _CMP_NEQ_UQ);
  return _mm512_mask_mov_ps(r, on, Isa::fma(s, Isa::min(v, zero), r));
}

// Where a tile reads: per tap the offset from a position's first input value, the floats between two input
// channels' values, the taps [t0, t1) it multiplies (a strided input read in place skips the kernel rows outside
// it) and where its outputs go: idx (an output index per position) or, when null, consecutive outputs.
struct LaneSrc {
  const int64_t* off;
  int64_t chanStride, t0, t1;
  const __m512i* idx;
  // Input asked for ahead, channel by channel as the tile passes them (pf null: none): pfRows rows of pfLen floats
  // from pf (channel 0's), pfStep apart.
  const float* pf = nullptr;
  int64_t pfRows = 0, pfLen = 0, pfStep = 0;
  // A tile with S = 0: positions step input values apart, and only the taps list[0..listLen) (with t0 = 0).
  const int64_t* list = nullptr;
  int64_t listLen = 0, step = 0;
};

// P positions S input values apart from x (the first one's input) for channel blocks [blk, blk + KB) of the
// layer; w, bias, y are the whole layer's arrays; channels [c0, c1) are stored at output index `at` on.
template <int P, int KB, int S>
void laneTile(const NkDirectPlan& pl, const LaneSrc& src, const float* x, const float* w, const float* bias,
              const NkEpilogue& e, int64_t blk, int64_t c0, int64_t c1, float* y, int64_t at) {
  const int64_t taps = pl.taps, depth = pl.cg * taps, t0 = src.t0, t1 = src.t1;
  const int64_t skip = (taps - (t1 - t0)) * 16;
  const int64_t* off = src.off;
  V acc[P][KB];
  const float* wk[KB];
  for (int k = 0; k < KB; ++k) {
    const V init = bias ? Isa::load(bias + (blk + k) * 16) : Isa::zero();
    for (int j = 0; j < P; ++j) acc[j][k] = init;
    wk[k] = w + (blk + k) * depth * 16 + t0 * 16;
  }
  for (int64_t ci = 0; ci < pl.cg; ++ci) {
    const float* xc = x + ci * src.chanStride;
    if constexpr (S == 0) {
      for (int64_t u = 0; u < src.listLen; ++u) {
        const int64_t t = src.list[u];
        const float* xs = xc + off[t];
        V wv[KB];
        for (int k = 0; k < KB; ++k) wv[k] = Isa::load(wk[k] + t * 16);
        for (int j = 0; j < P; ++j) {
          const V xv = Isa::set1(xs[j * src.step]);
          for (int k = 0; k < KB; ++k) acc[j][k] = Isa::fma(xv, wv[k], acc[j][k]);
        }
      }
      for (int k = 0; k < KB; ++k) wk[k] += taps * 16;
      continue;
    }
    for (int64_t t = t0; t < t1; ++t) {
      const float* xs = xc + off[t];
      V wv[KB];
      for (int k = 0; k < KB; ++k) _mm_prefetch(reinterpret_cast<const char*>(wk[k] + kLaneAhead), _MM_HINT_T0);
      for (int k = 0; k < KB; ++k) wv[k] = Isa::load(wk[k]);
      for (int k = 0; k < KB; ++k) wk[k] += 16;
      for (int j = 0; j < P; ++j) {
        const V xv = Isa::set1(xs[j * S]);
        for (int k = 0; k < KB; ++k) acc[j][k] = Isa::fma(xv, wv[k], acc[j][k]);
      }
    }
    for (int k = 0; k < KB; ++k) wk[k] += skip;
    if (src.pf)
      for (int64_t r = 0; r < src.pfRows; ++r) {
        const char* row = reinterpret_cast<const char*>(src.pf + ci * src.chanStride + r * src.pfStep);
        for (int64_t c = 0; c < src.pfLen; c += 16) _mm_prefetch(row + c * 4, _MM_HINT_T0);
        _mm_prefetch(row + (src.pfLen - 1) * 4, _MM_HINT_T0);
      }
  }
  for (int k = 0; k < KB; ++k)
    for (int j = 0; j < P; ++j) acc[j][k] = activateLanes(acc[j][k], e, (blk + k) * 16);
  storeLanesTransposed<P, KB>(acc, blk * 16, c0, c1, y, pl.yPlane, at, src.idx);
}

template <int S>
void laneTileOf(int p, int kb, const NkDirectPlan& pl, const LaneSrc& src, const float* x, const float* w,
                const float* bias, const NkEpilogue& e, int64_t blk, int64_t c0, int64_t c1, float* y, int64_t at) {
  switch (p * 2 + kb - 1) {
#define NK_LANE_CASE(n)                                                      \
  case n * 2:                                                               \
    return laneTile<n, 1, S>(pl, src, x, w, bias, e, blk, c0, c1, y, at);  \
  case n * 2 + 1:                                                           \
    return laneTile<n, 2, S>(pl, src, x, w, bias, e, blk, c0, c1, y, at);
    NK_LANE_CASE(1) NK_LANE_CASE(2) NK_LANE_CASE(3) NK_LANE_CASE(4) NK_LANE_CASE(5) NK_LANE_CASE(6) NK_LANE_CASE(7)
    NK_LANE_CASE(8) NK_LANE_CASE(9) NK_LANE_CASE(10) NK_LANE_CASE(11) NK_LANE_CASE(12) NK_LANE_CASE(13)
    NK_LANE_CASE(14)
#undef NK_LANE_CASE
    default:
      return;
  }
}

// The channel-block pairs of output channels [oc0, oc0 + ocg): for each, the first block, the number of blocks
// and the channels [s0, s1) of the pair that are stored.
struct LanePairs {
  int64_t c0, c1, first, last;
  int blocks(int64_t blk) const { return int(imin(kLaneK, last - blk)); }
  int64_t s0(int64_t blk) const { return imax(c0, blk * 16); }
  int64_t s1(int64_t blk) const { return imin(c1, (blk + blocks(blk)) * 16); }
};

inline LanePairs lanePairs(int64_t oc0, int64_t ocg) {
  return {oc0, oc0 + ocg, oc0 / 16, (oc0 + ocg + 15) / 16};
}

// Floats of the copied windows of one group of border positions (see laneConv); a layer read in place
// has at most kLaneInPlaceTaps taps and kLaneInPlaceDepth input values per output (nk_direct.h), so a group
// holds at least four positions.
constexpr int64_t kLaneBorderFloats = 4 * kLaneInPlaceDepth;
static_assert(kLaneBorderFloats * int64_t(sizeof(float)) <= (64 << 10), "a group's windows live on the stack");

// Columns of one output row a stride-2 tile run gathers before it copies them out (outputPlanesCollide).
constexpr int64_t kLaneStageColumns = 240;
static_assert(kLaneK * 16 * (kLaneStageColumns + 16) * int64_t(sizeof(float)) <= (32 << 10),
              "the gathered rows live on the stack");

// True when most of a pair of channel blocks' output planes start on the same first-level cache set (planes a
// multiple of 2 KiB apart: 4 KiB a way, 12 ways): a tile's short stores to its 32 planes then evict each other's
// lines before the next tile fills them (a fifth of a layer's time at 512x640 input). Such rows are gathered in a
// small buffer and copied out whole, line by line.
inline bool outputPlanesCollide(int64_t yPlane) {
  constexpr int64_t kWayBytes = 4096, kLine = 64, kWays = 12;
  int64_t same = 0;
  for (int64_t c = 1; c < kLaneK * 16; ++c) same += c * yPlane * int64_t(sizeof(float)) % kWayBytes < kLine;
  return same >= kWays;
}

// Positions [p0, p1) of the output, output channels [oc0, oc0 + ocg) of the layer (w, bias, y rebased to the
// layer's first channel here), on a stride-2 input read as it is (positions are the output's own). Kernel rows
// outside the input are skipped for the output row (their products are all zero). The columns whose
// windows reach past the input's left or right edge are gathered, up to kLaneMaxP of them from any rows, into a
// small copy of their windows with zeros for the padding, and computed from there as one tile. Band by band of
// output rows whose input stays in the second-level cache while every pair of channel blocks passes over it.
void laneConv(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
              int64_t oc0, float* y, int64_t p0, int64_t p1) {
  constexpr int64_t S = 2;
  const int64_t taps = pl.taps, depth = pl.cg * taps, ow = pl.ow;
  const float* wl = w - oc0 * depth;
  const float* bl = bias ? bias - oc0 : nullptr;
  float* yl = y - oc0 * pl.yPlane;
  const LanePairs lp = lanePairs(oc0, pl.ocg);
  // Columns [lo, hi) read only inside the input.
  const int64_t reach = pl.iw - 1 + pl.pw - (pl.kw - 1) * pl.dw;
  const int64_t lo = imin(ow, (pl.pw + S - 1) / S), hi = reach < 0 ? lo : imax(lo, imin(ow, reach / S + 1));
  // Output row oy's taps: the kernel rows [i0, i1) inside the input.
  auto rowTaps = [&](int64_t oy, int64_t* t0, int64_t* t1) {
    const int64_t top = pl.ph - oy * S, bottom = pl.h - 1 + pl.ph - oy * S;
    const int64_t i0 = top <= 0 ? 0 : (top + pl.dh - 1) / pl.dh;
    const int64_t i1 = bottom < 0 ? 0 : imin(pl.kh, bottom / pl.dh + 1);
    *t0 = imin(i0, pl.kh) * pl.kw;
    *t1 = imax(*t0, i1 * pl.kw);
  };
  // Output rows whose kernel rows all lie inside the input.
  auto fullRow = [&](int64_t oy) {
    int64_t t0 = 0, t1 = 0;
    rowTaps(oy, &t0, &t1);
    return t0 == 0 && t1 == taps;
  };
  alignas(64) float windows[kLaneBorderFloats];
  const int64_t group = imin(kLaneMaxP, kLaneBorderFloats / depth);
  int64_t off[kLaneInPlaceTaps];
  for (int64_t t = 0; t < taps; ++t) off[t] = t * group;
  alignas(64) int32_t index[16] = {};
  int64_t n = 0;
  auto flush = [&]() {
    for (int64_t k = n; k < 16; ++k) index[k] = index[0];
    const __m512i idx = _mm512_load_si512(index);
    const LaneSrc src{off, taps * group, 0, taps, &idx};
    for (int64_t blk = lp.first; blk < lp.last; blk += kLaneK)
      laneTileOf<1>(int(n), lp.blocks(blk), pl, src, windows, wl, bl, e, blk, lp.s0(blk), lp.s1(blk), yl, 0);
    n = 0;
  };
  // The input rows the next output row reads first (past this row's), over a tile's columns, asked for while the
  // tile passes the channels: the rows of many channels make many short streams that the hardware prefetchers
  // miss (without it the backbone's stride-2 layers on four threads took a tenth longer). An input that fits the
  // second-level cache stays there between rows and needs none, unless other threads wrote it
  // (NkDirectPlan::coldInput).
  const bool ahead = pl.coldInput || pl.cg * pl.xPlane * int64_t(sizeof(float)) > nk_direct_plan::kSecondLevelCache;
  auto prefetchNext = [&](LaneSrc* src, int64_t oy, int64_t q, int64_t m) {
    const int64_t r0 = imax(0, (oy + 1) * S - pl.ph + (pl.kh - 1) * pl.dh - S + 1);
    const int64_t r1 = imin(pl.h, (oy + 1) * S - pl.ph + (pl.kh - 1) * pl.dh + 1);
    const int64_t x0 = imax(0, q * S - pl.pw), x1 = imin(pl.iw, (q + m - 1) * S - pl.pw + (pl.kw - 1) * pl.dw + 1);
    src->pf = nullptr;
    if (x1 <= x0 || r1 <= r0) return;
    src->pf = x + r0 * pl.iw + x0;
    src->pfRows = r1 - r0;
    src->pfLen = x1 - x0;
    src->pfStep = pl.iw;
  };
  // Output rows per band: their input rows take a quarter of the second-level cache, leaving the rest to the
  // weights of the pair of channel blocks that passes over them (147 KiB for the backbone's deepest such layer).
  constexpr int64_t kBandBytes = nk_direct_plan::kSecondLevelCache / 4;
  const int64_t bandRows = imax(1, kBandBytes / (S * pl.iw * pl.cg * int64_t(sizeof(float))));
  // Rows of the pair's outputs gathered first (see outputPlanesCollide), kLaneStageColumns at a time. On the
  // stack, as the windows above: a buffer taken from the heap at the first call moved the later allocations and
  // with them how other layers' planes fall on the caches.
  alignas(64) float stage[kLaneK * 16 * (kLaneStageColumns + 16)];
  const bool staged = outputPlanesCollide(pl.yPlane);
  // The tiles' plan for the gathered rows: the layer's depth, the buffer's rows.
  NkDirectPlan sp;
  sp.cg = pl.cg;
  sp.taps = pl.taps;
  sp.yPlane = imin(kLaneStageColumns, (ow + 15) / 16 * 16) + 16;
  // A piece whose input other threads wrote asks for its first row's input at once: the first tiles have no
  // earlier tile to hide those reads behind.
  if (pl.coldInput && p0 < p1) {
    const int64_t oy = p0 / ow, c0 = p0 - oy * ow, c1 = imin(p1 - oy * ow, ow);
    const int64_t r0 = imax(0, oy * S - pl.ph), r1 = imin(pl.h, oy * S - pl.ph + (pl.kh - 1) * pl.dh + 1);
    const int64_t x0 = imax(0, c0 * S - pl.pw), x1 = imin(pl.iw, (c1 - 1) * S - pl.pw + (pl.kw - 1) * pl.dw + 1);
    for (int64_t ci = 0; ci < pl.cg && x1 > x0; ++ci)
      for (int64_t r = r0; r < r1; ++r) {
        const char* row = reinterpret_cast<const char*>(x + ci * pl.xPlane + r * pl.iw + x0);
        for (int64_t c = 0; c < x1 - x0; c += 16) _mm_prefetch(row + c * 4, _MM_HINT_T0);
        _mm_prefetch(row + (x1 - x0 - 1) * 4, _MM_HINT_T0);
      }
  }
  for (int64_t b0 = p0; b0 < p1;) {
    const int64_t b1 = imin(p1, (b0 / ow + bandRows) * ow);
    for (int64_t blk = lp.first; blk < lp.last; blk += kLaneK) {
      for (int64_t p = b0; p < b1;) {
        const int64_t oy = p / ow, a = imax(lo, p - oy * ow), b = imin(hi, imin(b1 - oy * ow, ow));
        p = (oy + 1) * ow;
        if (b <= a) continue;
        LaneSrc src{pl.tapOffset.data(), pl.xPlane, 0, 0, nullptr};
        rowTaps(oy, &src.t0, &src.t1);
        const float* xr = x + (oy * S - pl.ph) * pl.iw - pl.pw;
        // Gathered rows go kLaneStageColumns at a time through the buffer (tile outputs at `at` = column), the
        // others straight to the output.
        const int64_t s0 = lp.s0(blk), s1 = lp.s1(blk);
        for (int64_t a0 = a, chunk = staged ? kLaneStageColumns : b - a; a0 < b; a0 += chunk) {
          const int64_t len = imin(b, a0 + chunk) - a0, tiles = (len + kLaneMaxP - 1) / kLaneMaxP;
          const NkDirectPlan& tp = staged ? sp : pl;
          float* ty = staged ? stage - s0 * sp.yPlane - a0 : yl;
          const int64_t at0 = staged ? 0 : oy * ow;
          for (int64_t i = 0, q = a0; i < tiles; ++i) {
            const int64_t m = len * (i + 1) / tiles - len * i / tiles;
            if (ahead) {
              if (blk == lp.first) prefetchNext(&src, oy, q, m);
              // The tile's output lines, which its masked stores would otherwise wait for.
              if (!staged)
                for (int64_t c = s0; c < s1; ++c) {
                  const float* o = yl + c * pl.yPlane + oy * ow + q;
                  __builtin_prefetch(o, 1, 3);
                  __builtin_prefetch(o + m - 1, 1, 3);
                }
            }
            laneTileOf<S>(int(m), lp.blocks(blk), tp, src, xr + q * S, wl, bl, e, blk, s0, s1, ty, at0 + q);
            q += m;
          }
          if (staged)
            for (int64_t c = s0; c < s1; ++c) {
              const float* from = stage + (c - s0) * sp.yPlane;
              float* to = yl + c * pl.yPlane + oy * ow + a0;
              int64_t k = 0;
              for (; k + 16 <= len; k += 16) Isa::store(to + k, Isa::load(from + k));
              if (k < len) {
                const __mmask16 left = __mmask16((1u << (len - k)) - 1u);
                _mm512_mask_storeu_ps(to + k, left, _mm512_maskz_loadu_ps(left, from + k));
              }
            }
        }
      }
    }
    // The border columns of the band's rows that read every kernel row: a column of up to kLaneMaxP of them, two
    // input rows apart, is one tile on the input as it is, without the kernel columns outside it (whose products
    // are all zero).
    for (int64_t ox = lo > 0 ? 0 : hi; ox < ow; ox = ox + 1 == lo ? hi : ox + 1) {
      int64_t list[kLaneInPlaceTaps], listLen = 0;
      for (int64_t i = 0; i < pl.kh; ++i)
        for (int64_t j = 0; j < pl.kw; ++j) {
          const int64_t ix = ox * S + j * pl.dw - pl.pw;
          if (ix >= 0 && ix < pl.iw) list[listLen++] = i * pl.kw + j;
        }
      for (int64_t oy = b0 / ow; oy * ow < b1;) {
        int64_t rows = 0;
        while (rows < kLaneMaxP && (oy + rows) * ow + ox < b1 && (oy + rows) * ow + ox >= b0 && fullRow(oy + rows))
          ++rows;
        if (!rows) {
          ++oy;
          continue;
        }
        alignas(64) int32_t at[16];
        for (int64_t r = 0; r < 16; ++r) at[r] = int32_t((oy + imin(r, rows - 1)) * ow + ox);
        const __m512i idx = _mm512_load_si512(at);
        LaneSrc src{pl.tapOffset.data(), pl.xPlane, 0, taps, &idx};
        src.list = list;
        src.listLen = listLen;
        src.step = S * pl.iw;
        const float* xs = x + (oy * S - pl.ph) * pl.iw + ox * S - pl.pw;
        for (int64_t blk = lp.first; blk < lp.last; blk += kLaneK)
          laneTileOf<0>(int(rows), lp.blocks(blk), pl, src, xs, wl, bl, e, blk, lp.s0(blk), lp.s1(blk), yl, 0);
        oy += rows;
      }
    }
    // The band's other border positions in order, a group at a time: each group's windows are copied once for
    // every pair.
    for (int64_t q = b0; q < b1 && (lo > 0 || hi < ow); ++q) {
      const int64_t oy = q / ow, ox = q - oy * ow;
      if (ox >= lo && ox < hi) {
        q = oy * ow + hi - 1;
        continue;
      }
      if (fullRow(oy)) continue;
      for (int64_t ci = 0; ci < pl.cg; ++ci)
        for (int64_t i = 0; i < pl.kh; ++i) {
          const int64_t iy = oy * S + i * pl.dh - pl.ph;
          const float* row = x + ci * pl.xPlane + iy * pl.iw;
          for (int64_t j = 0; j < pl.kw; ++j) {
            const int64_t ix = ox * S + j * pl.dw - pl.pw;
            windows[((ci * pl.kh + i) * pl.kw + j) * group + n] =
                iy >= 0 && iy < pl.h && ix >= 0 && ix < pl.iw ? row[ix] : 0.f;
          }
        }
      index[n] = int32_t(q);
      if (++n == group) flush();
    }
    b0 = b1;
  }
  if (n) flush();
}

}  // namespace

void conv(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
          int64_t oc0, float* y, int64_t run0, int64_t run1) {
  const int64_t positions = (pl.oh - 1) * pl.wq + pl.ow;
  constexpr int64_t span = int64_t(VB) * L;
  laneConv(pl, x, w, bias, e, oc0, y, run0 * span, imin(positions, run1 * span));
}

}  // namespace hpc::nxrwrapper::NK_BODY_NS
