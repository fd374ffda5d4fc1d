// Winograd F(4x4, 3x3): a 3x3 stride-1 convolution as 36 matrix products on transformed 6x6 input tiles, each
// giving a 4x4 block of outputs (2.25 multiplies per output and input channel instead of 9).
//
// The interpolation points are 0, 1, -1, 2, -2 and infinity. The output's tiles are numbered row by row over the
// whole plane and cut into blocks of a few vectors of tiles; a block's transformed input (36 x channels x tiles)
// stays in the second-level cache while every block of 8 output channels multiplies its transformed weights by
// it (tiles in the vector lanes, 8 channels broadcast), and the 36 products of those 8 channels go straight
// through the output transform, which adds the bias, applies the activation and stores the 4x4 blocks. A block
// of tiles and of output channels is one piece of work, so the values never depend on how the pieces are shared
// out among threads.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Output channels per packed block of transformed weights (the rows of the product's register block).
constexpr int64_t kWino4ChannelBlock = 8;
// Tiles per vector of the product (the vector lanes of the widest body).
constexpr int64_t kWino4TileVector = 16;

// Taken for 3x3, stride 1, no dilation, one group, from kWino4MinChannels input and output channels on: at 8 it
// is as fast as the direct convolution, from 12 on clearly faster (measured at 96x72 and 384x288); with fewer,
// the transforms cost more than the four times fewer multiplies save. Never depends on the input's height and
// width, so a reshaped layer keeps its packed weights.
constexpr uint64_t kWino4MinChannels = 8;
bool nk_winograd4x4_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight,
                            const TensorDesc& out);
uint64_t nk_winograd4x4_packed_bytes(const TensorDesc& weight);
// packed: per block of kWino4ChannelBlock output channels (the last one padded with zero weights), the 36
// transformed kernels G g G^T, each input channels x kWino4ChannelBlock.
void nk_winograd4x4_pack(const TensorDesc& weight, const float* w, float* packed);
// b and e may be null; the activation is applied as the outputs are stored. An output that overlaps the input
// (e->overlapsInput) is written only after all of the input has been read (from a copy when the blocks of tiles
// follow each other). With threads above 1 the blocks of tiles and of output channels are shared out among that
// many threads. kAllocationFailed when the scratch cannot be had.
int32_t nk_winograd4x4_forward(const TensorDesc& in, const float* x, const float* packed, const float* b,
                               const NkConvDesc* d, const TensorDesc& out, float* y, const NkEpilogue* e,
                               int32_t threads = 1);

// One image's geometry for the bodies.
struct NkWino4Plan {
  int64_t c = 0, oc = 0;         // input and output channels
  int64_t h = 0, w = 0;          // input height and width
  int64_t oh = 0, ow = 0;        // output height and width
  int64_t ph = 0, pw = 0;        // padding above and left
  int64_t tw = 0, tiles = 0;     // tiles per row, tiles of the plane
  int64_t blockTiles = 0;        // tiles per block (a multiple of kWino4TileVector)
  // Floats between two of the 36 elements' matrices of a block's transformed input (channels x blockTiles) and
  // of its products (kWino4ChannelBlock x blockTiles): one cache line more than those, as a whole number of
  // pages would put the 36 stores or loads of one tile in one set of the first-level cache.
  int64_t vStride = 0, mStride = 0;
  int64_t hFloats = 0;  // a block's rows transformed across
};

// Floats of one block's transformed input (v below) and of the rest of a block's scratch (h, m and s below).
int64_t nk_wino4_input_floats(const NkWino4Plan& p);
int64_t nk_wino4_work_floats(const NkWino4Plan& p);

// The instruction-set bodies (one translation unit each, compiled for its set). Tiles [t0, t1) of one image
// (t1 - t0 <= blockTiles); v holds their transformed input (nk_wino4_input_floats), h, m and s are scratch of the
// sizes the body's file describes.
#define NK_WINO4_BODY_DECL(ns)                                                                                     \
  namespace ns {                                                                                                   \
  /* The input transform of input channels [c0, c1) of image x into v; with stream, v is stored past the caches \
     (it is read by other threads, whose copies a store through the cache would first have to take back). */     \
  void input(const NkWino4Plan& p, const float* x, int64_t t0, int64_t t1, int64_t c0, int64_t c1, float* v,       \
             float* h, bool stream);                                                                               \
  /* The products and output transforms of output channel blocks [cb0, cb1), with bias b (or null) and the      \
     activation e, into the image's output y; with stream, its whole cache lines are stored past the caches. */   \
  void multiply(const NkWino4Plan& p, const float* v, const float* packed, const float* b, const NkEpilogue& e,   \
                float* y, int64_t t0, int64_t t1, int64_t cb0, int64_t cb1, float* m, float* s, bool stream);      \
  }
NK_WINO4_BODY_DECL(nk_wino4_avx512)
NK_WINO4_BODY_DECL(nk_wino4_avx2)
NK_WINO4_BODY_DECL(nk_wino4_base)
#undef NK_WINO4_BODY_DECL

}  // namespace hpc::nxrwrapper
