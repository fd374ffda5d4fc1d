// The direct-convolution micro-kernels, written once and compiled once per instruction set: the including file
// defines NK_BODY_NS and is built with that set's flags. Everything here stays inside that namespace (no shared
// inline or template code), so no body compiled for a wider set can stand in for a narrower one at link time.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nxrwrapper/kernels/nk_direct.h"

namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

#if defined(__AVX512F__)
struct Isa {
  using V = __m512;
  static constexpr int L = 16;
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  // Reads only the first n lanes' memory: the tail of a tensor read in place.
  static V loadFirst(const float* p, int n) { return _mm512_maskz_loadu_ps(__mmask16((1u << n) - 1u), p); }
  // The lanes set in mask from memory, zero in the others (whose memory is not read).
  static V loadMasked(const float* p, uint32_t mask) { return _mm512_maskz_loadu_ps(__mmask16(mask), p); }
  static V set1(float v) { return _mm512_set1_ps(v); }
  static V zero() { return _mm512_setzero_ps(); }
  static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
  static V add(V a, V b) { return _mm512_add_ps(a, b); }
  // The zero-masked forms: the plain ones start from an undefined vector that gcc 12 warns about.
  static V max(V a, V b) { return _mm512_maskz_max_ps(__mmask16(0xffff), a, b); }
  static V min(V a, V b) { return _mm512_maskz_min_ps(__mmask16(0xffff), a, b); }
  static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  // The lanes set in mask, in order, to p[0..popcount).
  static void storeLanes(float* p, V v, uint32_t mask) {
    const __mmask16 m = __mmask16(mask);
    const V packed = _mm512_maskz_compress_ps(m, v);
    _mm512_mask_storeu_ps(p, __mmask16((1u << __builtin_popcount(mask)) - 1u), packed);
  }
};
#elif defined(__AVX2__) && defined(__FMA__)
struct Isa {
  using V = __m256;
  static constexpr int L = 8;
  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static V loadFirst(const float* p, int n) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_maskload_ps(p, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes));
  }
  static V loadMasked(const float* p, uint32_t mask) {
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i on = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int(mask)), bits), bits);
    return _mm256_maskload_ps(p, on);
  }
  static V set1(float v) { return _mm256_set1_ps(v); }
  static V zero() { return _mm256_setzero_ps(); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V max(V a, V b) { return _mm256_max_ps(a, b); }
  static V min(V a, V b) { return _mm256_min_ps(a, b); }
  static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static void storeLanes(float* p, V v, uint32_t mask) {
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    for (int l = 0; l < 8; ++l)
      if (mask & (1u << l)) *p++ = t[l];
  }
};
#else
struct Isa {
  using V = __m128;
  static constexpr int L = 4;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  // The baseline always reads prepared planes, whose slack makes the whole vector readable.
  static V loadFirst(const float* p, int) { return _mm_loadu_ps(p); }
  static V loadMasked(const float* p, uint32_t mask) {
    return _mm_setr_ps(mask & 1u ? p[0] : 0.f, mask & 2u ? p[1] : 0.f, mask & 4u ? p[2] : 0.f, mask & 8u ? p[3] : 0.f);
  }
  static V set1(float v) { return _mm_set1_ps(v); }
  static V zero() { return _mm_setzero_ps(); }
  static V fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V max(V a, V b) { return _mm_max_ps(a, b); }
  static V min(V a, V b) { return _mm_min_ps(a, b); }
  static void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static void storeLanes(float* p, V v, uint32_t mask) {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int l = 0; l < 4; ++l)
      if (mask & (1u << l)) *p++ = t[l];
  }
};
#endif

using V = Isa::V;
constexpr int L = Isa::L;
constexpr int N = int(kDirectChannelBlock);
// Output channels and position vectors per micro-kernel: NK x VB accumulators, VB inputs and one broadcast fill
// the register file (32 registers with 512-bit vectors, 16 otherwise) without spilling.
constexpr int NK = L == 16 ? N : N / 2;
constexpr int VB = 3;
static_assert(VB == 3, "conv() picks the last run's vectors among 3, 2 and 1");

inline int64_t imin(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t imax(int64_t a, int64_t b) { return a > b ? a : b; }

// Where a run of L positions starting at p lands: the output index of its first kept lane and the kept lanes.
struct Lanes {
  int64_t index;
  uint32_t mask;
  bool full;
};

// (row, col) is p's place on the position grid.
inline Lanes lanesAt(const NkDirectPlan& pl, int64_t row, int64_t col, int64_t p, int64_t positions) {
  Lanes r{row * pl.ow + imin(col, pl.ow), 0u, false};
  // Rows as wide as the output's (planes without padding columns): the output index is the position itself.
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

inline V activate(V v, const NkEpilogue& e, int64_t oc) {
  if (!e.rectify) return v;
  const float s = e.slopes ? e.slopes[oc] : e.slope;
  const V zero = Isa::zero();
  V r = Isa::max(v, zero);
  if (e.clip) r = Isa::min(r, Isa::set1(e.hi));
  return s == 0.f ? r : Isa::fma(Isa::set1(s), Isa::min(v, zero), r);
}

inline void put(float* plane, const Lanes& ln, V v) {
  if (ln.full)
    Isa::store(plane + ln.index, v);
  else if (ln.mask)
    Isa::storeLanes(plane + ln.index, v, ln.mask);
}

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

#if defined(__AVX512F__)
// The channel-lane bodies: KB blocks of 16 output channels (one vector each) times P positions of one output row
// in registers; each step loads KB weight vectors and broadcasts P input values. Every output sums its products
// in the same order as block() does, so both bodies give the same values.
constexpr int kLaneK = 2;      // channel blocks per tile
constexpr int kLaneMaxP = 14;  // positions per tile: 28 accumulators and 2 weight vectors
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

// Positions [p0, p1) of the position grid, output channels [oc0, oc0 + ocg) of the layer (w, bias, y rebased
// to the layer's first channel here). Pairs of channel blocks outermost, so a pair's weights stay in the
// second-level cache while every position passes; along each row the output's own columns only, in tiles of
// nearly equal length.
void laneConv(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
              int64_t oc0, float* y, int64_t p0, int64_t p1) {
  const int64_t depth = pl.cg * pl.taps;
  const float* wl = w - oc0 * depth;
  const float* bl = bias ? bias - oc0 : nullptr;
  float* yl = y - oc0 * pl.yPlane;
  const LanePairs lp = lanePairs(oc0, pl.ocg);
  const LaneSrc src{pl.tapOffset.data(), pl.chanStride, 0, pl.taps, nullptr};
  for (int64_t blk = lp.first; blk < lp.last; blk += kLaneK) {
    for (int64_t p = p0; p < p1;) {
      const int64_t oy = p / pl.wq, col = p - oy * pl.wq;
      if (col >= pl.ow) {
        p = (oy + 1) * pl.wq;
        continue;
      }
      const int64_t end = imin(p1, oy * pl.wq + pl.ow), len = end - p;
      const int64_t tiles = (len + kLaneMaxP - 1) / kLaneMaxP;
      for (int64_t i = 0, q = p; i < tiles; ++i) {
        const int64_t n = len * (i + 1) / tiles - len * i / tiles;
        const int64_t at = oy * pl.ow + (q - oy * pl.wq);
        laneTileOf<1>(int(n), lp.blocks(blk), pl, src, x + q, wl, bl, e, blk, lp.s0(blk), lp.s1(blk), yl, at);
        q += n;
      }
      p = end;
    }
  }
}

// Floats of the copied windows of one group of border positions (see laneConvStrided); a layer read in place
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

// laneConv for a stride-2 input read as it is (NkDirectPlan::lanesInPlace; positions are the output's own).
// Kernel rows outside the input are skipped for the output row (their products are all zero). The columns whose
// windows reach past the input's left or right edge are gathered, up to kLaneMaxP of them from any rows, into a
// small copy of their windows with zeros for the padding, and computed from there as one tile. Band by band of
// output rows whose input stays in the second-level cache while every pair of channel blocks passes over it.
void laneConvStrided(const NkDirectPlan& pl, const float* x, const float* w, const float* bias, const NkEpilogue& e,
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
  // miss. An input that fits the second-level cache stays there between rows and needs none, unless other
  // threads wrote it (NkDirectPlan::coldInput).
  const bool ahead = pl.coldInput || pl.cg * pl.xPlane * int64_t(sizeof(float)) > (int64_t(1) << 20);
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
  constexpr int64_t kBandBytes = 256 << 10;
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
#endif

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
#if defined(__AVX512F__)
  if (pl.channelLanes) {
    if (pl.lanesInPlace)
      laneConvStrided(pl, x, w, bias, e, oc0, y, run0 * span, imin(positions, run1 * span));
    else
      laneConv(pl, x, w, bias, e, oc0, y, run0 * span, imin(positions, run1 * span));
    return;
  }
#endif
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

namespace {

// Vectors of one output row: taps x NV loads and multiply-adds, stored whole or, for the row's last few
// positions, the first `last` lanes.
template <int T, int NV>
inline void depthwiseRun(const float* xs, const V* wv, const int64_t* o, const float* wc, const int64_t* off,
                         int64_t taps, V init, const NkEpilogue& e, int64_t oc, float* out, int last) {
  V acc[NV];
  for (int v = 0; v < NV; ++v) acc[v] = init;
  for (int64_t t = 0; t < taps; ++t) {
    const float* x = xs + (T > 0 ? o[t] : off[t]);
    const V w = T > 0 ? wv[t] : Isa::set1(wc[t * N]);
    for (int v = 0; v < NV; ++v) acc[v] = Isa::fma(Isa::load(x + v * L), w, acc[v]);
  }
  for (int v = 0; v < NV; ++v) {
    const V r = activate(acc[v], e, oc);
    if (last)
      Isa::storeLanes(out + v * L, r, (1u << last) - 1u);
    else
      Isa::store(out + v * L, r);
  }
}

// One channel, row by row; T > 0 fixes the tap count so the weights and offsets stay in registers.
template <int T>
void depthwiseChannel(const NkDirectPlan& pl, const float* xc, const float* wc, float init, const NkEpilogue& e,
                      int64_t oc, float* dst) {
  constexpr int DV = 4;
  const int64_t taps = T > 0 ? T : pl.taps;
  const int64_t* off = pl.tapOffset.data();
  V wv[T > 0 ? T : 1];
  int64_t o[T > 0 ? T : 1];
  if (T > 0)
    for (int t = 0; t < T; ++t) {
      wv[t] = Isa::set1(wc[t * N]);
      o[t] = off[t];
    }
  const V start = Isa::set1(init);
  const int64_t full = pl.ow / L;
  const int last = int(pl.ow % L);
  for (int64_t oy = 0; oy < pl.oh; ++oy) {
    const float* xr = xc + oy * pl.wq;
    float* out = dst + oy * pl.ow;
    int64_t v = 0;
    for (; v + DV <= full; v += DV)
      depthwiseRun<T, DV>(xr + v * L, wv, o, wc, off, taps, start, e, oc, out + v * L, 0);
    for (; v < full; ++v) depthwiseRun<T, 1>(xr + v * L, wv, o, wc, off, taps, start, e, oc, out + v * L, 0);
    if (last) depthwiseRun<T, 1>(xr + full * L, wv, o, wc, off, taps, start, e, oc, out + full * L, last);
  }
}

}  // namespace

namespace {

// n zeros from p with vector stores: short stretches, so no library call.
inline void zeroFloats(float* p, int64_t n) {
  for (; n >= L; n -= L, p += L) Isa::store(p, Isa::zero());
  for (; n > 0; --n) *p++ = 0.f;
}

// The first pairs of row (n floats) split into their even and odd members, as many as whole vectors take:
// even[k] = row[2k], odd[k] = row[2k + 1]. Returns the pairs done; the caller does the rest.
inline int64_t splitPairs(const float* row, int64_t n, float* even, float* odd) {
#if defined(__AVX512F__)
  const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  int64_t k = 0;
  for (; 2 * k + 32 <= n; k += 16) {
    const V lo = Isa::load(row + 2 * k), hi = Isa::load(row + 2 * k + 16);
    Isa::store(even + k, _mm512_permutex2var_ps(lo, evens, hi));
    Isa::store(odd + k, _mm512_permutex2var_ps(lo, odds, hi));
  }
  return k;
#elif defined(__AVX2__)
  int64_t k = 0;
  for (; 2 * k + 16 <= n; k += 8) {
    // In-lane shuffles give [e0 e1 e4 e5 | e2 e3 e6 e7]; the 64-bit permute puts the halves in order.
    const __m256 lo = _mm256_loadu_ps(row + 2 * k), hi = _mm256_loadu_ps(row + 2 * k + 8);
    const __m256 e = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 o = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(even + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), 0xd8)));
    _mm256_storeu_ps(odd + k, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), 0xd8)));
  }
  return k;
#else
  (void)row, (void)n, (void)even, (void)odd;
  return 0;
#endif
}

}  // namespace

void prepare(const NkDirectPlan& p, const float* x, int64_t channels, int64_t rq0, int64_t rq1, float* dst) {
  const int64_t s = p.s, ph = p.ph, pw = p.pw, h = p.h, iw = p.iw, wq = p.wq;
  for (int64_t ch = 0; ch < channels; ++ch) {
    float* base = dst + ch * p.chanStride;
    const float* src = x + ch * p.xPlane;
    if (p.edgeMasked) {
      // Rows back to back, each one float on: the float before the first row is the only padding column stored.
      if (rq0 == 0) base[0] = 0.f;
      for (int64_t rq = rq0; rq < rq1; ++rq) {
        const int64_t iy = rq - ph;
        float* row = base + 1 + rq * wq;
        if (iy < 0 || iy >= h)
          zeroFloats(row, wq);
        else
          std::memcpy(row, src + iy * iw, size_t(iw) * sizeof(float));
      }
      if (rq1 == p.hq) zeroFloats(base + 1 + p.hq * wq, p.planeLen - 1 - p.hq * wq);
      continue;
    }
    // Phase row by phase row: each row's padding is zeroed and its inside filled while it is in the first-level
    // cache, so the padding costs no pass of its own.
    for (int64_t py = 0; py < s; ++py)
      for (int64_t rq = rq0; rq < rq1; ++rq) {
        const int64_t iy = rq * s + py - ph;
        float* rows = base + py * s * p.planeLen + rq * wq;
        if (iy < 0 || iy >= h) {
          for (int64_t px = 0; px < s; ++px) zeroFloats(rows + px * p.planeLen, wq);
          continue;
        }
        const float* row = src + iy * iw;
        if (s == 1) {
          zeroFloats(rows, pw);
          std::memcpy(rows + pw, row, size_t(iw) * sizeof(float));
          zeroFloats(rows + pw + iw, wq - pw - iw);
          continue;
        }
        if (s == 2) {
          // Even and odd padded columns, one pass over the input row; only what lies outside them is zeroed.
          const int64_t e0 = (pw + 1) / 2, o0 = pw / 2;  // first written index in the even and odd plane
          const int64_t ne = (pw & 1) ? iw / 2 : (iw + 1) / 2, no = iw - ne;
          float* even = rows;
          float* odd = rows + p.planeLen;
          const float* fe = row + (pw & 1);      // input column landing on the even plane's e0
          const float* fo = row + 1 - (pw & 1);  // and on the odd plane's o0
          zeroFloats(even, e0);
          zeroFloats(odd, o0);
          const int64_t split = splitPairs(row, iw, (pw & 1) ? odd + o0 : even + e0, (pw & 1) ? even + e0 : odd + o0);
          for (int64_t k = split; k < ne; ++k) even[e0 + k] = fe[2 * k];
          for (int64_t k = split; k < no; ++k) odd[o0 + k] = fo[2 * k];
          zeroFloats(even + e0 + ne, wq - e0 - ne);
          zeroFloats(odd + o0 + no, wq - o0 - no);
          continue;
        }
        for (int64_t px = 0; px < s; ++px) zeroFloats(rows + px * p.planeLen, wq);
        for (int64_t pxp = 0; pxp < s; ++pxp) {
          int64_t ix0 = (pxp - pw) % s;
          if (ix0 < 0) ix0 += s;
          if (ix0 >= iw) continue;
          float* out = rows + pxp * p.planeLen + (ix0 + pw) / s;
          for (int64_t ix = ix0, k = 0; ix < iw; ix += s, ++k) out[k] = row[ix];
        }
      }
    // The slack past each phase plane's rows.
    if (rq1 < p.hq) continue;
    const int64_t used = p.hq * wq;
    for (int64_t ph2 = 0; ph2 < s * s; ++ph2) zeroFloats(base + ph2 * p.planeLen + used, p.planeLen - used);
  }
}

namespace {

// One output row of one channel from its kernel rows r[0..kh) (a zero row stands in for rows outside the input):
// the columns whose taps all lie inside the row as vectors, the few border columns one by one.
template <int K>
inline void depthwiseRow(const NkDirectPlan& p, const float* const* r, const float* wc, float init,
                         const NkEpilogue& e, int64_t oc, float* out) {
  const int64_t kh = K > 0 ? K : p.kh, kw = K > 0 ? K : p.kw, dw = p.dw, pw = p.pw;
  const int64_t lo = imin(p.ow, pw), hi = imax(lo, imin(p.ow, p.iw - (kw - 1) * dw + pw));
  auto scalar = [&](int64_t ox) {
    float acc = init;
    for (int64_t i = 0; i < kh; ++i)
      for (int64_t j = 0; j < kw; ++j) {
        const int64_t ix = ox + j * dw - pw;
        if (ix >= 0 && ix < p.iw) acc += wc[(i * kw + j) * N] * r[i][ix];
      }
    float v = acc;
    if (e.rectify) {
      const float s = e.slopes ? e.slopes[oc] : e.slope;
      float pos = v > 0.f ? v : 0.f;
      if (e.clip && pos > e.hi) pos = e.hi;
      v = pos + s * (v < 0.f ? v : 0.f);
    }
    out[ox] = v;
  };
  for (int64_t ox = 0; ox < lo; ++ox) scalar(ox);
  V wv[K > 0 ? K * K : 1];
  if (K > 0)
    for (int t = 0; t < K * K; ++t) wv[t] = Isa::set1(wc[t * N]);
  const V start = Isa::set1(init);
  int64_t ox = lo;
  // Four vectors at a time, one partial sum per kernel row each: independent chains hide the multiply-add
  // latency, so the loads set the pace. The last group is moved back to end at hi (recomputing a few columns)
  // rather than leaving a short, latency-bound remainder.
  constexpr int DV = 4, PR = K > 0 ? K : 1;
  auto group = [&](int64_t at) {
    V acc[DV][PR];
    for (int v = 0; v < DV; ++v)
      for (int i = 0; i < PR; ++i) acc[v][i] = i == 0 ? start : Isa::zero();
    for (int64_t i = 0; i < kh; ++i) {
      const float* row = r[i] + at - pw;
      const int pi = K > 0 ? int(i) : 0;
      for (int64_t j = 0; j < kw; ++j) {
        const V wt = K > 0 ? wv[i * kw + j] : Isa::set1(wc[(i * kw + j) * N]);
        for (int v = 0; v < DV; ++v) acc[v][pi] = Isa::fma(Isa::load(row + j * dw + v * L), wt, acc[v][pi]);
      }
    }
    for (int v = 0; v < DV; ++v) {
      V sum = acc[v][0];
      for (int i = 1; i < PR; ++i) sum = Isa::add(sum, acc[v][i]);
      Isa::store(out + at + v * L, activate(sum, e, oc));
    }
  };
  if (hi - lo >= DV * L) {
    for (; ox + DV * L <= hi; ox += DV * L) group(ox);
    if (ox < hi) group(hi - DV * L);
    ox = hi;
  } else if (hi - lo >= L) {
    for (; ox + L <= hi; ox += L) {
      V acc = start;
      for (int64_t i = 0; i < kh; ++i)
        for (int64_t j = 0; j < kw; ++j)
          acc = Isa::fma(Isa::load(r[i] + ox - pw + j * dw), K > 0 ? wv[i * kw + j] : Isa::set1(wc[(i * kw + j) * N]),
                         acc);
      Isa::store(out + ox, activate(acc, e, oc));
    }
    if (ox < hi) ox = hi - L;
    if (ox < hi) {
      V acc = start;
      for (int64_t i = 0; i < kh; ++i)
        for (int64_t j = 0; j < kw; ++j)
          acc = Isa::fma(Isa::load(r[i] + ox - pw + j * dw), K > 0 ? wv[i * kw + j] : Isa::set1(wc[(i * kw + j) * N]),
                         acc);
      Isa::store(out + ox, activate(acc, e, oc));
    }
    ox = hi;
  }
  if (ox < hi) {
    // Narrower than one vector: the lanes past hi are neither read nor stored.
    const int n = int(hi - ox);
    V acc = start;
    for (int64_t i = 0; i < kh; ++i) {
      const float* row = r[i] + ox - pw;
      for (int64_t j = 0; j < kw; ++j)
        acc = Isa::fma(Isa::loadFirst(row + j * dw, n), K > 0 ? wv[i * kw + j] : Isa::set1(wc[(i * kw + j) * N]),
                       acc);
    }
    Isa::storeLanes(out + ox, activate(acc, e, oc), (1u << n) - 1u);
  }
  for (ox = hi; ox < p.ow; ++ox) scalar(ox);
}

}  // namespace

void depthwiseRows(const NkDirectPlan& p, int64_t channels, const float* x, const float* w, const float* bias,
                   const NkEpilogue& e, int64_t c0, const float* zeros, float* y) {
  const float* rows[16];
  const float** r = p.kh <= 16 ? rows : new const float*[size_t(p.kh)];
  for (int64_t c = 0; c < channels; ++c) {
    const float* xc = x + c * p.h * p.iw;
    const float* wc = w + c * p.kh * p.kw * N;
    const float init = bias ? bias[c] : 0.f;
    float* dst = y + c * p.oh * p.ow;
    for (int64_t oy = 0; oy < p.oh; ++oy) {
      for (int64_t i = 0; i < p.kh; ++i) {
        const int64_t iy = oy - p.ph + i * p.dh;
        r[i] = iy >= 0 && iy < p.h ? xc + iy * p.iw : zeros;
      }
      if (p.kh == 3 && p.kw == 3)
        depthwiseRow<3>(p, r, wc, init, e, c0 + c, dst + oy * p.ow);
      else
        depthwiseRow<0>(p, r, wc, init, e, c0 + c, dst + oy * p.ow);
    }
  }
  if (r != rows) delete[] r;
}

void depthwise(const NkDirectPlan& pl, int64_t channels, int64_t c0, const float* x, const float* w,
               const float* bias, const NkEpilogue& e, float* y) {
  const int64_t plane = pl.oh * pl.ow;
  for (int64_t c = 0; c < channels; ++c) {
    const float* xc = x + c * pl.chanStride;
    const float* wc = w + c * pl.taps * N;
    const float init = bias ? bias[c] : 0.f;
    if (pl.taps == 9)
      depthwiseChannel<9>(pl, xc, wc, init, e, c0 + c, y + c * plane);
    else
      depthwiseChannel<0>(pl, xc, wc, init, e, c0 + c, y + c * plane);
  }
}

}  // namespace hpc::nxrwrapper::NK_BODY_NS
