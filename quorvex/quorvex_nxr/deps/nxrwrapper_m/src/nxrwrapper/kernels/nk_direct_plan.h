// How the direct convolution lays out one layer (internal to the nk_direct files): which body computes it, what it
// reads (prepared planes or the input tensor as it is) and how its output rows are cut into bands.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_direct.h"

namespace hpc::nxrwrapper::nk_direct_plan {

// Floats of prepared input one band may hold: half the second-level cache.
constexpr int64_t kBandBudget = (int64_t(512) << 10) / int64_t(sizeof(float));

struct Geometry {
  NkDirectPlan plan;
  bool depthwise = false;
};

// inPlaceAllowed: the body can read the tensor as it is (masked reads); inputKept: the output does not overwrite
// the input as it goes, so a stride-1 3x3 layer and a stride-2 one on the channel-lane bodies may read it in place.
Geometry geometry(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out,
                  bool inPlaceAllowed, bool inputKept = false);
// Output rows per band: the prepared input of one band of `channels` channels stays in half the second-level
// cache. The whole output when that already holds.
int64_t bandRows(const NkDirectPlan& p, int64_t channels);
// The plan of output rows [oy0, oy1) on planes prepared from just the input rows they read (from *row0 on).
NkDirectPlan band(const NkDirectPlan& full, const NkConvDesc* d, int64_t oy0, int64_t oy1, int64_t* row0);
// The runs of span positions that cover the plan's output.
int64_t runsOf(const NkDirectPlan& p, int64_t span);
// Runs along the output's rows where they are no more than over the position grid (a strided layer's few
// padding columns a row cost more than the short last run of each row when its rows are a few runs wide); never
// for the channel-lane bodies, which have their own tiles, nor for a tensor read in place.
void pickRuns(NkDirectPlan* p, int64_t span);
// The body reads the input tensor itself, not prepared planes.
inline bool readsTensor(const NkDirectPlan& p) { return p.direct || p.channelLanes; }

}  // namespace hpc::nxrwrapper::nk_direct_plan
