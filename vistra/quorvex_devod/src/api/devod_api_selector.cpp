// The handle's operations on the selector module and their C functions.
#include "api/devod_api.h"
#include "api/devod_api_c.h"
#include "api/devod_api_guard.h"
#include "modules/selector/selector.h"

namespace Quorvex {
namespace Diviz {

// Turns plain scores into face quality records, so that the module's push, which SelectorFacePush
// also uses, can take them. Score i belongs to detection i.
int CDevod::SelectorPush(const Frame& img, const DB::vector<detect_result_t>& param_detect_result,
                         const DB::vector<float>& quality_summary_list) {
  // The lists are paired by index, so a length mismatch is refused here, before the module is
  // reached. Three detections with two scores give -1 and push nothing.
  if (param_detect_result.size() != quality_summary_list.size()) {
    DEVOD_LOG_FAILED("param_detect_result.size() == quality_summary_list.size()", -1);
    return -1;
  }
  return Dispatch<Selector>("selector", "Quorvex::Diviz::CDevod::SelectorPush", true, [&](Selector& module) {
    // Count n, capacity 4n: every record built with its initial values.
    DB::vector<face_quality_t> qualities;
    const uint32_t n = param_detect_result.size();
    qualities.reserve(n * 4);
    for (uint32_t i = 0; i < n; ++i) {
      // The record is built afresh on each pass and only its quality is set, so the other fields
      // keep their initial values.
      face_quality_t record;
      record.quality = quality_summary_list[i];
      qualities.push_back(record);
    }
    // This form has one picture, so an empty frame stands in the second frame position.
    return module.push(img, Frame(), param_detect_result, qualities);
  });
}

// Unlike SelectorPush, the caller supplies the second frame and complete quality records, and both
// lists go to the module unchanged.
int CDevod::SelectorFacePush(const Frame& img1, const Frame& img2, const DB::vector<detect_result_t>& targets,
                             const DB::vector<face_quality_t>& quality) {
  return Dispatch<Selector>("selector", "Quorvex::Diviz::CDevod::SelectorFacePush", true,
                            [&](Selector& module) { return module.push(img1, img2, targets, quality); });
}

int CDevod::SelectorPop(const int& track_id, DB::vector<selector_result_t>* out) {
  return Dispatch<Selector>("selector", "Quorvex::Diviz::CDevod::SelectorPop", true,
                            [&](Selector& module) { return module.pop(track_id, out); });
}

}  // namespace Diviz
}  // namespace Quorvex

using Quorvex::Diviz::CDevod;
using Quorvex::Diviz::guarded;

extern "C" {

// The scores array carries no length of its own: it must hold at least as many floats as the
// detection list has entries. It may be null when that list is empty.
int devod_select_push(devod_handle_t handle, const quorvex_frame_t* frame,
                      const devod_detect_result_list_t* param_detect_result, const float* scores) {
  DEVOD_CHECK(handle, -2);
  // Sound form of an unchecked argument: a null list or score array is refused rather than read.
  DEVOD_CHECK(param_detect_result && (scores || param_detect_result->size() == 0), -1);
  return guarded([&] {
    // One score per detection, as a list of the pipeline's kind.
    Quorvex::DB::vector<float> view;
    view.reserve(param_detect_result->size());
    // Copying exactly size() scores gives both lists the same length, so the length check in
    // SelectorPush holds for calls made through here.
    for (uint32_t i = 0; i < param_detect_result->size(); ++i) view.push_back(scores[i]);
    return static_cast<CDevod*>(handle)->SelectorPush(Quorvex::Frame::Ref(frame), *param_detect_result, view);
  });
}

int devod_face_select_push(devod_handle_t handle, const quorvex_frame_t* frame1, const quorvex_frame_t* frame2,
                           const devod_detect_result_list_t* param_detect_result,
                           const devod_face_quality_list_t* quality) {
  DEVOD_CHECK(handle, -2);
  // Both lists must be given, even when there is nothing in them; a null quality list is not taken
  // as an empty one.
  DEVOD_CHECK(param_detect_result && quality, -1);
  return guarded([&] {
    return static_cast<CDevod*>(handle)->SelectorFacePush(Quorvex::Frame::Ref(frame1), Quorvex::Frame::Ref(frame2),
                                                          *param_detect_result, *quality);
  });
}

int devod_select_pop(devod_handle_t handle, int track_id, devod_selector_result_list_t** targets) {
  DEVOD_CHECK(handle, -2);
  // The out pointer must be null on entry, so a list from an earlier pop has to be released or
  // moved elsewhere first.
  DEVOD_CHECK(targets && !*targets, -1);
  return guarded([&] {
    Quorvex::DB::vector<Quorvex::Diviz::selector_result_t> cxx_result;
    const int status = static_cast<CDevod*>(handle)->SelectorPop(track_id, &cxx_result);
    // The C list is made after the status is known, so a failed pop leaves *targets null and
    // passes the module's status through.
    if (status != 0) {
      DEVOD_LOG_FAILED("static_cast<CDevod *>(handle)->SelectorPop(track_id, &cxx_result)", status);
      return status;
    }
    *targets = Quorvex::Diviz::to_c_list<devod_selector_result_t>(cxx_result);
    return 0;
  });
}

}  // extern "C"
