// Independent assignment solvers for checking and timing the tracker's: brute force over every permutation
// (small n) and the shortest-augmenting-path Hungarian method in double precision (any n).
#pragma once

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "modules/detect_track/mot_tracker/kuhn_munkres.h"

namespace devodtest {

// Entry j names the row given to column j. It is not checked here, so pass a full assignment with
// rows 0 to n - 1.
inline double total_weight(const Quorvex::Diviz::WeightMatrix& w, const std::vector<int32_t>& row_of_column) {
  double sum = 0.0;
  for (int32_t j = 0; j < w.n; ++j) sum += w.at(row_of_column[j], j);
  return sum;
}

inline double brute_force_best(const Quorvex::Diviz::WeightMatrix& w) {
  std::vector<int32_t> p(static_cast<size_t>(w.n));
  std::iota(p.begin(), p.end(), 0);
  double best = -std::numeric_limits<double>::infinity();
  // The ascending start matters: next_permutation returns false after the last order, so all n!
  // are tried, 5040 for n = 7.
  do best = std::max(best, total_weight(w, p));
  while (std::next_permutation(p.begin(), p.end()));
  return w.n == 0 ? 0.0 : best;
}

// Row of each column of a maximum-weight assignment (minimum cost on the negated weights).
inline std::vector<int32_t> hungarian(const Quorvex::Diviz::WeightMatrix& w) {
  const int n = w.n;
  const double inf = std::numeric_limits<double>::infinity();
  // Index 0 is a dummy: p[j] is the row matched to column j, with 0 for a free column. u and v are
  // the row and column potentials, and way[j] is the column before j on the path. Weights must be
  // finite, as a column is chosen only when its slack is below infinity.
  std::vector<double> u(n + 1, 0.0), v(n + 1, 0.0), minv(n + 1);
  std::vector<int> p(n + 1, 0), way(n + 1, 0);
  std::vector<bool> used(n + 1);
  for (int i = 1; i <= n; ++i) {
    p[0] = i;
    int j0 = 0;
    std::fill(minv.begin(), minv.end(), inf);
    std::fill(used.begin(), used.end(), false);
    do {
      used[j0] = true;
      const int i0 = p[j0];
      double delta = inf;
      int j1 = 0;
      for (int j = 1; j <= n; ++j) {
        if (used[j]) continue;
        const double cur = -static_cast<double>(w.at(i0 - 1, j - 1)) - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      // Shifting both potentials by delta keeps matched pairs at zero reduced cost and brings
      // column j1 to zero as well, so the path can grow through it.
      for (int j = 0; j <= n; ++j) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Walks back from the free column, handing each column the row of its predecessor. Column 0
    // holds row i, which thus gets matched while earlier rows stay matched.
    do {
      const int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0);
  }
  std::vector<int32_t> row_of_column(static_cast<size_t>(n));
  for (int j = 1; j <= n; ++j) row_of_column[static_cast<size_t>(j - 1)] = p[j] - 1;
  return row_of_column;
}

}  // namespace devodtest
