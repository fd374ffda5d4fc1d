/*
 * Joins tensors along one axis by copying contiguous runs of bytes. The shape rule validates the
 * inputs and adds up their extents on the axis, and the forward pass applies the same rule to the
 * output description before it copies. Since only bytes are moved, the element type matters only
 * for its size.
 */
#include "nxrwrapper/kernels/nk_concat.h"

#include <cstring>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

bool knownType(int32_t t) { return t == 31 || t == 51 || t == 71 || t == 91 || t == 101 || t == 111; }

}  // namespace

int32_t nk_concat_shape(int32_t axis, uint64_t n, const TensorDesc* const* ins, uint64_t out[4]) {
  if (n == 0 || !ins || axis < 0 || axis > 3) return kInvalidArguments;
  for (uint64_t k = 0; k < n; ++k) {
    if (!ins[k] || ins[k]->ndims != 4 || !knownType(ins[k]->dataType)) return kInvalidArguments;
    if (ins[k]->dataType != ins[0]->dataType) return kInvalidArguments;
  }
  for (int d = 0; d < 4; ++d) out[d] = ins[0]->dims[d];
  out[axis] = 0;
  for (uint64_t k = 0; k < n; ++k) {
    for (int d = 0; d < 4; ++d)
      if (d != axis && ins[k]->dims[d] != ins[0]->dims[d]) return kMismatchedDimensions;
    out[axis] += ins[k]->dims[axis];
  }
  return kSuccess;
}

int32_t nk_concat_forward(const void*, int32_t axis, uint64_t n, const TensorDesc* const* ins,
                          const void* const* xs, const TensorDesc& out, void* y) {
  uint64_t shape[4];
  if (int32_t s = nk_concat_shape(axis, n, ins, shape)) return s;
  for (int d = 0; d < 4; ++d)
    if (out.dims[d] != shape[d]) return kMismatchedDimensions;
  if (out.dataType != ins[0]->dataType) return kInvalidArguments;
  if (!xs || !y) return kNullPointer;
  const uint64_t element = elementSize(out.dataType);
  // One run covers the dimensions up to and including the axis, and outer counts the runs. For 4 x
  // 3 planes of 4-byte elements joined on axis 2, inner is 48, so inputs of 2 and 3 channels have
  // rows of 96 and 144 bytes, placed at offsets 0 and 96 of each 240-byte output row.
  uint64_t inner = element, outer = 1;
  for (int d = 0; d < axis; ++d) inner *= out.dims[d];
  for (int d = axis + 1; d < 4; ++d) outer *= out.dims[d];
  const uint64_t outRow = inner * out.dims[axis];
  auto* dst = static_cast<uint8_t*>(y);
  uint64_t offset = 0;
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t row = inner * ins[k]->dims[axis];
    if (row && outer && !xs[k]) return kNullPointer;
    const auto* src = static_cast<const uint8_t*>(xs[k]);
    for (uint64_t o = 0; o < outer; ++o) std::memcpy(dst + o * outRow + offset, src + o * row, row);
    offset += row;
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
