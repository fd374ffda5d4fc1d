// Shape and matrix kernels on 4-dim tensors (dims innermost first: W, H, C, N): reversal along the
// outermost axis or of marked sequence segments, axis permutation, batched matrix products in four
// transpose modes and the shape rule of the two-input batched product. Status 0 success, 1 unsupported
// type, 7 invalid arguments, 9 mismatched dimensions, 255 a malformed segment indicator.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Tensor;

constexpr int32_t kMalformedSegment = 255;

// The engine splits work above the kernels; OpenBLAS's own pool would only oversubscribe the cores. Called
// before the first product of these kernels.
void nk_blas_single_thread();

// Blocks of the outermost axis in reverse order, whatever the element type.
int32_t nk_reverse_blocks(const Tensor& in, const void* x, void* y);
// 0 when a tensor is missing; 9 unless all three are 4-dim; 7 unless both bottoms share type 32 or 64-bit
// float, the indicator's C and N equal the data's and the top has the data's dims.
int32_t nk_reverse_check(const Tensor* indicator, const Tensor* data, const Tensor* top);
// Each marked segment of each sequence reversed in time: a segment of L steps starts with -L and goes on
// with 1; 0 ends a sequence. Segments already written stay written when a malformed one stops the run.
int32_t nk_reverse_run(const Tensor& indicator, const void* ind, const Tensor& data, const void* x, const Tensor& top,
                       void* y);

struct NkTransposeDesc {
  uint32_t inStride[4] = {1, 1, 1, 1};
  uint32_t outStride[4] = {1, 1, 1, 1};
  uint32_t perm[4] = {0, 1, 2, 3};  // output dim i takes input dim perm[i]
};

// The output dims and the strides of both sides; 7 when a stride does not fit 32 bits.
int32_t nk_transpose_set(NkTransposeDesc* d, const Tensor& in, uint64_t out[4]);
// 32-bit and 16-bit elements; 1 for any other type.
int32_t nk_transpose_run(const NkTransposeDesc& d, const Tensor& in, const void* x, void* y);

// Modes: 1 A B, 2 A B^T, 3 A^T B, 4 A^T B^T. 7 for another mode.
int32_t nk_matmul_shape(int32_t mode, const Tensor& a, const Tensor& b, uint64_t out[4]);
int32_t nk_matmul_check(int32_t mode, const Tensor& a, const Tensor& b, const Tensor& top);
// 7 unless all three are 32-bit float.
int32_t nk_matmul_run(int32_t mode, const Tensor& a, const float* x, const Tensor& b, const float* w, const Tensor& top,
                      float* y);

// 7 unless two 4-dim bottoms of one of the integer or float codes; 9 unless their sizes agree.
int32_t nk_bgemm_shape(const Tensor* const* bottoms, uint64_t count, uint64_t out[4]);
int32_t nk_bgemm_check(const Tensor* const* bottoms, uint64_t count, const Tensor& top);

}  // namespace hpc::nxrwrapper
