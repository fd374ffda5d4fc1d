// The vector operations every direct-convolution body shares, for the instruction set of the including translation
// unit (see nk_direct_body.inl), and the activation on the way out. Everything stays inside NK_BODY_NS's namespace.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_direct_plan.h"

namespace hpc::nxrwrapper::NK_BODY_NS {

namespace {

#if defined(__AVX512F__)
struct Isa {
  using V = __m512;
  static constexpr int L = 16;
  static V load(const float* p) { return _mm512_loadu_ps(p); }
  // Reads only the first n lanes' memory: the tail of a tensor read in place.
  static V loadFirst(const float* p, int n) { return _mm512_maskz_loadu_ps(__mmask16((1u << n) - 1u), p); }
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
// Positions are counted in runs of VB vectors by every body of this set (runPositions()).

inline int64_t imin(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t imax(int64_t a, int64_t b) { return a > b ? a : b; }

inline V activate(V v, const NkEpilogue& e, int64_t oc) {
  if (!e.rectify) return v;
  const float s = e.slopes ? e.slopes[oc] : e.slope;
  const V zero = Isa::zero();
  V r = Isa::max(v, zero);
  if (e.clip) r = Isa::min(r, Isa::set1(e.hi));
  return s == 0.f ? r : Isa::fma(Isa::set1(s), Isa::min(v, zero), r);
}

}  // namespace

}  // namespace hpc::nxrwrapper::NK_BODY_NS
