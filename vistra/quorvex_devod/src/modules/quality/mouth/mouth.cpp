/*
 * Derives a mouth score and six region scores from the aligner's output alone. Both task routines
 * hand geometric_task a callback with per_face = false, so the face reference is unused and no
 * image is read. That skeleton refuses records without 106 points before calling back, which is
 * why the mouth score indexes points unchecked.
 */
#include "modules/quality/mouth/mouth.h"

#include <math.h>

#include <initializer_list>
#include <vector>

#include "modules/quality/face_quality.h"

namespace Quorvex {
namespace Diviz {

namespace {

// The three weights add up to 1, so the sum is a weighted mean of gap ratios.
struct MouthColumn {
  int inner_a, inner_b, outer_c, outer_d;
  float weight;
};
const MouthColumn kMouthColumns[] = {{97, 103, 86, 94, 0.25f}, {98, 102, 87, 93, 0.5f}, {99, 101, 88, 92, 0.25f}};
constexpr int kCornerA = 84, kCornerB = 90;

// Built once, on the first call; the order of the lists is the order of the six outputs.
const std::vector<std::vector<int>>& occlusion_region_points() {
  static const std::vector<std::vector<int>> regions = [] {
    std::vector<std::vector<int>> r = {{52, 53, 72, 54, 55, 56, 73, 57, 74},
                                       {61, 60, 75, 59, 58, 63, 76, 62, 77},
                                       {43, 44, 45, 46, 47, 48, 49, 50, 51, 80, 81, 82, 83},
                                       {},
                                       {},
                                       {}};
    for (int k = 84; k <= 103; ++k) r[3].push_back(k);
    for (int k = 4; k <= 14; ++k) r[4].push_back(k);
    for (int k = 18; k <= 28; ++k) r[5].push_back(k);
    return r;
  }();
  return regions;
}

}  // namespace

// d is the distance from the line through the two corners times the corner spacing, a factor that
// cancels in the ratio. With corners (0,0) and (10,0), outer points at y = -4 and 4 and inner ones
// at -1 and 1, each ratio is 20 / 80 and the score is 0.75.
float mouth_score(const face_quality_t& record) {
  const DB::vector<point2f_t>& p = record.align.points;
  const point2f_t a = p[kCornerA], b = p[kCornerB];
  auto d = [&](const point2f_t& q) { return (b.y - a.y) * q.x - (b.x - a.x) * q.y + b.x * a.y - a.x * b.y; };
  float sum = 0.0f;
  for (const MouthColumn& c : kMouthColumns) {
    const float outer = fabsf(d(p[c.outer_c]) - d(p[c.outer_d]));
    if (outer == 0.0f) continue;
    const float term = c.weight * fabsf(d(p[c.inner_a]) - d(p[c.inner_b])) / outer;
    // A column with non-finite points adds nothing instead of turning the whole score into NaN.
    if (isfinite(term)) sum += term;
  }
  return 1.0f - sum;
}

void occlusion_regions(const face_quality_t& record, float out[6]) {
  const DB::vector<float>& scores = record.align.point_scores;
  const std::vector<std::vector<int>>& regions = occlusion_region_points();
  for (size_t r = 0; r < regions.size(); ++r) {
    float sum = 0.0f;
    int n = 0;
    for (int k : regions[r]) {
      // Points without a score are left out of the divisor too; a region with none gets 0.
      if (static_cast<uint32_t>(k) >= scores.size()) continue;
      sum += scores[static_cast<uint32_t>(k)];
      ++n;
    }
    out[r] = n ? sum / static_cast<float>(n) : 0.0f;
  }
}

int FaceQuality::mouth_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return geometric_task("mouth", QUALITY_MODE_MOUTH, mode, face_array, result, false,
                        [](const qvon_item_ref&, face_quality_t& record) { record.mouth = mouth_score(record); });
}

int FaceQuality::occlusion_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return geometric_task("occlusion", QUALITY_MODE_OCCLUSION, mode, face_array, result, false,
                        [](const qvon_item_ref&, face_quality_t& record) { occlusion_regions(record, record.occlusion); });
}

}  // namespace Diviz
}  // namespace Quorvex
