// The prepared planes: each input channel copied into zero-padded phase planes (part of nk_direct_body.inl).
namespace hpc::nxrwrapper::NK_BODY_NS {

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

}  // namespace hpc::nxrwrapper::NK_BODY_NS
