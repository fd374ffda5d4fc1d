// The tracker's assignment solver against brute force and a second solver, its tie order and its guard
// against weights it cannot solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "assignment_oracle.h"

using Quorvex::Diviz::KuhnMunkres;
using Quorvex::Diviz::WeightMatrix;

namespace {

bool is_permutation(const std::vector<int32_t>& m, int32_t n) {
  std::set<int32_t> rows(m.begin(), m.end());
  return static_cast<int32_t>(m.size()) == n && static_cast<int32_t>(rows.size()) == n && *rows.begin() == 0 &&
         *rows.rbegin() == n - 1;
}

TEST(Assignment, AgreesWithBruteForceUpToSevenIncludingTies) {
  std::mt19937 rng(7);
  KuhnMunkres solver;
  WeightMatrix w;
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + trial % 7;
    w.assign(n);
    // Half the matrices draw from five levels only, so many assignments tie.
    const bool coarse = trial % 2 == 0;
    std::uniform_int_distribution<int> level(0, 4);
    std::uniform_real_distribution<float> fine(0.0f, 1.0f);
    for (float& v : w.w) v = coarse ? level(rng) * 0.25f : fine(rng);
    const std::vector<int32_t> m = solver.solve(w);
    ASSERT_TRUE(is_permutation(m, n)) << "trial " << trial;
    EXPECT_NEAR(devodtest::total_weight(w, m), devodtest::brute_force_best(w), 1e-5) << "trial " << trial;
  }
}

TEST(Assignment, AgreesWithASecondSolverUpToAHundred) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  KuhnMunkres solver;
  WeightMatrix w;
  for (int n : {8, 13, 25, 50, 100}) {
    w.assign(n);
    for (float& v : w.w) v = unit(rng);
    const std::vector<int32_t> m = solver.solve(w);
    ASSERT_TRUE(is_permutation(m, n));
    EXPECT_NEAR(devodtest::total_weight(w, m), devodtest::total_weight(w, devodtest::hungarian(w)), 1e-3) << n;
  }
}

TEST(Assignment, TiesFallToRowsInOrderAndTheLowestTightColumn) {
  KuhnMunkres solver;
  WeightMatrix w;
  w.assign(2);
  for (float& v : w.w) v = 1.0f;
  // Row 1 takes the lowest tight column, column 0, and frees it by moving row 0 on to column 1.
  EXPECT_EQ(solver.solve(w), (std::vector<int32_t>{1, 0}));
  // Two tracks and one detection (the zero column): the detection goes to the row of larger weight.
  w.assign(2);
  w.at(0, 0) = 0.5f;
  w.at(1, 0) = 0.9f;
  EXPECT_EQ(solver.solve(w)[0], 1);
}

TEST(Assignment, NonFiniteAndExtremeWeightsEndWithAPermutation) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  KuhnMunkres solver;
  WeightMatrix w;
  const std::vector<std::vector<float>> fills = {{nan}, {inf}, {-inf}, {nan, inf, -inf, 1.0f}, {1e30f, -1e30f, 3.0f},
                                                 {123456.7f, 0.1f, 98765.4f}, {-2e9f, -3e9f}};
  for (const auto& fill : fills) {
    for (int n : {1, 2, 5, 12}) {
      w.assign(n);
      for (size_t k = 0; k < w.w.size(); ++k) w.w[k] = fill[(k * 7 + k / 3) % fill.size()];
      EXPECT_TRUE(is_permutation(solver.solve(w), n)) << "n " << n << " first " << fill[0];
    }
  }
}

}  // namespace
