// Pairing two sets of box centres by the shape they form: distances, slopes and directions between every two
// centres of equal-size subsets, compared level by level from the largest subsets down.
#ifndef DEVOD_RECT_MATCH_H
#define DEVOD_RECT_MATCH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace Quorvex {
namespace Diviz {

struct box_centre {
  float cx;
  float cy;
  uint64_t index;
};

struct pair_feature {
  float distance;
  float slope;
  float cosine;
};

// Most faces one side takes part with: beyond it the subset search would grow out of all bounds.
constexpr size_t kMatchSideLimit = 10;

// Both lists sorted by cx and at most kMatchSideLimit long. `mapping` gets one entry per centre of `a`: the
// position in `b` it pairs with, or -1. `best` (in and out) is the score to beat and the winning score; a
// score that is not a number never wins. Always 0.
int match_point_sets(std::vector<box_centre> a, std::vector<box_centre> b, float threshold, float* best,
                     std::vector<int32_t>* mapping);
std::vector<pair_feature> pair_features(const std::vector<box_centre>& centres, const std::vector<uint32_t>& idx);
float pair_features_score(const std::vector<pair_feature>& fa, const std::vector<pair_feature>& fb);
std::vector<uint32_t> mask_to_indices(int32_t mask);

}  // namespace Diviz
}  // namespace Quorvex

#endif
