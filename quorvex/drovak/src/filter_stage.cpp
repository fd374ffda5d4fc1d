/*
 * Sorts detections by score into kept, re-checked and dropped, and runs the re-checked ones
 * through the filter network. filter_boxes collects a crop per doubtful box, has the network's
 * input sized for all crops at once, runs the network and appends confirmed boxes to the list of
 * their image. If the network is missing, fails or returns too few values, the doubtful boxes are
 * lost and the directly kept ones are still returned.
 */
#include "filter_stage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "detector_instance.h"
#include "image_preparation.h"
#include "quorvex_aux.h"
#include "quorvex_plugin.h"

namespace drovak {
namespace {

// The image member is the index of the source list, which lets a confirmed box return to it after
// all crops ran as one batch.
struct FilterCandidate {
  DetectionBox box;
  size_t image = 0;
  quorvex_frame_t* crop = nullptr;
};

bool device_writes_crops(const NeuralNetwork& filter) {
  if (filter.backend() == "quorvex_nxr") return true;
  const char* device = quorvex_device_get_name();
  return device && (std::strcmp(device, "acldevice") == 0 || std::strcmp(device, "ovpu_device") == 0);
}

void prepare_filter_input(DetectorInstance* d, const std::vector<FilterCandidate>& c) {
  NeuralNetwork& filter = *d->filter;
  const auto it = filter.inputs().find("data");
  if (it == filter.inputs().end() || !filter.handle()) return;
  quorvex_tensor_shape_t shape{};
  quorvex_nn_tensor_info(filter.handle(), it->second.c_str(), &shape);
  // Just the batch extent changes; the others stay as the network reported them.
  shape.extents[0] = c.size();
  quorvex_nn_reshape(filter.handle(), it->second.c_str(), &shape);
  quorvex_nn_prepare(filter.handle());
  // Fetched after the reshape and prepare, so that it reflects the new batch size.
  Tensor data = filter.GetTensor("data");
  if (!data || !device_writes_crops(filter)) return;
  // Parallel arrays with one entry per crop, three in pads. The request points into them, so they
  // have to outlive the preprocess call.
  std::vector<quorvex_frame_t*> frames;
  std::vector<quorvex_rect_t> regions;
  std::vector<quorvex_frame_size_t> targets;
  std::vector<float> pads;
  for (const auto& k : c) {
    frames.push_back(k.crop);
    // The crop is already cut out, so its whole area is the region.
    regions.push_back({0, 0, k.crop->width, k.crop->height});
    const TargetSize t = filter_target(k.crop->width, k.crop->height);
    targets.push_back({t.width, t.height});
    pads.insert(pads.end(), d->parameters.pad, d->parameters.pad + 3);
  }
  quorvex_transform_param_t request{};
  request.tensor = data.get();
  request.color_type = 2;
  request.flags = 1;
  request.count = c.size();
  request.frames = frames.data();
  request.regions = regions.data();
  request.target_sizes = targets.data();
  std::memcpy(request.mean, d->parameters.mean, sizeof(request.mean));
  std::memcpy(request.std, d->parameters.std, sizeof(request.std));
  request.pad_values = pads.data();
  request.scratch = &d->work_buffer;
  quorvex_nn_preprocess(filter.handle(), &request);
}

}  // namespace

FilterRoute filter_route(float s, float high, float low) {
  // With high 0.8 and low 0.3, a score of 0.9 is kept, 0.8 and 0.5 are checked, and 0.3 is
  // dropped. NaN fails every comparison and is dropped too.
  if (s > high && s <= 1.0f) return FilterRoute::Keep;
  if (s <= high && s > low) return FilterRoute::Check;
  return FilterRoute::Drop;
}

bool filter_crop_rect(const DetectionBox& b, int32_t W, int32_t H, quorvex_rect_t* rect) {
  // Each side grows by a quarter of the box size: x = 100 and width = 40 in a wide frame give x1 =
  // 90 and x2 = 150, a crop 60 wide.
  const float gw = 0.25f * static_cast<float>(b.width), gh = 0.25f * static_cast<float>(b.height);
  const int32_t x1 = std::max(0, static_cast<int32_t>(static_cast<float>(b.x) - gw));
  const int32_t x2 = std::min(W - 1, static_cast<int32_t>(static_cast<float>(b.x + b.width) + gw));
  const int32_t y1 = std::max(0, static_cast<int32_t>(static_cast<float>(b.y) - gh));
  const int32_t y2 = std::min(H - 1, static_cast<int32_t>(static_cast<float>(b.y + b.height) + gh));
  // A box far outside the frame ends here, because clamping leaves its far edge at or before its
  // near edge.
  if (x2 - x1 <= 0 || y2 - y1 <= 0) return false;
  *rect = {x1, y1, x2 - x1, y2 - y1};
  return true;
}

quorvex_frame_t* crop_for_filter(const DetectionBox& box, const quorvex_frame_t* frame) {
  quorvex_rect_t rect{};
  if (!frame || !filter_crop_rect(box, frame->width, frame->height, &rect)) return nullptr;
  return quorvex_frame_roi(frame, rect);
}

// NaN fails both comparisons and so does not confirm.
bool filter_confirms(float p, float threshold) { return p > threshold && p < 1.0f; }

std::vector<std::vector<DetectionBox>> filter_boxes(DetectorInstance* d,
                                                    const std::vector<std::vector<DetectionBox>>& lists,
                                                    const std::vector<const quorvex_frame_t*>& frames) {
  std::vector<std::vector<DetectionBox>> out(lists.size());
  std::vector<FilterCandidate> candidates;
  const DetectorParameters& p = d->parameters;
  for (size_t i = 0; i < lists.size(); ++i) {
    for (const DetectionBox& b : lists[i]) {
      // The second stage's own threshold serves as the lower bound.
      switch (filter_route(b.score, p.high_score_threshold, p.det_threshold)) {
        case FilterRoute::Keep:
          out[i].push_back(b);
          break;
        case FilterRoute::Check:
          // A box without a frame or with an empty crop is dropped here without a log line.
          if (quorvex_frame_t* crop = crop_for_filter(b, i < frames.size() ? frames[i] : nullptr))
            candidates.push_back({b, i, crop});
          break;
        case FilterRoute::Drop:
          break;
      }
    }
  }
  if (candidates.empty()) return out;
  // The candidates do not free their crops themselves, so each return from here on has to call
  // this first.
  auto release = [&candidates] {
    for (auto& c : candidates) quorvex_frame_free(&c.crop);
  };
  if (!d->filter || !d->filter->handle()) {
    release();
    return out;
  }
  prepare_filter_input(d, candidates);
  if (quorvex_nn_forward(d->filter->handle()) != 0) {
    release();
    return out;
  }
  // Two values per crop, the confidence of crop k at 2k + 1.
  const OutputReader reader = output_reader(d, *d->filter, "filter");
  if (Tensor score = reader.floats("score", 0)) {
    const uint64_t count = quorvex_tensor_count(&score->shape);
    // Checked before a value is read: 3 crops need 6 values, the last confidence sitting at index
    // 5.
    if (count < 2 * candidates.size()) {
      reader.fault("score", "shape " + shape_text(score->shape) + " holds " + std::to_string(count) + " values, " +
                                std::to_string(2 * candidates.size()) + " (two per crop) expected");
    } else {
      const float* values = static_cast<const float*>(quorvex_tensor_raw_pointer(score.get()));
      d->filter_scores.assign(values, values + count);
      for (size_t k = 0; k < candidates.size(); ++k) {
        const float confidence = d->filter_scores[2 * k + 1];
        if (filter_confirms(confidence, p.filter_threshold)) {
          DetectionBox b = candidates[k].box;
          // The filter's confidence replaces the detector's score; position, label and the other
          // fields stay.
          b.score = confidence;
          // Appended behind the kept boxes, so the list need not be in score order afterwards.
          out[candidates[k].image].push_back(b);
        }
      }
    }
  }
  release();
  return out;
}

}  // namespace drovak
