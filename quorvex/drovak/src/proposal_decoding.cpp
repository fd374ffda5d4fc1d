/*
 * Turns the proposal network's score and box maps into scored boxes in image coordinates.
 * gather_proposal_outputs must succeed first, because the later steps read raw map addresses from
 * the level tables. Selection then reduces the score maps to flat candidate indexes, decoding
 * unpacks each index to read its anchor and deltas, and overlap suppression trims the boxes of
 * each class list. The index formula is shared by selection and decoding, so both must change
 * together.
 */
#include "proposal_decoding.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <queue>
#include <string>

#include "quorvex_buffer.h"

namespace drovak {

// Uses assign so that sizes and addresses of an earlier run are wiped even when the level count is
// unchanged.
void LevelTables::resize(size_t levels) {
  width.assign(levels, 0);
  height.assign(levels, 0);
  channels.assign(levels, 0);
  batch.assign(levels, 0);
  box_maps.assign(levels, nullptr);
  score_maps.assign(levels, nullptr);
  max_w = max_h = 0;
}

bool gather_proposal_outputs(const OutputReader& rpn, const DetectorParameters& p, LevelTables* t) {
  const size_t levels = static_cast<size_t>(std::max(p.level_count, 0));
  t->resize(levels);
  const int64_t A = anchor_count(p);
  int64_t needed_channels = 0;  // fixed by level 0's score map
  for (size_t L = 0; L < levels && L < p.output_level_names.size(); ++L) {
    const auto& names = p.output_level_names[L];
    // A level without both names keeps its null maps and is passed over by selection and decoding.
    if (names.size() < 2) continue;
    const Tensor score = rpn.floats(names[1], 4);
    const Tensor box = score ? rpn.floats(names[0], 4) : Tensor();
    if (!score || !box) {
      t->resize(levels);
      return false;
    }
    const quorvex_tensor_shape_t& s = score->shape;
    const quorvex_tensor_shape_t& b = box->shape;
    if (L == 0) {
      const int64_t c0 = static_cast<int64_t>(s.extents[1]);
      // With 3 anchors and 14 channels in all-in-one mode, 14 / 3 * 3 = 12 channels are needed,
      // four classes per anchor. Otherwise two scores per anchor are needed, so 6. Later levels
      // must have at least as many as level 0 requires.
      needed_channels = p.all_in_one ? (A > 0 ? c0 / A * A : 0) : 2 * A;
      if (A > 0 && needed_channels == 0) needed_channels = A;  // at least one class of A anchors
    }
    if (static_cast<int64_t>(s.extents[1]) < needed_channels || s.extents[2] > INT32_MAX || s.extents[3] > INT32_MAX) {
      rpn.fault(names[1], "shape " + shape_text(s) + ", " + std::to_string(needed_channels) +
                              " channels expected for " + std::to_string(A) + " anchors");
    } else if (static_cast<int64_t>(b.extents[1]) < 4 * A || b.extents[2] != s.extents[2] ||
               b.extents[3] != s.extents[3]) {
      rpn.fault(names[0], "shape " + shape_text(b) + ", at least 1x" + std::to_string(4 * A) + "x" +
                              std::to_string(s.extents[2]) + "x" + std::to_string(s.extents[3]) +
                              " expected beside the score map " + shape_text(s));
    }
    // Also true when an earlier read in the same request failed, so the tables are emptied then
    // too.
    if (rpn.failed()) {
      t->resize(levels);
      return false;
    }
    // Only addresses are kept; the references end with this iteration, so the network or the host
    // cache must keep the memory alive while the tables are used.
    t->box_maps[L] = static_cast<const float*>(quorvex_tensor_raw_pointer(box.get()));
    t->score_maps[L] = static_cast<const float*>(quorvex_tensor_raw_pointer(score.get()));
    t->width[L] = static_cast<int32_t>(s.extents[3]);
    t->height[L] = static_cast<int32_t>(s.extents[2]);
    t->channels[L] = static_cast<int32_t>(s.extents[1]);
    t->batch[L] = static_cast<int32_t>(s.extents[0]);
    t->max_w = std::max(t->max_w, t->width[L]);
    t->max_h = std::max(t->max_h, t->height[L]);
  }
  // Candidates are numbered ((L * maxW + x) * maxH + y) * A + a in 32 bits.
  const int64_t cells = static_cast<int64_t>(levels) * t->max_w * t->max_h * std::max<int64_t>(A, 1);
  // Every level is counted at the largest width and height, as the numbering does: 5 levels of at
  // most 200x200 with 3 anchors give 600000 numbers.
  if (cells > INT32_MAX) {
    rpn.fault(p.output_level_names.empty() || p.output_level_names[0].size() < 2 ? "score" : p.output_level_names[0][1],
              "level maps of up to " + std::to_string(t->max_w) + "x" + std::to_string(t->max_h) +
                  " cells give more candidates than can be numbered");
    t->resize(levels);
    return false;
  }
  return true;
}

// Level 0's anchor count stands for all levels.
int32_t anchor_count(const DetectorParameters& p) {
  return p.anchors.empty() ? 0 : static_cast<int32_t>(p.anchors[0].size());
}

// The heap keeps its lowest score on top, so popping after a push drops the weakest candidate and
// memory stays bounded by the limit.
void select_top_candidates(const LevelTables& t, const DetectorParameters& p, std::vector<Candidate>* list,
                           int32_t c0) {
  const int32_t A = anchor_count(p);
  if (A <= 0 || t.channels.empty()) return;  // no anchors: nothing can be decoded
  // The limit is shared by all levels: 100 candidates and 5 levels give 500 overall, which one
  // level may fill alone.
  const int64_t K = static_cast<int64_t>(p.candidate_limit) * p.level_count;
  const float threshold = p.score_threshold;
  const int32_t P = t.channels[0] / A;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> heap;
  const size_t levels = t.score_maps.size();
  for (size_t L = 0; L < levels; ++L) {
    const float* scores = t.score_maps[L];
    const int32_t W = t.width[L], H = t.height[L];
    if (!scores || W <= 0 || H <= 0) continue;  // an absent score map has no candidates
    for (int32_t a = 0; a < A; ++a) {
      // All-in-one maps group the classes by anchor: with 3 anchors and 4 classes, class 1 is read
      // from channels 1, 5 and 9. Otherwise the second group of A channels is read, here 3, 4 and
      // 5.
      const int32_t channel = p.all_in_one ? c0 + a * P : A + a;
      if (channel < 0 || channel >= t.channels[L]) continue;  // never read past the map
      const float* map = scores + static_cast<int64_t>(channel) * W * H;
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          const float s = map[static_cast<int64_t>(y) * W + x];
          // Written as a negated comparison so that a NaN score is dropped as well.
          if (!(s >= threshold)) continue;
          const int32_t index = ((static_cast<int32_t>(L) * t.max_w + x) * t.max_h + y) * A + a;
          heap.push({s, index});
          while (static_cast<int64_t>(heap.size()) > K) heap.pop();
        }
      }
    }
  }
  while (!heap.empty()) {
    list->push_back(heap.top());
    heap.pop();
  }
  // The heap empties worst first; the callers here pass an empty list, so reversing all of it puts
  // the best first.
  std::reverse(list->begin(), list->end());
}

std::vector<DecodedBox> decode_anchor_boxes(const LevelTables& t, const DetectorParameters& p,
                                            const std::vector<Candidate>& candidates, int32_t W, int32_t H) {
  std::vector<DecodedBox> out;
  const int32_t A = anchor_count(p);
  if (A <= 0 || t.max_w <= 0 || t.max_h <= 0) return out;
  const int64_t per_level = static_cast<int64_t>(t.max_w) * t.max_h * A;
  for (const Candidate& c : candidates) {
    // Undoes the flat index. With maxima 10x8 and 3 anchors, level 1, x 4, y 5, anchor 2 is ((10 +
    // 4) * 8 + 5) * 3 + 2 = 353. Back again: 353 / 240 is level 1 with rest 113, 113 / 24 is x 4
    // with rest 17, 17 / 3 is y 5, and 113 % 3 is anchor 2.
    const int64_t l = c.second / per_level, r = c.second % per_level;
    const int32_t x = static_cast<int32_t>(r / (static_cast<int64_t>(t.max_h) * A));
    const int32_t y = static_cast<int32_t>((r % (static_cast<int64_t>(t.max_h) * A)) / A);
    const int32_t a = static_cast<int32_t>(r % A);
    // Levels without their anchors, stride or maps are unusable: such a candidate is skipped.
    if (l >= static_cast<int64_t>(t.box_maps.size()) || l >= static_cast<int64_t>(p.anchors.size()) ||
        l >= static_cast<int64_t>(p.strides.size()) || a >= static_cast<int32_t>(p.anchors[l].size()) ||
        p.anchors[l][a].size() < 4 || !t.box_maps[l] || t.channels[l] <= 0)
      continue;
    const int32_t stride = p.strides[l];
    const auto& anchor = p.anchors[l][a];
    DecodedBox b;
    b.x1 = anchor[0] + static_cast<float>(x * stride);
    b.y1 = anchor[1] + static_cast<float>(y * stride);
    b.x2 = anchor[2] + static_cast<float>(x * stride);
    b.y2 = anchor[3] + static_cast<float>(y * stride);
    // Map offsets use the level's own size, unlike the index, which uses the maxima. Each anchor
    // owns four consecutive planes, so anchor 2 reads planes 8 to 11.
    const int64_t plane = static_cast<int64_t>(t.height[l]) * t.width[l];
    const float* deltas = t.box_maps[l];
    float d[4];
    for (int k = 0; k < 4; ++k)
      d[k] = deltas[(4 * a + k) * plane + static_cast<int64_t>(y) * t.width[l] + x];
    apply_box_deltas(&b, d[0], d[1], d[2], d[3]);
    // Corners are held between 1 and the image size, so a box wholly outside collapses to zero
    // width or height.
    b.x1 = std::max(std::min(b.x1, static_cast<float>(W)), 1.0f);
    b.x2 = std::max(std::min(b.x2, static_cast<float>(W)), 1.0f);
    b.y1 = std::max(std::min(b.y1, static_cast<float>(H)), 1.0f);
    b.y2 = std::max(std::min(b.y2, static_cast<float>(H)), 1.0f);
    b.score = c.first;
    b.label = 1.0f;
    out.push_back(b);
  }
  return out;
}

// A missing class is inserted, which is why the parameters are not const here.
int32_t class_label(DetectorParameters* p, int32_t k) {
  auto it = p->class_table.find(k);
  if (it == p->class_table.end()) it = p->class_table.emplace(k, ClassEntry{0, 0}).first;
  return it->second.id;
}

// Each list is suppressed on its own, so boxes of different classes compete only when classes are
// merged.
void decode_class_boxes(const LevelTables& t, DetectorParameters* p, int32_t W, int32_t H,
                        std::vector<DetectionBox>* out) {
  const int32_t A = anchor_count(*p);
  if (A <= 0 || t.channels.empty()) return;
  const int32_t K = t.channels[0] / A;
  std::vector<std::vector<Candidate>> lists;
  if (!p->merge_classes) {
    for (int32_t k = 0; k < K; ++k) {
      lists.emplace_back();
      select_top_candidates(t, *p, &lists.back(), k);
    }
  } else {
    std::vector<Candidate> joined;
    for (int32_t k = 0; k < K; ++k) {
      std::vector<Candidate> one;
      select_top_candidates(t, *p, &one, k);
      joined.insert(joined.end(), one.begin(), one.end());
    }
    // Restores best-first order across classes; equal scores keep the lower class first.
    std::stable_sort(joined.begin(), joined.end(),
                     [](const Candidate& a, const Candidate& b) { return a.first > b.first; });
    lists.push_back(std::move(joined));
  }
  for (size_t k = 0; k < lists.size(); ++k) {
    const auto boxes = decode_anchor_boxes(t, *p, lists[k], W, H);
    const auto kept = greedy_nms(boxes, p->proposal_overlap, false);
    // A negative limit becomes a huge unsigned number, so every kept box is then reported.
    const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(p->keep_limit), kept.size());
    // Merged classes form a single list, so all its boxes take the label of class 0.
    const int32_t label = class_label(p, static_cast<int32_t>(k));
    for (uint64_t i = 0; i < limit; ++i) {
      const DecodedBox& b = boxes[kept[i]];
      DetectionBox d;
      // Ids restart at 0 for each list and are unique only within it.
      d.id = static_cast<int32_t>(i);
      d.label = label;
      d.x = static_cast<int32_t>(b.x1);
      d.y = static_cast<int32_t>(b.y1);
      // The size is truncated from the float difference: corners 10.6 and 20.4 give x 10 and width
      // 9.
      d.width = static_cast<int32_t>(b.x2 - b.x1);
      d.height = static_cast<int32_t>(b.y2 - b.y1);
      d.score = b.score;
      out->push_back(d);
    }
  }
}

}  // namespace drovak
