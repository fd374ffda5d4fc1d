/*
 * Turns a request document into frames and image ids, runs the detector over them one at a time
 * and builds the response. process_request parses the targets, then detect_image converts a
 * frame's colour, walks the scale pairs and passes the boxes through filter, validation and
 * reporting. Boxes stay in network-input coordinates until append_targets multiplies them by the
 * ratios the detector wrote. d->output_faults is shared state: it is cleared before the first
 * image and checked after detection and after filtering, and a fault discards the collected
 * targets. Frame references taken while parsing are released before either kind of response is
 * returned.
 */
#include "request_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "detector_instance.h"
#include "drovak_log.h"
#include "filter_stage.h"
#include "image_preparation.h"
#include "quorvex_aux.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "single_stage.h"
#include "two_stage.h"

namespace drovak {
namespace {

// The frame code both recognises request images and wraps the images of result items, so the two
// directions must keep the same value.
constexpr uint8_t kFrameExt = 4;
constexpr uint8_t kAreaExt = 11;
// The request-protocol code of an internal error, for a request failed by the model's outputs.
constexpr int64_t kModelOutputError = -32603;

// The returned pointer is borrowed: no reference is taken here, so a caller that keeps the frame
// must take its own. Another item kind, another ext type and a failed read all give null.
quorvex_frame_t* frame_of(const qvon_t* item) {
  if (!qvon_is_binary(item) || qvon_get_ext_type(item) != kFrameExt) return nullptr;
  void* data = nullptr;
  return qvon_get_ext_data(item, &data) == 0 ? static_cast<quorvex_frame_t*>(data) : nullptr;
}

// The frame in the network's colour form: a new reference or a converted copy (null when conversion fails).
quorvex_frame_t* convert_for_network(const DetectorInstance& d, const quorvex_frame_t* frame) {
  const uint32_t f = frame->pixel_format;
  quorvex_frame_t* out = nullptr;
  if (d.channels == 3) {
    if (f == QUORVEX_PIX_FMT_RGB24 || f == QUORVEX_PIX_FMT_BGR24) return quorvex_frame_ref(frame);
    // The status is not looked at: `out` starts null, so a call that produces nothing is seen by
    // the caller as a null frame.
    quorvex_frame_cvt_color(frame, &out, QUORVEX_PIX_FMT_RGB24);
    return out;
  }
  if (f == QUORVEX_PIX_FMT_YU12 || f == QUORVEX_PIX_FMT_NV12 || f == QUORVEX_PIX_FMT_NV21) {
    quorvex_frame_cvt_color(frame, &out, QUORVEX_PIX_FMT_GRAY);
    return out;
  }
  // With a channel count other than 3, the remaining formats go on unconverted; for a one-channel
  // network the single-stage transform asks for grey itself.
  return quorvex_frame_ref(frame);
}

// Host input memory works with every device; other memory needs one of the two named devices. On
// false, process_request skips detection and still answers, with an empty target list.
bool detects_on_this_device(const DetectorInstance& d) {
  if (d.input_mem_type == QUORVEX_MEM_HOST) return true;
  const char* device = quorvex_device_get_name();
  return device && (std::strcmp(device, "acldevice") == 0 || std::strcmp(device, "ovpu_device") == 0);
}

bool near_one(float r) { return std::fabs(r - 1.0f) <= 1e-6f; }

// The filter stage on the frame at the scale the boxes were found at.
std::vector<DetectionBox> filter_at_scale(DetectorInstance* d, const quorvex_frame_t* frame, size_t scale,
                                          float ratio_y, float ratio_x, const std::vector<DetectionBox>& boxes) {
  // filter_boxes works on one list per frame, so the single frame's boxes are wrapped in an outer
  // list and front() unwraps the answer.
  std::vector<std::vector<DetectionBox>> lists{boxes};
  // Ratios of 1 mean the boxes are already in frame pixels, so the frame can be filtered without a
  // resize.
  if (near_one(ratio_y) && near_one(ratio_x)) return filter_boxes(d, lists, {frame}).front();
  ResizeResult size;
  if (!compute_resize(d->parameters, scale, frame->width, frame->height, &size)) return {};
  // With an inverse ratio of 2, a 1920x1080 frame becomes 960x540. The lower bound of 1 matters
  // for thin frames: a 1 pixel side would otherwise truncate from 0.5 to 0.
  const quorvex_frame_size_t scaled{
      std::max(1, static_cast<int32_t>(static_cast<float>(frame->width) / size.inverse_ratio)),
      std::max(1, static_cast<int32_t>(static_cast<float>(frame->height) / size.inverse_ratio))};
  // The pool frame has the resize's own size: the resize writes only into a frame of exactly its size, and
  // trunc(w / s) can differ from the input width by a pixel.
  quorvex_frame_t* resized = get_pool_frame(&d->image_pool, quorvex_frame_mem_type(frame), frame->pixel_format,
                                            scaled.width, scaled.height, nullptr, frame->user_value);
  if (quorvex_frame_resize(frame, &resized, scaled) != 0 || !resized) {
    quorvex_frame_free(&resized);
    return {};
  }
  // The region never reaches past the scaled image.
  quorvex_frame_t* region = quorvex_frame_roi(
      resized, {0, 0, std::min(size.width, resized->width), std::min(size.height, resized->height)});
  // The region is read after this release, so the code relies on it keeping the pixels alive.
  quorvex_frame_free(&resized);
  if (!region) return {};
  std::vector<DetectionBox> out = filter_boxes(d, lists, {region}).front();
  quorvex_frame_free(&region);
  return out;
}

// Compares in network-input coordinates by dividing the frame size by the ratios: a 1920 pixel
// wide frame at ratio 2 gives max_x 960, so a box starting at 960 is dropped. Boxes that only
// partly leave the frame stay.
void validate_boxes(std::vector<DetectionBox>* boxes, const quorvex_frame_t* frame, float ratio_y, float ratio_x) {
  const float max_x = static_cast<float>(frame->width) / ratio_x;
  const float max_y = static_cast<float>(frame->height) / ratio_y;
  boxes->erase(std::remove_if(boxes->begin(), boxes->end(),
                              [&](const DetectionBox& b) {
                                const float x = static_cast<float>(b.x), y = static_cast<float>(b.y);
                                // The last covered pixel, inclusive. A box of width 1 has right
                                // equal to x and fails the test, so 2 is the smallest width kept.
                                const float right = x + static_cast<float>(b.width) - 1.0f;
                                const float bottom = y + static_cast<float>(b.height) - 1.0f;
                                return !(right > x && bottom > y && right > 0.0f && bottom > 0.0f && x < max_x &&
                                         y < max_y);
                              }),
               boxes->end());
}

qvon_t* result_item(const DetectionBox& b, int32_t image_id, quorvex_frame_t* frame, const int32_t roi[4]) {
  qvon_t* item = qvon_create_object();
  qvon_add_item_to_object(item, "confidence", qvon_create_double(b.score));
  qvon_add_item_to_object(item, "id", qvon_create_int(b.id));
  qvon_add_item_to_object(item, "image", qvon_create_ext_object(kFrameExt, frame));
  qvon_add_item_to_object(item, "image_id", qvon_create_int(image_id));
  qvon_add_item_to_object(item, "label", qvon_create_int(b.label));
  qvon_add_item_to_object(item, "roi", qvon_create_ext_object(kAreaExt, const_cast<int32_t*>(roi)));
  return item;
}

}  // namespace

// Does nothing when `failures` is not an array. Otherwise the item is handed to the array and not
// freed here.
void make_failure(int32_t image_id, const char* message, qvon_t* failures) {
  if (!qvon_is_array(failures)) return;
  qvon_t* item = qvon_create_object();
  qvon_add_item_to_object(item, "image_id", qvon_create_int(image_id));
  qvon_add_item_to_object(item, "msg", qvon_create_string(message));
  qvon_add_item_to_array(failures, item);
}

// Frames and ids are pushed together, so equal indexes belong to one target. The caller must
// release every frame pushed.
bool parse_request_targets(const qvon_t* request, std::vector<quorvex_frame_t*>* frames, std::vector<int32_t>* ids,
                           qvon_t* failures) {
  const qvon_t* targets = qvon_is_object(request) ? qvon_get_object_item(request, "targets") : nullptr;
  if (!targets) {
    DROVAK_ERR("targets is required.\n");
    return false;
  }
  if (!qvon_is_array(targets)) {
    DROVAK_ERR("targets type should be array.\n");
    return false;
  }
  for (const qvon_t* t = qvon_child(targets); t; t = qvon_next(t)) {
    // A target that is not an object takes the same path as one without an id: it is logged and
    // skipped, with no failure item.
    const qvon_t* id = qvon_is_object(t) ? qvon_get_object_item(t, "image_id") : nullptr;
    if (!id) {
      DROVAK_ERR("targets dose not have image id.\n");
      continue;
    }
    const qvon_t* image = qvon_get_object_item(t, "image");
    if (!image) {
      DROVAK_ERR("targets dose not have image.\n");
      continue;
    }
    const int32_t image_id = static_cast<int32_t>(qvon_get_int(id));
    quorvex_frame_t* frame = frame_of(image);
    quorvex_frame_t* ref = frame ? quorvex_frame_ref(frame) : nullptr;
    if (ref) {
      frames->push_back(ref);
      ids->push_back(image_id);
    } else {
      make_failure(image_id, "invalid image", failures);
    }
  }
  // True says only that the array was walked; `frames` may still be empty.
  return true;
}

// `ids` and both ratio lists must have an entry for every k reached, since the loop is bounded
// only by `count`, `lists` and `frames`.
void append_targets(std::vector<std::vector<DetectionBox>>* lists, const std::vector<int32_t>& ids,
                    const std::vector<quorvex_frame_t*>& frames, size_t count, qvon_t* results,
                    const std::vector<float>& ratios_y, const std::vector<float>& ratios_x) {
  for (size_t k = 0; k < count && k < lists->size() && k < frames.size(); ++k) {
    const quorvex_frame_t* frame = frames[k];
    const float rx = ratios_x[k], ry = ratios_y[k];
    auto& list = (*lists)[k];
    for (size_t j = 0; j < list.size(); ++j) {
      DetectionBox& b = list[j];
      // The id is the position in the list, so boxes skipped below for their size leave gaps in
      // the reported ids.
      b.id = static_cast<int32_t>(j);
      const int32_t left = std::max(0, static_cast<int32_t>(static_cast<float>(b.x) * rx));
      const int32_t top = std::max(0, static_cast<int32_t>(static_cast<float>(b.y) * ry));
      // Clips at the right edge: x 100 and width 50 at ratio 2 give left 200 and width 100, cut to
      // 50 in a frame 250 wide. A left edge beyond the frame gives a negative width, which the
      // size test removes.
      const int32_t width = std::min(frame->width - left, static_cast<int32_t>(static_cast<float>(b.width) * rx));
      const int32_t height = std::min(frame->height - top, static_cast<int32_t>(static_cast<float>(b.height) * ry));
      if (width < 8 || height < 8) continue;
      const int32_t roi[4] = {left, top, width, height};
      if (qvon_is_array(results))
        qvon_add_item_to_array(results, result_item(b, ids[k], frames[k], roi));
    }
  }
}

void detect_image(DetectorInstance* d, quorvex_frame_t* frame, int32_t image_id, qvon_t* results) {
  quorvex_frame_t* converted = convert_for_network(*d, frame);
  if (!converted) return;
  const DetectorParameters& p = d->parameters;
  for (size_t scale = 0; scale < p.scale_pairs.size(); ++scale) {
    // Made anew for each scale so nothing carries over; the ratios stay 1 if the detector returns
    // before writing them.
    std::vector<std::vector<DetectionBox>> lists(1);
    std::vector<float> ratio_y{1.0f}, ratio_x{1.0f};
    if (p.single_stage)
      detect_single_stage(d, converted, scale, &ratio_y[0], &ratio_x[0], &lists[0]);
    else
      detect_two_stage(d, converted, scale, &ratio_y[0], &ratio_x[0], &lists[0]);
    if (d->output_faults.failed()) break;  // the request fails; nothing of this image is reported
    if (p.filter_enabled && !lists[0].empty())
      lists[0] = filter_at_scale(d, converted, scale, ratio_y[0], ratio_x[0], lists[0]);
    if (d->output_faults.failed()) break;
    // This can empty the list, in which case the next scale pair is tried.
    validate_boxes(&lists[0], converted, ratio_y[0], ratio_x[0]);
    append_targets(&lists, {image_id}, {frame}, 1, results, ratio_y, ratio_x);
    // Judged on the list, not on what was reported: boxes too small for append_targets still end
    // the search.
    if (!lists[0].empty()) break;
  }
  quorvex_frame_free(&converted);
}

int32_t process_request(DetectorInstance* d, qvon_t* request, qvon_t** response) {
  if (!d || !request || !response) return QUORVEX_E_NO_OPERATION;
  qvon_t* failures = qvon_create_array();
  std::vector<quorvex_frame_t*> frames;
  std::vector<int32_t> ids;
  // The result is not needed: without a targets array no frame is pushed and the response carries
  // empty lists.
  parse_request_targets(request, &frames, &ids, failures);
  qvon_t* targets = qvon_create_array();
  // A fault left from an earlier request would otherwise stop this one before its first image.
  d->output_faults = OutputFaults();
  if (detects_on_this_device(*d)) {
    for (size_t i = 0; i < frames.size() && !d->output_faults.failed(); ++i)
      detect_image(d, frames[i], ids[i], targets);
  }
  qvon_t* out = qvon_create_object();
  const qvon_t* id = qvon_get_object_item(request, "id");
  qvon_add_item_to_object(out, "id", qvon_create_int(id ? qvon_get_int(id) : 0));
  // Placed before the fault check so that both outcomes give back the references taken by
  // parse_request_targets.
  for (quorvex_frame_t*& f : frames) quorvex_frame_free(&f);
  if (d->output_faults.failed()) {
    // A model whose outputs do not fit what the detector reads answers no image: an error, not an empty list.
    qvon_deep_delete(&failures);
    // Neither array has been attached to `out` at this point, so deleting `out` later would not
    // free them.
    qvon_deep_delete(&targets);
    qvon_t* error = qvon_create_object();
    qvon_add_item_to_object(error, "code", qvon_create_int(kModelOutputError));
    qvon_add_item_to_object(error, "message", qvon_create_string(d->output_faults.first.c_str()));
    qvon_add_item_to_object(out, "error", error);
    *response = out;
    return QUORVEX_E_MALFORMED_FILE;
  }
  qvon_add_item_to_object(out, "failures", failures);
  qvon_add_item_to_object(out, "targets", targets);
  *response = out;
  return 0;
}

}  // namespace drovak
