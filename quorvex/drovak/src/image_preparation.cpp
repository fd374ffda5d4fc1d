#include "image_preparation.h"

#include <algorithm>
#include <cmath>

namespace drovak {
namespace {

float ratio(double a, double b) { return static_cast<float>(a / b); }

int32_t at_least_one(float v) {
  const int32_t t = static_cast<int32_t>(v);
  return t == 0 ? 1 : t;
}

TargetSize keep_aspect(int32_t w, int32_t h, int32_t W, int32_t H) {
  const float q = static_cast<float>(h) / static_cast<float>(w);
  TargetSize t;
  if (static_cast<float>(H) > static_cast<float>(W) * q) {
    t.width = W;
    t.height = static_cast<int32_t>(std::lround(static_cast<float>(W) * q));
  } else {
    t.width = static_cast<int32_t>(std::lround(static_cast<float>(H) / q));
    t.height = H;
  }
  return t;
}

}  // namespace

bool compute_resize(const DetectorParameters& p, size_t scale_index, int32_t w, int32_t h, ResizeResult* out) {
  if (w <= 0 || h <= 0 || scale_index >= p.scale_pairs.size() || p.scale_pairs[scale_index].size() < 2) return false;
  const double S = p.scale_pairs[scale_index][0], L = p.scale_pairs[scale_index][1];
  const double mn = std::min(w, h), mx = std::max(w, h);
  float r = 1.f;
  ResizeResult res;
  if (p.resize_type == "default" || p.resize_type == "fix_range") {
    if (p.resize_type == "fix_range" || S > mn) r = ratio(S, mn);
    if (static_cast<double>(r) * mx > L) r = ratio(L, mx);
    res.width = at_least_one(static_cast<float>(w) * r);
    res.height = at_least_one(static_cast<float>(h) * r);
  } else if (p.resize_type == "fix_width") {
    r = ratio(L, w);
    res.width = at_least_one(static_cast<float>(L));
    res.height = at_least_one(static_cast<float>(h) * r);
  } else {
    res.width = w;
    res.height = h;
  }
  res.inverse_ratio = static_cast<float>(1.0 / static_cast<double>(r));
  *out = res;
  return true;
}

TargetSize single_network_target(bool write_without_resize, int32_t w, int32_t h, int32_t W, int32_t H,
                                 int32_t backend_first_word) {
  if (write_without_resize && w <= W && h <= H) return {w, h, true};
  if (backend_first_word != 0) return {W, H, false};
  return keep_aspect(w, h, W, H);
}

TargetSize filter_target(int32_t w, int32_t h) { return keep_aspect(w, h, 48, 48); }

}  // namespace drovak
