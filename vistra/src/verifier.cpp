// Unit-length features of a face (key points), of a body (rectangle) or of several images of one face merged
// into one, through the pipeline's feature modules.
#include <string.h>

#include <memory>
#include <vector>

#include "analysis_family.h"
#include "feature_search.h"
#include "image_internal.h"
#include "labels.h"
#include "quorvex_db/feature_db.h"

// Turns the key points of a face, the rectangle of a body or several images of one face into a
// unit-length feature record, through a pipeline handle built for one kind of model. Creation
// picks the kind, and the entry points refuse a handle of the other kind. All of them end in
// unit_record; single_feature stands between the pipeline's answer list and that step and releases
// the list. Merging keeps one unit feature per image, sums them and scales the sum again. A record
// handed out is the caller's to give back through vistra_verifier_release_result.
struct vistra_verifier {
  devod_handle_t pipeline = nullptr;
  int kind = 0;  // 0 face, 1 body
};

using namespace vistra;

namespace {

constexpr int kFace = 0, kBody = 1;

// Lets a unique_ptr own a record, so the early returns of a merge free the features gathered so
// far.
struct FeatureRelease {
  void operator()(vistra_feature_t* f) const { vistra_verifier_release_result(f); }
};
using OwnedFeature = std::unique_ptr<vistra_feature_t, FeatureRelease>;

// A new record of the values scaled to unit length: 0, or -4 (no values, a zero or non-finite vector).
int unit_record(const float* values, int32_t dimension, vistra_feature_t** out) {
  if (!values || dimension < 1) return -4;
  Quorvex::Feature feature(quorvex_feature_alloc(dimension));
  if (!feature) return -4;
  // Scaling works in place, so it runs on a copy and the caller's values stay as they were.
  memcpy(feature->data, values, size_t(dimension) * sizeof(float));
  if (Quorvex::DB::FeatureDB::FeatureNormalize(feature) != 0) return -4;
  vistra_feature_t* made = feature_record(feature->data, dimension);
  // The caller's pointer is written only after this last check, so a failure leaves it untouched.
  if (!made) return -4;
  *out = made;
  return 0;
}

// The one feature of a pipeline answer as a unit-length record: 0, the pipeline's code, or -4 for any other
// number of features. The list is released.
int single_feature(int rc, devod_feature_result_list_t* list, vistra_feature_t** out) {
  if (rc == 0) {
    // One target went in, so a null list, 0 or 2 features and a null entry all become -4.
    const quorvex_feature_t* f = list && list->count == 1 ? (*list)[0].feature : nullptr;
    rc = f ? unit_record(f->data, f->dimension, out) : -4;
  }
  // Must follow unit_record, because f points into this list.
  devod_release_feature_result_list(list);
  return rc;
}

int face_feature(devod_handle_t pipeline, const FaceInput& face, vistra_feature_t** out) {
  devod_feature_result_list_t* list = nullptr;
  const int rc = devod_face_feature_process(pipeline, face.frame(), face.faces(), &list);
  return single_feature(rc, list, out);
}

}  // namespace

extern "C" {

int32_t vistra_verifier_create(const char* config, vistra_verifier_t** handle) {
  if (!config || !handle) return -1;
  *handle = nullptr;
  ModelTexts texts;
  if (int rc = read_model_texts(config, &texts)) return rc;
  // The face model is looked for first, so a text naming both models gives a face handle.
  const int kind = texts.find("face_feature") ? kFace : kBody;
  const char* module = kind == kFace ? "face_feature" : "body_feature";
  const std::string* model = texts.find(module);
  // Null only when neither model is named: the kind then falls to body and its model is not found
  // either.
  if (!model) return -4;

  std::string text;
  if (build_single_model_config(texts, module, module, kind == kFace ? "feature" : "kelun", *model, false, &text) != 0)
    return -1;
  // The struct's kind defaults to 0, so it has to be set after this call or a body handle would
  // pass as a face one.
  if (create_handle(text, module, handle) != 0) return -4;
  (*handle)->kind = kind;
  return 0;
}

int32_t vistra_verifier_destroy(vistra_verifier_t* handle) { return destroy_handle(handle); }

int32_t vistra_verifier_verify_by_keypoint(vistra_verifier_t* handle, const vistra_image_t* image,
                                           const float* key_points, int32_t count, vistra_feature_t** feature) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !feature || !face_points_usable(key_points, count)) return -1;
  if (handle->kind != kFace) return -2;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  FaceInput face;
  if (face.prepare(image, key_points, count, true) != 0) return -4;
  return face_feature(handle->pipeline, face, feature);
}

int32_t vistra_verifier_verify_by_rect(vistra_verifier_t* handle, const vistra_image_t* image, const int32_t rect[4],
                                       vistra_feature_t** feature) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !rect || !feature) return -1;
  InclusiveRect box{rect[0], rect[1], rect[2], rect[3]};
  // The corners are inclusive: in an image 200 wide a right of 199 fits and 200 does not. Equal
  // left and right are refused too, so a box is at least 2 pixels each way.
  if (box.left < 0 || box.top < 0 || box.right >= image->width || box.bottom >= image->height ||
      box.left >= box.right || box.top >= box.bottom)
    return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  if (handle->kind != kBody) return -2;
  vistra_image_t* crop = nullptr;
  const vistra_image_t* work = image;
  // A BGR image is used whole; any other type is replaced by a converted crop, and the box then
  // has to be the one inside that crop.
  if (image->pixel_type != VISTRA_PIXEL_BGR) {
    InclusiveRect in_crop;
    if (!crop_box_converted(image, box, VISTRA_PIXEL_BGR, &in_crop, &crop)) return -4;
    work = crop;
    box = in_crop;
  }
  quorvex_frame_t* frame = image_to_frame(work);
  devod_detect_result_list_t* body = nullptr;
  // Stays -4 when the frame or the target list cannot be made; those paths still reach the
  // releases below.
  int rc = -4;
  if (frame && targets_from_rects(&box, 1, kLabelBody, &body) == 0) {
    devod_feature_result_list_t* list = nullptr;
    rc = devod_body_feature_process(handle->pipeline, frame, body, &list);
    rc = single_feature(rc, list, feature);
  }
  target_list_free(body);
  if (frame) image_frame_free(frame);
  image_release_if(crop != nullptr, crop);
  return rc;
}

int32_t vistra_verifier_verify_merge(vistra_verifier_t* handle, const vistra_image_t** images, int32_t count,
                                     const float** key_points, int32_t point_count, vistra_feature_t** feature) {
  if (!handle) return -2;
  if (!images || !key_points || !feature || count < 1 || point_count < 1) return -1;
  // Checks all the images before the first one reaches the pipeline.
  for (int32_t i = 0; i < count; ++i)
    if (image_check(images[i]) != 0 || !key_points[i]) return -1;
  if (handle->kind != kFace) return -2;
  std::vector<OwnedFeature> parts;
  for (int32_t i = 0; i < count; ++i) {
    FaceInput face;
    if (face.prepare(images[i], key_points[i], point_count, false) != 0) return -4;
    vistra_feature_t* one = nullptr;
    if (int rc = face_feature(handle->pipeline, face, &one)) return rc;
    parts.emplace_back(one);
  }
  // There is a front element because count is at least 1 and each pass added a feature or
  // returned.
  const int32_t dimension = parts.front()->dimension;
  std::vector<float> sum(size_t(dimension), 0.0f);
  for (const OwnedFeature& f : parts) {
    // Summing past the shorter of two features would read beyond it.
    if (f->dimension != dimension) return -4;
    for (int32_t k = 0; k < dimension; ++k) sum[size_t(k)] += f->data[k];
  }
  // No division by count is needed, since scaling removes it: (1, 0) and (0, 1) sum to (1, 1),
  // which becomes about (0.707, 0.707). Features that cancel out give a zero sum and -4.
  return unit_record(sum.data(), dimension, feature);
}

int32_t vistra_verifier_release_result(vistra_feature_t* feature) { return vistra_db_release(nullptr, feature); }

}  // extern "C"
