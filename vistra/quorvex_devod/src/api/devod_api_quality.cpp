// The handle's operation on the face_quality module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/quality/face_quality.h"

namespace Quorvex {
namespace Diviz {

int CDevod::FaceQuality(const Frame& img, int mode, const DB::vector<detect_result_t>& targets,
                        DB::vector<face_quality_t>* out) {
  // The qualified Diviz::FaceQuality is the module class, not this method. The mode bits are
  // handed to the module as they came; neither this method nor the C function tests them.
  return Dispatch<Diviz::FaceQuality>("face_quality", "Quorvex::Diviz::CDevod::FaceQuality", false,
                                      [&](Diviz::FaceQuality& module) { return module.process(img, mode, targets, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_face_quality_process(devod_handle_t handle, const quorvex_frame_t* frame, int mode,
                                          const devod_detect_result_list_t* param_detect_result,
                                          devod_face_quality_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // Answers -1 like the out-pointer check above, so a caller cannot tell the two apart by the
  // code. No list has been made yet, so there is nothing to release after either refusal.
  DEVOD_CHECK(param_detect_result, -1);
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_face_quality_list_t();
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->FaceQuality(Quorvex::Frame::Ref(frame), mode,
                                                                     *param_detect_result, *targets);
  });
}
