/*
 * Turns the values along the channel axis into non-negative weights that sum to about one,
 * separately for each inner and outer position.
 */
#include "nxrwrapper/kernels/nk_softmax.h"

#include <cmath>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_softmax_forward(const void*, const TensorDesc& in, const float* x, const TensorDesc& out, float* y) {
  if (in.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  for (int d = 0; d < 4; ++d)
    if (in.dims[d] != out.dims[d]) return kMismatchedDimensions;
  if (in.count == 0) return kSuccess;
  if (!x || !y) return kNullPointer;
  const uint64_t inner = in.dims[0] * in.dims[1], channels = in.dims[2], outer = in.dims[3];
  for (uint64_t o = 0; o < outer; ++o)
    for (uint64_t i = 0; i < inner; ++i) {
      // Neighbouring channels of one position lie inner floats apart, hence the c * inner steps
      // below.
      const float* xs = x + o * channels * inner + i;
      float* ys = y + o * channels * inner + i;
      float m = xs[0];
      // With the maximum subtracted the largest exponent is 0, so finite inputs cannot overflow
      // exp: 1000 and 1001 become exp(-1) and 1, scaled to 0.269 and 0.731.
      for (uint64_t c = 1; c < channels; ++c) m = std::fmax(m, xs[c * inner]);
      double sum = 0;
      for (uint64_t c = 0; c < channels; ++c) {
        const float e = std::exp(xs[c * inner] - m);
        ys[c * inner] = e;
        sum += e;
      }
      const float scale = float(1.0 / sum);
      for (uint64_t c = 0; c < channels; ++c) ys[c * inner] *= scale;
    }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
