// Synthetic tracking scenes: faces moving on straight paths (turning back at the edges of their cell or, when
// crossing, of the frame) with seeded box jitter, missed detections, occlusions and clutter; a scripted
// detector that answers each frame's noisy boxes from memory; and a run of a scene through a pipeline handle
// that checks the tracker's output against the truth.
#ifndef SCENETRACK_SCENE_H
#define SCENETRACK_SCENE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "scenetrack/memory_annotator.h"

namespace scenetrack {

constexpr int64_t kFaceLabel = 37017;

struct SceneOptions {
  int faces = 4;
  int frames = 300;
  uint32_t seed = 1;
  int width = 640;
  int height = 512;
  int size = 40;          // face width in pixels; the height is 6/5 of it (both even)
  double speed = 2.0;     // pixels per frame
  double jitter = 0.1;    // centre and size noise, uniform within +- jitter x size
  double miss = 0.0;      // probability that a visible face is not detected in a frame
  bool cross = false;     // every second face moves across the whole frame, through the others' cells
  int occlusion = 0;      // every face hides once for this many frames, at a seeded time
  double clutter = 0.0;   // probability of one spurious box per frame
};

struct SceneDetection {
  int face;  // -1 for clutter
  Box box;
  double confidence;
};

struct SceneFrame {
  std::vector<SceneDetection> detections;
};

std::vector<SceneFrame> make_scene(const SceneOptions& options);

// What one frame of tracking gave: the id each face's detection received (-1 for none) and the checks.
struct FrameResult {
  int frame = 0;
  std::vector<int64_t> face_ids;
  std::vector<uint32_t> ended;
  int status = 0;
};

struct SceneReport {
  int frames = 0;
  int status = 0;             // the first non-zero step status
  int id_switches = 0;        // a face's detection got another id than at its previous match
  int duplicate_ids = 0;      // an id output twice in one frame
  int ended_twice = 0;        // an id reported ended more than once
  int ended_while_output = 0; // an ended id output in the same frame or later without being given again
  int box_mismatches = 0;     // an output box that is no detection of the frame
  int unknown_outputs = 0;    // an output matching no detection
  int outputs = 0;
  int detections = 0;
};

// The pipeline configuration of a scene run; `mot_tracker` is the JSON of that section ("" for none).
std::string scene_config(const std::string& mot_tracker = "");

// Runs the frames through a handle of `config` (made with the scripted detector "scene_detector" installed).
// `on_frame` sees each frame's result. The framework must be initialised.
SceneReport run_scene(const std::vector<SceneFrame>& frames, const std::string& config,
                      const std::function<void(const FrameResult&)>& on_frame = {});

}  // namespace scenetrack

#endif
