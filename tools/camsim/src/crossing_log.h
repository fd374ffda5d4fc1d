// What a people scene's walkers did, frame by frame as the streamer sends them: every walk that ended (the
// passer left the picture) becomes one JSON line, so a test can compare the screening's records with the
// crossings that really happened.
//
// {"camera":"127.0.0.131","walker":3,"loop":0,"face_mC":38800,"feverish":true,"first_frame":181,
//  "last_frame":360,"visible_frames":170,"covered_frames":0,"ended_ms":1765812345678}
//
// visible_frames: frames in which the whole face was inside the picture and no nearer person covered it;
// covered_frames: frames inside the picture with a nearer person over the face. ended_ms: wall-clock time
// (milliseconds since the epoch) at which the last frame of the walk was sent.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "screening_scene.h"

namespace camsim {

class CrossingLog {
 public:
  // Appends to `path`; false when it cannot be opened.
  CrossingLog(const ScreeningScene& scene, std::string camera);
  ~CrossingLog();
  bool open(const std::string& path);
  // Frame `id` (the scene's frame number) was sent.
  void frameSent(uint32_t id);
  size_t crossings() const;

 private:
  struct Walk {
    uint32_t first = 0;  // 0: not on a walk
    uint32_t visible = 0, covered = 0;
  };
  ScreeningScene scene_;
  std::string camera_;
  std::FILE* file_ = nullptr;
  std::vector<Walk> walks_;
  size_t crossings_ = 0;
  mutable std::mutex lock_;
};

}  // namespace camsim
