// How the direct convolution lays out one layer (internal to the nk_direct files): what its body reads (prepared
// planes or the input tensor as it is), where each tap lies, and how the output rows are cut into bands; and the
// bodies' entry points.
#pragma once

#include <cstdint>
#include <vector>

#include "nxrwrapper/kernels/nk_direct.h"

namespace hpc::nxrwrapper {

// Geometry of one convolution over the prepared planes (or the input tensor read as it is). Output positions are
// numbered over rows wq wide: on planes the few positions past the output's width are computed and dropped when
// stored.
struct NkDirectPlan {
  int64_t cg = 0, ocg = 0;          // channels per group: input, output
  int64_t taps = 0;                 // kernel height x width
  std::vector<int64_t> tapOffset;   // per tap: offset in the channel's prepared block
  int64_t chanStride = 0;           // floats between two channels' prepared blocks
  int64_t wq = 0, oh = 0, ow = 0;   // position row width, output height and width
  bool direct = false;              // the input tensor is read as it is (1x1, stride 1, no padding)
  // How the prepared planes are made: stride (phases per direction), floats per phase plane, phase rows,
  // padding, input height and width.
  int64_t s = 1, planeLen = 0, hq = 0, ph = 0, pw = 0, h = 0, iw = 0;
  // Kernel extent and dilation.
  int64_t kh = 0, kw = 0, dh = 1, dw = 1;
  int64_t yPlane = 0;  // floats between two output channels (the whole output plane, also for a band of rows)
  int64_t xPlane = 0;  // floats between two input channels of the tensor
  // The channel-lane body (nk_direct_channel_lanes), on the input tensor as it is (on a copy of it when the
  // output overlaps it). Positions are the output's own (wq = ow), tapOffset holds each tap's offset in an input
  // channel (row * iw + column) and chanStride = xPlane. The weights are packed in blocks of kDirectLaneBlock
  // channels; conv() then takes the whole layer's arrays rebased by its first channel (w at that channel's block
  // offset, bias and y at that channel).
  bool channelLanes = false;
  // Runs per output row, when the runs follow the output's rows (each row's positions from its first one, the
  // last run of a row short) instead of the whole position grid: no padding column is computed and every run's
  // stores start where an output row does, whole vectors but for a row's last one (pickRuns). Zero for runs over
  // the grid.
  int64_t rowRuns = 0;
  // A piece of a layer shared among threads: the input it reads was written by the previous layer's pieces on
  // other threads, so it is not in this thread's caches even when it would fit them (the channel-lane body asks
  // for it ahead; a hint, results are the same either way).
  bool coldInput = false;
};

// The instruction-set bodies (one translation unit each, compiled for its set: nk_direct_body.inl).
#define NK_DIRECT_BODY_DECL(ns)                                                                                   \
  namespace ns {                                                                                                  \
  /* Position runs [run0, run1) of runPositions() positions each (the last one may be short). */                \
  void conv(const NkDirectPlan& p, const float* x, const float* w, const float* b, const NkEpilogue& e,          \
            int64_t oc0, float* y, int64_t run0, int64_t run1);                                                   \
  int64_t runPositions();                                                                                         \
  void depthwise(const NkDirectPlan& p, int64_t channels, int64_t c0, const float* x, const float* w,          \
                 const float* b, const NkEpilogue& e, float* y);                                                  \
  /* Phase rows [rq0, rq1) of every phase plane; the slack past the planes' rows with the last of them. */     \
  void prepare(const NkDirectPlan& p, const float* x, int64_t channels, int64_t rq0, int64_t rq1, float* dst);  \
  }
NK_DIRECT_BODY_DECL(nk_direct_avx512)
NK_DIRECT_BODY_DECL(nk_direct_avx2)
NK_DIRECT_BODY_DECL(nk_direct_base)
#undef NK_DIRECT_BODY_DECL
// The channel-lane body (512-bit set only): conv() of a plan with channelLanes, in the 512-bit body's runs.
namespace nk_direct_lanes {
void conv(const NkDirectPlan& p, const float* x, const float* w, const float* b, const NkEpilogue& e, int64_t oc0,
          float* y, int64_t run0, int64_t run1);
}

namespace nk_direct_plan {

// Bytes of the second-level cache of one core.
constexpr int64_t kSecondLevelCache = int64_t(1) << 20;
// Floats of prepared input one band may hold: half the second-level cache, so the band's planes stay there while
// every block of output channels passes over them, with room for the weights and the output.
constexpr int64_t kBandBudget = kSecondLevelCache / 2 / int64_t(sizeof(float));

struct Geometry {
  NkDirectPlan plan;
  bool depthwise = false;
};

// inPlaceAllowed: the body can read the tensor as it is (the 1x1 layer's last run under a mask, which the
// baseline body has not).
Geometry geometry(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out,
                  bool inPlaceAllowed);
// Output rows per band: the prepared input of one band of `channels` channels stays within kBandBudget. The whole
// output when that already holds.
int64_t bandRows(const NkDirectPlan& p, int64_t channels);
// The plan of output rows [oy0, oy1) on planes prepared from just the input rows they read (from *row0 on).
NkDirectPlan band(const NkDirectPlan& full, const NkConvDesc* d, int64_t oy0, int64_t oy1, int64_t* row0);
// The runs of span positions that cover the plan's output.
int64_t runsOf(const NkDirectPlan& p, int64_t span);
// Runs along the output's rows where they are no more than over the position grid: then no vector straddles two
// output rows, whose stores would go lane by lane (without it the 288x384 backbone, whose stem rows are four runs
// wide, took 4 % longer on one thread); never for the channel-lane body, which has its own tiles, nor for a tensor
// read in place.
void pickRuns(NkDirectPlan* p, int64_t span);
// The body reads the input tensor itself, not prepared planes.
inline bool readsTensor(const NkDirectPlan& p) { return p.direct || p.channelLanes; }

}  // namespace nk_direct_plan

}  // namespace hpc::nxrwrapper
