#include "nxrwrapper/kernels/nk_eltwise.h"

#include <algorithm>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

template <typename T>
void combine(int32_t op, uint64_t n, const float* coeffs, uint64_t count, const void* const* xs, T* y) {
  // The first input seeds the result so that y may be one of the inputs.
  const T* x0 = static_cast<const T*>(xs[0]);
  const T c0 = op == kEltwiseSum && coeffs ? T(coeffs[0]) : T(1);
  for (uint64_t i = 0; i < count; ++i) y[i] = op == kEltwiseSum ? c0 * x0[i] : x0[i];
  for (uint64_t k = 1; k < n; ++k) {
    const T* xk = static_cast<const T*>(xs[k]);
    const T ck = coeffs ? T(coeffs[k]) : T(1);
    switch (op) {
      case kEltwiseSum: for (uint64_t i = 0; i < count; ++i) y[i] += ck * xk[i]; break;
      case kEltwiseProd: for (uint64_t i = 0; i < count; ++i) y[i] *= xk[i]; break;
      default: for (uint64_t i = 0; i < count; ++i) y[i] = std::max(y[i], xk[i]); break;
    }
  }
}

}  // namespace

int32_t nk_eltwise_forward(const void*, int32_t op, uint64_t n, const float* coeffs, const TensorDesc& in,
                           const void* const* xs, const TensorDesc& out, void* y) {
  if (op < kEltwiseMax || op > kEltwiseProd || n == 0) return kInvalidArguments;
  if (in.dataType == kFloat16) return kNotImplemented;
  if (in.dataType != kFloat32 && in.dataType != kFloat64) return kNotSupported;
  if (!xs || !y) return kNullPointer;
  for (uint64_t k = 0; k < n; ++k)
    if (!xs[k]) return kNullPointer;
  if (out.count < in.count || out.dataType != in.dataType) return kMismatchedDimensions;
  if (in.dataType == kFloat32)
    combine(op, n, coeffs, in.count, xs, static_cast<float*>(y));
  else
    combine(op, n, coeffs, in.count, xs, static_cast<double*>(y));
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
