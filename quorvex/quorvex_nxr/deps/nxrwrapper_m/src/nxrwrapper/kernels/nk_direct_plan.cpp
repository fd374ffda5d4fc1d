#include "nxrwrapper/kernels/nk_direct_plan.h"

#include <algorithm>

#include "nxrwrapper/kernels/nk_cpu_features.h"

namespace hpc::nxrwrapper {

using nk_direct_plan::Geometry;
using nk_direct_plan::geometry;
using nk_direct_plan::kBandBudget;

namespace {

// Slack past the last position a plane's body reads: a register block reads whole runs of runPositions() (48 on
// the 512-bit body), rounded up to a whole number of 512-bit vectors.
constexpr int64_t kMaxRun = 64;

bool isDepthwise(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& out) {
  return d->group > 1 && in.dims[2] == d->group && out.dims[2] == d->group;
}

bool readsInPlace(const NkConvDesc* d, const TensorDesc& w) {
  return w.dims[0] == 1 && w.dims[1] == 1 && d->stride_w == 1 && d->stride_h == 1 && d->pad_w == 0 &&
         d->pad_h == 0;
}

// A layer the channel-lane body can take: stride 2 in both directions, within the limits of its border windows.
bool lanesReadInPlace(const NkConvDesc* d, const TensorDesc& w) {
  const int64_t taps = int64_t(w.dims[0] * w.dims[1]);
  return d->stride_h == 2 && d->stride_w == 2 && taps <= kLaneInPlaceTaps &&
         taps * int64_t(w.dims[2]) <= kLaneInPlaceDepth;
}

// Phase-plane length and tap offsets for the plan's current rows.
void layOut(NkDirectPlan* p, const NkConvDesc* d, int64_t kh, int64_t kw) {
  const int64_t s = p->s;
  int64_t maxOff = 0;
  for (int64_t i = 0; i < kh; ++i)
    for (int64_t j = 0; j < kw; ++j) {
      const int64_t r = i * d->dilation_h, c = j * d->dilation_w;
      maxOff = std::max(maxOff, (r / s) * p->wq + c / s);
    }
  const int64_t positions = (p->oh - 1) * p->wq + p->ow;
  p->planeLen = std::max(p->hq * p->wq, (positions + kMaxRun - 1) / kMaxRun * kMaxRun + maxOff) + kMaxRun;
  p->planeLen = (p->planeLen + 15) / 16 * 16;
  p->chanStride = s * s * p->planeLen;
  for (int64_t i = 0; i < kh; ++i)
    for (int64_t j = 0; j < kw; ++j) {
      const int64_t r = i * d->dilation_h, c = j * d->dilation_w;
      p->tapOffset[size_t(i * kw + j)] = ((r % s) * s + c % s) * p->planeLen + (r / s) * p->wq + c / s;
    }
}

bool uniformStride(const NkConvDesc* d) { return d->stride_h == d->stride_w; }

}  // namespace

namespace nk_direct_plan {

Geometry geometry(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out,
                  bool inPlaceAllowed) {
  Geometry g;
  NkDirectPlan& p = g.plan;
  const int64_t h = int64_t(in.dims[1]), iw = int64_t(in.dims[0]);
  const int64_t kh = int64_t(w.dims[1]), kw = int64_t(w.dims[0]);
  g.depthwise = isDepthwise(d, in, out);
  p.cg = int64_t(in.dims[2] / d->group);
  p.ocg = int64_t(out.dims[2] / d->group);
  p.taps = kh * kw;
  p.oh = int64_t(out.dims[1]);
  p.ow = int64_t(out.dims[0]);
  p.tapOffset.resize(size_t(p.taps));
  p.channelLanes = nk_direct_channel_lanes(d, w);
  p.yPlane = p.oh * p.ow;
  p.xPlane = h * iw;
  // The input's extent and the kernel's, for every body that reads the input itself or prepares planes of it.
  p.h = h;
  p.iw = iw;
  p.ph = d->pad_h;
  p.pw = d->pad_w;
  p.kh = kh;
  p.kw = kw;
  p.dh = d->dilation_h;
  p.dw = d->dilation_w;
  if (p.channelLanes) {
    p.s = d->stride_h;
    p.wq = p.ow;
    p.chanStride = h * iw;
    for (int64_t i = 0; i < kh; ++i)
      for (int64_t j = 0; j < kw; ++j) p.tapOffset[size_t(i * kw + j)] = i * p.dh * iw + j * p.dw;
    return g;
  }
  if (inPlaceAllowed && !g.depthwise && readsInPlace(d, w)) {
    p.direct = true;
    p.wq = iw;
    p.chanStride = h * iw;
    p.tapOffset[0] = 0;
    return g;
  }
  // Output position (oy, ox) reads padded row oy * s + r and column ox * s + c: phase (r % s, c % s), phase row
  // oy + r / s, phase column ox + c / s. The stride is one for both directions (nk_direct_applies).
  const int64_t s = d->stride_h;
  const int64_t hp = h + 2 * int64_t(d->pad_h), wp = iw + 2 * int64_t(d->pad_w);
  p.hq = (hp + s - 1) / s;
  p.wq = (wp + s - 1) / s;
  // With stride 1 the zero columns after a row also serve as the left padding of the next one (the first row's
  // comes from the slack before it), so a row needs only max(padding, the output's overhang) of them: fewer
  // padding positions are computed and dropped.
  if (s == 1) p.wq = iw + std::max<int64_t>(d->pad_w, p.ow - iw);
  p.s = s;
  layOut(&p, d, kh, kw);
  return g;
}

int64_t bandRows(const NkDirectPlan& p, int64_t channels) {
  if (channels * p.chanStride <= kBandBudget) return p.oh;
  const int64_t reach = ((p.kh - 1) * p.dh) / p.s + 2;
  const int64_t phaseRows = kBandBudget / (channels * p.s * p.s * p.wq) - reach;
  // At least kFewestBandRows: a band copies the kernel's reach of rows again that the band before it copied, so
  // bands of fewer rows would copy more of those than of their own.
  constexpr int64_t kFewestBandRows = 4;
  return std::max<int64_t>(kFewestBandRows, std::min(p.oh, phaseRows));
}

NkDirectPlan band(const NkDirectPlan& full, const NkConvDesc* d, int64_t oy0, int64_t oy1, int64_t* row0) {
  NkDirectPlan p = full;
  const int64_t s = full.s, ph = d->pad_h;
  const int64_t r0 = oy0 * s, r1 = (oy1 - 1) * s + (full.kh - 1) * int64_t(d->dilation_h) + 1;
  const int64_t a = std::max<int64_t>(0, r0 - ph), b = std::min<int64_t>(full.h, r1 - ph);
  *row0 = a;
  p.ph = a + ph - r0;
  p.h = std::max<int64_t>(0, b - a);
  p.oh = oy1 - oy0;
  p.hq = (r1 - r0 + s - 1) / s;
  layOut(&p, d, full.kh, full.kw);
  return p;
}

int64_t positionsOf(const NkDirectPlan& p) { return (p.oh - 1) * p.wq + p.ow; }

int64_t runsOf(const NkDirectPlan& p, int64_t span) {
  return p.rowRuns ? p.oh * p.rowRuns : (positionsOf(p) + span - 1) / span;
}

void pickRuns(NkDirectPlan* p, int64_t span) {
  if (p->channelLanes || p->direct || p->wq == p->ow) return;
  const int64_t perRow = (p->ow + span - 1) / span;
  if (p->oh * perRow <= runsOf(*p, span)) p->rowRuns = perRow;
}

}  // namespace nk_direct_plan

bool nk_direct_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc&, const TensorDesc&) {
  return d && in.dataType == kFloat32 && uniformStride(d);
}

uint64_t nk_direct_workspace(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  if (!nk_direct_applies(d, in, w, out)) return 0;
  // The baseline body has no masked reads, so it always works on copies: size for that case too.
  const Geometry g = geometry(d, in, w, out, false);
  return uint64_t(int64_t(in.dims[2]) * g.plan.chanStride) * sizeof(float);
}

bool nk_direct_copies_input(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out) {
  if (in.dims[3] != 1) return false;
  // Not a depthwise layer: its threads each copy and compute their own channels, so one thread's outputs would
  // land on input channels another has not copied yet (and output channels larger than the input's on the next
  // channel even on one thread).
  const Geometry g = geometry(d, in, w, out, kernelIsa() != KernelIsa::kBaseline);
  return !g.depthwise && !g.plan.direct;
}

bool nk_direct_channel_lanes(const NkConvDesc* d, const TensorDesc& w) {
  // A stride-2 layer read as it is saves the phase-plane copy, which costs about as much as the register block's
  // arithmetic when the input does not fit the second-level cache (the backbone's stride-2 layers of 16 to 128
  // input channels). With few input channels (the stem's one) a position's sums are short and the register
  // block on phase planes is the faster one.
  constexpr uint64_t kLaneStridedChannels = 16;
  return d->group == 1 && w.dims[3] % uint64_t(kDirectLaneBlock) == 0 && lanesReadInPlace(d, w) &&
         w.dims[2] >= kLaneStridedChannels && kernelIsa() == KernelIsa::kAvx512;
}

uint64_t nk_direct_packed_bytes(const NkConvDesc* d, const TensorDesc& w) {
  const uint64_t taps = w.dims[0] * w.dims[1], cg = w.dims[2], oc = w.dims[3], groups = d->group;
  const uint64_t ocg = oc / groups;
  const uint64_t n = uint64_t(nk_direct_channel_lanes(d, w) ? kDirectLaneBlock : kDirectChannelBlock);
  const uint64_t blocks = (ocg + n - 1) / n;
  return groups * blocks * n * cg * taps * sizeof(float);
}

void nk_direct_pack(const NkConvDesc* d, const TensorDesc& wd, const float* w, float* packed) {
  const int64_t taps = int64_t(wd.dims[0] * wd.dims[1]), cg = int64_t(wd.dims[2]), oc = int64_t(wd.dims[3]);
  const int64_t groups = d->group, ocg = oc / groups;
  const int64_t n = nk_direct_channel_lanes(d, wd) ? kDirectLaneBlock : kDirectChannelBlock;
  const int64_t blocks = (ocg + n - 1) / n;
  // [group][channel block][input channel][tap][n]: one micro-kernel step reads n consecutive weights.
  for (int64_t g = 0; g < groups; ++g)
    for (int64_t b = 0; b < blocks; ++b)
      for (int64_t ci = 0; ci < cg; ++ci)
        for (int64_t t = 0; t < taps; ++t)
          for (int64_t k = 0; k < n; ++k) {
            const int64_t o = b * n + k;
            *packed++ = o < ocg ? w[((g * ocg + o) * cg + ci) * taps + t] : 0.f;
          }
}
}  // namespace hpc::nxrwrapper
