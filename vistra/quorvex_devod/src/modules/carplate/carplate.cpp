/*
 * Finds and reads licence plates by passing a frame's vehicles through a chain of annotators.
 * process cuts out the vehicles, detect and keyPoint locate plates and corners, update_images
 * straightens the plates, detect_text and text_recognize read them, and fill_results joins the
 * texts to the vehicles. Two numberings tie the steps together: image_id is the vehicle's position
 * up to the key points and the plate's index from text detection on. init must run first, and the
 * order of the stages is fixed because the later ones build on earlier answers.
 */
#include "modules/carplate/carplate.h"

#include <map>
#include <new>
#include <string>
#include <utility>

#include "quorvex_aux.h"
#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_carplate() { return new (std::nothrow) Carplate(); }

namespace {

// The vehicle's cut (black where the box leaves the frame). A box more than twice the frame's size on a side
// is no vehicle of it and would only ask for a huge picture: it gets none.
Frame crop(const Frame& frame, const detect_result_t& box) {
  // The 64-bit operands keep the doubling from overflowing. For a frame 1920 wide, a box of 3840
  // still passes and one of 3841 gets an invalid Frame.
  if (int64_t{box.width} > 2 * int64_t{frame->width} || int64_t{box.height} > 2 * int64_t{frame->height}) return Frame();
  quorvex_frame_t* out = nullptr;
  if (quorvex_frame_crop(frame.get(), &out, quorvex_rect_t{box.left, box.top, box.width, box.height}) != 0) {
    if (out) quorvex_frame_free(&out);
    return Frame();
  }
  return Frame(out);
}

qvon_t* unit_target(int64_t id, int64_t image_id, const Frame& image) {
  qvon_t* t = qvon_create_object();
  qvon_add_item_to_object(t, "id", qvon_create_int(id));
  qvon_add_item_to_object(t, "image_id", qvon_create_int(image_id));
  attach_image(t, image);
  return t;
}

int target_count(const Qvon::Value& doc) { return array_count(doc.Ref()["targets"]); }

}  // namespace

int Carplate::init(const qvon_item_ref& config) {
  const qvon_item_ref section = config["modules"]["carplate"];
  const qvon_item_ref models = config["models"];
  plate_detect_ = open_model_annotator(qvon_member_ref(models, section["carplate_detection"].StringValue()));
  DEVOD_CHECK(plate_detect_.IsValid(), kDevodInvalid);
  plate_keypoint_ = open_model_annotator(qvon_member_ref(models, section["carplate_keypoint"].StringValue()));
  DEVOD_CHECK(plate_keypoint_.IsValid(), kDevodInvalid);
  text_detect_ = open_model_annotator(qvon_member_ref(models, section["text_detection"].StringValue()));
  DEVOD_CHECK(text_detect_.IsValid(), kDevodInvalid);
  text_recognize_ = open_model_annotator(qvon_member_ref(models, section["text_recognition"].StringValue()));
  DEVOD_CHECK(text_recognize_.IsValid(), kDevodInvalid);
  return 0;
}

void Carplate::detect(const std::vector<FrameUnit>& frame_units, Qvon::Value* det_out) {
  qvon_t* targets = qvon_create_array();
  for (const FrameUnit& unit : frame_units) {
    // A vehicle without a crop is left out, but the others keep their numbers because unit.index
    // travels in the request: with vehicle 1 skipped, 0 and 2 are sent.
    if (!unit.image.IsValid()) {
      DEVOD_LOG(QUORVEX_LOG_WARN, "[car plate] input frame is NOT valid!\n");
      continue;
    }
    qvon_add_item_to_array(targets, unit_target(unit.index, unit.index, unit.image));
  }
  // With nothing to send, det_out stays as it was passed in, an empty Value in process, and the
  // later stages then find no work and return 0.
  if (qvon_array_size(targets) == 0) {
    qvon_deep_delete(&targets);
    return;
  }
  // A failing detector is not an error: its answer has no targets and the vehicles keep no plates.
  *det_out = plate_detect_.Process(make_request(targets));
}

// The detector's answer is itself the request for the key-point model, and as many targets must
// come back as went in.
int Carplate::keyPoint(const Qvon::Value& det_out, Qvon::Value* keypoint_out) {
  const int n = target_count(det_out);
  if (n == 0) return 0;
  *keypoint_out = plate_keypoint_.Process(det_out);
  if (!keypoint_out->Ref().IsObject() || !keypoint_out->Ref()["targets"].IsArray() ||
      target_count(*keypoint_out) != n) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "[car plate] tessor process out contain diff targets number with input\n");
    return kDevodInvalid;
  }
  return 0;
}

int Carplate::detect_text(const std::vector<FrameUnit>& text_frame_units, Qvon::Value* detect_text_out) {
  if (text_frame_units.empty()) return 0;
  qvon_t* targets = qvon_create_array();
  // The id is the place in this batch, while image_id keeps the plate's own index, which has gaps
  // where a plate could not be straightened: indexes 0 and 2 go out with ids 0 and 1.
  for (size_t k = 0; k < text_frame_units.size(); ++k)
    qvon_add_item_to_array(targets, unit_target(static_cast<int64_t>(k), text_frame_units[k].index,
                                                text_frame_units[k].image));
  *detect_text_out = text_detect_.Process(make_request(targets));
  const bool has_targets = detect_text_out->Ref().IsObject() && detect_text_out->Ref()["targets"].IsArray();
  if (!has_targets || target_count(*detect_text_out) != static_cast<int>(text_frame_units.size())) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "[car plate] error output in textdetection! %d vs %d\n",
              target_count(*detect_text_out), has_targets ? 1 : 0);
    return kDevodInvalid;
  }
  return 0;
}

int Carplate::text_recognize(const Qvon::Value& detect_text_out, Qvon::Value* recog_text_out) {
  const int n = target_count(detect_text_out);
  if (n == 0) return 0;
  *recog_text_out = text_recognize_.Process(detect_text_out);
  if (target_count(*recog_text_out) != n) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "[car plate] textrecognition process out contain diff targets number with input\n");
    return kDevodInvalid;
  }
  return 0;
}

void Carplate::fill_results(const Qvon::Value& recog_text_out, const std::vector<FrameUnit>& text_frame_units,
                            DB::vector<carplate_result_t>* results) {
  // Groups the recognised lines by plate index, in answer order; several targets with one image_id
  // add to the same list.
  std::map<int64_t, std::vector<std::pair<std::string, double>>> lines;
  for (const qvon_item_ref& t : recog_text_out.Ref()["targets"]) {
    auto& list = lines[qvon_get_int64_or(t["image_id"], 0)];
    for (const qvon_item_ref& line : t["textline"])
      list.emplace_back(line["content"].StringValue(), qvon_get_double_or(line["score"], 0.0));
  }
  for (const FrameUnit& unit : text_frame_units) {
    // The vehicle number comes from an annotator's answer, so it is checked against the count
    // before it is used as an index.
    if (unit.vehicle < 0 || unit.vehicle >= static_cast<int64_t>(results->count)) {
      DEVOD_LOG(QUORVEX_LOG_WARN, "[car plate] plate %lld names no vehicle of this frame (%lld)\n",
                static_cast<long long>(unit.index), static_cast<long long>(unit.vehicle));
      continue;
    }
    plate_t plate;
    std::string text;
    const auto found = lines.find(unit.index);
    // A plate without recognised lines is still stored, with empty text and its corners.
    if (found != lines.end()) {
      for (const auto& line : found->second) {
        text += line.first;
        const float score = static_cast<float>(line.second);
        // The plate's score drops to that of its weakest line, starting from the value plate_t is
        // built with: lines "AB" at 0.9 and "12" at 0.7 give "AB12" and 0.7, if the start is not
        // lower.
        if (score < plate.score) plate.score = score;
      }
    }
    copy_cut_text(plate.text, sizeof plate.text, text);
    // The corners stay in the coordinates of the picture the key points were given for; the
    // vehicle box's offset is not added.
    for (int i = 0; i < 8; ++i) plate.points[i] = unit.corners[i];
    (*results)[static_cast<uint32_t>(unit.vehicle)].plates.push_back(plate);
  }
}

int Carplate::process(const Frame& input_image, const DB::vector<detect_result_t>& targets,
                      DB::vector<carplate_result_t>* result) {
  DEVOD_CHECK(input_image.IsValid(), -1);
  DEVOD_CHECK(result, -1);
  result->clear();
  std::vector<detect_result_t> vehicles;
  for (const detect_result_t& t : targets)
    if (t.label == kLabelVehicle) vehicles.push_back(t);
  if (vehicles.empty()) return 0;

  std::vector<FrameUnit> frame_units(vehicles.size());
  for (size_t j = 0; j < vehicles.size(); ++j) {
    frame_units[j].index = static_cast<int64_t>(j);
    frame_units[j].image = crop(input_image, vehicles[j]);
  }
  Qvon::Value det_out, keypoint_out, detect_text_out, recog_text_out;
  std::vector<FrameUnit> text_frame_units;
  detect(frame_units, &det_out);
  int status = keyPoint(det_out, &keypoint_out);
  if (status != 0) {
    DEVOD_LOG_FAILED("keyPoint(det_out, keypoint_out)", status);
    return status;
  }
  update_images(keypoint_out.Ref(), plate_expand_ratio, &text_frame_units);
  status = detect_text(text_frame_units, &detect_text_out);
  if (status != 0) {
    DEVOD_LOG_FAILED("detect_text(text_frame_units, detect_text_out)", status);
    return status;
  }
  status = text_recognize(detect_text_out, &recog_text_out);
  if (status != 0) {
    DEVOD_LOG_FAILED("text_recognize(detect_text_out, recog_text_out)", status);
    return status;
  }
  // Records are made only once the annotators have answered, so an error above leaves the list
  // empty.
  result->reserve(static_cast<uint32_t>(vehicles.size()));
  for (size_t j = 0; j < vehicles.size(); ++j) {
    carplate_result_t& record = (*result)[static_cast<uint32_t>(j)];
    record.id = vehicles[j].id;
    record.label = vehicles[j].label;
    // A reused slot may still hold plates of an earlier call.
    record.plates.clear();
  }
  // fill_results checks vehicle numbers against this count, so it has to be set before that call.
  result->count = static_cast<uint32_t>(vehicles.size());
  fill_results(recog_text_out, text_frame_units, result);
  return 0;
}

DEVOD_REGISTER_MODULE("carplate", create_carplate)

}  // namespace Diviz
}  // namespace Quorvex
