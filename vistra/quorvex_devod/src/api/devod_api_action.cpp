// The handle's operations on the action module and their C functions.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/action/action.h"

namespace Quorvex {
namespace Diviz {

int CDevod::ActionPush(const Frame& img, const DB::vector<detect_result_t>& targets) {
  return Dispatch<Action>("action", "Quorvex::Diviz::CDevod::ActionPush", true,
                          [&](Action& module) { return module.push(img, targets); });
}

int CDevod::ActionPop(const int& track_id, DB::vector<action_result_t>* out) {
  // The cast turns -1, the request for every track, into 4294967295, and that is the value the
  // module receives.
  return Dispatch<Action>("action", "Quorvex::Diviz::CDevod::ActionPop", true,
                          [&](Action& module) { return module.pop(static_cast<uint32_t>(track_id), out); });
}

int CDevod::ActionReset() {
  return Dispatch<Action>("action", "Quorvex::Diviz::CDevod::ActionReset", true,
                          [&](Action& module) { return module.reset(); });
}

}  // namespace Diviz
}  // namespace Quorvex

using Quorvex::Diviz::CDevod;

extern "C" {

int devod_action_push(devod_handle_t handle, const quorvex_frame_t* frame,
                      const devod_detect_result_list_t* param_detect_result) {
  DEVOD_CHECK(handle, -2);
  // This 75 is answered before the handle is used, so its last error stays as it was; the 75 that
  // Dispatch gives for a missing module is stored.
  DEVOD_CHECK(param_detect_result, 75);
  return Quorvex::Diviz::guarded([&] {
    return static_cast<CDevod*>(handle)->ActionPush(Quorvex::Frame::Ref(frame), *param_detect_result);
  });
}

int devod_action_pop(devod_handle_t handle, int track_id, devod_action_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  // The caller's pointer must be null on entry. To reuse the variable, release the earlier list
  // and clear the pointer first, or the call answers -1.
  DEVOD_CHECK(targets && !*targets, -1);
  return Quorvex::Diviz::guarded([&] {
    // The records are collected in a local vector and converted to the C list only after status 0,
    // so a failed pop leaves *targets null and the caller has nothing to release.
    Quorvex::DB::vector<Quorvex::Diviz::action_result_t> cxx_result;
    const int status = static_cast<CDevod*>(handle)->ActionPop(track_id, &cxx_result);
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CDevod *>(handle)->ActionPop(track_id, &cxx_result)", status);
      return status;
    }
    *targets = Quorvex::Diviz::to_c_list<devod_action_result_t>(cxx_result);
    return 0;
  });
}

int devod_action_reset(devod_handle_t handle) {
  DEVOD_CHECK(handle, -2);
  return Quorvex::Diviz::guarded([&] { return static_cast<CDevod*>(handle)->ActionReset(); });
}

}  // extern "C"
