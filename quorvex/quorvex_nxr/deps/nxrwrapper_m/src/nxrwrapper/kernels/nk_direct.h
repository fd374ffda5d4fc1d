// Direct convolution: the DIRECT algorithm's bodies, on the NCHW layout as it is (no layer before or after needs a
// reorder). Three bodies, each for the layers it alone makes fast:
// - the register-blocked body (every instruction set) keeps kDirectChannelBlock output channels times a run of
//   output positions in registers. It reads zero-padded copies of the input ("prepared planes", split into
//   stride x stride phase planes when the stride is above 1, so every tap of every position is one contiguous
//   read at a fixed offset; large inputs are copied band by band of output rows, so the copies stay in the
//   second-level cache), or, for a 1x1 stride-1 layer without padding, the input tensor itself;
// - the channel-lane body (512-bit set only) puts 16 output channels in the vector lanes and reads a stride-2
//   input as it is: the phase-plane copy of such a layer costs about as much as its arithmetic;
// - the depthwise body computes one channel at a time on its prepared planes.
// The bias and an activation that follows are applied on the way out.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Output channels one register block keeps in registers; the packed weights are padded to a multiple of it.
constexpr int64_t kDirectChannelBlock = 8;
// Output channels per packed block of the channel-lane body: one 512-bit vector of them.
constexpr int64_t kDirectLaneBlock = 16;
// The most taps and input values per output (input channels x taps) of a layer the channel-lane body takes: they
// bound the copied windows of its border positions, which live on the stack (nk_direct_lanes.cpp).
constexpr int64_t kLaneInPlaceTaps = 64;
constexpr int64_t kLaneInPlaceDepth = 4096;

// Every convolution of 32-bit floats with one stride in both directions (others take the reference loops).
bool nk_direct_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
uint64_t nk_direct_workspace(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
// One batch item, not depthwise, whose input the forward can copy whole into the workspace before it computes
// anything (it does so when the epilogue says the output overlaps the input).
bool nk_direct_copies_input(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w, const TensorDesc& out);
// True when the layer's weights are packed for the channel-lane body: one group, output channels in whole blocks
// of kDirectLaneBlock, 512-bit bodies, stride 2 with at least 16 input channels and within kLaneInPlaceTaps and
// kLaneInPlaceDepth. Fixed by the weights' shape and the descriptor alone, so the packing at prepare and every
// forward agree.
bool nk_direct_channel_lanes(const NkConvDesc* d, const TensorDesc& w);
uint64_t nk_direct_packed_bytes(const NkConvDesc* d, const TensorDesc& w);
void nk_direct_pack(const NkConvDesc* d, const TensorDesc& wd, const float* w, float* packed);
// b and e may be null. With threads above 1 the work is shared out among that many threads; every output value
// sees the same products in the same order whatever the thread count.
void nk_direct_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* packed,
                       const float* b, const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                       const NkEpilogue* e, int32_t threads = 1);

}  // namespace hpc::nxrwrapper
