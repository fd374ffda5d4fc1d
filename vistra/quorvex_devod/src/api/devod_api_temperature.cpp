// The handle's operations on the temperature module.
#include "api/devod_api.h"
#include "modules/temperature/temperature.h"

namespace Quorvex {
namespace Diviz {

// The element type of data selects the module's estimate overload or instantiation; the sizes, the
// stride and the rectangles pass through unchanged.
template <class T>
int CDevod::TemperatureEstimate(const T* data, uint64_t width, uint64_t height, uint64_t stride,
                                const track_result_list_t& temp_rects, DB::vector<float>* targets) {
  return DispatchUntraced<Temperature>("temperature", true, [&](Temperature& module) {
    return module.estimate(data, width, height, stride, temp_rects, targets);
  });
}

// The template body lives in this source file, so other files can link only to the element types
// instantiated here: uint16_t, int32_t and float. Supporting another type takes a further
// instantiation line.
template int CDevod::TemperatureEstimate<uint16_t>(const uint16_t*, uint64_t, uint64_t, uint64_t,
                                                   const track_result_list_t&, DB::vector<float>*);
template int CDevod::TemperatureEstimate<int32_t>(const int32_t*, uint64_t, uint64_t, uint64_t,
                                                  const track_result_list_t&, DB::vector<float>*);
template int CDevod::TemperatureEstimate<float>(const float*, uint64_t, uint64_t, uint64_t,
                                                const track_result_list_t&, DB::vector<float>*);

// Both rectangle lists have the same type, so the compiler cannot catch swapped arguments: the bgr
// list comes first, then the temperature list.
int CDevod::TemperatureRectMatch(const DB::vector<detect_result_t>& bgr_rects,
                                 const DB::vector<detect_result_t>& temp_rects, DB::vector<matcher_result_t>* out) {
  return DispatchUntraced<Temperature>("temperature", false, [&](Temperature& module) {
    return module.rect_match(bgr_rects, temp_rects, out);
  });
}

}  // namespace Diviz
}  // namespace Quorvex
