// The depthwise bodies: one channel at a time, on its prepared planes or on its input rows read in place (part of
// nk_direct_body.inl).
namespace hpc::nxrwrapper::NK_BODY_NS {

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
