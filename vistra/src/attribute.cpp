// Attributes of one target: a face by its key points through the pipeline's face-attribute module, a
// rectangle through its classifier module, whose model package names the label the rectangle is given.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "analysis_helpers.h"
#include "config.h"
#include "image_internal.h"
#include "labels.h"
#include "sdk_init.h"

using namespace vistra;

// Finds the attribute groups of one target in an image, given by face key points or by a
// rectangle, and hands them out as a heap array. Creation turns the configuration into one
// pipeline text and opens up to two handles from it; `label` is what the classifier's target
// carries. Both detect calls check their arguments, crop and convert an image that is not BGR,
// then share `run_module`, which makes the frame, runs the module and converts its answer. The
// caller gives the groups back with the count it received.
struct vistra_attribute {
  devod_handle_t faces = nullptr;
  devod_handle_t classifier = nullptr;
  int32_t label = -1;

  // Either handle may be null, since one side is enough for a usable object; creation also relies
  // on this when it deletes a half-made one.
  ~vistra_attribute() {
    if (faces) devod_handle_release(faces);
    if (classifier) devod_handle_release(classifier);
  }
};

namespace {

using AttributeList = devod_attribute_result_list_t;

// One text for both pipelines. 0, or -1 when the back-end section fails.
int attribute_config(const TextMap& texts, const ListMap& lists, std::string* out) {
  auto path = texts.find("plugin_path");
  const std::string prefix = path == texts.end() ? std::string() : path->second;
  auto attribute = texts.find("attribute");
  auto classifier = texts.find("classifier");
  auto modules = [&](JsonWriter& w) {
    const struct {
      bool given;
      const char* module;
      // The module refers to its model by this name, so it has to equal the entry name that
      // `models` writes below.
      const char* entry;
    } sides[] = {{attribute != texts.end(), "face_attribute", "face_attr"},
                 {classifier != texts.end(), "classifier", "classifier"}};
    for (const auto& side : sides) {
      if (!side.given) continue;
      w.Key(side.module);
      w.StartArray();
      w.String(side.entry);
      w.EndArray();
    }
  };
  auto models = [&](JsonWriter& w) {
    // Any non-zero code of the entry, -1 or -4, is folded into -1 here.
    if (attribute != texts.end() && write_model_entry(w, lists, "face_attr", "attribute", prefix, attribute->second, 1))
      return -1;
    if (classifier != texts.end() &&
        write_model_entry(w, lists, "classifier", "classifier", prefix, classifier->second, 1))
      return -1;
    return 0;
  };
  return write_pipeline_config(modules, models, out);
}

// Both pipelines are opened from the same text and differ only in the module name asked for. A
// failure becomes null, which the caller treats as a missing side.
devod_handle_t make_pipeline(const std::string& text, const char* module) {
  devod_handle_t handle = nullptr;
  const char* modules[] = {module};
  if (devod_handle_create(text.c_str(), 1, modules, &handle) != 0) return nullptr;
  return handle;
}

// The first of the package's "support_labels"; -8 when the package or the label is missing.
int classifier_label(const std::string& model_path, int32_t* label) {
  const std::string text = model_read_file(model_load_shared(model_path.c_str()), "parameters.json");
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  // A text that is empty or not JSON also ends here, because rapidjson reports an empty document
  // as a parse error.
  if (doc.HasParseError() || !doc.IsObject()) return -8;
  auto labels = doc.FindMember("support_labels");
  if (labels == doc.MemberEnd() || !labels->value.IsArray() || labels->value.Empty() || !labels->value[0].IsInt())
    return -8;
  *label = labels->value[0].GetInt();
  return 0;
}

// Copies at most size - 1 bytes and terminates: with size 4, "plate" becomes "pla". A size of 0
// would wrap around in the subtraction, so callers pass the size of a real array.
void copy_cut(char* to, size_t size, const char* from) {
  const size_t n = strnlen(from, size - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

// The groups of one pipeline result as a new array; false when it cannot be made (nothing is kept).
bool convert_groups(const Quorvex::Diviz::attribute_result_t& result, vistra_attribute_group_t** out,
                    int32_t* out_count) {
  const uint32_t n = result.groups.size();
  *out = nullptr;
  *out_count = 0;
  if (n == 0) return true;
  // Zeroed memory matters: a group not yet filled has null `items` and a zero count, so a partly
  // built array can be released.
  auto* groups = static_cast<vistra_attribute_group_t*>(calloc(n, sizeof(vistra_attribute_group_t)));
  if (!groups) return false;
  for (uint32_t g = 0; g < n; ++g) {
    const Quorvex::Diviz::attribute_group_t& from = result.groups[g];
    vistra_attribute_group_t& to = groups[g];
    copy_cut(to.name, sizeof to.name, from.name);
    to.best_index = int32_t(from.best);
    const uint32_t items = from.items.size();
    if (items == 0) continue;
    to.items = static_cast<vistra_attribute_item_t*>(calloc(items, sizeof(vistra_attribute_item_t)));
    if (!to.items) {
      // Groups 0 to g - 1 own their items; group g has none, its allocation having just failed, so
      // g is the right count.
      vistra_attribute_release_result(groups, int32_t(g));
      return false;
    }
    to.item_count = int32_t(items);
    uint32_t best = 0;
    for (uint32_t i = 0; i < items; ++i) {
      copy_cut(to.items[i].name, sizeof to.items[i].name, from.items[i].name);
      to.items[i].score = from.items[i].score;
      // Strictly greater keeps the first of equal scores: 0.2, 0.7, 0.7 gives index 1. If all
      // scores are 0, `best` stays 0 and the test after the loop leaves the module's index in
      // place.
      if (from.items[i].score > from.items[best].score) best = i;
    }
    // Without a positive score the module's own choice stands.
    if (from.items[best].score > 0.0f) to.best_index = int32_t(best);
  }
  *out = groups;
  *out_count = int32_t(n);
  return true;
}

// Runs the module on a frame of `work` (released here when `made`): 0 with the groups of its one result; -4
// when the frame cannot be made, the module fails or it does not answer exactly once.
template <class Process>
int run_module(vistra_image_t* work, bool made, vistra_attribute_group_t** out, int32_t* out_count,
               Process process) {
  *out = nullptr;
  *out_count = 0;
  quorvex_frame_t* frame = image_to_frame(work);
  AttributeList* answers = nullptr;
  // Without a frame `process` is not called and `answers` stays null.
  const int rc = frame ? process(frame, &answers) : -4;
  // The order of the tests counts: `answers` is read only after a zero code, and its first element
  // only when there is exactly one. Conversion copies names and scores, so the list can be
  // released right after.
  const bool converted = rc == 0 && answers->size() == 1 && convert_groups((*answers)[0], out, out_count);
  devod_release_attribute_result_list(answers);
  image_frame_free(frame);
  // Released after the frame that was made from it, and only if it is a crop; otherwise `work` is
  // the caller's own image.
  image_release_if(made, work);
  return converted ? 0 : -4;
}

}  // namespace

extern "C" {

int32_t vistra_attribute_create(const char* config, vistra_attribute_t** handle) {
  if (!config || !handle) return -1;
  *handle = nullptr;
  TextMap texts;
  ListMap lists;
  // The same text is read twice: the first map holds one string per key, the second whole lists,
  // which the back-end section needs. An unknown key or a wrong value type fails either way.
  if (parse_config_strings(config, &texts) != 0 || parse_config_lists(config, &lists) != 0) return -1;
  const bool attribute = texts.count("attribute") != 0, classifier = texts.count("classifier") != 0;
  if (!attribute && !classifier) return -1;
  std::string text;
  if (attribute_config(texts, lists, &text) != 0) return -1;
  if (int rc = sdk_init()) return rc;
  vistra_attribute_t* made = new (std::nothrow) vistra_attribute_t();
  if (!made) return -4;
  if (attribute) made->faces = make_pipeline(text, "face_attribute");
  if (classifier) {
    made->classifier = make_pipeline(text, "classifier");
    // A classifier without its label could not be given a target, so it is dropped. A non-null
    // `classifier` therefore implies that `label` was read, which
    // `vistra_attribute_detect_by_rect` relies on.
    if (made->classifier && classifier_label(texts.at("classifier"), &made->label) != 0) {
      devod_handle_release(made->classifier);
      made->classifier = nullptr;
      made->label = -1;
    }
  }
  // One working side is enough. Asking later for the side that failed returns -1 from its detect
  // call.
  if (!made->faces && !made->classifier) {
    delete made;
    return -4;
  }
  *handle = made;
  return 0;
}

int32_t vistra_attribute_destroy(vistra_attribute_t* handle) {
  if (!handle) return -1;
  delete handle;
  return 0;
}

// Returns -2 for a null handle, -1 for bad arguments or when no face pipeline was made, -6 for
// 16-bit grey and -4 when the work itself fails. The floats are read in place as `count` points,
// so the array must hold that many.
int32_t vistra_attribute_detect_by_keypoint(vistra_attribute_t* handle, const vistra_image_t* image,
                                            const float* key_points, int32_t count, vistra_attribute_group_t** groups,
                                            int32_t* group_count) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !key_points || !groups || !group_count || (count != 21 && count != 106)) return -1;
  const auto* points = reinterpret_cast<const Quorvex::Diviz::point2f_t*>(key_points);
  if (keypoints_extent_check(points, count) != 0) return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  if (!handle->faces) return -1;
  const bool cropped = image->pixel_type != VISTRA_PIXEL_BGR;
  vistra_image_t* work = const_cast<vistra_image_t*>(image);
  // Declared outside the branch because `points` may refer to its storage until `run_module` has
  // returned.
  std::vector<Quorvex::Diviz::point2f_t> shifted;
  if (cropped) {
    shifted.resize(size_t(count));
    // The crop moves the origin, so the points are rewritten relative to it and replace the
    // caller's from here on.
    if (!crop_around_keypoints(image, points, count, VISTRA_PIXEL_BGR, shifted.data(), &work)) return -4;
    points = shifted.data();
  }
  return run_module(work, cropped, groups, group_count, [&](const quorvex_frame_t* frame, AttributeList** answers) {
    KeypointTargets* faces = targets_from_keypoints(points, count);
    const int rc = faces ? devod_face_attribute_process(handle->faces, frame, faces, answers) : -4;
    // The targets live only for this call; the answers are left to `run_module`, which releases
    // them after conversion.
    keypoint_targets_free(faces);
    return rc;
  });
}

int32_t vistra_attribute_detect_by_rect(vistra_attribute_t* handle, const vistra_image_t* image, const int32_t rect[4],
                                        vistra_attribute_group_t** groups, int32_t* group_count) {
  if (!handle) return -2;
  if (image_check(image) != 0 || !rect || !groups || !group_count) return -1;
  InclusiveRect box{rect[0], rect[1], rect[2], rect[3]};
  if (rect_min_size_check(box) != 0) return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  if (!handle->classifier) return -1;
  const bool cropped = image->pixel_type != VISTRA_PIXEL_BGR;
  vistra_image_t* work = const_cast<vistra_image_t*>(image);
  if (cropped) {
    InclusiveRect in_crop;
    if (!crop_box_converted(image, box, VISTRA_PIXEL_BGR, &in_crop, &work)) return -4;
    // From here the rectangle is expressed in the crop's coordinates, matching the image the frame
    // is made from.
    box = in_crop;
  }
  return run_module(work, cropped, groups, group_count, [&](const quorvex_frame_t* frame, AttributeList** answers) {
    devod_detect_result_list_t* targets = nullptr;
    // One target goes in, which is why `run_module` insists on one result coming out.
    if (targets_from_rects(&box, 1, uint32_t(handle->label), &targets) != 0) return -4;
    const int rc = devod_classifier_process(handle->classifier, frame, targets, answers);
    target_list_free(targets);
    return rc;
  });
}

// `count` must be the number of groups in the array. The items go first, as their pointers are
// stored in the array itself; null items are fine for `free`.
void vistra_attribute_release_result(vistra_attribute_group_t* groups, int32_t count) {
  if (!groups) return;
  for (int32_t i = 0; i < count; ++i) free(groups[i].items);
  free(groups);
}

}  // extern "C"
