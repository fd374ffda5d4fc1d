/*
 * Reads a model's parameter JSON into a DetectorParameters record. The small readers at the top
 * accept a null or mistyped value and give 0, false, an empty text or an empty list, so
 * parse_parameters can pass lookups straight into them. It fills a local record and assigns it to
 * the caller's at the end, once nothing can fail any more. Some sections depend on earlier ones:
 * the image format decides the order of mean and std, and the level count decides how anchors are
 * grouped.
 */
#include "detection_parameters.h"

#include "qvon.h"

namespace drovak {
namespace {

const qvon_t* member(const qvon_t* object, const char* key) { return qvon_get_object_item(object, key); }

// Integers are read as 64-bit and truncated toward zero; anything that is no number reads as 0.
int64_t as_int(const qvon_t* v) { return v && qvon_is_number(v) ? static_cast<int64_t>(qvon_get_double(v)) : 0; }
float as_float(const qvon_t* v) { return v && qvon_is_number(v) ? static_cast<float>(qvon_get_double(v)) : 0.f; }
bool as_flag(const qvon_t* v) { return v && qvon_is_true(v); }
std::string as_text(const qvon_t* v) {
  const char* s = v && qvon_is_string(v) ? qvon_get_string(v) : nullptr;
  return s ? s : "";
}

std::vector<const qvon_t*> elements(const qvon_t* array) {
  std::vector<const qvon_t*> out;
  if (!array || !qvon_is_array(array)) return out;
  for (const qvon_t* e = qvon_child(array); e; e = qvon_next(e)) out.push_back(e);
  return out;
}

std::vector<float> numbers(const qvon_t* array) {
  std::vector<float> out;
  for (const qvon_t* e : elements(array)) out.push_back(as_float(e));
  return out;
}

// One element fills all three slots; "bgr" reverses the order.
void read_triple(const qvon_t* array, const std::string& format, float* slots) {
  // Anything but an array leaves the slots at their previous values.
  if (!array || !qvon_is_array(array)) return;
  const auto values = elements(array);
  if (values.size() == 1) {
    slots[0] = slots[1] = slots[2] = as_float(values[0]);
    return;
  }
  // Missing values read as 0: [10, 20] under "bgr" fills the slots with 0, 20, 10.
  auto at = [&](size_t i) { return i < values.size() ? as_float(values[i]) : 0.f; };
  for (int i = 0; i < 3; ++i) slots[i] = format == "bgr" ? at(2 - i) : at(i);
}

}  // namespace

bool parse_parameters(DetectorParameters* out, const std::string& text) {
  qvon_t* doc = qvon_parse(text.c_str());
  if (!doc) return false;
  const auto pairs = elements(member(doc, "scale"));
  // Just the first pair is checked here; compute_resize refuses a later pair with fewer than two
  // sides.
  if (pairs.empty() || elements(pairs[0]).size() < 2) {
    qvon_deep_delete(&doc);
    return false;
  }
  DetectorParameters p;
  for (const qvon_t* pair : pairs) {
    std::vector<int32_t> sides;
    for (const qvon_t* e : elements(pair)) sides.push_back(static_cast<int32_t>(as_int(e)));
    p.scale_pairs.push_back(sides);
  }
  p.short_side = p.scale_pairs[0][0];
  p.long_side = p.scale_pairs[0][1];
  p.resize_type = as_text(member(doc, "resize_type"));
  p.long_short_flag = as_flag(member(doc, "gpu_use_long_short_scale"));
  const qvon_t* equalize = member(doc, "equalize_hist");
  const qvon_t* threshold = member(doc, "equalize_threshold");
  // One key without the other changes nothing, so the threshold then keeps its default.
  if (equalize && threshold) {
    p.equalize_dark_frames = as_flag(equalize);
    p.darkness_threshold = static_cast<int32_t>(as_int(threshold));
  }
  // Has to precede the two read_triple calls, which order their values by this format.
  if (const qvon_t* format = member(doc, "inputimage_format")) p.input_image_format = as_text(format);
  for (const qvon_t* e : elements(member(doc, "stride"))) p.strides.push_back(static_cast<int32_t>(as_int(e)));
  read_triple(member(doc, "image_mean"), p.input_image_format, p.mean);
  read_triple(member(doc, "image_std"), p.input_image_format, p.std);
  // The value a zero pixel has after (x - mean) / std: mean 128 and std 64 give a pad of -2.
  for (int i = 0; i < 3; ++i) p.pad[i] = -(p.mean[i] / p.std[i]);
  if (const qvon_t* rpn = member(doc, "rpn"); rpn && qvon_is_object(rpn)) {
    p.candidate_limit = static_cast<int32_t>(as_int(member(rpn, "rpn_pre_topk")));
    p.keep_limit = as_int(member(rpn, "rpn_aft_topk"));
    p.proposal_overlap = as_float(member(rpn, "rpn_nms"));
    // Tested for presence, unlike its neighbours, so that a missing key keeps -1 instead of
    // turning into 0.
    if (const qvon_t* t = member(rpn, "rpn_thres")) p.score_threshold = as_float(t);
  }
  if (const qvon_t* names = member(doc, "rpn_output_name")) {
    const auto levels = elements(names);
    // An empty or non-array value sets the count to 0, which sends anchors without multi_anchors
    // into the last branch below.
    p.level_count = static_cast<int32_t>(levels.size());
    for (const qvon_t* level : levels) {
      std::vector<std::string> list;
      for (const qvon_t* n : elements(level)) list.push_back(as_text(n));
      p.output_level_names.push_back(list);
    }
  }
  if (const qvon_t* classes = member(doc, "class")) {
    int32_t position = 0;
    for (const qvon_t* e : elements(classes)) {
      ClassEntry entry;
      entry.id = static_cast<int32_t>(as_int(member(e, "id")));
      const qvon_t* index = member(e, "index");
      // Without an "index" the entry takes its place in the list, where entries that had one are
      // counted too. Of two entries with the same index the later one stays in the table.
      entry.index = index ? static_cast<int32_t>(as_int(index)) : position;
      p.class_table[entry.index] = entry;
      ++position;
    }
  }
  p.all_in_one = as_flag(member(doc, "all_in_one"));
  p.merge_classes = as_flag(member(doc, "merge_classes"));
  p.output_actionness = as_flag(member(doc, "output_actionness"));
  p.multi_anchors = as_flag(member(doc, "multi_anchors"));
  // Any other text turns the mode off, while a missing key leaves it on.
  if (const qvon_t* nms = member(doc, "nms_cal")) p.iou_max = as_text(nms) == "IoU-max";
  const auto anchors = elements(member(doc, "anchors"));
  // The nesting expected in the JSON varies: with multi_anchors it is level, anchor, numbers; with
  // one level it is a plain list of that level's anchors; otherwise each entry is the sole anchor
  // of its own level. All three end up as level, anchor, numbers.
  if (p.multi_anchors) {
    for (const qvon_t* level : anchors) {
      std::vector<std::vector<float>> list;
      for (const qvon_t* a : elements(level)) list.push_back(numbers(a));
      p.anchors.push_back(list);
    }
  } else if (p.level_count == 1) {
    if (!anchors.empty()) {
      p.anchors.emplace_back();
      for (const qvon_t* a : anchors) p.anchors[0].push_back(numbers(a));
    }
  } else {
    for (const qvon_t* a : anchors) p.anchors.push_back({numbers(a)});
  }
  // The mere presence of "det" makes the model two-stage.
  if (const qvon_t* det = member(doc, "det")) {
    p.single_stage = false;
    p.det_overlap = as_float(member(det, "det_nms"));
    p.det_threshold = as_float(member(det, "det_thres"));
    for (float& s : p.box_delta_scales) s = 1.f;
    if (const qvon_t* stds = member(det, "det_stds")) {
      const auto v = elements(stds);
      // A short list is filled up with 0, so [0.1, 0.1] gives scales 0.1, 0.1, 0, 0; without the
      // key all four stay 1.
      for (size_t i = 0; i < 4; ++i) p.box_delta_scales[i] = i < v.size() ? as_float(v[i]) : 0.f;
    }
  }
  if (const qvon_t* filter = member(doc, "filter")) {
    p.filter_enabled = true;
    p.high_score_threshold = as_float(member(filter, "det_thres_high"));
    p.filter_threshold = as_float(member(filter, "filter_thres"));
    p.equalize_global = as_flag(member(filter, "equalize_hist_global"));
  }
  // The record holds copies of the texts and numbers, so nothing in it points into the document
  // freed here.
  qvon_deep_delete(&doc);
  *out = p;
  return true;
}

}  // namespace drovak
