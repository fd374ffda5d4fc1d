// The handle's operation on the counter module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/counter/counter.h"

namespace Quorvex {
namespace Diviz {

int CDevod::Counter(const Frame& img, float* count, Tensor* density) {
  // Diviz::Counter names the module class; plain Counter would be this method.
  return Dispatch<Diviz::Counter>("counter", "Quorvex::Diviz::CDevod::Counter", true,
                                  [&](Diviz::Counter& module) { return module.process(img, count, density); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_counter_process(devod_handle_t handle, const quorvex_frame_t* frame, float* count,
                                     quorvex_tensor_t** density) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(density && !*density, -1);
  return Quorvex::Diviz::guarded([&] {
    Quorvex::Tensor made;
    const int status = static_cast<Quorvex::Diviz::CDevod*>(handle)->Counter(Quorvex::Frame::Ref(frame), count, &made);
    // The local tensor is destroyed when the lambda returns, so the caller gets a header of its
    // own. With status 0 but no valid tensor, *density stays null and only the count is delivered;
    // a failing status also leaves it null.
    if (status == 0 && made.IsValid()) *density = quorvex_tensor_ref(made.get());
    return status;
  });
}
