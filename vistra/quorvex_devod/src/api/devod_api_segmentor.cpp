// The handle's operation on the segmentor module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/segmentor/segmentor.h"

namespace Quorvex {
namespace Diviz {

// Forwards to the segmentor module's process call and returns whatever status Dispatch gives back.
int CDevod::Segmentor(const Frame& img, Frame* mask) {
  // The class name needs its Diviz qualifier here, because inside this member function a plain
  // Segmentor finds the method instead.
  return Dispatch<Diviz::Segmentor>("segmentor", "Quorvex::Diviz::CDevod::Segmentor", true,
                                    [&](Diviz::Segmentor& module) { return module.process(img, mask); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_segmentor_process(devod_handle_t handle, const quorvex_frame_t* frame, quorvex_frame_t** targets) {
  DEVOD_CHECK(handle, -2);
  // A pointer that already holds a frame is refused, so an earlier mask is not overwritten.
  DEVOD_CHECK(targets && !*targets, -1);
  return Quorvex::Diviz::guarded([&] {
    Quorvex::Frame map;
    const int status = static_cast<Quorvex::Diviz::CDevod*>(handle)->Segmentor(Quorvex::Frame::Ref(frame), &map);
    // The reference is taken before the local map goes out of scope. A status of 0 with no valid
    // map leaves *targets null, so callers must test the pointer as well as the status.
    if (status == 0 && map.IsValid()) *targets = quorvex_frame_ref(map.get());
    return status;
  });
}
