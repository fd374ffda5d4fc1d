// The handle's operation on the matcher module and its C function.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/matcher/matcher.h"

namespace Quorvex {
namespace Diviz {

int CDevod::Matcher(const Frame& img, const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out) {
  // Diviz::Matcher selects the module class over this method of the same name. The captured out is
  // the caller's list, so the module writes its pairs directly into it.
  return Dispatch<Diviz::Matcher>("matcher", "Quorvex::Diviz::CDevod::Matcher", true,
                                  [&](Diviz::Matcher& module) { return module.process(img, targets, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

extern "C" int devod_matcher_process(devod_handle_t handle, const quorvex_frame_t* frame,
                                     const devod_detect_result_list_t* param_detect_result,
                                     devod_matcher_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // Comes after the out-pointer check, so *targets is still null when 75 is returned. From here on
  // a list may exist even if the code is a failure, and a caller that tries again must first
  // release it and reset the pointer to null.
  DEVOD_CHECK(param_detect_result, 75);
  return Quorvex::Diviz::guarded([&] {
    *targets = new devod_matcher_result_list_t();
    return static_cast<Quorvex::Diviz::CDevod*>(handle)->Matcher(Quorvex::Frame::Ref(frame), *param_detect_result,
                                                                 *targets);
  });
}
