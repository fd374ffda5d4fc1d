// Car plates read inside vehicle rectangles through the pipeline's car-plate module and its four models.
#include <stdlib.h>
#include <string.h>

#include "analysis_family.h"
#include "image_internal.h"

// Reads the plates of the vehicles in an image, one result entry per rectangle given. Creation
// requires a model for the four stages in `kStages` and builds the pipeline text from that table.
// Detection converts the image if its format is not taken as it is, turns the rectangles into
// vehicle targets, runs the module and copies its list into heap arrays, which the caller returns
// through `vistra_carplate_release_result`.
struct vistra_carplate {
  devod_handle_t pipeline = nullptr;
};

using namespace vistra;

namespace {

constexpr uint32_t kLabelVehicle = 1420;
// Formats handed to the pipeline unchanged; others are first converted to a BGR copy. The length
// is repeated as 3 in the detect call.
const int32_t kReadAsIs[] = {VISTRA_PIXEL_BGR, VISTRA_PIXEL_NV21, VISTRA_PIXEL_NV12};

// Model entry name, plug-in name (also the model key of the creation text), module member.
struct Stage {
  const char* entry;
  const char* plugin;
  const char* member;
};
// One row feeds both halves of the text: for the first, the module member "carplate_detection"
// names the entry "plate_detect", whose model comes from the configuration key "tovar".
const Stage kStages[] = {{"plate_detect", "tovar", "carplate_detection"},
                         {"plate_keypoint", "tessor", "carplate_keypoint"},
                         {"text_detect", "textdetection", "text_detection"},
                         {"text_recognize", "textrecognition", "text_recognition"}};

// Dereferences the lookup for each stage, so creation must first have checked that all four models
// are present.
void build_config(const ModelTexts& config, std::string* text) {
  auto modules = [](JsonWriter& w) {
    w.Key("carplate");
    w.StartObject();
    for (const Stage& s : kStages) {
      w.Key(s.member);
      w.String(s.entry);
    }
    w.EndObject();
  };
  // These entries carry no signature and no back-end section.
  auto models = [&](JsonWriter& w) {
    for (const Stage& s : kStages) {
      // The entry is left open by this call, hence the separate `EndObject`.
      begin_model_entry(w, s.entry, s.plugin, config.prefix, *config.find(s.plugin), 4, false);
      w.EndObject();
    }
    return 0;
  };
  write_pipeline_config(modules, models, text);
}

vistra_plate_t plate_of(const Quorvex::Diviz::carplate_entry_t& in) {
  // Zeroing supplies the terminator: at most one byte less than the buffer is copied, so the last
  // one stays 0.
  vistra_plate_t out{};
  // The pipeline's text is not trusted to be terminated.
  memcpy(out.text, in.text, strnlen(in.text, sizeof out.text - 1));
  out.score = in.score;
  // The size is that of the output array, so the pipeline's point array has to be at least as
  // large.
  memcpy(out.key_points, in.points, sizeof out.key_points);
  return out;
}

// One entry per vehicle of the pipeline's list; null when an array cannot be made.
vistra_plate_result_t* results_of(const devod_carplate_result_list_t& list) {
  auto* results = static_cast<vistra_plate_result_t*>(calloc(list.count, sizeof(vistra_plate_result_t)));
  if (!results) return nullptr;
  for (uint32_t i = 0; i < list.count; ++i) {
    const auto& plates = list[i].plates;
    // A vehicle without plates keeps null plates and count 0, but still holds its place in the
    // array.
    if (plates.count == 0) continue;
    results[i].plates = static_cast<vistra_plate_t*>(calloc(plates.count, sizeof(vistra_plate_t)));
    if (!results[i].plates) {
      // The full count is right even halfway through, since entries not reached yet hold null from
      // `calloc`.
      vistra_carplate_release_result(results, int32_t(list.count));
      return nullptr;
    }
    for (uint32_t k = 0; k < plates.count; ++k) results[i].plates[k] = plate_of(plates[k]);
    results[i].count = int32_t(plates.count);
  }
  return results;
}

}  // namespace

extern "C" {

int32_t vistra_carplate_create(const char* config, vistra_carplate_t** handle) {
  if (!config || !handle) return -1;
  *handle = nullptr;
  ModelTexts texts;
  if (int rc = read_model_texts(config, &texts)) return rc;
  for (const Stage& s : kStages)
    if (!texts.find(s.plugin)) return -1;
  if (const std::string* backend = texts.find("backend"))
    if (ensure_plugin_loaded(backend->c_str()) != 0) return -4;
  std::string text;
  build_config(texts, &text);
  return create_handle(text, "carplate", handle);
}

int32_t vistra_carplate_destroy(vistra_carplate_t* handle) { return destroy_handle(handle); }

int32_t vistra_carplate_detect(vistra_carplate_t* handle, const vistra_image_t* image, const int32_t rects[][4],
                               int32_t count, vistra_plate_result_t** results, int32_t* result_count) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !rects || !results || !result_count || count < 1) return -1;
  *results = nullptr;
  *result_count = 0;
  const bool converted = !image_type_in(image, kReadAsIs, 3);
  vistra_image_t* work = const_cast<vistra_image_t*>(image);
  // The assignment inside the condition makes `work` the copy, so a BGR, NV21 or NV12 image is
  // never copied.
  if (converted && !(work = image_converted_copy(image, VISTRA_PIXEL_BGR))) return -4;
  quorvex_frame_t* frame = image_to_frame(work);
  std::vector<InclusiveRect> boxes;
  devod_detect_result_list_t* vehicles = nullptr;
  devod_carplate_result_list_t* plates = nullptr;
  vistra_plate_result_t* made = nullptr;
  if (frame) {
    boxes.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) boxes.push_back({rects[i][0], rects[i][1], rects[i][2], rects[i][3]});
    if (targets_from_rects(boxes.data(), count, kLabelVehicle, &vehicles) == 0 &&
        devod_carplate_process(handle->pipeline, frame, vehicles, &plates) == 0 && plates &&
        plates->count == uint32_t(count))
      made = results_of(*plates);
  }
  // Success and failure share this clean-up; `made` holds copies and alone decides the outcome.
  devod_release_carplate_result_list(plates);
  target_list_free(vehicles);
  if (frame) image_frame_free(frame);
  image_release_if(converted, work);
  if (!made) return -4;
  *results = made;
  *result_count = count;
  return 0;
}

// Takes the count reported by detection; an array passed with a count of 0 or less is not freed.
int32_t vistra_carplate_release_result(vistra_plate_result_t* results, int32_t count) {
  if (!results || count <= 0) return 0;
  for (int32_t i = 0; i < count; ++i) free(results[i].plates);
  free(results);
  return 0;
}

}  // extern "C"
