/*
 * Carries a creation text to an open one-module pipeline and makes one face ready for it.
 * read_model_texts parses the text, build_single_model_config writes the result out as the
 * pipeline's JSON, and create_pipeline opens that. For each face, FaceInput holds the optional
 * crop, the frame and the face list until it is destroyed.
 */
#include "analysis_family.h"

#include "image_internal.h"
#include "sdk_init.h"

namespace vistra {

const std::string* ModelTexts::find(const char* key) const {
  auto it = texts.find(key);
  return it == texts.end() ? nullptr : &it->second;
}

int read_model_texts(const char* config, ModelTexts* out) {
  if (!config || !out) return -1;
  if (sdk_init() != 0) return -13;
  if (parse_config_strings(config, &out->texts) != 0) return -1;
  for (const auto& [key, text] : out->texts) out->lists[key] = {text};
  const std::string* path = out->find("plugin_path");
  out->prefix = path ? *path : std::string();
  return 0;
}

int build_single_model_config(const ModelTexts& texts, const char* module, const char* entry, const char* plugin,
                              const std::string& model, bool signature, std::string* config) {
  auto modules = [&](JsonWriter& w) {
    w.Key(module);
    w.StartObject();
    w.Key("module");
    w.String(entry);
    w.EndObject();
  };
  auto models = [&](JsonWriter& w) {
    // The entry begun here is closed even when the back-end section fails, so the code is held
    // until after EndObject.
    begin_model_entry(w, entry, plugin, texts.prefix, model, 1, signature);
    const int rc = write_backend_section(texts.lists, w) != 0 ? -1 : 0;
    w.EndObject();
    return rc;
  };
  return write_pipeline_config(modules, models, config);
}

int create_pipeline(const std::string& config, const char* module, devod_handle_t* pipeline) {
  const char* names[] = {module};
  devod_handle_t made = nullptr;
  const int rc = devod_handle_create(config.c_str(), 1, names, &made);
  if (rc != 0 || !made) {
    // A handle that arrives together with an error code is still released, so the caller never has
    // to.
    if (made) devod_handle_release(made);
    return rc != 0 ? rc : -4;
  }
  *pipeline = made;
  return 0;
}

bool face_points_usable(const float* key_points, int32_t count) {
  if (!key_points || (count != 21 && count != 106)) return false;
  return keypoints_extent_check(reinterpret_cast<const Quorvex::Diviz::point2f_t*>(key_points), count) == 0;
}

FaceInput::~FaceInput() {
  keypoint_targets_free(faces_);
  if (frame_) image_frame_free(frame_);
  if (crop_) vistra_image_release(crop_);
}

int FaceInput::prepare(const vistra_image_t* image, const float* key_points, int32_t count, bool bgr_crop) {
  const auto* points = reinterpret_cast<const Quorvex::Diviz::point2f_t*>(key_points);
  // May be local, since targets_from_keypoints copies the points into its record before this goes
  // out of scope.
  std::vector<Quorvex::Diviz::point2f_t> shifted;
  if (bgr_crop && image->pixel_type != VISTRA_PIXEL_BGR) {
    shifted.resize(size_t(count));
    if (!crop_around_keypoints(image, points, count, VISTRA_PIXEL_BGR, shifted.data(), &crop_)) return -4;
    image = crop_;
    points = shifted.data();
  }
  frame_ = image_to_frame(image);
  faces_ = targets_from_keypoints(points, count);
  // On failure the parts already made stay in the members, and the destructor releases them.
  return frame_ && faces_ ? 0 : -4;
}

}  // namespace vistra
