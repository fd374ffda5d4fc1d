// The Winograd F(4x4, 3x3) bodies, written once and compiled once per instruction set: the including file defines
// NK_BODY_NS and is built with that set's flags. Everything stays inside that namespace, so no body compiled for
// a wider set can stand in for a narrower one at link time.
//
// Scratch of one block (blockTiles = bt tiles, local tile l = t - t0), see nk_wino4_input_floats and
// nk_wino4_work_floats:
//   v: 36 x c x bt   the transformed input, element e = 6 * row + column of the 6x6 tile (elements vStride apart)
//   h: 36 x (bt + 16) one channel's rows transformed across (6 rows of the tile x 6 columns)
//   m: 36 x 8 x bt   the products of one block of output channels (elements mStride apart)
//   s: 4 x 4bt       one output channel's 4x4 blocks, row by row of the tiles, before they go to their rows
//                    (when the tile rows do not hold whole groups of 4 tiles, see transformOutput)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "nxrwrapper/kernels/nk_winograd4x4.h"

namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

constexpr int L = int(kWino4TileVector);
constexpr int kRows = int(kWino4ChannelBlock);

#if defined(__AVX512F__)
using V = __m512;
inline V vzero() { return _mm512_setzero_ps(); }
inline V vset(float a) { return _mm512_set1_ps(a); }
inline V vload(const float* p) { return _mm512_loadu_ps(p); }
inline void vstore(float* p, V v) { _mm512_storeu_ps(p, v); }
// A whole aligned cache line, past the caches.
inline void vstream(float* p, V v) { _mm512_stream_ps(p, v); }
// The first n lanes only.
inline void vstoreFirst(float* p, V v, int n) { _mm512_mask_storeu_ps(p, __mmask16((1u << n) - 1u), v); }
inline V vadd(V a, V b) { return _mm512_add_ps(a, b); }
inline V vsub(V a, V b) { return _mm512_sub_ps(a, b); }
inline V vfma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
inline V vfnma(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
// The zero-masked forms: the plain ones start from an undefined vector that gcc 12 warns about.
inline V vmax(V a, V b) { return _mm512_maskz_max_ps(__mmask16(0xffff), a, b); }
inline V vmin(V a, V b) { return _mm512_maskz_min_ps(__mmask16(0xffff), a, b); }

// The five vectors of rowPhases() from col0 on when some of them fall outside the row.
inline void rowPhasesAtEdge(const float* row, int64_t w, int64_t col0, V q[5]) {
  for (int k = 0; k < 5; ++k) {
    const int64_t c0 = col0 + 16 * k;
    const int64_t lo = std::max<int64_t>(0, -c0), hi = std::min<int64_t>(k == 4 ? 2 : 16, w - c0);
    if (hi <= lo) {
      q[k] = vzero();
      continue;
    }
    const uint32_t mask = (hi >= 16 ? 0xffffu : (1u << hi) - 1u) & ~((1u << lo) - 1u);
    q[k] = _mm512_maskz_loadu_ps(__mmask16(mask), row + c0);
  }
}

// The six columns col0 + 4 l + r (r = 0..5) of tiles l = 0..15 of one input row of width w, zero outside it: four
// vectors of 64 consecutive columns split by column modulo 4, the last two phases shifted by one tile.
inline void rowPhases(const float* row, int64_t w, int64_t col0, V p[6]) {
  V q[5];
  if (col0 >= 0 && col0 + 66 <= w) {
    for (int k = 0; k < 4; ++k) q[k] = vload(row + col0 + 16 * k);
    q[4] = _mm512_maskz_loadu_ps(__mmask16(3), row + col0 + 64);
  } else {
    rowPhasesAtEdge(row, w, col0, q);
  }
  const __m512i even = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
  const __m512i odd = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
  const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
  const __m512i high = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
  const V ab01 = _mm512_permutex2var_ps(q[0], even, q[1]), ab23 = _mm512_permutex2var_ps(q[0], odd, q[1]);
  const V cd01 = _mm512_permutex2var_ps(q[2], even, q[3]), cd23 = _mm512_permutex2var_ps(q[2], odd, q[3]);
  p[0] = _mm512_permutex2var_ps(ab01, low, cd01);
  p[1] = _mm512_permutex2var_ps(ab01, high, cd01);
  p[2] = _mm512_permutex2var_ps(ab23, low, cd23);
  p[3] = _mm512_permutex2var_ps(ab23, high, cd23);
  const __m512i next0 = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const __m512i next1 = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17);
  p[4] = _mm512_permutex2var_ps(p[0], next0, q[4]);
  p[5] = _mm512_permutex2var_ps(p[1], next1, q[4]);
}

// o[j] holds column j of tiles l = 0..15; q[g] gets the 4 columns of tiles 4g .. 4g + 3, tile after tile.
inline void interleaveTileColumns(const V o[4], V q[4]) {
  const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i hi = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const V x01 = _mm512_permutex2var_ps(o[0], lo, o[1]), y01 = _mm512_permutex2var_ps(o[0], hi, o[1]);
  const V x23 = _mm512_permutex2var_ps(o[2], lo, o[3]), y23 = _mm512_permutex2var_ps(o[2], hi, o[3]);
  const __m512i first = _mm512_setr_epi32(0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
  const __m512i second = _mm512_setr_epi32(8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
  q[0] = _mm512_permutex2var_ps(x01, first, x23);
  q[1] = _mm512_permutex2var_ps(x01, second, x23);
  q[2] = _mm512_permutex2var_ps(y01, first, y23);
  q[3] = _mm512_permutex2var_ps(y01, second, y23);
}
#elif defined(__AVX2__) && defined(__FMA__)
// Sixteen tiles as two 256-bit halves (tiles 0-7 and 8-15). The transforms run on one half at a time (see
// inputTransform6 below), which keeps their values in the 16 registers; the product has a body of its own.
struct V {
  __m256 lo, hi;
};
inline V vzero() { return {_mm256_setzero_ps(), _mm256_setzero_ps()}; }
inline V vset(float a) { return {_mm256_set1_ps(a), _mm256_set1_ps(a)}; }
inline V vload(const float* p) { return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }
inline void vstore(float* p, const V& v) {
  _mm256_storeu_ps(p, v.lo);
  _mm256_storeu_ps(p + 8, v.hi);
}
inline void vstream(float* p, const V& v) {
  _mm256_stream_ps(p, v.lo);
  _mm256_stream_ps(p + 8, v.hi);
}
inline void vstoreFirst(float* p, const V& v, int n) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  _mm256_maskstore_ps(p, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes), v.lo);
  _mm256_maskstore_ps(p + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8), lanes), v.hi);
}
inline __m256 vadd(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 vsub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 vfma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
inline __m256 vfnma(__m256 a, __m256 b, __m256 c) { return _mm256_fnmadd_ps(a, b, c); }
inline V vadd(const V& a, const V& b) { return {vadd(a.lo, b.lo), vadd(a.hi, b.hi)}; }
inline V vsub(const V& a, const V& b) { return {vsub(a.lo, b.lo), vsub(a.hi, b.hi)}; }
inline V vfma(const V& a, const V& b, const V& c) { return {vfma(a.lo, b.lo, c.lo), vfma(a.hi, b.hi, c.hi)}; }
inline V vfnma(const V& a, const V& b, const V& c) { return {vfnma(a.lo, b.lo, c.lo), vfnma(a.hi, b.hi, c.hi)}; }

// The 4x4 transpose inside each 128-bit half: a, b, c, d are the rows.
inline void transpose4InHalves(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t2, 0x44);
  b = _mm256_shuffle_ps(t0, t2, 0xee);
  c = _mm256_shuffle_ps(t1, t3, 0x44);
  d = _mm256_shuffle_ps(t1, t3, 0xee);
}

// Columns 4 l + r (r = 0..3) of tiles l = 0..7 from the 32 floats at src: p[r] lane l = src[4 l + r].
inline void phases8(const float* src, __m256 p[4]) {
  p[0] = _mm256_loadu2_m128(src + 16, src);  // tiles 0 | 4
  p[1] = _mm256_loadu2_m128(src + 20, src + 4);
  p[2] = _mm256_loadu2_m128(src + 24, src + 8);
  p[3] = _mm256_loadu2_m128(src + 28, src + 12);
  transpose4InHalves(p[0], p[1], p[2], p[3]);
}

// x one lane on (x1 .. x7), then lane 0 of next.
inline __m256 nextLane(__m256 x, __m256 next) {
  const __m256 y = _mm256_permute2f128_ps(x, next, 0x21);
  return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(y), _mm256_castps_si256(x), 4));
}

// The six columns col0 + 4 l + r (r = 0..5) of tiles l = 0..15 of one input row of width w, zero outside it.
inline void rowPhases(const float* row, int64_t w, int64_t col0, V p[6]) {
  alignas(32) float edge[72];
  const float* src = row + col0;
  if (col0 < 0 || col0 + 66 > w) {
    const int64_t lo = std::max<int64_t>(0, -col0), hi = std::min<int64_t>(66, w - col0);
    std::fill(edge, edge + 72, 0.f);
    if (hi > lo) std::copy(row + col0 + lo, row + col0 + hi, edge + lo);
    src = edge;
  }
  __m256 a[4], b[4];
  phases8(src, a);
  phases8(src + 32, b);
  for (int r = 0; r < 4; ++r) p[r] = {a[r], b[r]};
  p[4] = {nextLane(a[0], b[0]), nextLane(b[0], _mm256_castps128_ps256(_mm_load_ss(src + 64)))};
  p[5] = {nextLane(a[1], b[1]), nextLane(b[1], _mm256_castps128_ps256(_mm_load_ss(src + 65)))};
}

// a, b, c, d hold columns 0-3 of 8 tiles; q[0] gets tiles 0-3, q[1] tiles 4-7, their 4 columns tile after tile.
inline void interleaveHalf(__m256 a, __m256 b, __m256 c, __m256 d, V q[2]) {
  transpose4InHalves(a, b, c, d);  // a: tiles 0 | 4, b: 1 | 5, c: 2 | 6, d: 3 | 7
  q[0] = {_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(c, d, 0x20)};
  q[1] = {_mm256_permute2f128_ps(a, b, 0x31), _mm256_permute2f128_ps(c, d, 0x31)};
}
#define NK_WINO4_HALVES 1
#else
// A vector of 16 lanes as plain floats; the compiler turns the lane loops into this set's vector code.
struct V {
  float v[L];
};
inline V vzero() {
  V r;
  for (int i = 0; i < L; ++i) r.v[i] = 0.f;
  return r;
}
inline V vset(float a) {
  V r;
  for (int i = 0; i < L; ++i) r.v[i] = a;
  return r;
}
inline V vload(const float* p) {
  V r;
  std::memcpy(r.v, p, sizeof r.v);
  return r;
}
inline void vstore(float* p, const V& v) { std::memcpy(p, v.v, sizeof v.v); }
#if defined(__AVX__)
inline void vstream(float* p, const V& v) {
  _mm256_stream_ps(p, _mm256_loadu_ps(v.v));
  _mm256_stream_ps(p + 8, _mm256_loadu_ps(v.v + 8));
}
#else
inline void vstream(float* p, const V& v) { vstore(p, v); }
#endif
inline void vstoreFirst(float* p, const V& v, int n) { std::memcpy(p, v.v, sizeof(float) * size_t(n)); }
#define NK_WINO4_LANES(expr) \
  V r;                       \
  for (int i = 0; i < L; ++i) r.v[i] = (expr); \
  return r
inline V vadd(const V& a, const V& b) { NK_WINO4_LANES(a.v[i] + b.v[i]); }
inline V vsub(const V& a, const V& b) { NK_WINO4_LANES(a.v[i] - b.v[i]); }
#if defined(__FMA__)
inline V vfma(const V& a, const V& b, const V& c) { NK_WINO4_LANES(__builtin_fmaf(a.v[i], b.v[i], c.v[i])); }
inline V vfnma(const V& a, const V& b, const V& c) { NK_WINO4_LANES(__builtin_fmaf(-a.v[i], b.v[i], c.v[i])); }
#else
inline V vfma(const V& a, const V& b, const V& c) { NK_WINO4_LANES(a.v[i] * b.v[i] + c.v[i]); }
inline V vfnma(const V& a, const V& b, const V& c) { NK_WINO4_LANES(c.v[i] - a.v[i] * b.v[i]); }
#endif
inline V vmax(const V& a, const V& b) { NK_WINO4_LANES(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
inline V vmin(const V& a, const V& b) { NK_WINO4_LANES(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
#undef NK_WINO4_LANES

inline void rowPhases(const float* row, int64_t w, int64_t col0, V p[6]) {
  for (int r = 0; r < 6; ++r)
    for (int l = 0; l < L; ++l) {
      const int64_t col = col0 + 4 * l + r;
      p[r].v[l] = col >= 0 && col < w ? row[col] : 0.f;
    }
}

inline void interleaveTileColumns(const V o[4], V q[4]) {
  for (int l = 0; l < L; ++l)
    for (int j = 0; j < 4; ++j) q[l / 4].v[4 * (l % 4) + j] = o[j].v[l];
}
#endif

template <typename T>
inline T splat(float a);
template <>
inline V splat<V>(float a) {
  return vset(a);
}
#if defined(NK_WINO4_HALVES)
template <>
inline __m256 splat<__m256>(float a) {
  return _mm256_set1_ps(a);
}
#endif

// B^T d for the six values d of a tile's column (or row): the input transform in one direction.
template <typename T>
inline void inputTransform6(const T d[6], T r[6]) {
  const T four = splat<T>(4.f), five = splat<T>(5.f), two = splat<T>(2.f);
  const T t0 = vfnma(four, d[2], d[4]), t1 = vfnma(four, d[1], d[3]);
  const T t2 = vsub(d[4], d[2]), t3 = vsub(d[3], d[1]);
  r[0] = vfma(four, d[0], vfnma(five, d[2], d[4]));
  r[1] = vadd(t0, t1);
  r[2] = vsub(t0, t1);
  r[3] = vfma(two, t3, t2);
  r[4] = vfnma(two, t3, t2);
  r[5] = vfma(four, d[1], vfnma(five, d[3], d[5]));
}

// A^T m for six products m of a tile's column (or row): the output transform in one direction.
template <typename T>
inline void outputTransform6(const T m[6], T o[4]) {
  const T s1 = vadd(m[1], m[2]), d1 = vsub(m[1], m[2]), s2 = vadd(m[3], m[4]), d2 = vsub(m[3], m[4]);
  o[0] = vadd(vadd(m[0], s1), s2);
  o[1] = vfma(splat<T>(2.f), d2, d1);
  o[2] = vfma(splat<T>(4.f), s2, s1);
  o[3] = vadd(vfma(splat<T>(8.f), d2, d1), m[5]);
}

#if defined(NK_WINO4_HALVES)
// Half by half: one half's twelve values fit the registers, both halves' would not.
inline void inputTransform6(const V d[6], V r[6]) {
  __m256 a[6], b[6];
  for (int k = 0; k < 6; ++k) a[k] = d[k].lo;
  inputTransform6(a, b);
  for (int k = 0; k < 6; ++k) r[k].lo = b[k];
  for (int k = 0; k < 6; ++k) a[k] = d[k].hi;
  inputTransform6(a, b);
  for (int k = 0; k < 6; ++k) r[k].hi = b[k];
}
#endif

// Calls f(ty, tx, n, l) for every run of n tiles of one tile row in [t0, t1): the run starts at tile (ty, tx),
// local tile l.
template <typename F>
inline void tileRuns(const NkWino4Plan& p, int64_t t0, int64_t t1, F&& f) {
  for (int64_t t = t0; t < t1;) {
    const int64_t ty = t / p.tw, tx = t % p.tw, n = std::min(t1 - t, p.tw - tx);
    f(ty, tx, n, t - t0);
    t += n;
  }
}

// The transformed input of tiles [t0, t1), input channels [c0, c1), into v; with `stream`, stored past the caches.
template <bool kStream>
void transformInput(const NkWino4Plan& plan, const float* x, int64_t t0, int64_t t1, int64_t c0, int64_t c1,
                    float* v, float* h) {
  const NkWino4Plan p = plan;  // a local copy: the stores through float pointers cannot change it
  const int64_t bt = p.blockTiles, count = t1 - t0, vectors = (count + L - 1) / L, hs = bt + L;
  // Lanes past the block's tiles are computed and dropped: they start as zeros and take only values computed from
  // the input. A run's last vector is stored whole (masked stores are slow on some processors): its lanes past
  // the run are written again by the next run, or fall past the block's tiles (the rows are a vector longer).
  for (int e = 0; e < 36; ++e) std::fill(h + e * hs + count, h + e * hs + vectors * L, 0.f);
  // The input rows the block reads, from its first tile's to its last one's. The next channel's are asked for
  // while this one is transformed: a block reads a few rows of every channel, short streams that the hardware
  // prefetchers pick up late (on several threads, from the other cores that wrote them).
  const int64_t row0 = std::max<int64_t>(0, 4 * (t0 / p.tw) - p.ph);
  const int64_t row1 = std::min<int64_t>(p.h, 4 * ((t1 - 1) / p.tw) + 6 - p.ph);
  const int64_t rowBytes = std::max<int64_t>(0, row1 - row0) * p.w * int64_t(sizeof(float));
  for (int64_t ci = c0; ci < c1; ++ci) {
    const float* src = x + ci * p.h * p.w;
    if (ci + 1 < c1) {
      const char* next = reinterpret_cast<const char*>(src + p.h * p.w + row0 * p.w);
      for (int64_t b = 0; b < rowBytes; b += 64) _mm_prefetch(next + b, _MM_HINT_T0);
    }
    tileRuns(p, t0, t1, [&](int64_t ty, int64_t tx, int64_t n, int64_t l0) {
      for (int k = 0; k < 6; ++k) {
        const int64_t iy = 4 * ty + k - p.ph;
        float* hk = h + k * 6 * hs + l0;
        if (iy < 0 || iy >= p.h) {
          for (int j = 0; j < 6; ++j) std::fill(hk + j * hs, hk + j * hs + n, 0.f);
          continue;
        }
        for (int64_t s = 0; s < n; s += L) {
          V d[6], r[6];
          rowPhases(src + iy * p.w, p.w, 4 * (tx + s) - p.pw, d);
          inputTransform6(d, r);
          for (int j = 0; j < 6; ++j) vstore(hk + j * hs + s, r[j]);
        }
      }
    });
    for (int64_t l = 0; l < vectors * L; l += L)
      for (int j = 0; j < 6; ++j) {
        V d[6], r[6];
        for (int k = 0; k < 6; ++k) d[k] = vload(h + (k * 6 + j) * hs + l);
        inputTransform6(d, r);
        for (int i = 0; i < 6; ++i) {
          float* at = v + (i * 6 + j) * p.vStride + ci * bt + l;
          if constexpr (kStream)
            vstream(at, r[i]);
          else
            vstore(at, r[i]);
        }
      }
  }
}

// m (kRows x NV vectors, rows ldm apart) = the sum over c of u (c x kRows, broadcast) times v (c x NV vectors,
// rows ldv apart).
template <int NV>
void product(const float* u, const float* v, int64_t c, int64_t ldv, float* m, int64_t ldm) {
  V acc[kRows][NV];
  for (int r = 0; r < kRows; ++r)
    for (int q = 0; q < NV; ++q) acc[r][q] = vzero();
  for (int64_t k = 0; k < c; ++k) {
    V in[NV];
    for (int q = 0; q < NV; ++q) in[q] = vload(v + k * ldv + q * L);
    for (int r = 0; r < kRows; ++r) {
      const V b = vset(u[k * kRows + r]);
      for (int q = 0; q < NV; ++q) acc[r][q] = vfma(b, in[q], acc[r][q]);
    }
  }
  for (int r = 0; r < kRows; ++r)
    for (int q = 0; q < NV; ++q) vstore(m + r * ldm + q * L, acc[r][q]);
}

#if defined(NK_WINO4_HALVES)
// Rows [r0, r0 + 4) of m (NY vectors of 8 tiles) = the sum over c of u (c x kRows, broadcast) times v: twelve
// accumulators, three inputs and one broadcast fill the 16 registers (all eight rows at once would not fit).
template <int NY>
inline void product4(const float* u, const float* v, int64_t c, int64_t ldv, float* m, int64_t ldm) {
  __m256 acc[4][NY];
  for (int r = 0; r < 4; ++r)
    for (int q = 0; q < NY; ++q) acc[r][q] = _mm256_setzero_ps();
  for (int64_t k = 0; k < c; ++k) {
    __m256 in[NY];
    for (int q = 0; q < NY; ++q) in[q] = _mm256_loadu_ps(v + k * ldv + 8 * q);
    for (int r = 0; r < 4; ++r) {
      const __m256 b = _mm256_broadcast_ss(u + k * kRows + r);
      for (int q = 0; q < NY; ++q) acc[r][q] = _mm256_fmadd_ps(b, in[q], acc[r][q]);
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int q = 0; q < NY; ++q) _mm256_storeu_ps(m + r * ldm + 8 * q, acc[r][q]);
}

template <int NY>
inline void product8(const float* u, const float* v, int64_t c, int64_t ldv, float* m, int64_t ldm) {
  // The second half of the rows while the first one's inputs are still in the first-level cache.
  product4<NY>(u, v, c, ldv, m, ldm);
  product4<NY>(u + 4, v, c, ldv, m + 4 * ldm, ldm);
}

// m (kRows x `vectors` vectors of L tiles) = u times v, three 8-tile vectors at a time.
inline void products(const float* u, const float* v, int64_t c, int64_t ldv, float* m, int64_t ldm,
                     int64_t vectors) {
  const int64_t ny = 2 * vectors;
  int64_t q = 0;
  for (; q + 3 <= ny; q += 3) product8<3>(u, v + 8 * q, c, ldv, m + 8 * q, ldm);
  if (ny - q == 2) product8<2>(u, v + 8 * q, c, ldv, m + 8 * q, ldm);
  if (ny - q == 1) product8<1>(u, v + 8 * q, c, ldv, m + 8 * q, ldm);
}
#else
inline void products(const float* u, const float* v, int64_t c, int64_t ldv, float* m, int64_t ldm,
                     int64_t vectors) {
  int64_t q = 0;
  for (; q + 3 <= vectors; q += 3) product<3>(u, v + q * L, c, ldv, m + q * L, ldm);
  if (vectors - q == 2) product<2>(u, v + q * L, c, ldv, m + q * L, ldm);
  if (vectors - q == 1) product<1>(u, v + q * L, c, ldv, m + q * L, ldm);
}
#endif

// Where a group of 4 tiles of one tile row goes in an output plane: its first output, its rows (up to 4) and
// columns (up to 16) inside the output.
struct GroupPlace {
  int64_t offset;
  int rows, cols;
};
// Groups of a block whose places multiply() works out (larger blocks go through the staging rows).
constexpr int64_t kMaxGroups = 32;

// n floats from src to dst; with stream, the whole aligned cache lines of dst past the caches.
inline void storeRow(float* dst, const float* src, int64_t n, bool stream) {
  int64_t i = 0;
  if (stream) {
    // Up to dst's first cache-line boundary through the cache.
    i = std::min<int64_t>(n, -int64_t(reinterpret_cast<uintptr_t>(dst) / sizeof(float)) & (L - 1));
    std::memcpy(dst, src, size_t(i) * sizeof(float));
    for (; i + L <= n; i += L) vstream(dst + i, vload(src + i));
  }
  std::memcpy(dst + i, src + i, size_t(n - i) * sizeof(float));
}

// The output transform of output channel o (row r of m) for tiles [t0, t1), with its bias and the activation.
// With places, every group of 4 tiles is stored where it goes; else the tiles' rows are staged in s and copied
// out run by run of a tile row.
void transformOutput(const NkWino4Plan& plan, const float* m, int r, int64_t o, float bias, const NkEpilogue& e,
                     float* y, int64_t t0, int64_t t1, const GroupPlace* places, float* s, bool stream) {
  const NkWino4Plan p = plan;
  const int64_t bt = p.blockTiles, count = t1 - t0, vectors = (count + L - 1) / L;
  const V vb = vset(bias), zero = vzero();
  const V slope = vset(e.slopes ? e.slopes[o] : e.slope);
  const V hi = vset(e.clip ? e.hi : std::numeric_limits<float>::infinity());
  float* plane = y + o * p.oh * p.ow;
  // Output row i of the group of 4 tiles g of the vector from local tile l.
  auto storeGroup = [&](int64_t l, int i, int g, const V& q) {
    if (!places) {
      vstore(s + i * 4 * bt + 4 * l + 16 * g, q);
      return;
    }
    if (l + 4 * g >= count) return;
    const GroupPlace& at = places[l / 4 + g];
    // Masked stores are slow on some processors: only where the group passes the output's last column.
    if (i >= at.rows) return;
    float* dst = plane + at.offset + i * p.ow;
    if (at.cols == L && stream && reinterpret_cast<uintptr_t>(dst) % 64 == 0)
      vstream(dst, q);
    else if (at.cols == L)
      vstore(dst, q);
    else
      vstoreFirst(dst, q, at.cols);
  };
  for (int64_t l = 0; l < vectors * L; l += L) {
#if defined(NK_WINO4_HALVES)
    // Half by half, as the input transform: the 24 columns of one half already fill more than the registers.
    const bool rectify = e.rectify;
    for (int half = 0; half < 2; ++half) {
      __m256 cols[4][6];
      for (int b = 0; b < 6; ++b) {
        __m256 col[6], o4[4];
        for (int a = 0; a < 6; ++a) col[a] = _mm256_loadu_ps(m + (a * 6 + b) * p.mStride + r * bt + l + 8 * half);
        outputTransform6(col, o4);
        for (int i = 0; i < 4; ++i) cols[i][b] = o4[i];
      }
      for (int i = 0; i < 4; ++i) {
        __m256 o4[4];
        outputTransform6(cols[i], o4);
        for (int j = 0; j < 4; ++j) {
          o4[j] = _mm256_add_ps(o4[j], vb.lo);
          if (rectify)
            o4[j] = _mm256_fmadd_ps(slope.lo, _mm256_min_ps(o4[j], zero.lo),
                                    _mm256_min_ps(_mm256_max_ps(o4[j], zero.lo), hi.lo));
        }
        V q[2];
        interleaveHalf(o4[0], o4[1], o4[2], o4[3], q);
        storeGroup(l, i, 2 * half, q[0]);
        storeGroup(l, i, 2 * half + 1, q[1]);
      }
    }
#else
    V cols[4][6];  // A^T m: the tile's 4 output rows x its 6 product columns
    for (int b = 0; b < 6; ++b) {
      V col[6], o4[4];
      for (int a = 0; a < 6; ++a) col[a] = vload(m + (a * 6 + b) * p.mStride + r * bt + l);
      outputTransform6(col, o4);
      for (int i = 0; i < 4; ++i) cols[i][b] = o4[i];
    }
    for (int i = 0; i < 4; ++i) {
      V o4[4], q[4];
      outputTransform6(cols[i], o4);
      for (int j = 0; j < 4; ++j) {
        o4[j] = vadd(o4[j], vb);
        if (e.rectify) o4[j] = vfma(slope, vmin(o4[j], zero), vmin(vmax(o4[j], zero), hi));
      }
      interleaveTileColumns(o4, q);
      for (int g = 0; g < 4; ++g) storeGroup(l, i, g, q[g]);
    }
#endif
  }
  if (places) return;
  tileRuns(p, t0, t1, [&](int64_t ty, int64_t tx, int64_t n, int64_t l0) {
    const int64_t cols = std::min(4 * n, p.ow - 4 * tx);
    for (int64_t i = 0; i < 4 && 4 * ty + i < p.oh; ++i)
      storeRow(plane + (4 * ty + i) * p.ow + 4 * tx, s + i * 4 * bt + 4 * l0, cols, stream);
  });
}

}  // namespace

void input(const NkWino4Plan& p, const float* x, int64_t t0, int64_t t1, int64_t c0, int64_t c1, float* v,
           float* h, bool stream) {
  if (!stream) {
    transformInput<false>(p, x, t0, t1, c0, c1, v, h);
    return;
  }
  transformInput<true>(p, x, t0, t1, c0, c1, v, h);
  // The streamed stores are seen by the threads that read them before this piece is counted as done.
  _mm_sfence();
}

void multiply(const NkWino4Plan& plan, const float* v, const float* packed, const float* b, const NkEpilogue& e,
              float* y, int64_t t0, int64_t t1, int64_t cb0, int64_t cb1, float* m, float* s, bool stream) {
  const NkWino4Plan p = plan;
  const int64_t bt = p.blockTiles, vectors = (t1 - t0 + L - 1) / L, vs = p.vStride, ms = p.mStride;
  // Rows of whole groups of 4 tiles (blocks start at multiples of 16 tiles): every group lies in one tile row
  // and is stored in place.
  GroupPlace places[kMaxGroups];
  const int64_t groups = (t1 - t0 + 3) / 4;
  const bool placed = p.tw % 4 == 0 && groups <= kMaxGroups;
  for (int64_t g = 0; placed && g < groups; ++g) {
    const int64_t t = t0 + 4 * g, ty = t / p.tw, tx = t % p.tw;
    places[g] = {4 * ty * p.ow + 4 * tx, int(std::min<int64_t>(4, p.oh - 4 * ty)),
                 int(std::min<int64_t>(16, p.ow - 4 * tx))};
  }
  for (int64_t cb = cb0; cb < cb1; ++cb) {
    const float* u = packed + cb * 36 * p.c * kRows;
    for (int e36 = 0; e36 < 36; ++e36) {
      const float* ue = u + e36 * p.c * kRows;
      const float* ve = v + e36 * vs;
      float* me = m + e36 * ms;
      products(ue, ve, p.c, bt, me, bt, vectors);
    }
    const int rows = int(std::min<int64_t>(kRows, p.oc - cb * kRows));
    for (int r = 0; r < rows; ++r) {
      const int64_t o = cb * kRows + r;
      transformOutput(p, m, r, o, b ? b[o] : 0.f, e, y, t0, t1, placed ? places : nullptr, s, stream);
    }
  }
  if (stream) _mm_sfence();
}

}  // namespace hpc::nxrwrapper::NK_BODY_NS
