// Test doubles of the identity pipeline: stand-ins for the face quality, face feature, liveness and identity
// selector modules (registered under those names in the test programs), in-process annotators they talk to (a
// detector scripted by the frame's user value, a feature annotator and a liveness annotator whose answers are
// computed from the pictures), injectable faults, frames with painted faces and configurations.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pipelines/identity/face_target.h"
#include "pipelines/identity/identity_modules.h"
#include "scenetrack/memory_annotator.h"

namespace idtest {

struct Knobs {
  // Detector: the boxes of a frame, by its user value (none for other values); its status.
  std::map<uint64_t, std::vector<scenetrack::Target>> script;
  int32_t detector_status = 0;
  // Quality stand-in: fills the record of one face (id, box) for the asked mode; status; results held back.
  std::function<void(int32_t mode, int64_t id, Quorvex::Diviz::face_quality_t&)> quality;
  int32_t quality_status = 0;
  int quality_short = 0;
  // Feature annotator: status; answers this many targets more (or fewer) than asked; NaN values.
  int32_t feature_status = 0;
  int feature_extra = 0;
  bool feature_nan = false;
  // Liveness annotator: status; a score in place of the computed one when >= 0.
  int32_t liveness_status = 0;
  float liveness_score = -1.0f;
  // What the stand-ins were asked, one line per call ("quality <mode> <n>", "feature <n> <w>x<h>",
  // "liveness <n> <pictures>", "select <n>").
  std::vector<std::string> calls;
};

Knobs& knobs();
// Clears the knobs and installs the in-process annotators (once).
void reset_kit();

// The remap table of the feature stand-in: raw -1..1 onto 0..1 with a bend at 0.5 -> 0.8.
extern const float kRemapSrc[3];
extern const float kRemapDst[3];

// A grey frame of w x h filled with `background`, with the user value.
Quorvex::Frame gray_frame(int w, int h, uint64_t user_value, uint8_t background = 0);
// Paints a box of the frame with one grey level.
void paint(const Quorvex::Frame& frame, const scenetrack::Box& box, uint8_t level);

// A frame of w x h whose faces are painted each with its own level; the detector is scripted to answer those
// boxes (ids 0, 1, ... in order, confidence 0.9) for the frame's user value.
Quorvex::Frame scripted_frame(uint64_t user_value, const std::vector<std::pair<scenetrack::Box, uint8_t>>& faces,
                              int w = 160, int h = 120);

struct Sections {
  std::string detect_track = R"({"detect": ["det"], "mot_tracker": {"drop_len": 3}})";
  std::string face_quality = R"({"aligner": "q"})";
  std::string face_feature = R"({"module": "feat", "topK": 1, "threshold": 0.9})";
  std::string liveness = R"({"module": "live", "threshold": 0.5})";
  std::string selector = R"({"capacity": 2, "crop_image": true})";
  std::string face_filters;  // none
};
// A whole pipeline configuration of the sections that are not empty, with the models they name.
std::string config(const Sections& s);

// Unit feature with 1 in `bin` of `dim`.
Quorvex::Feature unit_feature(int dim, int bin);

}  // namespace idtest
