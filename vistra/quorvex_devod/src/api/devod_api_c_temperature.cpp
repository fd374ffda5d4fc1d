// The C functions over the temperature module: estimates of tracked boxes and visible-to-thermal pairing.
#include "api/devod_api_c.h"
#include "api/devod_api.h"
#include "api/devod_api_guard.h"

using Quorvex::Diviz::CDevod;
using Quorvex::Diviz::guarded;

namespace {

// T is deduced from the data pointer, so the three exported functions share one set of checks and
// one call: a uint16_t matrix reaches TemperatureEstimate<uint16_t>. A template cannot have C
// linkage, so it stays outside the extern "C" block.
template <class T>
int estimate(devod_handle_t handle, const T* data, size_t width, size_t height, size_t stride,
             const devod_track_result_list_t* temp_rects, devod_float_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(targets && !*targets, -1);
  // Tested after the out-pointer, so a null matrix together with a non-null *targets gives -1, not
  // 75. The stride is not tested here but passed on as it comes.
  DEVOD_CHECK(data && temp_rects, 75);
  // The allocation belongs inside the guard: if new throws, *targets stays null and the caller
  // gets QUORVEX_E_OUT_OF_MEMORY instead of an exception crossing into C.
  return guarded([&] {
    *targets = new devod_float_list_t();
    return static_cast<CDevod*>(handle)->TemperatureEstimate<T>(data, width, height, stride, *temp_rects, *targets);
  });
}

}  // namespace

extern "C" {

int devod_temperature_estimate_uint16(devod_handle_t handle, const uint16_t* data, size_t width, size_t height,
                                      size_t stride, const devod_track_result_list_t* temp_rects,
                                      devod_float_list_t** targets) {
  return estimate(handle, data, width, height, stride, temp_rects, targets);
}
int devod_temperature_estimate_int32(devod_handle_t handle, const int32_t* data, size_t width, size_t height,
                                     size_t stride, const devod_track_result_list_t* temp_rects,
                                     devod_float_list_t** targets) {
  return estimate(handle, data, width, height, stride, temp_rects, targets);
}
int devod_temperature_estimate_float(devod_handle_t handle, const float* data, size_t width, size_t height,
                                     size_t stride, const devod_track_result_list_t* temp_rects,
                                     devod_float_list_t** targets) {
  return estimate(handle, data, width, height, stride, temp_rects, targets);
}

int devod_temperature_rect_match(devod_handle_t handle, const devod_detect_result_list_t* bgr_rects,
                                 const devod_detect_result_list_t* temp_rects, devod_matcher_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  DEVOD_CHECK(bgr_rects && temp_rects, 75);
  // Shares 75 with the list check above, so the code alone does not tell which argument was
  // refused. A list left over from an earlier call is refused here too: release it and set the
  // pointer to null before calling again.
  DEVOD_CHECK(targets && !*targets, 75);
  return guarded([&] {
    *targets = new devod_matcher_result_list_t();
    return static_cast<CDevod*>(handle)->TemperatureRectMatch(*bgr_rects, *temp_rects, *targets);
  });
}

}  // extern "C"
