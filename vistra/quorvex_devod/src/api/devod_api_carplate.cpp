// The handle's operation on the car plate module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/carplate/carplate.h"

namespace Quorvex {
namespace Diviz {

int CDevod::Carplate(const Frame& img, const DB::vector<detect_result_t>& targets,
                     DB::vector<carplate_result_t>* out) {
  // Inside a CDevod member the bare name Carplate means this method, so the module class has to be
  // written Diviz::Carplate. The lambda captures by reference and must not outlive this call.
  return Dispatch<Diviz::Carplate>("carplate", "Quorvex::Diviz::CDevod::Carplate", true,
                                   [&](Diviz::Carplate& module) { return module.process(img, targets, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_carplate_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                      const devod_detect_result_list_t* param_detect_result,
                                      devod_carplate_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // A null list shares -1 with a bad out-pointer, where the matcher and feature functions answer
  // 75. An empty list passes this check and goes on to the module.
  DEVOD_CHECK(param_detect_result, -1);
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_carplate_result_list_t();
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->Carplate(Quorvex::Frame::Ref(frame), *param_detect_result,
                                                                  *targets);
  });
}
