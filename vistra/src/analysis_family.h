// What the car-plate, liveness and verifier functions share: the model texts of a creation text, a pipeline
// of one module over a built configuration, and a face made ready for a model (image, key points, frame and
// one-entry face list, all released with it).
#ifndef VISTRA_ANALYSIS_FAMILY_H
#define VISTRA_ANALYSIS_FAMILY_H

#include <stdint.h>

#include <new>
#include <string>
#include <vector>

#include "analysis_helpers.h"
#include "config.h"

namespace vistra {

struct ModelTexts {
  TextMap texts;
  // The same texts as one-element lists, for the back-end section.
  ListMap lists;
  // "plugin_path", or "".
  std::string prefix;
  const std::string* find(const char* key) const;
};
// Initialises the framework and reads the creation text: 0, -13 when the framework cannot be initialised, or
// -1 for a null text or one the configuration parser refuses.
int read_model_texts(const char* config, ModelTexts* out);

// {"modules": {module: {"module": entry}}, "models": {entry: the model entry of `plugin` with the back-end
// section}}. 0, or -1 when the back-end section fails.
int build_single_model_config(const ModelTexts& texts, const char* module, const char* entry, const char* plugin,
                              const std::string& model, bool signature, std::string* config);
// 0 with the pipeline of `module`, or the pipeline's non-zero code (-4 when it gives none but no handle).
int create_pipeline(const std::string& config, const char* module, devod_handle_t* pipeline);
// A new facade handle over the pipeline of `module`: 0, -4 without memory, or create_pipeline's code.
template <class Handle>
int create_handle(const std::string& config, const char* module, Handle** out) {
  auto* made = new (std::nothrow) Handle();
  if (!made) return -4;
  if (int rc = create_pipeline(config, module, &made->pipeline)) {
    delete made;
    return rc;
  }
  *out = made;
  return 0;
}
// Releases a facade handle and its pipeline: -1 for null, else 0.
template <class Handle>
int32_t destroy_handle(Handle* handle) {
  if (!handle) return -1;
  devod_handle_release(handle->pipeline);
  delete handle;
  return 0;
}

// 21 or 106 points spanning at least 8 x 8 pixels.
bool face_points_usable(const float* key_points, int32_t count);

class FaceInput {
 public:
  FaceInput() = default;
  FaceInput(const FaceInput&) = delete;
  FaceInput& operator=(const FaceInput&) = delete;
  ~FaceInput();
  // The image with its `count` (x, y) key points, or, when `bgr_crop` is set and the image is not BGR, a BGR
  // crop around the points with the points shifted into it. 0, or -4 when the crop, frame or list fails.
  int prepare(const vistra_image_t* image, const float* key_points, int32_t count, bool bgr_crop);
  const quorvex_frame_t* frame() const { return frame_; }
  const KeypointTargets* faces() const { return faces_; }

 private:
  vistra_image_t* crop_ = nullptr;
  quorvex_frame_t* frame_ = nullptr;
  KeypointTargets* faces_ = nullptr;
};

}  // namespace vistra

#endif
