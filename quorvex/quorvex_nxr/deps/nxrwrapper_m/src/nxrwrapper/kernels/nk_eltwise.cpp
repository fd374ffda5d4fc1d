/*
 * Folds n equally long inputs into one output by sum, product or maximum. The entry point checks
 * the operation, types, pointers and sizes, then hands disjoint index ranges to threads, each
 * running the typed loop over its own range.
 */
#include "nxrwrapper/kernels/nk_eltwise.h"

#include <algorithm>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {
namespace {

// Input 0 seeds the accumulator, so n must be at least 1. A sum with inputs 2 and 3 and
// coefficients 0.5 and 2 gives 1 + 6 = 7.
template <typename T>
void combine(int32_t op, uint64_t n, const float* coeffs, uint64_t begin, uint64_t end, const void* const* xs, T* y) {
  // Element by element over all inputs, so the output may be any one of them.
  for (uint64_t i = begin; i < end; ++i) {
    T acc = static_cast<const T*>(xs[0])[i];
    if (op == kEltwiseSum && coeffs) acc *= T(coeffs[0]);
    for (uint64_t k = 1; k < n; ++k) {
      const T v = static_cast<const T*>(xs[k])[i];
      switch (op) {
        case kEltwiseSum: acc += (coeffs ? T(coeffs[k]) : T(1)) * v; break;
        case kEltwiseProd: acc *= v; break;
        // A NaN in a later input loses the comparison and is dropped, while one from input 0
        // stays.
        default: acc = std::max(acc, v); break;
      }
    }
    y[i] = acc;
  }
}

}  // namespace

int32_t nk_eltwise_forward(const void* ctx, int32_t op, uint64_t n, const float* coeffs, const TensorDesc& in,
                           const void* const* xs, const TensorDesc& out, void* y) {
  if (op < kEltwiseMax || op > kEltwiseProd || n == 0) return kInvalidArguments;
  if (in.dataType == kFloat16) return kNotImplemented;
  if (in.dataType != kFloat32 && in.dataType != kFloat64) return kNotSupported;
  if (!xs || !y) return kNullPointer;
  for (uint64_t k = 0; k < n; ++k)
    if (!xs[k]) return kNullPointer;
  // A longer output is accepted; its elements past in.count stay unwritten.
  if (out.count < in.count || out.dataType != in.dataType) return kMismatchedDimensions;
  // Stretches of whole cache lines per thread, so no two threads write the same line.
  const int32_t threads = nk_threads_for_elements(nk_context_threads(ctx), double(in.count) * double(n));
  nk_parallel(int64_t(in.count), 16, threads, [&](int64_t b, int64_t e) {
    if (in.dataType == kFloat32)
      combine(op, n, coeffs, uint64_t(b), uint64_t(e), xs, static_cast<float*>(y));
    else
      combine(op, n, coeffs, uint64_t(b), uint64_t(e), xs, static_cast<double*>(y));
  });
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
