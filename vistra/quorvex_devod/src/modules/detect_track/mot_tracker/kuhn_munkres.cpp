/*
 * Solves the assignment by keeping a label per row and per column whose sum is at least the weight
 * of the pair, up to rounding. find_path searches tight pairs for a free column, and solve adjusts
 * the labels whenever that search fails.
 */
#include "modules/detect_track/mot_tracker/kuhn_munkres.h"

#include <cmath>

namespace Quorvex {
namespace Diviz {

namespace {
constexpr float kTight = 1e-6f;
constexpr float kNoSlack = 1e9f;
}  // namespace

bool KuhnMunkres::find_path(int32_t x) {
  const WeightMatrix& w = *weights_;
  visited_x_[x] = true;
  for (int32_t y = 0; y < w.n; ++y) {
    if (visited_y_[y]) continue;
    const float slack = lx_[x] + ly_[y] - w.at(x, y);
    if (!(std::fabs(slack) < kTight)) continue;
    visited_y_[y] = true;
    // A taken column is still usable if its present row can move elsewhere. Marking it visited
    // first stops the recursion from returning to it.
    if (match_[y] == -1 || find_path(match_[y])) {
      match_[y] = x;
      return true;
    }
  }
  return false;
}

const std::vector<int32_t>& KuhnMunkres::solve(const WeightMatrix& weights) {
  weights_ = &weights;
  const int32_t n = weights.n;
  lx_.assign(n, 0.0f);
  ly_.assign(n, 0.0f);
  match_.assign(n, -1);
  visited_x_.assign(n, false);
  visited_y_.assign(n, false);
  // The row maximum with column labels of 0 is a valid start, since no weight exceeds its label
  // sum.
  for (int32_t i = 0; i < n; ++i) {
    float best = -1e9f;
    for (int32_t j = 0; j < n; ++j)
      if (weights.at(i, j) > best) best = weights.at(i, j);
    lx_[i] = best;
  }
  for (int32_t x = 0; x < n; ++x) {
    // In exact arithmetic every adjustment adds a column to the search tree, so n + 1 tries suffice.
    bool placed = false;
    for (int32_t tries = 0; tries < n + 2; ++tries) {
      visited_x_.assign(n, false);
      visited_y_.assign(n, false);
      if (find_path(x)) {
        placed = true;
        break;
      }
      // For rows (0.9, 0.8) and (0.8, 0.1), row 1 finds column 0 held by row 0, whose slack at
      // column 1 is 0.1. Shifting by d = 0.1 makes that pair tight, so row 0 moves over and the
      // total is 1.6 instead of 1.0.
      float d = kNoSlack;
      for (int32_t i = 0; i < n; ++i) {
        if (!visited_x_[i]) continue;
        for (int32_t j = 0; j < n; ++j) {
          if (visited_y_[j]) continue;
          const float slack = lx_[i] + ly_[j] - weights.at(i, j);
          if (slack < d) d = slack;
        }
      }
      if (!std::isfinite(d)) break;
      for (int32_t i = 0; i < n; ++i)
        if (visited_x_[i]) lx_[i] -= d;
      for (int32_t j = 0; j < n; ++j)
        if (visited_y_[j]) ly_[j] += d;
    }
    if (placed) continue;
    for (int32_t y = 0; y < n; ++y) {
      if (match_[y] == -1) {
        match_[y] = x;
        break;
      }
    }
  }
  // The matrix is borrowed for the duration of the call. The returned reference stays valid, but
  // the next solve overwrites its contents.
  weights_ = nullptr;
  return match_;
}

}  // namespace Diviz
}  // namespace Quorvex
