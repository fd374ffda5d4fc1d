// The handle's operation on the liveness module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/liveness/liveness.h"

namespace Quorvex {
namespace Diviz {

int CDevod::Liveness(const Frame& img1, const Frame& img2, const DB::vector<align_result_t>& faces1,
                     const DB::vector<align_result_t>& faces2, float* scores) {
  // The bare name Liveness is this method here, hence Diviz::Liveness for the module class. Both
  // frames and both face lists are captured by reference and must last until Dispatch returns.
  return Dispatch<Diviz::Liveness>("liveness", "Quorvex::Diviz::CDevod::Liveness", true, [&](Diviz::Liveness& module) {
    return module.process(img1, img2, faces1, faces2, scores);
  });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_face_liveness_process(devod_handle_t handle, const quorvex_frame_t* frame1,
                                           const quorvex_frame_t* frame2,
                                           const devod_align_result_list_t* param_aligner_result1,
                                           const devod_align_result_list_t* param_aligner_result2, float* scores) {
  DEVOD_CHECK(handle, -2);
  // Only the first list is required. There is no out-pointer to test, because the scores go
  // straight into the caller's array, which needs room for one float per face of this list.
  DEVOD_CHECK(param_aligner_result1, 75);
  return Quorvex::Diviz::guarded([&] {
    // A null second list becomes an empty one, since Liveness takes a reference and cannot be
    // given null. The local lasts until the call below has returned.
    const devod_align_result_list_t second = param_aligner_result2 ? *param_aligner_result2 : devod_align_result_list_t();
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->Liveness(
        Quorvex::Frame::Ref(frame1), Quorvex::Frame::Ref(frame2), *param_aligner_result1, second, scores);
  });
}
