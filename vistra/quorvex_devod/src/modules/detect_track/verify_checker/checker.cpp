/*
 * Finds track ids whose face no longer resembles the one seen before under the same id. verify()
 * drives a step: extract() has face_canvas() draw one picture of fixed size per face, sends them
 * all in one request and files the normalised features by track id in current_features_. verify()
 * compares that map with previous_features_ and then makes it the new reference. The reference is
 * replaced as a whole, so an id absent from one step that produced features counts as new when it
 * returns.
 */
#include "modules/detect_track/verify_checker/checker.h"

#include <algorithm>
#include <cmath>

#include "modules/detect_track/verify_checker/feature_normalize.h"
#include "quorvex_aux.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Key points of the face square in canvas coordinates; only these four carry values.
DB::vector<point2f_t> key_point_template() {
  // The four points lie inside the face square, which spans 35 to 145 across and 81 to 191 down.
  // The same set fits each face because face_canvas() scales each box's square to that place.
  DB::vector<point2f_t> points;
  points.reserve(21);
  for (int i = 0; i < 21; ++i) points.push_back({0.0f, 0.0f});
  points[16] = {70.745f, 112.0f};
  points[17] = {108.237f, 112.0f};
  points[19] = {89.4324f, 153.514f};
  points[20] = {89.4324f, 153.514f};
  return points;
}

// Bilinear resize of `src` into the region of `canvas`; nothing when either region cannot be made.
void paste(const Frame& src, const Frame& canvas, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !src.IsValid()) return;
  const Frame target = Frame::Roi(canvas, left, top, width, height);
  if (!target.IsValid()) return;
  // The output pointer already names the region, so the resize fills the canvas pixels; the size
  // is read from the region as it was made.
  quorvex_frame_t* out = target.get();
  quorvex_frame_resize(src.get(), &out, quorvex_frame_size_t{target->width, target->height});
}

}  // namespace

int Checker::init(const qvon_item_ref& doc) {
  const qvon_item_ref section = doc["modules"]["detect_track"]["verify_checker"];
  const std::string module = qvon_string_value(section["module"]);
  annotator = open_model_annotator(qvon_member_ref(doc["models"], module));
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  threshold_ = qvon_get_float_or(section["threshold"], 0.1f);
  interval_ = qvon_get_int_or(section["interval"], 1);
  queue_size_ = qvon_get_int_or(section["queue_size"], 1);
  return 0;
}

Frame Checker::face_canvas(const Frame& img, const detect_result_t& box) {
  Frame canvas = Frame::Alloc(quorvex_frame_mem_type(img.get()), img->pixel_format, kCanvasWidth, kCanvasHeight);
  if (!canvas.IsValid()) return canvas;
  quorvex_frame_reset(canvas.get(), 0);
  // A box at left 100, top 50, 80 wide and 100 high gives d = 10, x = 90, y = 50 + 10 - 10 = 50
  // and s = 100, a square around the box's centre (140, 100). The 64-bit sums cannot overflow for
  // 32-bit box fields.
  const int64_t d = static_cast<int64_t>(static_cast<float>(box.width) * 0.125f);
  const int64_t x = int64_t{box.left} - d;
  const int64_t y = int64_t{box.top} + (int64_t{box.height} - box.width) / 2 - d;
  const int64_t s = static_cast<int64_t>(static_cast<float>(box.width) * 1.25f);
  const int64_t w = img->width, h = img->height;
  // A square without size or wholly outside the frame leaves the canvas all zeros, which is still
  // returned as a valid picture.
  if (s <= 0 || x >= w || y >= h || x + s <= 0 || y + s <= 0) return canvas;
  if (x >= 0 && y >= 0 && x + s <= w && y + s <= h) {
    const Frame square = Frame::Roi(img, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(s),
                                    static_cast<int32_t>(s));
    paste(square, canvas, kFaceLeft, kFaceTop, kFaceSide, kFaceSide);
    return canvas;
  }
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min(x + s, w), y1 = std::min(y + s, h);
  // The visible part keeps the scale and place it would have in the whole square. With x = -20 and
  // s = 100, f is 1.1: the part starts at 35 + 22 = 57 and its 80 columns become 88, ending at
  // 145, the square's right edge. The cut-off strip stays zero.
  const float f = static_cast<float>(kFaceSide) / static_cast<float>(s);
  const int32_t left = kFaceLeft + std::max<int32_t>(0, static_cast<int32_t>(static_cast<float>(-x) * f));
  const int32_t top = kFaceTop + std::max<int32_t>(0, static_cast<int32_t>(static_cast<float>(-y) * f));
  const Frame part = Frame::Roi(img, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                                static_cast<int32_t>(y1 - y0));
  paste(part, canvas, left, top, static_cast<int32_t>(static_cast<float>(x1 - x0) * f),
        static_cast<int32_t>(static_cast<float>(y1 - y0) * f));
  return canvas;
}

int Checker::extract(const Frame& img, const DB::vector<detect_result_t>& faces) {
  DEVOD_CHECK(img.IsValid(), -1);
  // The requests' key points view these records, so they live until the request has been answered.
  std::vector<align_result_t> records(faces.count);
  const DB::vector<point2f_t> points = key_point_template();
  qvon_t* targets = qvon_create_array();
  for (uint32_t i = 0; i < faces.count; ++i) {
    records[i].id = i;
    records[i].points = points;
    qvon_t* target = align_to_target(records[i]);
    // A face whose picture cannot be made still gets its target, so the request keeps one entry
    // per face in the order of `faces`.
    if (qvon_t* image = frame_to_qvon(face_canvas(img, faces[i]))) qvon_add_item_to_object(target, "image", image);
    qvon_add_item_to_array(targets, target);
  }
  Qvon::Value request(qvon_create_object());
  qvon_add_item_to_object(request.c_qvon(), "id", qvon_create_int(0));
  qvon_add_item_to_object(request.c_qvon(), "targets", targets);

  const Qvon::Value response = annotator.Process(request);
  const int status = annotator.GetLastError();
  if (status != 0) {
    DEVOD_LOG_FAILED("annotator.GetLastError()", status);
    return status;
  }
  const qvon_item_ref qv_target = response.Ref()["targets"];
  DEVOD_CHECK(qv_target.IsValid(), kDevodInvalid);
  std::vector<feature_result_t> results;
  for (const qvon_item_ref& t : qv_target) {
    feature_result_t r;
    r.id = static_cast<uint32_t>(qvon_get_int64_or(t["id"], 0));
    r.label = static_cast<uint32_t>(qvon_get_int64_or(t["label"], 0));
    r.confidence = static_cast<float>(qvon_get_double_or(t["confidence"], 0.0));
    r.feature = qvon_to_feature(t["feature"].item);
    results.push_back(r);
  }
  // The comparison in verify() works on normalised features, so each one is scaled before it is
  // stored.
  for (feature_result_t& r : results)
    if (r.feature.IsValid()) normalize_feature(r.feature.get());
  // Paired by position; a shorter answer leaves the remaining faces without a feature in this step.
  const size_t paired = std::min<size_t>(faces.count, results.size());
  for (size_t i = 0; i < paired; ++i)
    current_features_[static_cast<int32_t>(faces[static_cast<uint32_t>(i)].id)] = results[i].feature;
  return 0;
}

int Checker::verify(const Frame& img, const DB::vector<detect_result_t>& faces, std::vector<uint32_t>* changed) {
  changed->clear();
  // The status is not needed: extract() fills current_features_ only as its last step, so after a
  // failure the map is empty, the loop below does nothing and the old reference stays.
  extract(img, faces);
  for (const auto& entry : current_features_) {
    auto before = previous_features_.find(entry.first);
    // An id without an earlier feature gets 1, the similarity of equal features. The test is
    // strict: with a threshold of 0.1, 0.05 is reported and exactly 0.1 is not.
    const float similarity = before == previous_features_.end()
                                 ? 1.0f
                                 : quorvex_feature_distance_normalized(entry.second.get(), before->second.get());
    if (threshold_ > similarity) changed->push_back(static_cast<uint32_t>(entry.first));
  }
  // Reported ids are stored here too, under their old id. A track that gets a fresh id therefore
  // has no entry under it and passes its next check as new.
  if (!current_features_.empty()) previous_features_ = current_features_;
  current_features_.clear();
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
