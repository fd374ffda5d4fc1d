// The handle's operation on the body landmark module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/body_landmark/body_landmark.h"

namespace Quorvex {
namespace Diviz {

int CDevod::BodyLandmark(const Frame& img, const DB::vector<detect_result_t>& targets,
                         DB::vector<body_landmark_result_t>* out) {
  // Diviz:: selects the module class, since the plain name would find this method.
  return Dispatch<Diviz::BodyLandmark>("body_landmark", "Quorvex::Diviz::CDevod::BodyLandmark", true,
                                       [&](Diviz::BodyLandmark& module) { return module.process(img, targets, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_body_landmark_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                           const devod_detect_result_list_t* param_detect_result,
                                           devod_body_landmark_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // A null detection list answers -1 here, the same value as an unusable targets pointer, whereas
  // the classifier and action functions answer 75 for it.
  DEVOD_CHECK(param_detect_result, -1);
  // The list is handed over before the module runs. A caller that gets a non-zero status must
  // still release it and clear its pointer, because a further call with a non-null *targets is
  // refused.
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_body_landmark_result_list_t();
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->BodyLandmark(Quorvex::Frame::Ref(frame),
                                                                      *param_detect_result, *targets);
  });
}
