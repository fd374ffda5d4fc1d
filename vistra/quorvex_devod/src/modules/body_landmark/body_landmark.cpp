/*
 * Sends the detected bodies of a frame to one landmark annotator and copies the returned key
 * points into result records. process filters the targets by label, body_target describes one
 * body, and the answer is read into slots reserved beforehand, with the counts set last. init must
 * have opened the annotator before process is called.
 */
#include "modules/body_landmark/body_landmark.h"

#include <new>
#include <string>

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_body_landmark() { return new (std::nothrow) BodyLandmark(); }

namespace {

qvon_t* body_target(const detect_result_t& t, uint32_t position, const Frame& frame) {
  qvon_t* o = qvon_create_object();
  int32_t roi[4] = {t.left, t.top, t.width, t.height};
  qvon_add_item_to_object(o, "id", qvon_create_int(t.id));
  qvon_add_item_to_object(o, "label", qvon_create_int(kLabelBody));
  qvon_add_item_to_object(o, "confidence", qvon_create_double(t.confidence));
  attach_image(o, frame);
  // The position counts targets of other labels too: for a vehicle followed by a body, the body
  // carries image_id 1.
  qvon_add_item_to_object(o, "image_id", qvon_create_int(position));
  qvon_add_item_to_object(o, "roi", qvon_create_ext_object(kQvonArea, roi));
  return o;
}

}  // namespace

int BodyLandmark::init(const qvon_item_ref& config) {
  const std::string key = config["modules"]["body_landmark"]["module"].StringValue();
  Annotator& annotator = annotator_;
  annotator = open_model_annotator(qvon_member_ref(config["models"], key));
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  return 0;
}

int BodyLandmark::process(const Frame& input_image, const DB::vector<detect_result_t>& targets,
                          DB::vector<body_landmark_result_t>* result) {
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(result, -1);
  result->clear();
  qvon_t* array = qvon_create_array();
  for (uint32_t i = 0; i < targets.count; ++i)
    if (targets[i].label == kLabelBody) qvon_add_item_to_array(array, body_target(targets[i], i, input_image));
  // The array is still owned here, as make_request has not taken it, so it is deleted before
  // leaving.
  if (qvon_array_size(array) == 0) {
    qvon_deep_delete(&array);
    return 0;
  }
  const Qvon::Value request = make_request(array);
  Annotator& annotator = annotator_;
  const Qvon::Value response = annotator.Process(request);
  DEVOD_CHECK_STATUS(annotator.GetLastError());
  const qvon_item_ref qv_result = response.Ref()["targets"];
  DEVOD_CHECK(qv_result.IsValid(), kDevodInvalid);
  const uint32_t n = static_cast<uint32_t>(array_count(qv_result));
  result->reserve(n);
  uint32_t i = 0;
  for (const qvon_item_ref& t : qv_result) {
    // Only n slots were reserved, so the loop must not write past them.
    if (i == n) break;
    // This slot lies beyond the current count, so the list still reads as empty until the count is
    // set after the loop.
    body_landmark_result_t& r = (*result)[i++];
    r.id = static_cast<uint32_t>(qvon_get_int64_or(t["id"], 0));
    r.label = static_cast<uint32_t>(qvon_get_int64_or(t["label"], 0));
    const qvon_item_ref points = t["key_points"];
    const uint32_t k = static_cast<uint32_t>(array_count(points));
    r.points.reserve(k);
    uint32_t j = 0;
    for (const qvon_item_ref& p : points) {
      if (j == k) break;
      body_landmark_point_t& out = r.points[j++];
      out.x = qvon_get_float_or(p["x"], 0.0f);
      out.y = qvon_get_float_or(p["y"], 0.0f);
      out.confidence = qvon_get_float_or(p["confidence"], 0.0f);
      out.visibility = qvon_get_float_or(p["visibility"], 0.0f);
    }
    // Set last and to exactly k, so points left in a reused slot by a longer list are not counted.
    r.points.count = k;
  }
  result->count = n;
  return 0;
}

DEVOD_REGISTER_MODULE("body_landmark", create_body_landmark)

}  // namespace Diviz
}  // namespace Quorvex
