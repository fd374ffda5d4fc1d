// Frames and scenes the detector tests share.
#pragma once

#include <cstdint>
#include <cstring>

#include "quorvex_frame.h"
#include "synthframes.h"

namespace drovak_test {

// Faces among a warm body, a hot cup and a warm bar: odd seeds 384x288 with three faces, even seeds 640x512
// with five.
inline synthframes::SceneSpec mixed_spec(uint32_t seed) {
  synthframes::SceneSpec spec;
  spec.seed = seed;
  spec.faces = seed % 2 ? 3 : 5;
  spec.body = spec.cup = spec.bar = true;
  if (seed % 2 == 0) {
    spec.width = 640;
    spec.height = 512;
  }
  return spec;
}

// Two faces of different sizes and a bar as warm as a face.
inline synthframes::Scene two_faces_and_a_bar() {
  synthframes::Scene scene;
  scene.seed = 3;
  scene.objects.push_back({synthframes::ObjectKind::Face, {100, 100, 36, 45}, 34500});
  scene.objects.push_back({synthframes::ObjectKind::Face, {250, 150, 24, 30}, 35500});
  scene.objects.push_back({synthframes::ObjectKind::Bar, {200, 40, 120, 6}, 35000});
  return scene;
}

// The frame's 8-bit grey form in a host frame of its own.
inline quorvex_frame_t* grey_frame(const synthframes::Frame16& f) {
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, f.width, f.height, nullptr, 0);
  const auto grey = synthframes::to_grey8(f);
  for (int y = 0; y < f.height; ++y)
    std::memcpy(frame->planes[0] + static_cast<size_t>(y) * frame->strides[0], grey.data() + y * f.width, f.width);
  return frame;
}

}  // namespace drovak_test
