// The "face_quality" module: rates detected faces by up to nine quality tasks. Five send the faces to a model
// annotator (align, headpose, eyestate, blur, veskar), four compute from the aligner's 106 key points and the
// face's image (face_blur, illumination, mouth, occlusion). Tasks are chosen by the configuration
// "modules"."face_quality" and run for the caller's mode bits; results land in one face_quality_t per face.
#ifndef DEVOD_FACE_QUALITY_H
#define DEVOD_FACE_QUALITY_H

#include <stdint.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

enum quality_mode_e : int32_t {
  QUALITY_MODE_BLUR = 1,
  QUALITY_MODE_ILLUMINATION = 2,
  QUALITY_MODE_ALIGN = 4,
  QUALITY_MODE_HEADPOSE = 8,
  QUALITY_MODE_EYESTATE = 16,
  QUALITY_MODE_MOUTH = 32,
  QUALITY_MODE_OCCLUSION = 64,
  QUALITY_MODE_OVERALL = 128,
  QUALITY_MODE_SOFT = 256,
  QUALITY_MODE_FULL_SOFT = 0x1ff,
};

// Number of key points every geometric task needs.
constexpr uint32_t kAlignPoints = 106;

class FaceQuality;
using face_quality_list_t = DB::vector<face_quality_t>;

// A task routine: reads (and clears, once it has run) its bit of the working mode, may add its annotator's
// response to the module's context, writes the result list; 0 or a status. The face array is never changed.
using quality_processor_t = int (FaceQuality::*)(int32_t& mode, const qvon_item_ref& face_array,
                                                 face_quality_list_t* result);
// Copies the task's response from the context into the result list.
using quality_converter_t = void (FaceQuality::*)(face_quality_list_t* result);

struct QualityTaskFunc {
  quality_processor_t processor = nullptr;
  quality_converter_t converter = nullptr;
};

struct QualityTask {
  QualityTaskFunc func;
  Annotator annotator;  // empty for the tasks without a model
  bool done = false;    // has run in the current call
};

class FaceQuality : public ModuleBase {
 public:
  FaceQuality();
  ~FaceQuality() override;

  // 0, or 75 for an empty configuration, a member of the wrong kind, a model that is not in "models" or
  // whose annotator does not open. Tasks added before a failure stay.
  int init(const qvon_item_ref& config) override;
  // The face detections (label 37017) of the list, each with the caller's frame as "image" (shared, not
  // copied). -1 for no frame, no mode bit or no result list; else as run.
  int process(const Frame& frame, int32_t mode, const DB::vector<detect_result_t>& targets,
              face_quality_list_t* result);
  // Face targets that carry their own "image". -1 for no mode bit, no result list or no array.
  int process(int32_t mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  // The common body: record i belongs to face i. 0; the first failing task's status; 75 when the records do
  // not match the faces or a requested bit stayed unserved without QUALITY_MODE_SOFT.
  int run(int32_t mode, const qvon_item_ref& face_array, face_quality_list_t* result);

  bool HasTask(const std::string& name) const { return tasks_.count(name) != 0; }

  // Task routines and converters (the function table's entries).
  int align_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int headpose_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int eyestate_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int blur_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int veskar_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int face_blur_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int illumination_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int mouth_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  int occlusion_process(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  void align_result_convert(face_quality_list_t* result);
  void headpose_result_convert(face_quality_list_t* result);
  void eyestate_result_convert(face_quality_list_t* result);
  void blur_result_convert(face_quality_list_t* result);
  void veskar_result_convert(face_quality_list_t* result);
  void no_result_convert(face_quality_list_t* result);

 private:
  // The annotator-task skeleton over a deep copy of the face array (align, blur, veskar).
  int send_faces(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                 face_quality_list_t* result);
  // The annotator-task skeleton over the aligner's response of this call (headpose, eyestate).
  int send_aligned(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                   face_quality_list_t* result);
  // Runs the aligner's routine for a dependent task; logs and returns its failure.
  int run_aligner(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result);
  // Sends the request, keeps the response under `name`, converts, marks done and clears `bit`.
  int finish_annotated(const char* name, QualityTask& task, int32_t bit, int32_t& mode, qvon_t* request,
                       face_quality_list_t* result);
  // The skeleton of the geometric tasks: after the aligner, `measure` fills record i. With `per_face` every
  // face of the array needs its record (face i is handed over), else every record of the list is measured
  // (with an empty face reference). A record without 106 points stops the task with 75.
  using measure_fn = std::function<void(const qvon_item_ref& face, face_quality_t& record)>;
  int geometric_task(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                     face_quality_list_t* result, bool per_face, const measure_fn& measure);
  // The response stored under `name` in this call's context, or an empty reference.
  qvon_item_ref response_of(const char* name) const;

  Qvon::Value context_;
  std::unordered_map<std::string, QualityTask> tasks_;
  std::unordered_map<std::string, QualityTaskFunc> funcs_;
};

// quality = confidence x score x blur x g(yaw), g = exp(-10 yaw^2 / 8100) for |yaw| <= 90, else 0.
void face_quality_score(face_quality_t* record);

ModuleBase* create_face_quality();

}  // namespace Diviz
}  // namespace Quorvex

#endif
