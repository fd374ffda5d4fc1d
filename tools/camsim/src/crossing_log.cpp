/*
 * Follows each walker of a scene through the frames that were sent and counts a crossing when the
 * last frame of a walk goes out. Every walker has one running tally, which frameSent() starts,
 * adds to and clears. The count goes on without an open file; only the JSON lines need open(). One
 * mutex guards the tallies, the count and the file.
 */
#include "crossing_log.h"

#include <algorithm>
#include <chrono>

namespace camsim {

CrossingLog::CrossingLog(const ScreeningScene& scene, std::string camera)
    : scene_(scene), camera_(std::move(camera)), walks_(scene.walkers.size()) {}

CrossingLog::~CrossingLog() {
  if (file_) std::fclose(file_);
}

bool CrossingLog::open(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

size_t CrossingLog::crossings() const {
  std::lock_guard<std::mutex> g(lock_);
  return crossings_;
}

void CrossingLog::frameSent(uint32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  const std::vector<size_t> visible = scene_.fullyVisible(id);
  for (size_t w = 0; w < scene_.walkers.size(); ++w) {
    const Walker& k = scene_.walkers[w];
    Walk& walk = walks_[w];
    int cx, cy;
    if (!scene_.faceAt(w, id, &cx, &cy)) {
      walk = Walk{};  // a walk whose end was never sent (frames lost to a restart) is not a crossing
      continue;
    }
    // The first frame sent, not the planned start, so a walk picked up midway reports where it was
    // picked up.
    if (walk.first == 0) walk.first = id;
    // True as soon as any part of the face's box overlaps the picture; the covered count below
    // also wants the full width inside. With cx 10 and faceRx 20 the box ends at 30 but begins at
    // -10, so the frame is not counted as covered.
    const bool inside = cx + k.faceRx >= 0 && cx - k.faceRx < scene_.width && cy + k.faceRy >= 0 &&
                        cy - k.faceRy < scene_.height;
    if (std::find(visible.begin(), visible.end(), w) != visible.end())
      ++walk.visible;
    else if (inside && cx - k.faceRx >= 0 && cx + k.faceRx < scene_.width)
      ++walk.covered;
    // Only the walk's last frame goes on from here: start 181 with 180 frames ends at 181 + 180 -
    // 1 = 360 within the loop.
    if (id % scene_.period != k.start + k.frames - 1) continue;
    ++crossings_;
    if (file_) {
      const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
      std::fprintf(file_,
                   "{\"camera\":\"%s\",\"walker\":%zu,\"loop\":%u,\"face_mC\":%d,\"feverish\":%s,\"first_frame\":%u,"
                   "\"last_frame\":%u,\"visible_frames\":%u,\"covered_frames\":%u,\"ended_ms\":%lld}\n",
                   camera_.c_str(), w, id / scene_.period, k.faceTemp,
                   k.faceTemp >= ScreeningScene::kFeverTemp ? "true" : "false", walk.first, id, walk.visible,
                   walk.covered, now);
      // Flushed line by line, so a test can read a crossing while the simulator still runs.
      std::fflush(file_);
    }
    walk = Walk{};
  }
}

}  // namespace camsim
