/*
 * Rearranges tensor elements without doing arithmetic on their values: the kernels turn a position
 * in one tensor into a position in the other and copy what lies there. Positions follow a dense
 * layout in which dims[0] varies fastest, so element (i0, i1, i2, i3) sits at i0 + dims[0] * (i1 +
 * dims[1] * (i2 + dims[2] * i3)). Types, pointers and shapes are checked before the first byte is
 * written, so an error status leaves the outputs untouched. The context argument is ignored and
 * nothing is kept between calls.
 */
#include "nxrwrapper/kernels/nk_movement.h"

#include <cstring>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

bool isFloat(int32_t t) { return t == kFloat32 || t == kFloat64; }

// A null pointer passes as long as its own tensor has a count of 0. Callers test the result as a
// condition, which relies on kSuccess being 0.
int32_t checkPair(const TensorDesc& in, const void* x, const TensorDesc& out, const void* y) {
  if (out.dataType != in.dataType) return kInvalidArguments;
  if ((in.count && !x) || (out.count && !y)) return kNullPointer;
  return kSuccess;
}

// Copies element `from` of x to element `to` of y, for elements of `size` bytes.
inline void move(const void* x, uint64_t from, void* y, uint64_t to, uint64_t size) {
  std::memcpy(static_cast<uint8_t*>(y) + to * size, static_cast<const uint8_t*>(x) + from * size, size);
}

}  // namespace

int32_t nk_slice_forward(const void*, int32_t axis, const TensorDesc& in, const void* x, uint64_t n,
                         const TensorDesc* const* outs, void* const* ys) {
  if (axis < 0 || axis > 3 || n == 0 || !outs || !ys) return kInvalidArguments;
  if (in.count && !x) return kNullPointer;
  const uint64_t size = elementSize(in.dataType);
  uint64_t inner = size, outer = 1, total = 0;
  // Starting from the element size makes inner a byte count, while outer counts blocks. For 4-byte
  // elements of dims (4, 3, 2, 1) and axis 1, inner is 16 bytes and outer is 2.
  for (int d = 0; d < axis; ++d) inner *= in.dims[d];
  for (int d = axis + 1; d < 4; ++d) outer *= in.dims[d];
  for (uint64_t k = 0; k < n; ++k) {
    if (!outs[k] || outs[k]->dataType != in.dataType) return kInvalidArguments;
    for (int d = 0; d < 4; ++d)
      if (d != axis && outs[k]->dims[d] != in.dims[d]) return kMismatchedDimensions;
    total += outs[k]->dims[axis];
    if (outs[k]->count && !ys[k]) return kNullPointer;
  }
  // The pieces must fill the axis exactly: a larger total would read past the end of a row, a
  // smaller one would drop its tail.
  if (total != in.dims[axis]) return kMismatchedDimensions;
  const uint64_t row = inner * in.dims[axis];
  uint64_t offset = 0;
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t piece = inner * outs[k]->dims[axis];
    // Every block of the input holds the pieces one after another, and offset is where piece k
    // begins in it. In the example above, outputs of 1 and 2 along the axis take bytes 0 to 15 and
    // 16 to 47 of each 48-byte row.
    for (uint64_t t = 0; t < outer; ++t)
      std::memcpy(static_cast<uint8_t*>(ys[k]) + t * piece, static_cast<const uint8_t*>(x) + t * row + offset, piece);
    offset += piece;
  }
  return kSuccess;
}

int32_t nk_permute_forward(const void*, const int32_t order[4], const TensorDesc& in, const void* x,
                           const TensorDesc& out, void* y) {
  if (!isFloat(in.dataType)) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  // Four entries in 0..3 without a repeat are necessarily a permutation, so no input dimension is
  // dropped or read twice.
  bool seen[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    if (order[i] < 0 || order[i] > 3 || seen[order[i]]) return kInvalidArguments;
    seen[order[i]] = true;
    if (out.dims[i] != in.dims[order[i]]) return kMismatchedDimensions;
  }
  // Distance in elements between neighbours along each input dimension. With input dims (2, 3, 1,
  // 1) and order {1, 0, 2, 3}, the strides are {1, 2, 6, 6}, and output (i0 = 1, i1 = 1) at
  // position 4 reads input element 1 * 2 + 1 * 1 = 3.
  uint64_t inStride[4] = {1, in.dims[0], in.dims[0] * in.dims[1], in.dims[0] * in.dims[1] * in.dims[2]};
  const uint64_t size = elementSize(in.dataType);
  // k simply counts up, which is right only because the loops run with output dimension 0
  // innermost.
  uint64_t k = 0;
  for (uint64_t i3 = 0; i3 < out.dims[3]; ++i3)
    for (uint64_t i2 = 0; i2 < out.dims[2]; ++i2)
      for (uint64_t i1 = 0; i1 < out.dims[1]; ++i1)
        for (uint64_t i0 = 0; i0 < out.dims[0]; ++i0, ++k) {
          const uint64_t from = i0 * inStride[order[0]] + i1 * inStride[order[1]] + i2 * inStride[order[2]] +
                                i3 * inStride[order[3]];
          move(x, from, y, k, size);
        }
  return kSuccess;
}

int32_t nk_crop_forward(const void*, const TensorDesc& in, const void* x, const TensorDesc& out, void* y) {
  if (!isFloat(in.dataType)) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  // This has to come before the offsets are computed, as the unsigned differences would wrap
  // around for an output larger than the input.
  if (out.dims[0] > in.dims[0] || out.dims[1] > in.dims[1]) return kInvalidArguments;
  if (out.dims[2] != in.dims[2] || out.dims[3] != in.dims[3]) return kMismatchedDimensions;
  // An odd difference leaves the extra row or column at the far end: going from width 5 to 2 skips
  // 1 column in front and 2 behind.
  const uint64_t offH = (in.dims[1] - out.dims[1]) / 2, offW = (in.dims[0] - out.dims[0]) / 2;
  const uint64_t size = elementSize(in.dataType), planes = in.dims[2] * in.dims[3];
  for (uint64_t p = 0; p < planes; ++p)
    for (uint64_t r = 0; r < out.dims[1]; ++r) {
      const uint64_t from = (p * in.dims[1] + offH + r) * in.dims[0] + offW;
      const uint64_t to = (p * out.dims[1] + r) * out.dims[0];
      std::memcpy(static_cast<uint8_t*>(y) + to * size, static_cast<const uint8_t*>(x) + from * size,
                  out.dims[0] * size);
    }
  return kSuccess;
}

int32_t nk_channel_shuffle_forward(const void*, uint64_t group, const TensorDesc& in, const void* x,
                                   const TensorDesc& out, void* y) {
  const uint64_t size = elementSize(in.dataType);
  if (in.dataType != kFloat32 && in.dataType != kFloat16) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  for (int d = 0; d < 4; ++d)
    if (out.dims[d] != in.dims[d]) return kMismatchedDimensions;
  const uint64_t channels = in.dims[2];
  // Testing group for 0 first protects the remainder. Zero channels pass and give q = 0, but the
  // channel loop then never runs, so c % q is not evaluated.
  if (group == 0 || channels % group != 0) return kInvalidArguments;
  const uint64_t q = channels / group, plane = in.dims[0] * in.dims[1];
  for (uint64_t n = 0; n < in.dims[3]; ++n)
    for (uint64_t c = 0; c < channels; ++c) {
      // Channels are seen as a group x q table that is written out transposed. With 6 channels and
      // group 2, q is 3, channel 1 goes to 2 and channel 3 to 1, so the output order is 0, 3, 1,
      // 4, 2, 5.
      const uint64_t to = (c % q) * group + c / q;
      std::memcpy(static_cast<uint8_t*>(y) + ((n * channels + to) * plane) * size,
                  static_cast<const uint8_t*>(x) + ((n * channels + c) * plane) * size, plane * size);
    }
  return kSuccess;
}

int32_t nk_nn_upsample_forward(const void*, uint64_t resize, const TensorDesc& in, const void* x,
                               const TensorDesc& out, void* y) {
  if (in.dataType != kFloat32) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  if (resize == 0) return kInvalidArguments;
  if (out.dims[0] != in.dims[0] * resize || out.dims[1] != in.dims[1] * resize || out.dims[2] != in.dims[2] ||
      out.dims[3] != in.dims[3])
    return kMismatchedDimensions;
  const auto* xs = static_cast<const float*>(x);
  auto* ys = static_cast<float*>(y);
  const uint64_t planes = in.dims[2] * in.dims[3], w = in.dims[0], h = in.dims[1], ow = out.dims[0], oh = out.dims[1];
  // Integer division maps each output position back to its source: with resize 2, output columns 0
  // and 1 read input column 0, and columns 2 and 3 read column 1.
  for (uint64_t p = 0; p < planes; ++p)
    for (uint64_t r = 0; r < oh; ++r)
      for (uint64_t c = 0; c < ow; ++c) ys[(p * oh + r) * ow + c] = xs[(p * h + r / resize) * w + c / resize];
  return kSuccess;
}

int32_t nk_exchange_forward(const void*, const TensorDesc& in, const void* x, const TensorDesc& out, void* y) {
  if (!isFloat(in.dataType)) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  // Top (N, C, H, W) = (W, N, C, H) of the bottom, innermost first.
  if (out.dims[0] != in.dims[1] || out.dims[1] != in.dims[2] || out.dims[2] != in.dims[3] || out.dims[3] != in.dims[0])
    return kMismatchedDimensions;
  // Moving the innermost dimension to the outermost place is a matrix transpose once the other
  // three are folded into rows. With 3 rows and 2 columns, the element at r = 2, c = 0 moves from
  // position 4 to position 2.
  const uint64_t rows = in.dims[1] * in.dims[2] * in.dims[3], cols = in.dims[0], size = elementSize(in.dataType);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c) move(x, r * cols + c, y, c * rows + r, size);
  return kSuccess;
}

int32_t nk_mirror_forward(const void*, const TensorDesc& in, const void* x, const TensorDesc& out, void* y) {
  // Only the element width matters here, since values are moved as raw bytes; the fixed 4 in the
  // copy below depends on this test.
  if (elementSize(in.dataType) != 4) return kNotSupported;
  if (int32_t s = checkPair(in, x, out, y)) return s;
  for (int d = 0; d < 4; ++d)
    if (out.dims[d] != in.dims[d]) return kMismatchedDimensions;
  if (x == y) return kInvalidArguments;  // the reversal would read what it already wrote
  // A width of 0 would divide by zero, so 1 stands in for it, and the loop condition then skips
  // the work.
  const uint64_t w = in.dims[0], rows = in.count / (w ? w : 1);
  for (uint64_t r = 0; r < rows && w; ++r)
    for (uint64_t i = 0; i < w; ++i) move(x, r * w + (w - 1 - i), y, r * w + i, 4);
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
