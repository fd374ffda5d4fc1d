#include "nxrwrapper/kernels/nk_fc.h"

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_fc_forward(const void*, uint64_t batch, uint64_t k, uint64_t outputs, const float* x, const float* w,
                      const float* b, float* y) {
  if (!x || !w || !y) return kNullPointer;
  for (uint64_t n = 0; n < batch; ++n)
    for (uint64_t o = 0; o < outputs; ++o) {
      float acc = b ? b[o] : 0.f;
      const float* wr = w + o * k;
      const float* xr = x + n * k;
      for (uint64_t i = 0; i < k; ++i) acc += wr[i] * xr[i];
      y[n * outputs + o] = acc;
    }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
