// Unit-length test features for the comparator and feature database suites.
#ifndef VISTRA_TESTS_FEATURE_SUPPORT_H
#define VISTRA_TESTS_FEATURE_SUPPORT_H

#include <math.h>

#include <random>
#include <vector>

#include "vistra.h"

namespace feature_support {

// A random unit vector, the same for the same seed.
inline std::vector<float> unit(int dim, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n;
  std::vector<float> v(static_cast<size_t>(dim));
  double s = 0;
  for (float& x : v) {
    x = n(rng);
    s += double(x) * x;
  }
  for (float& x : v) x = float(x / sqrt(s));
  return v;
}

// A record over the vector's values (not owned).
inline vistra_feature_t record(std::vector<float>& v) {
  vistra_feature_t f{};
  f.data = v.data();
  f.dimension = int32_t(v.size());
  return f;
}

}  // namespace feature_support

#endif
