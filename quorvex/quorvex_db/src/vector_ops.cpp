/*
 * Single-pass loops over n floats, with ToUnit built on SquaredLength; n = 0 gives zero sums and a
 * true AllFinite.
 */
#include "vector_ops.h"

#include <cmath>

namespace Quorvex {
namespace DB {

float Dot(const float* a, const float* b, uint32_t n) {
  float s = 0.0f;
  for (uint32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double SquaredLength(const float* v, uint32_t n) {
  double s = 0.0;
  for (uint32_t i = 0; i < n; ++i) s += static_cast<double>(v[i]) * v[i];
  return s;
}

bool AllFinite(const float* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool ToUnit(const float* v, uint32_t n, float* out) {
  const double sq = SquaredLength(v, n);
  // Written as a negated test so that a NaN length, for which > is false, is refused along with
  // zero.
  if (!(sq > 0.0) || !std::isfinite(sq)) return false;
  const double inv = 1.0 / std::sqrt(sq);
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i] * inv);
  return true;
}

}  // namespace DB
}  // namespace Quorvex
