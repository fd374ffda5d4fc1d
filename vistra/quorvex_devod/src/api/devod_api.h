// The pipeline handle: owns the modules one configuration asked for and runs one operation per module
// action. Every module operation checks that the handle is initialised and has its module, runs between two
// pointcut notifications and (for most) keeps its status as the last error. Not locked: one thread per handle.
#ifndef DEVOD_API_H
#define DEVOD_API_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "utils/devod_log.h"
#include "utils/module_base.h"
#include "utils/records.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

enum detect_mode_e : int32_t;

// Sends the pointcut 'B' now and 'E' when the scope ends (also when it ends by an exception).
class ApiTrace {
 public:
  ApiTrace(const char* prefix, const char* method);
  ~ApiTrace();
  ApiTrace(const ApiTrace&) = delete;
  ApiTrace& operator=(const ApiTrace&) = delete;

 private:
  std::string text_;
};

class __attribute__((visibility("default"))) CDevod {
 public:
  CDevod() = default;
  CDevod(const std::string& config, int module_count, const char* const* module_names);
  ~CDevod();
  // One handle owns its module map alone.
  CDevod(const CDevod&) = delete;
  CDevod& operator=(const CDevod&) = delete;

  // Builds the modules; a second Init first releases those of the first ("double init!").
  int Init(const std::string& config, int module_count, const char* const* module_names);
  void Release();
  int GetLastError() const { return last_error_; }
  bool IsInitialized() const { return static_cast<bool>(modules_); }

  // An 8-bit grey frame of a temperature matrix: values stretched linearly from their minimum to their
  // maximum onto 0..255, then histogram-equalised. `stride` counts elements of T. 0, or -1 when refused (no
  // data or frame, stride below width, an empty matrix, no two distinct finite values, too large).
  // The detect_track module: detection alone, one tracking step, and a restart of its trackers (which
  // answers the last error as it stands).
  int TrackerDetect(const Frame& img, detect_mode_e mode, DB::vector<detect_result_t>* targets);
  int TrackerTrack(const Frame& img, track_result_list_t* targets);
  int TrackerReset();

  template <class T>
  static int MakeU8Frame(const T* data, size_t width, size_t height, size_t stride, Frame* frame);

  // The temperature module: smoothed body temperatures of tracked boxes (75 when the handle lacks the
  // module, not traced) and the pairing of visible with thermal faces (returned, not stored, not traced).
  template <class T>
  int TemperatureEstimate(const T* data, uint64_t width, uint64_t height, uint64_t stride,
                          const track_result_list_t& temp_rects, DB::vector<float>* targets);
  int TemperatureRectMatch(const DB::vector<detect_result_t>& bgr_rects, const DB::vector<detect_result_t>& temp_rects,
                           DB::vector<matcher_result_t>* out);

  // The matcher module: pairs of faces and the bodies they belong to.
  int Matcher(const Frame& img, const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out);

  // ---- analysis modules: features, liveness, action, attributes, body landmarks, car plates, counter ----
  // All store their status as the last error.
  int FaceFeature(const Frame& img, const DB::vector<align_result_t>& faces, DB::vector<feature_result_t>* out);
  int FaceFeatureGetRemap(DB::remap_score_t* remap);
  int BodyFeature(const Frame& img, const DB::vector<detect_result_t>& targets, DB::vector<feature_result_t>* out);
  int Liveness(const Frame& img1, const Frame& img2, const DB::vector<align_result_t>& faces1,
               const DB::vector<align_result_t>& faces2, float* scores);
  int ActionPush(const Frame& img, const DB::vector<detect_result_t>& targets);
  // track_id -1 asks for every track.
  int ActionPop(const int& track_id, DB::vector<action_result_t>* out);
  int ActionReset();
  int Classifier(const Frame& img, const DB::vector<detect_result_t>& targets, DB::vector<attribute_result_t>* out);
  int FaceAttribute(const Frame& img, const DB::vector<align_result_t>& faces, DB::vector<attribute_result_t>* out);
  int BodyLandmark(const Frame& img, const DB::vector<detect_result_t>& targets,
                   DB::vector<body_landmark_result_t>* out);
  int Carplate(const Frame& img, const DB::vector<detect_result_t>& targets, DB::vector<carplate_result_t>* out);
  int Counter(const Frame& img, float* count, Tensor* density);
  // ---- end of analysis modules ----
  // ---- face quality, segmentor and selector modules ----
  // Quality records of the face detections (returned, not stored as the last error).
  int FaceQuality(const Frame& img, int mode, const DB::vector<detect_result_t>& targets,
                  DB::vector<face_quality_t>* out);
  // The frame's semantic map.
  int Segmentor(const Frame& img, Frame* mask);
  // Targets with one score each (-1, untraced and unstored, when the counts differ), targets with their
  // quality records and a second frame, and the records kept for one track (-1: every track).
  int SelectorPush(const Frame& img, const DB::vector<detect_result_t>& targets, const DB::vector<float>& quality);
  int SelectorFacePush(const Frame& img1, const Frame& img2, const DB::vector<detect_result_t>& targets,
                       const DB::vector<face_quality_t>& quality);
  int SelectorPop(const int& track_id, DB::vector<selector_result_t>* out);
  // ---- end of face quality, segmentor and selector modules ----

 protected:
  // The frame of every module operation: `action` gets the module as M& and gives the status. With
  // `store` the status becomes the last error. 75 (stored, logged, untraced) when the handle has no modules
  // or not this one.
  template <class M, class Action>
  int Dispatch(const char* module_name, const char* method, bool store, Action&& action) {
    std::shared_ptr<M> module = FindModule<M>(module_name);
    if (!module) return kDevodInvalid;
    ApiTrace trace("[API] CDevod ", method);
    const int status = action(*module);
    if (store) last_error_ = status;
    return status;
  }
  // The same without the pointcut notifications.
  template <class M, class Action>
  int DispatchUntraced(const char* module_name, bool store, Action&& action) {
    std::shared_ptr<M> module = FindModule<M>(module_name);
    if (!module) return kDevodInvalid;
    const int status = action(*module);
    if (store) last_error_ = status;
    return status;
  }
  // A shared copy of the module, or null after storing and logging 75.
  template <class M>
  std::shared_ptr<M> FindModule(const char* module_name) {
    if (!modules_) {
      last_error_ = kDevodInvalid;
      DEVOD_LOG(QUORVEX_LOG_ERROR, "please init first!\n");
      return nullptr;
    }
    auto found = modules_->find(module_name);
    std::shared_ptr<M> module = found == modules_->end() ? nullptr : std::dynamic_pointer_cast<M>(found->second);
    if (!module) {
      last_error_ = kDevodInvalid;
      DEVOD_LOG(QUORVEX_LOG_ERROR, "%s not initialized!\n", module_name);
    }
    return module;
  }

 private:
  int last_error_ = 0;
  std::unique_ptr<module_map> modules_;
};

extern template int CDevod::MakeU8Frame<uint16_t>(const uint16_t*, size_t, size_t, size_t, Frame*);
extern template int CDevod::MakeU8Frame<int32_t>(const int32_t*, size_t, size_t, size_t, Frame*);
extern template int CDevod::MakeU8Frame<float>(const float*, size_t, size_t, size_t, Frame*);
extern template int CDevod::TemperatureEstimate<uint16_t>(const uint16_t*, uint64_t, uint64_t, uint64_t,
                                                          const track_result_list_t&, DB::vector<float>*);
extern template int CDevod::TemperatureEstimate<int32_t>(const int32_t*, uint64_t, uint64_t, uint64_t,
                                                         const track_result_list_t&, DB::vector<float>*);
extern template int CDevod::TemperatureEstimate<float>(const float*, uint64_t, uint64_t, uint64_t,
                                                       const track_result_list_t&, DB::vector<float>*);

}  // namespace Diviz
}  // namespace Quorvex

#endif
