// Screening scenes: people (a warm face over a warm body) walking through the picture on paths that cross,
// the nearer one covering the farther, one of them with a raised forehead temperature. The walk repeats every
// `period` frames, so a long run sees the same crossings again and again.
//
// Frames are raw values in the scene's linear coding (raw = (T - offset) / scale), with the same seeded
// flicker as the static scenes.
#pragma once
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream_scene.h"

namespace camsim {

struct Walker {
  int32_t faceTemp = 34600;   // m°C over the face
  int x0 = 0, y0 = 0;         // the face centre at the start and at the end of the walk (pixels, may lie
  int x1 = 0, y1 = 0;         // outside the picture)
  uint32_t start = 0;         // frame of the loop at which the walk starts
  uint32_t frames = 100;      // frames the walk takes
  int faceRx = 14, faceRy = 17;
  int depth = 0;              // smaller is nearer the camera: drawn over the others
};

struct ScreeningScene {
  static constexpr int32_t kFeverTemp = 38800;

  int width = 384, height = 288;
  int32_t background = 22000, bodyTemp = 30000;
  int32_t gradient = 0;  // m°C added from the top row to the bottom row
  int32_t rawScale = 8, rawOffset = -50000;
  uint32_t period = 400;
  std::vector<Walker> walkers;
  // The room behind the people, in m°C (made by people() and makeBackdrop(), shared by copies).
  std::shared_ptr<const std::vector<int32_t>> backdrop;

  // Five passers for the size: two cross left to right and right to left at the same height (the nearer
  // covers the farther for a while), one walks diagonally behind the others, one is feverish (a forehead
  // of 38.8 °C, the others 34.3 to 35.0 °C), one comes late and alone.
  static ScreeningScene people(int width, int height);

  // Face centre of walker `w` at frame `n`; false while the walker is not on its walk.
  bool faceAt(size_t w, uint32_t n, int* cx, int* cy) const;
  // Walkers whose whole face is inside the picture and not covered by a nearer person at frame `n`.
  std::vector<size_t> fullyVisible(uint32_t n) const;
  // Frame `n`, top row first.
  std::vector<uint16_t> render(uint32_t n, bool steps4) const;
  // Walks finished within frames 0 .. frames-1: all of them, or those of a face at or above `minTemp`.
  size_t walksEnded(uint32_t frames, int32_t minTemp = INT32_MIN) const;
  void makeBackdrop();
  // The static scene a streamer takes, rendering these frames bottom row first, as a camera sends them.
  Scene asScene() const;
};

}  // namespace camsim
