// Face liveness from one image ("liveness") or from an image pair ("live2i", "live3d") through the pipeline's
// liveness module.
#include <string>

#include "analysis_family.h"
#include "image_internal.h"

// Scores the liveness of a face from one image or from a pair of images. Creation takes one model
// kind from the configuration, builds a pipeline with a single module from it and keeps the kind
// in the handle. The single-image call does not look at the kind, while the pair call uses it to
// choose the accepted pixel types and whether the faces are cropped. Both calls check their
// arguments before preparing an image, then pass the frames and face lists to the same pipeline
// function.
struct vistra_hackness {
  devod_handle_t pipeline = nullptr;
  std::string kind;
};

using namespace vistra;

namespace {

const char* const kKinds[] = {"liveness", "live2i", "live3d"};

bool is_grey(const vistra_image_t* image) {
  return image->pixel_type == VISTRA_PIXEL_GREY || image->pixel_type == VISTRA_PIXEL_GREY16;
}

}  // namespace

extern "C" {

int32_t vistra_hackness_create(const char* config, vistra_hackness_t** handle) {
  if (!config || !handle) return -1;
  *handle = nullptr;
  ModelTexts texts;
  if (int rc = read_model_texts(config, &texts)) return rc;
  const char* kind = nullptr;
  // The order of kKinds is the priority: with "liveness" and "live3d" both configured, "liveness"
  // is taken, because later matches are skipped once kind is set.
  for (const char* k : kKinds)
    if (!kind && texts.find(k)) kind = k;
  if (!kind) return -4;

  std::string text;
  if (build_single_model_config(texts, "liveness", "liveness_nnie", kind, *texts.find(kind), true, &text) != 0)
    return -1;
  if (create_handle(text, "liveness", handle) != 0) return -4;
  (*handle)->kind = kind;
  return 0;
}

int32_t vistra_hackness_destroy(vistra_hackness_t* handle) { return destroy_handle(handle); }

int32_t vistra_hackness_detect(vistra_hackness_t* handle, const vistra_image_t* image, const float* key_points,
                               int32_t count, float* score) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !score || !face_points_usable(key_points, count)) return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  FaceInput face;
  if (face.prepare(image, key_points, count, true) != 0) return -4;
  return devod_face_liveness_process(handle->pipeline, face.frame(), nullptr, face.faces(), nullptr, score);
}

int32_t vistra_hackness_common_detect(vistra_hackness_t* handle, const vistra_image_t* image1,
                                      const vistra_image_t* image2, const float* key_points1,
                                      const float* key_points2, int32_t count, float* score) {
  if (!handle) return -2;
  // The one count describes both point sets, so a second set must hold as many points as the
  // first. A null second set is allowed.
  if (image_check(image1) != 0 || image_check(image2) != 0 || !score || !face_points_usable(key_points1, count) ||
      (key_points2 && !face_points_usable(key_points2, count)))
    return -1;
  // The second image's points before any crop: without a second set, the caller's first set.
  const float* second = key_points2 ? key_points2 : key_points1;
  bool crop;
  if (handle->kind == "live2i") {
    if (image1->pixel_type == VISTRA_PIXEL_GREY16 || image2->pixel_type == VISTRA_PIXEL_GREY16) return -6;
    crop = true;
  } else if (handle->kind == "live3d") {
    if (!is_grey(image1) || !is_grey(image2)) return -6;
    crop = false;
  } else {
    // A handle created from a "liveness" model ends here, with the same code as a null handle.
    return -2;
  }
  FaceInput first, other;
  if (first.prepare(image1, key_points1, count, crop) != 0 || other.prepare(image2, second, count, crop) != 0)
    return -4;
  return devod_face_liveness_process(handle->pipeline, first.frame(), other.frame(), first.faces(), other.faces(),
                                     score);
}

}  // extern "C"
