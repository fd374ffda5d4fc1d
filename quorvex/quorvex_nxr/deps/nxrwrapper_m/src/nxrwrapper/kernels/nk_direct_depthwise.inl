// The depthwise body: one channel at a time, on its prepared planes (part of nk_direct_body.inl).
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

}  // namespace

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
