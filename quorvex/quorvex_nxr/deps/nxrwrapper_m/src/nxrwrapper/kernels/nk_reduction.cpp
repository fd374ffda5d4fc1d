#include "nxrwrapper/kernels/nk_reduction.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {
namespace {

// Accumulates in double: a sum over a whole image of small values loses little that way.
template <typename T>
void rowSums(uint64_t rows, uint64_t cols, const T* x, T* y) {
  for (uint64_t r = 0; r < rows; ++r) {
    const T* row = x + r * cols;
    double s = 0;
    for (uint64_t c = 0; c < cols; ++c) s += row[c];
    y[r] = static_cast<T>(s);
  }
}

}  // namespace

int32_t nk_row_sums(const void*, int32_t dataType, uint64_t rows, uint64_t cols, const void* x, void* y) {
  if (dataType != kFloat32 && dataType != kFloat64) return kNotImplemented;
  if (rows == 0) return kSuccess;
  if (!y || (cols != 0 && !x)) return kNullPointer;
  if (dataType == kFloat32)
    rowSums(rows, cols, static_cast<const float*>(x), static_cast<float*>(y));
  else
    rowSums(rows, cols, static_cast<const double*>(x), static_cast<double*>(y));
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
