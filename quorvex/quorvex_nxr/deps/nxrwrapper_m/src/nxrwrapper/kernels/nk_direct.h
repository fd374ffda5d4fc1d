// Direct convolution on prepared input planes: the body of the DIRECT algorithm.
//
// The input of each channel is copied into zero-padded planes (split into stride x stride phase planes when the
// stride is above 1; large inputs band by band of output rows, so the copies stay in the second-level cache),
// so every kernel tap of every output position is one contiguous read at a fixed offset. Output positions are
// numbered over the padded row width; the few positions past the output's width are computed and dropped when
// stored. Register-blocked micro-kernels keep 8 output channels times a run of output positions in registers;
// the bias and an activation that follows are applied on the way out. A 1x1 stride-1 convolution without
// padding, (512-bit bodies) a stride-1 3x3 one with one padding row and column a side
// and a stride-2 one on the channel-lane bodies read the input tensor as it is. The layout stays NCHW throughout,
// so no layer before or after needs a reorder.
#pragma once

#include <cstdint>
#include <vector>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Output channels one micro-kernel keeps in registers; the packed weights are padded to a multiple of it.
constexpr int64_t kDirectChannelBlock = 8;
// Output channels per packed block of the channel-lane bodies (see NkDirectPlan::channelLanes).
constexpr int64_t kDirectLaneBlock = 16;
// The most taps and input values per output (input channels x taps) of a layer the channel-lane body reads as it
// is (NkDirectPlan::channelLanes): they bound the copied border windows (nk_direct_lanes.cpp).
constexpr int64_t kLaneInPlaceTaps = 64;
constexpr int64_t kLaneInPlaceDepth = 4096;

// Geometry of one convolution over the prepared planes.
struct NkDirectPlan {
  int64_t cg = 0, ocg = 0;          // channels per group: input, output
  int64_t taps = 0;                 // kernel height x width
  std::vector<int64_t> tapOffset;   // per tap: offset in the channel's prepared block
  int64_t chanStride = 0;           // floats between two channels' prepared blocks
  int64_t wq = 0, oh = 0, ow = 0;   // position row width, output height and width
  bool direct = false;              // the input tensor is read as it is (1x1, stride 1, no padding; see edgeMasked)
  // How the prepared planes are made: stride (phases per direction), floats per phase plane, phase rows,
  // padding, input height and width.
  int64_t s = 1, planeLen = 0, hq = 0, ph = 0, pw = 0, h = 0, iw = 0;
  // Kernel extent and dilation.
  int64_t kh = 0, kw = 0, dh = 1, dw = 1;
  int64_t yPlane = 0;  // floats between two output channels (the whole output plane, also for a band of rows)
  int64_t xPlane = 0;  // floats between two input channels of the tensor
  // Output channels in the vector lanes (stride 2, 512-bit bodies): each input value is broadcast against a vector
  // of 16 output channels' weights, on the input tensor as it is (no phase planes; on a copy of it when the output
  // overlaps it). Positions are the output's own (wq = ow), tapOffset holds each tap's offset in an input channel
  // (row * iw + column) and chanStride = xPlane. The weights are packed in blocks of kDirectLaneBlock channels;
  // conv() then takes the whole layer's arrays rebased by its first channel (w at that channel's block offset,
  // bias and y at that channel).
  bool channelLanes = false;
  // Stride-1 3x3 planes with one padding column a side and 512-bit bodies: the rows are stored wq = iw apart with
  // no padding columns, each one float on (so tap (i, j) of position p is at p + i * wq + j), and the register
  // block masks out the taps that fall on a padding column. Every position is then an output one: none of the
  // padded row width's extra columns is computed. With `direct` too (one padding row a side, an output that does
  // not overwrite the input) the input tensor is read as it is: the taps above its first row and below its last
  // are masked as well.
  bool edgeMasked = false;
  // Runs per output row, when the runs follow the output's rows (each row's positions from its first one, the
  // last run of a row short) instead of the whole position grid: no padding column is computed and the stores
  // start where the output's rows do. Zero for runs over the grid.
  int64_t rowRuns = 0;
  // A piece of a layer shared among threads: the input it reads was written by the previous layer's pieces on
  // other threads, so it is not in this thread's caches even when it would fit them (a hint; results are the
  // same either way).
  bool coldInput = false;
};

// Every convolution of 32-bit floats with one stride in both directions (others take the reference loops).
bool nk_direct_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
uint64_t nk_direct_workspace(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
// One batch item, not depthwise, whose input the forward can copy whole into the workspace before it computes
// anything (it does so when the epilogue says the output overlaps the input).
bool nk_direct_copies_input(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
// True when the layer's weights are packed for the channel-lane body: one group, output channels in whole blocks of
// kDirectLaneBlock, 512-bit bodies, stride 2 with at least 16 input channels and within kLaneInPlaceTaps and
// kLaneInPlaceDepth. Fixed by the weights' shape and the descriptor alone, so the packing at prepare and every
// forward agree.
bool nk_direct_channel_lanes(const NkConvDesc* d, const TensorDesc& w);
uint64_t nk_direct_packed_bytes(const NkConvDesc* d, const TensorDesc& w);
void nk_direct_pack(const NkConvDesc* d, const TensorDesc& wd, const float* w, float* packed);
// b and e may be null. With threads above 1 the output channels are shared out among that many threads.
void nk_direct_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* packed,
                       const float* b, const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                       const NkEpilogue* e, int32_t threads = 1);

// The instruction-set bodies (one translation unit each, compiled for its set).
#define NK_DIRECT_BODY_DECL(ns)                                                                                   \
  namespace ns {                                                                                                  \
  /* Position runs [run0, run1) of runPositions() positions each (the last one, or each row's last one with \
     NkDirectPlan::rowRuns, may be short). */                                                                    \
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
// The channel-lane body (512-bit only): conv() of a plan with channelLanes.
namespace nk_direct_lanes {
void conv(const NkDirectPlan& p, const float* x, const float* w, const float* b, const NkEpilogue& e, int64_t oc0,
          float* y, int64_t run0, int64_t run1);
}

}  // namespace hpc::nxrwrapper
