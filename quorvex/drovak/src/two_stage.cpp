/*
 * Runs the rpn network on a frame, turns its outputs into proposal rows, and feeds those rows with
 * the shared feature map to the det network. The det outputs are matched to the proposals by row
 * number, so d->roi_rows must hold exactly the rows the det network was run on. It is filled just
 * before that run and cleared afterwards. Both suppression passes are greedy over candidates
 * sorted best first.
 */
#include "two_stage.h"

#include <algorithm>
#include <cmath>

#include "detector_instance.h"
#include "image_preparation.h"
#include "proposal_decoding.h"
#include "quorvex_buffer.h"
#include "quorvex_nn.h"

namespace drovak {
namespace {

// A row is the image index followed by x1, y1, x2, y2.
constexpr uint64_t kRoiValues = 5;

// The best foreground class of one roi. label_index is a score column, turned into a label only on
// output; roi is the row number in both the rois and the refined boxes.
struct SecondStageCandidate {
  int32_t label_index;
  int32_t roi;
  float score;
};

// The values of a checked host float tensor, copied into `out`.
void copy_floats(const Tensor& t, std::vector<float>* out) {
  // The capacity is in bytes, hence the division.
  const uint64_t count = quorvex_tensor_capacity(&t->shape) / sizeof(float);
  const float* values = static_cast<const float*>(quorvex_tensor_raw_pointer(t.get()));
  out->assign(values, values + count);
}

// Values per first-dimension entry: a shape of {300, 84, 1, 1} gives 84. Returning 0 for no
// dimensions or no rows avoids a division by zero.
uint64_t row_length(const quorvex_tensor_shape_t& s) {
  if (s.dims == 0 || s.extents[0] == 0) return 0;
  return quorvex_tensor_count(&s) / s.extents[0];
}

}  // namespace

// For {0.9, 0.2, 0.7, 0.7} with column 0 skipped the result is 2: the strict comparison keeps the
// first of equal values. A null row ends the loop at once and gives -1.
int32_t argmax_except(const float* row, int32_t n, int32_t skipped) {
  int32_t best = -1;
  float value = 0.0f;
  for (int32_t i = 0; row && i < n; ++i) {
    if (i == skipped) continue;
    if (row[i] > value) {
      value = row[i];
      best = i;
    }
  }
  return best;
}

std::vector<float> proposal_rows(const std::vector<DecodedBox>& boxes, const DetectorParameters& p) {
  std::vector<float> rows;
  std::vector<bool> live(boxes.size(), true);
  // The cast turns a negative limit into a huge one, which in effect means no limit; 0 writes no
  // rows.
  const uint64_t keep_limit = static_cast<uint64_t>(p.keep_limit);
  uint64_t kept = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (kept >= keep_limit) break;
    if (!live[i]) continue;
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (live[j] && overlap_iou(boxes[i], boxes[j]) > p.proposal_overlap) live[j] = false;
    const DecodedBox& b = boxes[i];
    // Sizes count both end pixels: x1 10 and x2 17 give exactly 8 and fail, x2 18 gives 9 and
    // passes.
    if ((b.x2 - b.x1) + 1.0f > 8.0f && (b.y2 - b.y1) + 1.0f > 8.0f) {
      // The leading 0 is the image index, as one frame is processed per run.
      rows.insert(rows.end(), {0.0f, b.x1, b.y1, b.x2, b.y2});
      ++kept;
    }
  }
  return rows;
}

std::vector<std::vector<DetectionBox>> decode_rows(float* rois, const SecondStageRows& o, DetectorParameters* p,
                                                   size_t images) {
  std::vector<std::vector<DetectionBox>> lists(images);
  // Eight values are the least a bbox row may have because the deltas are read at 4 to 7.
  if (!rois || !o.bbox || !o.score || o.bbox_row < 8 || o.classes == 0 || o.score_row < o.classes) return lists;
  std::vector<SecondStageCandidate> candidates;
  std::vector<DecodedBox> refined(o.rows);
  for (uint64_t r = 0; r < o.rows; ++r) {
    float* roi = rois + r * kRoiValues;
    const float* deltas = o.bbox + r * o.bbox_row;
    DecodedBox b;
    b.x1 = roi[1];
    b.y1 = roi[2];
    b.x2 = roi[3];
    b.y2 = roi[4];
    apply_box_deltas(&b, deltas[4] * p->box_delta_scales[0], deltas[5] * p->box_delta_scales[1],
                     deltas[6] * p->box_delta_scales[2], deltas[7] * p->box_delta_scales[3]);
    // Writing back changes the caller's buffer, so decoding the same rows a second time would
    // apply the deltas twice.
    roi[1] = b.x1;
    roi[2] = b.y1;
    roi[3] = b.x2;
    roi[4] = b.y2;
    // Stored for every roi, even one that yields no candidate, so that the vector can be indexed
    // by roi number.
    refined[r] = b;
    const float* row = o.score + r * o.score_row;
    const int32_t c = argmax_except(row, static_cast<int32_t>(o.classes), 0);
    if (c < 0) continue;  // no foreground class: nothing to report for this roi
    candidates.push_back({c, static_cast<int32_t>(r), row[c]});
  }
  // std::sort is not stable, so the roi number breaks ties and keeps the order of equal scores
  // fixed.
  std::sort(candidates.begin(), candidates.end(), [](const SecondStageCandidate& a, const SecondStageCandidate& b) {
    return a.score != b.score ? a.score > b.score : a.roi < b.roi;
  });

  std::vector<bool> live(candidates.size(), true);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!live[i]) continue;
    const SecondStageCandidate& c = candidates[i];
    // Candidates are sorted by falling score, so the first one below the threshold ends the
    // search.
    if (c.score < p->det_threshold) break;
    const float batch = rois[static_cast<size_t>(c.roi) * kRoiValues];
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      if (!live[j]) continue;
      // Labels are not compared: of two strongly overlapping rois in one image, only the better
      // scored survives, even if their classes differ.
      const int32_t other = candidates[j].roi;
      if (rois[static_cast<size_t>(other) * kRoiValues] == batch &&
          overlap_iou_max(refined[c.roi], refined[other]) > p->det_overlap)
        live[j] = false;
    }
    // A batch index that names no image has nowhere to go.
    if (!(batch >= 0.0f) || batch >= static_cast<float>(images)) continue;
    // Conversion truncates, and the width is taken from the unrounded edges: x1 10.7 and x2 50.2
    // give x 10 and width 39.
    const DecodedBox& b = refined[c.roi];
    DetectionBox out;
    out.label = class_label(p, c.label_index);
    out.x = static_cast<int32_t>(b.x1);
    out.y = static_cast<int32_t>(b.y1);
    out.width = static_cast<int32_t>(b.x2 - b.x1);
    out.height = static_cast<int32_t>(b.y2 - b.y1);
    out.score = c.score;
    // Appending in candidate order is what makes each image's list best first.
    lists[static_cast<size_t>(batch)].push_back(out);
  }
  return lists;
}

Tensor generate_proposals(DetectorInstance* d, int32_t W, int32_t H) {
  const DetectorParameters& p = d->parameters;
  LevelTables tables;
  const OutputReader reader = output_reader(d, *d->rpn, "rpn");
  if (!gather_proposal_outputs(reader, p, &tables)) return {};
  std::vector<Candidate> candidates;
  select_top_candidates(tables, p, &candidates, 0);
  if (candidates.empty()) return {};

  Tensor roi_input = d->det->GetTensor("roi");
  const uint32_t type = roi_input ? roi_input->shape.data_type : QUORVEX_DT_FLOAT32;
  roi_input.reset();
  if (type != QUORVEX_DT_FLOAT32) {  // rows are written as floats
    output_reader(d, *d->det, "det").fault("roi", "data type " + std::to_string(type) + ", float32 expected", true);
    return {};
  }
  quorvex_tensor_shape_t shape{};
  // Sized for every candidate, the upper bound before suppression, and shrunk once the kept rows
  // are known.
  const uint64_t extents[4] = {candidates.size(), kRoiValues, 1, 1};
  quorvex_tensor_generate_contiguous_shape(&shape, type, 4, extents);
  Tensor rois = adopt_tensor(quorvex_tensor_alloc("boxes", &shape, QUORVEX_MEM_HOST));
  if (!rois || !rois->data) return {};

  const std::vector<DecodedBox> boxes = decode_anchor_boxes(tables, p, candidates, W, H);
  const std::vector<float> written = proposal_rows(boxes, p);
  const uint64_t kept = written.size() / kRoiValues;
  // proposal_rows writes at most one row per box, so the copy fits as long as there are no more
  // boxes than candidates.
  std::copy(written.begin(), written.end(), static_cast<float*>(quorvex_tensor_raw_pointer(rois.get())));
  // A tensor of no rows cannot exist; no proposal means no detection run.
  if (kept == 0) return {};
  const uint64_t kept_extents[4] = {kept, kRoiValues, 1, 1};
  quorvex_tensor_generate_contiguous_shape(&shape, type, 4, kept_extents);
  // The det network's roi input takes its shape from this tensor, so it must show only the kept
  // rows: 300 candidates with 40 kept end as {40, 5, 1, 1}.
  if (quorvex_tensor_reshape(rois.get(), &shape) != 0) return {};
  return rois;
}

// Relies on d->roi_rows holding the rois of the run being read; when it is empty the outputs are
// not touched and each image gets an empty list.
std::vector<std::vector<DetectionBox>> decode_second_stage(DetectorInstance* d, size_t images) {
  std::vector<std::vector<DetectionBox>> none(images);
  const uint64_t rois = d->roi_rows.size() / kRoiValues;
  if (rois == 0) return none;
  const OutputReader det = output_reader(d, *d->det, "det");
  const Tensor bbox = det.floats("bbox", 0);
  const Tensor score = bbox ? det.floats("score", 0) : Tensor();
  if (!bbox || !score) return none;
  // Row r of both outputs belongs to roi r; a bbox row carries the deltas at 4 .. 7.
  const std::string rows = std::to_string(rois);
  if (bbox->shape.dims < 2 || bbox->shape.extents[0] != rois || row_length(bbox->shape) < 8) {
    det.fault("bbox",
              "shape " + shape_text(bbox->shape) + ", " + rows + " rows (one per roi) of 8 or more values expected");
    return none;
  }
  if (score->shape.dims < 2 || score->shape.extents[0] != rois) {
    det.fault("score",
              "shape " + shape_text(score->shape) + ", " + rows + " rows (one per roi) of class scores expected");
    return none;
  }
  // The instance's buffers own the copies that `o` points into, so they must not change until
  // decode_rows returns.
  copy_floats(bbox, &d->bbox_values);
  copy_floats(score, &d->score_values);
  SecondStageRows o;
  o.bbox = d->bbox_values.data();
  o.bbox_row = row_length(bbox->shape);
  o.score = d->score_values.data();
  o.score_row = row_length(score->shape);
  // The class count is the second extent, while score_row is the whole stride: {300, 21, 2} gives
  // 21 classes and a stride of 42.
  o.classes = score->shape.extents[1];
  o.rows = rois;
  return decode_rows(d->roi_rows.data(), o, &d->parameters, images);
}

void detect_two_stage(DetectorInstance* d, const quorvex_frame_t* frame, size_t scale_index, float* ratio_y,
                      float* ratio_x, std::vector<DetectionBox>* list) {
  if (!d || !d->rpn || !d->rpn->handle() || !d->det || !d->det->handle() || !frame) return;
  NeuralNetwork& rpn = *d->rpn;
  NeuralNetwork& det = *d->det;
  ResizeResult size;
  if (!compute_resize(d->parameters, scale_index, frame->width, frame->height, &size)) return;
  *ratio_y = size.inverse_ratio;
  *ratio_x = size.inverse_ratio;

  Tensor det_data = det.GetTensor("data");
  const uint32_t data_type = det_data ? det_data->shape.data_type : QUORVEX_DT_FLOAT32;
  det_data.reset();
  quorvex_tensor_shape_t shape{};
  const uint64_t extents[4] = {1, d->channels, static_cast<uint64_t>(size.height), static_cast<uint64_t>(size.width)};
  quorvex_tensor_generate_contiguous_shape(&shape, data_type, 4, extents);
  rpn.ReshapeInput("data", shape);
  quorvex_nn_prepare(rpn.handle());
  Tensor data = rpn.GetTensor("data");
  if (!data) return;
  quorvex_frame_t* source = const_cast<quorvex_frame_t*>(frame);  // only read by the transform
  const quorvex_rect_t region{0, 0, frame->width, frame->height};
  const quorvex_frame_size_t target{size.width, size.height};
  preprocess_proposal_input(d, &source, 1, data.get(), &target, &region);
  // A failed proposal run would leave the outputs of an earlier frame to be decoded.
  if (quorvex_nn_forward(rpn.handle()) != 0) return;

  Tensor rois = generate_proposals(d, size.width, size.height);
  // No proposals, or a fault while reading them, leaves `list` unchanged; the ratios have already
  // been written.
  if (!rois) return;
  const Tensor shared = rpn.GetTensor("shared_rpn_layer");
  if (!shared) {
    output_reader(d, rpn, "rpn").fault("shared_rpn_layer", "the network does not give it");
    return;
  }
  // Every step is checked: running on inputs that were not filled would score stale memory.
  if (!det.ReshapeInput("data", shared->shape) || !det.ReshapeInput("roi", rois->shape) ||
      quorvex_nn_prepare(det.handle()) != 0)
    return;
  // Fetched after the reshape and prepare, so the copies go into inputs of the new shapes.
  Tensor det_features = det.GetTensor("data");
  Tensor det_rois = det.GetTensor("roi");
  if (!det_features || !det_rois || quorvex_tensor_copy(shared.get(), det_features.get()) != 0 ||
      quorvex_tensor_copy(rois.get(), det_rois.get()) != 0)
    return;
  const float* rows = static_cast<const float*>(quorvex_tensor_raw_pointer(rois.get()));
  // A separate host copy, because decode_rows refines the rows in place.
  d->roi_rows.assign(rows, rows + quorvex_tensor_capacity(&rois->shape) / sizeof(float));
  if (quorvex_nn_forward(det.handle()) != 0) {
    // Cleared so that a later decode cannot pair new outputs with the rois of this failed run.
    d->roi_rows.clear();
    return;
  }
  // One image, matching the index 0 that proposal_rows puts in every row.
  auto lists = decode_second_stage(d, 1);
  list->insert(list->end(), lists[0].begin(), lists[0].end());
  d->roi_rows.clear();
}

}  // namespace drovak
