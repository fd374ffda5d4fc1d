/*
 * Runs the configured face quality tasks over a list of faces and gathers their values in one
 * record per face. init builds tasks_ from the configuration, pairing a processor with a converter
 * under each task name. Both process overloads end in run, which calls the processors with a
 * shared copy of the mode bits; a task that finishes clears its bit, so the bits left over show
 * what was not served. Annotator answers are kept in context_ for the call, where converters and
 * tasks that build on the aligner find them.
 */
#include "modules/quality/face_quality.h"

#include <math.h>

#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_face_quality() { return new FaceQuality(); }

FaceQuality::FaceQuality() = default;
FaceQuality::~FaceQuality() = default;

namespace {

// Configuration types whose tasks need no model.
bool needs_no_model(const std::string& type) {
  return type == "face_blur" || type == "illumination" || type == "mouth" || type == "occlusion";
}

}  // namespace

int FaceQuality::init(const qvon_item_ref& config) {
  // Each entry fills one half of the pair, a processor or a converter, and leaves the other null.
  // init looks names up as task name plus "_process" or "_result_convert", so a new task needs
  // both entries.
  funcs_ = {
      {"align_process", {&FaceQuality::align_process, nullptr}},
      {"align_result_convert", {nullptr, &FaceQuality::align_result_convert}},
      {"headpose_process", {&FaceQuality::headpose_process, nullptr}},
      {"headpose_result_convert", {nullptr, &FaceQuality::headpose_result_convert}},
      {"eyestate_process", {&FaceQuality::eyestate_process, nullptr}},
      {"eyestate_result_convert", {nullptr, &FaceQuality::eyestate_result_convert}},
      {"blur_process", {&FaceQuality::blur_process, nullptr}},
      {"blur_result_convert", {nullptr, &FaceQuality::blur_result_convert}},
      {"veskar_process", {&FaceQuality::veskar_process, nullptr}},
      {"veskar_result_convert", {nullptr, &FaceQuality::veskar_result_convert}},
      {"face_blur_process", {&FaceQuality::face_blur_process, nullptr}},
      {"face_blur_result_convert", {nullptr, &FaceQuality::no_result_convert}},
      {"illumination_process", {&FaceQuality::illumination_process, nullptr}},
      {"illumination_result_convert", {nullptr, &FaceQuality::no_result_convert}},
      {"mouth_process", {&FaceQuality::mouth_process, nullptr}},
      {"mouth_result_convert", {nullptr, &FaceQuality::no_result_convert}},
      {"occlusion_process", {&FaceQuality::occlusion_process, nullptr}},
      {"occlusion_result_convert", {nullptr, &FaceQuality::no_result_convert}},
  };
  const qvon_item_ref modules = config["modules"]["face_quality"];
  // An absent or empty section is refused, as there would be no task to run.
  DEVOD_CHECK(modules.Size(), kDevodInvalid);
  for (const qvon_item_ref& member : modules) {
    std::string type, model;
    // Two forms are accepted: a string member, whose key is the type and whose value is the model,
    // and an object with "type" and "module".
    if (qvon_is_string(member.item)) {
      type = member.KeyString();
      model = member.StringValue();
    } else if (member.IsObject()) {
      model = member["module"].StringValue();
      type = member["type"].StringValue();
    } else {
      DEVOD_LOG(QUORVEX_LOG_ERROR, "invalid module: %s\n", qvon_print_string(member).c_str());
      return kDevodInvalid;
    }
    // The configuration says "aligner", but the routine table, tasks_ and the stored answers all
    // use "align".
    const std::string name = type == "aligner" ? "align" : type;
    // The first entry of a type wins; a later one is skipped without opening its model.
    if (tasks_.count(name)) continue;
    auto processor = funcs_.find(name + "_process");
    auto converter = funcs_.find(name + "_result_convert");
    // A type without routines cannot be served; the schema keeps such types out.
    if (processor == funcs_.end() || converter == funcs_.end()) {
      DEVOD_LOG(QUORVEX_LOG_ERROR, "invalid module: %s\n", qvon_print_string(member).c_str());
      return kDevodInvalid;
    }
    QualityTask& task = tasks_[name];
    task.func = {processor->second.processor, converter->second.converter};
    // These tasks keep an unopened annotator, which geometric_task never consults.
    if (needs_no_model(type)) continue;
    const qvon_item_ref models = config["models"];
    const qvon_item_ref entry = qvon_member_ref(models, model);
    if (!models.IsObject() || !entry.IsValid()) {
      DEVOD_LOG(QUORVEX_LOG_ERROR, "'%s' for %s not in model config!\n", model.c_str(), type.c_str());
      return kDevodInvalid;
    }
    Annotator annotator = open_model_annotator(entry);
    DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
    task.annotator = annotator;
  }
  return 0;
}

// Builds the face array from detections and hands it to run. Targets other than faces are dropped,
// so record i belongs to the i-th face, not the i-th target: for face, body, face, records 0 and 1
// describe targets 0 and 2.
int FaceQuality::process(const Frame& frame, int32_t mode, const DB::vector<detect_result_t>& targets,
                         face_quality_list_t* result) {
  const Frame& input_image = frame;
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK((mode & QUALITY_MODE_FULL_SOFT), -1);
  DEVOD_CHECK(result, -1);
  Qvon::Value faces(qvon_create_array());
  for (const detect_result_t& t : targets) {
    if (t.label != kLabelFace) continue;
    qvon_t* target = detect_to_target(t);
    qvon_t* image = frame_to_qvon(frame);
    qvon_object_add(qvon_item_ref{target, nullptr}, "image", image, true);
    qvon_delete(image);
    qvon_add_item_to_array(faces.c_qvon(), target);
  }
  return run(mode, faces.Ref(), result);
}

// For callers that already hold the face array. Tasks that measure pixels, such as face_blur, read
// each face's "image" member, so it has to be there.
int FaceQuality::process(int32_t mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  DEVOD_CHECK((mode & QUALITY_MODE_FULL_SOFT), -1);
  DEVOD_CHECK(result, -1);
  DEVOD_CHECK(face_array.IsArray(), -1);
  return run(mode, face_array, result);
}

int FaceQuality::run(int32_t mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  // Without faces the call succeeds and result keeps whatever it held.
  if (face_array.Size() == 0) return 0;
  // The done flags and the stored answers are valid for one call only. A flag left set would make
  // a task skip the new faces.
  for (auto& task : tasks_) task.second.done = false;
  context_.reset(qvon_create_object());
  int32_t mode_inner = mode;
  // The order of the tasks does not matter: those that need key points run the aligner themselves,
  // and its done flag keeps it from being sent twice. The first failure ends the call.
  for (auto& task : tasks_) {
    const int status = (this->*task.second.func.processor)(mode_inner, face_array, result);
    if (status != 0) {
      DEVOD_LOG_FAILED("(this->*task.second.func.processor)(mode_inner, face_array, result)", status);
      return status;
    }
  }
  // Converters grow only an empty list, so a list passed in with another length, or one that no
  // task filled, ends here, even in soft mode.
  if (result->size() != static_cast<uint32_t>(face_array.Size())) {
    DEVOD_LOG_FAILED("result.size() == face_array.Size()", kDevodInvalid);
    return kDevodInvalid;
  }
  int index = 0;
  for (const qvon_item_ref& face : face_array) {
    face_quality_t& record = (*result)[static_cast<uint32_t>(index++)];
    record.confidence = qvon_get_float_or(face["confidence"], record.confidence);
  }
  if (mode_inner & QUALITY_MODE_OVERALL) {
    // The full score needs a blur value and a yaw angle. If either task is not there, detection
    // confidence times aligner score stands in. This comes after the task loop because it reads
    // the values the tasks wrote.
    const bool scored = (HasTask("blur") || HasTask("veskar") || HasTask("face_blur")) && HasTask("headpose");
    for (face_quality_t& record : *result) {
      if (scored)
        face_quality_score(&record);
      else
        record.quality = record.confidence * record.align.score;
    }
    mode_inner &= ~QUALITY_MODE_OVERALL;
  }
  // A requested kind in the low eight bits that no task cleared makes the call fail with 75,
  // unless the soft bit is set. The records filled so far stay in result either way.
  if ((mode_inner & QUALITY_MODE_SOFT) || (mode_inner & 0xff) == 0) return 0;
  return kDevodInvalid;
}

void face_quality_score(face_quality_t* record) {
  const float yaw = record->yaw;
  float g = 0.0f;
  // Frontal faces keep full weight and turned ones fade quickly: yaw 0 gives 1, 30 about 0.33, 45
  // about 0.08. Beyond 90 degrees either way, or for NaN, g stays 0 and so the quality is 0. Pitch
  // and roll have no part in it.
  if (yaw >= -90.0f && yaw <= 90.0f) g = expf(yaw * -10.0f * yaw / 8100.0f);
  record->quality = record->confidence * record->align.score * record->blur * g;
}

// ------------------------------------------------------------------ the shared task skeletons

qvon_item_ref FaceQuality::response_of(const char* name) const { return context_.Ref()[name]; }

// Callers check HasTask("align") first, because at() throws for an unknown name. Repeated calls
// cost nothing once the aligner is done. If the mode lacks the align bit it is not run either, and
// 0 is still returned.
int FaceQuality::run_aligner(int32_t& mode, const qvon_item_ref& face_array, face_quality_list_t* result) {
  QualityTask& align_task = tasks_.at("align");
  const int status = (this->*align_task.func.processor)(mode, face_array, result);
  if (status != 0) DEVOD_LOG_FAILED("(this->*align_task.func.processor)(mode, face_array, result)", status);
  return status;
}

// Common end of the annotator tasks. The answer is stored under the task's name before the
// converter runs, because the converter fetches it from there. On an annotator error the task is
// not marked done and its bit stays set.
int FaceQuality::finish_annotated(const char* name, QualityTask& task, int32_t bit, int32_t& mode,
                                  qvon_t* request_root, face_quality_list_t* result) {
  const Qvon::Value request(request_root);
  Qvon::Value response = task.annotator.Process(request);
  const int status = task.annotator.GetLastError();
  if (status != 0) {
    QualityTask& current_task = task;
    DEVOD_LOG_FAILED("current_task.annotator.GetLastError()", current_task.annotator.GetLastError());
    return status;
  }
  if (response.IsValid()) {
    qvon_t* moved = response.release();
    if (!qvon_object_add(context_.Ref(), name, moved, true)) qvon_delete(moved);
  }
  (this->*task.func.converter)(result);
  task.done = true;
  mode &= ~bit;
  return 0;
}

namespace {

qvon_t* request_with(qvon_t* targets) {
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  if (targets) qvon_add_item_to_object(request, "targets", targets);
  return request;
}

}  // namespace

// Sends the faces as they are. A finished or unrequested task returns 0 at once. An unopened
// annotator is skipped in soft mode, with the bit left set, and gives 75 otherwise.
int FaceQuality::send_faces(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                            face_quality_list_t* result) {
  QualityTask& task = tasks_.at(name);
  if (task.done || !(mode & bit)) return 0;
  if (!task.annotator.IsValid()) return (mode & QUALITY_MODE_SOFT) ? 0 : kDevodInvalid;
  // The request gets a copy, since further tasks and the confidence loop in run still read the
  // face array.
  return finish_annotated(name, task, bit, mode, request_with(qvon_duplicate(face_array.item, 1)), result);
}

int FaceQuality::send_aligned(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                              face_quality_list_t* result) {
  QualityTask& task = tasks_.at(name);
  if (task.done || !(mode & bit)) return 0;
  // A missing aligner is a setup error and gives -1 even in soft mode, because this test comes
  // before the soft one.
  if (!HasTask("align")) return -1;
  if (!task.annotator.IsValid()) return (mode & QUALITY_MODE_SOFT) ? 0 : kDevodInvalid;
  const int status = run_aligner(mode, face_array, result);
  if (status != 0) return status;
  // The aligner's whole response goes on; without one in this call the request is an empty object.
  const qvon_item_ref aligned = response_of("align");
  // Copied because the stored answer may be needed again: head pose and eye state both send it.
  qvon_t* request = aligned.IsValid() ? qvon_duplicate(aligned.item, 1) : qvon_create_object();
  return finish_annotated(name, task, bit, mode, request, result);
}

// Shared frame of the tasks that compute from key points without an annotator. measure writes
// straight into the record; per_face decides whether it also receives the face item or an empty
// reference.
int FaceQuality::geometric_task(const char* name, int32_t bit, int32_t& mode, const qvon_item_ref& face_array,
                                face_quality_list_t* result, bool per_face, const measure_fn& measure) {
  QualityTask& task = tasks_.at(name);
  if (task.done || !(mode & bit)) return 0;
  if (!HasTask("align")) return -1;
  const int status = run_aligner(mode, face_array, result);
  if (status != 0) return status;
  if (per_face) {
    uint32_t box_ind = 0;
    for (const qvon_item_ref& face : face_array) {
      // Also catches a result list shorter than the face array. If the aligner was not requested,
      // the points must already be in the records. A failure midway leaves earlier records
      // measured, but the task is not marked done.
      if (box_ind >= result->size() || (*result)[box_ind].align.points.size() != kAlignPoints) {
        DEVOD_LOG_FAILED("result[box_ind].align.points.size() == 106", kDevodInvalid);
        return kDevodInvalid;
      }
      measure(face, (*result)[box_ind]);
      ++box_ind;
    }
  } else {
    for (face_quality_t& x : *result) {
      if (x.align.points.size() != kAlignPoints) {
        DEVOD_LOG_FAILED("x.align.points.size() == 106", kDevodInvalid);
        return kDevodInvalid;
      }
      measure(qvon_item_ref{}, x);
    }
  }
  task.done = true;
  mode &= ~bit;
  return 0;
}

// The model-free tasks have nothing to convert, yet init demands a converter for each type, so
// this empty one fills the place.
void FaceQuality::no_result_convert(face_quality_list_t*) {}

DEVOD_REGISTER_MODULE("face_quality", create_face_quality)

}  // namespace Diviz
}  // namespace Quorvex
