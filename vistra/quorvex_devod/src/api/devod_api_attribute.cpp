// The handle's operations on the attribute modules and their C functions.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/attribute/attribute_base.h"

namespace Quorvex {
namespace Diviz {

int CDevod::Classifier(const Frame& img, const DB::vector<detect_result_t>& targets,
                       DB::vector<attribute_result_t>* out) {
  // The Diviz:: qualifier is needed: inside this member function the plain name Classifier finds
  // the method, not the module class. The module is found only if both the "classifier" key and
  // the class match; otherwise the answer is 75.
  return Dispatch<Diviz::Classifier>("classifier", "Quorvex::Diviz::CDevod::Classifier", true,
                                     [&](Diviz::Classifier& module) { return module.process(img, targets, out); });
}

int CDevod::FaceAttribute(const Frame& img, const DB::vector<align_result_t>& faces,
                          DB::vector<attribute_result_t>* out) {
  // Works on aligned faces where Classifier takes detections; the qualifier again picks the class
  // over the method of the same name.
  return Dispatch<Diviz::FaceAttribute>("face_attribute", "Quorvex::Diviz::CDevod::FaceAttribute", true,
                                        [&](Diviz::FaceAttribute& module) { return module.process(img, faces, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" {

int devod_classifier_process(devod_handle_t handle, const quorvex_frame_t* frame,
                             const devod_detect_result_list_t* param_detect_result,
                             devod_attribute_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // The order of the checks decides the status: with both targets and param_detect_result null the
  // answer is -1, not 75.
  DEVOD_CHECK(param_detect_result, 75);
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_attribute_result_list_t();
    // The module fills the caller's list directly, without a conversion step. The list is already
    // in *targets before the status is known, so after a non-zero status the caller still has to
    // release it with devod_release_attribute_result_list.
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->Classifier(Quorvex::Frame::Ref(frame), *param_detect_result,
                                                                    *targets);
  });
}

int devod_face_attribute_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                 const devod_align_result_list_t* param_aligner_result,
                                 devod_attribute_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  DEVOD_CHECK(param_aligner_result, 75);
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_attribute_result_list_t();
    // As in devod_classifier_process, *targets is set whatever the status, and the same release
    // function takes the list.
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->FaceAttribute(Quorvex::Frame::Ref(frame),
                                                                       *param_aligner_result, *targets);
  });
}

}  // extern "C"
