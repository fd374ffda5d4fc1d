/*
 * Builds annotator request targets from detection and alignment records, wraps frames as extension
 * objects, and reads frames, features and detections back. The readers compare the extension type
 * code before they use a payload, because the payload arrives through an untyped pointer and is
 * then cast or read as the type the code stands for.
 */
#include "qvon_convert.h"

#include "quorvex_feature.h"

namespace Quorvex {
namespace Diviz {

namespace {
void add(qvon_t* object, const char* key, qvon_t* value) { qvon_add_item_to_object(object, key, value); }
}  // namespace

qvon_t* detect_to_target(const detect_result_t& t) {
  qvon_t* o = qvon_create_object();
  if (!o) return nullptr;
  // The order left, top, width, height is the one target_to_detect reads back by index, so the two
  // must change together.
  int32_t roi[4] = {t.left, t.top, t.width, t.height};
  add(o, "id", qvon_create_int(t.id));
  add(o, "image_id", qvon_create_int(0));
  add(o, "label", qvon_create_int(t.label));
  add(o, "roi", qvon_create_ext_object(kQvonArea, roi));
  add(o, "confidence", qvon_create_double(t.confidence));
  return o;
}

qvon_t* align_to_target(const align_result_t& t) {
  qvon_t* o = qvon_create_object();
  if (!o) return nullptr;
  add(o, "id", qvon_create_int(t.id));
  add(o, "image_id", qvon_create_int(0));
  add(o, "label", qvon_create_int(t.label));
  // No release function: the points stay the record's.
  quorvex_array_t* points = quorvex_array_make(kQvonPoint2f, sizeof(point2f_t), t.points.count,
                                               t.points.data, nullptr, nullptr);
  add(o, "key_points", qvon_create_ext_object(kQvonArray, points));
  quorvex_array_free(&points);
  return o;
}

qvon_t* frame_to_qvon(const Frame& frame) {
  return frame.IsValid() ? qvon_create_ext_object(kQvonFrame, frame.get()) : nullptr;
}

Frame qvon_to_frame(const qvon_t* item) {
  if (qvon_get_ext_type(item) != kQvonFrame) return Frame();
  void* frame = nullptr;
  if (qvon_get_ext_data(item, &frame) != 0 || !frame) return Frame();
  return Frame::Ref(static_cast<quorvex_frame_t*>(frame));
}

Feature qvon_to_feature(const qvon_t* item) {
  if (qvon_get_ext_type(item) != kQvonFeature) return Feature();
  void* feature = nullptr;
  if (qvon_get_ext_data(item, &feature) != 0 || !feature) return Feature();
  return Feature::Ref(static_cast<quorvex_feature_t*>(feature));
}

detect_result_t target_to_detect(const qvon_item_ref& target) {
  // Zeroed first, so a "roi" of another type or a failed read leaves the box at 0, 0, 0, 0.
  detect_result_t r{};
  // The cast wraps instead of clamping: 4294967297 reads as id 1, and -1 as 4294967295.
  r.id = static_cast<uint32_t>(qvon_get_int64_or(target["id"], 0));
  r.label = static_cast<uint32_t>(qvon_get_int64_or(target["label"], 0));
  const qvon_item_ref roi = target["roi"];
  if (qvon_get_ext_type(roi.item) == kQvonArea) {
    int32_t area[4] = {0, 0, 0, 0};
    // For an area the pointer goes in already aimed at the local buffer, which is read afterwards;
    // frames and features start from null and use the pointer that comes back.
    void* out = area;
    if (qvon_get_ext_data(roi.item, &out) == 0) {
      r.left = area[0];
      r.top = area[1];
      r.width = area[2];
      r.height = area[3];
    }
  }
  r.confidence = qvon_get_float_or(target["confidence"], 0.0f);
  return r;
}

}  // namespace Diviz
}  // namespace Quorvex
