/*
 * Pairs faces seen in the colour picture with faces seen in the thermal one, using nothing but the
 * positions of their boxes. Temperature::rect_match filters both sides, reduces the boxes to
 * centres and sorts these by x. If one side has a single face, directions from the origin decide;
 * otherwise match_point_sets compares equal-size subsets by pairwise features. Each centre carries
 * its index, which leads back from the sorted order to the original box.
 */
#include "modules/temperature/rect_match.h"

#include <algorithm>
#include <cmath>

#include "modules/temperature/temperature.h"
#include "utils/devod_log.h"

namespace Quorvex {
namespace Diviz {

// Lists the set bits in rising order, so mask 5 gives positions 0 and 2. The 64-bit shift keeps
// the loop bound from overflowing at high bits.
std::vector<uint32_t> mask_to_indices(int32_t mask) {
  std::vector<uint32_t> out;
  for (uint32_t p = 0; p < 31 && (int64_t{1} << p) <= mask; ++p)
    if (mask & (int32_t{1} << p)) out.push_back(p);
  return out;
}

std::vector<pair_feature> pair_features(const std::vector<box_centre>& centres, const std::vector<uint32_t>& idx) {
  std::vector<pair_feature> out;
  out.reserve(idx.size() * (idx.size() - 1) / 2);
  for (size_t i = 0; i < idx.size(); ++i) {
    for (size_t j = i + 1; j < idx.size(); ++j) {
      const box_centre& p = centres[idx[i]];
      const box_centre& q = centres[idx[j]];
      const float dx = q.cx - p.cx, dy = q.cy - p.cy;
      // With centres sorted by x, dx is not negative. Centres directly above each other give an
      // infinite slope, and coinciding centres give NaN; either makes the score NaN, which cannot
      // win.
      out.push_back({std::sqrt((p.cx - q.cx) * (p.cx - q.cx) + (p.cy - q.cy) * (p.cy - q.cy)), dy / dx,
                     dx / std::sqrt(dx * dx + dy * dy)});
    }
  }
  return out;
}

// Both lists must have the same length and pair order, since entry r of one is compared with entry
// r of the other.
float pair_features_score(const std::vector<pair_feature>& fa, const std::vector<pair_feature>& fb) {
  float sab = 0, saa = 0, sbb = 0, dab = 0, daa = 0, dbb = 0, c = 0;
  for (size_t r = 0; r < fa.size(); ++r) {
    const pair_feature& a = fa[r];
    const pair_feature& b = fb[r];
    float sa = a.slope, sb = b.slope;
    // Around the horizontal the sign of a slope flips easily: 0.05 against -0.05 would count as
    // opposite, so both are taken as positive.
    if (std::fabs(static_cast<double>(sa)) < 0.1 && std::fabs(static_cast<double>(sb)) < 0.1) {
      sa = std::fabs(sa);
      sb = std::fabs(sb);
    }
    // A floor above zero keeps the slope norms from becoming 0 and the division below from giving
    // 0/0.
    if (std::fabs(static_cast<double>(sa)) < 1e-6) sa = 1e-6f;
    if (std::fabs(static_cast<double>(sb)) < 1e-6) sb = 1e-6f;
    sab += sa * sb;
    saa += sa * sa;
    sbb += sb * sb;
    dab += a.distance * b.distance;
    daa += a.distance * a.distance;
    dbb += b.distance * b.distance;
    c += (a.cosine - b.cosine) * (a.cosine - b.cosine);
  }
  // The product of the cosine similarity of the slopes, that of the distances, and a term falling
  // from 1 as the directions differ. Uniform scale cancels out, so identical shapes of different
  // size score about 1. With a single pair the first two factors are just +1 or -1, and the
  // direction term makes the difference.
  return (sab / (std::sqrt(sbb) * std::sqrt(saa))) * (dab / (std::sqrt(dbb) * std::sqrt(daa))) *
         ((2.0f - std::sqrt(c)) * 0.5f);
}

int match_point_sets(std::vector<box_centre> a, std::vector<box_centre> b, float threshold, float* best,
                     std::vector<int32_t>* mapping) {
  const size_t na = a.size(), nb = b.size();
  mapping->assign(na, -1);
  const size_t m = std::max(na, nb);
  // Masks of every subset, listed by their number of members.
  auto subsets = [m](size_t n) {
    std::vector<std::vector<int32_t>> by_size(m + 1);
    // Both sizes must stay small: ten centres already give 1024 masks per side.
    for (int32_t mask = 0; mask < (int32_t{1} << n); ++mask) by_size[__builtin_popcount(mask)].push_back(mask);
    return by_size;
  };
  const auto sa = subsets(na), sb = subsets(nb);
  if (m < 2) return 0;
  // With unequal sides the top levels have no subset on the smaller side and do nothing: for 3
  // against 2 centres, k = 3 is skipped and k = 2 tries three subsets against one.
  for (size_t k = m; k >= 2; --k) {
    for (int32_t mask_a : sa[k]) {
      const std::vector<uint32_t> ia = mask_to_indices(mask_a);
      const std::vector<pair_feature> fa = pair_features(a, ia);
      for (int32_t mask_b : sb[k]) {
        const std::vector<uint32_t> ib = mask_to_indices(mask_b);
        const float s = pair_features_score(fa, pair_features(b, ib));
        // A score that is not a number compares false and so never wins.
        if (s > *best) {
          *best = s;
          mapping->assign(na, -1);
          // Members are paired by rank, the j-th of one subset with the j-th of the other, which
          // is why both lists must be sorted by x.
          for (size_t j = 0; j < k; ++j) (*mapping)[ia[j]] = static_cast<int32_t>(ib[j]);
        }
      }
    }
    // The threshold ends the search after a complete level; it does not reject anything, so a best
    // score below it still leaves its mapping.
    if (*best > threshold) break;
  }
  return 0;
}

namespace {

// The faces of one side that take part, in input order; beyond the limit the most confident ones.
std::vector<detect_result_t> faces_of(const DB::vector<detect_result_t>& rects, bool thermal, float thresh) {
  std::vector<detect_result_t> faces;
  for (const detect_result_t& r : rects)
    if (r.label == kLabelFace && (!thermal || r.confidence > thresh)) faces.push_back(r);
  if (faces.size() <= kMatchSideLimit) return faces;
  DEVOD_LOG(QUORVEX_LOG_WARN, "%s rects size %d above %d: the most confident are matched\n", thermal ? "IR" : "RGB",
            static_cast<int>(faces.size()), static_cast<int>(kMatchSideLimit));
  std::vector<size_t> order(faces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // NaN confidences sort last.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const float cx = faces[x].confidence, cy = faces[y].confidence;
    // A NaN goes after every number and equals another NaN, which gives stable_sort the consistent
    // ordering it requires.
    if (std::isnan(cy)) return !std::isnan(cx);
    return cx > cy;
  });
  order.resize(kMatchSideLimit);
  // Sorting the surviving positions restores the input order among the faces kept.
  std::sort(order.begin(), order.end());
  std::vector<detect_result_t> kept;
  for (size_t i : order) kept.push_back(faces[i]);
  return kept;
}

std::vector<box_centre> centres_of(const std::vector<detect_result_t>& faces) {
  std::vector<box_centre> out;
  for (size_t p = 0; p < faces.size(); ++p)
    out.push_back({static_cast<float>(faces[p].width) * 0.5f + static_cast<float>(faces[p].left),
                   static_cast<float>(faces[p].height) * 0.5f + static_cast<float>(faces[p].top), p});
  return out;
}

void append(DB::vector<matcher_result_t>* out, const detect_result_t& v, const detect_result_t& t, float score) {
  if (out->count == out->capacity) out->reserve(out->count + 1);
  out->push_back({v.label, v.id, t.label, t.id, score});
}

}  // namespace

int Temperature::rect_match(const DB::vector<detect_result_t>& bgr_rects, const DB::vector<detect_result_t>& temp_rects,
                            DB::vector<matcher_result_t>* out) const {
  out->clear();
  const std::vector<detect_result_t> v = faces_of(bgr_rects, false, 0.0f);
  const std::vector<detect_result_t> r = faces_of(temp_rects, true, detect_thresh_);
  if (v.empty() || r.empty()) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "RGB rects size : %d; IR rects size: %d\n", static_cast<int>(v.size()),
              static_cast<int>(r.size()));
    return 0;
  }
  std::vector<box_centre> cv = centres_of(v), cr = centres_of(r);
  if (v.size() == 1 || r.size() == 1) {
    // The directions of the centres seen from the picture's origin; no pair above the floor gives no entry.
    float best = -1.0f;
    const box_centre* pa = nullptr;
    const box_centre* pb = nullptr;
    for (const box_centre& a : cv) {
      for (const box_centre& b : cr) {
        // The cosine of the angle between the two centre vectors: (100, 100) and (200, 200) score
        // about 1 although they lie apart. A centre exactly at the origin gives NaN and is passed
        // over.
        const float s = (a.cx * b.cx + a.cy * b.cy) /
                        (std::sqrt(b.cx * b.cx + b.cy * b.cy) * std::sqrt(a.cx * a.cx + a.cy * a.cy));
        if (s > best) {
          best = s;
          pa = &a;
          pb = &b;
        }
      }
    }
    // The entry carries a fixed score of 1, not the cosine that chose the pair.
    if (pa) append(out, v[pa->index], r[pb->index], 1.0f);
    return 0;
  }
  auto by_x = [](const box_centre& x, const box_centre& y) { return x.cx < y.cx; };
  std::stable_sort(cv.begin(), cv.end(), by_x);
  std::stable_sort(cr.begin(), cr.end(), by_x);
  float best = -1.0f;
  std::vector<int32_t> mapping;
  match_point_sets(cv, cr, match_thresh_, &best, &mapping);
  // Centres left out of the winning subset are skipped; all entries written share the score of the
  // whole subset.
  for (size_t p = 0; p < cv.size(); ++p)
    if (mapping[p] != -1) append(out, v[cv[p].index], r[cr[static_cast<size_t>(mapping[p])].index], best);
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
