// Plane layout rules of the pixel formats, shared by frames, frame pools and memory-pool frames.
#pragma once

#include <stdint.h>

namespace qv {

struct FrameLayout {
  int32_t strides[3];
  uint64_t size;
  uint64_t offsets[3];
  uint64_t row_bytes[3];
  uint32_t rows[3];
  uint32_t planes;
};

bool is_yuv420(uint32_t format);
// Completes the strides (0 = packed) and sizes the planes; false for an invalid layout.
bool frame_layout(uint32_t format, int32_t width, int32_t height, const int32_t strides[3], FrameLayout* out);

}  // namespace qv
