#include "nxrwrapper/kernels/nk_fc.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {

int32_t nk_fc_forward(const void* ctx, uint64_t batch, uint64_t k, uint64_t outputs, const float* x, const float* w,
                      const float* b, float* y) {
  if (!x || !w || !y) return kNullPointer;
  // Stretches of outputs per thread, each output's sum formed in the same order as on one thread.
  const double flops = 2.0 * double(batch) * double(outputs) * double(k);
  nk_parallel(int64_t(outputs), 16, nk_threads_for(nk_context_threads(ctx), flops), [&](int64_t o0, int64_t o1) {
    for (uint64_t n = 0; n < batch; ++n)
      for (uint64_t o = uint64_t(o0); o < uint64_t(o1); ++o) {
        float acc = b ? b[o] : 0.f;
        const float* wr = w + o * k;
        const float* xr = x + n * k;
        for (uint64_t i = 0; i < k; ++i) acc += wr[i] * xr[i];
        y[n * outputs + o] = acc;
      }
  });
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
