// The handle's operations on the feature modules and their C functions.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/feature/body_feature.h"
#include "modules/feature/face_feature.h"

namespace Quorvex {
namespace Diviz {

int CDevod::FaceFeature(const Frame& img, const DB::vector<align_result_t>& faces, DB::vector<feature_result_t>* out) {
  // The qualified Diviz::FaceFeature is the module class, since the bare name is this method. The
  // module's status comes back through Dispatch to the C function, which decides whether the
  // features are handed out.
  return Dispatch<Diviz::FaceFeature>("face_feature", "Quorvex::Diviz::CDevod::FaceFeature", true,
                                      [&](Diviz::FaceFeature& module) { return module.process(img, faces, out); });
}

// Uses the same "face_feature" module as FaceFeature, so the table belongs to the model that makes
// the face features. Body features come from a separate module and have no such call here.
int CDevod::FaceFeatureGetRemap(DB::remap_score_t* remap) {
  return Dispatch<Diviz::FaceFeature>("face_feature", "Quorvex::Diviz::CDevod::FaceFeatureGetRemap", true,
                                      [&](Diviz::FaceFeature& module) { return module.get_remap(remap); });
}

int CDevod::BodyFeature(const Frame& img, const DB::vector<detect_result_t>& targets,
                        DB::vector<feature_result_t>* out) {
  return Dispatch<Diviz::BodyFeature>("body_feature", "Quorvex::Diviz::CDevod::BodyFeature", true,
                                      [&](Diviz::BodyFeature& module) { return module.process(img, targets, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

using Quorvex::Diviz::CDevod;
using Quorvex::Diviz::guarded;

extern "C" {

int devod_face_feature_process(devod_handle_t handle, const quorvex_frame_t* input_image,
                               const devod_align_result_list_t* param_aligner_result,
                               devod_feature_result_list_t** targets) {
  // The order settles the code when several arguments are bad: a null handle with a null face list
  // gives -2, and a bad out-pointer with a null face list gives -1.
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  DEVOD_CHECK(param_aligner_result, 75);
  return guarded([&] {
    // The pipeline fills a local list of its own record type, which the C interface does not
    // expose. It is converted only after success, so nothing has to be released after a failure.
    Quorvex::DB::vector<Quorvex::Diviz::feature_result_t> cxx_result;
    const int status = static_cast<CDevod*>(handle)->FaceFeature(Quorvex::Frame::Ref(input_image),
                                                                 *param_aligner_result, &cxx_result);
    // Returning before the conversion keeps *targets null. The code is logged and passed on
    // unchanged, so the caller sees the pipeline's own status.
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CDevod *>(handle)->FaceFeature( quorvex_frame_ref(input_image), "
                       "*param_aligner_result, &cxx_result)", status);
      return status;
    }
    *targets = Quorvex::Diviz::to_c_list<devod_feature_result_t>(cxx_result);
    return 0;
  });
}

int devod_body_feature_process(devod_handle_t handle, const quorvex_frame_t* input_image,
                               const devod_detect_result_list_t* param_detect_result,
                               devod_feature_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  DEVOD_CHECK(param_detect_result, 75);
  return guarded([&] {
    // As with the face features, the results stay local until the step has succeeded. An exception
    // in the step or in the conversion also leaves *targets null, because the assignment comes
    // last.
    Quorvex::DB::vector<Quorvex::Diviz::feature_result_t> cxx_result;
    const int status = static_cast<CDevod*>(handle)->BodyFeature(Quorvex::Frame::Ref(input_image),
                                                                 *param_detect_result, &cxx_result);
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CDevod *>(handle)->BodyFeature( quorvex_frame_ref(input_image), "
                       "*param_detect_result, &cxx_result)", status);
      return status;
    }
    *targets = Quorvex::Diviz::to_c_list<devod_feature_result_t>(cxx_result);
    return 0;
  });
}

int devod_feature_get_remap(devod_handle_t handle, devod_remap_score_t** remap) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(remap && !*remap, -1);
  return guarded([&] {
    *remap = new devod_remap_score_t();
    // Unlike the feature lists, the record is already in *remap when this runs, so a failing code
    // still leaves the caller a record to release.
    return static_cast<CDevod*>(handle)->FaceFeatureGetRemap(*remap);
  });
}

// Pairs with the new in devod_feature_get_remap, so the record must come back here and not go to
// free(). Deleting null does nothing.
void devod_release_remap_score(devod_remap_score_t* remap) { delete remap; }

}  // extern "C"
