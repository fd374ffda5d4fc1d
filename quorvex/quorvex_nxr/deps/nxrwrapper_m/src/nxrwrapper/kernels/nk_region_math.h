// Saturating conversions shared by the region kernels: region rows come from the network's data, so a NaN
// or a huge coordinate must clamp instead of reaching an undefined float-to-integer conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace hpc::nxrwrapper::region {

// v clamped to [lo, hi]; NaN gives lo.
inline float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Integer value of an already integral float, saturated to +-2^30; NaN gives 0.
inline int64_t toInt(double v) {
  constexpr double kLimit = 1073741824.0;
  if (!(v == v)) return 0;
  if (v > kLimit) return int64_t(kLimit);
  if (v < -kLimit) return -int64_t(kLimit);
  return int64_t(v);
}

// Nearest integer, halves away from zero.
inline int64_t nearest(float v) { return toInt(std::round(double(v))); }

inline int64_t clampi(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Batch index of a region row (truncated toward zero), or -1 when it does not name an image of the input
// (NaN and infinities included; a value in (-1, 0) truncates to image 0, which an empty input lacks).
inline int64_t batchIndex(double v, uint64_t batches) {
  if (batches == 0 || !(v > -1.0 && v < double(batches))) return -1;
  return int64_t(v);
}

}  // namespace hpc::nxrwrapper::region
