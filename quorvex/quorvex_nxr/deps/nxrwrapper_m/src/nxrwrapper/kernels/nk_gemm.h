// Convolution as a matrix product: im2col (none for 1x1 stride 1) and one OpenBLAS sgemm per group, run on the
// caller's thread or shared out by output positions among the kernel context's threads.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Column buffer bytes (0 when the input itself is the column matrix): one band of output rows of one group.
uint64_t nk_gemm_conv_workspace(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight,
                                const TensorDesc& out);
// Rows (channel, ky, kx) by columns (output y in [y0, y1), x) of one group's input; padding reads as zero.
void nk_im2col_rows(const float* x, int64_t c, int64_t h, int64_t w, const NkConvDesc* d, int64_t kh, int64_t kw,
                    int64_t y0, int64_t y1, int64_t ow, float* col);
// The weight tensor is already the row-major (out channel) x (channel, ky, kx) matrix, so it needs no packing.
// workspace: nk_gemm_conv_workspace bytes. b and e may be null; the bias and the activation e are applied in
// one pass over the products. With threads above 1 every product's output positions are shared out among that
// many threads (the column matrix is built once and only read).
int32_t nk_gemm_conv_forward(const TensorDesc& in, const float* x, const TensorDesc& weight, const float* w,
                             const float* b, const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                             int32_t threads = 1, const NkEpilogue* e = nullptr);
// C (m x n) = A (m x k) * B (k x n) + beta * C, row-major, one thread.
void nk_sgemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float beta,
              float* c, int64_t ldc);
// The same product with the columns of B and C shared out among `threads` threads.
void nk_sgemm_shared(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb,
                   float beta, float* c, int64_t ldc, int32_t threads);

}  // namespace hpc::nxrwrapper
