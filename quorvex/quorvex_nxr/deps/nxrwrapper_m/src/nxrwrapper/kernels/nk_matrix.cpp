/*
 * Reverses, transposes and multiplies 4-dim tensors held as plain contiguous arrays. Most
 * operations come as a shape or check function and a run function; the reversal and matmul runs
 * repeat their check, while the transpose run trusts the strides that nk_transpose_set stored in
 * the descriptor. The matrix products go through OpenBLAS, set to one thread before the first of
 * them. For the two-input batched product only the shape rule and check are here.
 */
#include "nxrwrapper/kernels/nk_matrix.h"

#include <cblas.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

bool fourDims(const Tensor& t) { return t.desc().ndims == 4; }

// Reads four dims, so callers test the rank of both tensors first.
bool sameDims(const Tensor& a, const Tensor& b) {
  for (int i = 0; i < 4; ++i)
    if (a.dim(i) != b.dim(i)) return false;
  return true;
}

// Steps lie along N and sequences along C, so step t of sequence n is D elements at (t * seqs + n)
// * D. An indicator column -3, 1, 1, 0 makes output steps 0, 1, 2 take input steps 2, 1, 0. Steps
// from the 0 onwards are not written. x and y must not overlap, as a step would be overwritten
// before it is read.
template <typename T>
int32_t reverseSegments(const Tensor& indicator, const T* ind, const Tensor& data, const T* x, T* y) {
  const uint64_t steps = data.batch(), seqs = data.channels(), D = data.width() * data.height();
  (void)indicator;
  for (uint64_t n = 0; n < seqs; ++n) {
    uint64_t t = 0;
    while (t < steps) {
      const T v = ind[t * seqs + n];
      if (v == T(0)) break;
      // The start value is consumed here without a test and only the run of ones after it is
      // counted; a segment wrongly starting with 1 fails the length comparison below, as -1 is no
      // length.
      const uint64_t s = t++;
      while (t < steps && ind[t * seqs + n] == T(1)) ++t;
      const uint64_t L = t - s;
      // trunc(-v) must be the segment's length; NaN and values beyond any length fail here too.
      const T len = std::trunc(-v);
      if (!(len == T(double(L)))) return kMalformedSegment;
      for (uint64_t k = 0; k < L; ++k)
        std::memcpy(y + ((s + k) * seqs + n) * D, x + ((s + L - 1 - k) * seqs + n) * D, D * sizeof(T));
    }
  }
  return kSuccess;
}

// Walks the input in memory order and scatters into the output. T only needs the element's width,
// since values are moved and never computed with.
template <typename T>
void transposeElements(const NkTransposeDesc& d, const Tensor& in, const T* x, T* y) {
  uint64_t M[4];
  // M[j] is the output step for one move along input dim j. For dims 4, 3, 2, 1 and perm 1, 0, 2,
  // 3 the output strides are 1, 3, 12, 24, so M is 3, 1, 12, 24 and the input element at w = 2, h
  // = 1 (offset 6) goes to 2 * 3 + 1 = 7. perm must name each dim once, or an entry of M stays
  // unset.
  for (int i = 0; i < 4; ++i) M[d.perm[i]] = d.outStride[i];
  for (uint64_t n = 0; n < in.dim(3); ++n)
    for (uint64_t c = 0; c < in.dim(2); ++c)
      for (uint64_t h = 0; h < in.dim(1); ++h) {
        const T* src = x + n * d.inStride[3] + c * d.inStride[2] + h * d.inStride[1];
        T* dst = y + n * M[3] + c * M[2] + h * M[1];
        for (uint64_t w = 0; w < in.dim(0); ++w) dst[w * M[0]] = src[w];
      }
}

// Rows and columns of one matrix of a (B, R, K, 1) blob.
uint64_t rowsOf(const Tensor& t) { return t.channels(); }
uint64_t colsOf(const Tensor& t) { return t.height(); }

// Rows and columns of op(A) and op(B) under the mode.
void operands(int32_t mode, const Tensor& a, const Tensor& b, uint64_t* m, uint64_t* ka, uint64_t* kb, uint64_t* n) {
  // Mode 2 with A 2 x 3 and B 4 x 3 gives m = 2, ka = kb = 3 and n = 4. The product exists only if
  // ka equals kb, which is left to the caller to compare.
  const bool ta = mode == 3 || mode == 4, tb = mode == 2 || mode == 4;
  *m = ta ? colsOf(a) : rowsOf(a);
  *ka = ta ? rowsOf(a) : colsOf(a);
  *kb = tb ? colsOf(b) : rowsOf(b);
  *n = tb ? rowsOf(b) : colsOf(b);
}

// A batch of 1 pairs with any other batch, its matrix being reused for each product.
bool batchesAgree(const Tensor& a, const Tensor& b) {
  return a.batch() == 1 || b.batch() == 1 || a.batch() == b.batch();
}

uint64_t outBatch(const Tensor& a, const Tensor& b) {
  if (a.batch() > 1 && b.batch() == 1) return a.batch();
  if (a.batch() == 1 && b.batch() > 1) return b.batch();
  return a.batch();
}

bool anyOf(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (t == type) return true;
  return false;
}

// Shared by the shape and check functions of the two-input product. Count and pointers are tested
// before anything is dereferenced, and the rank before the dims are read.
int32_t bgemmBottoms(const Tensor* const* bottoms, uint64_t count) {
  if (count != 2 || !bottoms || !bottoms[0] || !bottoms[1]) return kInvalidArguments;
  for (int i = 0; i < 2; ++i)
    if (!fourDims(*bottoms[i]) || !anyOf(bottoms[i]->dataType(), {kInt32, kUInt8, 71, kFloat16, kFloat32, kFloat64}))
      return kInvalidArguments;
  const Tensor &a = *bottoms[0], &b = *bottoms[1];
  // Description order (a3, a2, a1, a0) is tensor index 3 - i.
  if (a.dim(0) != b.dim(0) || a.dim(3) != b.dim(3) || a.dim(1) != b.dim(2)) return kMismatchedDimensions;
  return kSuccess;
}

}  // namespace

void nk_blas_single_thread() {
  // The OpenBLAS setting is process-wide; call_once makes it once even when several threads arrive
  // together.
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

int32_t nk_reverse_blocks(const Tensor& in, const void* x, void* y) {
  const TensorDesc& d = in.desc();
  if (d.ndims < 2 || d.ndims > uint64_t(kMaxDims) || !x || !y) return kInvalidArguments;
  const uint64_t outer = d.dims[d.ndims - 1];
  // An outermost size of 0 would divide by zero; the block is then 0 and the loop does not run.
  // With 3 blocks, block 0 goes to place 2 and block 1 stays in the middle, so x and y must be
  // separate buffers.
  const uint64_t block = outer ? in.byteSize() / outer : 0;
  for (uint64_t b = 0; b < outer; ++b)
    std::memcpy(static_cast<char*>(y) + (outer - 1 - b) * block, static_cast<const char*>(x) + b * block, block);
  return kSuccess;
}

int32_t nk_reverse_check(const Tensor* indicator, const Tensor* data, const Tensor* top) {
  // A missing tensor counts as success, so a caller that needs all three must test for them
  // itself.
  if (!indicator || !data || !top) return kSuccess;
  if (!fourDims(*indicator) || !fourDims(*data) || !fourDims(*top)) return kMismatchedDimensions;
  if (indicator->dataType() != data->dataType() || !anyOf(data->dataType(), {kFloat32, kFloat64}))
    return kInvalidArguments;
  if (indicator->channels() != data->channels() || indicator->batch() != data->batch()) return kInvalidArguments;
  if (!sameDims(*top, *data) || top->dataType() != data->dataType()) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_reverse_run(const Tensor& indicator, const void* ind, const Tensor& data, const void* x, const Tensor& top,
                       void* y) {
  if (!ind || !x || !y) return kInvalidArguments;
  // Each failure of the check, mismatched dimensions included, is reported as invalid arguments
  // here.
  if (nk_reverse_check(&indicator, &data, &top) != kSuccess) return kInvalidArguments;
  if (data.dataType() == kFloat32)
    return reverseSegments(indicator, static_cast<const float*>(ind), data, static_cast<const float*>(x),
                           static_cast<float*>(y));
  return reverseSegments(indicator, static_cast<const double*>(ind), data, static_cast<const double*>(x),
                         static_cast<double*>(y));
}

int32_t nk_transpose_set(NkTransposeDesc* d, const Tensor& in, uint64_t out[4]) {
  if (!d) return kInvalidArguments;
  for (int i = 0; i < 4; ++i) out[i] = in.dim(d->perm[i]);
  uint64_t si = 1, so = 1;
  for (int k = 0; k < 4; ++k) {
    // Tested before the narrowing casts, so a stored stride is never a truncated one.
    if (si > UINT32_MAX || so > UINT32_MAX) return kInvalidArguments;
    d->inStride[k] = uint32_t(si);
    d->outStride[k] = uint32_t(so);
    si *= in.dim(k);
    so *= out[k];
  }
  // The loop tests a product only before storing it, so the full element count is tested here.
  return si <= UINT32_MAX ? kSuccess : kInvalidArguments;
}

int32_t nk_transpose_run(const NkTransposeDesc& d, const Tensor& in, const void* x, void* y) {
  if (!x || !y) return kInvalidArguments;
  // Elements are copied as unsigned integers of the same width, which keeps their bit patterns,
  // NaNs included.
  if (in.dataType() == kFloat32)
    transposeElements(d, in, static_cast<const uint32_t*>(x), static_cast<uint32_t*>(y));
  else if (in.dataType() == kFloat16)
    transposeElements(d, in, static_cast<const uint16_t*>(x), static_cast<uint16_t*>(y));
  else
    return kNotSupported;
  return kSuccess;
}

// Gives the output dims only; whether the inner sizes and batches agree is tested by
// nk_matmul_check.
int32_t nk_matmul_shape(int32_t mode, const Tensor& a, const Tensor& b, uint64_t out[4]) {
  if (mode < 1 || mode > 4) return kInvalidArguments;
  uint64_t m, ka, kb, n;
  operands(mode, a, b, &m, &ka, &kb, &n);
  out[0] = 1;
  out[1] = n;
  out[2] = m;
  out[3] = outBatch(a, b);
  // Two modest inputs can ask for a product far beyond any blob.
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_matmul_check(int32_t mode, const Tensor& a, const Tensor& b, const Tensor& top) {
  if (mode < 1 || mode > 4) return kInvalidArguments;
  if (a.desc().ndims != b.desc().ndims || a.desc().ndims != top.desc().ndims) return kInvalidArguments;
  // Each matrix is stored with rows along C and columns along H, so the width has to be 1.
  if (a.width() != 1 || b.width() != 1 || !batchesAgree(a, b)) return kInvalidArguments;
  uint64_t m, ka, kb, n;
  operands(mode, a, b, &m, &ka, &kb, &n);
  if (ka != kb) return kInvalidArguments;
  if (top.width() != 1 || top.height() != n || top.channels() != m || top.batch() != outBatch(a, b))
    return kInvalidArguments;
  return kSuccess;
}

int32_t nk_matmul_run(int32_t mode, const Tensor& a, const float* x, const Tensor& b, const float* w, const Tensor& top,
                      float* y) {
  if (a.dataType() != kFloat32 || b.dataType() != kFloat32 || top.dataType() != kFloat32) return kInvalidArguments;
  if (nk_matmul_check(mode, a, b, top) != kSuccess || !x || !w || !y) return kInvalidArguments;
  nk_blas_single_thread();
  uint64_t m, k, kb, n;
  operands(mode, a, b, &m, &k, &kb, &n);
  const bool ta = mode == 3 || mode == 4, tb = mode == 2 || mode == 4;
  // Sizes are those of the stored matrices; transposing does not change how far apart they lie.
  const uint64_t sizeA = rowsOf(a) * colsOf(a), sizeB = rowsOf(b) * colsOf(b), batches = top.batch();
  // A side with a single matrix keeps it while the other advances.
  const uint64_t stepA = a.batch() == 1 ? 0 : sizeA, stepB = b.batch() == 1 ? 0 : sizeB;
  // The leading dimensions are the stored column counts, not those after transposing. With beta 0
  // the old contents of y do not enter the result. If A has batch 1 and B has 8, stepA is 0 and
  // all eight products read the same A.
  for (uint64_t i = 0; i < batches; ++i)
    cblas_sgemm(CblasRowMajor, ta ? CblasTrans : CblasNoTrans, tb ? CblasTrans : CblasNoTrans, blasint(m), blasint(n),
                blasint(k), 1.f, x + i * stepA, blasint(colsOf(a)), w + i * stepB, blasint(colsOf(b)), 0.f,
                y + i * m * n, blasint(n));
  return kSuccess;
}

int32_t nk_bgemm_shape(const Tensor* const* bottoms, uint64_t count, uint64_t out[4]) {
  const int32_t s = bgemmBottoms(bottoms, count);
  if (s != kSuccess) return s;
  const Tensor &a = *bottoms[0], &b = *bottoms[1];
  // (a3, a2, b1, a0) in description order.
  out[0] = a.dim(0);
  // Dims 1, 5, 4, 2 and 1, 6, 5, 2 agree on the inner size 5 and give 1, 6, 4, 2.
  out[1] = b.dim(1);
  out[2] = a.dim(2);
  out[3] = a.dim(3);
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_bgemm_check(const Tensor* const* bottoms, uint64_t count, const Tensor& top) {
  const int32_t s = bgemmBottoms(bottoms, count);
  // Disagreeing input sizes become invalid arguments here, unlike in nk_bgemm_shape; the mismatch
  // status is left for a top that is not 4-dim.
  if (s != kSuccess) return s == kMismatchedDimensions ? kInvalidArguments : s;
  return fourDims(top) ? kSuccess : kMismatchedDimensions;
}

}  // namespace hpc::nxrwrapper
