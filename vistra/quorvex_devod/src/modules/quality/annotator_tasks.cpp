// The five quality tasks served by model annotators: the aligner (key points and point scores), head pose,
// eye state and the two model blur scores, with the converters that copy their responses into the records.
#include "modules/quality/face_quality.h"
#include "utils/qvon_convert.h"

namespace Quorvex {
namespace Diviz {

namespace {

// The converter rules: target i of `response`."targets" into record i; an empty list is first grown to the
// number of targets (records with their initial values); a list of another count is left alone.
template <class Write>
void convert_targets(const qvon_item_ref& response, face_quality_list_t* result, Write&& write) {
  if (!response.IsValid()) return;
  const qvon_item_ref targets = response["targets"];
  if (!targets.IsArray()) return;
  const uint32_t n = static_cast<uint32_t>(targets.Size());
  if (result->empty()) {
    result->reserve(n);
    for (uint32_t i = 0; i < n; ++i) (*result)[i] = face_quality_t();
    result->count = n;
  }
  if (result->size() != n) return;
  uint32_t i = 0;
  for (const qvon_item_ref& target : targets) write(target, (*result)[i++]);
}

// The elements of an array extension object whose elements are `size` bytes wide; null when the item is
// none or its elements have another width.
const quorvex_array_t* array_of(const qvon_item_ref& item, uint64_t size) {
  if (qvon_get_ext_type(item.item) != kQvonArray) return nullptr;
  void* data = nullptr;
  if (qvon_get_ext_data(item.item, &data) != 0 || !data) return nullptr;
  const auto* array = static_cast<const quorvex_array_t*>(data);
  if (array->element_size != size || (array->count && !array->data)) return nullptr;
  return array;
}

template <class T>
void copy_array(const quorvex_array_t* array, DB::vector<T>* out) {
  out->clear();
  if (!array) return;
  out->reserve(static_cast<uint32_t>(array->count));
  const T* values = static_cast<const T*>(array->data);
  for (uint64_t k = 0; k < array->count; ++k) out->push_back(values[k]);
}

}  // namespace

int FaceQuality::align_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return send_faces("align", QUALITY_MODE_ALIGN, mode, face_array, result);
}

int FaceQuality::blur_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return send_faces("blur", QUALITY_MODE_BLUR, mode, face_array, result);
}

int FaceQuality::veskar_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return send_faces("veskar", QUALITY_MODE_BLUR, mode, face_array, result);
}

int FaceQuality::headpose_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return send_aligned("headpose", QUALITY_MODE_HEADPOSE, mode, face_array, result);
}

int FaceQuality::eyestate_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  return send_aligned("eyestate", QUALITY_MODE_EYESTATE, mode, face_array, result);
}

void FaceQuality::align_result_convert(face_quality_list_t* result) {
  convert_targets(response_of("align"), result, [](const qvon_item_ref& t, face_quality_t& r) {
    r.align.id = static_cast<uint32_t>(qvon_get_int64_or(t["id"], 0));
    r.align.label = static_cast<uint32_t>(qvon_get_int64_or(t["label"], 0));
    r.align.score = qvon_get_float_or(t["confidence"], 0.0f);
    copy_array(array_of(t["key_points"], sizeof(point2f_t)), &r.align.points);
    const qvon_item_ref occlusion = t["occlusion"];
    if (occlusion.IsValid()) copy_array(array_of(occlusion, sizeof(float)), &r.align.point_scores);
  });
}

void FaceQuality::headpose_result_convert(face_quality_list_t* result) {
  convert_targets(response_of("headpose"), result, [](const qvon_item_ref& t, face_quality_t& r) {
    r.yaw = qvon_get_float_or(t["yaw"], 0.0f);
    r.pitch = qvon_get_float_or(t["pitch"], 0.0f);
    r.roll = qvon_get_float_or(t["roll"], 0.0f);
  });
}

void FaceQuality::eyestate_result_convert(face_quality_list_t* result) {
  convert_targets(response_of("eyestate"), result, [](const qvon_item_ref& t, face_quality_t& r) {
    r.left_open_score = qvon_get_float_or(t["left_open_score"], 0.0f);
    r.left_valid_score = qvon_get_float_or(t["left_valid_score"], 0.0f);
    r.right_open_score = qvon_get_float_or(t["right_open_score"], 0.0f);
    r.right_valid_score = qvon_get_float_or(t["right_valid_score"], 0.0f);
  });
}

void FaceQuality::blur_result_convert(face_quality_list_t* result) {
  convert_targets(response_of("blur"), result,
                  [](const qvon_item_ref& t, face_quality_t& r) { r.blur = qvon_get_float_or(t["blur"], 0.0f); });
}

void FaceQuality::veskar_result_convert(face_quality_list_t* result) {
  convert_targets(response_of("veskar"), result,
                  [](const qvon_item_ref& t, face_quality_t& r) { r.blur = qvon_get_float_or(t["quality"], 0.0f); });
}

}  // namespace Diviz
}  // namespace Quorvex
